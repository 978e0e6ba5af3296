// The pure box layouts: constraints in, sizes and offsets out.

#include <gtest/gtest.h>

#include "render/layout/box_constraints.h"
#include "render/layout/flex_layout.h"

namespace qm {
namespace {

// A child that wants a fixed natural size and takes whatever the constraints force.
struct Fixed {
    QSizeF natural;
};

// What one layout run produced, with `given` and `sizes` indexed like the children: the
// constraints each child received and the size it took under them.
struct Laid {
    BoxLayoutResult result;
    std::vector<BoxConstraints> given;
    std::vector<QSizeF> sizes;
};

// `specs` and `kids` run in parallel and must have equal length, because the index that layoutFlex
// passes for a spec is used to look up the kid.
Laid runFlex(const FlexParams& p, std::vector<FlexChild> specs, std::vector<Fixed> kids, BoxConstraints c) {
    Laid out;
    // Sized up front because the callback stores by index, so the result does not depend on the
    // order in which children are measured.
    out.given.resize(kids.size());
    out.sizes.resize(kids.size());
    out.result = layoutFlex(p, specs, c, [&](std::size_t i, const BoxConstraints& cc) {
        out.given[i] = cc;
        out.sizes[i] = cc.constrain(kids[i].natural);
        return out.sizes[i];
    });
    return out;
}

TEST(BoxConstraintsTest, HelpersClampAndCompare) {
    // The order is min width, max width, min height, max height. Constraining 5 x 70 therefore
    // raises the width to 10 and cuts the height to 50.
    const BoxConstraints c{10, 100, 20, 50};
    EXPECT_EQ(c.constrain({5, 70}), QSizeF(10, 50));
    EXPECT_EQ(c.loosen(), (BoxConstraints{0, 100, 0, 50}));
    EXPECT_TRUE(BoxConstraints::tight({3, 4}).isTight());
    EXPECT_FALSE(BoxConstraints::unbounded().hasBoundedWidth());
    // An unbounded axis counts as 0 here, so no infinite size comes out.
    EXPECT_EQ(BoxConstraints::unbounded().biggest(), QSizeF(0, 0));
    // An inset of 30 on all sides takes 60 from each axis: the maximum width goes from 100 to 40,
    // while 10, 20 and 50 would turn negative and stop at 0.
    EXPECT_EQ(c.deflate(EdgeInsets::all(30)), (BoxConstraints{0, 40, 0, 0}));
    // The outer constraints win: a fixed 300 inside at most 100 is 100.
    EXPECT_EQ(BoxConstraints::tightFor(300, std::nullopt).enforce(c), (BoxConstraints{100, 100, 20, 50}));
    // A maximum below its minimum is raised to the minimum.
    EXPECT_EQ((BoxConstraints{80, 50, 0, 10}).constrainWidth(10), 80);
    EXPECT_EQ(c.hash(), (BoxConstraints{10, 100, 20, 50}).hash());
    EXPECT_NE(c, BoxConstraints::loose({100, 50}));
}

// One table row: the first fields are the input, while `size`, `offsets` and `sizes` are the
// expected results. `specs`, `kids`, `offsets` and `sizes` need one entry per child, in the same
// order.
struct FlexCase {
    const char* name;
    FlexParams params;
    std::vector<FlexChild> specs;
    std::vector<Fixed> kids;
    BoxConstraints constraints;
    QSizeF size;
    std::vector<QPointF> offsets;
    std::vector<QSizeF> sizes;
};

// Flex shares come from what is left after fixed children and spacing: 300 - 40 - 2 * 10 = 240, or
// 80 per unit of flex. The tight child must take 2 * 80 = 160, while the loose one may use up to
// 80 but takes 10. The last child thus starts at 40 + 10 + 160 + 10 = 220, and the 70 it leaves
// stay empty at the end.
TEST(FlexLayoutTest, PlacesChildren) {
    using MA = MainAxisAlignment;
    using CA = CrossAxisAlignment;
    // Both minimums are 0, so a 300-wide row in the table comes from MainAxisSize::Max and not
    // from the constraints forcing it.
    const BoxConstraints box = BoxConstraints::loose({300, 100});
    // Centring leaves 300 - 100 = 200 free, half of it in front, and the 20-high child sits (40 -
    // 20) / 2 = 10 down. Space between splits 270 over two gaps of 135, giving 0, 145 and 290;
    // space evenly splits 180 over three gaps of 60. With the min size the row shrinks to 50 + 5 +
    // 50 = 105, so End has nothing to shift. Right to left, the first child starts at 300 - 50 =
    // 250 and the next at 250 - 30 = 220.
    const FlexCase cases[] = {
        {"column start, spacing", {Axis::Vertical, MA::Start, CA::Start, MainAxisSize::Max, 10}, {{}, {}},
         {{{50, 20}}, {{80, 30}}}, box, {80, 100}, {{0, 0}, {0, 30}}, {{50, 20}, {80, 30}}},
        {"row center both ways", {Axis::Horizontal, MA::Center, CA::Center, MainAxisSize::Max, 0}, {{}, {}},
         {{{50, 20}}, {{50, 40}}}, box, {300, 40}, {{100, 10}, {150, 0}}, {{50, 20}, {50, 40}}},
        {"row end, min size", {Axis::Horizontal, MA::End, CA::Start, MainAxisSize::Min, 5}, {{}, {}},
         {{{50, 20}}, {{50, 40}}}, box, {105, 40}, {{0, 0}, {55, 0}}, {{50, 20}, {50, 40}}},
        {"space between", {Axis::Horizontal, MA::SpaceBetween, CA::Start, MainAxisSize::Max, 0}, {{}, {}, {}},
         {{{10, 10}}, {{10, 10}}, {{10, 10}}}, box, {300, 10}, {{0, 0}, {145, 0}, {290, 0}},
         {{10, 10}, {10, 10}, {10, 10}}},
        {"space evenly", {Axis::Horizontal, MA::SpaceEvenly, CA::Start, MainAxisSize::Max, 0}, {{}, {}},
         {{{60, 10}}, {{60, 10}}}, box, {300, 10}, {{60, 0}, {180, 0}}, {{60, 10}, {60, 10}}},
        {"stretch fills the cross axis", {Axis::Horizontal, MA::Start, CA::Stretch, MainAxisSize::Max, 0}, {{}},
         {{{10, 10}}}, box, {300, 100}, {{0, 0}}, {{10, 100}}},
        {"tight and loose flex share the rest", {Axis::Horizontal, MA::Start, CA::Start, MainAxisSize::Max, 10},
         {{}, {2, FlexFit::Tight}, {1, FlexFit::Loose}}, {{{40, 10}}, {{10, 10}}, {{10, 10}}}, box, {300, 10},
         {{0, 0}, {50, 0}, {220, 0}}, {{40, 10}, {160, 10}, {10, 10}}},
        {"flex is ignored without a bounded main axis", {Axis::Vertical, MA::Start, CA::Start, MainAxisSize::Max, 0},
         {{1, FlexFit::Tight}}, {{{10, 25}}}, BoxConstraints{0, 300, 0, kInfinity}, {10, 25}, {{0, 0}}, {{10, 25}}},
        {"right-to-left row starts at the right", {Axis::Horizontal, MA::Start, CA::Start, MainAxisSize::Max, 0,
                                                   TextDirection::Rtl},
         {{}, {}}, {{{50, 10}}, {{30, 10}}}, box, {300, 10}, {{250, 0}, {220, 0}}, {{50, 10}, {30, 10}}},
    };
    for (const FlexCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Laid r = runFlex(tc.params, tc.specs, tc.kids, tc.constraints);
        EXPECT_EQ(r.result.size, tc.size);
        EXPECT_EQ(r.result.offsets, tc.offsets);
        EXPECT_EQ(r.sizes, tc.sizes);
    }
}

TEST(FlexLayoutTest, TightFlexChildGetsExactShare) {
    const Laid r = runFlex({Axis::Horizontal}, {{}, {1, FlexFit::Tight}}, {{{100, 10}}, {{0, 0}}},
                           BoxConstraints::loose({400, 50}));
    // The fixed child takes 100 of 400. Equal minimum and maximum force the remaining 300 on a
    // child whose natural size is 0 x 0.
    EXPECT_EQ(r.given[1].minWidth, 300);
    EXPECT_EQ(r.given[1].maxWidth, 300);
    // The inflexible child sees an open main axis so it can report its natural length.
    EXPECT_FALSE(r.given[0].hasBoundedWidth());
}

using Opt = std::optional<double>;
// Arguments run left, top, right, bottom, width, height; an empty one leaves that side or length
// unset. A child with none set, written {} in the table, is a flow child.
StackChild at(Opt l, Opt t, Opt r = {}, Opt b = {}, Opt w = {}, Opt h = {}) { return {l, t, r, b, w, h}; }

struct StackCase {
    const char* name;
    StackParams params;
    std::vector<StackChild> specs;
    std::vector<Fixed> kids;
    QSizeF size;
    std::vector<QPointF> offsets;
    std::vector<QSizeF> sizes;
};

TEST(StackLayoutTest, PositionsChildren) {
    const BoxConstraints c = BoxConstraints::loose({200, 100});
    // Flow children give the stack the largest width and the largest height, even from different
    // children: 50 x 40 and 80 x 20 make 80 x 40. Centring then puts the first at (80 - 50) / 2 =
    // 15 across and the second at (40 - 20) / 2 = 10 down. Right 4 and bottom 6 place a 30 x 10
    // child in a 100 x 60 stack at 100 - 4 - 30 = 66 and 60 - 6 - 10 = 44. Insets of 10 on
    // opposite sides force 80 x 40 on a 1 x 1 child.
    const StackCase cases[] = {
        {"flow children size the stack", {}, {{}, {}}, {{{50, 40}}, {{80, 20}}}, {80, 40}, {{0, 0}, {0, 0}},
         {{50, 40}, {80, 20}}},
        {"alignment places flow children", {Alignment::center}, {{}, {}}, {{{50, 40}}, {{80, 20}}}, {80, 40},
         {{15, 0}, {0, 10}}, {{50, 40}, {80, 20}}},
        {"left/top and right/bottom", {}, {{}, at(10, 5), at({}, {}, 4, 6)}, {{{100, 60}}, {{20, 20}}, {{30, 10}}},
         {100, 60}, {{0, 0}, {10, 5}, {66, 44}}, {{100, 60}, {20, 20}, {30, 10}}},
        {"opposite sides force the size", {}, {{}, at(10, 10, 10, 10)}, {{{100, 60}}, {{1, 1}}}, {100, 60},
         {{0, 0}, {10, 10}}, {{100, 60}, {80, 40}}},
        {"only positioned children: the stack fills", {}, {at(0, 0, {}, {}, 20, 30)}, {{{5, 5}}}, {200, 100},
         {{0, 0}}, {{20, 30}}},
        {"expand fit", {Alignment::topLeft, StackFit::Expand}, {{}}, {{{5, 5}}}, {200, 100}, {{0, 0}},
         {{200, 100}}},
    };
    for (const StackCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<QSizeF> sizes(tc.kids.size());
        // Stores the size and returns it in one step, so the test compares exactly what the layout
        // was told.
        const BoxLayoutResult r = layoutStack(tc.params, tc.specs, c, [&](std::size_t i, const BoxConstraints& cc) {
            return sizes[i] = cc.constrain(tc.kids[i].natural);
        });
        EXPECT_EQ(r.size, tc.size);
        EXPECT_EQ(r.offsets, tc.offsets);
        EXPECT_EQ(sizes, tc.sizes);
    }
}

}  // namespace
}  // namespace qm
