// Navigation bars, rails and drawers in a real window: picks write back one "change",
// the backend's index moves the indicator silently, and a view opens and closes its
// drawers by property, by method and by a click on the barrier.

#include <gtest/gtest.h>

#include "controls/buttons.h"
#include "parsers/icon_table.h"
#include "tests/render/render_harness.h"
#include "tests/render/shown_text.h"

namespace qm {
namespace {

// A destination whose icon is a small box with id `iconId`, so the test can find it.
Map destination(const char* type, std::int64_t id, std::int64_t iconId, const char* label) {
    return ctl(type, id, {{"label", label}, {"icon", ctl("Container", iconId, {{"width", 24}, {"height", 24}})}});
}

class NavigationBarsTest : public ::testing::Test {
protected:
    void SetUp() override { registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts")); }
    RenderHarness h{{640, 480}};

    // What lies just before the icon: the indicator when the item is selected.
    QColor besideIcon(std::int64_t iconId) {
        const QRectF g = h.geometry(iconId);
        return h.pixel({g.left() - 8, g.center().y()});
    }
};

TEST_F(NavigationBarsTest, PicksSendOneChangeAndTheBackendMovesTheIndicatorSilently) {
    struct Case {
        const char* type;
        const char* list;      // the property holding the items
        const char* itemType;
        bool hasIndicator;
        bool grows;  // the indicator grows out from the icon of a newly selected item
    };
    const Case cases[] = {
        {"NavigationBar", "destinations", "NavigationBarDestination", true, true},
        {"CupertinoNavigationBar", "destinations", "NavigationBarDestination", false, false},
        {"NavigationRail", "destinations", "NavigationRailDestination", true, true},
        {"NavigationDrawer", "controls", "NavigationDrawerDestination", true, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.type);
        // The drawer counts only its destinations: a heading and a divider come first.
        List items;
        if (std::string_view(tc.type) == "NavigationDrawer") {
            items.push_back(ctl("Text", 8, {{"value", "Heading"}}));
            items.push_back(ctl("Divider", 9));
        }
        items.push_back(destination(tc.itemType, 2, 20, "Home"));
        items.push_back(destination(tc.itemType, 3, 21, "Mail"));
        items.push_back(destination(tc.itemType, 4, 22, "Files"));
        h.show(ctl("Column", 100, {{"_internals", Map{{"host_expanded", true}}},
                                   {"controls", List{ctl(tc.type, 1, {{tc.list, items}, {"selected_index", 0}, {"on_change", true}, {"expand", true}})}}}));
        h.frame();
        ASSERT_FALSE(h.geometry(22).isEmpty());
        const QColor unselected = besideIcon(22);
        if (tc.hasIndicator) {
            EXPECT_FALSE(colorsNear(besideIcon(20), unselected, 3));
        }

        h.clearSent();
        h.click(22);
        EXPECT_EQ(sent(h), (Sent{{1, "change", Value(2)}}));
        ASSERT_EQ(h.updates().size(), 1u);
        EXPECT_EQ(h.updates()[0].props, (Map{{"selected_index", 2}}));
        if (tc.hasIndicator) {
            if (tc.grows) {
                EXPECT_TRUE(colorsNear(besideIcon(22), unselected, 3));  // still narrow
                h.pump(600);
            }
            EXPECT_FALSE(colorsNear(besideIcon(22), unselected, 3));
            EXPECT_TRUE(colorsNear(besideIcon(20), unselected, 3));
        }

        // The backend's own index moves the indicator and sends nothing.
        h.clearSent();
        h.update(1, Map{{"selected_index", 1}});
        h.frame();
        h.pump(600);
        EXPECT_TRUE(h.events().empty());
        EXPECT_TRUE(h.updates().empty());
        if (tc.hasIndicator) {
            EXPECT_FALSE(colorsNear(besideIcon(21), unselected, 3));
            EXPECT_TRUE(colorsNear(besideIcon(22), unselected, 3));
        }

        // A disabled item cannot be picked.
        h.update(4, Map{{"disabled", true}});
        h.frame();
        h.click(22);
        EXPECT_TRUE(h.events().empty());
    }
}

TEST_F(NavigationBarsTest, ArrowKeysMoveBetweenItemsAndEnterPicks) {
    h.show(ctl("Column", 100, {{"controls", List{ctl("NavigationBar", 1, {{"on_change", true},
        {"destinations", List{destination("NavigationBarDestination", 2, 20, "A"), destination("NavigationBarDestination", 3, 21, "B")}}})}}}));
    h.frame();
    h.window().requestActivate();
    auto key = [&](int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&h.window(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&h.window(), &release);
        h.frame();
    };
    auto* first = h.widget(1)->findChild<ButtonItem*>();
    ASSERT_TRUE(first);
    first->requestFocus();
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    EXPECT_EQ(sent(h), (Sent{{1, "change", Value(1)}}));
}

TEST_F(NavigationBarsTest, RailLabelsAndHeight) {
    const List items{ctl("NavigationRailDestination", 2, {{"icon", ctl("Container", 20, {{"width", 24}, {"height", 24}})},
                                                         {"label", ctl("Container", 30, {{"width", 40}, {"height", 10}})}})};
    // Collapsed: the label under the icon; extended: beside it, whatever "label_type" says.
    h.show(ctl("Row", 100, {{"controls", List{ctl("NavigationRail", 1, {{"destinations", items}, {"label_type", "all"}})}}}));
    h.frame();
    EXPECT_GT(h.geometry(30).top(), h.geometry(20).bottom());
    EXPECT_DOUBLE_EQ(h.geometry(1).width(), 80.0);
    h.update(1, Map{{"extended", true}});
    h.frame();
    EXPECT_GT(h.geometry(30).left(), h.geometry(20).right());
    EXPECT_NEAR(h.geometry(30).center().y(), h.geometry(20).center().y(), 1.0);
    EXPECT_DOUBLE_EQ(h.geometry(1).width(), 256.0);

    // In a scrolling column the height is unbounded: the error box, unless "height" is set.
    h.show(ctl("Column", 100, {{"scroll", "auto"}, {"controls", List{ctl("NavigationRail", 1, {{"destinations", items}})}}}));
    h.frame();
    const QRectF g = h.geometry(1);
    EXPECT_TRUE(isErrorRed(h.pixel({g.left() + 2, g.top() + 2})));
    h.update(1, Map{{"height", 300}});
    h.frame();
    EXPECT_DOUBLE_EQ(h.geometry(1).height(), 300.0);
    EXPECT_FALSE(h.geometry(20).isEmpty());
}

TEST_F(NavigationBarsTest, ViewDrawersOpenAndCloseByPropertyMethodAndBarrier) {
    auto drawer = [](std::int64_t id, std::int64_t iconId) {
        return ctl("NavigationDrawer", id, {{"controls", List{destination("NavigationDrawerDestination", id + 1, iconId, "Inbox")}}});
    };
    h.show(ctl("View", 1, {{"controls", List{ctl("Text", 2, {{"value", "Body"}})}},
                           {"drawer", drawer(10, 12)},
                           {"end_drawer", drawer(20, 22)}}));
    h.frame();
    EXPECT_TRUE(h.geometry(10).isEmpty());
    auto call = [&](const char* method) {
        bool done = false;
        h.control(1)->invokeMethod(method, Value(), std::chrono::milliseconds(500), [&](MethodResult) { done = true; });
        h.pump(20);
        EXPECT_TRUE(done) << method;
        h.frame();
        h.pump(300);  // the drawer slides in or out
    };
    auto openUpdates = [&] {
        std::vector<std::pair<std::int64_t, Value>> out;
        for (const auto& u : h.updates()) out.emplace_back(u.id, u.props.get("open"));
        return out;
    };
    using Updates = std::vector<std::pair<std::int64_t, Value>>;

    // By method: the start drawer slides in from the left edge and hugs it over the full height.
    h.control(1)->invokeMethod("show_drawer", Value(), std::chrono::milliseconds(500), [](MethodResult) {});
    h.pump(20);
    h.frame();
    h.pump(60);
    EXPECT_LT(h.geometry(10).left(), -10.0);
    EXPECT_GT(h.geometry(10).right(), 10.0);
    h.pump(300);
    EXPECT_EQ(h.geometry(10), QRectF(0, 0, 360, 480));
    EXPECT_EQ(openUpdates(), (Updates{{10, Value(true)}}));
    h.clearSent();
    call("close_drawer");
    EXPECT_TRUE(h.geometry(10).isEmpty());
    EXPECT_EQ(sent(h), (Sent{{10, "dismiss", Value()}}));
    EXPECT_EQ(openUpdates(), (Updates{{10, Value(false)}}));

    // By the barrier: a click beside the end drawer closes it.
    h.clearSent();
    call("show_end_drawer");
    EXPECT_EQ(h.geometry(20), QRectF(640 - 360, 0, 360, 480));
    h.clearSent();
    h.clickAt({100, 240});
    h.pump(300);
    EXPECT_TRUE(h.geometry(20).isEmpty());
    EXPECT_EQ(sent(h), (Sent{{20, "dismiss", Value()}}));
    EXPECT_EQ(openUpdates(), (Updates{{20, Value(false)}}));

    // By the keyboard: an open drawer has the focus, and Escape closes it.
    call("show_drawer");
    h.clearSent();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&h.window(), &escape);
    h.frame();
    h.pump(300);
    EXPECT_TRUE(h.geometry(10).isEmpty());
    EXPECT_EQ(sent(h), (Sent{{10, "dismiss", Value()}}));

    // By property: the backend opens and closes it; only the close is reported, as "dismiss".
    h.clearSent();
    h.update(10, Map{{"open", true}});
    h.frame();
    h.pump(300);
    EXPECT_EQ(h.geometry(10), QRectF(0, 0, 360, 480));
    EXPECT_TRUE(h.events().empty());
    h.update(10, Map{{"open", false}});
    h.frame();
    // "dismiss" goes at once; the drawer is still sliding out.
    EXPECT_EQ(sent(h), (Sent{{10, "dismiss", Value()}}));
    h.pump(60);
    EXPECT_LT(h.geometry(10).left(), 0.0);
    EXPECT_GT(h.geometry(10).right(), 0.0);
    h.pump(300);
    EXPECT_TRUE(h.geometry(10).isEmpty());
    EXPECT_TRUE(h.updates().empty());
}

TEST_F(NavigationBarsTest, AppBarCentresItsTitleAndImpliesTheDrawerButton) {
    auto box = [](std::int64_t id, double w) { return ctl("Container", id, {{"width", w}, {"height", 20}}); };
    h.show(ctl("View", 1, {{"appbar", ctl("AppBar", 5, {{"title", box(6, 100)}, {"center_title", true}, {"actions", List{box(7, 40)}}})},
                           {"drawer", ctl("NavigationDrawer", 10, {{"controls", List{ctl("Text", 11, {{"value", "Inbox"}})}}})}}));
    h.frame();
    EXPECT_EQ(h.geometry(5), QRectF(0, 0, 640, 56));
    EXPECT_DOUBLE_EQ(h.geometry(6).center().x(), 320.0);
    EXPECT_DOUBLE_EQ(h.geometry(7).right(), 640.0);
    EXPECT_DOUBLE_EQ(h.geometry(6).center().y(), 28.0);

    // Without a leading widget the bar offers the drawer: its button opens it.
    h.clickAt({28, 28});
    h.pump(300);
    EXPECT_EQ(h.geometry(10), QRectF(0, 0, 360, 480));

    // Not centred, the title follows the leading slot and its spacing.
    h.update(5, Map{{"center_title", false}});
    h.frame();
    EXPECT_DOUBLE_EQ(h.geometry(6).left(), 56.0 + 16.0);
}

// The iOS-style top bar of the current view: the page's title when it has none of its own,
// the content starting below it, no background until content is scrolled under it, then a
// translucent background over that content, blurred. An opaque bar keeps content below it.
TEST_F(NavigationBarsTest, IosStyleBarImpliesTheRouteTitleAndBlursContentScrolledUnderIt) {
    struct Case {
        const char* name;
        Map bar;
        bool iosDesign;
        bool titled;
        bool contentUnder;
    };
    const Map translucent{{"bgcolor", "white70"}};
    const Case cases[] = {
        {"CupertinoAppBar", ctl("CupertinoAppBar", 5, translucent), false, true, true},
        {"AppBar under the iOS-style design", ctl("AppBar", 5, translucent), true, true, true},
        {"no implied title", ctl("CupertinoAppBar", 5, {{"bgcolor", "white70"}, {"automatically_imply_title", false}}), false, false, true},
        {"opaque: the theme's bar colour", ctl("CupertinoAppBar", 5, {}), false, true, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        RenderHarness h({640, 480});
        const Map view = ctl("View", 2, {{"route", "/"}, {"scroll", "auto"}, {"appbar", tc.bar},
                                         {"controls", List{ctl("Container", 9, {{"height", 2000}, {"width", 600}, {"bgcolor", "#ff0000"}})}}});
        ControlPtr page = h.backend().page();
        page->update(Map{{"views", List{view}}, {"title", "Inbox"}, {"theme_mode", "light"},
                         {"platform", tc.iosDesign ? "ios" : "linux"}, {"adaptive", tc.iosDesign}},
                     true);
        h.root().setControl(page);
        h.frame();
        h.pump(50);
        EXPECT_EQ(!shownTextRect(h, "Inbox").isEmpty(), tc.titled);
        const QRectF bar = h.geometry(5);
        EXPECT_EQ(bar, QRectF(0, 0, 640, 44));
        EXPECT_DOUBLE_EQ(h.geometry(9).top(), bar.bottom() + 10);  // below the bar and the view's padding
        const QPointF inBar(560, 22);
        const QColor idle = h.pixel(inBar);
        EXPECT_FALSE(idle.red() > idle.green() + 8) << idle.name().toStdString();

        h.wheel({320, 300}, {0, -360});
        h.pump(300);
        EXPECT_LT(h.geometry(9).top(), bar.top());
        const QColor through = h.pixel(inBar);
        // The bar's white, tinted by the red content blurred behind it.
        EXPECT_EQ(through.red() > through.green() + 8, tc.contentUnder) << through.name().toStdString();
        EXPECT_GT(through.green(), 150) << through.name().toStdString();
    }
}

TEST_F(NavigationBarsTest, FloatingActionButtonLocations) {
    struct Case {
        const char* location;
        QPointF topLeft;  // of a 56 x 56 button in a 640 x 480 view with an 80-high bottom bar
    };
    const Case cases[] = {
        {"endFloat", {640 - 16 - 56, 480 - 80 - 16 - 56}},
        {"centerDocked", {(640 - 56) / 2.0, 480 - 80 - 28}},
        {"startFloat", {16, 480 - 80 - 16 - 56}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.location);
        h.show(ctl("View", 1, {{"floating_action_button", ctl("Container", 5, {{"width", 56}, {"height", 56}, {"bgcolor", "red"}})},
                               {"floating_action_button_location", tc.location},
                               {"bottom_appbar", ctl("BottomAppBar", 6)}}));
        h.frame();
        EXPECT_EQ(h.geometry(5).topLeft(), tc.topLeft);
    }
}

TEST_F(NavigationBarsTest, ADockedButtonCutsANotchIntoANotchedBottomBar) {
    const QColor blue(0, 0, 255);
    for (const bool notched : {true, false}) {
        SCOPED_TRACE(notched);
        Map bar{{"bgcolor", "#0000ff"}, {"notch_margin", 8}};
        if (notched) bar.set("shape", Map{{"_type", "circular"}});
        h.show(ctl("View", 1, {{"floating_action_button", ctl("Container", 5, {{"width", 56}, {"height", 56}, {"bgcolor", "red"}, {"border_radius", 28}})},
                               {"floating_action_button_location", "centerDocked"},
                               {"bottom_appbar", ctl("BottomAppBar", 6, bar)}}));
        h.frame();
        h.frame();
        const QRectF fab = h.geometry(5), g = h.geometry(6);
        // Just beside the button, inside the bar: the notch shows the page through.
        EXPECT_EQ(colorsNear(h.pixel({fab.left() - 4, g.top() + 10}), blue, 10), !notched);
        EXPECT_TRUE(colorsNear(h.pixel({g.left() + 20, g.center().y()}), blue, 10));
        EXPECT_TRUE(colorsNear(h.pixel({fab.center().x(), g.top() + 10}), QColor(0xF4, 0x43, 0x36), 10));  // "red"
        if (notched) h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/navigation_notch.png"));
    }
}

}  // namespace
}  // namespace qm
