// Markdown in a real window: headings, lists, highlighted code blocks and tables are drawn;
// link taps open the link when asked and are reported.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Exact match, unlike the tolerant comparisons of the harness: a pixel blended at the edge of a
// glyph does not count. rgb() ignores alpha.
int countColor(const QImage& img, QColor color) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).rgb() == color.rgb()) ++n;
    return n;
}

// Rows (from the top) that have any dark pixel: the text lines of the document.
std::vector<int> inkRows(const QImage& img) {
    // Rows come out in ascending order and each at most once, because the scan leaves a row at its
    // first dark pixel. The heading check relies on this to find consecutive rows.
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y).lightness() < 100) {
                rows.push_back(y);
                break;
            }
    return rows;
}

// Holds one of each block the test looks for. The blank lines separate the blocks, and the pipe
// table comes last, where only its handling differs between the two extension sets.
const char* kDocument =
    "# Title\n\n"
    "Some *text* with `code`.\n\n"
    "- one\n- two\n  - [x] done\n\n"
    "```python\ndef f(x):\n    return \"hi\"  # greet\n```\n\n"
    "| Name | Count |\n|------|------:|\n| a | 1 |\n| b | 2 |\n";

TEST(MarkdownTest, DocumentBlocksAreDrawn) {
    RenderHarness h({500, 500});
    struct Case {
        const char* name;
        const char* extensionSet;
        bool tableDrawn;
    };
    const Case cases[] = {
        {"github flavour", "gitHubFlavored", true},
        {"plain markdown keeps the table as text", "commonMark", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.show(alone(ctl("Markdown", 1, {{"value", kDocument}, {"extension_set", c.extensionSet},
                                          {"code_theme", "monokai"}, {"shrink_wrap", false}, {"fit_content", false}})));
        const QRectF box = h.geometry(1);
        EXPECT_EQ(box.width(), 500);
        // Cropped to the control, so the counts below see nothing else of the window.
        const QImage img = h.grab().copy(box.toRect());
        if (c.tableDrawn) h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/media_markdown.png"));
        // The code block sits on the theme's background, the full width.
        EXPECT_GT(countColor(img, QColor("#272822")), 500 * 30);
        // The heading is the tallest line: its first run of ink rows is taller than the body's.
        const auto rows = inkRows(img);
        ASSERT_FALSE(rows.empty());
        // Counts the first inked row itself, then each row that directly follows the one before.
        // Rows 12, 13, 14, 20 give 3: the jump to 20 ends the run.
        int firstRun = 1;
        while (firstRun < int(rows.size()) && rows[firstRun] == rows[firstRun - 1] + 1) ++firstRun;
        EXPECT_GE(firstRun, 16);
        // A drawn table has grid lines: long horizontal runs of the border colour.
        int gridRows = 0;
        for (int y = 0; y < img.height(); ++y) {
            int run = 0;
            // The comparison adds 1 for each matching pixel, so this is the row's total. A row
            // counts as a grid line from 41 such pixels on, which keeps a few stray pixels of that
            // grey from passing as a table.
            for (int x = 0; x < img.width(); ++x) run += img.pixelColor(x, y).rgb() == QColor("#c0c0c0").rgb();
            if (run > 40) ++gridRows;
        }
        // Checks both ways: the plain flavour must not show a single grid row.
        EXPECT_EQ(gridRows > 0, c.tableDrawn);
    }
}

TEST(MarkdownTest, LinkTapOpensAndReports) {
    RenderHarness h({400, 200});
    std::vector<Value> opened;
    // The session's hook is replaced with one that records the requested address, so the test can
    // count the openings.
    h.session().openUrl = [&](const Value& url) { opened.push_back(url); };
    struct Case {
        bool follow;
        std::size_t opens;
    };
    // The tap is reported in both cases; the flag decides only whether the link is also opened.
    for (const Case& c : {Case{false, 0}, Case{true, 1}}) {
        SCOPED_TRACE(c.follow);
        // The harness and the list are shared by both cases, so what the first one left would be
        // counted in the second.
        opened.clear();
        h.clearSent();
        h.show(alone(ctl("Markdown", 1, {{"value", "[link](https://example.org/x)"},
                                          {"auto_follow_links", c.follow},
                                          {"auto_follow_links_target", "_blank"},
                                          {"on_tap_link", true}})));
        // The text starts at the left edge, so 8 pixels in lands on the link's first letters.
        h.clickAt({8, h.geometry(1).center().y()});
        const auto events = h.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "tap_link");
        EXPECT_EQ(events[0].data, Value("https://example.org/x"));
        ASSERT_EQ(opened.size(), c.opens);
        if (c.opens) {
            // The target travels with the address in one map, not as a separate argument.
            EXPECT_EQ(opened[0], Value(Map{{"url", "https://example.org/x"}, {"target", "_blank"}}));
        }
    }
}

TEST(MarkdownTest, DraggingSelectsTextOfASelectableDocument) {
    RenderHarness h({400, 200});
    for (bool selectable : {false, true}) {
        SCOPED_TRACE(selectable);
        h.clearSent();
        h.show(alone(ctl("Markdown", 1, {{"value", "Hello world"}, {"selectable", selectable},
                                          {"on_selection_change", true}})));
        const double y = h.geometry(1).center().y();
        // Sends straight to the window and returns once the event is handled, so the calls below
        // run in order. `buttons` is what is held after the event: left during the press and the
        // moves, none on release.
        auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent e(type, at, h.window().mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(&h.window(), &e);
        };
        send(QEvent::MouseButtonPress, {1, y}, Qt::LeftButton);
        send(QEvent::MouseMove, {20, y}, Qt::LeftButton);
        // Ends one pixel inside the right edge, past the last letter, so that the whole text is
        // selected.
        send(QEvent::MouseMove, {h.geometry(1).right() - 1, y}, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {h.geometry(1).right() - 1, y}, Qt::NoButton);
        h.frame();
        const auto events = h.events();
        if (!selectable) {
            EXPECT_TRUE(events.empty());
            // The same drag on a document that is not selectable must stay silent, and there is no
            // event to examine.
            continue;
        }
        // Three mouse steps after the press, yet one report: the moves must not send their own.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "selection_change");
        EXPECT_EQ(events[0].data.asMap().get("text"), Value("Hello world"));
        const Map sel = events[0].data.asMap().get("selection").asMap();
        // "Hello world" has 11 characters, so the selection runs from 0 to 11, the end being one
        // past the last character. The drag went left to right, so the base is the smaller offset.
        EXPECT_EQ(sel.get("base_offset"), Value(0));
        EXPECT_EQ(sel.get("extent_offset"), Value(11));
        EXPECT_EQ(sel.get("collapsed"), Value(false));
        EXPECT_EQ(sel.get("normalized"), Value(true));
    }
}

TEST(MarkdownTest, DocumentImagesAreShownOrDescribed) {
    RenderHarness h({400, 200});
    // Removes its directory when it goes out of scope, so it has to live until the last case has
    // been drawn.
    QTemporaryDir dir;
    QImage red(30, 20, QImage::Format_ARGB32);
    // A new QImage has undefined pixels until it is filled.
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath("red.png")));
    struct Case {
        const char* name;
        std::string markdown;
        // Zero also selects the other branch below: no red at all, and some dark text in its
        // place.
        int redPixels;  // at least
    };
    const Case cases[] = {
        {"file", "![red](" + dir.filePath("red.png").toStdString() + ")", 30 * 20},
        {"missing file shows its description", "![red](/nonexistent/x.png)", 0},
        {"device shows its description", "![red](/dev/zero)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.show(alone(ctl("Markdown", 1, {{"value", c.markdown}})));
        const QImage img = h.grab().copy(h.geometry(1).toRect());
        const int reds = countColor(img, Qt::red);
        if (c.redPixels) {
            // The file holds 600 red pixels, and the exact match means they must arrive unblended
            // and not scaled down.
            EXPECT_GE(reds, c.redPixels);
        } else {
            EXPECT_EQ(reds, 0);
            EXPECT_FALSE(inkRows(img).empty());  // the description is written instead
        }
    }
}

}  // namespace
}  // namespace qm
