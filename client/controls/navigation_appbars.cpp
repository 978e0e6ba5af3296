// App bars: the Material top app bar, the iOS-style navigation bar and the bottom app bar.

#include "controls/navigation_common.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>

#include "controls/page_context.h"
#include "parsers/control_parsers.h"
#include "parsers/theme.h"
#include "render/items/backdrop.h"
#include "render/items/decorated_box.h"

namespace qm {

// A toolbar row: leading at the start, actions at the end, the title between them or
// centred on the whole bar when it fits there.
class ToolbarItem final : public BoxItem {
    Q_OBJECT
public:
    // Takes the row's parts and settings together. Any of the three parts may be null and is then
    // left out of the child list, while the pointers are kept one by one because layout has to
    // know which role each child plays.
    void setParts(BoxItem* leading, BoxItem* title, BoxItem* actions, std::optional<double> leadingWidth, bool centerTitle,
                  double titleSpacing, TextDirection direction) {
        leading_ = leading;
        title_ = title;
        actions_ = actions;
        leadingWidth_ = leadingWidth;
        center_ = centerTitle;
        spacing_ = titleSpacing;
        rtl_ = direction == TextDirection::Rtl;
        std::vector<BoxItem*> children;
        for (BoxItem* b : {leading, title, actions})
            if (b) children.push_back(b);
        setBoxChildren(std::move(children));
        // Spacing, centring or direction can change while the children stay the same, so a new
        // layout is asked for whatever the child list did.
        markNeedsLayout();
    }

protected:
    // Works from the start edge: the leading part is measured first, then the actions in the width
    // that remains, then the title in the gap between them. Each step uses the edges set by the
    // one before, so the order matters. An unbounded width falls back to 400 and an unbounded
    // height to the minimum height.
    QSizeF performLayout(const BoxConstraints& c) override {
        const double width = c.hasBoundedWidth() ? c.maxWidth : 400;
        const double height = std::isfinite(c.maxHeight) ? c.maxHeight : c.minHeight;
        // Mirroring for right-to-left happens here alone, so the steps below can count from the
        // start edge. In a 400 wide bar, a 56 wide leading part at x = 0 lands at 400 - 0 - 56 =
        // 344. The child's own height centres it vertically, so it must be laid out before it is
        // placed.
        auto place = [&](BoxItem* b, double x, double w) { placeChild(b, {rtl_ ? width - x - w : x, (height - b->height()) / 2}); };
        double start = 0;
        if (leading_) {
            const double w = leadingWidth_.value_or(56);
            // The width is tight, so the leading part cannot choose its own; the height is loose,
            // which leaves it free to be lower than the bar and be centred.
            leading_->layout(BoxConstraints(w, w, 0, height));
            place(leading_, 0, w);
            start = w;
        }
        double end = width;
        if (actions_) {
            const QSizeF a = actions_->layout(BoxConstraints(0, width - start, 0, height));
            place(actions_, width - a.width(), a.width());
            end = width - a.width();
        }
        if (title_) {
            const double from = start + spacing_;
            // Wide actions can leave less than nothing between the two gaps. The floor of zero
            // keeps the title's maximum width from turning negative.
            const double room = std::max(0.0, end - from - spacing_);
            const QSizeF t = title_->layout(BoxConstraints(0, room, 0, height));
            // A centred title aims at the middle of the whole bar, then the clamp pushes it back
            // into its gap. With width 400, leading 56, actions 96 and spacing 16, the gap runs
            // from 72 to 288: a 100 wide title stays at 150, while a 200 wide one wants 100 and is
            // moved to 88.
            double x = center_ ? (width - t.width()) / 2 : from;
            // std::clamp needs its lower bound not to exceed the upper one, hence the inner max: a
            // title as wide as its room simply starts at `from`.
            x = std::clamp(x, from, std::max(from, end - spacing_ - t.width()));
            place(title_, x, t.width());
        }
        return c.constrain({width, height});
    }

private:
    BoxItem* leading_ = nullptr;
    BoxItem* title_ = nullptr;
    BoxItem* actions_ = nullptr;
    std::optional<double> leadingWidth_;
    bool center_ = false;
    double spacing_ = 16;
    bool rtl_ = false;
};

void NotchedBarItem::setLook(const QColor& color, const BorderRadius& radius, std::optional<NotchedShape> shape, double margin) {
    // An unchanged look costs no repaint. A field added to the look has to join this test, or a
    // change to it alone would not show.
    if (color == color_ && radius == radius_ && shape == shape_ && margin == margin_) return;
    color_ = color;
    radius_ = radius;
    shape_ = shape;
    margin_ = margin;
    repaint();
}

// The rectangle has to be in the bar's own coordinates, since notch() compares it with one that
// starts at 0, 0. The cut affects painting but not size, so a repaint is enough and no layout is
// asked for.
void NotchedBarItem::setGuest(std::optional<QRectF> guest) {
    if (guest == guest_) return;
    guest_ = guest;
    repaint();
}

// Returns the area to take out of the bar, or an empty path when there is no shape, no guest or no
// overlap. The caller reads an empty path as "paint the bar whole".
QPainterPath NotchedBarItem::notch(QSizeF size) const {
    QPainterPath cut;
    if (!shape_ || !guest_ || guest_->isEmpty()) return cut;
    // The margin is added before the overlap test, so a button that stops just short of the bar,
    // but by less than the margin, already cuts it.
    const QRectF guest = guest_->adjusted(-margin_, -margin_, margin_, margin_);
    // Only a button that reaches into the bar cuts it.
    if (!guest.intersects(QRectF(QPointF(0, 0), size))) return cut;
    if (shape_->kind == NotchedShape::Kind::Auto && shape_->guest) {
        const OutlinedBorder& g = *shape_->guest;
        const bool round = g.kind == ShapeKind::Circle || g.kind == ShapeKind::Stadium;
        // Round guests get a radius of half their shorter side: a 56 by 56 button with a margin of
        // 4 becomes 64 by 64 and is cut with radius 32. Other shapes keep the radius of their own
        // border, which is not enlarged by the margin.
        cut = roundedPath(guest, round ? BorderRadius::circular(std::min(guest.width(), guest.height()) / 2) : g.radius,
                          g.kind == ShapeKind::Circle);
    } else {
        // The longer side sets the circle, so it spans the guest in both directions. A guest grown
        // to 100 by 64 is cut by a circle of radius 50 around its centre.
        const double r = std::max(guest.width(), guest.height()) / 2;
        cut.addEllipse(guest.center(), r, r);
    }
    return cut;
}

// The bar is as large as its child, which gets the constraints unchanged; without a child it
// shrinks to the smallest size allowed.
QSizeF NotchedBarItem::performLayout(const BoxConstraints& c) {
    BoxItem* child = boxChild();
    if (!child) return c.smallest();
    const QSizeF s = child->layout(c);
    placeChild(child, {0, 0});
    return s;
}

void NotchedBarItem::paint(QPainter& p, QSizeF size) const {
    const QRectF whole(QPointF(0, 0), size);
    // The host outline of the notched shape supplies the corners only for the automatic kind, and
    // only while the bar has no radius of its own. An explicit radius wins.
    const BorderRadius& radius =
        shape_ && shape_->kind == NotchedShape::Kind::Auto && radius_.isZero() ? shape_->host.radius : radius_;
    QPainterPath bar = roundedPath(whole, radius);
    if (QPainterPath cut = notch(size); !cut.isEmpty()) bar = bar.subtracted(cut);
    p.fillPath(bar, color_);
}

// Searches depth first through the visual children, testing an item before its descendants, and
// returns the first bar met. Null comes back both for a null item and for a tree without such a
// bar.
NotchedBarItem* findNotchedBar(QQuickItem* item) {
    if (!item) return nullptr;
    if (auto* bar = qobject_cast<NotchedBarItem*>(item)) return bar;
    for (QQuickItem* child : item->childItems())
        if (NotchedBarItem* bar = findNotchedBar(child)) return bar;
    return nullptr;
}

bool showsCupertinoBar(BuildContext& ctx, const Control& bar) {
    if (bar.type() == "CupertinoAppBar") return true;
    // The page context may be absent; an "AppBar" then counts as a Material one. A
    // "CupertinoAppBar" has been answered above and does not depend on the page's design.
    const PageContext* page = pageContext(ctx.session());
    return bar.type() == "AppBar" && page && page->design == PageDesign::cupertino;
}

QColor cupertinoBarBackground(BuildContext& ctx, const Control& bar) {
    // The control's own colour comes first, then a valid bar colour from the theme override, then
    // a default by brightness. The defaults go through fromRgba because the plain QColor
    // constructor for such a number ignores its alpha.
    const auto& cupertino = ctx.theme().cupertinoOverride;
    const bool dark = ctx.theme().brightness == Brightness::Dark;
    return getColor(bar, "bgcolor", buttonThemeColors(ctx))
        .value_or(cupertino && cupertino->barBackgroundColor.isValid() ? cupertino->barBackgroundColor
                  : dark                                               ? QColor::fromRgba(0xF01D1D1D)
                                                                       : QColor::fromRgba(0xF0F9F9F9));
}

bool contentUnderBar(BuildContext& ctx, const Control& bar) {
    // Only an iOS-style bar with some transparency qualifies. Both default backgrounds have alpha
    // 0xF0, which is 240 and not 255, so the answer is true unless a theme or control sets an
    // opaque colour.
    return showsCupertinoBar(ctx, bar) && cupertinoBarBackground(ctx, bar).alpha() != 255;
}

BoxItem* barBlur(BuildContext& ctx, BoxItem* bar) {
    auto* backdrop = ctx.item<BackdropItem>("backdrop");
    backdrop->setBlur(10, 10, BorderRadius{}, false);
    backdrop->setBoxChild(bar);
    backdrop->refresh();
    return backdrop;
}

namespace {

// What the page's system back does (the page listens for the Back key).
void systemBack(QQuickItem* item) {
    if (!item || !item->window()) return;
    // The event can live on the stack because sendEvent delivers it before returning and does not
    // take ownership. Posting it instead would need a heap object.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Back, Qt::NoModifier);
    QCoreApplication::sendEvent(item->window(), &press);
}

// The view (or pagelet) whose frame holds this bar, and whether a back action can leave it.
struct BarHost {
    ControlPtr frame;
    bool hasDrawer = false;
    bool canGoBack = false;
};

BarHost barHost(const Control& bar) {
    BarHost host;
    // A bar without a parent yields the empty host: no frame, no drawer, no way back. Callers
    // therefore have to check `frame` before using it.
    host.frame = bar.parent();
    if (!host.frame) return host;
    host.hasDrawer = host.frame->child("drawer") != nullptr;
    if (host.frame->type() == "View")
        if (auto page = host.frame->parent()) {
            const auto views = page->children("views");
            // Going back needs a view beneath this one, and this one must be on top. With views A
            // and B, a bar in B can go back while a bar in A cannot. A frame that is not a "View"
            // keeps false.
            host.canGoBack = views.size() >= 2 && views.back() == host.frame;
        }
    return host;
}

// The title of the route a bar's view shows, when that route is the current one: the
// page's title (views carry no title of their own).
std::optional<std::string> currentRouteTitle(const Control& bar) {
    const ControlPtr view = bar.parent();
    if (!view || view->type() != "View") return std::nullopt;
    const ControlPtr page = view->parent();
    if (!page) return std::nullopt;
    const auto views = page->children("views");
    // A view lower in the stack gets no title, since the page's title belongs to the view on top.
    if (views.empty() || views.back() != view) return std::nullopt;
    const std::string title = getString(*page, "title");
    return title.empty() ? std::nullopt : std::optional<std::string>(title);
}

// Builds a round icon button in a holder. The three items take their slot names from `slot`, so
// two actions in one bar need different slots.
BoxItem* iconAction(BuildContext& ctx, const std::string& slot, const char* icon, const QColor& color, std::function<void()> onClick) {
    auto* button = ctx.item<ButtonItem>(slot);
    auto* glyph = buildIcon(ctx, slot + ".icon", materialIcon(icon), 24, color);
    button->setContent(glyph);
    SizeLimits limits;
    limits.minWidth = limits.minHeight = 40;
    button->setSizeLimits(limits);
    // The colour is captured by value because the look is worked out later, for each set of widget
    // states, when the caller's variable is gone.
    button->setLook([color](WidgetStates s) {
        ButtonLook look;
        look.stadium = true;
        look.overlay = stateLayer(color, s);
        return look;
    });
    button->setOnClick(std::move(onClick));
    auto* place = ctx.item<AlignItem>(slot + ".place");
    place->setBoxChild(button);
    return place;
}

// The leading widget a bar implies when it has none: the drawer button, else back.
BoxItem* impliedLeading(BuildContext& ctx, const Control& bar, const QColor& color) {
    if (!getBool(bar, "automatically_imply_leading", true)) return nullptr;
    const BarHost host = barHost(bar);
    if (host.hasDrawer) {
        // The click handler holds the frame weakly, so a button does not keep a view alive; a
        // click after the view has gone does nothing.
        std::weak_ptr<Control> frame = host.frame;
        return iconAction(ctx, "implied_menu", "menu", color, [frame] {
            if (auto f = frame.lock()) f->invokeMethod("show_drawer", Value(), std::chrono::milliseconds(0), [](MethodResult) {});
        });
    }
    if (host.canGoBack) {
        // A view shown as a full-screen dialog is closed rather than gone back from.
        const bool dialog = host.frame && getBool(*host.frame, "fullscreen_dialog", false);
        // QPointer turns null when the widget is destroyed, and systemBack() returns early on
        // null, so a late click is harmless.
        QPointer<ControlWidget> widget = &ctx.widget();
        return iconAction(ctx, "implied_back", dialog ? "close" : "arrow_back", color, [widget] { systemBack(widget); });
    }
    return nullptr;
}

// A row of the controls of `name`, each keyed by id.
BoxItem* actionRow(BuildContext& ctx, const char* name, const std::string& slot, double spacing) {
    std::vector<BoxItem*> actions = ctx.buildWidgets(name);
    return actions.empty() ? nullptr : itemLine(ctx, slot, Axis::Horizontal, spacing, std::move(actions));
}

// ---- AppBar -------------------------------------------------------------------------------------

BoxItem* buildCupertinoAppBar(BuildContext& ctx);

class AppBarControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        // The iOS-style form shares this control type, so the choice comes before any Material
        // colour or theme value is read.
        if (showsCupertinoBar(ctx, c)) return buildCupertinoAppBar(ctx);
        const ThemeColors* t = buttonThemeColors(ctx);
        const AppBarThemeData& th = ctx.theme().components.appBar;
        // The view marks its bar while its content lies scrolled under it.
        const bool scrolledUnder = getBool(c, "_scrolled_under", false);
        const QColor fg = ownOrTheme(getColor(c, "color", t), th.foregroundColor).value_or(roleColor(t, "onsurface"));
        QColor bg = ownOrTheme(getColor(c, "bgcolor", t), th.backgroundColor).value_or(roleColor(t, "surface"));
        // The tint for scrolled content replaces only the default surface colour. A background set
        // on the control or in the theme stays as it is while scrolling.
        if (scrolledUnder && c.get("bgcolor").isNull() && !th.backgroundColor) bg = roleColor(t, "surfacecontainer");
        // Each branch asks the control first and the theme second. Without either, the elevation
        // is 3 while content is under the bar and 0 otherwise.
        const double elevation = scrolledUnder
                                     ? getDouble(c, "elevation_on_scroll", std::nullopt).value_or(th.scrolledUnderElevation.value_or(3.0))
                                     : getDouble(c, "elevation", std::nullopt).value_or(th.elevation.value_or(0.0));
        const double height = getDouble(c, "toolbar_height", std::nullopt).value_or(th.toolbarHeight.value_or(56.0));
        auto page = ctx.session().page.lock();
        const std::string platform = page ? getString(*page, "platform") : std::string();
        // Testing for null tells "not set" from an explicit false: only an unset value lets the
        // theme, and after it the platform, decide.
        const bool center = c.get("center_title").isNull()
                                ? th.centerTitle.value_or(platform == "ios" || platform == "macos")
                                : getBool(c, "center_title", false);

        BoxItem* leading = ctx.buildWidget("leading");
        if (!leading) leading = impliedLeading(ctx, c, fg);
        TextStyleSpec titleStyle;
        titleStyle.size = 22;
        titleStyle.color = fg;
        titleStyle = styleOf(ownOrTheme(getTextStyle(c, "title_text_style", t), th.titleTextStyle), titleStyle);
        BoxItem* title = nullptr;
        // Plain text becomes a one-line label in the bar's title style; a control given as the
        // title is built as it is, without that style.
        if (const std::string* text = c.get("title").ifString()) {
            auto* label = ctx.item<TextItem>("title");
            label->setStyle(titleStyle);
            label->setText(QString::fromStdString(*text));
            label->setMaxLines(1);
            title = label;
        } else {
            title = ctx.buildWidget("title");
        }
        BoxItem* actions = actionRow(ctx, "actions", "actions", 0);
        if (actions) {
            if (auto padding = ownOrTheme(getEdgeInsets(c, "actions_padding"), th.actionsPadding)) {
                auto* pad = ctx.item<PaddingItem>("actions_padding");
                pad->setPadding(*padding);
                pad->setBoxChild(actions);
                actions = pad;
            }
        }
        auto* toolbar = ctx.item<ToolbarItem>("toolbar");
        toolbar->setParts(leading, title, actions, getDouble(c, "leading_width", std::nullopt), center,
                          getDouble(c, "title_spacing", std::nullopt).value_or(th.titleSpacing.value_or(16.0)), ctx.direction());
        toolbar->setOpacity(std::clamp(getDouble(c, "toolbar_opacity", 1.0), 0.0, 1.0));

        auto* bar = ctx.item<DecoratedBoxItem>("bar");
        BoxPaint paint;
        // When transparency is forced, the paint stays at its defaults and is still handed to the
        // bar below, so colour, corners and shadow all go together.
        if (!getBool(c, "force_material_transparency", false)) {
            paint.color = bg;
            if (auto shape = ownOrTheme(getOutlinedBorder(c, "shape", t), th.shape)) paint.radius = shape->radius;
            if (elevation > 0) {
                BoxShadow shadow;
                shadow.color = withAlpha(ownOrTheme(getColor(c, "shadow_color", t), th.shadowColor).value_or(QColor(0, 0, 0)), 0.25);
                // Offset and blur grow with the elevation: at 3 the shadow lies 1.5 lower and is
                // blurred by 6.
                shadow.offset = QPointF(0, elevation / 2);
                shadow.blurRadius = elevation * 2;
                paint.shadows = {shadow};
            }
        }
        bar->setBoxPaint(paint);
        bar->setClipChildren(getClipBehavior(c, "clip_behavior").value_or(Clip::None) != Clip::None);
        auto* sized = ctx.item<ConstrainedItem>("height");
        // The fixed height reaches the toolbar as a finite maximum, which is the height it centres
        // its children in.
        sized->setExtra(BoxConstraints::tightFor(std::nullopt, height));
        sized->setBoxChild(toolbar);
        bar->setBoxChild(sized);
        return ctx.baseControl(bar);
    }
};

// ---- CupertinoAppBar ------------------------------------------------------------------------------

// The iOS-style bar, for "CupertinoAppBar" and for "AppBar" under the iOS-style design.
BoxItem* buildCupertinoAppBar(BuildContext& ctx) {
    const Control& c = *ctx.control();
    const ThemeColors* t = buttonThemeColors(ctx);
    const bool dark = ctx.theme().brightness == Brightness::Dark;
    const auto& cupertino = ctx.theme().cupertinoOverride;
    const QColor primary = cupertino && cupertino->primaryColor.isValid() ? cupertino->primaryColor : QColor(0xFF007AFF);
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    const bool large = getBool(c, "large", false);

    BoxItem* leading = ctx.buildWidget("leading");
    // Only a way back implies a leading button here; unlike the Material bar, a drawer does not.
    if (!leading && getBool(c, "automatically_imply_leading", true) && barHost(c).canGoBack) {
        QPointer<ControlWidget> widget = &ctx.widget();
        std::vector<BoxItem*> parts{buildIcon(ctx, "back.icon", materialIcon("arrow_back_ios"), 22, primary)};
        if (auto previous = getString(c, "previous_page_title", std::nullopt)) {
            auto* label = ctx.item<TextItem>("back.label");
            TextStyleSpec s;
            s.size = 17;
            s.color = primary;
            label->setStyle(s);
            label->setText(QString::fromStdString(*previous));
            parts.push_back(label);
        }
        BoxItem* row = itemLine(ctx, "back.row", Axis::Horizontal, 0, parts);
        auto* button = ctx.item<ButtonItem>("back");
        button->setContent(row);
        button->setLook([](WidgetStates s) {
            ButtonLook look;
            // Pressing fades the whole button to 0.4 in place of the colour overlay that the
            // Material buttons use.
            look.opacity = s.contains(WidgetState::Pressed) ? 0.4 : 1.0;
            return look;
        });
        button->setOnClick([widget] { systemBack(widget); });
        leading = button;
    }
    TextStyleSpec titleStyle;
    titleStyle.size = 17;
    titleStyle.weight = 600;
    titleStyle.color = text;
    // Without a title of its own the bar may show the current route's.
    const std::string* given = c.get("title").ifString();
    // A string title rules out a title control, and the route's title is tried only when both are
    // missing and the bar may imply one.
    BoxItem* title = given ? nullptr : ctx.buildWidget("title");
    std::optional<std::string> titleText = given ? std::optional<std::string>(*given) : std::nullopt;
    if (!given && !title && getBool(c, "automatically_imply_title", true)) titleText = currentRouteTitle(c);
    if (titleText) {
        auto* label = ctx.item<TextItem>("title");
        // The large style applies to text only. A title control is moved under the toolbar in the
        // same way but keeps its own look.
        if (large) {
            titleStyle.size = 34;
            titleStyle.weight = 700;
        }
        label->setStyle(titleStyle);
        label->setText(QString::fromStdString(*titleText));
        label->setMaxLines(1);
        title = label;
    }
    BoxItem* trailing = ctx.buildWidget("trailing");
    if (!trailing) trailing = actionRow(ctx, "actions", "actions", 8);

    auto* toolbar = ctx.item<ToolbarItem>("toolbar");
    // In the large form the title is withheld from the toolbar because it goes into the row below;
    // one item cannot sit in both places.
    toolbar->setParts(leading, large ? nullptr : title, trailing, std::nullopt, true, 16, ctx.direction());
    auto* sized = ctx.item<ConstrainedItem>("height");
    sized->setExtra(BoxConstraints::tightFor(std::nullopt, 44));
    sized->setBoxChild(toolbar);
    BoxItem* content = sized;
    if (large && title) {
        auto* pad = ctx.item<PaddingItem>("large.pad");
        pad->setPadding(EdgeInsets{16, 0, 16, 8});
        pad->setBoxChild(title);
        content = itemLine(ctx, "large", Axis::Vertical, 0, {sized, pad}, CrossAxisAlignment::Start);
    }
    auto* padding = ctx.item<PaddingItem>("padding");
    const auto insets = getEdgeInsetsDirectional(c, "padding");
    padding->setPadding(insets ? EdgeInsets{insets->start, insets->top, insets->end, insets->bottom} : EdgeInsets::symmetric(8, 0));
    padding->setBoxChild(content);

    // In a view or pagelet the background shows only while content lies scrolled under
    // the bar; a translucent one blurs that content.
    auto* bar = ctx.item<DecoratedBoxItem>("bar");
    // Any one of three things shows the background: automatic hiding is off, the bar has no frame
    // that could report scrolling, or content is scrolled under it now.
    const bool shown = !getBool(c, "automatic_background_visibility", true) || !barHost(c).frame ||
                       getBool(c, "_scrolled_under", false);
    BoxPaint paint;
    if (shown) {
        paint.color = cupertinoBarBackground(ctx, c);
        const auto border = getBorder(c, "border", t);
        // Only the bottom side of a given border is used. The default line is half a unit thick
        // with alpha 0x4D, 77 of 255 or about 30 percent.
        paint.border[3] = border ? BorderSidePaint{border->bottom.color, border->bottom.width}
                                 : BorderSidePaint{QColor::fromRgba(0x4D000000), 0.5};
    }
    bar->setBoxPaint(paint);
    bar->setBoxChild(padding);
    // Blur is spent only where it can be seen: a hidden background, an opaque one or a
    // switched-off filter returns the bar without the backdrop.
    if (!shown || paint.color.alpha() == 255 || !getBool(c, "background_filter_blur", true)) return ctx.baseControl(bar);
    return ctx.baseControl(barBlur(ctx, bar));
}

class CupertinoAppBarControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override { return buildCupertinoAppBar(ctx); }
};

// ---- BottomAppBar ---------------------------------------------------------------------------------

class BottomAppBarControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const ThemeColors* t = buttonThemeColors(ctx);
        const BottomAppBarThemeData& th = ctx.theme().components.bottomAppBar;
        const BorderRadius radius = getBorderRadius(c, "border_radius").value_or(BorderRadius{});
        const auto clip = getClipBehavior(c, "clip_behavior");
        // A rounded bar is clipped to its corners, smoothly unless told otherwise.
        const bool clipped = !radius.isZero() || (clip && *clip != Clip::None);

        auto* bar = ctx.item<DecoratedBoxItem>("bar");
        BoxPaint paint;
        const QColor background =
            ownOrTheme(getColor(c, "bgcolor", t), th.backgroundColor).value_or(roleColor(t, "surfacecontainer"));
        // With a notched shape the bar's surface is painted around the notch, under the content.
        const auto shape = ownOrTheme(getNotchedShape(c, "shape", t), th.shape);
        auto* notched = ctx.item<NotchedBarItem>("notched");
        notched->setLook(background, radius, shape, getDouble(c, "notch_margin", 4.0));
        // The inner box gets no colour when there is a shape, because its full rectangle would
        // cover the notch painted by the item beneath.
        paint.color = shape ? QColor() : background;
        paint.radius = radius;
        const double elevation = getDouble(c, "elevation", std::nullopt).value_or(th.elevation.value_or(3.0));
        // The box casts its shadow without knowing of the notch, so a bar with a shape goes
        // without one.
        if (elevation > 0 && !shape) {
            BoxShadow shadow;
            shadow.color = withAlpha(ownOrTheme(getColor(c, "shadow_color", t), th.shadowColor).value_or(QColor(0, 0, 0)), 0.2);
            // The negative offset throws the shadow upwards, onto the content above the bar:
            // elevation 3 gives an offset of -1 and a blur of 6.
            shadow.offset = QPointF(0, -elevation / 3);
            shadow.blurRadius = elevation * 2;
            paint.shadows = {shadow};
        }
        bar->setBoxPaint(paint);
        bar->setClipChildren(clipped);
        bar->setPadding(ownOrTheme(getEdgeInsets(c, "padding"), th.padding).value_or(EdgeInsets::symmetric(16, 12)));
        bar->setChildAlignment(Alignment::centerLeft);
        bar->setBoxChild(ctx.buildWidget("content"));
        notched->setBoxChild(bar);
        auto* sized = ctx.item<ConstrainedItem>("height");
        sized->setExtra(BoxConstraints::tightFor(std::nullopt, getDouble(c, "height", std::nullopt).value_or(th.height.value_or(80.0))));
        sized->setBoxChild(notched);
        return ctx.layoutControl(sized);
    }
};

}  // namespace

// The renderers live in an unnamed namespace and can be named only in this source file, so their
// registration has to stay here too.
QM_REGISTER_RENDERER(AppBarControl);
QM_REGISTER_RENDERER(CupertinoAppBarControl);
QM_REGISTER_RENDERER(BottomAppBarControl);

}  // namespace qm

#include "navigation_appbars.moc"
