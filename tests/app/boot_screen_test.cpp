// The boot overlay in a real window: loading, the error view with its copy button,
// and how it goes away once the page is ready.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <functional>
#include <memory>

#include "app/app_shell.h"
#include "app/boot_screen.h"
#include "app_test_support.h"

namespace qm {
namespace {

using apptest::pump;
using apptest::waitUntil;
// The overlay tests build a Fixture, push a status through the observable it shares with the
// overlay, and read the effect straight off the overlay or its screen, so a change is expected to
// act inside set() itself. The loop is pumped only where a frame, a fade or a timer needs time.
// The last test opens no window: it feeds hand-made metrics to a PageMedia and watches what
// reaches the backend's page size and media.
void ensureApp() { apptest::ensureApp<QGuiApplication>(); }

struct Fixture {
    explicit Fixture(const Map& options) {
        ensureApp();
        window = std::make_unique<QQuickWindow>();
        window->resize(640, 480);
        window->contentItem()->setSize(QSizeF(640, 480));
        status = std::make_shared<BootStatusObservable>(BootStatus{});
        // Built while the status is still the default one and before show(), so the window starts
        // out with the overlay in place.
        overlay = new BootOverlay(options, status, window->contentItem());
        window->show();
        pump(30);
    }
    std::unique_ptr<QQuickWindow> window;
    std::shared_ptr<BootStatusObservable> status;
    BootOverlay* overlay = nullptr;
};

TEST(BootOverlay, GoesAwayOnTheFirstReadyStatusAtOnceOrAfterItsFade) {
    struct Case {
        Map options;
        bool removedAtOnce;
    };
    // Without a fade duration the removal happens inside set(); with 300 ms the overlay is
    // dismissed at once but removed only when the fade ends.
    const Case cases[] = {
        {Map{}, true},
        {Map{{"fade_out_duration", 300}}, false},
    };
    for (const auto& c : cases) {
        Fixture f(c.options);
        EXPECT_FALSE(f.overlay->dismissed());
        EXPECT_TRUE(f.overlay->isVisible());
        // Guarded because the screen may be deleted while the loop runs below; the later check
        // accepts either a null pointer or an item without a parent.
        const QPointer<QQuickItem> screen = f.overlay->screen();
        ASSERT_TRUE(screen);
        f.status->set(BootStatus{BootStage::startingUp, std::nullopt, true});
        EXPECT_TRUE(f.overlay->dismissed());
        EXPECT_FALSE(f.overlay->isEnabled());  // takes no pointer input while fading
        EXPECT_EQ(f.overlay->removed(), c.removedAtOnce);
        if (!c.removedAtOnce) {
            // 120 ms falls inside the 300 ms fade, so the opacity must already have dropped while
            // the overlay is still there.
            pump(120);
            EXPECT_FALSE(f.overlay->removed());
            EXPECT_LT(f.overlay->opacity(), 1.0);
            ASSERT_TRUE(waitUntil([&] { return f.overlay->removed(); }, 3000));
        }
        EXPECT_FALSE(f.overlay->isVisible());
        // Out of the scene at once, though deleted later: a window shown now never paints it.
        EXPECT_TRUE(!screen || !screen->parentItem());
        // Later errors belong to the app shell, not to the overlay.
        f.status->set(BootStatus{BootStage::startingUp, std::string("late"), false});
        EXPECT_TRUE(f.overlay->removed());
        EXPECT_EQ(f.overlay->screen(), nullptr);
    }
}

TEST(BootOverlay, ShowsTheErrorWithItsStageTitleAndCopiesIt) {
    struct Case {
        BootStage stage;
        std::string message;
        const char* title;
    };
    const Case cases[] = {
        {BootStage::preparing, "Cannot write PID file /x: denied", "Error starting app"},
        {BootStage::startingUp, "Traceback (most recent call last):\nRuntimeError: boom\n", "Error running app"},
        {BootStage::startingUp, "", "Error running app"},  // code 100 with an empty console
    };
    for (const auto& c : cases) {
        Fixture f(Map{});
        RuvoBootScreen* screen = f.overlay->screen();
        ASSERT_NE(screen, nullptr);
        // The error view does not exist while loading; the first status with an error creates it.
        EXPECT_EQ(screen->errorView(), nullptr);
        // An empty message still fills the optional, so the third case must open the error view
        // too; only nullopt means there is no error.
        f.status->set(BootStatus{c.stage, c.message, false});
        QQuickItem* view = screen->errorView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->property("title").toString(), QString::fromLatin1(c.title));
        EXPECT_EQ(view->property("message").toString().toStdString(), c.message);
        pump(30);

        auto* snack = view->findChild<QQuickItem*>(QStringLiteral("snackBar"));
        ASSERT_NE(snack, nullptr);
        EXPECT_FALSE(snack->isVisible());
        // A known text goes in first, so that the empty message is seen to replace it and does not
        // pass on a clipboard that was empty anyway.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        screen->copyMessage();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.message);
        EXPECT_TRUE(snack->isVisible());
        EXPECT_FALSE(f.overlay->dismissed());
    }
}

TEST(BootOverlay, ThemeModeOptionOverridesThePlatformAndPicksItsColours) {
    struct Case {
        const char* mode;
        bool dark;
    };
    // Whichever scheme the platform has, one of the two cases differs from it. The upper-case
    // "DARK" also shows that the option need not be lower case.
    for (const auto& c : {Case{"DARK", true}, Case{"light", false}}) {
        // Both colours are given each time, so the background tells which one the mode picked.
        Fixture f(Map{{"theme_mode", c.mode}, {"bgcolor_dark", "#102030"}, {"bgcolor_light", "#f0e0d0"}});
        EXPECT_EQ(f.overlay->screen()->dark(), c.dark);
        EXPECT_EQ(f.overlay->screen()->background(), QColor(c.dark ? "#102030" : "#f0e0d0"));
    }
}

// ---- the window's metrics as the session sees them ------------------------------------------

TEST(PageMedia, FirstSizeAtOnceLaterSizesAfterQuietAndMediaOnItsOwn) {
    ensureApp();
    RuvoBackendOptions options;
    options.pageUrl = "tcp://test";
    // The results are read back from the backend object itself, so the builder hands out no
    // channel.
    options.channelBuilder = [](RuvoBackendChannel::OnDisconnect, RuvoBackendChannel::OnPacket) {
        return std::unique_ptr<RuvoBackendChannel>();
    };
    auto backend = RuvoBackend::create(std::move(options));
    PageMedia media(backend, std::chrono::milliseconds(100));
    auto metrics = [](double w, double h, double dpr) {
        WindowMetrics m;
        m.size = QSizeF(w, h);
        m.media.devicePixelRatio = dpr;
        m.media.orientation = h > w ? PageOrientation::portrait : PageOrientation::landscape;
        return m;
    };
    using Size = std::pair<double, double>;

    // 1. The first size is reported at once, with media and brightness.
    media.check(metrics(800, 600, 1));
    EXPECT_EQ(backend->pageSize(), (Size{800, 600}));
    EXPECT_EQ(backend->media().get("device_pixel_ratio").toDouble(), 1.0);

    // 2. A resize in steps: nothing until 100 ms after the last one.
    for (int w : {810, 820, 830, 840}) {
        media.check(metrics(w, 600, 1));
        pump(30);
    }
    // The four steps took about 120 ms, longer than the quiet time, but the last was only some 30
    // ms ago. A timer that started at 810 and was not restarted by each step would have fired by
    // now.
    EXPECT_EQ(backend->pageSize(), (Size{800, 600}));
    ASSERT_TRUE(waitUntil([&] { return backend->pageSize() == Size{840, 600}; }, 1000));

    // 3. A new pixel ratio alone is a media update and no size update.
    media.check(metrics(840, 600, 2));
    EXPECT_EQ(backend->media().get("device_pixel_ratio").toDouble(), 2.0);
    // Outlasts the 100 ms quiet time, so a size report still pending would have arrived before the
    // check.
    pump(150);
    EXPECT_EQ(backend->pageSize(), (Size{840, 600}));
    backend->dispose();
}

}  // namespace
}  // namespace qm
