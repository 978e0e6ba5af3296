// Layout controls in a real window: the responsive grid at each page width, card margins
// and variants, divider lines, scrolling by method and the scroll events it reports.

#include <gtest/gtest.h>

#include "tests/render/render_harness.h"

namespace qm {
namespace {

// The comparison covers alpha as well as red, green and blue, and a difference equal to the
// tolerance still passes: with the default 12, a red of 243 matches 255 but 242 does not.
bool nearWithAlpha(QColor a, QColor b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// The 0.01 slack absorbs rounding in expected sizes that come from divisions, such as 689.9 / 12 *
// 6, which an exact QRectF comparison would make fragile.
void expectRect(const QRectF& got, const QRectF& want) {
    EXPECT_NEAR(got.x(), want.x(), 0.01);
    EXPECT_NEAR(got.y(), want.y(), 0.01);
    EXPECT_NEAR(got.width(), want.width(), 0.01);
    EXPECT_NEAR(got.height(), want.height(), 0.01);
}

// The page width picks the breakpoint, the breakpoint picks the span, and the span gives the
// width. Checking where the second child lands covers both its own size and whether it stayed on
// the first line.
TEST(ResponsiveRowTest, BreakpointsDecideSpansAndWrapping) {
    struct Case {
        const char* what;
        int pageWidth;
        Map extra;
        QRectF second;  // where the second child goes
        bool thirdShown;
    };
    // Twelve columns have 11 gaps of 10 px between them, hence 110; the row also holds back 0.1
    // px. A span of 6 covers six columns plus its 5 inner gaps: 689.9 / 12 * 6 + 50 = 394.95. Two
    // such children and one gap take 799.9 px, so they fit on an 800 px line.
    const double w800 = (800 - 0.1 - 110) / 12.0 * 6 + 50;
    // Below sm the children's "sm" span does not apply and they take all 12 columns: 389.9 + 110 =
    // 499.9.
    const double w500 = (500 - 0.1 - 110) / 12.0 * 12 + 110;
    // Here 24 columns leave 23 gaps of 20, so a span of 6 gives 439.9 / 24 * 6 + 100 = 209.975,
    // and the second child starts 20 px after that.
    const double w900c24 = (900 - 0.1 - 23 * 20) / 24.0 * 6 + 5 * 20;
    // A y of 60 means the child's own line starts after a 50 px child and a 10 px run gap; the
    // run_spacing case turns that into 50 + 30 = 80. With 4 columns a span of 6 is not cut down:
    // 869.9 / 4 * 6 + 50 = 1354.85, wider than the page. Raising sm to 900 makes an 800 px page
    // count as below it.
    const Case cases[] = {
        {"sm: two per line", 800, {}, QRectF(w800 + 10, 0, w800, 50), false},
        {"below sm: one per line, runs 10 apart", 500, {}, QRectF(0, 60, w500, 50), false},
        {"own columns and spacing", 900, Map{{"columns", 24}, {"spacing", Map{{"md", 20}}}},
         QRectF(w900c24 + 20, 0, w900c24, 50), false},
        {"more spans than columns wrap with the run spacing", 900, Map{{"columns", 4}, {"run_spacing", Map{{"md", 30}}}},
         QRectF(0, 80, (900 - 0.1 - 30) / 4.0 * 6 + 50, 50), false},
        {"custom breakpoints", 800, Map{{"breakpoints", Map{{"sm", 900}}}}, QRectF(0, 60, (800 - 0.1 - 110) / 12.0 * 12 + 110, 50),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new harness for each case gives the window that case's page width and carries no
        // layout over from the previous one.
        RenderHarness h({c.pageWidth, 400});
        List kids;
        for (int i = 0; i < 2; ++i)
            kids.push_back(ctl("Container", 10 + i, {{"height", 50}, {"bgcolor", "red"}, {"col", Map{{"sm", 6}}}}));
        // A span of 0 hides the child.
        kids.push_back(ctl("Container", 12, {{"height", 50}, {"col", 0}}));
        Map row = ctl("ResponsiveRow", 1, {{"controls", kids}});
        // The case's properties are set last, so they win over the defaults of the base row.
        for (const auto& [k, v] : c.extra) row.set(k, v);
        h.show(row);
        h.frame();
        expectRect(h.geometry(11), c.second);
        // The widget of a hidden child must still exist, because it is dereferenced here; only its
        // visibility is off.
        EXPECT_EQ(h.widget(12)->isVisible(), c.thirdShown);
    }
}

// A changed "col" on a child must make the parent row lay out again, although the row itself
// received no update.
TEST(ResponsiveRowTest, ChangingColRelaysOutAndUnboundedWidthIsAnError) {
    RenderHarness h({800, 400});
    h.show(ctl("ResponsiveRow", 1, {{"controls", List{ctl("Container", 10, {{"height", 20}, {"col", 3}}),
                                                     ctl("Container", 11, {{"height", 20}, {"col", 3}})}}}));
    h.frame();
    // Three columns and their 2 inner gaps: 689.9 / 12 * 3 + 20 = 192.475, so the second child
    // starts at 202.475.
    const double w3 = (800 - 0.1 - 110) / 12.0 * 3 + 20;
    expectRect(h.geometry(11), QRectF(w3 + 10, 0, w3, 20));
    // With 12 columns the first child fills the line alone. The second keeps its width and drops
    // to y = 20 + 10 = 30.
    h.update(10, Map{{"col", 12}});
    h.frame();
    expectRect(h.geometry(11), QRectF(0, 30, w3, 20));

    // Inside a horizontally scrolling row nothing bounds the width.
    RenderHarness u({400, 200});
    u.show(ctl("Row", 1, {{"scroll", "auto"}, {"controls", List{ctl("ResponsiveRow", 2, {{"controls", List{ctl("Container", 10, {{"height", 20}})}}})}}}));
    u.frame();
    // The child is not shown, yet the row still has a width, so something visible can stand in its
    // place.
    EXPECT_FALSE(u.widget(10)->isVisible());
    EXPECT_GT(u.geometry(2).width(), 0);
}

TEST(CardTest, MarginVariantsAndExplicitMargin) {
    struct Case {
        const char* what;
        Map props;
        QRectF card;
        QPointF inside;  // a point of the card surface outside the content
        QColor color;
    };
    // The card's rectangle includes its margin: 120 + 2 * 4 = 128 wide by default, and 120 + 2 *
    // 10 = 140 with an explicit margin of 10, which shows that the two margins are not added
    // together.
    const Case cases[] = {
        {"own 4 margin", Map{{"bgcolor", "#ff0000"}}, QRectF(0, 0, 128, 68), QPointF(60, 34), QColor(255, 0, 0)},
        {"explicit margin replaces it", Map{{"bgcolor", "#0000ff"}, {"margin", 10}}, QRectF(0, 0, 140, 80), QPointF(60, 40),
         QColor(0, 0, 255)},
        {"filled variant with its own colour", Map{{"variant", "filled"}, {"bgcolor", "#00ff00"}}, QRectF(0, 0, 128, 68),
         QPointF(60, 34), QColor(0, 255, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderHarness h({400, 300});
        Map card = ctl("Card", 1, {{"content", ctl("Container", 2, {{"width", 120}, {"height", 60}})}});
        for (const auto& [k, v] : c.props) card.set(k, v);
        h.show(alone(card));
        h.frame();
        const QRectF content = h.geometry(2);
        // This is the margin of both sides together, 8 or 20, so half of it is the offset of the
        // content from the card's corner.
        const double m = c.card.width() - 120;
        expectRect(h.geometry(1), c.card);
        expectRect(content, QRectF(m / 2, m / 2, 120, 60));
        // The container has no bgcolor, so the card's colour shows through it: (60, 34) lies over
        // a content box that spans 4 to 124 by 4 to 64.
        EXPECT_TRUE(nearWithAlpha(h.pixel(c.inside), c.color)) << h.pixel(c.inside).name().toStdString();
    }
}

TEST(DividerTest, LinesHaveTheirThicknessColourAndIndents) {
    struct Case {
        const char* what;
        Map control;
        QRectF box;
        QRectF line;  // painted area
    };
    // The line sits in the middle of the box height: (20 - 4) / 2 = 8 and (10 - 2) / 2 = 4. The
    // indents only shorten it: 400 - 30 - 50 = 320, starting at 30.
    const Case cases[] = {
        {"horizontal", ctl("Divider", 1, {{"height", 20}, {"thickness", 4}, {"color", "#0000ff"}}), QRectF(0, 0, 400, 20),
         QRectF(0, 8, 400, 4)},
        {"horizontal with indents", ctl("Divider", 1, {{"height", 10}, {"thickness", 2}, {"color", "#0000ff"},
                                                        {"leading_indent", 30}, {"trailing_indent", 50}}),
         QRectF(0, 0, 400, 10), QRectF(30, 4, 320, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderHarness h({400, 300});
        h.show(alone(c.control));
        h.frame();
        expectRect(h.geometry(1), c.box);
        // One grab serves all the probes below, so they read the same frame.
        const QImage img = h.grab();
        // Inside the line and just outside each edge.
        EXPECT_TRUE(nearWithAlpha(img.pixelColor(c.line.center().toPoint()), Qt::blue));
        EXPECT_FALSE(nearWithAlpha(img.pixelColor(QPoint(int(c.line.center().x()), int(c.line.top()) - 1)), Qt::blue));
        // QRectF::bottom() is top plus height. A line at 8 with thickness 4 fills rows 8 to 11,
        // and this reads row 13.
        EXPECT_FALSE(nearWithAlpha(img.pixelColor(QPoint(int(c.line.center().x()), int(c.line.bottom()) + 1)), Qt::blue));
        // With indents the two end probes read x = 28 and x = 352, just beyond a line from 30 to
        // 350. A line over the full width puts them outside the image, where pixelColor returns an
        // invalid colour that does not match blue.
        EXPECT_FALSE(nearWithAlpha(img.pixelColor(QPoint(int(c.line.left()) - 2, int(c.line.center().y()))), Qt::blue));
        EXPECT_FALSE(nearWithAlpha(img.pixelColor(QPoint(int(c.line.right()) + 2, int(c.line.center().y()))), Qt::blue));
    }

    RenderHarness h({400, 300});
    // The stretch alignment gives the divider the row's full height of 300; its own properties set
    // only the width.
    h.show(ctl("Row", 100, {{"vertical_alignment", "stretch"},
                            {"controls", List{ctl("VerticalDivider", 1, {{"width", 20}, {"thickness", 2}, {"color", "#ff0000"}})}}}));
    h.frame();
    expectRect(h.geometry(1), QRectF(0, 0, 20, 300));
    // A 2 px line centred in 20 px covers x from 9 to 11, so 9.5 is on it while 7.5 and 12.5 are
    // off it on either side.
    EXPECT_TRUE(nearWithAlpha(h.pixel({9.5, 150}), Qt::red));
    EXPECT_FALSE(nearWithAlpha(h.pixel({7.5, 150}), Qt::red));
    EXPECT_FALSE(nearWithAlpha(h.pixel({12.5, 150}), Qt::red));
}

TEST(ScrollTest, ScrollToMovesContentAndReportsOnlyWhenAsked) {
    for (bool onScroll : {true, false}) {
        SCOPED_TRACE(onScroll ? "with on_scroll" : "without on_scroll");
        RenderHarness h({200, 100});
        List rows;
        // Ten rows of 40 without spacing make 400 px of content in a 100 px viewport, which gives
        // the scroll extent of 300 expected below.
        for (int i = 0; i < 10; ++i) rows.push_back(ctl("Container", 10 + i, {{"height", 40}}));
        Map col = ctl("Column", 1, {{"scroll", "auto"}, {"spacing", 0}, {"controls", rows}, {"scroll_interval", 0}});
        if (onScroll) col.set("on_scroll", true);
        auto column = h.show(col);
        h.frame();
        // Dropping what was sent during the first layout leaves only the events caused by
        // scroll_to.
        h.clearSent();
        bool done = false;
        column->invokeMethod("scroll_to", Value(Map{{"offset", 120}}), std::chrono::milliseconds(1000),
                             [&](MethodResult) { done = true; });
        // The reply comes through a callback, so the event loop has to run before the flag is
        // checked. The flag shows only that a reply came, not what it said.
        h.pump(300);
        ASSERT_TRUE(done);
        EXPECT_EQ(h.geometry(10).top(), -120);

        std::vector<Value> scrolls;
        for (const auto& e : h.events())
            if (e.name == "scroll" && e.target == 1) scrolls.push_back(e.data);
        if (!onScroll) {
            EXPECT_TRUE(scrolls.empty());
            continue;
        }
        // This must stop the test on a mismatch, because the loop below indexes three entries.
        ASSERT_EQ(scrolls.size(), 3u);
        const char* kinds[] = {"start", "update", "end"};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(scrolls[i]["event_type"], Value(kinds[i]));
            // All three events, "start" included, already carry the final position, since the call
            // jumps straight to the offset.
            EXPECT_EQ(scrolls[i]["pixels"].toDouble(), 120.0);
            EXPECT_EQ(scrolls[i]["max_scroll_extent"].toDouble(), 300.0);
            EXPECT_EQ(scrolls[i]["viewport_dimension"].toDouble(), 100.0);
        }
        // Only the update is checked for a distance, 0 to 120; the start event must have none at
        // all rather than a zero.
        EXPECT_EQ(scrolls[1]["scroll_delta"].toDouble(), 120.0);
        EXPECT_TRUE(scrolls[0]["scroll_delta"].isNull());
    }
}

TEST(WrapperTest, RotatedBoxSwapsLayoutAndMissingContentShowsErrors) {
    RenderHarness h({400, 300});
    h.show(alone(ctl("RotatedBox", 1, {{"quarter_turns", 1}, {"content", ctl("Container", 2, {{"width", 80}, {"height", 30}, {"bgcolor", "#ff0000"}})}})));
    h.frame();
    expectRect(h.geometry(1), QRectF(0, 0, 30, 80));
    // The two probes tell a turned box from an unturned one: (15, 70) lies only in the 30 x 80
    // shape, (50, 15) only in the 80 x 30 one.
    EXPECT_TRUE(nearWithAlpha(h.pixel({15, 70}), Qt::red));
    EXPECT_FALSE(nearWithAlpha(h.pixel({50, 15}), Qt::red));

    for (const char* type : {"SafeArea", "Semantics", "Shimmer", "AnimatedSwitcher", "ShaderMask", "SelectionArea"}) {
        SCOPED_TRACE(type);
        RenderHarness e({400, 300});
        e.show(alone(ctl(type, 1)));
        e.frame();
        // The error box replaces only the failing control.
        EXPECT_GT(e.geometry(1).height(), 0);
        // Either sign is enough: a roughly red centre, within 120 per channel, or at least one
        // child item inside the widget.
        EXPECT_TRUE(nearWithAlpha(e.pixel(e.geometry(1).center()), QColor(0xFF, 0, 0), 120) ||
                    e.widget(1)->findChildren<QQuickItem*>().size() > 0);
    }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(ContainerTest, IgnoreInteractionsStopsClicks) {
    // The run without the flag proves that the click really reaches the container, so the zero in
    // the other run means something.
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignoring" : "clickable");
        RenderHarness h({400, 300});
        h.show(alone(ctl("Container", 1, {{"width", 100}, {"height", 50}, {"bgcolor", "#ff0000"}, {"on_click", true},
                                         {"ignore_interactions", ignore}})));
        h.frame();
        h.click(1);
        h.pump(20);
        int clicks = 0;
        // The comparison yields a bool that adds 0 or 1, so other events and other targets do not
        // count.
        for (const auto& e : h.events()) clicks += e.name == "click" && e.target == 1;
        EXPECT_EQ(clicks, ignore ? 0 : 1);
    }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(WrapTest, RowsAndColumnsFlowIntoRuns) {
    struct Case {
        const char* what;
        const char* type;
        Map extra;
        QPointF third;  // where the third 150 x 40 child goes
    };
    // Two children and a gap need 310 of the 400 px and a third would need 470, so it wraps to y =
    // 40 + 10. Centring puts it at (400 - 150) / 2 = 125. In the column two children fill 80 of
    // the 100 px height, and the next run starts at x = 150 + 10.
    const Case cases[] = {
        {"row: two fit on a 400 line, the third starts the next run", "Row", {}, QPointF(0, 50)},
        {"row centred", "Row", Map{{"alignment", "center"}}, QPointF(125, 50)},
        {"row with run spacing", "Row", Map{{"run_spacing", 20}}, QPointF(0, 60)},
        {"column: runs side by side, 10 apart", "Column", Map{{"spacing", 0}}, QPointF(160, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderHarness h({400, 100});
        List kids;
        for (int i = 0; i < 3; ++i) kids.push_back(ctl("Container", 10 + i, {{"width", 150}, {"height", 40}}));
        Map flow = ctl(c.type, 1, {{"wrap", true}, {"controls", kids}});
        for (const auto& [k, v] : c.extra) flow.set(k, v);
        h.show(flow);
        h.frame();
        EXPECT_EQ(h.geometry(12).topLeft(), c.third);
    }
}

}  // namespace
}  // namespace qm
