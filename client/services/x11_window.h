#pragma once
// What the window service needs from an X11 window manager that Qt has no API for:
// the task-bar entry, a fixed aspect ratio in the size hints, and iconifying without
// touching the maximized state. Spoken in ICCCM/EWMH messages over Qt's own xcb
// connection; on other platforms every call does nothing and returns false.

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWindow>

namespace qm::x11 {

// Adds or removes _NET_WM_STATE_SKIP_TASKBAR. On a mapped window the window manager is
// asked; on an unmapped one the property is written for it to read at the next map.
bool setSkipTaskBar(QWindow* window, bool skip);

// Keeps width / height at a ratio through the aspect fields of WM_NORMAL_HINTS, for as
// long as it lives; destroying it lets the window take any shape again. Qt rewrites the
// whole property whenever it changes the window's geometry or size limits, so the keeper
// puts the aspect back each time it sees the property change.
class AspectRatioKeeper final : public QAbstractNativeEventFilter {
public:
    AspectRatioKeeper(QWindow* window, double ratio);
    ~AspectRatioKeeper() override;
    AspectRatioKeeper(const AspectRatioKeeper&) = delete;
    AspectRatioKeeper& operator=(const AspectRatioKeeper&) = delete;

    double ratio() const { return ratio_; }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    void write(bool keep);
    QPointer<QWindow> window_;
    double ratio_;
};

// Iconifies (WM_CHANGE_STATE) and maps back, leaving the window manager's other state
// (maximized, full screen) as it is; Qt's own minimize drops those first.
bool iconify(QWindow* window);
bool deiconify(QWindow* window);

}  // namespace qm::x11
