#pragma once
// Renders a control tree in a real window for tests: build the tree from a control
// map through the real session core, wait for frames, ask where a control ended up,
// look at pixels, click, and read the events the controls sent.
//
//     RenderHarness h({400, 300});
//     auto root = h.show(Map{{"_c", "Container"}, {"_i", 1}, {"bgcolor", "red"}});
//     h.frame();
//     EXPECT_EQ(h.geometry(1), QRectF(0, 0, 400, 300));
//     EXPECT_EQ(h.pixel({10, 10}), QColor(Qt::red));

#include <QAnimationDriver>
#include <QImage>
#include <QProcess>
#include <QQuickWindow>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/backend.h"
#include "core/control.h"
#include "render/control_widget.h"

namespace qm {

class RenderHarness {
public:
    struct SentEvent {
        std::int64_t target = 0;
        std::string name;
        Value data;
    };
    struct SentUpdate {
        std::int64_t id = 0;
        Map props;
    };

    explicit RenderHarness(QSize windowSize = {400, 300}, ExtensionList appExtensions = {});
    ~RenderHarness();
    RenderHarness(const RenderHarness&) = delete;
    RenderHarness& operator=(const RenderHarness&) = delete;

    // Builds the control (and its subtree) and shows it filling the window.
    ControlPtr show(const Map& controlMap);
    // Merges `props` into the control and notifies, as a patch from the backend does.
    void update(std::int64_t id, const Map& props);
    ControlPtr control(std::int64_t id) const;

    // Runs builds and layout and waits until the window has drawn a frame.
    void frame();
    // Runs the event loop for `ms` milliseconds (animations, throttle timers), drawing as it goes.
    void pump(int ms);

    // The widget showing the control, or null when it is not on screen.
    ControlWidget* widget(std::int64_t id) const;
    // The control's box in window coordinates (empty when not shown).
    QRectF geometry(std::int64_t id) const;
    // The window's current image, in logical pixels.
    QImage grab();
    QColor pixel(QPointF at);
    void saveScreenshot(const QString& path);

    // Left click at the control's centre (or at a window point).
    void click(std::int64_t id);
    void clickAt(QPointF point, Qt::MouseButton button = Qt::LeftButton);
    // Holds `button` down at a window point for `ms` milliseconds (a long press), then releases.
    void holdAt(QPointF point, int ms, Qt::MouseButton button = Qt::LeftButton);
    // Types `text` into the item with active focus, one key at a time.
    void type(const QString& text);
    // Moves the pointer (no button) to a window point: hover enter and leave follow.
    void moveMouse(QPointF point);
    // Presses and releases a key, delivered as the window delivers real keys to the item with
    // active focus (Tab moves focus); the window is made active first, as a user's would be.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The control whose widget holds the keyboard focus, 0 when none does.
    std::int64_t focusedControl() const;

    // Raw input at window points, stamped with the session's clock (so a test that replaces
    // the clock also controls event times). Nothing is drawn in between.
    void mouseDown(QPointF at, Qt::MouseButton button = Qt::LeftButton);
    void mouseMove(QPointF at, Qt::MouseButtons held = Qt::LeftButton);
    void mouseUp(QPointF at, Qt::MouseButton button = Qt::LeftButton);
    // A wheel turn; 120 is one notch away from the user.
    void wheel(QPointF at, QPoint angleDelta);
    // A trackpad pinch: `steps` zoom steps whose product is `scale`.
    void pinch(QPointF at, double scale, int steps = 5);
    // Moves the keyboard focus to the next item of the Tab chain, as Tab does in a live window.
    void tab();
    // A key press or release to the focused item.
    void key(QEvent::Type type, int qtKey, bool autoRepeat = false, const QString& text = {});

    // Invokes a method on the control and waits for its result (an error after `timeoutMs`).
    MethodResult call(std::int64_t id, const std::string& method, Value args = {}, int timeoutMs = 1000);

    // call() with a one-second timeout, then waits for the next frame.
    MethodResult invoke(std::int64_t id, const std::string& method, Map args = {});

    // Events and updates the controls sent to the backend, oldest first.
    std::vector<SentEvent> events() const;
    std::vector<SentUpdate> updates() const;
    void clearSent();

    QQuickWindow& window() { return *window_; }
    RenderSession& session() { return *session_; }
    RuvoBackend& backend() { return *backend_; }
    ControlRoot& root() { return *root_; }

private:
    struct Channel;
    std::shared_ptr<std::vector<QByteArray>> sent_;
    std::shared_ptr<RuvoBackend> backend_;
    std::unique_ptr<RenderSession> session_;
    std::unique_ptr<QQuickWindow> window_;
    ControlRoot* root_ = nullptr;
    ControlPtr shown_;
};

// While it lives, animations stand still except when `advanceBy` moves them on by an exact
// number of milliseconds (in 16 ms frames), so a test can look part-way through one however
// slowly the machine draws (sanitizers, load).
class SteppedAnimationClock final : public QAnimationDriver {
public:
    SteppedAnimationClock() { install(); }
    ~SteppedAnimationClock() override { uninstall(); }
    void advanceBy(int ms);
    qint64 elapsed() const override { return ms_; }

private:
    qint64 ms_ = 0;
};

// A real window manager (openbox) on the test's display while this lives, so that
// maximising and moving windows are real; ready once it has claimed the screen.
class WindowManagerProcess {
public:
    WindowManagerProcess();
    ~WindowManagerProcess();
    WindowManagerProcess(const WindowManagerProcess&) = delete;
    WindowManagerProcess& operator=(const WindowManagerProcess&) = delete;

private:
    std::unique_ptr<QProcess> process_;
};

// A control map: type, id, then the given properties.
Map ctl(const char* type, std::int64_t id, Map props = {});
// Whether two colours are within `tolerance` on each of red, green and blue.
bool colorsNear(QColor a, QColor b, int tolerance);
// How many pixels of `img` inside `area` are within `tolerance` of `color`.
int countNear(const QImage& img, QRect area, QColor color, int tolerance = 40);
// colorsNear with a default tolerance each test picks for its pixels: near<6>(a, b).
template <int Tolerance>
bool near(QColor a, QColor b, int tolerance = Tolerance) {
    return colorsNear(a, b, tolerance);
}
// `control` alone in a column (id 100): at its natural size, in the window's top-left corner.
inline Map alone(Map control) { return ctl("Column", 100, {{"controls", List{std::move(control)}}}); }
// The code point of a Material icon by name.
std::int64_t icon(std::string_view name);

using Sent = std::vector<std::tuple<std::int64_t, std::string, Value>>;
// The events sent so far as (target, name, data), only those named when names are given.
inline Sent sent(const RenderHarness& h, std::initializer_list<const char*> names = {}) {
    Sent out;
    for (const auto& e : h.events()) {
        bool wanted = names.size() == 0;
        for (const char* n : names) wanted = wanted || e.name == n;
        if (wanted) out.emplace_back(e.target, e.name, e.data);
    }
    return out;
}

// The error box's red.
inline bool isErrorRed(QColor c) {
    return std::abs(c.red() - 0xF4) <= 4 && std::abs(c.green() - 0x43) <= 4 && std::abs(c.blue() - 0x36) <= 4;
}

// Pure primaries, easy to tell apart in a frame.
inline const QColor kRed(0xFF, 0, 0), kGreen(0, 0xFF, 0), kBlue(0, 0, 0xFF);

}  // namespace qm
