// RefreshIndicator in a real window: a wheel pull past the top starts a refresh that stays
// open until the backend ends it; without a handler it closes at once; the methods.

#include <gtest/gtest.h>

#include <QWheelEvent>

#include "tests/render/render_harness.h"

namespace qm {
namespace {

void wheelUp(RenderHarness& h, QPointF at, int notches) {
    for (int i = 0; i < notches; ++i) {
        QWheelEvent e(at, h.window().mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&h.window(), &e);
    }
    h.pump(400);  // the pull settles after the wheel goes quiet
}

Map page(bool handler) {
    List lines;
    for (int i = 0; i < 30; ++i) lines.push_back(ctl("Text", 10 + i, {{"value", "line " + std::to_string(i)}}));
    Map props{{"content", ctl("Column", 2, {{"scroll", "auto"}, {"controls", lines}})}, {"bgcolor", "#00FF00"}};
    if (handler) props.set("on_refresh", true);
    return ctl("RefreshIndicator", 1, props);
}

// Whether the indicator's disc shows at its settled place under the top edge.
bool spinnerShown(RenderHarness& h) { return countNear(h.grab(), QRect(185, 25, 30, 30), QColor(0, 255, 0), 30) > 20; }

TEST(RefreshIndicatorTest, RefreshStaysOpenUntilTheBackendEndsIt) {
    RenderHarness h({400, 300});
    h.show(page(true));
    h.frame();
    wheelUp(h, {200, 150}, 1);  // not far enough
    EXPECT_TRUE(h.events().empty());
    EXPECT_FALSE(spinnerShown(h));

    wheelUp(h, {200, 150}, 3);
    ASSERT_EQ(h.events().size(), 1u);
    EXPECT_EQ(h.events()[0].name, "refresh");
    h.pump(500);
    EXPECT_TRUE(spinnerShown(h));
    wheelUp(h, {200, 150}, 3);  // no second refresh while one is pending
    EXPECT_EQ(h.events().size(), 1u);

    EXPECT_FALSE(h.invoke(1, "finish_refresh").isError());
    EXPECT_FALSE(spinnerShown(h));

    // "show" starts one as if pulled.
    EXPECT_FALSE(h.invoke(1, "show").isError());
    EXPECT_EQ(h.events().size(), 2u);
    EXPECT_TRUE(spinnerShown(h));
    EXPECT_EQ(*h.invoke(1, "pull").error, "Unknown RefreshIndicator method: pull");
}

TEST(RefreshIndicatorTest, WithoutHandlerClosesAtOnceAndMissingContent) {
    RenderHarness h({400, 300});
    h.show(page(false));
    h.frame();
    wheelUp(h, {200, 150}, 4);
    EXPECT_TRUE(h.events().empty());
    EXPECT_FALSE(spinnerShown(h));

    h.show(ctl("RefreshIndicator", 1));
    h.frame();
    EXPECT_GT(countNear(h.grab(), QRect(0, 0, 400, 40), QColor(0xF4, 0x43, 0x36)), 0);
}

}  // namespace
}  // namespace qm
