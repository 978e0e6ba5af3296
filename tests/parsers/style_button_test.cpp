/*
 * Turns maps, plain values and controls into button, menu, tooltip and badge settings and checks
 * what comes out. Button and menu styles work in two steps: parsing keeps a value for each widget
 * state, and resolve then picks one for a given set of states. Tooltips, badges and popup entries
 * are ready after parsing. A field that is absent or unreadable often stays empty, which leaves
 * the choice to the toolkit, so the tests check for emptiness as closely as for values.
 */
#include "parsers/style_badge.h"
#include "parsers/style_button.h"
#include "parsers/style_menu.h"
#include "parsers/style_tooltip.h"

#include "parsers/color_scheme.h"

#include <gtest/gtest.h>

#include "tests/parsers/test_scheme.h"

namespace qm {
namespace {

using test::scheme;

TEST(ButtonStyle, ResolvesPerState) {
    // The order of keys in a state map decides: the first key whose state is active wins, and
    // "default" covers the rest. A plain value such as the padding of 8 holds in every state.
    const Map style{{"bgcolor", Map{{"hovered", "red"}, {"default", "blue"}}},
                    {"color", Map{{"disabled", "grey"}, {"pressed", "white"}, {"hovered", "yellow"}}},
                    {"side", Map{{"width", 2}}},
                    {"elevation", Map{{"pressed", 0}, {"default", 3}}},
                    {"text_style", Map{{"size", 20}}},
                    {"padding", 8},
                    {"alignment", "centerLeft"},
                    {"animation_duration", 300},
                    {"enable_feedback", false},
                    {"icon_color", Map{{"hovered", "red"}}}};
    ButtonStyleDefaults defaults;
    // The "color" map has no default entry, so this unusual colour shows when the caller's
    // fallback was used.
    defaults.foregroundColor = QColor(1, 1, 1);
    const ButtonStyle s = *parseButtonStyle(style, &scheme(), defaults);

    using S = WidgetState;
    struct Case {
        const char* name;
        WidgetStates states;
        QColor bg, fg;
        double elevation;
    };
    const QColor red(0xF4, 0x43, 0x36), blue(0x21, 0x96, 0xF3), white(255, 255, 255), grey(0x9E, 0x9E, 0x9E),
        yellow(0xFF, 0xEB, 0x3B);
    // Each field is resolved alone. In the last row "color" lists disabled first and gives grey,
    // while "bgcolor" has no disabled key and still gives the red of hovered.
    const Case cases[] = {
        {"idle: defaults of each field", {}, blue, QColor(1, 1, 1), 3},
        {"hovered", {S::Hovered}, red, yellow, 3},
        {"pressed wins over hovered by key order", {S::Hovered, S::Pressed}, red, white, 0},
        {"disabled listed first wins", {S::Disabled, S::Hovered, S::Pressed}, red, grey, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResolvedButtonStyle r = s.resolve(c.states);
        EXPECT_EQ(r.backgroundColor, c.bg);
        EXPECT_EQ(r.foregroundColor, c.fg);
        EXPECT_EQ(r.elevation, c.elevation);
        // A side without a colour takes the theme's outline colour, in every state.
        EXPECT_EQ(r.side, (BorderSide{scheme().outline, 2.0, BorderStyle::Solid, -1.0}));
        EXPECT_EQ(r.padding, EdgeInsets::all(8));
        ASSERT_TRUE(r.textStyle);
        // A text style given in the map stands by itself and does not take missing parts from the
        // surrounding text.
        EXPECT_FALSE(r.textStyle->inherit);
    }
    const ResolvedButtonStyle idle = s.resolve({});
    EXPECT_EQ(idle.iconColor, QColor(1, 1, 1));  // no entry applies: the caller's foreground
    EXPECT_EQ(idle.alignment, Alignment::centerLeft);
    EXPECT_EQ(idle.animationDuration, Duration::fromMillis(300));
    EXPECT_EQ(idle.enableFeedback, false);
    EXPECT_FALSE(idle.shape);  // absent: the toolkit's own
    EXPECT_FALSE(idle.overlayColor);  // the caller's defaults only fill fields the style gives
}

TEST(ButtonStyle, MergeBadValuesAndNull) {
    const ButtonStyle theme = *parseButtonStyle(Map{{"bgcolor", "red"}, {"elevation", 2}}, nullptr);
    const ButtonStyle own = *parseButtonStyle(Map{{"bgcolor", "blue"}}, nullptr);
    // The argument wins field by field: blue replaces red, but own has no elevation, so the 2 from
    // theme stays.
    const ResolvedButtonStyle r = theme.merged(own).resolve({});
    EXPECT_EQ(r.backgroundColor, QColor(0x21, 0x96, 0xF3));
    EXPECT_EQ(r.elevation, 2.0);

    // Declared outside the macro, because a variable declared in its statement would be gone
    // before the checks below.
    ButtonStyle bad;
    ASSERT_NO_THROW(bad = *parseButtonStyle(
                        Map{{"bgcolor", "not-a-colour"}, {"mouse_cursor", "lasso"}, {"visual_density", "roomy"},
                            {"elevation", "high"}},
                        nullptr));
    // An unreadable field is dropped on its own and does not fail the whole style.
    EXPECT_FALSE(bad.resolve({}).backgroundColor);
    EXPECT_FALSE(bad.resolve({}).mouseCursor);
    EXPECT_FALSE(bad.visualDensity);
    EXPECT_FALSE(bad.resolve({}).elevation);
    EXPECT_FALSE(parseButtonStyle(Value(), nullptr));
    // The outer value is treated more strictly than its fields: null gives no style, but anything
    // that is not a map, such as text, throws.
    EXPECT_THROW(parseButtonStyle(Value("red"), nullptr), TypeError);
}

TEST(MenuStyleAndEntries, SidesAndPopupItems) {
    const MenuStyle menu = *parseMenuStyle(Map{{"side", Map{{"width", 1}}}, {"min_size", Map{{"width", 100}, {"height", 40}}}}, &scheme());
    // A menu side without a colour is black even with a scheme at hand, whereas a button side
    // takes the scheme's outline colour.
    EXPECT_EQ(menu.side->resolve({})->color, QColor(0, 0, 0));
    EXPECT_EQ(menu.minimumSize->resolve({}), QSizeF(100, 40));

    const ControlPtr button = Control::fromMap(
        Map{{"_c", "PopupMenuButton"},
            {"_i", 1},
            {"items", List{Map{{"_c", "PopupMenuItem"}, {"_i", 2}, {"content", "Open"}},
                           Map{{"_c", "PopupMenuItem"}, {"_i", 3}},
                           Map{{"_c", "Text"}, {"_i", 4}, {"value", "skipped"}},
                           Map{{"_c", "PopupMenuItem"}, {"_i", 5}, {"content", "Wrap"}, {"checked", true}, {"height", 32}},
                           Map{{"_c", "PopupMenuItem"}, {"_i", 6}, {"icon", 0x10000}, {"checked", false}, {"disabled", true},
                               {"key", "wrap"}}}}},
        nullptr);
    // Five controls give four entries, because the Text control is skipped. From there on the
    // indexes shift: entries[2] is control 5 and entries[3] is control 6.
    const std::vector<PopupMenuEntry> entries = buildPopupMenuEntries(button->children("items"), nullptr);
    ASSERT_EQ(entries.size(), 4u);
    // Without a key of its own, the entry is known by its control id, written as text.
    EXPECT_EQ(entries[0].value, "2");
    EXPECT_EQ(entries[0].height, 48.0);
    EXPECT_FALSE(entries[0].isCheckable());
    EXPECT_TRUE(entries[0].clickPayload().isNull());
    // An item with neither content nor icon becomes a divider, with a height of 16 instead of the
    // usual 48.
    EXPECT_EQ(entries[1].kind, PopupMenuEntry::Kind::Divider);
    EXPECT_EQ(entries[1].height, 16.0);
    EXPECT_EQ(entries[2].height, 32.0);
    EXPECT_EQ(entries[2].clickPayload(), Value(false));  // the state it should take
    EXPECT_EQ(entries[3].clickPayload(), Value(true));
    EXPECT_TRUE(entries[3].disabled);
    // The key keeps its original value and stays apart from the state that a click sends.
    EXPECT_EQ(entries[3].key->value, Value("wrap"));
}

TEST(Tooltip, TextAndMaps) {
    // Bare text becomes the message, and the other fields take their defaults, the same ones a map
    // can override further down.
    const Tooltip plain = *parseTooltip("Save", nullptr, Brightness::Light);
    EXPECT_EQ(plain.message, "Save");
    EXPECT_EQ(plain.waitDuration, Duration::fromMillis(800));
    EXPECT_TRUE(plain.tapToDismiss);
    EXPECT_FALSE(plain.decoration);

    struct Case {
        const char* name;
        Map map;
        Brightness brightness;
        std::optional<QColor> color;
        std::optional<BorderRadius> radius;
    };
    // A box is made only when "bgcolor" or "decoration" is present. Its missing parts are then
    // filled in: a radius of 4, and a colour that depends on brightness, white in the dark and
    // grey in the light, both at alpha 230 of 255, about 90 percent. An explicit radius of 0 is
    // kept and not taken as missing.
    const Case cases[] = {
        {"no box keys: the toolkit's box", {{"message", "Save"}}, Brightness::Light, std::nullopt, std::nullopt},
        {"bgcolor", {{"message", "Save"}, {"bgcolor", "red"}}, Brightness::Light, QColor(0xF4, 0x43, 0x36),
         BorderRadius::circular(4)},
        {"decoration, dark", {{"message", "Save"}, {"decoration", Map{{"border_radius", 0}}}}, Brightness::Dark,
         QColor(255, 255, 255, 230), BorderRadius::circular(0)},
        {"decoration, light", {{"message", "Save"}, {"decoration", Map{{"bgcolor", "blue"}}}}, Brightness::Light,
         QColor(0x21, 0x96, 0xF3), BorderRadius::circular(4)},
        {"decoration without colour, light", {{"decoration", Map{}}}, Brightness::Light, QColor(0x61, 0x61, 0x61, 230),
         BorderRadius::circular(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tooltip t = *parseTooltip(c.map, nullptr, c.brightness);
        ASSERT_EQ(t.decoration.has_value(), c.color.has_value());
        // Rows without a box end here, since the colour and radius below can be read only from a
        // decoration.
        if (!t.decoration) continue;
        EXPECT_EQ(t.decoration->color, c.color);
        EXPECT_EQ(t.decoration->borderRadius, c.radius);
    }
    const Tooltip full = *parseTooltip(
        Map{{"message", "x"}, {"trigger_mode", "TAP"}, {"tap_to_dismiss", false}, {"wait_duration", 100}}, nullptr,
        Brightness::Light);
    EXPECT_EQ(full.triggerMode, TooltipTriggerMode::Tap);
    EXPECT_FALSE(full.tapToDismiss);
    EXPECT_EQ(full.waitDuration, Duration::fromMillis(100));
    EXPECT_FALSE(parseTooltip(Value(), nullptr, Brightness::Light));
}

TEST(Badge, ValuesAndControls) {
    // A number is turned into text for the label, so 3 is compared with "3".
    EXPECT_EQ(parseBadge(3, nullptr)->label, Value("3"));
    EXPECT_TRUE(parseBadge(3, nullptr)->labelVisible);
    EXPECT_FALSE(parseBadge(Value(), nullptr));

    // The badge is a control nested in a property of its host, with its own id, not a plain map of
    // settings.
    const ControlPtr host = Control::fromMap(
        Map{{"_c", "Icon"},
            {"_i", 1},
            {"badge", Map{{"_c", "Badge"}, {"_i", 2}, {"label", "new"}, {"label_visible", false}, {"bgcolor", "red"},
                          {"small_size", 6}, {"offset", Map{{"x", 2}, {"y", -2}}}}}},
        nullptr);
    const Badge b = *getBadge(*host, nullptr);
    EXPECT_EQ(b.label, Value("new"));
    EXPECT_FALSE(b.labelVisible);
    EXPECT_EQ(b.bgcolor, QColor(0xF4, 0x43, 0x36));
    EXPECT_EQ(b.smallSize, 6.0);
    EXPECT_EQ(b.offset, QPointF(2, -2));
    // Reads the flag from the nested control itself, reached through the host's raw property,
    // after getBadge has run.
    EXPECT_TRUE(Control::controlOf(host->raw("badge"))->notifyParent());
}

}  // namespace
}  // namespace qm
