// Icon controls: Icon. Also answers the core extension's icon look-ups from the code table.

#include "protocol/debug.h"
#include "parsers/control_parsers.h"
#include "parsers/decoration.h"
#include "parsers/icon_table.h"
#include "parsers/image_icon.h"
#include "parsers/theme.h"
#include "render/control_widget.h"
#include "render/items/painted_box.h"

#include <QFont>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// A glyph (or, for an unknown code, a small outlined box) centred in a square of `size`.
class IconGlyphItem final : public PaintedBox {
    Q_OBJECT
public:
    // Holds everything paint() reads, so comparing two looks tells whether a redraw is due. The
    // defaulted comparison takes in new fields by itself.
    struct Look {
        QString text;
        QString family;
        double size = 24.0;
        QColor color = QColor(0, 0, 0, 0xDD);
        std::vector<BoxShadow> shadows;
        bool operator==(const Look&) const = default;
    };

    using PaintedBox::PaintedBox;

    // An unchanged look returns early, so a rebuild with the same values costs neither layout nor
    // paint. Only the size affects layout; a new colour, glyph or shadow just repaints.
    void setLook(const Look& look) {
        if (look == look_) return;
        const bool resized = look.size != look_.size;
        look_ = look;
        if (resized) markNeedsLayout();
        repaint();
    }
    const Look& look() const { return look_; }

protected:
    QSizeF performLayout(const BoxConstraints& c) override { return c.constrain({look_.size, look_.size}); }
    void paint(QPainter& p, QSizeF size) const override {
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRectF box(QPointF(0, 0), size);
        if (look_.text.isEmpty()) {
            // An unknown icon still takes its place visibly instead of leaving a hole.
            const double side = look_.size * 0.6;
            // With size 24 the outline is a 14.4 px square drawn with a 1.5 px pen; at size 10 the
            // pen would be 0.625 px and is raised to 1.
            QRectF r(0, 0, side, side);
            r.moveCenter(box.center());
            p.setPen(QPen(look_.color, std::max(1.0, look_.size / 16.0)));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
            return;
        }
        QFont font(look_.family);
        // QFont needs a pixel size above zero, so a size such as 0.3, which rounds to 0, becomes
        // 1.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(look_.size))));
        // Without merging, a glyph the family lacks is not borrowed from some other font, where
        // the same code could be a different picture.
        font.setStyleStrategy(QFont::NoFontMerging);
        p.setFont(font);
        // Shadows go first so that the glyph itself ends up on top of them.
        for (const BoxShadow& s : look_.shadows) {
            p.setPen(s.color);
            p.drawText(box.translated(s.offset), Qt::AlignCenter, look_.text);
        }
        p.setPen(look_.color);
        p.drawText(box, Qt::AlignCenter, look_.text);
    }

private:
    Look look_;
};

class IconControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const IconThemeData& th = ctx.theme().components.icon;
        IconGlyphItem::Look look;
        look.size = getDouble(c, "size", th.size.value_or(24.0));
        // Written as a negated comparison so that NaN is caught along with zero and negative
        // sizes; infinity needs the second test.
        if (!(look.size > 0.0) || !std::isfinite(look.size)) look.size = 24.0;
        const ThemeColors* theme = ctx.themeColors();
        QColor fallback(0, 0, 0, 0xDD);
        if (theme)
            if (auto role = theme->roleColor("onsurfacevariant")) fallback = *role;
        // The control's own colour wins, then the icon theme's, then the scheme's role colour, and
        // last the black with alpha 0xDD (221 of 255, about 87%).
        look.color = getColor(c, "color", theme).value_or(th.color.value_or(fallback));
        // The theme's opacity fades whichever colour the icon ends up with.
        if (th.opacity) look.color.setAlphaF(look.color.alphaF() * std::clamp(*th.opacity, 0.0, 1.0));
        look.shadows = getBoxShadows(c, "shadows", theme);
        // The theme's shadows step in only when the property is absent; an empty list set on the
        // control keeps the icon without shadows.
        if (c.get("shadows").isNull() && th.shadows) look.shadows = *th.shadows;

        // The built-in tables draw ligature-only glyphs too; other extensions give a code point.
        const Value& code = c.get("icon");
        // The built-in tables are asked first, so the extensions see only integer codes those
        // tables do not know.
        if (auto glyph = parseIconData(code)) {
            look.text = glyph->text();
            look.family = iconFontFamily(glyph->font);
        } else if (code.isInt()) {
            if (auto data = createIconData(ctx.session().extensions(), code.asInt()); data && data->codePoint) {
                look.text = QString::fromUcs4(&data->codePoint, 1);
                look.family = data->fontFamily;
            }
        }
        // An absent icon stays silent, while a code nobody knows is logged. In both cases the
        // empty text makes paint() draw the outlined box.
        if (look.text.isEmpty() && !code.isNull()) debugPrint("Icon: unknown icon " + code.toString());

        auto* icon = ctx.item<IconGlyphItem>("icon");
        icon->setLook(look);
        return ctx.layoutControl(icon);
    }
};

// Answers with the same table and family names build() uses, so an icon looked up through the
// registry matches one drawn by Icon.
std::optional<IconData> builtinIconLookup(std::int64_t code) {
    const auto glyph = iconGlyph(code);
    // Ligature-only glyphs have no single code point for a font-and-code-point consumer.
    if (!glyph || glyph->codepoint == 0) return std::nullopt;
    return IconData{glyph->codepoint, iconFontFamily(glyph->font), false};
}

// The variable exists for its initialiser, which installs the look-up during static
// initialisation, without any call from elsewhere.
[[maybe_unused]] const bool qmIconLookupInstalled = [] {
    BuiltinRegistry::instance().setIconLookup(builtinIconLookup);
    return true;
}();

}  // namespace

QM_REGISTER_RENDERER(IconControl);

}  // namespace qm

#include "icons.moc"
