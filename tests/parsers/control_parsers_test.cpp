/*
 * Builds one control from a map of mixed values, then reads its properties back by name through
 * the getter for each type. A readable value is converted, an absent one gives a default, and a
 * value of the wrong kind throws TypeError. The control is only read after it is built, so the
 * checks do not depend on their order.
 */
#include "parsers/control_parsers.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

ControlPtr container() {
    // The Text control sits in the "_b" entry of another control, which gives the test a wrapper
    // to see through when it asks for the content.
    const Map component{{"_c", "C"}, {"_i", 2}, {"_b", Map{{"_c", "Text"}, {"_i", 3}, {"value", "hi"}}}};
    return Control::fromMap(Map{{"_c", "Container"},
                                {"_i", 1},
                                {"bgcolor", "red,0.5"},
                                {"padding", 10},
                                {"margin", Map{{"left", 4}}},
                                {"width", 120},
                                {"opacity", "0.25"},
                                {"alignment", Map{{"x", 1}, {"y", -1}}},
                                {"border_radius", Map{{"top_left", 3}}},
                                {"animate", 250},
                                {"expand", true},
                                {"key", Map{{"_type", "scroll"}, {"value", "section-2"}}},
                                {"url", "https://example.org/docs"},
                                {"content", component},
                                {"blend", Map{{"bad", 1}}},
                                {"clip_behavior", "ANTIALIAS"}},
                            nullptr);
}

TEST(ControlParsers, ReadNamedPropertiesThroughTheControl) {
    const ControlPtr c = container();
    // Red is F44336, and opacity 0.5 gives alpha 127.5, rounded to 128, which is 0x80.
    EXPECT_EQ(getColor(*c, "bgcolor", nullptr), QColor::fromRgba(0x80F44336));
    EXPECT_EQ(getColor(*c, "missing", nullptr, QColor(1, 2, 3)), QColor(1, 2, 3));
    EXPECT_EQ(getEdgeInsets(*c, "padding"), EdgeInsets::all(10));
    // Sides missing from the map are zero, so only left is set.
    EXPECT_EQ(getEdgeInsets(*c, "margin"), (EdgeInsets{4, 0, 0, 0}));
    EXPECT_EQ(getDouble(*c, "width", 0), 120.0);  // an integer read as a real
    EXPECT_EQ(getString(*c, "width"), "120");     // any value reads as text
    EXPECT_EQ(getAlignment(*c, "alignment"), Alignment::topRight);
    EXPECT_EQ(getBorderRadius(*c, "border_radius")->topLeft, Radius::circular(3));
    EXPECT_EQ(getAnimation(*c, "animate")->duration, Duration::fromMillis(250));
    EXPECT_EQ(getExpand(*c), 1);
    EXPECT_EQ(getKey(*c), (ControlKey{ControlKey::Kind::Scroll, "section-2"}));
    EXPECT_EQ(getUrl(*c)->url, "https://example.org/docs");
    EXPECT_EQ(getClipBehavior(*c, "clip_behavior"), Clip::AntiAlias);
    EXPECT_EQ(getStackFit(*c, "fit"), StackFit::Loose);  // fixed default
    // Component values are unwrapped to the control they show.
    auto shown = Control::controlOf(c->get("content"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->type(), "Text");
    // The wrong kind is an error for the control's build, not a silent default.
    EXPECT_THROW(getDouble(*c, "blend", 0), TypeError);
    // bgcolor holds a string, which insets reject even though they accept a number or a map.
    EXPECT_THROW(getEdgeInsets(*c, "bgcolor"), TypeError);
}

}  // namespace
}  // namespace qm
