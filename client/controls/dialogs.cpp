// The surface layer and the open protocol shared by dialogs, sheets, pickers and snack bars.

#include "controls/dialogs.h"

#include "controls/buttons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

#include "parsers/control_parsers.h"
#include "parsers/text_style.h"
#include "core/event_loop.h"
#include "protocol/debug.h"
#include "render/accessibility.h"

namespace qm {

namespace {

// Later layers stack above earlier ones, whatever their position in the tree.
double nextLayerZ() {
    // The counter is shared by all layers in the process and only grows. The first layer gets
    // 1000001 and the next 1000002, so a layer that is mounted again also moves to the front.
    static double z = 1e6;
    return z += 1.0;
}

void collectFocusable(QQuickItem* item, std::vector<QQuickItem*>& out) {
    for (QQuickItem* child : item->childItems()) {
        // A hidden or disabled item drops out with its whole subtree, so nothing inside a
        // collapsed part of a dialog becomes a Tab stop. An item is added before its descendants,
        // and that order is the Tab order cycleFocus walks.
        if (!child->isVisible() || !child->isEnabled()) continue;
        if (child->activeFocusOnTab()) out.push_back(child);
        collectFocusable(child, out);
    }
}

}  // namespace

SurfaceLayerItem::SurfaceLayerItem(QQuickItem* parent) : BoxItem(parent), barrier_(new DecoratedBoxItem()) {
    // The QObject parent owns the barrier, while the parent item only decides where it is drawn.
    barrier_->setParent(this);
    barrier_->setParentItem(this);
    // A negative z draws the barrier behind the surface. It accepts no mouse buttons, so clicks
    // arrive at the layer, whose handlers decide whether they hit the surface or the barrier.
    barrier_->setZ(-1);
    barrier_->setAcceptedMouseButtons(Qt::NoButton);
    setFlag(ItemIsFocusScope, true);
    markAccessibleTarget(this);  // the dialog's node: its widget is only an anchor on the page
    setModal(true);
}

SurfaceLayerItem::~SurfaceLayerItem() {
    // window_ is a QPointer and reads as null if the window was destroyed first.
    if (window_) window_->removeEventFilter(this);
}

void SurfaceLayerItem::setModal(bool modal) {
    modal_ = modal;
    // A non-modal layer accepts no buttons, so its own mouse handlers never run and clicks outside
    // the surface fall through to the page. That also means barrier clicks and dragging work on
    // modal layers only.
    setAcceptedMouseButtons(modal ? Qt::AllButtons : Qt::NoButton);
    setAcceptHoverEvents(modal);
    barrier_->setVisible(modal);
}

void SurfaceLayerItem::setBarrier(QColor color, bool dismissible) {
    // Stored before the colour check, so changing only the dismissible flag still takes effect.
    // The check saves repainting the barrier on each rebuild with the same colour.
    dismissible_ = dismissible;
    if (color == barrierColor_) return;
    barrierColor_ = color;
    BoxPaint paint;
    paint.color = color;
    barrier_->setBoxPaint(paint);
}

void SurfaceLayerItem::setPlacement(SurfacePlacement placement, Alignment alignment, EdgeInsets inset, double maxWidth,
                                    double maxHeight) {
    placement_ = placement;
    alignment_ = alignment;
    inset_ = inset;
    maxWidth_ = maxWidth;
    maxHeight_ = maxHeight;
    markNeedsLayout();
}

void SurfaceLayerItem::setProgress(double t) {
    // For a centred surface the scale runs with the opacity: at 0.5 it is half opaque at scale
    // 0.95. A top or bottom surface is fully opaque from 0.5 on and spends the rest of the way
    // sliding.
    progress_ = std::clamp(t, 0.0, 1.0);
    barrier_->setOpacity(progress_);
    if (BoxItem* surface = boxChild()) {
        surface->setOpacity(placement_ == SurfacePlacement::Center ? progress_ : std::min(1.0, progress_ * 2));
        if (placement_ == SurfacePlacement::Center) {
            surface->setTransformOrigin(QQuickItem::Center);
            surface->setScale(0.9 + 0.1 * progress_);
        }
    }
    // The slide of top and bottom surfaces is computed from progress_ in performLayout, so each
    // step needs a new layout. A centred surface changes only opacity and scale and can skip it.
    if (placement_ != SurfacePlacement::Center) markNeedsLayout();
}

void SurfaceLayerItem::mount(QQuickWindow* window) {
    if (!window) return;
    // This runs only when the window changes, so mounting again in the same window does not stack
    // up duplicate size connections. The layer has to follow the content item's size itself,
    // because rootConstraints reads that size.
    if (window_ != window) {
        if (window_) window_->removeEventFilter(this);
        window_ = window;
        QQuickItem* content = window->contentItem();
        setParentItem(content);
        connect(content, &QQuickItem::widthChanged, this, [this] { markNeedsLayout(); });
        connect(content, &QQuickItem::heightChanged, this, [this] { markNeedsLayout(); });
    }
    setZ(nextLayerZ());
    setVisible(true);
    // A sheet closed by dragging keeps its offset through the closing animation, so the offset is
    // cleared here before the layer is shown again.
    dragOffset_ = 0.0;
    markNeedsLayout();
    if (!modal_) return;
    // Tab stays inside the layer: the window's filter sees the key before any item does.
    window->installEventFilter(this);
    // Recorded only when empty. If the layer is mounted again while it holds the focus, the item
    // remembered from the page must not be replaced by one inside the layer. release clears it for
    // the next opening.
    if (!previousFocus_) previousFocus_ = window->activeFocusItem();
    forceActiveFocus(Qt::PopupFocusReason);
}

void SurfaceLayerItem::release() {
    if (window_) window_->removeEventFilter(this);
    if (!modal_) return;
    // Read before setFocus(false), which would change the answer. Focus goes back to the page only
    // if the layer still had it, so focus that has since moved elsewhere is left alone, and a
    // remembered item that is gone or hidden is skipped.
    const bool hadFocus = hasActiveFocus();
    setFocus(false);
    if (hadFocus && previousFocus_ && previousFocus_->isVisible()) previousFocus_->forceActiveFocus(Qt::PopupFocusReason);
    previousFocus_ = nullptr;
}

BoxConstraints SurfaceLayerItem::rootConstraints() const {
    // Tight constraints make the layer exactly as large as its parent item, which is the window's
    // content item once mounted. Without a parent it collapses to zero.
    return parentItem() ? BoxConstraints::tight(parentItem()->size()) : BoxConstraints::tight({0, 0});
}

QRectF SurfaceLayerItem::surfaceRect() const {
    const BoxItem* surface = boxChild();
    return surface ? QRectF(surface->position(), surface->size()) : QRectF();
}

QSizeF SurfaceLayerItem::performLayout(const BoxConstraints& c) {
    const QSizeF size = c.biggest();
    barrier_->layout(BoxConstraints::tight(size));
    barrier_->setPosition({0, 0});
    BoxItem* surface = boxChild();
    if (!surface) return size;
    // The usable area is the window less the insets, clamped at zero so that a window smaller than
    // its insets never yields a negative size.
    const QRectF area(inset_.left, inset_.top, std::max(0.0, size.width() - inset_.left - inset_.right),
                      std::max(0.0, size.height() - inset_.top - inset_.bottom));
    const double width = std::min(area.width(), maxWidth_);
    double height = area.height();
    // Zero means no limit, a value up to and including 1 is a fraction of the full window height,
    // and anything larger is in pixels. In a window 800 high, 9/16 gives 450 and 1.0 gives 800;
    // the area height still caps the result.
    if (maxHeight_ > 0) height = std::min(height, maxHeight_ <= 1.0 ? size.height() * maxHeight_ : maxHeight_);
    QSizeF s;
    switch (placement_) {
    case SurfacePlacement::Center: {
        s = surface->layout(BoxConstraints(0, width, 0, height));
        // Alignment runs from -1 to 1 and shares out the free space. With an area 1000 wide and a
        // surface 560 wide, 440 is free: -1 places it at 0, 0 at 220 and 1 at 440 from the area's
        // left edge.
        const double x = area.left() + (area.width() - s.width()) * (alignment_.x + 1) / 2;
        const double y = area.top() + (area.height() - s.height()) * (alignment_.y + 1) / 2;
        placeChild(surface, {x, y});
        break;
    }
    case SurfacePlacement::Bottom: {
        s = surface->layout(BoxConstraints(width, width, 0, height));
        const double x = area.left() + (area.width() - s.width()) / 2;
        // At progress 0 the surface lies just below the window edge. In a window 800 high with a
        // bottom inset of 10 and a surface 200 high, the open position is 590, and the closed one
        // is 590 + 210 = 800. A drag adds to this, so closing continues from where the finger left
        // the surface.
        placeChild(surface, {x, area.bottom() - s.height() + (1 - progress_) * (s.height() + inset_.bottom) + dragOffset_});
        break;
    }
    case SurfacePlacement::Top: {
        s = surface->layout(BoxConstraints(width, width, 0, height));
        const double x = area.left() + (area.width() - s.width()) / 2;
        // This mirrors the bottom case: at progress 0 the surface's top is at minus its own
        // height, which is just above the window.
        placeChild(surface, {x, area.top() - (1 - progress_) * (s.height() + inset_.top)});
        break;
    }
    }
    return size;
}

void SurfaceLayerItem::mousePressEvent(QMouseEvent* e) {
    // The barrier swallows every click meant for the page below.
    pressedOnBarrier_ = !surfaceRect().contains(e->position());
    // dragFrom_ being set is what marks a drag in progress; the move and release handlers both
    // test it. A press on the barrier never starts one.
    if (!pressedOnBarrier_ && draggable_ && placement_ == SurfacePlacement::Bottom) dragFrom_ = e->position().y();
    e->accept();
}

void SurfaceLayerItem::mouseMoveEvent(QMouseEvent* e) {
    if (!dragFrom_) return;
    // Clamped at zero, so the surface follows the pointer down but cannot be pulled above its open
    // position.
    dragOffset_ = std::max(0.0, e->position().y() - *dragFrom_);
    markNeedsLayout();
}

void SurfaceLayerItem::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (dragFrom_) {
        const BoxItem* surface = boxChild();
        // A surface 300 high has to be dragged more than 100 to count. In that case dragOffset_ is
        // deliberately not reset, so the surface doesn't jump back before the closing animation.
        // With no handler set, it springs back like a short drag.
        const bool away = surface && dragOffset_ > surface->height() / 3;
        dragFrom_.reset();
        if (away && onDraggedAway) return onDraggedAway();
        dragOffset_ = 0.0;
        markNeedsLayout();
        return;
    }
    // Both the press and the release must land outside the surface, so selecting text in a dialog
    // and letting go over the barrier does not close it.
    const bool outside = pressedOnBarrier_ && !surfaceRect().contains(e->position());
    pressedOnBarrier_ = false;
    if (outside && dismissible_ && onBarrier) onBarrier();
}

void SurfaceLayerItem::keyPressEvent(QKeyEvent* e) {
    // Holding a key down must not repeat an action such as the default button's click. Escape and
    // Enter that their handlers decline are still offered to onKey, and what is left is ignored so
    // that it travels on to the parent items.
    if (e->isAutoRepeat()) return e->ignore();
    if (e->key() == Qt::Key_Escape && onEscape && onEscape()) return e->accept();
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onEnter && onEnter()) return e->accept();
    if (onKey && onKey(*e)) return e->accept();
    e->ignore();
}

bool SurfaceLayerItem::eventFilter(QObject* watched, QEvent* event) {
    // The filter can still be installed while the layer is hidden, and a hidden layer must not
    // take the page's Tab key. cycleFocus always returns true, which consumes the key.
    if (watched != window_ || event->type() != QEvent::KeyPress || !isVisible()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier)) return cycleFocus(true);
    if (key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Tab) return cycleFocus(false);
    return false;
}

bool SurfaceLayerItem::cycleFocus(bool forward) {
    std::vector<QQuickItem*> items;
    collectFocusable(this, items);
    // With nothing to focus inside, the layer takes the focus itself, so Escape and Enter still
    // reach keyPressEvent and Tab does not leak to the page.
    if (items.empty()) {
        forceActiveFocus(Qt::TabFocusReason);
        return true;
    }
    QQuickItem* current = window_ ? window_->activeFocusItem() : nullptr;
    // Walking up from the focused item finds the stop that contains it, as the focus may sit on an
    // inner item of a control.
    auto it = std::find_if(items.begin(), items.end(), [&](QQuickItem* i) {
        for (QQuickItem* p = current; p; p = p->parentItem())
            if (p == i) return true;
        return false;
    });
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(items.size());
    // The start value makes the first step land on an end of the list when no stop has the focus.
    // With three stops, forward goes from -1 to 0, and backward goes from 0 to -1, which wraps to
    // 2. Adding n before the second modulo is needed because % keeps the sign in C++.
    std::ptrdiff_t index = it == items.end() ? (forward ? -1 : 0) : it - items.begin();
    index = ((index + (forward ? 1 : -1)) % n + n) % n;
    items[static_cast<std::size_t>(index)]->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// ---- OpenRoute --------------------------------------------------------------------------

OpenRoute::~OpenRoute() {
    // The layer hangs under the window's content item, so it has to be hidden and detached here or
    // it could stay above the page after its route is gone. Focus is released first, while the
    // layer is still attached.
    if (animation_) animation_->stop();
    if (layer_) {
        layer_->release();
        layer_->setVisible(false);
        layer_->setParentItem(nullptr);
    }
}

// Compares what is asked for ("open") with what has been acted on ("_open"), so a rebuild with
// unchanged values does nothing. A refused open returns before "_open" is set, and the check
// therefore runs again on the next build. Opening only changes the state here; the layer is
// mounted and animated in layer().
std::string OpenRoute::sync(BuildContext& ctx, const std::function<std::string()>& check) {
    widget_ = &ctx.widget();
    control_ = ctx.control();
    Control& c = *ctx.control();
    const bool open = getBool(c, "open", false);
    const bool shown = getBool(c, "_open", false);
    if (open && !shown) {
        if (check)
            if (std::string error = check(); !error.empty()) return error;
        c.updateProperties(Map{{"_open", true}}, false, false);
        if (animation_) animation_->stop();
        state_ = State::Opening;
        animateIn_ = true;
        mounted_ = false;
    } else if (!open && shown && options_.backendCanClose) {
        c.updateProperties(Map{{"_open", false}}, false, false);
        close();
    } else if (open && shown && state_ == State::Closed) {
        // Shown before by an earlier widget of this control (another view came on top):
        // show it again at once.
        state_ = State::Open;
        animateIn_ = false;
        mounted_ = false;
    }
    return {};
}

SurfaceLayerItem* OpenRoute::layer(BuildContext& ctx) {
    auto* layer = ctx.item<SurfaceLayerItem>("surface_layer");
    layer_ = layer;
    QQuickWindow* window = windowOf(ctx.widget());
    // Mounting happens once per opening. Later builds find mounted_ set and just get the same
    // layer back, so a rebuild does not restart the animation or move the focus.
    if (!mounted_ && !window) {
        // Built before the page reached its window: try again on the next turn.
        postToLoop([w = QPointer<ControlWidget>(&ctx.widget())] {
            if (w) w->markNeedsBuild();
        });
    } else if (!mounted_) {
        mounted_ = true;
        layer->mount(window);
        if (animateIn_ && state_ == State::Opening) {
            layer->setProgress(0.0);
            animateTo(1.0, options_.openMs, [this] {
                if (state_ != State::Opening) return;
                state_ = State::Open;
                if (onShown) onShown();
            });
        } else {
            // Shown at once when there is nothing to animate, such as a surface taken over from an
            // earlier widget. onShown runs on this path too.
            layer->setProgress(1.0);
            if (state_ == State::Opening) state_ = State::Open;
            if (onShown) onShown();
        }
    }
    return layer;
}

void OpenRoute::close(std::function<void()> finished, bool animate) {
    // A second request while closing is dropped together with its callback; the first one's
    // callback stays in force.
    if (state_ == State::Closed || state_ == State::Closing) return;
    state_ = State::Closing;
    finished_ = std::move(finished);
    if (!layer_) return finish();
    animateTo(0.0, animate ? options_.closeMs : 0, [this] { finish(); });
}

void OpenRoute::animateTo(double target, int ms, std::function<void()> done) {
    // Stopping an animation early does not emit finished, so the completion callback of the
    // interrupted animation never runs.
    if (animation_) animation_->stop();
    if (!layer_ || ms <= 0) {
        if (layer_) layer_->setProgress(target);
        return done();
    }
    auto* animation = new QVariantAnimation(layer_);
    // Starting from the current progress avoids a jump: closing a dialog that is only 0.4 open
    // fades from 0.4, not from 1.
    animation->setStartValue(layer_->progress());
    animation->setEndValue(target);
    animation->setDuration(ms);
    animation->setEasingCurve(target > 0.5 ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    QPointer<SurfaceLayerItem> layer = layer_;
    QObject::connect(animation, &QVariantAnimation::valueChanged, animation, [layer](const QVariant& v) {
        if (layer) layer->setProgress(v.toDouble());
    });
    QObject::connect(animation, &QAbstractAnimation::finished, animation,
                     [done = std::move(done), alive = std::weak_ptr<int>(alive_)] {
                         // The animation belongs to the layer and can outlive the route, while the
                         // callback uses the route. The weak pointer expires with the route's
                         // alive_ and turns a late finish into nothing.
                         if (!alive.expired()) done();
                     });
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The order matters to callers: the state is already Closed and the layer hidden when the finished
// callback runs, and the properties and the closing event follow. The callback is moved out before
// it runs, so it cannot run twice.
void OpenRoute::finish() {
    state_ = State::Closed;
    mounted_ = false;
    if (layer_) {
        layer_->release();
        layer_->setVisible(false);
    }
    if (auto f = std::exchange(finished_, nullptr)) f();
    // Whoever closed it, the backend hears of it: "open" goes back to false, then "dismiss".
    if (auto c = control_.lock()) {
        if (onClosing) onClosing(*c);
        c->updateProperties(Map{{"_open", false}}, false, false);
        Map update = closeProps ? closeProps() : Map{};
        update.set("open", false);
        c->updateProperties(update);
        if (onClosed) onClosed(*c);
        else c->triggerEvent("dismiss");
    }
    if (widget_) widget_->markNeedsBuild();
}

BoxItem* OpenRoute::anchor(BuildContext& ctx) { return ctx.item<BoxItem>("anchor"); }

QQuickWindow* windowOf(ControlWidget& widget) {
    for (ControlWidget* w = &widget; w; w = w->parentWidget())
        if (w->window()) return w->window();
    return nullptr;
}

const Map* componentTheme(BuildContext& ctx, std::string_view key) { return ctx.theme().componentMaps.get(key); }

std::vector<BoxShadow> elevationShadows(double elevation, QColor color) {
    // A black elevation of 6 gives a key shadow at 30% opacity, offset 2, blur 3, and an ambient
    // one at 15%, offset 3, blur 9, spread 2. The key shadow stops growing at small elevations;
    // the ambient one keeps growing.
    if (elevation <= 0) return {};
    BoxShadow key, ambient;
    key.color = color;
    key.color.setAlphaF(0.3 * color.alphaF());
    key.offset = QPointF(0, std::min(elevation, 4.0) / 2);
    key.blurRadius = std::min(elevation, 6.0) / 2;
    ambient.color = color;
    ambient.color.setAlphaF(0.15 * color.alphaF());
    ambient.offset = QPointF(0, elevation / 2);
    ambient.blurRadius = elevation * 1.5;
    ambient.spreadRadius = elevation / 3;
    return {key, ambient};
}

TextStyleSpec surfaceTextStyle(BuildContext& ctx, TextThemeStyle role, QColor color, const Map* componentTheme,
                               std::string_view key) {
    const ThemeColors* colors = ctx.themeColors();
    // Later merges win, so `color` is only a default that the component theme or the control's own
    // style may replace.
    TextStyle style = TextStyle::fromTheme(ctx.theme().textTheme[role]);
    style.color = color;
    if (componentTheme)
        if (auto themed = parseTextStyle(componentTheme->get(key), colors)) style = style.merged(*themed);
    if (auto own = getTextStyle(*ctx.control(), key, colors)) style = style.merged(*own);
    return applyTextStyle(style, TextStyleSpec{});
}

BoxItem* padded(BuildContext& ctx, const std::string& slot, const EdgeInsets& padding, BoxItem* child) {
    auto* item = ctx.item<PaddingItem>(slot);
    item->setPadding(padding);
    item->setBoxChild(child);
    return item;
}

FlexItem* stacked(BuildContext& ctx, const std::string& slot, std::vector<BoxItem*> children, CrossAxisAlignment cross,
                  Axis axis, double spacing) {
    auto* flex = ctx.item<FlexItem>(slot);
    FlexParams p;
    p.axis = axis;
    p.mainSize = MainAxisSize::Min;
    p.crossAlignment = cross;
    p.spacing = spacing;
    p.direction = ctx.direction();
    flex->setParams(p);
    // Builders return null for absent parts, so callers may pass them on without checking.
    std::erase(children, nullptr);
    flex->setBoxChildren(std::move(children));
    return flex;
}

// Uses two slots, `slot` for the button and `slot` with "_label" for its text. No click handler is
// set here; the caller has to add one.
ButtonItem* flatButton(BuildContext& ctx, const std::string& slot, const QString& label, QColor color, QColor bg) {
    auto* text = ctx.item<TextItem>(slot + "_label");
    TextStyleSpec style;
    style.size = 14;
    style.weight = 500;
    style.color = color;
    text->setStyle(style);
    text->setText(label);
    auto* button = ctx.item<ButtonItem>(slot);
    button->setContent(text);
    button->setPadding(EdgeInsets::symmetric(12, 8));
    SizeLimits limits;
    limits.minHeight = 40;
    button->setSizeLimits(limits);
    button->setLook([color, bg](WidgetStates s) {
        ButtonLook look;
        look.background = bg;
        look.foreground = color;
        look.overlay = stateLayer(color, s);
        look.stadium = true;
        return look;
    });
    return button;
}

ButtonItem* flatIconButton(BuildContext& ctx, const std::string& slot, std::int64_t icon, QColor color,
                           std::function<void()> onClick) {
    auto* glyph = buildIcon(ctx, slot + "_icon", icon, 24, color);
    auto* button = ctx.item<ButtonItem>(slot);
    button->setContent(glyph);
    button->setPadding(EdgeInsets::all(8));
    button->setLook([color](WidgetStates s) {
        ButtonLook look;
        look.foreground = color;
        look.overlay = stateLayer(color, s);
        look.circle = true;
        return look;
    });
    button->setTinted({glyph->glyph()});
    button->setOnClick(std::move(onClick));
    return button;
}

BorderRadius shapeRadius(const OutlinedBorder& shape, double fallback) {
    switch (shape.kind) {
    case ShapeKind::Stadium:
    case ShapeKind::Circle: return BorderRadius::circular(9999);
    // The fallback counts only when the shape has no radius of its own. Passing 0 keeps a square
    // shape square.
    default: return shape.radius.isZero() && fallback > 0 ? BorderRadius::circular(fallback) : shape.radius;
    }
}

}  // namespace qm
