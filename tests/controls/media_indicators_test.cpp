// Icons and progress indicators in a real window: glyph colour and size, the look of an
// unknown icon, and where a progress value puts the indicator's edge.

#include <gtest/gtest.h>

#include "parsers/icon_table.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// Pixels of `color` inside `area` of the grabbed frame.
class IndicatorsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test here draws glyphs
    // after the fonts failed to register.
    void SetUp() override { ASSERT_TRUE(registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts"))); }
    RenderHarness h{{400, 300}};
};

TEST_F(IndicatorsTest, IconGlyphTakesItsSizeAndColour) {
    struct Case {
        const char* name;
        int set;
        double size;
        const char* color;
        QColor rgb;
    };
    const Case cases[] = {
        {"home", kMaterialIconSet, 48, "#ff0000", Qt::red},
        {"favorite_outlined", kMaterialIconSet, 24, "#0000ff", Qt::blue},
        {"heart_fill", kCupertinoIconSet, 64, "#00ff00", Qt::green},
    };
    // One window serves all the cases, and each show() puts the next icon in it. The box must
    // equal the requested size, so the glyph's square starts at the window's origin and the pixel
    // areas below can use plain coordinates.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto code = iconCode(c.set, c.name);
        // Must hold before `*code` is read below. As an ASSERT it also ends the remaining cases.
        ASSERT_TRUE(code);
        h.show(alone(ctl("Icon", 1, {{"icon", *code}, {"size", c.size}, {"color", c.color}})));
        EXPECT_EQ(h.geometry(1), QRectF(0, 0, c.size, c.size));
        const QImage img = h.grab();
        // The threshold grows with the square: at size 48 more than 230 of the 2304 pixels must be
        // near the colour.
        const int inside = countNear(img, QRect(0, 0, int(c.size), int(c.size)), c.rgb);
        // A glyph covers a good share of its square, and nothing is drawn outside it.
        EXPECT_GT(inside, int(c.size * c.size / 10));
        // The strip starts 2 pixels to the right of the square, so a softened edge does not count
        // as drawing outside.
        EXPECT_EQ(countNear(img, QRect(int(c.size) + 2, 0, 40, int(c.size)), c.rgb), 0);
    }
}

TEST_F(IndicatorsTest, UnknownIconShowsAnOutlinedBox) {
    h.show(alone(ctl("Icon", 1, {{"icon", (std::int64_t{1} << 16) | 0xFFFF}, {"size", 40}, {"color", "#ff0000"}})));
    EXPECT_EQ(h.geometry(1), QRectF(0, 0, 40, 40));
    const QImage img = h.grab();
    // The two checks work together: enough red shows that something was drawn, and a white centre
    // shows that it is not filled.
    EXPECT_GT(countNear(img, QRect(0, 0, 40, 40), Qt::red), 20);
    EXPECT_TRUE(near<8>(img.pixelColor(20, 20), Qt::white));  // outline only
}

TEST_F(IndicatorsTest, ProgressBarValueSetsTheIndicatorLength) {
    struct Case {
        const char* name;
        Map extra;
        double value;
        int gap;
    };
    const Case cases[] = {
        {"older look, no gap", Map{{"year_2023", true}}, 0.3, 0},
        {"current look with its track gap", Map{}, 0.5, 4},
        {"value beyond one is full", Map{{"year_2023", true}}, 1.7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Map bar{{"value", c.value}, {"width", 200}, {"bar_height", 10}, {"color", "#ff0000"}, {"bgcolor", "#0000ff"},
                {"stop_indicator_radius", 0}};
        // The case's own properties go in last, so they would replace a shared one of the same
        // name.
        for (const auto& [k, v] : c.extra) bar.set(k, v);
        h.show(alone(ctl("ProgressBar", 1, bar)));
        EXPECT_EQ(h.geometry(1), QRectF(0, 0, 200, 10));
        // A value of 0.3 puts the edge at 60, 0.5 at 100, and 1.7 is capped to 200. The samples
        // stay 6 pixels clear of the edge: for 0.5 with a gap of 4, red is read at 94, white at
        // 102 and blue at 110.
        const double edge = std::min(1.0, c.value) * 200;
        EXPECT_TRUE(near<8>(h.pixel({edge - 6, 5}), Qt::red));
        // A full bar has no track left, and the sample would fall outside its 200 pixels.
        if (edge < 200) {
            EXPECT_TRUE(near<8>(h.pixel({edge + c.gap + 6, 5}), Qt::blue));
        }
        if (c.gap) {
            EXPECT_TRUE(near<8>(h.pixel({edge + c.gap / 2.0, 5}), Qt::white));
        }
    }
}

TEST_F(IndicatorsTest, IndeterminateIndicatorsMove) {
    for (const char* type : {"ProgressBar", "ProgressRing", "CupertinoActivityIndicator"}) {
        SCOPED_TRACE(type);
        h.show(alone(ctl(type, 1, {{"width", 200}, {"color", "#ff0000"}})));
        // Cropped to the control, so only its own pixels can make the two images differ.
        const QImage before = h.grab().copy(h.geometry(1).toRect());
        h.pump(300);
        const QImage after = h.grab().copy(h.geometry(1).toRect());
        EXPECT_NE(before, after);
    }
    // A determinate ring stands still and has the default size.
    h.show(alone(ctl("ProgressRing", 1, {{"value", 0.25}})));
    // No width is given here, unlike in the loop above, so this is the size the ring chooses
    // itself.
    EXPECT_EQ(h.geometry(1).size(), QSizeF(36, 36));
    const QImage before = h.grab();
    h.pump(100);
    EXPECT_EQ(before, h.grab());
}

}  // namespace
}  // namespace qm
