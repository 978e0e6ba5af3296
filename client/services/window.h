#pragma once
// The "Window" service: keeps the desktop window in line with the page's window
// control and reports what happens to the window (events and its state) back to the
// backend. Also the session's source of the window-state map.

#include <QPointer>
#include <QQuickWindow>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/backend.h"
#include "parsers/geometry.h"
#include "services/service.h"

namespace qm {

// A snapshot of the desktop window.
struct WindowState {
    bool maximized = false;
    bool minimized = false;
    bool fullScreen = false;
    bool alwaysOnTop = false;
    bool focused = false;
    bool visible = false;
    bool minimizable = true;
    bool maximizable = true;
    bool resizable = true;
    bool preventClose = false;
    bool skipTaskBar = false;
    double width = 0;
    double height = 0;
    double top = 0;
    double left = 0;
    double opacity = 1;

    // The eleven keys the backend sees, in their wire order.
    Map toMap() const;
    std::string toString() const;
    bool operator==(const WindowState&) const = default;
};

// The window the page's window control drives. The app sets it; without it the first
// top-level Qt Quick window is used.
void setDesktopWindow(QQuickWindow* window);
QQuickWindow* desktopWindow();

class WindowEvents;
namespace x11 {
class AspectRatioKeeper;
}

class WindowService final : public RuvoService, public WindowStateSource {
public:
    explicit WindowService(const ControlPtr& control);
    ~WindowService() override;

    void init() override;
    void update() override;
    void dispose() override;
    void readWindowState(std::function<void(Map state)> done) override;

    // The window reported `name` ("close", "focus", "maximize", ...).
    void onWindowEvent(const std::string& name);
    // Whether a close request of the window is to be refused (reported only).
    bool closePrevented() const;

    // Reads the real window.
    WindowState queryState() const;

private:
    void scheduleUpdate();
    void updateWindow();
    void flushPendingUpdate();
    void applyDeferredPlacement();
    void placeAt(const Alignment& alignment);
    void center();
    WindowState snapshot(std::optional<bool> focused = std::nullopt, std::optional<bool> visible = std::nullopt) const;
    void cacheState(const WindowState& s);
    void sendEvent(const std::string& name, const WindowState& state);
    void onMethod(const std::string& method, const Value& args, MethodReply reply);
    bool placementDeferred() const;
    const Value& last(const std::string& key) const;
    // The control's value for a geometry key when the app asked for it: set, not what
    // the service itself last reported, and sensible for a window (else nullopt, logged).
    std::optional<double> requested(const Control& c, const char* key, double lo, double hi);
    void applyAspectRatio(const Value& ratio);
    void minimize(bool on);
    void setFlag(Qt::WindowType flag, bool on);

    QPointer<QQuickWindow> window_;
    std::unique_ptr<WindowEvents> events_;
    std::weak_ptr<Control> page_;
    ListenerId pageListener_ = 0;
    ListenerId methodListener_ = 0;
    std::map<std::string, Value> last_;
    // Sizes and positions sent to the backend, which merges them into the control and
    // echoes them back (the page it returns at registration carries the window state it
    // was given). A control value among them is the window's own report coming back, not
    // a request to move or resize, even when the window has moved on since.
    void remember(const Map& state);
    bool reported(const char* key, const Value& v) const;
    std::map<std::string, std::vector<Value>> reported_;
    std::unique_ptr<x11::AspectRatioKeeper> aspect_;
    std::optional<Alignment> pendingAlignment_;
    bool pendingCenter_ = false;
    bool ready_ = false;
    bool updateScheduled_ = false;
    bool closing_ = false;
    bool applyingPlacement_ = false;
    bool listening_ = false;
    bool disposed_ = false;
    bool destroying_ = false;
    bool updating_ = false;
};

}  // namespace qm
