// A scrolling view of thousands of controls draws only what is near its viewport: the
// rest holds no glyphs or textures, and comes back whole when scrolled to or moved out.

#include <gtest/gtest.h>

#include <QtQuick/private/qquickitem_p.h>

#include <string>

#include "render/items/decorated_box.h"
#include "render/items/layout_items.h"
#include "render/items/paint_items.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

constexpr int kTexts = 2000;
constexpr std::int64_t kFirst = 100;

TextItem* textOf(RenderHarness& h, std::int64_t id) {
    ControlWidget* w = h.widget(id);
    return w ? w->findChild<TextItem*>() : nullptr;
}
bool drawn(TextItem* t) { return t && QQuickItemPrivate::get(t)->paintNode != nullptr; }

int inkIn(RenderHarness& h, QRect area) {
    return area.width() * area.height() - countNear(h.grab(), area, Qt::white, 60);
}

ScrollItem* scrollAbove(QQuickItem* item) {
    for (QQuickItem* p = item ? item->parentItem() : nullptr; p; p = p->parentItem())
        if (auto* s = qobject_cast<ScrollItem*>(p)) return s;
    return nullptr;
}

Map column(List controls) {
    return ctl("Column", 1, {{"scroll", "always"}, {"controls", std::move(controls)}});
}

List manyTexts() {
    List texts;
    for (int i = 0; i < kTexts; ++i)
        texts.push_back(ctl("Text", kFirst + i, {{"value", "Row " + std::to_string(i) + " WWWW"}, {"size", 14}}));
    return texts;
}

bool drawnBox(RenderHarness& h, std::int64_t id) {
    ControlWidget* w = h.widget(id);
    auto* box = w ? w->findChild<DecoratedBoxItem*>() : nullptr;
    return box && QQuickItemPrivate::get(box)->paintNode != nullptr;
}

TEST(Culling, AScrollDrawsWhatIsInViewAndWhatScrollsIntoIt) {
    RenderHarness h({400, 300});
    List controls = manyTexts();
    const Map look{{"width", 100}, {"height", 40}, {"bgcolor", "#3050c0"}, {"border_radius", 8}};
    controls.insert(controls.begin(), ctl("Container", 50, look));
    controls.push_back(ctl("Container", 60, look));
    h.show(column(std::move(controls)));
    h.frame();
    EXPECT_TRUE(drawnBox(h, 50));
    EXPECT_FALSE(drawnBox(h, 60));
    EXPECT_TRUE(drawn(textOf(h, kFirst)));
    // Far below the viewport: laid out (it has its place) but not drawn.
    TextItem* last = textOf(h, kFirst + kTexts - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_GT(last->height(), 0.0);
    EXPECT_TRUE(last->outOfView());
    EXPECT_FALSE(drawn(last));
    int drawnCount = 0;
    for (int i = 0; i < kTexts; ++i) drawnCount += drawn(textOf(h, kFirst + i)) ? 1 : 0;
    EXPECT_LT(drawnCount, 100);

    // Scrolled to the end: the last rows are drawn, the first let go.
    ScrollItem* scroll = scrollAbove(last);
    ASSERT_NE(scroll, nullptr);
    scroll->setOffset(scroll->maxExtent());
    h.frame();
    EXPECT_TRUE(drawn(last));
    EXPECT_FALSE(drawn(textOf(h, kFirst)));
    EXPECT_TRUE(drawnBox(h, 60));
    EXPECT_FALSE(drawnBox(h, 50));
    EXPECT_GT(inkIn(h, {0, 0, 380, 300}), 500);

}

TEST(Culling, WhatMovesIntoViewInsideAFixedSizeBoxIsDrawn) {
    // A box of fixed size lays out again by itself when its inside changes; the scroll
    // around it must still see what came into view, and what stays far away stays undrawn.
    RenderHarness h({400, 300});
    auto fixedBox = [](std::int64_t id) {
        return ctl("Container", id, {{"width", 300}, {"height", 900}, {"content",
            ctl("Column", id + 1, {{"controls", List{ctl("Text", id + 2, {{"value", "A"}, {"size", 700}}),
                                                      ctl("Text", id + 3, {{"value", "WWWW"}, {"size", 14}})}}})}});
    };
    List texts = manyTexts();
    texts.insert(texts.begin(), fixedBox(50));
    texts.push_back(fixedBox(60));
    h.show(column(std::move(texts)));
    h.frame();
    ASSERT_FALSE(drawn(textOf(h, 53)));
    h.update(52, Map{{"size", 14}});
    h.update(62, Map{{"size", 14}});
    h.frame();
    EXPECT_TRUE(drawn(textOf(h, 53)));
    EXPECT_LT(h.geometry(53).top(), 100.0);
    EXPECT_FALSE(drawn(textOf(h, 63)));
    EXPECT_TRUE(textOf(h, 63)->outOfView());
}

TEST(Culling, AControlOffsetIntoViewFromFarAwayIsDrawn) {
    RenderHarness h({400, 300});
    // Its box is 2,000 px down; an offset of -95 heights (of 20 px) draws it 1,900 px higher.
    const Map text{{"value", "WWWW"}, {"size", 14}};
    h.show(column(List{ctl("Container", 59, {{"height", 2000}}),
                       ctl("Container", 60, {{"height", 20}, {"offset", Map{{"x", 0}, {"y", -95}}},
                                             {"content", ctl("Text", 62, text)}}),
                       ctl("Text", 61, text)}));
    h.frame();
    EXPECT_TRUE(drawn(textOf(h, 62)));
    EXPECT_FALSE(drawn(textOf(h, 61)));
    EXPECT_GT(inkIn(h, {0, 0, 380, 300}), 50);
}

TEST(Culling, AControlMovedOutOfTheScrollIsDrawnWhereItLands) {
    RenderHarness h({400, 300});
    const std::int64_t last = kFirst + kTexts - 1;
    auto page = [&](bool moved) {
        List texts = manyTexts();
        Map moving = texts.back().asMap();
        if (moved) texts.pop_back();
        List top{ctl("Container", 3, {{"height", 250}, {"content", column(texts)}})};
        if (moved) top.push_back(Value(moving));
        return ctl("Column", 2, {{"spacing", 0}, {"controls", top}});
    };
    h.show(page(false));
    h.frame();
    ASSERT_TRUE(textOf(h, last)->outOfView());
    // The same control (same id) now sits under the scroll, in the window's last 50 pixels.
    h.show(page(true));
    h.frame();
    ASSERT_NE(textOf(h, last), nullptr);
    EXPECT_FALSE(textOf(h, last)->outOfView());
    EXPECT_TRUE(drawn(textOf(h, last)));
    EXPECT_GT(inkIn(h, {0, 252, 380, 46}), 50);
}

}  // namespace
}  // namespace qm
