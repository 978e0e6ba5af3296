// The canvas in a real window: every shape kind drawn where it was asked for, dashes with
// their gaps, changes of one shape, size reports and captures.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <QPointer>

#include <array>
#include <string_view>

#include "controls/canvas_path.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// The extra entries are set after the colour, one at a time, which lets callers add things such as
// a dash pattern to a plain paint.
Map paint(const char* color, Map extra = {}) {
    Map p{{"color", color}};
    for (const auto& [k, v] : extra) p.set(std::string(k), v);
    return p;
}

// Style and width are written into extra last, so they win over entries of the same name passed by
// the caller.
Map stroke(const char* color, double width, Map extra = {}) {
    extra.set("style", "stroke");
    extra.set("stroke_width", width);
    return paint(color, std::move(extra));
}

// Encodes a plain one-colour picture as PNG in memory, so the image case needs no file on disk.
// The buffer writes straight into data, which is then copied out as bytes.
Value pngBytes(QColor color, QSize size) {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return Bytes(data.begin(), data.end());
}

// The canvas has the id 1 throughout these tests, so shapes and parents must use other ids. Size
// and handlers come in through extra.
Map canvas(List shapes, Map extra = {}) {
    Map c = ctl("Canvas", 1, {{"shapes", std::move(shapes)}});
    for (const auto& [k, v] : extra) c.set(std::string(k), v);
    return c;
}

const QColor kCssGreen(0, 128, 0), kWhite(255, 255, 255);

// One shape per case, checked at a point it must cover and, where there is one, at a point it must
// leave alone. The second point catches shapes that are too large, misplaced or filled when they
// should only be stroked.
TEST(CanvasRender, EveryShapeKindDrawsWhereAsked) {
    struct Case {
        const char* name;
        Map shape;
        QPointF inside;
        QColor color;
        QPointF outside;  // stays background
    };
    // Points are chosen from the geometry. The stroked circle's 6 px line covers x 127 to 133, so
    // 130 is blue and the centre white. The rounded rect is a circle of radius 40 around (90,
    // 100), and (53, 63) is about 52 away. The pie arc turns a quarter clockwise from the right,
    // which fills the part below and right of (100, 100). The triangle's long side runs where x +
    // y = 240: (60, 60) is inside, (180, 180) outside.
    const Case cases[] = {
        {"circle", ctl("Circle", 2, {{"x", 100}, {"y", 100}, {"radius", 30}, {"paint", paint("#ff0000")}}), {100, 100}, kRed, {100, 140}},
        {"stroked circle", ctl("Circle", 2, {{"x", 100}, {"y", 100}, {"radius", 30}, {"paint", stroke("#0000ff", 6)}}),
         {130, 100}, kBlue, {100, 100}},
        {"rect", ctl("Rect", 2, {{"x", 50}, {"y", 60}, {"width", 80}, {"height", 40}, {"paint", paint("#008000")}}), {90, 80}, kCssGreen, {140, 80}},
        {"rounded rect corner", ctl("Rect", 2, {{"x", 50}, {"y", 60}, {"width", 80}, {"height", 80}, {"border_radius", 40}, {"paint", paint("#008000")}}),
         {90, 100}, kCssGreen, {53, 63}},
        {"oval", ctl("Oval", 2, {{"x", 20}, {"y", 40}, {"width", 200}, {"height", 40}, {"paint", paint("#ff0000")}}), {120, 60}, kRed, {120, 90}},
        {"pie arc", ctl("Arc", 2, {{"x", 50}, {"y", 50}, {"width", 100}, {"height", 100}, {"start_angle", 0}, {"sweep_angle", 1.5707963},
                                   {"use_center", true}, {"paint", paint("#0000ff")}}),
         {120, 120}, kBlue, {80, 80}},
        {"path triangle", ctl("Path", 2, {{"elements", List{Map{{"_type", "MoveTo"}, {"x", 20}, {"y", 20}},
                                                             Map{{"_type", "LineTo"}, {"x", 220}, {"y", 20}},
                                                             Map{{"_type", "LineTo"}, {"x", 20}, {"y", 220}},
                                                             Map{{"_type", "Close"}}}},
                                          {"paint", paint("#ff0000")}}),
         {60, 60}, kRed, {180, 180}},
        {"polygon points", ctl("Points", 2, {{"points", List{List{20, 150}, List{300, 150}}}, {"point_mode", "Polygon"}, {"paint", stroke("#0000ff", 8)}}),
         {160, 150}, kBlue, {160, 170}},
        {"shadow", ctl("Shadow", 2, {{"path", List{Map{{"_type", "Rect"}, {"x", 50}, {"y", 50}, {"width", 100}, {"height", 100}}}},
                                     {"elevation", 8}, {"color", "black"}}),
         {100, 100}, QColor(160, 160, 160), {300, 250}},
        {"colour fill", ctl("Color", 2, {{"color", "#008000"}}), {10, 10}, kCssGreen, {-1, -1}},
        {"paint fill with gradient", ctl("Fill", 2, {{"paint", Map{{"gradient", Map{{"_type", "linear"}, {"begin", List{0, 0}}, {"end", List{400, 0}},
                                                                                {"colors", List{"#ff0000", "#0000ff"}}}}}}}),
         {2, 150}, kRed, {-1, -1}},
        {"image", ctl("Image", 2, {{"src", pngBytes(Qt::blue, {40, 30})}, {"x", 200}, {"y", 100}}), {220, 115}, kBlue, {250, 115}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so no pixels or decoded image can carry over from the one
        // before.
        RenderHarness h({400, 300});
        h.show(canvas(List{c.shape}));
        h.frame();
        h.pump(50);  // image shapes decode, then draw
        EXPECT_TRUE(colorsNear(h.pixel(c.inside), c.color, 60)) << h.pixel(c.inside).name().toStdString();
        // A negative x marks the fills that cover the whole canvas and so have no outside point.
        if (c.outside.x() >= 0) {
            EXPECT_TRUE(colorsNear(h.pixel(c.outside), kWhite, 30)) << h.pixel(c.outside).name().toStdString();
        }
    }
}

// The pattern starts at the line's own start, x = 10, and repeats every 30. The samples sit in the
// middle of dashes and gaps, where soft edges cannot disturb the colour.
TEST(CanvasRender, DashedLineLeavesGaps) {
    RenderHarness h({400, 300});
    h.show(canvas(List{ctl("Line", 2, {{"x1", 10}, {"y1", 100}, {"x2", 310}, {"y2", 100},
                                         {"paint", stroke("#0000ff", 6, {{"stroke_dash_pattern", List{20, 10}}})}})}));
    h.frame();
    // Dashes over 10-30, 40-60, 70-90...; gaps over 30-40, 60-70.
    for (double x : {20.0, 50.0, 80.0}) EXPECT_TRUE(colorsNear(h.pixel({x, 100}), kBlue, 40)) << x;
    for (double x : {35.0, 65.0, 95.0}) EXPECT_TRUE(colorsNear(h.pixel({x, 100}), kWhite, 40)) << x;
}

TEST(CanvasPaths, DashesAndArcs) {
    // A [10, 5] pattern on a 30-unit line draws 0-10 and 15-25.
    QPainterPath line;
    line.moveTo(0, 0);
    line.lineTo(30, 0);
    const QPainterPath dashed = dashPath(line, {10, 5});
    // Turns the path back into start and end positions. A move opens a new piece and a later
    // element extends its end; this relies on the path beginning with a move, since back() needs a
    // piece to exist. On the 30-unit line the second gap runs from 25 to 30, so no third piece
    // follows.
    std::vector<std::pair<double, double>> pieces;
    for (int i = 0; i < dashed.elementCount(); ++i) {
        const auto e = dashed.elementAt(i);
        if (e.isMoveTo()) pieces.emplace_back(e.x, e.x);
        else pieces.back().second = e.x;
    }
    EXPECT_EQ(pieces, (std::vector<std::pair<double, double>>{{0, 10}, {15, 25}}));
    // Patterns without a positive length draw the outline whole rather than loop.
    EXPECT_EQ(dashPath(line, {0, 0}), line);
    EXPECT_EQ(dashPath(line, {-3}), line);

    // An ArcTo from (0, 0) to (100, 0): clockwise passes above on screen, "false" (text) below.
    auto arc = [](Value clockwise) {
        // The end points are 100 apart and the radius is 50, so the arc is exactly a half circle
        // and its middle lies 50 from the straight line. Both directions then differ only in the
        // sign of y, which grows downwards.
        return parsePathElements(List{Map{{"_type", "MoveTo"}, {"x", 0}, {"y", 0}},
                                      Map{{"_type", "ArcTo"}, {"x", 100}, {"y", 0}, {"radius", 50}, {"clockwise", clockwise}}});
    };
    EXPECT_NEAR(arc(true).pointAtPercent(0.5).y(), -50, 1);
    EXPECT_NEAR(arc("false").pointAtPercent(0.5).y(), 50, 1);
    // Text is accepted for the flag as well as a boolean, and its case does not matter.
    EXPECT_NEAR(arc("TRUE").pointAtPercent(0.5).y(), -50, 1);
    // A sub-path is its own path, shifted.
    const QPainterPath sub = parsePathElements(List{Map{{"_type", "SubPath"}, {"x", 10}, {"y", 20},
                                                        {"elements", List{Map{{"_type", "Rect"}, {"width", 5}, {"height", 5}}}}}});
    // The inner rect gives no position and so starts at the sub-path's own origin. The shift alone
    // puts it at (10, 20).
    EXPECT_EQ(sub.boundingRect(), QRectF(10, 20, 5, 5));
}

TEST(CanvasRender, TextAlignmentPlacesTheBoxAroundThePoint) {
    // Centred on its point, the text covers both sides of it; top-left aligned, only below right.
    auto redAround = [](Map alignment) {
        // Each call draws in its own window, so the counts for one alignment cannot include text
        // from the other.
        RenderHarness h({400, 300});
        h.show(canvas(List{ctl("Text", 2, {{"x", 200}, {"y", 150}, {"value", "WWWW"}, {"alignment", std::move(alignment)},
                                           {"style", Map{{"size", 40}, {"color", "#ff0000"}, {"weight", "bold"}}}})}));
        h.frame();
        const QImage img = h.grab();
        // Red pixels in the four quarters around the point (200, 150), in the order top left, top
        // right, bottom left, bottom right. Index 3 is therefore the quarter below and to the
        // right.
        return std::array<int, 4>{countNear(img, QRect(100, 100, 100, 50), kRed, 80), countNear(img, QRect(200, 100, 100, 50), kRed, 80),
                                  countNear(img, QRect(100, 150, 100, 50), kRed, 80), countNear(img, QRect(200, 150, 100, 50), kRed, 80)};
    };
    // Alignment runs from -1 to 1 on each axis: 0 puts the middle of the text box on the point,
    // and -1 puts its left or top edge there.
    const auto centred = redAround(Map{{"x", 0}, {"y", 0}});
    for (int quarter : centred) EXPECT_GT(quarter, 20);
    const auto topLeft = redAround(Map{{"x", -1}, {"y", -1}});
    EXPECT_EQ(topLeft[0] + topLeft[1] + topLeft[2], 0);
    EXPECT_GT(topLeft[3], 20);
}

// The green rect lies under both circles, so a correctly cleared place shows green. White would
// mean that the shapes beneath were not drawn again, and red that the old circle was left behind.
TEST(CanvasRender, OneChangedShapeRedrawsItsOldAndNewPlace) {
    RenderHarness h({400, 300});
    h.show(canvas(List{ctl("Rect", 2, {{"x", 0}, {"y", 0}, {"width", 400}, {"height", 300}, {"paint", paint("#008000")}}),
                       ctl("Circle", 3, {{"x", 100}, {"y", 100}, {"radius", 30}, {"paint", paint("#ff0000")}}),
                       ctl("Circle", 4, {{"x", 300}, {"y", 200}, {"radius", 30}, {"paint", paint("#0000ff")}})}));
    h.frame();
    ASSERT_TRUE(colorsNear(h.pixel({100, 100}), kRed, 40));
    // Taken after the first frame, so the comparison below counts only what the update causes: one
    // more build of the canvas for one changed shape.
    const int builds = h.widget(1)->buildCount();

    h.update(3, Map{{"x", 200}});
    h.frame();
    EXPECT_TRUE(colorsNear(h.pixel({100, 100}), kCssGreen, 40));  // no trace where it was
    EXPECT_TRUE(colorsNear(h.pixel({200, 100}), kRed, 40));
    EXPECT_TRUE(colorsNear(h.pixel({300, 200}), kBlue, 40));   // others untouched
    EXPECT_EQ(h.widget(1)->buildCount(), builds + 1);

    // A shape that leaves the drawing clears its place too.
    h.update(3, Map{{"visible", false}});
    h.frame();
    EXPECT_TRUE(colorsNear(h.pixel({200, 100}), kCssGreen, 40));
}

// Shapes are drawn in list order. The second circle has no x, so the pass stops there: the first
// one stays on screen and the blue one after it is never reached, nor is the unknown type at the
// end.
TEST(CanvasRender, AShapeMissingACoordinateEndsThePass) {
    RenderHarness h({400, 300});
    h.show(canvas(List{ctl("Circle", 2, {{"x", 100}, {"y", 100}, {"radius", 30}, {"paint", paint("#ff0000")}}),
                       ctl("Circle", 3, {{"y", 100}, {"radius", 30}}),
                       ctl("Circle", 4, {{"x", 300}, {"y", 100}, {"radius", 30}, {"paint", paint("#0000ff")}}),
                       ctl("Sparkle", 5)}));
    h.frame();
    EXPECT_TRUE(colorsNear(h.pixel({100, 100}), kRed, 40));
    EXPECT_TRUE(colorsNear(h.pixel({300, 100}), kWhite, 30));
}

// The interval is measured on a clock the test moves by hand, which makes "too early" and "late
// enough" exact. The lambda reads now by reference, so raising the variable is enough to let time
// pass.
TEST(CanvasRender, ResizeReportsFollowTheInterval) {
    std::int64_t now = 1000;
    RenderHarness h({400, 300});
    h.session().clockMs = [&] { return now; };
    // The canvas sits in a column so that its own width and height decide its size, and so that it
    // can later be replaced by updating the parent.
    h.show(ctl("Column", 10, {{"controls", List{canvas({}, {{"on_resize", true}, {"resize_interval", 10}, {"width", 100}, {"height", 50}})}}}));
    h.frame();
    // Collects the sizes of all resize reports so far, oldest first, leaving out other events.
    auto resizes = [&] {
        std::vector<std::pair<double, double>> out;
        for (const auto& e : h.events())
            if (e.name == "resize") out.emplace_back(e.data["w"].toDouble().value(), e.data["h"].toDouble().value());
        return out;
    };
    // The first layout is reported at once, at clock 1000, without waiting for the interval.
    ASSERT_EQ(resizes(), (std::vector<std::pair<double, double>>{{100, 50}}));
    // Two changes 5 ms apart: the first goes (the interval passed), the second waits for it.
    now += 20;
    h.update(1, Map{{"width", 120}});
    h.frame();
    now += 5;
    h.update(1, Map{{"width", 140}});
    h.frame();
    // The report at 1020 came 20 after the first and went out. The change at 1025 is only 5 later,
    // under the interval of 10, so the count is still two.
    EXPECT_EQ(resizes().size(), 2u);
    // The clock must pass the interval and the event loop must run as well, because the waiting
    // report is sent later and not by another update.
    now += 20;
    h.pump(40);
    EXPECT_EQ(resizes().back(), std::make_pair(140.0, 50.0));

    // Replaced by a control of another type under the same id while a report waits: the
    // canvas's renderer goes at once, its item later. Kept alive here past the report's
    // time, the item must not call into the renderer that is gone (a use after free that
    // the sanitized run reports).
    now += 5;
    h.update(1, Map{{"width", 160}});
    h.frame();
    // Still holds the count from before the change to 160, whose report is now waiting. It is the
    // baseline for showing that this report is never sent.
    const std::size_t sent = resizes().size();
    QPointer<QQuickItem> item;
    // The item is found by its class name through the meta-object. The QPointer turns null if the
    // item is destroyed, which keeps the check and the final delete valid in either case.
    for (auto* child : h.widget(1)->findChildren<QQuickItem*>())
        if (std::string_view(child->metaObject()->className()) == "qm::CanvasItem") item = child;
    ASSERT_TRUE(item);
    h.update(10, Map{{"controls", List{ctl("Text", 1, {{"value", "gone"}})}}});
    // Takes back the pending deleteLater, so the item outlives its renderer while the events are
    // pumped below.
    QCoreApplication::removePostedEvents(item, QEvent::DeferredDelete);
    now += 20;
    h.pump(40);
    EXPECT_EQ(resizes().size(), sent);
    // With its deferred deletion cancelled nobody else will free the item, so the test does it
    // here.
    delete item.data();
}

TEST(CanvasRender, CaptureKeepsWhatWasDrawn) {
    RenderHarness h({400, 300});
    // The fractional width tests rounding in the capture: at a pixel ratio of 2, 100.5 by 50
    // becomes exactly 201 by 100 pixels.
    h.show(ctl("Column", 10, {{"controls", List{canvas({}, {{"width", 100.5}, {"height", 50}})}}}));
    h.frame();
    // Nothing to capture yet.
    EXPECT_FALSE(h.call(1, "capture").isError());
    EXPECT_TRUE(h.call(1, "get_capture").value.isNull());

    h.update(1, Map{{"shapes", List{ctl("Circle", 2, {{"x", 25}, {"y", 25}, {"radius", 20}, {"paint", paint("#ff0000")}})}}});
    h.frame();
    ASSERT_FALSE(h.call(1, "capture", Map{{"pixel_ratio", 2}}).isError());
    const MethodResult png = h.call(1, "get_capture");
    ASSERT_TRUE(png.value.isBytes());
    const Bytes& bytes = png.value.asBytes();
    QImage img;
    ASSERT_TRUE(img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG"));
    EXPECT_EQ(img.size(), QSize(201, 100));
    // The circle's centre at (25, 25) lands on (50, 50) in the doubled picture. The pixel at (190,
    // 90) was never drawn on and must be transparent, not white like the window.
    EXPECT_TRUE(colorsNear(img.pixelColor(50, 50), kRed, 30));
    EXPECT_EQ(img.pixelColor(190, 90).alpha(), 0);

    // The shapes can go: the captured picture stays on screen, until it is cleared.
    h.update(1, Map{{"shapes", List{}}});
    h.frame();
    // The canvas is placed by its column, so the window position is worked out from its geometry
    // and not assumed to be the origin.
    const QPointF centre = h.geometry(1).topLeft() + QPointF(25, 25);
    EXPECT_TRUE(colorsNear(h.pixel(centre), kRed, 40));
    // Clearing removes the picture from the screen and also from what get_capture returns.
    EXPECT_FALSE(h.call(1, "clear_capture").isError());
    h.frame();
    EXPECT_TRUE(colorsNear(h.pixel(centre), kWhite, 30));
    EXPECT_TRUE(h.call(1, "get_capture").value.isNull());
    EXPECT_EQ(h.call(1, "explode").error.value_or(""), "Unknown Canvas method: explode");
}

}  // namespace
}  // namespace qm
