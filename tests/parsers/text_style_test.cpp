/*
 * Checks text styles and the tree of styled spans built on them. The first half reads style maps
 * and looks at which fields end up set, since an unset field is what lets a merge or a renderer's
 * record keep its own value. The second half builds a text control from nested span maps, turns it
 * into spans and checks which of them react to the pointer. A span records what it can do when it
 * is built; taps and hovers then go to handlers the caller supplies, so a test can log the calls
 * and their order.
 */
#include "parsers/text_spans.h"
#include "parsers/text_style.h"

#include "parsers/color_scheme.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(TextStyle, ReadsEveryKey) {
    // Needed because the text colour is given as primary, a role that resolves against a scheme;
    // the other colours are plain names or hex.
    const ColorScheme scheme = ColorScheme::fromSeed(QColor(0x21, 0x96, 0xF3), Brightness::Light);
    const Map style{{"size", 18},
                    {"weight", "w600"},
                    {"italic", true},
                    {"font_family", "Inter"},
                    {"font_family_fallback", List{"Noto Sans", 42}},
                    {"height", 1.5},
                    {"letter_spacing", "0.5"},
                    {"word_spacing", 2},
                    {"color", "primary"},
                    {"bgcolor", "#ff0000"},
                    {"decoration", 5},
                    {"decoration_style", "WAVY"},
                    {"decoration_color", "blue"},
                    {"decoration_thickness", 2},
                    {"shadow", Map{{"color", "black"}, {"offset", Map{{"x", 1}, {"y", 2}}}, {"blur_radius", 3}}},
                    {"foreground", Map{{"color", "red"}, {"style", "stroke"}}},
                    {"overflow", "ellipsis"},
                    {"text_baseline", "ideographic"}};
    const TextStyle s = *parseTextStyle(style, &scheme);
    EXPECT_EQ(s.size, 18.0);
    // One key sets two fields: w600 gives the static weight 600 and the wght axis value 600.
    EXPECT_EQ(s.weight, 600);
    EXPECT_EQ(s.variations, (std::vector<FontVariation>{{"wght", 600.0}}));
    EXPECT_EQ(s.italic, true);
    EXPECT_EQ(s.fontFamily, QString("Inter"));
    EXPECT_EQ(s.fontFamilyFallback, (std::vector<QString>{"Noto Sans", "42"}));  // entries turned into text
    EXPECT_EQ(s.height, 1.5);
    EXPECT_EQ(s.letterSpacing, 0.5);
    EXPECT_EQ(s.wordSpacing, 2.0);
    EXPECT_EQ(s.color, scheme.primary);
    EXPECT_EQ(s.bgcolor, QColor(255, 0, 0));
    // The value 5 is 1 + 4, underline and line-through, without the overline bit 2. The check is
    // fatal because the next lines dereference the result.
    ASSERT_TRUE(s.decoration);
    EXPECT_TRUE(s.decoration->has(TextDecorationLine::Underline));
    EXPECT_FALSE(s.decoration->has(TextDecorationLine::Overline));
    EXPECT_TRUE(s.decoration->has(TextDecorationLine::LineThrough));
    EXPECT_EQ(s.decorationStyle, TextDecorationStyle::Wavy);
    EXPECT_EQ(s.decorationThickness, 2.0);
    ASSERT_TRUE(s.shadows);
    ASSERT_EQ(s.shadows->size(), 1u);
    EXPECT_EQ((*s.shadows)[0].offset, QPointF(1, 2));
    EXPECT_EQ((*s.shadows)[0].blurRadius, 3.0);
    EXPECT_TRUE(s.foreground.isMap());
    EXPECT_EQ(s.overflow, TextOverflow::Ellipsis);
    EXPECT_EQ(s.baseline, TextBaseline::Ideographic);
}

TEST(TextStyle, WeightsAndVariations) {
    struct Case {
        Value weight;
        std::optional<int> expected;
        std::optional<double> wght;
    };
    // Names such as bold set the static weight alone, while w600 sets the axis value as well. The
    // plain number 700 sets neither.
    const Case cases[] = {
        {"w600", 600, 600.0}, {"W100", 100, 100.0}, {"bold", 700, std::nullopt}, {"NORMAL", 400, std::nullopt},
        {"heavy", std::nullopt, std::nullopt},
        {"w650", std::nullopt, 650.0},  // no static weight of that name, but a variable axis value
        {"wide", std::nullopt, 0.0},     // starts with "w": an unreadable number is 0
        {700, std::nullopt, std::nullopt}, {Value(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight.toString());
        const TextStyle s = *parseTextStyle(Map{{"weight", c.weight}}, nullptr);
        EXPECT_EQ(s.weight, c.expected);
        if (c.wght)
            EXPECT_EQ(s.variations, (std::vector<FontVariation>{{"wght", *c.wght}}));
        else
            EXPECT_FALSE(s.variations);
    }
}

TEST(TextStyle, DecorationBits) {
    // Bit 1 is underline, 2 overline and 4 line-through, so 3 = 1 + 2 sets the first two. Numeric
    // text is accepted. A value of 0 gives no decoration rather than an empty one, the same as
    // null or unreadable text.
    const struct {
        Value bits;
        bool present, under, over, through;
    } cases[] = {
        {0, false, false, false, false}, {Value(), false, false, false, false}, {1, true, true, false, false},
        {2, true, false, true, false},   {4, true, false, false, true},         {7, true, true, true, true},
        {"3", true, true, true, false},  {"x", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits.toString());
        const TextStyle s = *parseTextStyle(Map{{"decoration", c.bits}}, nullptr);
        ASSERT_EQ(s.decoration.has_value(), c.present);
        if (!c.present) continue;
        EXPECT_EQ(s.decoration->has(TextDecorationLine::Underline), c.under);
        EXPECT_EQ(s.decoration->has(TextDecorationLine::Overline), c.over);
        EXPECT_EQ(s.decoration->has(TextDecorationLine::LineThrough), c.through);
    }
}

TEST(TextStyle, BadValuesFallBackWithoutThrowing) {
    const Map bad{{"size", "big"},          {"weight", "heavy"},  {"color", "no-such-colour"},
                  {"decoration_style", "zigzag"}, {"overflow", 3}, {"italic", "maybe"},
                  {"height", List{}}};
    // Declared outside the macro, which runs its statement in a block of its own, so that the
    // style can be read afterwards.
    TextStyle s;
    ASSERT_NO_THROW(s = *parseTextStyle(bad, nullptr));
    EXPECT_FALSE(s.size);
    EXPECT_FALSE(s.weight);
    EXPECT_FALSE(s.color);
    EXPECT_FALSE(s.decorationStyle);
    EXPECT_FALSE(s.overflow);
    // An unreadable flag becomes false, unlike the other bad values here, which leave their field
    // unset.
    EXPECT_EQ(s.italic, false);
    EXPECT_FALSE(s.height);
    // Null gives the caller's default; a style of the wrong kind is an error of the control.
    TextStyle def;
    def.size = 11;
    EXPECT_EQ(parseTextStyle(Value(), nullptr, def), def);
    EXPECT_THROW(parseTextStyle(Value(12), nullptr), TypeError);
}

TEST(TextStyle, MergeFontAndRendererSpec) {
    TextStyle base;
    base.size = 14;
    base.color = QColor(1, 2, 3);
    base.weight = 400;
    TextStyle over;
    over.weight = 700;
    over.fontFamily = QString("Inter");
    over.fontFamilyFallback = std::vector<QString>{"Noto Sans"};
    // Fields set in the second style win and unset ones keep the base value: the weight becomes
    // 700, while size 14 and the colour remain.
    const TextStyle merged = base.merged(over);
    EXPECT_EQ(merged.size, 14.0);
    EXPECT_EQ(merged.weight, 700);
    EXPECT_EQ(merged.color, QColor(1, 2, 3));
    // A style that does not inherit replaces the base completely, so the size and colour of the
    // base are lost.
    over.inherit = false;
    EXPECT_EQ(base.merged(over), over);

    // The family comes first and the fallbacks follow, which is the order the font tries them in.
    // The size is taken as pixels.
    const QFont font = merged.toFont();
    EXPECT_EQ(font.families(), (QStringList{"Inter", "Noto Sans"}));
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_EQ(font.pixelSize(), 14);

    // A renderer's plain record with the same field names takes what the style sets.
    struct Spec {
        double size = 10;
        QColor color;
        int weight = 400;
        bool italic = false;
        QString family;
    };
    // The style leaves italic unset, so the record keeps its own default, while the size goes from
    // 10 to 14.
    const Spec spec = applyTextStyle(merged, Spec{});
    EXPECT_EQ(spec.size, 14.0);
    EXPECT_EQ(spec.weight, 700);
    EXPECT_EQ(spec.family, QString("Inter"));
    EXPECT_FALSE(spec.italic);
}

TEST(TextStyle, StateDependentStyleAndThemeStyle) {
    // Keys that are state names make the style depend on the state; default serves when no other
    // entry matches.
    const auto states = parseWidgetStateTextStyle(
        Map{{"hovered", Map{{"size", 20}}}, {"default", Map{{"size", 12}}}}, nullptr);
    ASSERT_TRUE(states);
    EXPECT_EQ(states->resolve({WidgetState::Hovered})->size, 20.0);
    EXPECT_EQ(states->resolve({})->size, 12.0);
    // A plain style map is the style of every state.
    EXPECT_EQ(parseWidgetStateTextStyle(Map{{"size", 9}}, nullptr)->resolve({WidgetState::Pressed})->size, 9.0);

    const TextTheme theme = TextTheme::material3(QColor(0, 0, 0));
    const auto title = parseTextThemeStyle(Value("TITLELARGE"), theme);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->size, theme[TextThemeStyle::titleLarge].size);
    EXPECT_FALSE(parseTextThemeStyle(Value("caption"), theme));
}

TEST(TextStyle, StrutAndSelection) {
    const StrutStyle strut = *parseStrutStyle(Map{{"size", 16}, {"leading", 0.5}, {"force_strut_height", true}});
    EXPECT_EQ(strut.size, 16.0);
    EXPECT_EQ(strut.leading, 0.5);
    EXPECT_FALSE(strut.italic);
    EXPECT_EQ(strut.forceStrutHeight, true);
    EXPECT_FALSE(parseStrutStyle(Value()));

    // Offsets are limited to the text length of 5 given to the parser: -3 becomes 0 and 99 becomes
    // 5. Missing offsets count as 0.
    const struct {
        Map map;
        std::int64_t start, end;
    } cases[] = {
        {{{"base_offset", -3}, {"extent_offset", 2}}, 0, 2},
        {{{"base_offset", 1}, {"extent_offset", 99}}, 1, 5},
        {{{"base_offset", 4}, {"extent_offset", 1}}, 1, 4},  // start and end are the smaller and larger
        {{}, 0, 0},
    };
    for (const auto& c : cases) {
        const TextSelection sel = *parseTextSelection(c.map, 5);
        EXPECT_EQ(sel.start(), c.start) << Value(c.map).toString();
        EXPECT_EQ(sel.end(), c.end) << Value(c.map).toString();
    }
    const TextSelection sel = *parseTextSelection(Map{{"base_offset", 4}, {"extent_offset", 1}, {"affinity", "UPSTREAM"}, {"directional", true}}, 5);
    // The map keeps base 4 and extent 1 in the direction of selection, although start and end are
    // sorted. The affinity is written in lower case.
    EXPECT_EQ(sel.toMap(), (Map{{"base_offset", 4}, {"extent_offset", 1}, {"affinity", "upstream"}, {"directional", true}}));
}

// ---- spans ----------------------------------------------------------------------

ControlPtr textWithSpans(List spans) {
    // Wraps the list in a text control. The span maps carry their own type and id, which lets them
    // become child controls.
    return Control::fromMap(Map{{"_c", "Text"}, {"_i", 1}, {"spans", std::move(spans)}}, nullptr);
}

TEST(TextSpans, TreeStylesAndVisibility) {
    const ControlPtr text = textWithSpans(List{
        Map{{"_c", "TextSpan"},
            {"_i", 2},
            {"text", "Hello "},
            {"style", Map{{"weight", "bold"}}},
            {"spans", List{Map{{"_c", "TextSpan"}, {"_i", 3}, {"text", "wide "}, {"semantics_label", "w"}},
                           Map{{"_c", "TextSpan"}, {"_i", 4}, {"text", "hidden"}, {"visible", false}},
                           Map{{"_c", "TextSpan"}, {"_i", 5}, {"text", "world"}, {"spell_out", true}}}}},
        Map{{"_c", "TextSpan"}, {"_i", 6}},  // gives nothing: dropped
    });
    const std::vector<TextSpan> spans = getTextSpans(*text, nullptr, true);
    // Id 6 has neither text nor children, so one top span is left. The invisible id 4 goes too,
    // which leaves ids 3 and 5 as children.
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].style->weight, 700);
    ASSERT_EQ(spans[0].children.size(), 2u);
    EXPECT_EQ(spans[0].children[0].semanticsLabel, "w");
    EXPECT_TRUE(spans[0].children[1].spellOut);
    // Joins a span's own text with that of its children in order, using the text itself and not
    // the semantics label.
    EXPECT_EQ(spanPlainText(spans[0]), "Hello wide world");
    // A span under a disabled span reacts to nothing, whatever it announces.
    const ControlPtr disabled = textWithSpans(List{Map{
        {"_c", "TextSpan"},
        {"_i", 2},
        {"disabled", true},
        {"spans", List{Map{{"_c", "TextSpan"}, {"_i", 3}, {"text", "x"}, {"url", "https://example.org"}, {"on_enter", true}}}}}});
    // The inner span is not disabled itself; its parent is. It is copied out because the list of
    // spans is a temporary that ends with this statement.
    const TextSpan inner = getTextSpans(*disabled, nullptr, true)[0].children[0];
    EXPECT_FALSE(inner.clickable);
    EXPECT_FALSE(inner.sendsEnter);
    EXPECT_FALSE(inner.clickCursor);
    // Span changes rebuild the text that holds them.
    const ControlPtr first = Control::controlOf(text->raw("spans").asList()[0]);
    EXPECT_TRUE(first->notifyParent());
}

TEST(TextSpans, ClicksHoverAndCursor) {
    struct Case {
        const char* name;
        Map props;
        bool hasSender;
        bool clickable, sendsClick, sendsEnter, clickCursor;
    };
    // A url, an action or a click event makes a span clickable, yet sendsClick is true for the
    // event alone. Being disabled or having no sender switches everything off, even opening a url.
    // The click cursor follows clickable in every row.
    const Case cases[] = {
        {"url only", {{"url", "https://example.org"}}, true, true, false, false, true},
        {"url, disabled", {{"url", "https://example.org"}, {"disabled", true}}, true, false, false, false, false},
        {"on_click", {{"on_click", true}, {"on_enter", true}}, true, true, true, true, true},
        {"action", {{"action", List{Map{{"type", "copy"}}}}}, true, true, false, false, true},
        {"no sender", {{"on_click", true}, {"url", "https://example.org"}}, false, false, false, false, false},
        {"plain", {}, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Map span = c.props;
        span.set("_c", "TextSpan");
        span.set("_i", 2);
        // Without content the span would be dropped, and the plain row would find an empty list.
        span.set("text", "x");
        const std::vector<TextSpan> spans = getTextSpans(*textWithSpans(List{span}), nullptr, c.hasSender);
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_EQ(spans[0].clickable, c.clickable);
        EXPECT_EQ(spans[0].sendsClick, c.sendsClick);
        EXPECT_EQ(spans[0].sendsEnter, c.sendsEnter);
        EXPECT_EQ(spans[0].clickCursor, c.clickCursor);
    }
}

TEST(TextSpans, TapRunsUrlThenActionsThenClick) {
    const ControlPtr text = textWithSpans(List{Map{{"_c", "TextSpan"},
                                                   {"_i", 2},
                                                   {"text", "link"},
                                                   {"url", "https://example.org"},
                                                   {"action", "copy"},
                                                   {"on_click", true},
                                                   {"on_exit", true}}});
    const std::vector<TextSpan> spans = getTextSpans(*text, nullptr, true);
    std::vector<std::string> log;
    SpanHandlers handlers;
    handlers.openUrl = [&](const Url& u) { log.push_back("open " + u.url); };
    handlers.runActions = [&](const Value& a) { log.push_back("run " + a.toString()); };
    // The logged id shows that the event goes out from the span, id 2, and not from the text that
    // holds it.
    handlers.send = [&](Control& c, const std::string& e) { log.push_back(e + " " + std::to_string(c.id())); };
    tapSpan(spans[0], handlers);
    hoverSpan(spans[0], true, handlers);  // no "on_enter": nothing
    hoverSpan(spans[0], false, handlers);
    // The tap gives the first three entries in a fixed order, and the pointer leaving gives the
    // last. Event names are sent without their on_ prefix.
    EXPECT_EQ(log, (std::vector<std::string>{"open https://example.org", "run copy", "click 2", "exit 2"}));
    // Without a context there are no client actions, the rest still runs.
    log.clear();
    // An unset handler is skipped; the url and the click do not depend on it.
    handlers.runActions = nullptr;
    tapSpan(spans[0], handlers);
    EXPECT_EQ(log, (std::vector<std::string>{"open https://example.org", "click 2"}));
}

}  // namespace
}  // namespace qm
