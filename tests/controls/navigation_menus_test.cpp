// The menu bar in a real window, driven as a desktop user does: a click opens a menu,
// the arrow keys walk the entries and the bar, Enter activates, Escape and a click
// outside close, and a submenu opens under the pointer.

#include <gtest/gtest.h>

#include "parsers/icon_table.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Hover and focus events come and go with the pointer; these are the ones that matter here.
Sent menuEvents(const RenderHarness& h) { return sent(h, {"open", "close", "click"}); }

Map item(std::int64_t id, const char* label, Map extra = {}) {
    Map p{{"content", label}, {"on_click", true}};
    for (const auto& [k, v] : extra) p.set(k, v);
    return ctl("MenuItemButton", id, p);
}

Map submenu(std::int64_t id, const char* label, List entries) {
    return ctl("SubmenuButton", id, {{"content", label}, {"controls", std::move(entries)}, {"on_open", true}, {"on_close", true}});
}

class NavigationMenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts"));
        h.show(ctl("Column", 100, {{"controls", List{ctl("MenuBar", 1, {{"controls", List{
            submenu(2, "File", List{item(10, "New", {{"shortcut", "Ctrl+N"}}), item(11, "Open"), submenu(12, "Recent", List{item(13, "a.txt")})}),
            submenu(3, "Edit", List{item(20, "Undo"), item(21, "Redo", {{"on_click", false}})}),
        }}})}}}));
        h.frame();
        h.window().requestActivate();
    }
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, modifiers);
        QCoreApplication::sendEvent(&h.window(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, modifiers);
        QCoreApplication::sendEvent(&h.window(), &release);
        h.frame();
    }
    RenderHarness h{{600, 400}};
};

TEST_F(NavigationMenusTest, ClickOpensAndActivatesAndClosesEverything) {
    h.click(2);
    EXPECT_EQ(menuEvents(h), (Sent{{2, "open", Value()}}));
    ASSERT_FALSE(h.geometry(11).isEmpty());
    EXPECT_GE(h.geometry(10).top(), h.geometry(2).bottom());  // the menu drops below its button

    h.clearSent();
    h.click(11);
    EXPECT_EQ(menuEvents(h), (Sent{{2, "close", Value()}, {11, "click", Value()}}));
    EXPECT_TRUE(h.geometry(11).isEmpty());

    // A click outside closes the menu without activating anything.
    h.click(2);
    h.clearSent();
    h.clickAt({500, 350});
    EXPECT_EQ(menuEvents(h), (Sent{{2, "close", Value()}}));
    EXPECT_TRUE(h.geometry(10).isEmpty());
}

TEST_F(NavigationMenusTest, KeyboardWalksTheEntriesAndTheBar) {
    h.click(2);
    h.clearSent();
    key(Qt::Key_Down);  // "New"
    key(Qt::Key_Down);  // "Open"
    key(Qt::Key_Return);
    EXPECT_EQ(menuEvents(h), (Sent{{2, "close", Value()}, {11, "click", Value()}}));

    // Right walks to the next menu of the bar, Escape closes it.
    h.click(2);
    h.clearSent();
    key(Qt::Key_Down);
    key(Qt::Key_Right);
    EXPECT_EQ(menuEvents(h), (Sent{{2, "close", Value()}, {3, "open", Value()}}));
    EXPECT_FALSE(h.geometry(20).isEmpty());
    h.clearSent();
    key(Qt::Key_Escape);
    EXPECT_EQ(menuEvents(h), (Sent{{3, "close", Value()}}));
    EXPECT_TRUE(h.geometry(20).isEmpty());
}

TEST_F(NavigationMenusTest, SubmenusOpenOnHoverAndAMenuFollowsThePointerAcrossTheBar) {
    h.click(2);
    h.clearSent();
    h.moveMouse(h.geometry(12).center());
    EXPECT_EQ(menuEvents(h), (Sent{{12, "open", Value()}}));
    ASSERT_FALSE(h.geometry(13).isEmpty());
    EXPECT_GE(h.geometry(13).left(), h.geometry(12).right() - 1);  // opens beside its entry

    // Moving over "Edit" while a menu is open switches to it.
    h.clearSent();
    h.moveMouse(h.geometry(3).center());
    EXPECT_EQ(menuEvents(h), (Sent{{12, "close", Value()}, {2, "close", Value()}, {3, "open", Value()}}));

    // An item without a click handler cannot be activated.
    h.clearSent();
    h.click(21);
    EXPECT_TRUE(sent(h, {"click"}).empty());
}

TEST_F(NavigationMenusTest, ShortcutsActivateTheirItemsWithTheMenusClosed) {
    key(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(menuEvents(h), (Sent{{10, "click", Value()}}));

    // An open menu closes first; a disabled item's shortcut does nothing.
    h.click(2);
    h.clearSent();
    key(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(menuEvents(h), (Sent{{2, "close", Value()}, {10, "click", Value()}}));
    h.update(10, Map{{"disabled", true}});
    h.frame();
    h.clearSent();
    key(Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(menuEvents(h).empty());
}

TEST_F(NavigationMenusTest, AMenuBarNeedsAVisibleEntry) {
    h.show(ctl("Column", 100, {{"controls", List{ctl("MenuBar", 1, {{"controls", List{submenu(2, "File", {})}}})}}}));
    h.update(2, Map{{"visible", false}});
    h.frame();
    const QRectF g = h.geometry(1);
    ASSERT_FALSE(g.isEmpty());
    EXPECT_TRUE(isErrorRed(h.pixel({g.left() + 2, g.top() + 2})));
}

}  // namespace
}  // namespace qm
