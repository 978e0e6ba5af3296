// Text controls: Text.

#include "parsers/control_parsers.h"
#include "parsers/text_style.h"
#include "render/control_widget.h"
#include "render/items/paint_items.h"

namespace qm {

namespace {

Qt::Alignment toQtAlignment(TextAlign align, TextDirection dir) {
    const bool rtl = dir == TextDirection::Rtl;
    switch (align) {
    case TextAlign::Right: return Qt::AlignRight;
    case TextAlign::Center: return Qt::AlignHCenter;
    case TextAlign::Justify: return Qt::AlignJustify;
    case TextAlign::Start: return rtl ? Qt::AlignRight : Qt::AlignLeft;
    case TextAlign::End: return rtl ? Qt::AlignLeft : Qt::AlignRight;
    default: return Qt::AlignLeft;
    }
}

class TextControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        auto* text = ctx.item<TextItem>("text");
        // The "style" map first, then the direct properties over it.
        TextStyleSpec style;
        if (auto parsed = getTextStyle(c, "style", ctx.themeColors())) style = applyTextStyle(*parsed, style);
        style.size = getDouble(c, "size", style.size);
        style.color = getColor(c, "color", ctx.themeColors()).value_or(style.color);
        style.weight = parseFontWeight(c.get("weight")).value_or(style.weight);
        style.italic = getBool(c, "italic", style.italic);
        if (auto family = getString(c, "font_family", std::nullopt)) style.family = QString::fromStdString(*family);
        text->setStyle(style);
        text->setText(QString::fromStdString(getString(c, "value")));
        text->setAlignment(toQtAlignment(getEnum<TextAlign>(c, "text_align", TextAlign::Start), ctx.direction()));
        const auto maxLines = c.getOptional<std::int64_t>("max_lines");
        text->setMaxLines(maxLines && *maxLines > 0 ? std::optional<int>(static_cast<int>(*maxLines)) : std::nullopt);
        return ctx.layoutControl(text);
    }
};

}  // namespace

QM_REGISTER_RENDERER(TextControl);

}  // namespace qm
