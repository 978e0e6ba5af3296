// SearchBar in a real window: capitalisation while typing, the view with its
// suggestions, and the view methods.

#include <gtest/gtest.h>

#include "tests/render/render_harness.h"

namespace qm {

QString searchCapitalize(const QString& text, std::string_view mode);

namespace {

TEST(SearchCapitalize, Modes) {
    struct Case {
        const char* mode;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"words", "hELLO   wORLD", "Hello World"},
        {"words", "one ", "One "},
        {"sentences", "fIRST one. sECOND", "First one. Second"},
        {"characters", "abc d", "ABC D"},
        {"none", "mIxEd", "mIxEd"},
    };
    for (const Case& tc : cases)
        EXPECT_EQ(searchCapitalize(QString::fromUtf8(tc.in), tc.mode), QString::fromUtf8(tc.out)) << tc.mode << " " << tc.in;
}

TEST(SearchBarTest, TypingViewAndMethods) {
    RenderHarness h({400, 400});
    List suggestions{ctl("Container", 10, {{"height", 40}, {"bgcolor", "#FF0000"}, {"on_click", true}}),
                     ctl("Container", 11, {{"height", 40}, {"bgcolor", "#00FF00"}, {"on_click", true}})};
    h.show(ctl("Column", 100, {{"controls", List{ctl("SearchBar", 1, {{"capitalization", "words"}, {"bar_hint_text", "Search"},
                                                                       {"controls", suggestions}, {"on_change", true},
                                                                       {"on_tap", true}, {"on_submit", true}})}}}));
    h.frame();
    h.window().requestActivate();
    h.click(1);  // taps the bar: focus, "tap" and the view opens under it
    h.type("hELLO wORLD");
    h.key(Qt::Key_Return);
    const auto events = h.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().name, "tap");
    EXPECT_EQ(events[events.size() - 2].name, "change");
    EXPECT_EQ(events[events.size() - 2].data, Value("Hello World"));
    EXPECT_EQ(events.back().name, "submit");
    EXPECT_EQ(events.back().data, Value("Hello World"));
    EXPECT_EQ(h.control(1)->get("value"), Value("Hello World"));

    // The suggestions are in the open view, below the bar, and take clicks.
    const QRectF bar = h.geometry(1);
    EXPECT_TRUE(colorsNear(h.pixel({bar.center().x(), bar.bottom() + 4 + 8 + 20}), QColor(255, 0, 0), 10));
    h.clearSent();
    h.clickAt({bar.center().x(), bar.bottom() + 4 + 8 + 40 + 20});
    ASSERT_EQ(h.events().size(), 1u);
    EXPECT_EQ(h.events()[0].target, 11);

    // close_view sets the text and closes; the view opens again by method.
    EXPECT_FALSE(h.invoke(1, "close_view", {{"text", "abc"}}).isError());
    EXPECT_EQ(h.control(1)->get("value"), Value("abc"));
    EXPECT_FALSE(colorsNear(h.pixel({bar.center().x(), bar.bottom() + 4 + 8 + 20}), QColor(255, 0, 0), 10));
    EXPECT_FALSE(h.invoke(1, "open_view").isError());
    EXPECT_TRUE(colorsNear(h.pixel({bar.center().x(), bar.bottom() + 4 + 8 + 20}), QColor(255, 0, 0), 10));
    EXPECT_EQ(*h.invoke(1, "search").error, "Unknown SearchBar method: search");
}

}  // namespace
}  // namespace qm
