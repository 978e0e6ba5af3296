// Surface controls: Card, Divider, VerticalDivider, Placeholder.

#include <algorithm>
#include <cmath>

#include "controls/buttons.h"
#include "parsers/control_parsers.h"
#include "parsers/theme.h"
#include "render/control_widget.h"
#include "render/items/painted_box.h"

namespace qm {

namespace {

// The fallback covers both a null theme and a theme that has no colour for the role.
QColor themeRole(const ThemeColors* theme, std::string_view role, QColor fallback) {
    if (theme)
        if (auto c = theme->roleColor(role)) return *c;
    return fallback;
}

// A painted box drawn from one look: a new look lays the box out and paints it again.
template <class Look>
class LookBox : public PaintedBox {
public:
    using PaintedBox::PaintedBox;
    // Setting an equal look costs nothing. Any difference, even in colour alone, brings a layout
    // and a repaint; CardItem is narrower and lays out only for a new margin.
    void setLook(const Look& look) {
        if (look == look_) return;
        look_ = look;
        markNeedsLayout();
        repaint();
    }

protected:
    Look look_;
};

// ---- card -------------------------------------------------------------------------------

struct CardLook {
    QColor color;
    QColor shadowColor;
    double elevation = 1.0;
    BorderRadius radius;
    QColor borderColor;
    double borderWidth = 0.0;
    EdgeInsets margin;
    bool clip = false;
    // Comparing member by member brings a newly added field into change detection; setLook drops
    // any change this operator does not see.
    bool operator==(const CardLook&) const = default;
};

// The surface is drawn inside the margin; the shadow spreads into the margin below it.
class CardItem final : public PaintedBox {
    Q_OBJECT
public:
    using PaintedBox::PaintedBox;
    void setLook(const CardLook& look) {
        if (look == look_) return;
        // Must be worked out before look_ is overwritten. The margin is the one field
        // performLayout reads, so other changes need only a repaint.
        const bool relayout = !(look.margin == look_.margin);
        look_ = look;
        // Clipping is to the bounding rectangle of the surface.
        setClip(look.clip);
        if (relayout) markNeedsLayout();
        repaint();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        const EdgeInsets& m = look_.margin;
        const double h = m.left + m.right, v = m.top + m.bottom;
        BoxItem* child = boxChild();
        // Without a child the card asks for its margin alone: 4 on every side gives 8 by 8 when
        // the constraints allow it, and paint then finds no surface to draw.
        if (!child) return c.constrain(QSizeF(h, v));
        // The margin is taken out of the child's constraints and added back to its size: with
        // margins of 4, a child 100 wide makes a card 108 wide before constraining.
        const BoxConstraints inner = c.deflate(m);
        const QSizeF cs = child->layout(inner);
        placeChild(child, QPointF(m.left, m.top));
        return c.constrain(QSizeF(cs.width() + h, cs.height() + v));
    }

    void paint(QPainter& p, QSizeF size) const override {
        const EdgeInsets& m = look_.margin;
        const QRectF surface(m.left, m.top, size.width() - m.left - m.right, size.height() - m.top - m.bottom);
        if (surface.width() <= 0 || surface.height() <= 0) return;
        const QPainterPath path = roundedPath(surface, look_.radius);
        // A soft drop shadow: stacked translucent outlines growing with the elevation.
        if (look_.elevation > 0 && look_.shadowColor.alpha() > 0) {
            // Elevation 1 gives ceil(1.5) = 2 outlines and elevation 3 gives 5; the cap of 8
            // bounds the number of fills for a high elevation.
            const int steps = static_cast<int>(std::min(8.0, std::ceil(look_.elevation * 1.5)));
            // Runs from the widest outline inwards. Each is a filled shape, so they overlap and
            // the shadow is darkest next to the surface.
            for (int i = steps; i >= 1; --i) {
                QColor sc = look_.shadowColor;
                // Opacity falls as the outlines widen: an opaque shadow colour and 2 steps give
                // 0.07 for the outer one and 0.12 for the inner. The 0.02 is added whatever the
                // shadow colour's own alpha.
                sc.setAlphaF(std::min(1.0, 0.10 * sc.alphaF()) * (1.0 - static_cast<double>(i - 1) / steps) + 0.02);
                p.setPen(Qt::NoPen);
                p.setBrush(sc);
                // The spread is uneven, which pushes the shadow downwards: for i = 2, grow is 1.2,
                // giving 1.2 at the sides, 0.6 above and 1.44 below.
                const double grow = i * 0.6;
                p.drawPath(roundedPath(surface.adjusted(-grow, -grow * 0.5, grow, grow * 1.2), look_.radius));
            }
        }
        p.setPen(Qt::NoPen);
        p.setBrush(look_.color);
        p.drawPath(path);
        if (look_.borderWidth > 0 && look_.borderColor.alpha() > 0) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(look_.borderColor, look_.borderWidth));
            // A pen is centred on its path, so moving the path in by half the width keeps the
            // stroke inside the surface: a border of 1 moves in by 0.5.
            const double half = look_.borderWidth / 2.0;
            p.drawPath(roundedPath(surface.adjusted(half, half, -half, -half), look_.radius));
        }
    }

private:
    CardLook look_;
};

class CardControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    // Settles colour and elevation in layers: the variant's default stands unless ownOrTheme finds
    // a value in the control's own property or the theme's card data. The finished look is handed
    // over in one piece, so setLook can compare it with the last one.
    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const ThemeColors* theme = ctx.themeColors();
        const CardVariant variant = getEnum<CardVariant>(c, "variant", CardVariant::Elevated);
        CardLook look;
        // Material 3 card defaults by variant.
        switch (variant) {
        case CardVariant::Filled:
            look.color = themeRole(theme, "surfacecontainerhighest", QColor(0xE6, 0xE0, 0xE9));
            look.elevation = 0.0;
            break;
        case CardVariant::Outlined:
            look.color = themeRole(theme, "surface", QColor(0xFE, 0xF7, 0xFF));
            look.elevation = 0.0;
            look.borderColor = themeRole(theme, "outlinevariant", QColor(0xCA, 0xC4, 0xD0));
            look.borderWidth = 1.0;
            break;
        default:
            look.color = themeRole(theme, "surfacecontainerlow", QColor(0xF7, 0xF2, 0xFA));
            look.elevation = 1.0;
            break;
        }
        const CardThemeData& th = ctx.theme().components.card;
        look.color = ownOrTheme(getColor(c, "bgcolor", theme), th.color).value_or(look.color);
        look.shadowColor =
            ownOrTheme(getColor(c, "shadow_color", theme), th.shadowColor).value_or(themeRole(theme, "shadow", Qt::black));
        look.elevation = std::max(0.0, ownOrTheme(getDouble(c, "elevation", std::nullopt), th.elevation).value_or(look.elevation));
        look.radius = BorderRadius::circular(12.0);
        if (auto shape = ownOrTheme(getOutlinedBorder(c, "shape", theme), th.shape)) {
            // Only a rounded rectangle brings its own radius; every other kind gets the same 1e6,
            // so those kinds are drawn alike.
            look.radius = shape->kind == ShapeKind::RoundedRectangle ? shape->radius : BorderRadius::circular(1e6);
            // A shape without a side leaves the variant's border in place, so an Outlined card
            // keeps its line of width 1.
            if (!shape->side.isNone()) {
                look.borderColor = shape->side.color;
                look.borderWidth = shape->side.width;
            }
        }
        // The wrapper applies an explicit margin; without one the card keeps the theme's, else its own 4.
        look.margin = c.get("margin").isNull() ? th.margin.value_or(EdgeInsets::all(4.0)) : EdgeInsets{};
        look.clip = ownOrTheme(getClipBehavior(c, "clip_behavior", std::nullopt), th.clipBehavior).value_or(Clip::None) != Clip::None;

        auto* card = ctx.item<CardItem>("card");
        card->setLook(look);
        card->setBoxChild(ctx.buildWidget("content"));
        return ctx.layoutControl(card);
    }
};

// ---- dividers --------------------------------------------------------------------------

struct DividerLook {
    Axis axis = Axis::Horizontal;  // the direction the line runs
    double extent = 16.0;          // the box's size across the line
    double thickness = 1.0;
    // Measured from the left end of a horizontal line or the top of a vertical one; trailing is
    // taken off the other end.
    double leading = 0.0;
    double trailing = 0.0;
    QColor color;
    BorderRadius radius;
    bool operator==(const DividerLook&) const = default;
};

// A line centred across a box that fills the room along the line.
class DividerItem final : public LookBox<DividerLook> {
    Q_OBJECT
public:
    using LookBox::LookBox;

protected:
    // Both orientations are worked out along and across the line; a vertical line swaps x and y.
    QSizeF performLayout(const BoxConstraints& c) override {
        // With no bound along the line the length asked for is 0, and constrain raises it to any
        // minimum. With extent 16, a horizontal divider in a width of 300 is 300 by 16, and a
        // vertical one in a height of 200 is 16 by 200.
        const bool bounded = vertical() ? c.hasBoundedHeight() : c.hasBoundedWidth();
        const double room = vertical() ? c.maxHeight : c.maxWidth;
        return c.constrain(oriented(QSizeF(bounded ? room : 0.0, look_.extent)));
    }

    void paint(QPainter& p, QSizeF size) const override {
        if (look_.thickness <= 0 || look_.color.alpha() == 0) return;
        const QSizeF s = oriented(size);
        // A 300 by 16 box with thickness 1, leading 20 and trailing 10 gives a line at (20, 7.5),
        // 270 long. For a vertical line the rectangle is swapped back, making 7.5 its x and 20 its
        // y.
        const QRectF along(look_.leading, (s.height() - look_.thickness) / 2.0,
                           s.width() - look_.leading - look_.trailing, look_.thickness);
        const QRectF line = vertical() ? QRectF(along.y(), along.x(), along.height(), along.width()) : along;
        if (line.width() <= 0 || line.height() <= 0) return;
        p.setPen(Qt::NoPen);
        p.setBrush(look_.color);
        if (look_.radius.isZero()) {
            // Crisp edges for the usual hairline.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(line, look_.color);
        } else {
            p.drawPath(roundedPath(line, look_.radius));
        }
    }

private:
    bool vertical() const { return look_.axis == Axis::Vertical; }
    // (along, across) to (width, height) and back: the same swap both ways.
    QSizeF oriented(QSizeF s) const { return vertical() ? s.transposed() : s; }
};

// Divider and VerticalDivider: one renderer, the orientation taken from the control's type.
class DividerControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        DividerLook look;
        look.axis = c.type() == "VerticalDivider" ? Axis::Vertical : Axis::Horizontal;
        const DividerThemeData& th = ctx.theme().components.divider;
        // The nullopt default keeps an unset property apart from one set to 0, so ownOrTheme can
        // turn to the theme.
        const auto own = [&c](std::string_view name) { return getDouble(c, name, std::nullopt); };
        look.extent =
            std::max(0.0, ownOrTheme(own(look.axis == Axis::Horizontal ? "height" : "width"), th.space).value_or(16.0));
        // A thickness of 0 draws no line, but the box still takes up its extent.
        look.thickness = std::max(0.0, ownOrTheme(own("thickness"), th.thickness).value_or(1.0));
        look.leading = std::max(0.0, ownOrTheme(own("leading_indent"), th.indent).value_or(0.0));
        look.trailing = std::max(0.0, ownOrTheme(own("trailing_indent"), th.endIndent).value_or(0.0));
        look.color = ownOrTheme(getColor(c, "color", ctx.themeColors()), th.color)
                         .value_or(themeRole(ctx.themeColors(), "outlinevariant", QColor(0xCA, 0xC4, 0xD0)));
        look.radius = getBorderRadius(c, "radius").value_or(BorderRadius{});
        auto* line = ctx.item<DividerItem>("divider");
        line->setLook(look);
        return ctx.baseControl(line);
    }
};
using VerticalDividerControl = DividerControl;

// ---- placeholder -----------------------------------------------------------------------

struct PlaceholderLook {
    QColor color;
    double strokeWidth = 2.0;
    double fallbackWidth = 400.0;
    double fallbackHeight = 400.0;
    bool operator==(const PlaceholderLook&) const = default;
};

// Fills the room it is given (the fallback size on an unbounded axis) and draws a
// framed cross over its child.
class PlaceholderItem final : public LookBox<PlaceholderLook> {
    Q_OBJECT
public:
    using LookBox::LookBox;

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        // Constrained before the child sees it, so the child is laid out at the box's exact final
        // size. A maximum width of 300 with no height bound gives 300 by 400 with the default
        // fallbacks.
        const QSizeF size = c.constrain(QSizeF(c.hasBoundedWidth() ? c.maxWidth : look_.fallbackWidth,
                                               c.hasBoundedHeight() ? c.maxHeight : look_.fallbackHeight));
        if (BoxItem* child = boxChild()) {
            child->layout(BoxConstraints::tight(size));
            placeChild(child, QPointF(0, 0));
        }
        return size;
    }

    void paint(QPainter& p, QSizeF size) const override {
        const double w = look_.strokeWidth;
        // Qt draws a pen of width 0 one pixel wide, so a stroke width of 0 still shows.
        p.setPen(QPen(look_.color, w));
        p.setBrush(Qt::NoBrush);
        // Moving in by half the pen keeps the frame's stroke within the box: width 2 on 300 by 400
        // runs from (1, 1) to (299, 399).
        const QRectF r = QRectF(QPointF(0, 0), size).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        p.drawRect(r);
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
    }
};

class PlaceholderControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        PlaceholderLook look;
        look.color = getColor(c, "color", ctx.themeColors()).value_or(QColor(0xFF455A64));
        look.strokeWidth = std::max(0.0, getDouble(c, "stroke_width", 2.0));
        look.fallbackWidth = std::max(0.0, getDouble(c, "fallback_width", 400.0));
        look.fallbackHeight = std::max(0.0, getDouble(c, "fallback_height", 400.0));
        auto* box = ctx.item<PlaceholderItem>("placeholder");
        box->setLook(look);
        box->setBoxChild(ctx.buildWidget("content"));
        return ctx.layoutControl(box);
    }
};

}  // namespace

QM_REGISTER_RENDERER(CardControl);
QM_REGISTER_RENDERER(DividerControl);
// The alias names the same class as the line above; build tells the two apart by the control's
// type.
QM_REGISTER_RENDERER(VerticalDividerControl);
QM_REGISTER_RENDERER(PlaceholderControl);

}  // namespace qm

#include "layout_cards.moc"
