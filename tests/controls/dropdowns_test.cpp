// Dropdowns in a real window: the field following the value, choosing with the mouse and
// the keyboard, typing with filter and search, and the older dropdown button.

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include "parsers/icon_table.h"
#include "tests/render/shown_text.h"

namespace qm {
namespace {

List fruit() {
    return List{ctl("DropdownOption", 2, {{"key", "a"}, {"text", "Apple"}}), ctl("DropdownOption", 3, {{"key", "b"}, {"text", "Banana"}}),
                ctl("DropdownOption", 4, {{"key", "c"}, {"text", "Cherry"}}), ctl("DropdownOption", 5)};  // the last has neither
}


// The text of the one line editor in the window.
QString editorText(RenderHarness& h) {
    for (QQuickItem* item : h.window().contentItem()->findChildren<QQuickItem*>())
        if (QByteArray(item->metaObject()->className()).contains("TextInput")) return item->property("text").toString();
    return QStringLiteral("<no editor>");
}

// The centre of menu entry `i` of a menu opened under a field at the top of the window.
QPointF entry(int i, double fieldHeight = 56) { return {60, fieldHeight + 8 + 48 * i + 24}; }

class DropdownsTest : public ::testing::Test {
protected:
    void SetUp() override { registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts")); }
    RenderHarness h{{400, 400}};
};

TEST_F(DropdownsTest, FieldFollowsValueAndMouseChoice) {
    h.show(alone(ctl("Dropdown", 1, {{"options", fruit()}, {"value", "b"}, {"editable", true}, {"on_select", true},
                                     {"on_text_change", true}})));
    h.frame();
    EXPECT_EQ(editorText(h), "Banana");

    // The backend picks a value no option has: the field is cleared, locally only.
    h.update(1, {{"value", "x"}});
    h.frame();
    EXPECT_EQ(editorText(h), "");
    EXPECT_EQ(h.control(1)->get("text"), Value(""));
    EXPECT_TRUE(h.updates().empty());

    // Three options: the one with neither key nor text is left out.
    h.clickAt({60, 28});
    h.clickAt(entry(2));
    EXPECT_EQ(sent(h), (Sent{{1, "select", Value("c")}}));
    EXPECT_EQ(editorText(h), "Cherry");
    EXPECT_EQ(h.control(1)->get("value"), Value("c"));
    h.clickAt(entry(3));  // nothing there now: the menu is closed
    EXPECT_EQ(h.events().size(), 1u);

    EXPECT_EQ(*h.invoke(1, "blink").error, "Unknown Dropdown method: blink");
}

TEST_F(DropdownsTest, KeyboardTypeAheadAndFilter) {
    struct Case {
        const char* name;
        Map props;
        QString typed;  // into the editor, or type-ahead on a read-only field
        Sent expected;
    };
    const Case cases[] = {
        {"read-only: Down opens, type-ahead jumps, Enter chooses", {}, "ch", {{1, "select", Value("c")}}},
        {"editable with filter: typing narrows and highlights", {{"editable", true}, {"enable_filter", true}}, "ban",
         {{1, "text_change", Value("b")}, {1, "text_change", Value("ba")}, {1, "text_change", Value("ban")}, {1, "select", Value("b")}}},
        {"editable typing is capitalised as in a text field", {{"editable", true}, {"capitalization", "characters"}}, "ch",
         {{1, "text_change", Value("C")}, {1, "text_change", Value("CH")}, {1, "select", Value("c")}}},
        {"editable typing the input filter refuses is undone", {{"editable", true}, {"input_filter", Map{{"regex_string", "^[a-c]*$"}}}},
         "bxa", {{1, "text_change", Value("b")}, {1, "text_change", Value("ba")}, {1, "select", Value("b")}}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Map props{{"options", fruit()}, {"on_select", true}, {"on_text_change", true}};
        for (const auto& [k, v] : tc.props) props.set(k, v);
        h.show(alone(ctl("Dropdown", 1, props)));
        h.frame();
        h.clearSent();
        h.window().requestActivate();
        EXPECT_FALSE(h.invoke(1, "focus").isError());
        h.frame();
        if (tc.props.empty()) h.key(Qt::Key_Down);
        h.type(tc.typed);
        h.key(Qt::Key_Return);
        EXPECT_EQ(sent(h), tc.expected);
        h.key(Qt::Key_Escape);
    }

    // Escape closes an open menu without a choice.
    h.show(alone(ctl("Dropdown", 1, {{"options", fruit()}, {"on_select", true}})));
    h.frame();
    h.clearSent();
    h.clickAt({60, 28});
    h.key(Qt::Key_Escape);
    h.clickAt(entry(0));
    EXPECT_TRUE(h.events().empty());
}

TEST_F(DropdownsTest, DecorationSizesTheField) {
    const double line = std::ceil(QFontMetricsF([] {
                                      QFont f;
                                      f.setPixelSize(16);
                                      return f;
                                  }())
                                      .height());
    struct Case {
        const char* name;
        Map props;
        double height;
        double textLeft;  // of the chosen option's label
    };
    const Case cases[] = {
        {"standard", {}, 56, 16},
        {"dense", {{"dense", true}}, 48, 16},
        {"content padding around the text", {{"content_padding", Map{{"left", 40}, {"top", 12}, {"right", 8}, {"bottom", 12}}}}, line + 24, 40},
        {"own height over the padding", {{"content_padding", 30}, {"height", 64}}, 64, 30},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Map props{{"options", fruit()}, {"value", "a"}};
        for (const auto& [k, v] : tc.props) props.set(k, v);
        h.show(alone(ctl("Dropdown", 1, props)));
        h.frame();
        EXPECT_NEAR(h.geometry(1).height(), tc.height, 1);
        EXPECT_NEAR(shownTextRect(h, "Apple").left() - h.geometry(1).left(), tc.textLeft, 1);
    }
}

TEST_F(DropdownsTest, OlderDropdownButton) {
    List options{ctl("DropdownOption", 2, {{"key", "a"}, {"text", "Apple"}, {"on_click", true}}), ctl("DropdownOption", 3)};
    h.show(alone(ctl("DropdownM2", 1, {{"options", options}, {"on_change", true}, {"on_click", true}})));
    h.frame();
    EXPECT_EQ(h.geometry(1).width(), 300);

    // Nothing selected: the menu opens at the top, its first entry over the button.
    h.click(1);
    h.clickAt({60, 8 + 48 + 24});
    EXPECT_EQ(sent(h), (Sent{{1, "click", Value()}, {1, "change", Value("3")}}));  // the option's id is its value
    EXPECT_EQ(h.control(1)->get("value"), Value("3"));

    // The keyboard: Space opens with the selection highlighted, Up moves, Enter chooses.
    h.clearSent();
    h.key(Qt::Key_Space);
    h.key(Qt::Key_Up);
    h.key(Qt::Key_Return);
    EXPECT_EQ(sent(h), (Sent{{1, "click", Value()}, {1, "change", Value("a")}, {2, "click", Value()}}));
}

TEST_F(DropdownsTest, AutoCompleteSuggestions) {
    List suggestions{Map{{"key", "Apple"}}, Map{{"value", "Banana"}}, Map{{"key", ""}, {"value", ""}}, Map{{"key", "Cantaloupe"}}};
    h.show(alone(ctl("AutoComplete", 1, {{"suggestions", suggestions}, {"on_change", true}, {"on_select", true}})));
    h.frame();
    h.window().requestActivate();
    h.click(1);
    h.type("an");  // Banana and Cantaloupe; Apple does not contain it
    h.key(Qt::Key_Down);
    h.key(Qt::Key_Return);
    EXPECT_EQ(sent(h), (Sent{{1, "change", Value("a")},
                             {1, "change", Value("an")},
                             {1, "select", Map{{"index", 1}, {"selection", Map{{"key", "Banana"}, {"value", "Banana"}}}}}}));
    EXPECT_EQ(editorText(h), "Banana");
    EXPECT_EQ(h.control(1)->get("_selected_index"), Value(std::int64_t{1}));

    // The backend's value goes into the field without a "change".
    h.clearSent();
    h.update(1, {{"value", "Cherry"}});
    h.frame();
    EXPECT_EQ(editorText(h), "Cherry");
    EXPECT_TRUE(h.events().empty());
}

}  // namespace
}  // namespace qm
