#pragma once
// The root of the client's UI: runs start-up in time (prepare, then the app) and
// keeps the boot overlay above the app until the page is ready.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/app_shell.h"
#include "app/boot_screen.h"
#include "app/startup.h"

class QQuickWindow;

namespace qm {

class BootHost final : public QObject {
    Q_OBJECT
public:
    // Shows the overlay at once; start() runs the preparation on the next loop turn.
    BootHost(StartupState& state, QQuickWindow* window, Map bootScreenOptions, ExtensionList extensions);
    ~BootHost() override;

    void start();
    bool prepared() const { return prepared_; }
    RuvoApp* app() const { return app_.get(); }
    BootOverlay* overlay() const { return overlay_; }

signals:
    // The first frame drawn after the overlay went away, with the page on screen.
    void pageShown();
    // The first frame drawn with the boot screen's error view showing `title` and `message`.
    void errorShown(const QString& title, const QString& message);

private:
    void boot();
    void buildApp();
    void afterNextFrame(std::function<void()> fn);
    void publishAppStatus(BootStatus status);

    StartupState& state_;
    QPointer<QQuickWindow> window_;
    Map bootScreenOptions_;
    ExtensionList extensions_;
    QQuickItem* appLayer_ = nullptr;
    BootOverlay* overlay_ = nullptr;
    std::unique_ptr<RuvoApp> app_;
    bool prepared_ = false;
    BootStatusObservable::Id statusSubscription_ = 0;
    std::shared_ptr<BootStatusObservable> appStatus_;
    bool programFailed_ = false;
};

}  // namespace qm
