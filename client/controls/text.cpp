// Text controls: Text.

#include "parsers/color.h"
#include "parsers/enums.h"
#include "render/control_widget.h"
#include "render/items/paint_items.h"

namespace qm {

namespace {

// "normal", "bold" or "w100".."w900".
int readWeight(const Value& v, int defaultWeight) {
    const std::string* s = v.ifString();
    if (!s) return defaultWeight;
    if (*s == "normal") return 400;
    if (*s == "bold") return 700;
    if (s->size() == 4 && (*s)[0] == 'w' && s->substr(2) == "00" && (*s)[1] >= '1' && (*s)[1] <= '9')
        return ((*s)[1] - '0') * 100;
    return defaultWeight;
}

Qt::Alignment readTextAlign(const Value& v, TextDirection dir) {
    const bool rtl = dir == TextDirection::Rtl;
    switch (parseEnum<TextAlign>(v, rtl ? TextAlign::Right : TextAlign::Left)) {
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
        TextStyleSpec style;
        style.size = c.get<double>("size", style.size);
        style.color = parseColor(c.get("color"), ctx.themeColors(), style.color);
        style.weight = readWeight(c.get("weight"), style.weight);
        style.italic = c.get<bool>("italic", false);
        if (auto family = c.getOptional<std::string>("font_family")) style.family = QString::fromStdString(*family);
        text->setStyle(style);
        text->setText(QString::fromStdString(c.get<std::string>("value", "")));
        text->setAlignment(readTextAlign(c.get("text_align"), ctx.direction()));
        const auto maxLines = c.getOptional<std::int64_t>("max_lines");
        text->setMaxLines(maxLines && *maxLines > 0 ? std::optional<int>(static_cast<int>(*maxLines)) : std::nullopt);
        return ctx.layoutControl(text);
    }
};

}  // namespace

QM_REGISTER_RENDERER(TextControl);

}  // namespace qm
