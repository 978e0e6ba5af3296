#pragma once
// The root of the client's UI: runs start-up in time (prepare, then the app) and
// keeps the boot overlay above the app until the page is ready.

#include <QObject>
#include <QPointer>

#include <chrono>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_notices.h"
#include "app/app_shell.h"
#include "app/boot_screen.h"
#include "app/startup.h"

class QQuickWindow;

namespace qm {

// The half of start-up that needs no window: prepareApp (without showing the window,
// which does not exist yet) and, in packaged mode, the Python program set going.
// main runs it before it makes the window, so the interpreter's start-up on its own
// thread overlaps the window's creation instead of waiting for it. The outcome is
// kept for the boot host.
class EarlyStart {
public:
    explicit EarlyStart(StartupState& state);

    // Why preparation failed; empty when it succeeded.
    const std::optional<std::string>& prepareError() const { return prepareError_; }
    // `handler` gets the program's failure text (exit status 100, or no start at all);
    // at once when that is already known.
    void onProgramFailed(PythonResult handler);

private:
    struct Outcome {
        std::optional<std::string> failure;
        PythonResult handler;
    };
    std::optional<std::string> prepareError_;
    std::shared_ptr<Outcome> outcome_ = std::make_shared<Outcome>();
};

class BootHost final : public QObject {
    Q_OBJECT
public:
    // Shows the overlay at once; start() runs the preparation on the next loop turn.
    BootHost(StartupState& state, QQuickWindow* window, Map bootScreenOptions, ExtensionList extensions);
    ~BootHost() override;

    // Runs the preparation on the next loop turn, then builds the app.
    void start();
    // After an EarlyStart: builds the app at once and shows the window once the page
    // is registered or an error is to be shown, or after `firstFrameWait` at the
    // latest, so that the first frame already shows the page.
    void start(EarlyStart& early, std::chrono::milliseconds firstFrameWait = std::chrono::milliseconds(400));
    bool prepared() const { return prepared_; }
    RuvoApp* app() const { return app_.get(); }
    BootOverlay* overlay() const { return overlay_; }
    // Errors and lost connections after start-up; null until the page was first shown.
    AppNotices* notices() const { return notices_; }

signals:
    // The first frame drawn after the overlay went away, with the page on screen.
    void pageShown();
    // The first frame drawn with an error or notice showing `title` and `message`: the
    // boot screen's error view, or later one of the app notices.
    void errorShown(const QString& title, const QString& message);

private:
    void boot();
    void showWhenReady(std::chrono::milliseconds wait);
    void buildApp(EarlyStart* early);
    void onProgramFailed(const std::string& message);
    void afterNextFrame(std::function<void()> fn);
    void publishAppStatus(BootStatus status);
    void updateNotices();

    StartupState& state_;
    QPointer<QQuickWindow> window_;
    Map bootScreenOptions_;
    ExtensionList extensions_;
    QQuickItem* appLayer_ = nullptr;
    BootOverlay* overlay_ = nullptr;
    AppNotices* notices_ = nullptr;
    std::optional<std::pair<std::optional<std::string>, bool>> noticeState_;
    std::uint64_t appErrorsShown_ = 0;
    std::unique_ptr<RuvoApp> app_;
    bool prepared_ = false;
    BootStatusObservable::Id statusSubscription_ = 0;
    BootStatusObservable::Id showSubscription_ = 0;
    bool shown_ = false;
    std::shared_ptr<BootStatusObservable> appStatus_;
    bool programFailed_ = false;
};

}  // namespace qm
