// Text controls: Text.

#include <algorithm>
#include <cmath>

#include "controls/text_rich.h"
#include "parsers/control_parsers.h"
#include "parsers/text_style.h"
#include "parsers/theme.h"
#include "render/accessibility.h"
#include "render/control_widget.h"
#include "render/items/paint_items.h"

namespace qm {

namespace {

// Start and End depend on the reading direction, so End in right-to-left text gives AlignLeft.
// Left and Right ignore it. Left has no case of its own and takes the default branch.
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

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid. It stands in while the context has no theme colours, and lets a "theme_style" name
// resolve even then.
const TextTheme& defaultTextTheme() {
    static const TextTheme theme = TextTheme::material3(QColor(0, 0, 0, 0xDD));
    return theme;
}

// Turns the control's properties into one of two items. Plain labels become a TextItem; spans,
// selection, a background, unwrapped lines, ellipsis or fade need the RichTextItem made by
// buildRich.
class TextControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    // Each later source overrides only what it sets itself, so the order of the merges is the
    // order of precedence. The finished style then goes to whichever item suits the other
    // properties.
    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* theme = ctx.themeColors();
        // The theme's body style (its colour is the theme's text colour, light on dark
        // themes), then the named theme style, then the "style" map, then the direct
        // properties. Without any theme yet, plain near-black text.
        TextStyle base;
        const TextTheme& textTheme = theme ? ctx.theme().textTheme : defaultTextTheme();
        if (theme) base = TextStyle::fromTheme(textTheme[TextThemeStyle::bodyMedium]);
        // A name that parseTextThemeStyle does not resolve leaves the base style as it was.
        if (auto name = getString(c, "theme_style", std::nullopt))
            if (auto named = parseTextThemeStyle(Value(*name), textTheme)) base = base.merged(*named);
        if (auto parsed = getTextStyle(c, "style", theme)) base = base.merged(*parsed);
        // From here the direct properties change only this spec, each falling back to the merged
        // value when absent. The base stays separate because buildRich needs a TextStyle that the
        // spans can merge onto.
        TextStyleSpec style = applyTextStyle(base, TextStyleSpec{});
        style.size = getDouble(c, "size", style.size);
        style.color = getColor(c, "color", theme).value_or(style.color);
        style.weight = parseFontWeight(c.get("weight")).value_or(style.weight);
        style.italic = getBool(c, "italic", style.italic);
        if (auto family = getString(c, "font_family", std::nullopt)) style.family = QString::fromStdString(*family);
        const QString value = QString::fromStdString(getString(c, "value"));
        const Qt::Alignment align = toQtAlignment(getEnum<TextAlign>(c, "text_align", TextAlign::Start), ctx.direction());
        const auto maxLines = c.getOptional<std::int64_t>("max_lines");
        // Zero and negative limits mean no limit: 3 gives three lines, while 0 or -1 gives
        // nullopt.
        const std::optional<int> lines = maxLines && *maxLines > 0 ? std::optional<int>(static_cast<int>(*maxLines)) : std::nullopt;
        // The control's own overflow wins, then the one carried by the merged style, then Clip.
        const TextOverflow overflow = getTextOverflow(c, "overflow").value_or(base.overflow.value_or(TextOverflow::Clip));
        const bool selectable = getBool(c, "selectable", false);
        const bool noWrap = getBool(c, "no_wrap", false);
        const bool hasSpans = !c.children("spans").empty();

        // Every condition must hold for the plain item. A new property that only RichTextItem can
        // draw has to be tested here too, or it would be ignored on plain labels.
        if (!hasSpans && !selectable && !noWrap && overflow != TextOverflow::Ellipsis && overflow != TextOverflow::Fade &&
            c.get("bgcolor").isNull()) {
            auto* text = ctx.item<TextItem>("text");
            text->setStyle(style);
            text->setText(value);
            text->setAlignment(align);
            text->setMaxLines(lines);
            return ctx.layoutControl(text);
        }
        return ctx.layoutControl(buildRich(ctx, base, style, value, align, lines, overflow, selectable, noWrap));
    }

private:
    // Builds the look first, then the handlers that answer for its spans. A span is known
    // throughout by its index in the reacting list, so runs, click flags, links and handlers must
    // all use that same numbering.
    BoxItem* buildRich(BuildContext& ctx, const TextStyle& base, const TextStyleSpec& spec, const QString& value,
                       Qt::Alignment align, std::optional<int> lines, TextOverflow overflow, bool selectable, bool noWrap) {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        RichTextLook look;
        QFont font;
        if (!spec.family.isEmpty()) font.setFamily(spec.family);
        // QFont needs a pixel size above zero: 13.6 rounds to 14, while 0.3 would round to 0 and
        // is raised to 1.
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(spec.size))));
        font.setWeight(static_cast<QFont::Weight>(std::clamp(spec.weight, 100, 900)));
        font.setItalic(spec.italic);
        look.font = font;
        look.color = spec.color;
        look.align = align;
        look.maxLines = lines;
        look.overflow = overflow;
        look.softWrap = !noWrap;
        // Turning off interactive selection makes the text unselectable, but it is still drawn by
        // the rich item.
        look.selectable = selectable && getBool(c, "enable_interactive_selection", true);

        // Spans inherit a definite colour from the text.
        TextStyle root = base;
        root.color = spec.color;
        if (auto bg = getColor(c, "bgcolor", ctx.themeColors())) root.bgcolor = *bg;
        std::vector<const TextSpan*> reacting;
        // The control's own value comes before the spans and has index -1, so it never reacts to
        // the pointer.
        if (!value.isEmpty()) look.runs.push_back({value, charFormat(root, font), -1});
        // Stored in the member before flattening because the reacting list keeps pointers into it.
        // Changing the vector later, without setting new handlers, would leave those pointers
        // dangling.
        spans_ = getTextSpans(c, ctx.themeColors(), true);
        appendSpanRuns(spans_, root, font, look.runs, reacting);

        auto* item = ctx.item<RichTextItem>("rich");
        item->setLook(std::move(look));
        std::vector<bool> clickable;
        for (const TextSpan* s : reacting) clickable.push_back(s->clickCursor);
        // Copied out so that the handler, which outlives this build, does not refer to the build
        // context.
        auto openUrl = ctx.session().openUrl;
        // Span events come from the span controls themselves.
        SpanHandlers handlers;
        handlers.send = [](Control& span, const std::string& event) {
            if (span.hasEventHandler(event)) span.triggerEvent(event);
        };
        handlers.openUrl = [openUrl](const Url& url) {
            if (!openUrl) return;
            Map m{{"url", url.url}};
            if (url.target) m.set("target", *url.target);
            openUrl(Value(std::move(m)));
        };
        // Empty because the tap handler below runs a span's actions through its control.
        handlers.runActions = [](const Value&) {};
        auto tap = [reacting, handlers](int i) {
            const TextSpan& span = *reacting[static_cast<std::size_t>(i)];
            tapSpan(span, handlers);
            // The span holds its control weakly; once the control is gone, its actions are
            // skipped.
            if (auto control = span.control.lock(); control && !span.actions.isNull()) control->runClientActions();
        };
        // Spans that answer a tap are links to a screen reader, named by their text.
        std::vector<AccessiblePart> links;
        // The index counts all reacting spans, not just the links. With a hover-only span at 0 and
        // a clickable one at 1, the first link must call tap(1).
        for (std::size_t i = 0; i < reacting.size(); ++i)
            if (reacting[i]->clickable) {
                AccessiblePart& link = links.emplace_back();
                link.role = QAccessible::Link;
                link.name = QString::fromStdString(reacting[i]->semanticsLabel.value_or(spanPlainText(*reacting[i])));
                link.area = item;
                link.press = [tap, i] { tap(static_cast<int>(i)); };
            }
        setAccessibleParts(ctx.widget(), std::move(links));
        item->setSpanHandlers(
            tap,
            [reacting, handlers](int i, bool entered) { hoverSpan(*reacting[static_cast<std::size_t>(i)], entered, handlers); },
            std::move(clickable));
        // Held weakly so that the item's callback does not keep the control alive.
        std::weak_ptr<Control> weak = cp;
        item->setOnSelectionChanged([weak](const QString& selected, int start, int end) {
            auto control = weak.lock();
            if (!control) return;
            // Equal offsets mean a press and release without a drag. That sends "tap" first and
            // then, if it is listened to, "selection_change" with the cause "tap".
            if (control->hasEventHandler("tap") && start == end) control->triggerEvent("tap");
            if (!control->hasEventHandler("selection_change")) return;
            // Start is where the drag began and end is where it stopped, so dragging back from 8
            // to 3 gives start 8 and end 3.
            TextSelection sel{start, end, TextAffinity::Downstream, false};
            control->triggerEvent("selection_change", Map{{"selected_text", selected.toStdString()},
                                                          {"cause", start == end ? "tap" : "drag"},
                                                          {"selection", sel.toMap()}});
        });
        if (auto label = getString(c, "semantics_label", std::nullopt)) item->setObjectName(QString::fromStdString(*label));
        return item;
    }

    // Kept for the pointer handlers, which refer into it.
    std::vector<TextSpan> spans_;
};

}  // namespace

QM_REGISTER_RENDERER(TextControl);

}  // namespace qm
