/*
 * Checks that services live and die with the controls they serve, and that method calls and window
 * requests pass between the two. A recording service and the extension that makes it append
 * lifecycle lines to one log, which the fixture shares with them. Each fixture step clears that
 * log, merges properties into the page, notifies it, draws a frame and returns what was logged.
 * The last test drives PageServices directly, with a host made of a request callback and a state
 * value.
 */
#include <gtest/gtest.h>

#include "services/service.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

using Log = std::vector<std::string>;

// Records its life; answers "ping" with its control id.
class RecordingService final : public RuvoService {
public:
    // The id is kept as a copy so that dispose() can log it even when control() returns null by
    // then.
    RecordingService(const ControlPtr& c, std::shared_ptr<Log> log) : RuvoService(c), log_(std::move(log)), id_(c->id()) {}
    void init() override {
        log_->push_back("init " + std::to_string(id_));
        listener_ = control()->addInvokeMethodListener([this](const std::string& m, const Value&, MethodReply r) {
            if (m == "ping") return r.resolve(id_);
            // This wording is checked in full by the "pong" call below.
            r.reject("Unknown Recorder method: " + m);
        });
    }
    void update() override { log_->push_back("update " + std::to_string(id_)); }
    void dispose() override {
        log_->push_back("dispose " + std::to_string(id_));
        // The listener captures this, so it must come off the control before the service is
        // destroyed.
        if (auto c = control()) c->removeInvokeMethodListener(listener_);
    }

private:
    std::shared_ptr<Log> log_;
    std::int64_t id_;
    ListenerId listener_ = 0;
};

class RecorderExtension final : public RuvoExtension {
public:
    explicit RecorderExtension(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    std::unique_ptr<ControlRenderer> createWidget(const WidgetKey&, const ControlPtr&) override { return nullptr; }
    std::shared_ptr<RuvoService> createService(const ControlPtr& c) override {
        // Null means the type is not served here; the NoSuchService entries below depend on it.
        if (c->type() != "Recorder") return nullptr;
        return std::make_shared<RecordingService>(c, log_);
    }
    std::optional<IconData> createIconData(std::int64_t) override { return std::nullopt; }

private:
    std::shared_ptr<Log> log_;
};

Map recorder(std::int64_t id, bool visible = true) {
    return Map{{"_c", "Recorder"}, {"_i", id}, {"visible", visible}};
}

Map services(List list, Value uid = Value()) {
    Map m{{"_c", "ServiceRegistry"}, {"_i", 5}, {"_services", std::move(list)}};
    // A null uid leaves "_internals" out altogether, so a step can go from having no uid to having
    // "u2".
    if (!uid.isNull()) m.set("_internals", Map{{"uid", uid}});
    return m;
}

struct ServiceFixture {
    std::shared_ptr<Log> log = std::make_shared<Log>();
    // Members are initialised in order, so the log must stay declared above the harness whose
    // extension takes it.
    RenderHarness h{{200, 100}, {std::make_shared<RecorderExtension>(log)}};
    ControlPtr page = h.backend().page();

    ServiceFixture() {
        h.root().setControl(page);
        h.frame();
    }
    Log step(Map props) {
        // Clearing first makes the returned log hold this step's lines only.
        log->clear();
        page->update(props, true);
        page->notify();  // the page re-checks its services whenever it changes
        h.frame();
        return *log;
    }
};

// The steps share one fixture, so each expected log depends on the services left by the steps
// before it. After step three the creation order is 9, 7, because 7 was disposed and started anew.
// The new uid therefore disposes 9 before 7 and then starts 7 before 9, as listed. In the last
// step the new 10 starts before the two old ones go.
TEST(Services, LiveExactlyAsLongAsTheirControls) {
    ServiceFixture f;
    const struct {
        const char* what;
        Map props;
        Log expected;
    } steps[] = {
        {"created in list order; an unknown type is skipped quietly",
         Map{{"_services", services(List{recorder(7), Map{{"_c", "NoSuchService"}, {"_i", 8}}, recorder(9)})}},
         {"init 7", "init 9"}},
        {"invisible disposes", Map{{"_services", services(List{recorder(7, false), Map{{"_c", "NoSuchService"}, {"_i", 8}}, recorder(9)})}},
         {"dispose 7"}},
        {"visible again starts a new one", Map{{"_services", services(List{recorder(7), Map{{"_c", "NoSuchService"}, {"_i", 8}}, recorder(9)})}},
         {"init 7"}},
        {"a new uid restarts all, in list order", Map{{"_services", services(List{recorder(7), recorder(9)}, "u2")}},
         {"dispose 9", "dispose 7", "init 7", "init 9"}},
        {"two removed in one change go in creation order", Map{{"_services", services(List{recorder(10)}, "u2")}},
         {"init 10", "dispose 7", "dispose 9"}},
    };
    for (const auto& s : steps) {
        // Property merges also notify the services; only the lifecycle matters here.
        Log got = f.step(s.props);
        // Searching back from position 0 can match only at the start, so "update 9" is dropped and
        // "init 9" stays.
        got.erase(std::remove_if(got.begin(), got.end(), [](const std::string& l) { return l.rfind("update", 0) == 0; }),
                  got.end());
        EXPECT_EQ(got, s.expected) << s.what;
    }
    // A change of a service control's own properties reaches its service once.
    f.log->clear();
    // Control 10 has the only service left after the last step. The log is read with no frame in
    // between, so the update has to arrive during this call.
    f.h.control(10)->update(Map{{"x", 1}}, true);
    EXPECT_EQ(*f.log, (Log{"update 10"}));
    // Without a container everything goes.
    EXPECT_EQ(f.step(Map{{"_services", Value()}}), (Log{"dispose 10"}));
}

TEST(Services, MethodCallWaitsForTheServiceCreatedWithIt) {
    ServiceFixture f;
    // The call arrives before the page has reacted to the new service control.
    f.page->update(Map{{"_services", services(List{recorder(7)})}}, false);
    std::optional<MethodResult> pong, unknown;
    f.h.control(7)->invokeMethod("ping", Value(), std::chrono::seconds(2), [&](MethodResult r) { pong = r; });
    f.page->notify();
    // The loop is bounded, so a lost reply fails the assertion below instead of hanging the test.
    for (int i = 0; i < 50 && !pong; ++i) f.h.pump(10);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->value, Value(7));

    // By now the service exists, so this call reaches its listener and comes back through the
    // reject branch.
    f.h.control(7)->invokeMethod("pong", Value(), std::chrono::seconds(2), [&](MethodResult r) { unknown = r; });
    for (int i = 0; i < 50 && !unknown; ++i) f.h.pump(10);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->error, std::optional<std::string>("Unknown Recorder method: pong"));
}

TEST(Services, UnknownServiceTypeFailsCreation) {
    auto log = std::make_shared<Log>();
    RenderHarness h({100, 100});
    auto c = Control::fromMap(Map{{"_c", "NoSuchService"}, {"_i", 77}}, h.backend().shared_from_this());
    try {
        // Binding a single control throws for an unknown type, whereas the page's service list
        // skips one quietly.
        ServiceBinding binding(h.session().extensions(), c);
        FAIL() << "created a service for an unknown type";
    } catch (const ControlError& e) {
        EXPECT_STREQ(e.what(), "Unknown service: NoSuchService");
    }
}

TEST(Services, EmbeddedWindowForwardsRequestsAndMirrorsTheHost) {
    RenderHarness h({100, 100});
    auto page = Control::fromMap(Map{{"_c", "Page"}, {"_i", 90}, {"window", Map{{"_c", "Window"}, {"_i", 91}, {"on_event", true}}}},
                                 h.backend().shared_from_this());
    std::vector<std::pair<std::string, Map>> requests;
    PageServices services(h.session().extensions());
    // The callback stores each request for the checks below; the null state means the host has
    // reported nothing yet.
    PageServices::Host host{[&](const std::string& name, const Map& args) { requests.emplace_back(name, args); }, Value()};
    services.ensure(*page, true, host);
    ASSERT_TRUE(services.embeddedWindow());
    EXPECT_FALSE(services.windowBinding());  // the desktop window is the host's
    auto window = h.control(91);

    // Control changes go to the host as one "set" of what changed; methods are forwarded.
    window->update(Map{{"width", 300}, {"title_bar_hidden", true}, {"bgcolor", "red"}}, true);
    // The width is already 300, so this adds no second "set", and the total stays at two with
    // "center".
    window->update(Map{{"width", 300}}, true);
    std::optional<MethodResult> r;
    window->invokeMethod("center", Value(), std::chrono::seconds(1), [&](MethodResult m) { r = m; });
    h.pump(20);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].first, "set");
    // The background colour changed in the same update but is not part of what the host receives.
    EXPECT_EQ(requests[0].second, (Map{{"width", 300}, {"title_bar_hidden", true}}));
    EXPECT_EQ(requests[1].first, "center");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->isError());

    // The host's state: the first close request is a baseline, later ones raise "close".
    const struct {
        // In the second state the width goes from 300 to 500, giving "resize", and maximized gives
        // "maximize". In the third, close_request goes from 0 to 1, giving "close", while top
        // gives "move" and the lost focus gives "blur".
        Map state;
        std::vector<std::string> events;
    } steps[] = {
        {Map{{"close_request", 0}, {"width", 300}}, {}},
        {Map{{"close_request", 0}, {"width", 500}, {"maximized", true}}, {"resize", "maximize"}},
        {Map{{"close_request", 1}, {"top", 4}, {"focused", false}}, {"close", "move", "blur"}},
    };
    for (const auto& s : steps) {
        // Dropping earlier events ties the collected types to this one host state.
        h.clearSent();
        services.ensure(*page, true, PageServices::Host{host.windowRequest, s.state});
        std::vector<std::string> types;
        for (const auto& e : h.events())
            if (e.name == "event") types.push_back(e.data["type"].asString());
        EXPECT_EQ(types, s.events);
    }
    EXPECT_EQ(window->get("width"), Value(500));
    EXPECT_EQ(requests.size(), 2u);  // mirrored host values are not sent back to it
}

}  // namespace
}  // namespace qm
