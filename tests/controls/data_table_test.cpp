// DataTable in a real window: the grid's geometry, sorting, selection by mouse and
// keyboard, cell taps, the select-all check box and the box decoration.

#include <gtest/gtest.h>

#include "parsers/icon_table.h"
#include "render/items/layout_items.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// A cell whose content is a fixed-size box, so column positions are known.
Map boxCell(std::int64_t id, double width = 100) {
    return ctl("DataCell", id, {{"content", ctl("Container", id + 5000, {{"width", width}, {"height", 20}})}});
}

// Columns 1..3 (the second sortable), rows 10, 20, 30 with cells id+1..id+3.
Map table(Map extra = {}) {
    List columns{ctl("DataColumn", 1, {{"label", "Name"}}), ctl("DataColumn", 2, {{"label", "Size"}, {"on_sort", true}}),
                 ctl("DataColumn", 3, {{"label", "Kind"}, {"numeric", true}})};
    List rows;
    for (std::int64_t r : {10, 20, 30})
        rows.push_back(ctl("DataRow", r, {{"cells", List{boxCell(r + 1), boxCell(r + 2), boxCell(r + 3)}}, {"on_select_change", true},
                                          {"selected", r == 20}}));
    Map props{{"columns", columns}, {"rows", rows}, {"sort_column_index", 1}, {"sort_ascending", true}};
    for (const auto& [k, v] : extra) props.set(k, v);
    return ctl("Column", 100, {{"controls", List{ctl("DataTable", 99, props)}}});
}


// Row r (0-based) is centred here: the 56 heading, then 1 of divider and 48 per row.
double rowY(int r) { return 56 + 1 + r * 49 + 24; }
// Columns are 100 wide, 24 from the edge and 56 apart.
double columnX(int c) { return 24 + c * 156 + 50; }

class DataTableTest : public ::testing::Test {
protected:
    void SetUp() override { registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts")); }
    RenderHarness h{{600, 400}};
};

TEST_F(DataTableTest, GeometrySortingAndRowSelection) {
    h.show(table());
    h.frame();
    EXPECT_EQ(h.geometry(99), QRectF(0, 0, 24 + 3 * 100 + 2 * 56 + 24, 56 + 3 * 49));
    EXPECT_EQ(h.geometry(11 + 5000), QRectF(24, rowY(0) - 10, 100, 20));
    EXPECT_EQ(h.geometry(32 + 5000), QRectF(24 + 156, rowY(2) - 10, 100, 20));

    h.clickAt({columnX(0), 28});  // a column without a sort handler
    h.clickAt({columnX(1), 28});  // the sorted column flips
    h.clickAt({columnX(1), rowY(0)});
    h.clickAt({columnX(2), rowY(1)});  // the selected row
    EXPECT_EQ(sent(h), (Sent{{2, "sort", Map{{"ci", 1}, {"asc", false}}},
                             {10, "select_change", Value(true)},
                             {20, "select_change", Value(false)}}));

    // A selected row is tinted with the primary colour; the others are not.
    const QImage img = h.grab();
    EXPECT_NE(img.pixelColor(int(columnX(0)) + 60, int(rowY(1))), img.pixelColor(int(columnX(0)) + 60, int(rowY(0))));
}

TEST_F(DataTableTest, SelectAllCheckBox) {
    struct Case {
        const char* name;
        bool handler;
        Sent expected;
    };
    const Case cases[] = {
        {"with a handler the table is told", true, {{99, "select_all", Value(true)}}},
        {"without one each unselected row is", false, {{10, "select_change", Value(true)}, {30, "select_change", Value(true)}}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Map extra{{"show_checkbox_column", true}};
        if (tc.handler) extra.set("on_select_all", true);
        h.show(table(extra));
        h.frame();
        h.clearSent();
        h.clickAt({12 + 9, 28});  // the heading's check box
        EXPECT_EQ(sent(h), tc.expected);
    }
}

TEST_F(DataTableTest, CellTapsAndKeyboard) {
    Map t = table();
    // The first row's second cell listens for taps: they go to the cell, not to the row.
    List rows = t.get("controls").asList()[0].asMap().get("rows").asList();
    Map row = rows[0].asMap();
    List cells = row.get("cells").asList();
    Map cell = cells[1].asMap();
    cell.set("on_tap", true);
    cell.set("on_tap_down", true);
    cells[1] = cell;
    row.set("cells", cells);
    rows[0] = row;
    Map tableProps = t.get("controls").asList()[0].asMap();
    tableProps.set("rows", rows);
    h.show(ctl("Column", 100, {{"controls", List{tableProps}}}));
    h.frame();
    h.clickAt({columnX(1), rowY(0)});
    const auto first = h.events();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].target, 12);
    EXPECT_EQ(first[0].name, "tap_down");
    EXPECT_EQ(first[1].name, "tap");

    // The click put the keyboard cursor on that cell: Left, Down and Space toggle the second
    // row; Up twice reaches the heading, where Right and Enter sort by the second column.
    h.clearSent();
    h.key(Qt::Key_Left);
    h.key(Qt::Key_Down);
    h.key(Qt::Key_Space);
    h.key(Qt::Key_Up);
    h.key(Qt::Key_Up);
    h.key(Qt::Key_Right);
    h.key(Qt::Key_Return);
    EXPECT_EQ(sent(h), (Sent{{20, "select_change", Value(false)}, {2, "sort", Map{{"ci", 1}, {"asc", false}}}}));
}

TEST_F(DataTableTest, LongTableScrolledToItsEnd) {
    // Rows far from the window leave the scene; scrolled into view they are back and take clicks.
    List rows;
    for (std::int64_t r = 0; r < 300; ++r)
        rows.push_back(ctl("DataRow", 1000 + r, {{"cells", List{ctl("DataCell", 5000 + r, {{"content", "row " + std::to_string(r)}})}},
                                                 {"on_select_change", true}}));
    h.show(ctl("Column", 100, {{"scroll", "auto"},
                               {"controls", List{ctl("DataTable", 99, {{"columns", List{ctl("DataColumn", 1, {{"label", "Name"}})}},
                                                                       {"rows", rows}})}}}));
    h.frame();
    auto* view = h.root().findChild<ScrollItem*>();
    ASSERT_NE(view, nullptr);
    view->setOffset(view->maxExtent());
    h.pump(50);
    h.clickAt({40, 400 - 24});
    EXPECT_EQ(sent(h), (Sent{{1299, "select_change", Value(true)}}));
    const QImage img = h.grab();
    EXPECT_GT(countNear(img, QRect(24, 400 - 40, 80, 30), QColor(0x1d, 0x1b, 0x20), 80), 10);  // its text is drawn
}

TEST_F(DataTableTest, DecorationAndLines) {
    struct Case {
        const char* name;
        Map props;
        QPoint probe;  // a point on the background, off the cells and lines
        QColor background;
    };
    const Case cases[] = {
        {"bgcolor only", {{"bgcolor", "#00FF00"}}, {10, 10}, QColor(0, 255, 0)},
        {"no decoration", {}, {10, 10}, QColor(255, 255, 255)},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        h.show(table(tc.props));
        h.frame();
        EXPECT_TRUE(colorsNear(h.pixel(tc.probe), tc.background, 8)) << h.pixel(tc.probe).name().toStdString();
    }

    // Vertical lines only: a line halfway between the first two columns, none across rows.
    h.show(table({{"vertical_lines", Map{{"color", "#FF0000"}, {"width", 2}}}}));
    h.frame();
    const QImage img = h.grab();
    const int between = 24 + 100 + 28;
    EXPECT_TRUE(colorsNear(img.pixelColor(between, int(rowY(1))), QColor(255, 0, 0), 30));
    EXPECT_EQ(countNear(img, QRect(24, int(rowY(1)) + 20, 90, 10), QColor(255, 0, 0), 60), 0);
}

}  // namespace
}  // namespace qm
