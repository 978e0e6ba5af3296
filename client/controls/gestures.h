#pragma once
// The input recognizer behind "GestureDetector" and "WindowDragArea": taps of the three
// buttons, double taps, long presses, drags and pans, single-pointer and pinch scaling,
// hover, scroll and right-button panning, with the payloads the backend expects.
//
// It lays its content out as given and takes the input its content leaves: a button
// inside still gets its own clicks.

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/control.h"
#include "parsers/enums.h"
#include "protocol/value.h"
#include "render/box_item.h"

class QInputEvent;
class QPointerEvent;

namespace qm {

// A point as the payloads carry it: {"x", "y"}.
Value pointValue(QPointF p);
// The device kind of an event's pointer ("mouse", "touch", "trackpad", ...).
PointerDeviceKind deviceKindOf(const QPointerEvent& e);
// An event's time stamp as a duration.
Value timeStampOf(const QInputEvent& e);
// Raises events on the control while it lives (items may outlive it for a moment).
std::function<void(const std::string& name, const Value& data)> eventSender(const ControlPtr& control);

class GestureItem : public BoxItem {
    Q_OBJECT
public:
    struct Config {
        std::set<std::string> wanted;            // event names the backend listens to
        std::int64_t dragInterval = 0;           // ms between drag, pan and right-pan updates
        std::int64_t hoverInterval = 0;          // ms between hover events
        std::int64_t multiTapTouches = 0;
        std::vector<PointerDeviceKind> allowed;  // empty: every device
        std::optional<Qt::CursorShape> cursor;
        bool trackpadScrollCausesScale = false;
        bool operator==(const Config&) const = default;
    };

    explicit GestureItem(QQuickItem* parent = nullptr);
    ~GestureItem() override;

    void setConfig(const Config& config);
    const Config& config() const { return config_; }
    // Where events go; `name` is the event, `data` its payload.
    std::function<void(const std::string& name, const Value& data)> onEvent;
    // The clock the throttles read, in ms.
    std::function<std::int64_t()> clock;

    // Distances a press may move and still be a tap, and a release-to-press gap that
    // still makes a double tap.
    static constexpr double kSlop = 4.0;
    static constexpr int kLongPressMs = 500;
    static constexpr int kDoubleTapMs = 300;
    static constexpr double kDoubleTapSlop = 100.0;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseUngrabEvent() override;
    void hoverEnterEvent(QHoverEvent* e) override;
    void hoverMoveEvent(QHoverEvent* e) override;
    void hoverLeaveEvent(QHoverEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void touchEvent(QTouchEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;

private:
    enum class Drag { None, Pan, Horizontal, Vertical, Scale };
    struct Pointer {
        PointerDeviceKind kind = PointerDeviceKind::Mouse;
        QPointF local, global;
        Value ts;
    };

    bool wants(const std::string& name) const { return config_.wanted.count(name) != 0; }
    bool wantsAny(std::initializer_list<const char*> names) const;
    bool wantsPrefixed(const std::string& prefix, std::initializer_list<const char*> names) const;
    bool allowed(PointerDeviceKind kind) const;
    void fire(const std::string& name, const Value& data = Value());
    // True when at least `interval` ms passed since `last`; then `last` moves to now.
    bool due(std::int64_t& last, std::int64_t interval);
    void updateAcceptance();

    void press(Qt::MouseButton button, Qt::MouseButtons buttons, const Pointer& p);
    void move(Qt::MouseButtons buttons, const Pointer& p);
    void release(Qt::MouseButton button, const Pointer& p);
    void cancel();
    void startDrag(const Pointer& p);
    void longPressFired();
    Map pointerPayload(const Pointer& p, std::optional<QPointF> previous) const;
    QPointF velocity() const;

    // Pinch: a native zoom gesture or two touch points.
    void scaleStart(QPointF global, int pointers);
    void scaleUpdate(QPointF global, double scale, double rotation, int pointers);
    void scaleEnd(int pointers);

    Config config_;
    QTimer longPress_;
    QTimer multiLongPress_;

    // The press in progress.
    Qt::MouseButton button_ = Qt::NoButton;
    std::string prefix_;  // "", "secondary_" or "tertiary_"
    Pointer down_;
    Pointer last_;
    bool moved_ = false;
    bool longPressActive_ = false;
    bool secondTap_ = false;
    Drag drag_ = Drag::None;
    QPointF dragLocal_, dragGlobal_;  // positions of the last sent update
    std::vector<std::pair<std::int64_t, QPointF>> samples_;  // recent moves, for velocity

    // Throttles: the time of the last sent event of each stream.
    std::int64_t lastPan_ = 0, lastHorizontal_ = 0, lastVertical_ = 0, lastRight_ = 0, lastHover_ = 0;
    std::optional<QPointF> hoverPrev_, rightPrev_;
    bool rightPan_ = false;

    // Double taps: the last completed tap.
    std::int64_t lastTapMs_ = -1;
    QPointF lastTapGlobal_;

    // Pinch state.
    bool scaling_ = false;
    double scale_ = 1.0, rotation_ = 0.0;
    QPointF focal_;
    double touchSpan0_ = 0.0, touchAngle0_ = 0.0;
    int touchCount_ = 0;
};

}  // namespace qm
