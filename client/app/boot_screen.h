#pragma once
// The boot overlay: lies over the app while it prepares and starts, shows the
// start-up error if there is one, and goes away (fading, if asked) once the page
// is ready. It never comes back after that.

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>

#include <memory>
#include <optional>
#include <string>

#include "core/boot_status.h"
#include "protocol/value.h"

class QPropertyAnimation;
class QTimer;

namespace qm {

// Whether the desktop's palette is dark, for screens shown before the app sends a theme.
bool platformIsDark();

// The boot screen's settings, read once from the options map.
struct BootScreenOptions {
    std::optional<bool> dark;  // "theme_mode"; empty follows the platform
    std::optional<QColor> bgcolorDark, bgcolorLight, spinnerDark, spinnerLight, textDark, textLight;
    int spinnerSize = 0;
    std::string prepareMessage;
    std::string startupMessage;
    int fadeOutMs = 0;

    static BootScreenOptions parse(const Map& options);
};

// The loading view or the error view for the current boot status.
class RuvoBootScreen final : public QQuickPaintedItem {
    Q_OBJECT
public:
    RuvoBootScreen(BootScreenOptions options, std::shared_ptr<BootStatusObservable> status, QQuickItem* parent);
    ~RuvoBootScreen() override;

    void paint(QPainter* painter) override;

    bool dark() const { return dark_; }
    QColor background() const { return background_; }
    // The error view while a message is shown, else null.
    QQuickItem* errorView() const { return errorView_; }
    QString errorTitle() const;
    // What "Copy" does: the message onto the clipboard, and the snack bar.
    Q_INVOKABLE void copyMessage();

private:
    void onStatus(const BootStatus& status);
    void showError(const BootStatus& status);

    BootScreenOptions options_;
    std::shared_ptr<BootStatusObservable> status_;
    BootStatusObservable::Id subscription_ = 0;
    bool dark_ = false;
    QColor background_, spinnerColor_, textColor_, errorContainer_, onErrorContainer_;
    QPointer<QQuickItem> errorView_;
    QTimer* spin_ = nullptr;
    int spinAngle_ = 0;
};

// Above the app: the boot screen until the first ready status, then a fade (or
// nothing) and removal.
class BootOverlay final : public QQuickItem {
    Q_OBJECT
public:
    BootOverlay(const Map& options, std::shared_ptr<BootStatusObservable> status, QQuickItem* parent);
    ~BootOverlay() override;

    bool dismissed() const { return dismissed_; }
    bool removed() const { return removed_; }
    RuvoBootScreen* screen() const { return screen_; }

signals:
    void removedChanged();

private:
    void onStatus(const BootStatus& status);
    void remove();

    BootScreenOptions options_;
    std::shared_ptr<BootStatusObservable> status_;
    BootStatusObservable::Id subscription_ = 0;
    RuvoBootScreen* screen_ = nullptr;
    bool dismissed_ = false;
    bool removed_ = false;
};

}  // namespace qm
