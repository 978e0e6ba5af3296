// Text in a real window: overflow endings, span hit testing and the events spans send.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>

#include "controls/text_rich.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Looks through the descendants of the widget built for control `id` and returns the first
// RichTextItem, or null when the control has no widget or no such descendant. Callers check for
// null before they use the item.
RichTextItem* richText(RenderHarness& h, std::int64_t id) {
    ControlWidget* w = h.widget(id);
    return w ? w->findChild<RichTextItem*>() : nullptr;
}

// Has to overflow even two lines of 150 px at 16 px type, because the two-line case below expects
// it to be cut there as well.
const QString kLong = QStringLiteral("The quick brown fox jumps over the lazy dog again and again");

TEST(TextTest, OverflowKeepsToTheWidthAndEndsAsAsked) {
    struct Case {
        const char* what;
        Map props;
        bool ellipsis;
        int lines;
    };
    const Case cases[] = {
        {"ellipsis on one line", Map{{"max_lines", 1}, {"overflow", "ellipsis"}}, true, 1},
        {"ellipsis after two lines", Map{{"max_lines", 2}, {"overflow", "ellipsis"}}, true, 2},
        {"no wrap with ellipsis", Map{{"no_wrap", true}, {"overflow", "ellipsis"}}, true, 1},
        {"fade clips without an ellipsis", Map{{"max_lines", 1}, {"overflow", "fade"}}, false, 1},
    };
    // Each case gets a window of its own, so no layout or text item carries over from the case
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderHarness h({400, 300});
        Map text = ctl("Text", 2, {{"value", kLong.toStdString()}, {"size", 16}});
        // The case's own properties go on top of the shared value and size, so a case states just
        // what makes it differ.
        for (const auto& [k, v] : c.props) text.set(k, v);
        h.show(alone(ctl("Container", 1, {{"width", 150}, {"content", text}})));
        h.frame();
        RichTextItem* item = richText(h, 2);
        ASSERT_NE(item, nullptr);
        EXPECT_LE(h.geometry(2).width(), 150.0);
        const QString shown = item->visibleText();
        // U+2026 is the single ellipsis character. The comparison works both ways: the fade case
        // fails if an ellipsis does turn up.
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.ellipsis) << shown.toStdString();
        // This holds for the fade case too, so visibleText() has to leave out what was cut and may
        // not simply return the full value.
        EXPECT_LT(shown.size(), kLong.size());
        if (c.ellipsis) {
            // What is drawn before the ellipsis is the start of the text.
            EXPECT_TRUE(kLong.startsWith(shown.chopped(1).trimmed()));
        }
        // The expected height comes from the default font at the same 16 px size, not from a fixed
        // number, so it follows the fonts of the machine. The tolerance is 2 px per line: a
        // two-line case may be off by 4 px.
        EXPECT_NEAR(h.geometry(2).height(), QFontMetricsF([] {
                        QFont f;
                        f.setPixelSize(16);
                        return f;
                    }()).lineSpacing() * c.lines,
                    c.lines * 2.0);
    }
}

// Clicks at x positions computed from font metrics and checks which span, if any, the click event
// names. The text has to stay on one line, as every position shares the same y.
TEST(TextTest, ClickOnASpanSendsClickFromThatSpan) {
    RenderHarness h({400, 300});
    // The three spans differ in their handlers: 3 takes clicks, 4 takes clicks and hover, 5 takes
    // nothing. That lets the cases tell a hit on a silent span from a hit on its neighbour.
    const List spans{ctl("TextSpan", 3, {{"text", "AAAAAAAA"}, {"on_click", true}}),
                     ctl("TextSpan", 4, {{"text", "BBBBBBBB"}, {"on_click", true}, {"on_enter", true}, {"on_exit", true}}),
                     ctl("TextSpan", 5, {{"text", "CCCCCCCC"}})};
    h.show(alone(ctl("Text", 2, {{"value", "> "}, {"size", 20}, {"spans", spans}})));
    h.frame();
    RichTextItem* item = richText(h, 2);
    ASSERT_NE(item, nullptr);
    const QRectF box = h.geometry(2);
    // Where each span's text sits, measured with the same font.
    QFont f;
    f.setPixelSize(20);
    const QFontMetricsF fm(f);
    // The plain value is drawn before the spans, so the first span begins after the width of "> ".
    // Each later start adds the width of the span before it.
    const double startA = fm.horizontalAdvance("> ");
    const double startB = startA + fm.horizontalAdvance("AAAAAAAA");
    const double startC = startB + fm.horizontalAdvance("BBBBBBBB");
    const double y = box.center().y();
    struct Case {
        const char* what;
        double x;
        std::int64_t target;  // 0: no event
    };
    // The offsets stay clear of the borders between spans: 10 px into a span, or 3 px before its
    // end, so small rounding differences in the layout cannot change the target.
    const Case cases[] = {
        {"plain value", fm.horizontalAdvance(">") / 2, 0},
        {"first span", startA + 10, 3},
        {"second span", startB + 10, 4},
        {"end of the second span", startC - 3, 4},
        {"span without a handler", startC + 10, 0},
        {"past the text", startC + fm.horizontalAdvance("CCCCCCCC") + 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one window, so events of the previous click have to go before the next
        // one.
        h.clearSent();
        h.clickAt({box.left() + c.x, y});
        h.pump(20);
        // Keeps the targets of click events alone. The second span also listens for enter and
        // exit, and the pointer reaching it may add such events to the list.
        std::vector<std::int64_t> clicked;
        for (const auto& e : h.events())
            if (e.name == "click") clicked.push_back(e.target);
        if (c.target) EXPECT_EQ(clicked, std::vector<std::int64_t>{c.target});
        else EXPECT_TRUE(clicked.empty());
    }

    // Hover in and out of the second span.
    h.clearSent();
    // The last case clicked beyond the text, so this move is a fresh entry into the second span.
    // The next move stays inside the same Text control, so the exit has to come from changing
    // spans, not from leaving the control.
    h.moveMouse({box.left() + startB + 10, y});
    h.pump(20);
    h.moveMouse({box.left() + startA + 10, y});
    h.pump(20);
    std::vector<std::string> hover;
    for (const auto& e : h.events())
        if (e.target == 4) hover.push_back(e.name);
    // Comparing the whole list demands exactly one enter followed by one exit; a repeated event
    // would fail as well.
    EXPECT_EQ(hover, (std::vector<std::string>{"enter", "exit"}));
}

TEST(TextTest, SelectableTextReportsTheSelection) {
    RenderHarness h({400, 300});
    h.show(alone(ctl("Text", 2, {{"value", "select me please"}, {"size", 20}, {"selectable", true},
                                 {"on_selection_change", true}})));
    h.frame();
    RichTextItem* item = richText(h, 2);
    ASSERT_NE(item, nullptr);
    QFont f;
    f.setPixelSize(20);
    // The width of the first nine characters, so a drag that ends here should stop just after
    // "me".
    const double end = QFontMetricsF(f).horizontalAdvance("select me");
    const QRectF box = h.geometry(2);
    // Builds the mouse event by hand and delivers it straight to the window. sendEvent returns
    // after delivery and does not take ownership, so the event can live on the stack. `buttons` is
    // the state after the event, which is why the release passes NoButton.
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, h.window().mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QGuiApplication::sendEvent(&h.window(), &e);
    };
    const double y = box.center().y();
    // One pixel inside the left edge falls in the near half of the first letter, so the selection
    // starts at offset 0.
    send(QEvent::MouseButtonPress, {box.left() + 1, y}, Qt::LeftButton);
    send(QEvent::MouseMove, {box.left() + end / 2, y}, Qt::LeftButton);
    send(QEvent::MouseMove, {box.left() + end, y}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {box.left() + end, y}, Qt::NoButton);
    h.pump(20);
    EXPECT_EQ(item->selectedText(), "select me");
    std::vector<Value> changes;
    for (const auto& e : h.events())
        if (e.name == "selection_change") changes.push_back(e.data);
    // The drag passes through a halfway point, yet one event is expected for the whole gesture,
    // carrying the final selection.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]["selected_text"], Value("select me"));
    EXPECT_EQ(changes[0]["selection"]["base_offset"], Value(0));
    // "select me" has 6 + 1 + 2 = 9 characters; the extent is the offset just after the last one
    // selected.
    EXPECT_EQ(changes[0]["selection"]["extent_offset"], Value(9));
}

// Plain text keeps only its glyphs once drawn; every later change must still draw the text
// anew, in its colour and within its box.
TEST(TextTest, PlainTextRedrawsEachChangeWithinItsBox) {
    RenderHarness h({400, 300});
    h.show(alone(ctl("Container", 1, {{"width", 300}, {"content", ctl("Text", 2, {{"value", "Hello world hello world"},
                                                                                   {"size", 20}, {"color", "#ff0000"}})}})));
    h.frame();
    struct Step {
        const char* what;
        std::int64_t id;
        Map props;
        QColor color;
        bool wraps;  // onto more lines than before
    };
    // The steps build on each other in one window. The narrower box changes the container alone,
    // so the text must still be drawn in the blue set by the step before.
    const Step steps[] = {
        {"first paint", 2, {}, QColor(255, 0, 0), false},
        {"colour only", 2, {{"color", "#0000ff"}}, QColor(0, 0, 255), false},
        {"narrower box", 1, {{"width", 80}}, QColor(0, 0, 255), true},
        {"new value", 2, {{"value", "Hi"}, {"color", "#00a000"}}, QColor(0, 160, 0), false},
    };
    // Height of the text after the previous step. The first step does not wrap, so the initial 0
    // is never compared.
    double lastHeight = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The first step has no properties and therefore checks the initial paint without any
        // update.
        if (!s.props.empty()) h.update(s.id, s.props);
        h.frame();
        // Rounds outwards to whole pixels, so a pixel the box covers in part counts as inside.
        const QRect box = h.geometry(2).toAlignedRect();
        const QImage shot = h.grab();
        EXPECT_GT(countNear(shot, box, s.color, 60), 20);
        // Nothing of it outside its box: the rest of the window stays white.
        const QRect rest(box.right() + 2, 0, 400 - box.right() - 2, 300);
        // The strip starts one full column after the box, since QRect::right() is the last column
        // inside it. The tolerance is wider here than inside, 100 against 60, so fainter traces of
        // the colour count too.
        EXPECT_EQ(countNear(shot, rest, s.color, 100), 0);
        if (s.wraps) {
            // A second line would about double the height, so a factor of 1.5 tells real wrapping
            // from small differences in measuring.
            EXPECT_GT(h.geometry(2).height(), lastHeight * 1.5);
        }
        lastHeight = h.geometry(2).height();
    }
}

}  // namespace
}  // namespace qm
