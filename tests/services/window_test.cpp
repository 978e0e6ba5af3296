#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>

#include <xcb/xcb.h>

#include <cmath>

#include "services/window.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

// A real window manager on the test's display, so maximise, minimise and moves are real.
class WindowManagerEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { wm_ = std::make_unique<WindowManagerProcess>(); }
    void TearDown() override { wm_.reset(); }

private:
    std::unique_ptr<WindowManagerProcess> wm_;
};

// The page with its window control, shown in the harness's window through the session.
struct WindowFixture {
    RenderHarness h{{400, 300}};
    ControlPtr page = h.backend().page();

    explicit WindowFixture(Map window = {}) {
        setDesktopWindow(&h.window());
        Map w{{"_c", "Window"}, {"_i", 2}, {"on_event", true}};
        for (const auto& [k, v] : window) w.set(std::string(k), v);
        page->update(Map{{"window", w}, {"views", List{Map{{"_c", "View"}, {"_i", 10}, {"route", "/"}}}}}, true);
        h.root().setControl(page);
        h.frame();
        h.pump(300);
    }
    ~WindowFixture() { setDesktopWindow(nullptr); }

    void set(Map props) {
        h.backend().findControl(2)->update(props, true);
        h.frame();
    }
    template <class F>
    bool waitFor(F done, int ms = 3000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) h.pump(20);
        return done();
    }
    // The window events the backend received, by type.
    std::vector<std::string> windowEvents() {
        std::vector<std::string> out;
        for (auto& e : h.events())
            if (e.target == 2 && e.name == "event") out.push_back(e.data["type"].asString());
        return out;
    }
    bool sentEvent(const std::string& type) {
        auto all = windowEvents();
        return std::find(all.begin(), all.end(), type) != all.end();
    }
    // The last window-state value the backend was told for `key`.
    Value lastState(const char* key) {
        Value v;
        for (auto& u : h.updates())
            if (u.id == 2 && !u.props.get(key).isNull()) v = u.props.get(key);
        return v;
    }
    MethodResult call(const std::string& method, Map args = {}) {
        std::optional<MethodResult> result;
        h.backend().findControl(2)->invokeMethod(method, Value(std::move(args)), std::chrono::seconds(2),
                                                 [&](MethodResult r) { result = r; });
        waitFor([&] { return result.has_value(); });
        return result.value_or(MethodResult::fail("no answer"));
    }
    QQuickWindow& w() { return h.window(); }

    // A property of the window as xprop, another X client, reads it.
    QString xprop(const char* property) {
        QProcess p;
        p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(w().winId()), QString::fromLatin1(property)});
        p.waitForFinished(3000);
        h.pump(10);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    // Moves the window as a pager or the user's window list does (EWMH _NET_MOVERESIZE_WINDOW,
    // source 2), with the client's own corner at `to`.
    void moveFromOutside(QPoint to) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const char name[] = "_NET_MOVERESIZE_WINDOW";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = static_cast<xcb_window_t>(w().winId());
        m.type = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
        constexpr uint32_t staticGravity = 10, hasX = 1u << 8, hasY = 1u << 9, fromPager = 2u << 12;
        m.data.data32[0] = staticGravity | hasX | hasY | fromPager;
        m.data.data32[1] = static_cast<uint32_t>(to.x());
        m.data.data32[2] = static_cast<uint32_t>(to.y());
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&m));
        xcb_flush(c);
        free(atom);
        xcb_disconnect(c);
    }
    // Asks for a new size as another client would: the window manager decides.
    void resizeFromOutside(int width, int height) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const uint32_t values[] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
        xcb_configure_window(c, static_cast<xcb_window_t>(w().winId()), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(c);
        xcb_disconnect(c);
    }
};

TEST(WindowService, SizeAndConstraintsFollowTheControl) {
    WindowFixture f;
    const struct {
        const char* what;
        Map props;
        QSize size, min, max;
    } steps[] = {
        {"both dimensions", Map{{"width", 500}, {"height", 350}}, {500, 350}, {0, 0}, {16777215, 16777215}},
        {"height alone keeps the width", Map{{"width", Value()}, {"height", 320}}, {500, 320}, {0, 0}, {16777215, 16777215}},
        {"min width alone", Map{{"min_width", 200}}, {500, 320}, {200, 0}, {16777215, 16777215}},
        {"max height alone", Map{{"max_height", 600}}, {500, 320}, {200, 0}, {16777215, 600}},
    };
    for (const auto& s : steps) {
        f.set(s.props);
        EXPECT_TRUE(f.waitFor([&] { return f.w().size() == s.size; })) << s.what << ": " << f.w().width() << "x" << f.w().height();
        EXPECT_EQ(f.w().minimumSize(), s.min) << s.what;
        EXPECT_EQ(f.w().maximumSize(), s.max) << s.what;
    }
    // The title comes from the page.
    f.page->update(Map{{"title", "Settings"}}, true);
    EXPECT_TRUE(f.waitFor([&] { return f.w().title() == QStringLiteral("Settings"); }));
}

TEST(WindowService, StateFlagsDriveTheRealWindowAndReportBack) {
    WindowFixture f;
    f.h.clearSent();
    f.set(Map{{"maximized", true}});
    ASSERT_TRUE(f.waitFor([&] { return f.sentEvent("maximize"); }));
    EXPECT_TRUE(f.w().windowStates() & Qt::WindowMaximized);
    EXPECT_EQ(f.lastState("maximized"), Value(true));
    // The window manager may grow the window a moment after it reports the new state.
    EXPECT_TRUE(f.waitFor([&] { return f.lastState("width").toDouble().value_or(0) > 400; }))
        << "width " << f.lastState("width").toDouble().value_or(0);

    f.set(Map{{"maximized", false}});
    ASSERT_TRUE(f.waitFor([&] { return f.sentEvent("unmaximize"); }));
    EXPECT_FALSE(f.w().windowStates() & Qt::WindowMaximized);

    f.h.clearSent();
    f.set(Map{{"left", 120}, {"top", 90}});
    ASSERT_TRUE(f.waitFor([&] { return f.sentEvent("moved"); }));
    EXPECT_EQ(f.lastState("left"), Value(120.0));
    EXPECT_EQ(f.lastState("top"), Value(90.0));
    // Raw moves and resizes are never forwarded as events.
    for (const auto& type : f.windowEvents()) EXPECT_TRUE(type != "move" && type != "resize" && type != "resized") << type;

    f.h.clearSent();
    f.set(Map{{"minimized", true}});
    ASSERT_TRUE(f.waitFor([&] { return f.sentEvent("minimize"); }));
    f.set(Map{{"minimized", false}});
    ASSERT_TRUE(f.waitFor([&] { return f.sentEvent("restore"); }));
    EXPECT_FALSE(f.w().windowStates() & Qt::WindowMinimized);
}

TEST(WindowService, PreventCloseKeepsTheWindowAndReportsTheRequest) {
    WindowFixture f(Map{{"prevent_close", true}});
    f.h.clearSent();
    EXPECT_FALSE(f.call("close").isError());
    ASSERT_TRUE(f.waitFor([&] { return f.sentEvent("close"); }));
    EXPECT_TRUE(f.w().isVisible());

    // Events after a prevented close still carry a queried state.
    f.set(Map{{"maximized", true}});
    ASSERT_TRUE(f.waitFor([&] { return f.sentEvent("maximize"); }));
    EXPECT_EQ(f.lastState("maximized"), Value(true));

    EXPECT_EQ(f.call("fly").error, std::optional<std::string>("Unknown method Window.fly"));
    EXPECT_FALSE(f.call("start_resizing", Map{{"edge", "nowhere"}}).isError());
}

TEST(WindowService, PlacementWaitsForAHiddenWindow) {
    WindowFixture f;
    f.set(Map{{"visible", false}});
    ASSERT_TRUE(f.waitFor([&] { return !f.w().isVisible(); }));
    f.set(Map{{"alignment", Map{{"x", 1}, {"y", 1}}}});  // bottom right, once shown
    f.h.pump(100);
    f.set(Map{{"visible", true}});
    ASSERT_TRUE(f.waitFor([&] { return f.w().isVisible(); }));
    const QRect area = f.w().screen()->availableGeometry();
    EXPECT_TRUE(f.waitFor([&] { return f.w().frameGeometry().bottomRight().x() >= area.right() - 2; }))
        << f.w().frameGeometry().x() << "," << f.w().frameGeometry().y();
    // A change made while window events arrive is not lost to the state they report.
    f.set(Map{{"full_screen", true}});
    EXPECT_TRUE(f.waitFor([&] { return bool(f.w().windowStates() & Qt::WindowFullScreen); }));
}

TEST(WindowService, FullScreenOwnsTheSize) {
    WindowFixture f;
    f.set(Map{{"full_screen", true}});
    ASSERT_TRUE(f.waitFor([&] { return bool(f.w().windowStates() & Qt::WindowFullScreen); }));
    f.set(Map{{"width", 333}});
    f.h.pump(200);
    EXPECT_NE(f.w().width(), 333);  // full screen keeps the size
    f.set(Map{{"full_screen", false}});
    ASSERT_TRUE(f.waitFor([&] { return !(f.w().windowStates() & Qt::WindowFullScreen); }));
    f.set(Map{{"width", 345}});
    EXPECT_TRUE(f.waitFor([&] { return f.w().width() == 345; })) << f.w().width();
}

TEST(WindowService, TheWindowStateComingBackFromTheBackendDoesNotMoveTheWindow) {
    WindowFixture f;
    // The session reports the window where it is; the backend will echo that state back
    // in the page it returns at registration.
    f.h.backend().updatePageSize(400, 300);
    ASSERT_FALSE(f.lastState("left").isNull());
    const Value echoLeft = f.lastState("left"), echoTop = f.lastState("top");
    // Meanwhile the window manager places the window elsewhere, and that is reported too.
    f.h.clearSent();
    // Somewhere the window is not: an earlier test's window may have been placed anywhere.
    const QPoint at = f.w().position();
    const QPoint to(at.x() < 300 ? 300 : 60, at.y() < 200 ? 200 : 40);
    // Asked as a pager asks: a window manager may ignore a client's own move request while
    // it is still settling a new window, but it follows the user's tools. The request is
    // repeated because the window manager answers in its own time on a busy machine.
    ASSERT_TRUE(f.waitFor(
        [&] {
            if (f.sentEvent("moved")) return true;
            f.moveFromOutside(to);
            return f.waitFor([&] { return f.sentEvent("moved"); }, 2000);
        },
        20000));
    const QPoint placed = f.w().position();
    ASSERT_NE(Value(double(placed.x())), echoLeft);

    f.set(Map{{"left", echoLeft}, {"top", echoTop}, {"bgcolor", "#eeeeee"}});
    f.h.pump(300);
    EXPECT_EQ(f.w().position(), placed);
    // What the app asks for itself still moves it.
    f.set(Map{{"left", 150}, {"top", 120}});
    EXPECT_TRUE(f.waitFor([&] { return f.w().position() == QPoint(150, 120); }))
        << f.w().position().x() << "," << f.w().position().y();
}

TEST(WindowService, SkipTaskBarAndAspectRatioReachTheWindowManager) {
    WindowFixture f;
    f.set(Map{{"skip_task_bar", true}});
    EXPECT_TRUE(f.waitFor([&] { return f.xprop("_NET_WM_STATE").contains("_NET_WM_STATE_SKIP_TASKBAR"); }))
        << f.xprop("_NET_WM_STATE").toStdString();
    f.set(Map{{"skip_task_bar", false}});
    EXPECT_TRUE(f.waitFor([&] { return !f.xprop("_NET_WM_STATE").contains("_NET_WM_STATE_SKIP_TASKBAR"); }));

    // The ratio is in the size hints, survives Qt's own rewrites of them, and holds for
    // resizes from the app and from outside.
    f.set(Map{{"aspect_ratio", 2.0}});
    EXPECT_TRUE(f.waitFor([&] { return f.w().width() == 2 * f.w().height(); })) << f.w().width() << "x" << f.w().height();
    f.set(Map{{"min_width", 100}});
    EXPECT_TRUE(f.waitFor([&] { return f.xprop("WM_NORMAL_HINTS").contains("aspect"); })) << f.xprop("WM_NORMAL_HINTS").toStdString();
    f.set(Map{{"width", 600}});
    EXPECT_TRUE(f.waitFor([&] { return f.w().size() == QSize(600, 300); })) << f.w().width() << "x" << f.w().height();
    f.resizeFromOutside(800, 300);
    f.waitFor([&] { return f.w().width() != 600; }, 1500);
    f.h.pump(200);
    EXPECT_NEAR(double(f.w().width()) / f.w().height(), 2.0, 0.05) << f.w().width() << "x" << f.w().height();
}

TEST(WindowService, AMinimizedMaximizedWindowComesBackMaximized) {
    WindowFixture f;
    f.set(Map{{"maximized", true}});
    ASSERT_TRUE(f.waitFor([&] { return f.sentEvent("maximize"); }));
    const QSize maximized = f.w().size();
    f.h.clearSent();
    f.set(Map{{"minimized", true}});
    ASSERT_TRUE(f.waitFor([&] { return f.sentEvent("minimize"); }));
    f.h.pump(300);
    EXPECT_FALSE(f.sentEvent("unmaximize"));
    EXPECT_EQ(f.lastState("maximized"), Value(true));
    EXPECT_EQ(f.lastState("minimized"), Value(true));

    f.set(Map{{"minimized", false}});
    ASSERT_TRUE(f.waitFor([&] { return f.sentEvent("restore"); }));
    EXPECT_TRUE(f.waitFor([&] { return f.w().size() == maximized; })) << f.w().width() << "x" << f.w().height();
    EXPECT_TRUE(f.w().windowStates() & Qt::WindowMaximized);
    EXPECT_FALSE(f.w().windowStates() & Qt::WindowMinimized);
    EXPECT_FALSE(f.sentEvent("unmaximize"));
}

TEST(WindowService, NonsenseGeometryIsRefusedAndTheWindowKeepsItsSize) {
    WindowFixture f;
    f.set(Map{{"width", 420}, {"height", 310}});
    ASSERT_TRUE(f.waitFor([&] { return f.w().size() == QSize(420, 310); }));
    const struct {
        const char* what;
        Map props;
    } refused[] = {
        {"width NaN", Map{{"width", std::nan("")}}},
        {"height infinite", Map{{"height", HUGE_VAL}}},
        {"width far beyond any screen", Map{{"width", 1e9}}},
        {"negative height", Map{{"height", -5}}},
        {"a width that is no number", Map{{"width", "wide"}}},
        {"position far off the desktop", Map{{"left", 1e9}, {"top", -1e9}}},
    };
    const QPoint at = f.w().position();
    for (const auto& r : refused) {
        f.set(r.props);
        f.h.pump(150);
        EXPECT_EQ(f.w().size(), QSize(420, 310)) << r.what;
        EXPECT_EQ(f.w().position(), at) << r.what;
    }
    // A sensible value after refused ones still applies.
    f.set(Map{{"width", 450}, {"height", 320}});
    EXPECT_TRUE(f.waitFor([&] { return f.w().size() == QSize(450, 320); }));
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new qm::WindowManagerEnvironment);
    return RUN_ALL_TESTS();
}
