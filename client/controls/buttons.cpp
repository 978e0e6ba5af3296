// Buttons: the Material push buttons in five looks, the iOS-style button, icon buttons
// and the floating action button.

#include "controls/buttons.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

#include "parsers/color_scheme.h"
#include "parsers/control_parsers.h"
#include "parsers/icon_table.h"
#include "parsers/style_button.h"
#include "parsers/text_style.h"
#include "parsers/theme.h"
#include "parsers/theme_roles.h"
#include "render/accessibility.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"

namespace qm {

// ---- shared helpers ----------------------------------------------------------------

QColor withAlpha(QColor color, double alpha) {
    // Invalid colours pass through untouched, because an invalid QColor means "nothing to paint"
    // throughout this code and later isValid() checks rely on it.
    if (!color.isValid()) return color;
    // The factor scales the alpha the colour already has instead of replacing it: a colour at
    // alpha 0.5 with a factor of 0.38 ends at 0.19. The clamp keeps factors above 1 from leaving
    // the range that setAlphaF accepts.
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * alpha, 0.0, 1.0)));
    return color;
}

// Picks one layer and never adds them up: pressed beats focused, focused beats hovered. A disabled
// button, or one at rest, gets an invalid colour, which callers take as no overlay at all.
QColor stateLayer(const QColor& color, WidgetStates states) {
    if (states.contains(WidgetState::Disabled)) return {};
    if (states.contains(WidgetState::Pressed)) return withAlpha(color, kPressLayerOpacity);
    if (states.contains(WidgetState::Focused)) return withAlpha(color, kFocusLayerOpacity);
    if (states.contains(WidgetState::Hovered)) return withAlpha(color, kHoverLayerOpacity);
    return {};
}

// Never returns null. The theme in use comes back as a bare pointer, so whoever keeps it beyond
// the build must hold the theme too; the fallback is a function-local static, built on first need
// and valid until the process ends.
const ThemeColors* buttonThemeColors(BuildContext& ctx) {
    if (const ThemeColors* t = ctx.themeColors()) return t;
    // Before a page has parsed a theme: the theme a page without one would get.
    static const ColorScheme fallback = ColorScheme::fromSeed(QColor::fromRgba(kDefaultThemeSeed), Brightness::Light);
    return &fallback;
}

// Fetches the button of `slot` and sets the ring colour on every build, so that a changed theme
// also reaches a button that already exists.
ButtonItem* buttonItem(BuildContext& ctx, const std::string& slot) {
    auto* button = ctx.item<ButtonItem>(slot);
    button->setFocusRingColor(roleColor(buttonThemeColors(ctx), "secondary"));
    return button;
}

// A role the theme can't resolve gives opaque black, so the result is always a valid colour and
// can't serve as "no colour".
QColor roleColor(const ThemeColors* theme, std::string_view role) {
    return themeRoleColor(theme, role).value_or(QColor(0, 0, 0));
}

// Code 0 stands for a name the Material icon table doesn't hold.
std::int64_t materialIcon(std::string_view name) { return iconCode(kMaterialIconSet, name).value_or(0); }

// Looks the code up in the built-in glyph table first and asks the application's extensions only
// when that fails. A code neither knows leaves the text empty while the box keeps its `size`, so
// the layout around a missing icon doesn't move.
IconBoxItem* buildIcon(BuildContext& ctx, const std::string& slot, std::int64_t code, double size, const QColor& color) {
    auto* box = ctx.item<IconBoxItem>(slot);
    box->setSize(size);
    TextStyleSpec style;
    style.size = size;
    style.color = color.isValid() ? color : QColor(0, 0, 0);
    QString text;
    if (auto glyph = iconGlyph(code)) {
        style.family = iconFontFamily(glyph->font);
        text = glyph->text();
    } else if (auto icon = createIconData(ctx.session().extensions(), code)) {
        // Icons of application extensions.
        style.family = icon->fontFamily;
        text = QString::fromUcs4(&icon->codePoint, 1);
    }
    box->glyph()->setStyle(style);
    box->glyph()->setText(text);
    return box;
}

// Needs both the control's own "adaptive" flag and a page whose "platform" is ios or macos. An
// unset flag counts as false, and so does a page that is already gone, since the session holds it
// weakly.
bool adaptiveApple(BuildContext& ctx) {
    if (!ctx.control()->adaptive().value_or(false)) return false;
    auto page = ctx.session().page.lock();
    if (!page) return false;
    const std::string platform = getString(*page, "platform");
    return platform == "ios" || platform == "macos";
}

// The listener registered in attach captures `this`, so it has to be taken off the control before
// this object goes. The control is held weakly and may have gone first; then nothing is left to
// remove.
FocusMethod::~FocusMethod() {
    if (auto c = control_.lock(); c && listener_) c->removeInvokeMethodListener(listener_);
}

// Takes effect once: builds call it every time, but after the first call the control and the type
// name stay as they were. A button first built as "Button" therefore keeps that name in its error
// text even if a later build passes another one.
void FocusMethod::attach(const ControlPtr& control, std::string typeName) {
    if (listener_) return;
    control_ = control;
    listener_ = control->addInvokeMethodListener(
        [this, typeName = std::move(typeName)](const std::string& method, const Value&, MethodReply reply) {
            // Each path answers the reply exactly once: an unknown method rejects and returns
            // here, "focus" resolves below.
            if (method != "focus") return reply.reject("Unknown " + typeName + " method: " + method);
            // A disabled button ignores the request; the call itself still succeeds.
            if (target_) target_->requestFocus();
            reply.resolve(Value());
        });
}

// The callback is stored in the button item, so it holds the control weakly; the item must not
// keep a removed control alive, and focus changes after its removal are dropped.
std::function<void(bool)> focusEvents(const ControlPtr& control) {
    std::weak_ptr<Control> weak = control;
    return [weak](bool focused) {
        if (auto c = weak.lock()) c->triggerEvent(focused ? "focus" : "blur");
    };
}

// ---- ButtonItem ----------------------------------------------------------------------

ButtonItem::ButtonItem(QQuickItem* parent)
    : BoxItem(parent), shadow_(new DecoratedBoxItem()), surface_(new DecoratedBoxItem()), layer_(new DecoratedBoxItem()),
      ring_(new FocusRingItem()) {
    // The parts get this button as their QObject parent at once, which ties their lifetime to it
    // regardless of what updateChildren later puts in the child list.
    for (BoxItem* part : std::initializer_list<BoxItem*>{shadow_, surface_, layer_, ring_}) part->setParent(this);
    setFlag(ItemIsFocusScope, false);
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setActiveFocusOnTab(true);
    markAccessibleTarget(this);  // also while disabled, when it takes no focus
    // The timer fires once per press. mousePressEvent starts it; release, loss of the mouse grab
    // and disabling stop it.
    longPress_.setSingleShot(true);
    longPress_.setInterval(kLongPressMs);
    connect(&longPress_, &QTimer::timeout, this, [this] {
        if (!pressed_ || !onLongPress_) return;
        // Set before the handler runs, so that the release which follows finds it and doesn't add
        // a click to the long press.
        longPressed_ = true;
        onLongPress_();
    });
    updateChildren();
}

ButtonItem::~ButtonItem() = default;

// Hover, focus and press are reported only while the button is interactive, but the flags
// themselves are kept. A button disabled under the pointer shows Disabled alone (plus Selected if
// set), and when enabled again it shows its hover look at once, without a new enter event.
WidgetStates ButtonItem::states() const {
    WidgetStates s;
    if (!interactive_) s.add(WidgetState::Disabled);
    if (selected_) s.add(WidgetState::Selected);
    if (interactive_ && hovered_) s.add(WidgetState::Hovered);
    if (interactive_ && focused_) s.add(WidgetState::Focused);
    if (interactive_ && pressed_) s.add(WidgetState::Pressed);
    return s;
}

// The function is kept and called again on each state change, long after the build that made it.
// It must therefore capture by value, or hold on to whatever it points into.
void ButtonItem::setLook(LookFn look) {
    lookFn_ = std::move(look);
    refresh();
}

// Turns the current states into a look and applies the difference. State setters and event
// handlers end here, so a look function has to be cheap and must depend only on its captures and
// the states.
void ButtonItem::refresh() {
    if (!lookFn_) return;
    const ButtonLook next = lookFn_(states());
    // Tinting comes before the equality check: the look may be unchanged while a rebuild has given
    // the label or icon another colour.
    applyTint(next.foreground);
    if (next == look_) return;
    const bool dropChanged = next.elevation != look_.elevation;
    look_ = next;
    applyPaint();
    setOpacity(look_.opacity);
    if (dropChanged) markNeedsLayout();  // the shadow's offset follows the elevation
}

// A stadium's corners, and those of a layer over an anchor, depend on sizes known only after
// layout, so the paint made earlier from the old size is redone here. Looks with a fixed radius
// and no anchor need no second pass.
void ButtonItem::sizeLaidOut(const QSizeF& size) {
    BoxItem::sizeLaidOut(size);
    if (look_.stadium || anchor_) applyPaint();
}

// Half the shorter side makes the ends semicircles: a 120 x 40 button gets a radius of 20. Any
// other shape uses its own radii whatever the size.
BorderRadius ButtonItem::radiusFor(QSizeF size) const {
    return look_.stadium ? BorderRadius::circular(std::min(size.width(), size.height()) / 2.0) : look_.radius;
}

// Repaints from `look_`, the current size and `indicator_` without asking for a layout.
// `indicator_` is the rectangle the last performLayout stored, so state changes between layouts
// reuse it.
void ButtonItem::applyPaint() {
    const BorderRadius radius = radiusFor(size());
    BoxPaint surface;
    surface.color = look_.background;
    surface.radius = radius;
    surface.circle = look_.circle;
    if (look_.side.width > 0) surface.border = {look_.side, look_.side, look_.side, look_.side};
    surface_->setBoxPaint(surface);

    BoxPaint layer;
    layer.color = look_.overlay;
    // Over an anchor the state layer is rounded for the anchor's rectangle, not the button's; a
    // stadium radius taken from the larger button would not fit it.
    layer.radius = anchor_ ? radiusFor(indicator_.size()) : radius;
    layer.circle = look_.circle;
    layer_->setBoxPaint(layer);
    ring_->surround(indicator_, layer.radius, look_.circle);

    // A soft band under the surface stands in for the elevation shadow; it only shows
    // where the surface itself is filled.
    BoxPaint shadow;
    // The opacity grows with elevation up to a ceiling: 1 gives 0.16, 3 gives 0.24, 6 gives 0.36,
    // and from 7 on it stays at 0.4. An unfilled or fully transparent background leaves the shadow
    // colour invalid, otherwise the band would show through the button.
    if (look_.elevation > 0 && look_.background.isValid() && look_.background.alpha() > 0)
        shadow.color = withAlpha(look_.shadow, std::min(0.12 + 0.04 * look_.elevation, 0.4));
    shadow.radius = radius;
    shadow.circle = look_.circle;
    shadow_->setBoxPaint(shadow);
}

void ButtonItem::setContent(BoxItem* content) {
    if (content_ == content) return;
    content_ = content;
    updateChildren();
}

// The order is the stacking order: shadow at the bottom, then the fill, the content, the state
// layer tinting the content, and the focus ring on top. The content is left out while there is
// none; the other four stay.
void ButtonItem::updateChildren() {
    std::vector<BoxItem*> kids{shadow_, surface_};
    if (content_) kids.push_back(content_);
    kids.push_back(layer_);
    kids.push_back(ring_);
    setBoxChildren(std::move(kids));
}

void ButtonItem::setIndicatorAnchor(BoxItem* anchor) {
    if (anchor_ == anchor) return;
    anchor_ = anchor;
    markNeedsLayout();
}

void ButtonItem::setPadding(const EdgeInsets& padding) {
    if (padding == padding_) return;
    padding_ = padding;
    markNeedsLayout();
}

void ButtonItem::setContentAlignment(const Alignment& alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    markNeedsLayout();
}

void ButtonItem::setSizeLimits(const SizeLimits& limits) {
    if (limits == limits_) return;
    limits_ = limits;
    markNeedsLayout();
}

void ButtonItem::setTinted(std::vector<QPointer<TextItem>> items) {
    tinted_ = std::move(items);
    // The look is current (setLook and every state change resolve it), so only the new
    // items need its colour.
    if (lookFn_) applyTint(look_.foreground);
}

// Changes only the colour and keeps the rest of each item's style. Items deleted since setTinted
// are skipped through their QPointer, and items that already have the colour aren't styled again.
void ButtonItem::applyTint(const QColor& foreground) {
    for (auto& item : tinted_) {
        if (!item || item->style().color == foreground) continue;
        TextStyleSpec style = item->style();
        style.color = foreground;
        item->setStyle(style);
    }
}

void ButtonItem::setInteractive(bool interactive) {
    if (interactive == interactive_) return;
    interactive_ = interactive;
    setAcceptedMouseButtons(interactive ? Qt::LeftButton : Qt::NoButton);
    setActiveFocusOnTab(interactive);
    // Ends whatever interaction is under way: a press is dropped without a click, the long-press
    // timer can't fire any more, and giving up the focus runs focusOutEvent, which still reports
    // the change to the focus handler. `interactive_` is already false by then, so the looks
    // resolved on the way are disabled ones.
    if (!interactive) {
        pressed_ = false;
        longPress_.stop();
        if (hasActiveFocus()) setFocus(false);
        ring_->setShown(false);
    }
    refresh();
}

void ButtonItem::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    refresh();
}

void ButtonItem::setCursorShape(std::optional<Qt::CursorShape> shape) {
    if (shape)
        setCursor(*shape);
    else
        unsetCursor();
}

// Does nothing on a disabled button. Builds therefore have to call setInteractive before they ask
// for focus.
void ButtonItem::requestFocus() {
    if (!interactive_) return;
    forceActiveFocus(Qt::OtherFocusReason);
}

// An item without a window can't take active focus, so the wish is remembered and itemChange
// carries it out once the item enters one.
void ButtonItem::focusWhenShown() {
    if (window()) {
        requestFocus();
        return;
    }
    focusPending_ = true;
}

void ButtonItem::itemChange(ItemChange change, const ItemChangeData& data) {
    BoxItem::itemChange(change, data);
    if (change == ItemSceneChange && data.window && focusPending_) {
        // Cleared first, so that a later move to another window doesn't grab the focus again. The
        // request itself is queued until the scene change is over; requestFocus then checks once
        // more whether the button is interactive.
        focusPending_ = false;
        QPointer<ButtonItem> self = this;
        QMetaObject::invokeMethod(
            this, [self] { if (self) self->requestFocus(); }, Qt::QueuedConnection);
    }
}

QSizeF ButtonItem::performLayout(const BoxConstraints& c) {
    // 1. Our own limits inside the parent's.
    const BoxConstraints own =
        BoxConstraints{limits_.minWidth, limits_.maxWidth, limits_.minHeight, limits_.maxHeight}.enforce(c);
    // 2. The content at its natural size inside the padding.
    QSizeF contentSize;
    // The constraints are loosened so that the button's minimum size doesn't stretch the content;
    // the spare room is shared out by the alignment below.
    if (content_) contentSize = content_->layout(own.deflate(padding_).loosen());
    const QSizeF size = own.constrain(padding_.inflate(contentSize));
    // 3. The content placed inside the padding, the layers filling the button.
    if (content_) {
        // With 24 of padding left and right, a 10 x 20 label and a minimum of 64 x 40, the padded
        // content is 58 x 20 and the button becomes 64 x 40. The inner area is then 16 x 40
        // starting at x = 24, and centring puts the label at (27, 10).
        const QRectF inner = padding_.deflate(QRectF(QPointF(0, 0), size));
        placeChild(content_, alignment_.inscribe(contentSize, inner).topLeft());
    }
    // The shadow has the button's size and is only moved down, so the visible band is as high as
    // this offset: 1.5 at elevation 1, 2.5 at 3, and 4 from 6 upwards. The returned size doesn't
    // include it.
    const double drop = look_.elevation > 0 ? std::min(1.0 + look_.elevation / 2.0, 4.0) : 0.0;
    for (auto* part : {shadow_, surface_}) part->layout(BoxConstraints::tight(size));
    placeChild(shadow_, {0, drop});
    placeChild(surface_, {0, 0});
    // 4. The state layer and the focus ring over the anchor, or over the whole button.
    const bool anchored = anchor_ && content_ && (anchor_ == content_ || content_->isAncestorOf(anchor_));
    indicator_ = anchored ? anchor_->mapRectToItem(this, QRectF(QPointF(0, 0), anchor_->size()))
                          : QRectF(QPointF(0, 0), size);
    layer_->layout(BoxConstraints::tight(indicator_.size()));
    placeChild(layer_, indicator_.topLeft());
    ring_->surround(indicator_, anchored ? radiusFor(indicator_.size()) : radiusFor(size), look_.circle);
    return size;
}

void ButtonItem::setPressed(bool pressed) {
    if (pressed == pressed_) return;
    pressed_ = pressed;
    refresh();
}

// Copies the handler before calling it, so the function being run survives even if it replaces
// `onClick_` or destroys the button. Callers do nothing with the item afterwards.
void ButtonItem::activate() {
    // The handler may rebuild or delete this item.
    if (auto f = onClick_) f();
}

void ButtonItem::mousePressEvent(QMouseEvent* e) {
    // An ignored press travels on to the items beneath, so a disabled button doesn't swallow it.
    if (!interactive_ || e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    e->accept();
    // Reset on every press, or one long press would suppress the click of the next short one.
    longPressed_ = false;
    setPressed(true);
    // The timer runs only when there is a long-press handler. Without one, holding the button for
    // any length of time still ends in a click.
    if (onLongPress_) longPress_.start();
}

void ButtonItem::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    longPress_.stop();
    // Read before setPressed clears it. A click needs a press that is still alive, no long press
    // in between, and a release inside the button, so dragging off before letting go cancels it.
    const bool wasPressed = pressed_;
    setPressed(false);
    if (wasPressed && !longPressed_ && contains(e->position())) activate();
}

// Another item, such as a scrolling view, may take over the mouse in mid-press. No release follows
// then, so the press ends here without a click. After an ordinary release this changes nothing, as
// the press is already over.
void ButtonItem::mouseUngrabEvent() {
    longPress_.stop();
    setPressed(false);
}

void ButtonItem::hoverEnterEvent(QHoverEvent*) {
    // Tracked even while disabled so that states() is right after re-enabling; the handler hears
    // of it only while the button is interactive.
    hovered_ = true;
    refresh();
    if (interactive_ && onHover_) onHover_(true);
}

void ButtonItem::hoverLeaveEvent(QHoverEvent*) {
    hovered_ = false;
    refresh();
    if (interactive_ && onHover_) onHover_(false);
}

void ButtonItem::focusInEvent(QFocusEvent* e) {
    BoxItem::focusInEvent(e);
    // The flag, ring and look are brought up to date first and the handler is told last, so it
    // sees the button in its new state.
    focused_ = true;
    ring_->focusChanged(interactive_, e->reason());
    refresh();
    if (onFocus_) onFocus_(true);
}

void ButtonItem::focusOutEvent(QFocusEvent* e) {
    BoxItem::focusOutEvent(e);
    focused_ = false;
    ring_->focusChanged(false, e->reason());
    refresh();
    if (onFocus_) onFocus_(false);
}

void ButtonItem::keyPressEvent(QKeyEvent* e) {
    const int k = e->key();
    // A key only presses here; the click comes with its release. Auto-repeat is left out, so
    // holding the key down doesn't click repeatedly. Keys don't start the long-press timer.
    if (interactive_ && !e->isAutoRepeat() && (k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter)) {
        setPressed(true);
        e->accept();
        return;
    }
    e->ignore();
}

void ButtonItem::keyReleaseEvent(QKeyEvent* e) {
    const int k = e->key();
    // `pressed_` ties the release to a press this button saw. If Enter was pressed elsewhere and
    // that moved the focus here, letting go of the key doesn't click.
    if (pressed_ && !e->isAutoRepeat() && (k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter)) {
        setPressed(false);
        e->accept();
        activate();
        return;
    }
    e->ignore();
}

// ---- IconBoxItem -----------------------------------------------------------------------

IconBoxItem::IconBoxItem(QQuickItem* parent) : BoxItem(parent), glyph_(new TextItem()) {
    glyph_->setParent(this);
    glyph_->setAlignment(Qt::AlignHCenter);
    setBoxChild(glyph_);
}

void IconBoxItem::setSize(double size) {
    if (size == size_) return;
    size_ = size;
    markNeedsLayout();
}

QSizeF IconBoxItem::performLayout(const BoxConstraints& c) {
    const QSizeF size = c.constrain({size_, size_});
    // The glyph gets the box's width but unlimited height, and both offsets centre it. A line
    // taller than the box sticks out evenly: a glyph 28 high in a box of 24 sits at y = -2.
    const QSizeF g = glyph_->layout(BoxConstraints::loose({size.width(), kInfinity}));
    placeChild(glyph_, {(size.width() - g.width()) / 2, (size.height() - g.height()) / 2});
    return size;
}

namespace {

// ---- Material push buttons -------------------------------------------------------------

enum class MaterialLook { Elevated, Filled, FilledTonal, Outlined, Text };
enum class CupertinoLook { Plain, Filled, Tinted };

// Types not named here, the plain button among them, get the elevated look. AdaptiveButtonControl
// picks the theme's style from the result, so both follow one mapping.
MaterialLook materialLookOf(std::string_view type) {
    if (type == "FilledButton") return MaterialLook::Filled;
    if (type == "FilledTonalButton") return MaterialLook::FilledTonal;
    if (type == "TextButton") return MaterialLook::Text;
    if (type == "OutlinedButton") return MaterialLook::Outlined;
    return MaterialLook::Elevated;
}

// Accepts the Material type names too, because adaptive buttons pass their own type. Filled and
// tonal ones have a counterpart; elevated, outlined and text buttons all become Plain.
CupertinoLook cupertinoLookOf(std::string_view type) {
    if (type == "CupertinoFilledButton" || type == "FilledButton") return CupertinoLook::Filled;
    if (type == "CupertinoTintedButton" || type == "FilledTonalButton") return CupertinoLook::Tinted;
    return CupertinoLook::Plain;
}

// "_internals" "style" wins over the control's own "style".
Value styleValue(const Control& c) {
    if (auto internals = c.internals())
        if (const Value& s = internals->get("style"); !s.isNull()) return s;
    return c.get("style");
}

// The theme's style for a kind of button laid under the control's own: the control's
// fields win, the theme's fill the gaps.
std::optional<ButtonStyle> underThemeStyle(const std::optional<ButtonStyle>& themed, std::optional<ButtonStyle> own) {
    // With both present, the control's style is merged over the theme's; with one, that one is
    // used as it is; with neither, the result is empty and the looks rest on the defaults.
    if (!themed) return own;
    if (!own) return themed;
    return themed->merged(*own);
}

// Carries no radius, since the rounding follows the laid-out size and radiusFor works it out.
OutlinedBorder stadium() {
    OutlinedBorder b;
    b.kind = ShapeKind::Stadium;
    return b;
}

// Corner radii of a shape for painting (a stadium's radius is clamped to half the side).
void applyShape(ButtonLook& look, const OutlinedBorder& shape) {
    look.circle = shape.kind == ShapeKind::Circle;
    look.stadium = shape.kind == ShapeKind::Stadium;
    look.radius = shape.radius;
    // A shape without a border leaves `look.side` alone. The resolve functions depend on that:
    // they see a width of 0 and fall back to the default outline.
    if (!shape.side.isNone()) look.side = {shape.side.color, shape.side.width};
}

// The Material 3 values a button of `kind` has where its style says nothing.
struct MaterialDefaults {
    // Colours left invalid mean the kind doesn't have that part, such as a text button's
    // background or a filled button's outline.
    QColor foreground, background, side;
    double elevation = 0.0;
};

// The scheme roles a Material button's look is made of, resolved once per build so that
// every state change reads plain colours.
struct MaterialPalette {
    QColor primary, onPrimary, secondaryContainer, onSecondaryContainer, surfaceContainerLow, onSurface, outline,
        shadow;

    // Copies the colours out of the theme, so a look function that captures the palette needs no
    // pointer to the theme.
    static MaterialPalette of(const ThemeColors* t) {
        return {roleColor(t, "primary"),         roleColor(t, "onprimary"),
                roleColor(t, "secondarycontainer"), roleColor(t, "onsecondarycontainer"),
                roleColor(t, "surfacecontainerlow"), roleColor(t, "onsurface"),
                roleColor(t, "outline"),          roleColor(t, "shadow")};
    }
};

MaterialDefaults materialDefaults(MaterialLook kind, const MaterialPalette& p, WidgetStates s) {
    const bool disabled = s.contains(WidgetState::Disabled);
    const QColor& onSurface = p.onSurface;
    MaterialDefaults d;
    switch (kind) {
    case MaterialLook::Elevated:
        d.foreground = p.primary;
        d.background = p.surfaceContainerLow;
        // Press and focus are tested before hover, so an elevated button rises to 3 only when
        // hovered and nothing else; pressing it brings it back to 1.
        d.elevation = s.contains(WidgetState::Pressed) || s.contains(WidgetState::Focused) ? 1.0
                      : s.contains(WidgetState::Hovered)                                   ? 3.0
                                                                                           : 1.0;
        break;
    case MaterialLook::Filled:
        d.foreground = p.onPrimary;
        d.background = p.primary;
        // Hover lifts a filled button by one step and pressing sets it down again; focus makes no
        // difference.
        d.elevation = s.contains(WidgetState::Hovered) && !s.contains(WidgetState::Pressed) ? 1.0 : 0.0;
        break;
    case MaterialLook::FilledTonal:
        d.foreground = p.onSecondaryContainer;
        d.background = p.secondaryContainer;
        d.elevation = s.contains(WidgetState::Hovered) && !s.contains(WidgetState::Pressed) ? 1.0 : 0.0;
        break;
    case MaterialLook::Outlined:
        d.foreground = p.primary;
        d.side = s.contains(WidgetState::Focused) ? p.primary : p.outline;
        break;
    case MaterialLook::Text: d.foreground = p.primary; break;
    }
    // Applied after the switch and only to parts the kind has: a disabled text button stays
    // without a fill, and a disabled filled one gets onSurface at 12% in place of its colour.
    if (disabled) {
        d.foreground = withAlpha(onSurface, 0.38);
        if (d.background.isValid()) d.background = withAlpha(onSurface, 0.12);
        if (d.side.isValid()) d.side = withAlpha(onSurface, 0.12);
        d.elevation = 0.0;
    }
    return d;
}

// The flat properties that stand in for a style field the style leaves out.
struct FlatColors {
    std::optional<QColor> foreground, background;
    std::optional<double> elevation;
};

// A look function from a parsed style over the kind's defaults.
ButtonLook resolveMaterialLook(const std::optional<ButtonStyle>& style, const FlatColors& flat, MaterialLook kind,
                               const MaterialPalette& p, WidgetStates s, const OutlinedBorder& defaultShape) {
    // Resolved for the exact states passed in, so a style can give other values for hover, press
    // and the rest. An absent style resolves to no fields at all, and every value below takes its
    // fallback.
    const ResolvedButtonStyle r = style ? style->resolve(s) : ResolvedButtonStyle{};
    const MaterialDefaults d = materialDefaults(kind, p, s);
    const bool disabled = s.contains(WidgetState::Disabled);
    ButtonLook look;
    // The order is the style's field, then the flat property, then the kind's default, but a
    // disabled button skips the flat one. With only "bgcolor" set to red, the button is red while
    // enabled and onSurface at 12% when disabled, so the disabled state stays visible.
    look.foreground = r.foregroundColor.value_or(disabled ? d.foreground : flat.foreground.value_or(d.foreground));
    look.background = r.backgroundColor.value_or(disabled ? d.background : flat.background.value_or(d.background));
    // A flat elevation replaces the default for every enabled state: with 5 set, hovering no
    // longer lifts the button.
    look.elevation = r.elevation.value_or(disabled ? d.elevation : flat.elevation.value_or(d.elevation));
    look.shadow = r.shadowColor.value_or(p.shadow);
    if (style && style->overlayColor) {
        // A style's overlay colour is drawn as given, only while a state asks for a layer.
        if (s.contains(WidgetState::Hovered) || s.contains(WidgetState::Focused) || s.contains(WidgetState::Pressed))
            look.overlay = r.overlayColor.value_or(QColor());
    } else {
        // Built from the final foreground, so the layer matches a label colour that came from the
        // style or a flat property.
        look.overlay = stateLayer(look.foreground, s);
    }
    applyShape(look, r.shape.value_or(defaultShape));
    // A side given by the style decides, even when it is "none": that clears both the shape's
    // border and an outlined button's default line. Only without one does the shape's border
    // count, and last the default line of width 1.
    if (r.side) {
        look.side = r.side->isNone() ? BorderSidePaint{} : BorderSidePaint{r.side->color, r.side->width};
    } else if (look.side.width == 0 && d.side.isValid()) {
        look.side = {d.side, 1.0};
    }
    return look;
}

// The label of a Material or iOS-style button: an icon and/or the content, in a row.
struct ButtonContent {
    BoxItem* item = nullptr;
    // The texts and glyphs that follow the look's foreground. Parts with a colour of their own
    // stay out.
    std::vector<QPointer<TextItem>> tinted;
    bool hasIcon = false;
};

ButtonContent buildLabelRow(BuildContext& ctx, const TextStyleSpec& labelStyle, std::optional<QColor> iconColor,
                            double iconSize, double gap, bool emptyTextWhenBare) {
    const Control& c = *ctx.control();
    ButtonContent out;
    std::vector<BoxItem*> parts;
    const Value icon = c.get("icon");
    if (Control::controlOf(icon)) {
        if (BoxItem* w = ctx.buildWidget("icon")) parts.push_back(w);
    } else if (auto* code = icon.ifInt()) {
        auto* glyph = buildIcon(ctx, "icon", *code, iconSize, iconColor.value_or(labelStyle.color));
        // An icon with an explicit colour isn't tinted, so it keeps that colour in every state,
        // disabled included.
        if (!iconColor) out.tinted.push_back(glyph->glyph());
        parts.push_back(glyph);
    }
    // Has to be read before the content joins `parts`, since the button's padding depends on the
    // icon alone.
    out.hasIcon = !parts.empty();
    const Value content = c.get("content");
    if (Control::controlOf(content)) {
        // A content control that builds to nothing adds no part, and no empty label takes its
        // place. The empty label is for a button that has neither an icon nor any content value.
        if (BoxItem* w = ctx.buildWidget("content")) parts.push_back(w);
    } else if (!content.isNull() || (parts.empty() && emptyTextWhenBare)) {
        auto* text = ctx.item<TextItem>("label");
        text->setText(QString::fromStdString(content.isNull() ? std::string() : getString(c, "content")));
        text->setStyle(labelStyle);
        text->setMaxLines(1);
        out.tinted.push_back(text);
        parts.push_back(text);
    }
    // A lone part is used directly; otherwise the parts go into a row that is as wide as they need
    // and runs in the reading direction, which puts the icon first.
    if (parts.size() == 1) {
        out.item = parts.front();
        return out;
    }
    auto* row = ctx.item<FlexItem>("row");
    FlexParams p;
    p.axis = Axis::Horizontal;
    p.spacing = gap;
    p.mainSize = MainAxisSize::Min;
    p.crossAlignment = CrossAxisAlignment::Center;
    p.direction = ctx.direction();
    row->setParams(p);
    row->setBoxChildren(std::move(parts));
    out.item = row;
    return out;
}

// Later steps overwrite earlier ones: minimum, maximum, then the fixed size on each finite axis.
// With a minimum of 64 x 40 and a fixed size of 200 x infinity, the width is exactly 200 while the
// height keeps its minimum of 40.
SizeLimits limitsOf(const ResolvedButtonStyle& r, QSizeF minimum) {
    SizeLimits l;
    const QSizeF mn = r.minimumSize.value_or(minimum);
    l.minWidth = mn.width();
    l.minHeight = mn.height();
    if (r.maximumSize) {
        l.maxWidth = r.maximumSize->width();
        l.maxHeight = r.maximumSize->height();
    }
    if (r.fixedSize) {
        // A fixed size of infinity on an axis leaves that axis free.
        if (std::isfinite(r.fixedSize->width())) l.minWidth = l.maxWidth = r.fixedSize->width();
        if (std::isfinite(r.fixedSize->height())) l.minHeight = l.maxHeight = r.fixedSize->height();
    }
    return l;
}

// Wires the button events of Material and iOS-style buttons.
void wireButtonEvents(BuildContext& ctx, ButtonItem* button, bool hover) {
    const ControlPtr& cp = ctx.control();
    std::weak_ptr<Control> weak = cp;
    auto openUrl = ctx.session().openUrl;
    // The handler holds the control weakly because the button stores it. Locking it once at the
    // top keeps the control alive through both calls; the client's own actions run before the
    // event is sent.
    button->setOnClick([weak, openUrl] {
        auto c = weak.lock();
        if (!c) return;
        c->runClientActions(openUrl);
        c->triggerEvent("click");
    });
    // Installed only if the program listens. A handler that is merely present would start the
    // timer and turn a long hold into a long press nobody hears, losing the click. The empty
    // function removes one left from an earlier build.
    if (cp->hasEventHandler("long_press")) {
        button->setOnLongPress([weak] {
            if (auto c = weak.lock()) c->triggerEvent("long_press");
        });
    } else {
        button->setOnLongPress({});
    }
    if (hover) {
        button->setOnHover([weak](bool inside) {
            if (auto c = weak.lock()) c->triggerEvent("hover", Value(inside));
        });
    }
    button->setOnFocusChange(focusEvents(cp));
    // Comes last on purpose: disabling a focused button makes it lose focus, and that change then
    // goes to the focus handler set just above. It also refreshes the look, and so the tint, for
    // the new state.
    button->setInteractive(!cp->disabled());
}

// The iOS-style button, shared by its own types and the adaptive Material ones.
BoxItem* buildCupertinoButton(BuildContext& ctx, ButtonItem* button, CupertinoLook kind) {
    const Control& c = *ctx.control();
    const ThemeColors* t = buttonThemeColors(ctx);
    const std::optional<ButtonStyle> style = parseButtonStyle(styleValue(c), t);
    // Resolved once for the resting state, so hover or press variants in the style have no effect
    // on this kind of button; its states are expressed in the look function below.
    const ResolvedButtonStyle base = style ? style->resolve({}) : ResolvedButtonStyle{};

    const std::string size = getString(c, "size", "large");
    // Any size other than "small" or "medium", a misspelt one included, is treated as large.
    const double fontSize = size == "small" ? 13.0 : size == "medium" ? 15.0 : 17.0;
    const double minHeight = size == "small" ? 28.0 : size == "medium" ? 32.0 : 44.0;
    const EdgeInsets defaultPadding = size == "small"    ? EdgeInsets::symmetric(10, 4)
                                      : size == "medium" ? EdgeInsets::symmetric(12, 6)
                                                         : EdgeInsets::symmetric(16, 10);

    const QColor primary = roleColor(t, "primary");
    // The control's "color" wins over the style's foreground; without either the label is white on
    // a filled button and the primary colour on the others.
    const QColor label = getColor(c, "color", t).value_or(
        base.foregroundColor.value_or(kind == CupertinoLook::Filled ? QColor(Qt::white) : primary));
    const std::optional<QColor> bg = getColor(c, "bgcolor", t) ? getColor(c, "bgcolor", t) : base.backgroundColor;
    // The iOS tertiary system fill (light).
    const QColor disabledBg = getColor(c, "disabled_bgcolor", t).value_or(QColor(118, 118, 128, 31));
    const std::optional<QColor> focusColor = getColor(c, "focus_color", t);
    const double pressedOpacity = getDouble(c, "opacity_on_click", 0.4);
    const BorderRadius radius = getBorderRadius(c, "border_radius").value_or(BorderRadius::circular(8));

    TextStyleSpec labelStyle;
    labelStyle.size = fontSize;
    labelStyle.color = label;
    ButtonContent content =
        buildLabelRow(ctx, labelStyle, getColor(c, "icon_color", t), fontSize * 1.2, 8.0, true);

    button->setContent(content.item);
    button->setPadding(getEdgeInsets(c, "padding").value_or(base.padding.value_or(defaultPadding)));
    button->setContentAlignment(getAlignment(c, "alignment").value_or(Alignment::center));
    SizeLimits limits;
    limits.minHeight = minHeight;
    // The minimum height serves as minimum width too, so a button with a very short label is at
    // least square. "min_size" replaces both values.
    limits.minWidth = minHeight;
    if (auto m = getSize(c, "min_size")) {
        limits.minWidth = m->width();
        limits.minHeight = m->height();
    }
    button->setSizeLimits(limits);
    button->setCursorShape(getMouseCursor(c, "mouse_cursor"));
    // Everything is captured by value, as the function outlives this build. It must be set before
    // setTinted, which takes the foreground from the look resolved here.
    button->setLook([=](WidgetStates s) {
        ButtonLook look;
        const bool disabled = s.contains(WidgetState::Disabled);
        look.radius = radius;
        look.foreground = disabled ? QColor(0x99, 0x99, 0x99) : label;
        switch (kind) {
        case CupertinoLook::Filled: look.background = bg.value_or(primary); break;
        case CupertinoLook::Tinted: look.background = bg.value_or(withAlpha(primary, 0.15)); break;
        case CupertinoLook::Plain: look.background = bg.value_or(QColor()); break;
        }
        // Only a button that has a background gets the disabled one; a plain button without
        // "bgcolor" stays clear.
        if (disabled && look.background.isValid()) look.background = disabledBg;
        if (s.contains(WidgetState::Focused) && focusColor) look.side = {*focusColor, 2.0};
        // A press fades the whole item, label included, so no overlay is set.
        look.opacity = s.contains(WidgetState::Pressed) ? pressedOpacity : 1.0;
        return look;
    });
    button->setTinted(std::move(content.tinted));
    wireButtonEvents(ctx, button, false);
    return ctx.layoutControl(button);
}

// An iOS-style dialog action: a full-width row with the label centred.
BoxItem* buildDialogAction(BuildContext& ctx, ButtonItem* button) {
    const Control& c = *ctx.control();
    const ThemeColors* t = buttonThemeColors(ctx);
    TextStyleSpec labelStyle;
    labelStyle.size = 17.0;
    labelStyle.color = getColor(c, "color", t).value_or(roleColor(t, "primary"));
    ButtonContent content = buildLabelRow(ctx, labelStyle, getColor(c, "icon_color", t), 20.0, 8.0, true);
    button->setContent(content.item);
    button->setPadding(EdgeInsets::symmetric(10, 10));
    button->setSizeLimits(SizeLimits{0, 44});
    const QColor fg = labelStyle.color;
    button->setLook([fg](WidgetStates s) {
        ButtonLook look;
        look.foreground = s.contains(WidgetState::Disabled) ? QColor(0x99, 0x99, 0x99) : fg;
        // Black at an alpha of 20 out of 255, about 8%, shows the press; hover and focus leave the
        // row as it is.
        look.overlay = s.contains(WidgetState::Pressed) ? QColor(0, 0, 0, 20) : QColor();
        return look;
    });
    button->setTinted(std::move(content.tinted));
    wireButtonEvents(ctx, button, false);
    return ctx.layoutControl(button);
}

// Chooses on each build between the iOS-style look and the Material one, using the same button
// item for both. The renderer itself keeps only what must survive rebuilds: the focus method and
// whether autofocus has been spent.
class AdaptiveButtonControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        auto* button = buttonItem(ctx, "button");
        focus_.setTarget(button);
        if (adaptiveApple(ctx)) {
            focus_.attach(cp, "CupertinoButton");
            auto parent = c.parent();
            // Inside a dialog the button is one of its actions and is drawn as a plain row,
            // whatever its type.
            if (parent && (parent->type() == "AlertDialog" || parent->type() == "CupertinoAlertDialog"))
                return finish(c, button, buildDialogAction(ctx, button));
            return finish(c, button, buildCupertinoButton(ctx, button, cupertinoLookOf(c.type())));
        }
        focus_.attach(cp, "Button");

        const MaterialLook kind = materialLookOf(c.type());
        const ThemeColors* t = buttonThemeColors(ctx);
        FlatColors flat{getColor(c, "color", t), getColor(c, "bgcolor", t), getDouble(c, "elevation", std::nullopt)};
        ButtonStyleDefaults defaults;
        defaults.foregroundColor = flat.foreground.value_or(roleColor(t, "primary"));
        defaults.backgroundColor = flat.background.value_or(roleColor(t, "surface"));
        defaults.overlayColor = withAlpha(roleColor(t, "primary"), 0.08);
        defaults.shadowColor = roleColor(t, "shadow");
        defaults.elevation = flat.elevation.value_or(1.0);
        defaults.padding = EdgeInsets::symmetric(8, 0);
        defaults.side = BorderSide::none();
        defaults.shape = stadium();
        const TypedComponentThemes& themes = ctx.theme().components;
        const ButtonThemeData& buttonTheme = kind == MaterialLook::Filled || kind == MaterialLook::FilledTonal
                                                 ? themes.filledButton
                                             : kind == MaterialLook::Outlined ? themes.outlinedButton
                                             : kind == MaterialLook::Text     ? themes.textButton
                                                                              : themes.elevatedButton;
        const std::optional<ButtonStyle> style =
            underThemeStyle(buttonTheme.style, parseButtonStyle(styleValue(c), t, defaults));

        // Layout-affecting fields follow the enabled/disabled state only.
        const WidgetStates buildStates = c.disabled() ? WidgetStates{WidgetState::Disabled} : WidgetStates{};
        // Resolved without hover, focus or press, so padding, size limits and text style taken
        // from it don't change, and the button doesn't jump, as the pointer moves over it.
        const ResolvedButtonStyle r = style ? style->resolve(buildStates) : ResolvedButtonStyle{};
        const MaterialPalette palette = MaterialPalette::of(t);
        // Supplies the label's colour at build time; afterwards setTinted and refresh keep it in
        // step with the live states.
        const ButtonLook rest = resolveMaterialLook(style, flat, kind, palette, buildStates, stadium());

        TextStyleSpec labelStyle;
        labelStyle.size = 14.0;
        labelStyle.weight = 500;
        labelStyle.color = rest.foreground;
        if (r.textStyle) labelStyle = applyTextStyle(*r.textStyle, labelStyle);
        const std::optional<QColor> iconColor =
            getColor(c, "icon_color", t) ? getColor(c, "icon_color", t) : r.iconColor;
        ButtonContent content = buildLabelRow(ctx, labelStyle, iconColor, r.iconSize.value_or(18.0), 8.0,
                                              kind == MaterialLook::Text);
        if (!content.item) {
            // An empty label keeps the button's size.
            auto* text = ctx.item<TextItem>("label");
            text->setText({});
            text->setStyle(labelStyle);
            content.item = text;
        }

        const bool text = kind == MaterialLook::Text;
        // With an icon the leading side is narrower: 16 and 24 in place of 24 on both sides, or 12
        // and 16 in place of 12 for a text button. A style's padding replaces all of it.
        const EdgeInsets defaultPadding = content.hasIcon ? (text ? EdgeInsets{12, 0, 16, 0} : EdgeInsets{16, 0, 24, 0})
                                                          : EdgeInsets::symmetric(text ? 12 : 24, 0);
        button->setContent(content.item);
        button->setPadding(r.padding.value_or(defaultPadding));
        button->setContentAlignment(r.alignment.value_or(Alignment::center));
        // A filled button with a label 10 wide measures 24 + 10 + 24 = 58 and is raised to the
        // minimum of 64; one with a label of 50 is 98 wide.
        button->setSizeLimits(limitsOf(r, {64, 40}));
        button->setCursorShape(r.mouseCursor);
        button->setLook([style, flat, kind, palette](WidgetStates s) {
            return resolveMaterialLook(style, flat, kind, palette, s, stadium());
        });
        button->setTinted(std::move(content.tinted));
        wireButtonEvents(ctx, button, true);
        return finish(c, button, ctx.layoutControl(button));
    }

private:
    // The focus request must follow setInteractive, since requestFocus ignores a disabled button.
    // That holds because `result` is an argument: the whole button is built and wired before this
    // body runs.
    BoxItem* finish(const Control& c, ButtonItem* button, BoxItem* result) {
        if (getBool(c, "autofocus", false) && !autofocused_) {
            // Remembered for the renderer's lifetime, so later rebuilds with "autofocus" still set
            // don't pull the focus back from where the user moved it.
            autofocused_ = true;
            button->focusWhenShown();
        }
        return result;
    }

    FocusMethod focus_;
    bool autofocused_ = false;
};

// Draws the iOS-style types on every platform; neither "adaptive" nor the page's platform is
// consulted.
class CupertinoButtonControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        auto* button = buttonItem(ctx, "button");
        focus_.attach(ctx.control(), "CupertinoButton");
        focus_.setTarget(button);
        BoxItem* result = buildCupertinoButton(ctx, button, cupertinoLookOf(ctx.control()->type()));
        if (getBool(*ctx.control(), "autofocus", false) && !autofocused_) {
            autofocused_ = true;
            button->focusWhenShown();
        }
        return result;
    }

private:
    FocusMethod focus_;
    bool autofocused_ = false;
};

// ---- icon buttons ----------------------------------------------------------------------

enum class IconLook { Standard, Filled, FilledTonal, Outlined };

IconLook iconLookOf(std::string_view type) {
    if (type == "FilledIconButton") return IconLook::Filled;
    if (type == "FilledTonalIconButton") return IconLook::FilledTonal;
    if (type == "OutlinedIconButton") return IconLook::Outlined;
    return IconLook::Standard;
}

struct IconButtonColors {
    // An empty field means the control doesn't set that colour and the look falls back to the
    // theme's roles or the usual state layer.
    std::optional<QColor> icon, selectedIcon, hover, focus, highlight, disabled;
};

// `toggle` has three meanings: empty for an ordinary button, false for a toggle that is off, true
// for one that is on. The default colours follow it directly, while the style sees selection
// through WidgetState::Selected in `s`.
ButtonLook resolveIconLook(const std::optional<ButtonStyle>& style, IconLook kind, std::optional<bool> toggle,
                           const IconButtonColors& own, const ThemeColors* t, WidgetStates s) {
    const ResolvedButtonStyle r = style ? style->resolve(s) : ResolvedButtonStyle{};
    const bool disabled = s.contains(WidgetState::Disabled);
    const bool selected = toggle.value_or(false);
    const QColor onSurface = roleColor(t, "onsurface");
    QColor fg, bg, side;
    switch (kind) {
    case IconLook::Standard: fg = roleColor(t, selected ? "primary" : "onsurfacevariant"); break;
    case IconLook::Filled:
        // An ordinary filled button looks like a toggle that is on; only a toggle that is off gets
        // the muted container colour.
        if (!toggle || selected) {
            fg = roleColor(t, "onprimary");
            bg = roleColor(t, "primary");
        } else {
            fg = roleColor(t, "primary");
            bg = roleColor(t, "surfacecontainerhighest");
        }
        break;
    case IconLook::FilledTonal:
        if (!toggle || selected) {
            fg = roleColor(t, "onsecondarycontainer");
            bg = roleColor(t, "secondarycontainer");
        } else {
            fg = roleColor(t, "onsurfacevariant");
            bg = roleColor(t, "surfacecontainerhighest");
        }
        break;
    case IconLook::Outlined:
        // When on, an outlined toggle swaps its line for an inverse fill, so `side` stays invalid
        // and no default outline is drawn.
        if (selected) {
            fg = roleColor(t, "oninversesurface");
            bg = roleColor(t, "inversesurface");
        } else {
            fg = roleColor(t, "onsurfacevariant");
            side = roleColor(t, "outline");
        }
        break;
    }
    if (!disabled) {
        // A selected button without a selected colour of its own uses the plain icon colour. Both
        // replace only the default: a foreground from the style, applied further down, still wins.
        if (selected && own.selectedIcon)
            fg = *own.selectedIcon;
        else if (own.icon)
            fg = *own.icon;
    } else {
        fg = own.disabled.value_or(withAlpha(onSurface, 0.38));
        if (bg.isValid()) bg = withAlpha(onSurface, 0.12);
        if (side.isValid()) side = withAlpha(onSurface, 0.12);
    }
    ButtonLook look;
    look.foreground = r.foregroundColor.value_or(fg);
    look.background = r.backgroundColor.value_or(bg);
    look.elevation = r.elevation.value_or(0.0);
    look.shadow = r.shadowColor.value_or(roleColor(t, "shadow"));
    if (style && style->overlayColor) {
        if (s.contains(WidgetState::Hovered) || s.contains(WidgetState::Focused) || s.contains(WidgetState::Pressed))
            look.overlay = r.overlayColor.value_or(QColor());
    } else if (!disabled && s.contains(WidgetState::Pressed) && own.highlight) {
        look.overlay = *own.highlight;
    } else if (!disabled && s.contains(WidgetState::Focused) && own.focus) {
        look.overlay = *own.focus;
    } else if (!disabled && s.contains(WidgetState::Hovered) && own.hover) {
        look.overlay = *own.hover;
    } else {
        look.overlay = stateLayer(look.foreground, s);
    }
    applyShape(look, r.shape.value_or(stadium()));
    if (r.side)
        look.side = r.side->isNone() ? BorderSidePaint{} : BorderSidePaint{r.side->color, r.side->width};
    else if (look.side.width == 0 && side.isValid())
        look.side = {side, 1.0};
    return look;
}

// Draws the icon button types. As the face can be an icon, a selected icon or a whole control,
// each build settles that first and may end in an error box instead of a button.
class IconButtonControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        auto* button = buttonItem(ctx, "button");
        focus_.setTarget(button);
        if (adaptiveApple(ctx)) {
            focus_.attach(cp, "CupertinoButton");
            return buildCupertinoButton(ctx, button, CupertinoLook::Plain);
        }
        focus_.attach(cp, "IconButton");

        const Value iconValue = c.get("icon");
        const bool hasIcon = !iconValue.isNull();
        if (!hasIcon && !c.child("content"))
            return ctx.errorBox("IconButton must have either icon or a visible content specified.");

        const ThemeColors* t = buttonThemeColors(ctx);
        const IconLook kind = iconLookOf(c.type());
        const std::optional<bool> toggle = c.getOptional<bool>("selected");
        const bool selected = toggle.value_or(false);
        IconButtonColors own{getColor(c, "icon_color", t),      getColor(c, "selected_icon_color", t),
                             getColor(c, "hover_color", t),     getColor(c, "focus_color", t),
                             getColor(c, "highlight_color", t), getColor(c, "disabled_color", t)};
        // "splash_color" stands in as the pressed colour when "highlight_color" isn't given.
        if (!own.highlight) own.highlight = getColor(c, "splash_color", t);
        ButtonStyleDefaults defaults;
        defaults.foregroundColor = roleColor(t, "primary");
        defaults.backgroundColor = QColor(Qt::transparent);
        defaults.overlayColor = QColor(Qt::transparent);
        defaults.shadowColor = QColor(Qt::transparent);
        defaults.elevation = 0.0;
        defaults.padding = EdgeInsets::all(8);
        defaults.side = BorderSide::none();
        defaults.shape = stadium();
        const std::optional<ButtonStyle> style =
            underThemeStyle(ctx.theme().components.iconButton.style, parseButtonStyle(styleValue(c), t, defaults));
        const WidgetStates buildStates = c.disabled() ? WidgetStates{WidgetState::Disabled} : WidgetStates{};
        const ResolvedButtonStyle r = style ? style->resolve(buildStates) : ResolvedButtonStyle{};
        const ButtonLook rest = resolveIconLook(style, kind, toggle, own, t, buildStates);
        const double iconSize = getDouble(c, "icon_size", std::nullopt).value_or(r.iconSize.value_or(24.0));

        // The selected icon while selected, else the icon, else the content control.
        std::vector<QPointer<TextItem>> tinted;
        BoxItem* face = nullptr;
        // The selected icon needs both the selected state and a value; a toggle without one keeps
        // its ordinary icon and shows the change by colour alone.
        const std::string_view iconProp = selected && !c.get("selected_icon").isNull() ? "selected_icon" : "icon";
        const Value shown = c.get(iconProp);
        if (Control::controlOf(shown)) {
            face = ctx.buildWidget(iconProp);
        } else if (auto* code = shown.ifInt()) {
            auto* glyph = buildIcon(ctx, "icon", *code, iconSize, rest.foreground);
            // Tinted even when "icon_color" is set, unlike in buildLabelRow, because
            // resolveIconLook has already worked the control's icon colours into the foreground.
            tinted.push_back(glyph->glyph());
            face = glyph;
        }
        // Also reached when the icon is a control that builds to nothing. If the content yields
        // nothing either, the second error box below covers what the check on the raw properties
        // at the top couldn't see.
        if (!face) face = ctx.buildWidget("content");
        if (!face) return ctx.errorBox("IconButton must have either icon or a visible content specified.");

        button->setContent(face);
        button->setPadding(getEdgeInsets(c, "padding").value_or(r.padding.value_or(EdgeInsets::all(8))));
        button->setContentAlignment(getAlignment(c, "alignment").value_or(Alignment::center));
        // The default icon of 24 with 8 of padding all round comes to exactly this 40 x 40
        // minimum. "size_constraints" replaces the limits as a whole, those from the style
        // included.
        SizeLimits limits = limitsOf(r, {40, 40});
        if (auto sc = getBoxConstraints(c, "size_constraints")) limits = *sc;
        button->setSizeLimits(limits);
        button->setCursorShape(getMouseCursor(c, "mouse_cursor"));
        // Puts Selected into the states passed to the look function, which is how a style's
        // selected variants take effect.
        button->setSelected(selected);
        // `t` is a bare pointer that the function reads on every state change, so `keep` holds the
        // theme for as long as the function lives. The Material push buttons capture a palette of
        // plain colours and need no such hold.
        button->setLook([style, kind, toggle, own, t, keep = ctx.themePtr()](WidgetStates s) {
            return resolveIconLook(style, kind, toggle, own, t, s);
        });
        button->setTinted(std::move(tinted));
        wireButtonEvents(ctx, button, true);
        if (getBool(c, "autofocus", false) && !autofocused_) {
            autofocused_ = true;
            button->focusWhenShown();
        }
        return ctx.layoutControl(button);
    }

private:
    FocusMethod focus_;
    bool autofocused_ = false;
};

// ---- floating action button -------------------------------------------------------------

class FloatingActionButtonControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const bool hasIcon = !c.get("icon").isNull();
        const Value contentValue = c.get("content");
        // A string counts as content even when it is empty; any other content counts only if there
        // is a child control for it.
        const bool hasContent = contentValue.isString() || c.child("content");
        if (!hasIcon && !hasContent)
            return ctx.errorBox("FloatingActionButton has nothing to display. Provide at minimum one of these: icon, content");

        const ThemeColors* t = buttonThemeColors(ctx);
        // Icon and content together make the wide, extended form. "mini" applies only to the
        // square one and is ignored here.
        const bool extended = hasIcon && hasContent;
        const bool mini = !extended && getBool(c, "mini", false);
        // The control's own values, then the theme's, then the Material 3 defaults.
        const FloatingActionButtonThemeData& th = ctx.theme().components.floatingActionButton;
        const QColor bg = getColor(c, "bgcolor", t).value_or(th.backgroundColor.value_or(roleColor(t, "primarycontainer")));
        const QColor fg =
            getColor(c, "foreground_color", t).value_or(th.foregroundColor.value_or(roleColor(t, "onprimarycontainer")));
        const std::optional<QColor> hover = getColor(c, "hover_color", t) ? getColor(c, "hover_color", t) : th.hoverColor;
        const std::optional<QColor> focus = getColor(c, "focus_color", t) ? getColor(c, "focus_color", t) : th.focusColor;
        const std::optional<QColor> splash =
            getColor(c, "splash_color", t) ? getColor(c, "splash_color", t) : th.splashColor;
        const double elevation = getDouble(c, "elevation", th.elevation.value_or(6.0));
        // Only the disabled elevation follows "elevation"; the other states have fixed fallbacks.
        // With "elevation" 2 and nothing else set, by control or theme, the button rests at 2,
        // stays at 2 when disabled, and goes to 8 on hover and 6 on press or focus.
        const double disabledElevation = getDouble(c, "disabled_elevation", th.disabledElevation.value_or(elevation));
        const double hoverElevation = getDouble(c, "hover_elevation", th.hoverElevation.value_or(8.0));
        const double highlightElevation = getDouble(c, "highlight_elevation", th.highlightElevation.value_or(6.0));
        const double focusElevation = getDouble(c, "focus_elevation", th.focusElevation.value_or(6.0));
        OutlinedBorder shape;
        shape.radius = BorderRadius::circular(mini ? 12.0 : 16.0);
        // The shape is taken whole from one source, so the default corner radius of 12 or 16 isn't
        // mixed into a shape given by the control or the theme.
        shape = getOutlinedBorder(c, "shape", t).value_or(th.shape.value_or(shape));

        TextStyleSpec labelStyle;
        labelStyle.size = 14.0;
        labelStyle.weight = 500;
        labelStyle.color = fg;
        // Passing `fg` as the icon colour keeps the icon out of the tinted items; that costs
        // nothing, as this look has the same foreground in every state.
        ButtonContent content = buildLabelRow(ctx, labelStyle, fg, 24.0, 8.0, false);
        auto* button = buttonItem(ctx, "button");
        button->setContent(content.item);
        const double side = mini ? 40.0 : 56.0;
        button->setPadding(extended ? EdgeInsets{16, 0, 20, 0} : EdgeInsets{});
        SizeLimits limits;
        limits.minHeight = side;
        limits.minWidth = extended ? 80.0 : side;
        // The square form is fixed at 56 x 56, or 40 x 40 for mini, whatever its content. The
        // extended one is fixed only in height, at 56, and grows in width from 80.
        if (!extended) limits.maxWidth = limits.maxHeight = side;
        if (extended) limits.maxHeight = side;
        button->setSizeLimits(limits);
        button->setCursorShape(getMouseCursor(c, "mouse_cursor"));
        button->setLook([=](WidgetStates s) {
            ButtonLook look;
            const bool disabled = s.contains(WidgetState::Disabled);
            look.background = bg;
            look.foreground = fg;
            // The first matching state decides, press before focus before hover, so a focused
            // button under the pointer uses the focus elevation.
            look.elevation = disabled                               ? disabledElevation
                             : s.contains(WidgetState::Pressed)    ? highlightElevation
                             : s.contains(WidgetState::Focused)    ? focusElevation
                             : s.contains(WidgetState::Hovered)    ? hoverElevation
                                                                   : elevation;
            // A state without a colour of its own falls through to the next test and in the end to
            // the common state layer. Disabled buttons report none of these states, so they reach
            // stateLayer and get no overlay.
            look.overlay = s.contains(WidgetState::Pressed) && splash   ? *splash
                           : s.contains(WidgetState::Focused) && focus ? *focus
                           : s.contains(WidgetState::Hovered) && hover ? *hover
                                                                       : stateLayer(fg, s);
            applyShape(look, shape);
            return look;
        });
        button->setTinted(std::move(content.tinted));
        std::weak_ptr<Control> weak = cp;
        auto openUrl = ctx.session().openUrl;
        button->setOnClick([weak, openUrl] {
            auto control = weak.lock();
            if (!control) return;
            control->runClientActions(openUrl);
            control->triggerEvent("click");
        });
        // Must come before the autofocus request below, which a disabled button ignores.
        button->setInteractive(!c.disabled());
        if (getBool(c, "autofocus", false) && !autofocused_) {
            autofocused_ = true;
            button->focusWhenShown();
        }
        return ctx.layoutControl(button);
    }

private:
    bool autofocused_ = false;
};

}  // namespace

QM_REGISTER_RENDERER(AdaptiveButtonControl);
QM_REGISTER_RENDERER(CupertinoButtonControl);
QM_REGISTER_RENDERER(IconButtonControl);
QM_REGISTER_RENDERER(FloatingActionButtonControl);

}  // namespace qm
