#pragma once
// What every openable surface shares: the full-window modal layer (barrier, placement,
// open and close animation, keyboard and focus rules) and the open protocol that turns
// the control's "open" / "_open" into showing and closing that layer.
//
// A surface is built by its renderer like any other items of its control, then hung under
// the window's content item, above the page. The items stay owned by the control's widget,
// so a rebuild of the control updates the open surface in place.

#include <QKeyEvent>
#include <QPointer>
#include <QQuickWindow>
#include <QVariantAnimation>

#include <functional>
#include <optional>
#include <string>

#include "parsers/geometry.h"
#include "parsers/theme.h"
#include "render/box_item.h"
#include "render/control_widget.h"
#include "render/items/decorated_box.h"
#include "render/items/layout_items.h"

namespace qm {

// Where a layer puts its surface.
enum class SurfacePlacement { Center, Bottom, Top };

// The surface above the page. Modal layers cover the window: a barrier that dims what is
// below and takes every click there; non-modal ones (snack bars) let clicks through
// everywhere but on the surface.
class SurfaceLayerItem final : public BoxItem {
    Q_OBJECT
public:
    explicit SurfaceLayerItem(QQuickItem* parent = nullptr);
    ~SurfaceLayerItem() override;

    void setModal(bool modal);
    // The barrier colour at full opacity; `dismissible`: a click on it asks to close.
    void setBarrier(QColor color, bool dismissible);
    // Placement of the surface: `alignment` inside the window less `inset`; the surface gets
    // at most `maxWidth` and, when set, at most `maxHeight` (a fraction of the window height
    // when below 1).
    void setPlacement(SurfacePlacement placement, Alignment alignment, EdgeInsets inset, double maxWidth,
                      double maxHeight = 0.0);
    void setSurface(BoxItem* surface) { setBoxChild(surface); }
    // A bottom surface dragged down by more than a third of its height asks to close
    // through `onDraggedAway`; a shorter drag springs back.
    void setDraggable(bool draggable) { draggable_ = draggable; }

    // 0 = closed, 1 = open; the barrier fades and the surface fades and moves with it.
    void setProgress(double t);
    double progress() const { return progress_; }

    // Hangs the layer above the window's content (above every earlier layer) and moves the
    // keyboard focus into it, remembering where it was; `release` gives the focus back.
    void mount(QQuickWindow* window);
    void release();

    // Escape and Enter that reached the layer; false: not handled, the key goes on as usual.
    std::function<bool()> onEscape;
    std::function<bool()> onEnter;
    // A click on a dismissible barrier.
    std::function<void()> onBarrier;
    std::function<void()> onDraggedAway;
    // Any other key that reached the layer unhandled.
    std::function<bool(const QKeyEvent&)> onKey;

protected:
    BoxConstraints rootConstraints() const override;
    QSizeF performLayout(const BoxConstraints& c) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    // A quick second press is a press like any other (a drag may start with it).
    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // Tab and Shift+Tab walk the focusable items of this layer only.
    bool cycleFocus(bool forward);
    QRectF surfaceRect() const;

    DecoratedBoxItem* barrier_;
    QColor barrierColor_;
    bool modal_ = true;
    bool dismissible_ = true;
    bool pressedOnBarrier_ = false;
    bool draggable_ = false;
    std::optional<double> dragFrom_;
    double dragOffset_ = 0.0;
    SurfacePlacement placement_ = SurfacePlacement::Center;
    Alignment alignment_ = Alignment::center;
    EdgeInsets inset_;
    double maxWidth_ = 560.0;
    double maxHeight_ = 0.0;
    double progress_ = 1.0;
    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> previousFocus_;
};

// The open protocol of one openable control, kept by its renderer. The renderer calls
// `sync` at the top of every build and, while `showing()`, builds its surface into
// `layer(ctx)`.
class OpenRoute {
public:
    struct Options {
        // Pickers stay open when the backend sets "open" false.
        bool backendCanClose = true;
        int openMs = 150;
        int closeMs = 100;
    };
    OpenRoute() = default;
    explicit OpenRoute(Options options) : options_(options) {}
    ~OpenRoute();
    OpenRoute(const OpenRoute&) = delete;
    OpenRoute& operator=(const OpenRoute&) = delete;

    // Reads "open" and "_open" and opens or closes. `check` runs before an open; a
    // non-empty result refuses it and is the error to show in place.
    std::string sync(BuildContext& ctx, const std::function<std::string()>& check = {});
    bool showing() const { return state_ != State::Closed; }
    // The layer for this build (kept across builds while showing).
    SurfaceLayerItem* layer(BuildContext& ctx);
    // Closes with the closing animation (or at once); `finished` runs once the surface is
    // gone, before the update of "open" and the "dismiss" event.
    void close(std::function<void()> finished = {}, bool animate = true);
    // Runs first when the surface has closed, before "_open" and "open" go back to false.
    std::function<void(Control&)> onClosing;
    // Properties sent with "open" = false in the same update when the surface has closed.
    std::function<Map()> closeProps;
    // What to send when the surface has closed (default: "dismiss" without data).
    std::function<void(Control&)> onClosed;
    // Runs once the surface is fully shown.
    std::function<void()> onShown;
    // A short placeholder for where the control stands: it takes no space.
    static BoxItem* anchor(BuildContext& ctx);

private:
    enum class State { Closed, Opening, Open, Closing };
    void animateTo(double target, int ms, std::function<void()> done);
    void finish();

    Options options_;
    State state_ = State::Closed;
    bool animateIn_ = true;
    bool mounted_ = false;
    QPointer<SurfaceLayerItem> layer_;
    QPointer<QVariantAnimation> animation_;
    QPointer<ControlWidget> widget_;
    std::weak_ptr<Control> control_;
    std::function<void()> finished_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The widget's window, or the nearest ancestor widget's while this one is not yet placed.
QQuickWindow* windowOf(ControlWidget& widget);

// A component theme map of the theme in effect ("dialog_theme", ...), or null.
const Map* componentTheme(BuildContext& ctx, std::string_view key);
// A shadow for a Material elevation in `color`.
std::vector<BoxShadow> elevationShadows(double elevation, QColor color = QColor(0, 0, 0));
// The theme's `role` text style in `color`, then the component theme's style under `key`,
// then the control's own `key` over it.
TextStyleSpec surfaceTextStyle(BuildContext& ctx, TextThemeStyle role, QColor color, const Map* componentTheme,
                               std::string_view key);
// `child` inside `padding`, under `slot`.
BoxItem* padded(BuildContext& ctx, const std::string& slot, const EdgeInsets& padding, BoxItem* child);
// Children one below the other (or side by side), under `slot`.
FlexItem* stacked(BuildContext& ctx, const std::string& slot, std::vector<BoxItem*> children,
                  CrossAxisAlignment cross = CrossAxisAlignment::Stretch, Axis axis = Axis::Vertical,
                  double spacing = 0.0);
// A flat text button under `slot` with its label in `color` over `bg` (invalid: none),
// for the actions surfaces draw themselves (snack bar action, picker buttons).
class ButtonItem;
ButtonItem* flatButton(BuildContext& ctx, const std::string& slot, const QString& label, QColor color, QColor bg);
// A round icon button under `slot` in `color` (picker mode switches, a snack bar's close).
ButtonItem* flatIconButton(BuildContext& ctx, const std::string& slot, std::int64_t icon, QColor color,
                           std::function<void()> onClick);
// The corner radii of an outlined border (stadium and circle ends as large radii).
BorderRadius shapeRadius(const OutlinedBorder& shape, double fallback);

}  // namespace qm
