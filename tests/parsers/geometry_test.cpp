/*
 * Checks the arithmetic of placing a child by alignment and of applying insets, using small
 * rectangles whose results can be worked out by hand.
 */
#include "parsers/geometry.h"
#include "parsers/theme_colors.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(Geometry, AlignmentPlacesChildInsideRect) {
    struct Case {
        Alignment alignment;
        QRectF expected;
    };
    const QRectF box(10, 20, 100, 50);
    const QSizeF child(20, 10);
    // For (0.5, -0.5) the free space is 80 by 40, so x is 10 + 40 * 1.5 = 70 and y is 20 + 20 *
    // 0.5 = 30.
    for (const Case& c : {Case{Alignment::topLeft, {10, 20, 20, 10}}, Case{Alignment::center, {50, 40, 20, 10}},
                          Case{Alignment::bottomRight, {90, 60, 20, 10}}, Case{{0.5, -0.5}, {70, 30, 20, 10}}}) {
        EXPECT_EQ(c.alignment.inscribe(child, box), c.expected) << c.alignment.x << "," << c.alignment.y;
    }
}

TEST(Geometry, InsetsShrinkAndGrowWithoutGoingNegative) {
    const EdgeInsets insets{1, 2, 3, 4};
    EXPECT_EQ(insets.deflate(QRectF(0, 0, 10, 10)), QRectF(1, 2, 6, 4));
    // The insets take 4 by 6, more than the size has, so both dimensions stop at zero.
    EXPECT_EQ(insets.deflate(QSizeF(2, 2)), QSizeF(0, 0));
    EXPECT_EQ(insets.inflate(QSizeF(2, 2)), QSizeF(6, 8));
    EXPECT_EQ((EdgeInsetsDirectional{1, 2, 3, 4}.resolve(TextDirection::Rtl)), (EdgeInsets{3, 2, 1, 4}));
    EXPECT_EQ(std::hash<EdgeInsets>{}(EdgeInsets::all(2)), std::hash<EdgeInsets>{}(EdgeInsets{2, 2, 2, 2}));
}

}  // namespace
}  // namespace qm
