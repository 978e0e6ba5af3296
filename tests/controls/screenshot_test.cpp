// Screenshot in a real window: its content captured as PNG at a pixel ratio, null when
// there is nothing on screen, and unknown methods.

#include <gtest/gtest.h>

#include "tests/render/render_harness.h"

namespace qm {
namespace {

TEST(ScreenshotTest, CapturesContentAsPng) {
    RenderHarness h({300, 200});
    h.show(ctl("Column", 100, {{"controls", List{ctl("Screenshot", 1, {{"content", ctl("Container", 2, {{"width", 50}, {"height", 30},
                                                                                                     {"bgcolor", "#FF0000"}})}}),
                                                  ctl("Screenshot", 3, {{"content", ctl("Text", 4, {{"value", "x"}, {"visible", false}})}})}}}));
    h.frame();
    struct Case {
        double ratio;
        QSize size;
    };
    for (const Case& tc : {Case{1.0, {50, 30}}, Case{2.0, {100, 60}}}) {
        SCOPED_TRACE(tc.ratio);
        const MethodResult shot = h.invoke(1, "capture", {{"pixel_ratio", tc.ratio}, {"delay", 0}});
        ASSERT_FALSE(shot.isError());
        ASSERT_TRUE(shot.value.isBytes());
        const Bytes& bytes = shot.value.asBytes();
        QImage image;
        ASSERT_TRUE(image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "PNG"));
        EXPECT_EQ(image.size(), tc.size);
        EXPECT_TRUE(colorsNear(image.pixelColor(image.width() / 2, image.height() / 2), QColor(255, 0, 0), 4));
    }
    EXPECT_TRUE(h.invoke(3, "capture").value.isNull());  // nothing on screen
    EXPECT_EQ(*h.invoke(1, "grab").error, "Unknown Screenshot method: grab");
}

}  // namespace
}  // namespace qm
