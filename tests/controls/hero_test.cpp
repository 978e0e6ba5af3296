// Hero in a real window: pushing a route flies the element from its place on the old view
// to its place on the new one (probed mid-flight and at the end), a back action flies it
// home, and a hero without content or tag shows its error box.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QVariantAnimation>

#include <functional>

#include "render/items/paint_items.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

Map heroView(std::int64_t id, const char* route, List controls) {
    return Map{{"_c", "View"}, {"_i", id}, {"route", route}, {"controls", std::move(controls)}, {"padding", 0}};
}

Map box(std::int64_t id, const char* color, int w, int h) {
    return ctl("Container", id, {{"width", w}, {"height", h}, {"bgcolor", color}});
}

Map hero(std::int64_t id, Map content, const char* tag = "pic") {
    return ctl("Hero", id, {{"tag", tag}, {"content", std::move(content)}});
}

// The home view: a small red picture at the top left. The detail view: a wide blue one
// lower down, under a spacer.
const Map kHome = heroView(10, "/", {hero(11, box(12, "#FF0000", 40, 40))});
const Map kDetail = heroView(20, "/detail", {box(21, "#FFFFFF", 10, 150), hero(22, box(23, "#0000FF", 200, 100))});

struct HeroFixture {
    RenderHarness h{{400, 320}};
    ControlPtr page;

    explicit HeroFixture(List views) {
        page = h.backend().page();
        page->update(Map{{"views", std::move(views)}}, true);
        h.root().setControl(page);
        h.frame();
        h.pump(50);
    }
    void setViews(List views) {
        page->update(Map{{"views", std::move(views)}}, true);
        h.frame();
    }
    // Holds the flight where it is after `ms`, so probes on a busy machine see one moment.
    void pauseFlightAfter(int ms) {
        h.pump(ms);
        auto* flight = h.window().contentItem()->findChild<QVariantAnimation*>("heroFlight");
        ASSERT_NE(flight, nullptr);
        flight->pause();
        h.frame();
    }
    void resumeFlight() {
        if (auto* flight = h.window().contentItem()->findChild<QVariantAnimation*>("heroFlight")) flight->resume();
    }
};

bool between(double v, double a, double b) { return v > std::min(a, b) + 0.5 && v < std::max(a, b) - 0.5; }

TEST(HeroTest, FliesToTheNewViewOnPushAndHomeOnBack) {
    HeroFixture f(List{kHome});
    const QRectF home = f.h.geometry(12);
    ASSERT_EQ(home.size(), QSizeF(40, 40));

    f.setViews(List{kHome, kDetail});
    f.pauseFlightAfter(150);
    // Mid-flight: the destination's element, between the two places and sizes, drawn over
    // the new view as it fades in; the picture on the old view is hidden meanwhile.
    const QRectF mid = f.h.geometry(23);
    EXPECT_TRUE(between(mid.width(), 40, 200)) << mid.width();
    EXPECT_TRUE(between(mid.height(), 40, 100)) << mid.height();
    EXPECT_TRUE(between(mid.top(), home.top(), 150)) << mid.top();
    EXPECT_EQ(f.h.pixel(mid.center()), QColor(0, 0, 255));
    EXPECT_EQ(f.h.widget(12)->parentItem()->opacity(), 0.0);
    f.h.saveScreenshot(QStringLiteral(QM_BINARY_DIR "/hero_mid_flight.png"));

    f.resumeFlight();
    f.h.pump(400);
    // Landed: back in its hero, at its own place and size.
    const QRectF landed = f.h.geometry(23);
    EXPECT_EQ(landed, f.h.geometry(22));
    EXPECT_EQ(landed.size(), QSizeF(200, 100));
    EXPECT_GE(landed.top(), 150);
    EXPECT_EQ(f.h.pixel(landed.center()), QColor(0, 0, 255));

    // Back: the home view's element flies from the detail's place to its own.
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Left, Qt::AltModifier);
    QCoreApplication::sendEvent(&f.h.window(), &back);
    f.h.frame();
    f.pauseFlightAfter(150);
    const QRectF returning = f.h.geometry(12);
    EXPECT_TRUE(between(returning.width(), 40, 200)) << returning.width();
    EXPECT_TRUE(between(returning.top(), home.top(), 150)) << returning.top();
    EXPECT_EQ(f.h.pixel(returning.center()), QColor(255, 0, 0));
    f.resumeFlight();
    f.h.pump(400);
    EXPECT_EQ(f.h.geometry(12), home);
    EXPECT_EQ(f.h.pixel(home.center()), QColor(255, 0, 0));
}

TEST(HeroTest, OnlyMatchingTagsFlyAndAWrongHeroShowsItsError) {
    // Different tags: the new view's element stays in its hero from the first frame on.
    HeroFixture f(List{kHome});
    f.setViews(List{kHome, heroView(20, "/detail", {box(21, "#FFFFFF", 10, 150), hero(22, box(23, "#0000FF", 200, 100), "other")})});
    f.h.pump(30);
    EXPECT_EQ(f.h.geometry(23), f.h.geometry(22));

    struct Case {
        Map hero;
        QString message;
    };
    const Case cases[] = {
        {ctl("Hero", 30, {{"tag", "pic"}}), "Hero.content must be provided and visible"},
        {ctl("Hero", 30, {{"content", box(31, "#00FF00", 10, 10)}}), "Hero.tag must be provided"},
    };
    for (const Case& c : cases) {
        RenderHarness h({300, 200});
        h.show(c.hero);
        h.frame();
        bool shown = false;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (auto* t = qobject_cast<TextItem*>(item); t && t->text().contains(c.message)) shown = true;
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(h.window().contentItem());
        EXPECT_TRUE(shown) << c.message.toStdString();
    }
}

}  // namespace
}  // namespace qm
