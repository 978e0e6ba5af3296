// The range slider in a real window: dragging and keys move one thumb at a time, the thumbs
// never cross, both values are written back, and the events carry no payload.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "tests/render/render_harness.h"

namespace qm {
namespace {

class RangeSliderTest : public ::testing::Test {
protected:
    void mouse(QEvent::Type type, QPointF at) {
        QMouseEvent e(type, at, at, at, Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(&h.window(), &e);
        h.frame();
    }
    void key(int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&h.window(), &press);
        h.frame();
    }
    std::pair<double, double> values() {
        auto c = h.control(1);
        return {c->get("start_value").toDouble().value_or(-1), c->get("end_value").toDouble().value_or(-1)};
    }
    std::vector<std::string> eventNames() {
        std::vector<std::string> out;
        for (const auto& e : h.events()) {
            out.push_back(e.name);
            EXPECT_TRUE(e.data.isNull()) << e.name;
        }
        return out;
    }

    RenderHarness h{{424, 100}};
};

TEST_F(RangeSliderTest, ThumbsMoveOneAtATimeWithoutCrossing) {
    h.show(ctl("Column", 100, {{"controls", List{ctl("RangeSlider", 1, {{"start_value", 20}, {"end_value", 80}, {"min", 0}, {"max", 100},
                                                                       {"divisions", 10}, {"label", "{value}"},
                                                                       {"on_change", true}, {"on_change_start", true}, {"on_change_end", true}})}}}));
    h.frame();
    const QRectF g = h.geometry(1);
    ASSERT_EQ(g.width(), 424);
    auto xOf = [&](double v) { return g.left() + 12 + v / 100 * (g.width() - 24); };

    // The very first frame fills the track between the two values only.
    const double cy = g.center().y();
    const QColor filled = h.pixel({xOf(50), cy});
    EXPECT_FALSE(colorsNear(filled, h.pixel({xOf(5), cy}), 10));
    EXPECT_FALSE(colorsNear(filled, h.pixel({xOf(95), cy}), 10));
    EXPECT_TRUE(colorsNear(filled, h.pixel({xOf(20), cy}), 10));  // the start thumb

    // Pressing near the start thumb drags it; it stops at the end thumb.
    mouse(QEvent::MouseButtonPress, {xOf(25), g.center().y()});
    mouse(QEvent::MouseMove, {xOf(60), g.center().y()});
    EXPECT_EQ(values(), std::make_pair(60.0, 80.0));
    mouse(QEvent::MouseMove, {xOf(95), g.center().y()});
    mouse(QEvent::MouseButtonRelease, {xOf(95), g.center().y()});
    EXPECT_EQ(values(), std::make_pair(80.0, 80.0));
    const auto names = eventNames();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.front(), "change_start");
    EXPECT_EQ(names.back(), "change_end");
    EXPECT_EQ(h.updates().back().props, (Map{{"start_value", 80.0}, {"end_value", 80.0}}));

    // The backend's values replace ours; the keyboard moves the start thumb, Tab the end one.
    h.update(1, Map{{"start_value", 30}, {"end_value", 70}});
    h.frame();
    key(Qt::Key_Left);
    EXPECT_EQ(values(), std::make_pair(20.0, 70.0));
    key(Qt::Key_Tab);
    key(Qt::Key_Right);
    EXPECT_EQ(values(), std::make_pair(20.0, 80.0));

    // Disabled: no input at all.
    h.clearSent();
    h.update(1, Map{{"disabled", true}});
    h.frame();
    mouse(QEvent::MouseButtonPress, {xOf(50), g.center().y()});
    mouse(QEvent::MouseButtonRelease, {xOf(50), g.center().y()});
    EXPECT_TRUE(h.events().empty());
    EXPECT_EQ(values(), std::make_pair(20.0, 80.0));
}

}  // namespace
}  // namespace qm
