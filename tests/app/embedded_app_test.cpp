// An embedded app inside a page, end to end in a real window: two sessions, each
// played by a scripted backend. The outer page holds a "RuvoApp" control whose
// bridge comes from the embedded-bridge factory; the embedded page must show, its
// route and title must reach the outer backend as state and events, the host's
// route must navigate it, "wait_idle" must answer, and its window must mirror the host's.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_shell.h"
#include "app/embedded_app.h"
#include "app/startup.h"
#include "protocol/codec.h"
#include "protocol/packet.h"
#include "app_test_support.h"

namespace qm {
namespace {

using apptest::waitUntil;
void ensureApp() { apptest::ensureApp<QGuiApplication>(); }

Value control(const char* type, int id, Map props) {
    Map m{{"_c", type}, {"_i", id}};
    for (auto& [key, value] : props) m.append(key, value);
    return m;
}

// One session's Python side, played by the test: answers the registration with a
// fixed page and records every message the client sends.
class ScriptedBackend {
public:
    explicit ScriptedBackend(Map pagePatch) : pagePatch_(std::move(pagePatch)) {}

    ChannelBuilder builder() {
        return [this](RuvoBackendChannel::OnDisconnect, RuvoBackendChannel::OnPacket onPacket) {
            return std::unique_ptr<RuvoBackendChannel>(std::make_unique<Channel>(this, std::move(onPacket)));
        };
    }

    void play(const Message& message) {
        const Bytes packet = encodeMessagePacket(message);
        const QByteArray bytes(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(packet.size()));
        if (onPacket_) onPacket_(bytes);
    }

    // Messages of `action` whose body has `key` == `value`.
    std::vector<Map> received(MessageAction action, const std::string& key = {}, const Value& value = {}) const {
        std::vector<Map> out;
        for (const Message& m : messages_)
            if (m.action == action && (key.empty() || m.body.get(key) == value)) out.push_back(m.body);
        return out;
    }
    std::vector<Map> events(std::int64_t target, const std::string& name) const {
        std::vector<Map> out;
        for (const Map& body : received(MessageAction::controlEvent, "target", Value(target)))
            if (body.get("name") == Value(name)) out.push_back(body);
        return out;
    }
    bool registered() const { return !received(MessageAction::registerClient).empty(); }

private:
    class Channel final : public RuvoBackendChannel {
    public:
        Channel(ScriptedBackend* owner, OnPacket onPacket) : owner_(owner) { owner_->onPacket_ = std::move(onPacket); }
        ~Channel() override { owner_->onPacket_ = nullptr; }
        void connect(OnConnected done) override {
            QTimer::singleShot(0, &guard_, [done] { done(QString()); });
        }
        void send(const QByteArray& packet) override {
            const auto* data = reinterpret_cast<const std::uint8_t*>(packet.constData());
            ReceivedPacket r = classifyPacket(std::span(data, static_cast<std::size_t>(packet.size())));
            auto* message = std::get_if<Message>(&r);
            if (message == nullptr) return;
            owner_->messages_.push_back(*message);
            if (message->action == MessageAction::registerClient) {
                ScriptedBackend* owner = owner_;
                QTimer::singleShot(0, &guard_, [owner] {
                    owner->play(Message{MessageAction::registerClient,
                                        Map{{"session_id", "s"}, {"page_patch", owner->pagePatch_}, {"error", nullptr}}});
                });
            }
        }
        void disconnect() override {}
        bool isLocalConnection() const override { return true; }
        int defaultReconnectIntervalMs() const override { return 0; }

    private:
        ScriptedBackend* owner_;
        QObject guard_;
    };

    Map pagePatch_;
    RuvoBackendChannel::OnPacket onPacket_;
    std::vector<Message> messages_;
};

constexpr int kEmbeddedId = 10;
constexpr std::int64_t kEmbeddedPort = 4242;

TEST(EmbeddedApp, ShowsItsPageReportsRouteAndTitleFollowsTheHostRouteAndWaitsForIdle) {
    ensureApp();
    // 1. The two sessions. The embedded page is red, titled, and starts at "/".
    const Value innerView = control("View", 3, {{"route", "/"}, {"bgcolor", "#ff0000"},
                                                {"controls", List{control("Text", 4, {{"value", "Inner"}})}}});
    ScriptedBackend inner(Map{{"title", "Inner title"}, {"route", "/"}, {"bgcolor", "#ff0000"}, {"views", List{innerView}},
                              {"window", control("Window", 2, {{"on_event", true}})}});
    const Value embedded = control("RuvoApp", kEmbeddedId,
                                   {{"url", "vanebridge://embedded"}, {"width", 300}, {"height", 200},
                                    {"on_connect", true}, {"on_route_change", true}, {"on_title_change", true},
                                    {"on_window_event", true}});
    const Value outerView = control("View", 3, {{"route", "/"}, {"bgcolor", "#ffffff"}, {"controls", List{embedded}}});
    ScriptedBackend outer(Map{{"route", "/"}, {"views", List{outerView}}});

    bool bridgeClosed = false;
    StartupState& state = startupState();
    state.embeddedBridgeFactory = [&inner, &bridgeClosed] {
        EmbeddedVaneBridge bridge;
        bridge.port = kEmbeddedPort;
        bridge.channelBuilder = inner.builder();
        bridge.dispose = [&bridgeClosed] { bridgeClosed = true; };
        return bridge;
    };

    QQuickWindow window;
    window.resize(640, 480);
    window.contentItem()->setSize(QSizeF(640, 480));
    auto* space = new QQuickItem(window.contentItem());
    space->setSize(QSizeF(640, 480));
    RuvoAppOptions options;
    options.backend.pageUrl = "scripted";
    options.backend.channelBuilder = outer.builder();
    auto app = std::make_unique<RuvoApp>(std::move(options), space);
    window.show();

    // 2. It starts: the host hears the bridge's port, and the embedded session registers.
    ASSERT_TRUE(waitUntil([&] { return outer.registered() && inner.registered(); }));
    ASSERT_TRUE(waitUntil([&] { return !outer.events(kEmbeddedId, "connect").empty(); }));
    EXPECT_EQ(outer.events(kEmbeddedId, "connect").front().get("data"), Value(kEmbeddedPort));

    // 3. It shows: the embedded page's red fills the control's box.
    ASSERT_TRUE(waitUntil([&] {
        const QImage image = window.grabWindow();
        return !image.isNull() && image.pixelColor(150, 150) == QColor(Qt::red);
    }));

    // 4. Its title and first route become the control's state and events, once each.
    ASSERT_TRUE(waitUntil([&] { return !outer.events(kEmbeddedId, "title_change").empty(); }));
    ASSERT_TRUE(waitUntil([&] { return !outer.events(kEmbeddedId, "route_change").empty(); }));
    EXPECT_EQ(outer.events(kEmbeddedId, "title_change").front().get("data"), Value("Inner title"));
    EXPECT_EQ(outer.events(kEmbeddedId, "route_change").front().get("data"), Value("/"));
    const auto updates = outer.received(MessageAction::updateControl, "id", Value(kEmbeddedId));
    auto updated = [&](const char* key, const Value& value) {
        for (const Map& u : updates)
            if (const Map* props = u.get("props").ifMap(); props && props->get(key) == value) return true;
        return false;
    };
    EXPECT_TRUE(updated("title", Value("Inner title")));
    EXPECT_TRUE(updated("route", Value("/")));

    // 5. The host sets "route": the embedded page goes there and tells its own
    // backend; the host is not told back about the route it asked for.
    outer.play(Message{MessageAction::patchControl,
                       Map{{"id", kEmbeddedId}, {"patch", List{List{0}, List{0, 0, "route", "/two"}}}}});
    ASSERT_TRUE(waitUntil([&] {
        for (const Map& u : inner.received(MessageAction::updateControl))
            if (const Map* props = u.get("props").ifMap(); props && props->get("route") == Value("/two")) return true;
        return false;
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(outer.events(kEmbeddedId, "route_change").size(), 1u);

    // 6. "wait_idle" answers once the embedded page has been patched and then left
    // alone for the idle time; other methods fail.
    outer.play(Message{MessageAction::invokeControlMethod,
                       Map{{"control_id", kEmbeddedId}, {"call_id", "idle"}, {"name", "wait_idle"},
                           {"args", Map{{"idle_ms", 50}, {"timeout_ms", 20000}}}, {"timeout", 30}}});
    inner.play(Message{MessageAction::patchControl, Map{{"id", 4}, {"patch", List{List{0}, List{0, 0, "value", "Changed"}}}}});
    outer.play(Message{MessageAction::invokeControlMethod,
                       Map{{"control_id", kEmbeddedId}, {"call_id", "bad"}, {"name", "explode"}, {"args", Map{}},
                           {"timeout", 10}}});
    ASSERT_TRUE(waitUntil([&] {
        return !outer.received(MessageAction::invokeControlMethod, "call_id", Value("idle")).empty() &&
               !outer.received(MessageAction::invokeControlMethod, "call_id", Value("bad")).empty();
    }));
    const Map idle = outer.received(MessageAction::invokeControlMethod, "call_id", Value("idle")).front();
    ASSERT_NE(idle.get("result").ifMap(), nullptr);
    EXPECT_EQ(idle.get("result").ifMap()->get("status"), Value("idle"));
    const Map bad = outer.received(MessageAction::invokeControlMethod, "call_id", Value("bad")).front();
    ASSERT_NE(bad.get("error").ifString(), nullptr);
    EXPECT_NE(bad.get("error").ifString()->find("Unknown RuvoApp method: explode"), std::string::npos);

    // 7. The embedded page has no window of its own: the host's "window_state" reaches
    // its window control with the events it amounts to, and its window requests come
    // out as the host control's "window_event".
    outer.play(Message{MessageAction::patchControl,
                       Map{{"id", kEmbeddedId},
                           {"patch", List{List{0}, List{0, 0, "window_state", Map{{"width", 500.0}, {"maximized", true}}}}}}});
    ASSERT_TRUE(waitUntil([&] { return inner.events(2, "event").size() >= 2; }));
    std::vector<Value> types;
    for (const Map& e : inner.events(2, "event")) types.push_back(e.get("data").ifMap()->get("type"));
    EXPECT_EQ(types, (std::vector<Value>{Value("resize"), Value("maximize")}));
    bool mirrored = false;
    for (const Map& u : inner.received(MessageAction::updateControl, "id", Value(2)))
        if (const Map* props = u.get("props").ifMap(); props && props->get("width") == Value(500.0)) mirrored = true;
    EXPECT_TRUE(mirrored);
    inner.play(Message{MessageAction::invokeControlMethod,
                       Map{{"control_id", 2}, {"call_id", "c"}, {"name", "close"}, {"args", Map{}}, {"timeout", 10}}});
    ASSERT_TRUE(waitUntil([&] { return !outer.events(kEmbeddedId, "window_event").empty(); }));
    EXPECT_EQ(outer.events(kEmbeddedId, "window_event").front().get("data"),
              Value(Map{{"action", "close"}, {"data", Map{}}}));

    // 8. With the host app gone, the embedded bridge is closed.
    app.reset();
    EXPECT_TRUE(bridgeClosed);
    state.embeddedBridgeFactory = nullptr;
}

}  // namespace
}  // namespace qm
