// The "Audio" service's ordering rules, against a player that does what the test says
// when the test says it.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/event_loop.h"
#include "extensions/audio/audio_extension.h"
#include "extensions/audio/audio_service.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// Logs every call; source loads wait until the test finishes them.
class ScriptedPlayer final : public AudioPlayer {
public:
    // Shared between the test and the player, so the log and the pending callbacks can still be
    // read after the service has destroyed its player.
    struct Script {
        std::vector<std::string> log;
        // Entries are never erased, so the index of a load stays the same for the whole test.
        std::vector<Done> pendingLoads;
        PlayerState state = PlayerState::stopped;
        Listener listener;
        // When set, a load calls its callback before the setSource call returns; otherwise it
        // waits for finishLoad().
        bool autoFinishLoads = false;
    };
    explicit ScriptedPlayer(std::shared_ptr<Script> s) : s_(std::move(s)) {}

    // Kept in the script so that a test can raise player events by hand.
    void setListener(Listener l) override { s_->listener = std::move(l); }
    void setSourceUrl(const std::string& url, Done done) override { load("url " + url, std::move(done)); }
    void setSourceFile(const std::string& path, Done done) override { load("file " + path, std::move(done)); }
    void setSourceBytes(const Bytes& bytes, Done done) override {
        load("bytes " + std::to_string(bytes.size()), std::move(done));
    }
    void setReleaseMode(ReleaseMode m) override { s_->log.push_back("mode " + std::string(enumName(m))); }
    // Going through Value gives whole numbers a decimal part, so tests expect "volume 1.0" and not
    // "volume 1".
    void setVolume(double v) override { s_->log.push_back("volume " + Value(v).toString()); }
    void setPlaybackRate(double r) override { s_->log.push_back("rate " + Value(r).toString()); }
    void setBalance(double b) override { s_->log.push_back("balance " + Value(b).toString()); }
    void seek(Duration p) override { s_->log.push_back("seek " + std::to_string(p.millis())); }
    void resume() override { s_->log.push_back("resume"); }
    void pause() override { s_->log.push_back("pause"); }
    void release(Done done) override {
        s_->log.push_back("release");
        done(std::nullopt);
    }
    void dispose() override { s_->log.push_back("dispose"); }
    // Fixed answers, which MethodErrorsAndQueries compares with.
    std::optional<Duration> duration() const override { return Duration::fromMillis(3000); }
    std::optional<Duration> position() const override { return Duration::fromMillis(1200); }
    PlayerState state() const override { return s_->state; }

private:
    void load(std::string what, Done done) {
        // Logged before the callback runs, so the load comes ahead of whatever the service calls
        // in response.
        s_->log.push_back(std::move(what));
        if (s_->autoFinishLoads) return done(std::nullopt);
        s_->pendingLoads.push_back(std::move(done));
    }
    std::shared_ptr<Script> s_;
};

constexpr std::int64_t kAudio = 10;

struct AudioFixture {
    // Must stay above the harness, whose initializer hands this script to the player factory.
    std::shared_ptr<ScriptedPlayer::Script> script = std::make_shared<ScriptedPlayer::Script>();
    RenderHarness h{{100, 100},
                    {std::make_shared<AudioExtension>([s = script] { return std::make_unique<ScriptedPlayer>(s); })}};
    ControlPtr audio;
    // Declared last and so destroyed first, while the control and the session it was bound to
    // still exist.
    std::unique_ptr<ServiceBinding> binding;

    explicit AudioFixture(Map props, bool autoFinish = false) {
        // Set before the binding exists, so that even the first load follows it.
        script->autoFinishLoads = autoFinish;
        // The service's events are all switched on, so a test that expects no event really proves
        // silence.
        for (const char* e : {"loaded", "duration_change", "state_change", "position_change", "seek_complete"})
            props.set(std::string("on_") + e, true);
        audio = Control::fromMap(ctl("Audio", kAudio, std::move(props)), h.backend().shared_from_this());
        binding = std::make_unique<ServiceBinding>(h.session().extensions(), audio);
    }

    void set(Map props) {
        // Each call settles before it returns. Tests that need two changes in one batch call
        // audio->update() directly instead.
        audio->update(props, true);
        settle();
    }
    // Runs pending loop work (posted source steps and their continuations).
    void settle() { h.pump(5); }
    void finishLoad(std::size_t i, std::optional<std::string> error = std::nullopt) {
        // A source step may still be queued; running it first puts the load into pendingLoads,
        // where at() would otherwise throw.
        settle();
        // The callback is moved out before it is called because it may start another load, which
        // grows the vector and would move the function while it runs.
        auto done = std::exchange(script->pendingLoads.at(i), {});
        done(std::move(error));
        settle();
    }

    // Starts a method call; the result lands in the returned slot when it is answered.
    std::shared_ptr<std::optional<MethodResult>> call(const std::string& method, Map args = {}) {
        // Shared with the callback, which may run long after this function has returned. An empty
        // optional means not answered yet.
        auto result = std::make_shared<std::optional<MethodResult>>();
        audio->invokeMethod(method, Value(std::move(args)), 1000ms, [result](MethodResult r) { *result = std::move(r); });
        settle();
        return result;
    }

    std::vector<std::string> events() const {
        std::vector<std::string> names;
        // An event without data is listed by name alone, one with data as in "position_change
        // {position: 1000}".
        for (const auto& e : h.events()) names.push_back(e.name + (e.data.isNull() ? "" : " " + e.data.toString()));
        return names;
    }
    std::vector<std::string> sources() const {
        std::vector<std::string> out;
        for (const auto& e : script->log)
            if (e.rfind("url ", 0) == 0) out.push_back(e);
        return out;
    }
    bool logged(const std::string& entry) const {
        return std::count(script->log.begin(), script->log.end(), entry) > 0;
    }
};

TEST(AudioService, NewerSourceWinsOverOneStillLoading) {
    AudioFixture f(Map{{"src", "http://media.test/first.mp3"}});
    f.settle();
    ASSERT_EQ(f.script->pendingLoads.size(), 1u);  // the first is loading
    f.set(Map{{"src", "http://media.test/second.mp3"}});
    ASSERT_EQ(f.script->pendingLoads.size(), 1u);  // the second waits its turn
    // Finishing the superseded load lets the second one start. Both loads succeed, yet only the
    // newer source is announced with "loaded".
    f.finishLoad(0);
    ASSERT_EQ(f.script->pendingLoads.size(), 2u);
    f.finishLoad(1);
    EXPECT_EQ(f.sources(), (std::vector<std::string>{"url http://media.test/first.mp3", "url http://media.test/second.mp3"}));
    EXPECT_EQ(f.events(), (std::vector<std::string>{"loaded"}));
}

TEST(AudioService, TwoQuickChangesGiveOnlyTheSecondSourceToThePlayer) {
    AudioFixture f(Map{});
    // Neither update is followed by settle(), so when the queue runs the first source is already
    // outdated and never reaches the player.
    f.audio->update(Map{{"src", "http://media.test/a.mp3"}}, true);
    f.audio->update(Map{{"src", "http://media.test/b.mp3"}}, true);  // before the first step ran
    f.settle();
    ASSERT_EQ(f.script->pendingLoads.size(), 1u);
    f.finishLoad(0);
    EXPECT_EQ(f.sources(), (std::vector<std::string>{"url http://media.test/b.mp3"}));
    EXPECT_EQ(f.events(), (std::vector<std::string>{"loaded"}));
}

TEST(AudioService, PauseWinsOverPlayWaitingForItsSource) {
    AudioFixture f(Map{{"src", "http://media.test/song.mp3"}});
    // The play is held back by the unfinished load while the pause is answered at once. When the
    // load ends, play is answered without an error but the player is not resumed.
    auto play = f.call("play");
    auto pause = f.call("pause");
    ASSERT_TRUE(pause->has_value());
    EXPECT_FALSE(play->has_value());  // still waiting for the source
    f.finishLoad(0);
    ASSERT_TRUE(play->has_value());
    EXPECT_FALSE((*play)->isError());
    EXPECT_FALSE(f.logged("resume"));
}

TEST(AudioService, PlayAfterCompletionFollowsTheReleaseMode) {
    const struct {
        const char* mode;
        // Only the release mode gives up the source at completion, so only there must play load it
        // again. The upper-case "LOOP" also shows that the case of the name does not matter.
        bool reloads;
    } cases[] = {{"release", true}, {"LOOP", false}, {"stop", false}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.mode);
        AudioFixture f(Map{{"src", "http://media.test/song.mp3"}, {"release_mode", tc.mode}}, true);
        f.settle();
        f.script->state = PlayerState::completed;
        // Cleared so that only what play itself causes is checked, not the load made by the
        // binding.
        f.script->log.clear();
        auto play = f.call("play", Map{{"position", 0}});
        ASSERT_TRUE(play->has_value());
        EXPECT_EQ(f.logged("url http://media.test/song.mp3"), tc.reloads);
        // Starting from zero after completion must not produce a seek.
        EXPECT_FALSE(f.logged("seek 0"));
        EXPECT_EQ(f.script->log.back(), "resume");
    }
}

TEST(AudioService, ReleaseMakesTheNextPlayLoadTheSourceAgain) {
    AudioFixture f(Map{{"src", "http://media.test/song.mp3"}}, true);
    f.settle();
    f.call("release");
    f.script->log.clear();
    f.h.clearSent();
    auto play = f.call("play", Map{{"position", 1500}});
    ASSERT_TRUE(play->has_value());
    // A reload applies volume, rate and balance again, then seeks to the requested position, and
    // resumes last, so nothing is heard from the wrong place.
    EXPECT_EQ(f.script->log, (std::vector<std::string>{"url http://media.test/song.mp3", "volume 1.0", "rate 1.0",
                                                       "balance 0.0", "seek 1500", "resume"}));
    EXPECT_EQ(f.events(), (std::vector<std::string>{"loaded"}));
}

TEST(AudioService, FailedSourceIsLoadedAgainByTheNextPlay) {
    AudioFixture f(Map{{"src", "http://media.test/song.mp3"}});
    f.finishLoad(0, "not found");
    EXPECT_TRUE(f.events().empty());  // a failed load is not reported as an event
    auto play = f.call("play");
    // The second entry is the retry made by play, which stays unanswered until that load finishes.
    ASSERT_EQ(f.script->pendingLoads.size(), 2u);
    f.finishLoad(1);
    ASSERT_TRUE(play->has_value());
    EXPECT_TRUE(f.logged("resume"));
}

TEST(AudioService, SettingsApplyOnlyWithinTheirLimits) {
    AudioFixture f(Map{{"src", "http://media.test/song.mp3"}, {"volume", 0.3}, {"balance", -0.5}, {"playback_rate", 2}}, true);
    f.settle();
    EXPECT_TRUE(f.logged("volume 0.3"));
    EXPECT_TRUE(f.logged("balance -0.5"));
    EXPECT_TRUE(f.logged("rate 2.0"));
    f.script->log.clear();
    // Values out of range are dropped, not clamped: a volume of 1.5 leaves the player at 0.3 and
    // no call is logged. The balance of 1 further down shows that the limit itself is allowed.
    f.set(Map{{"volume", 1.5}, {"balance", -2}});
    EXPECT_TRUE(f.script->log.empty());
    f.set(Map{{"volume", 0.5}, {"balance", 1}});
    EXPECT_EQ(f.script->log, (std::vector<std::string>{"volume 0.5", "balance 1.0"}));
}

TEST(AudioService, RemovingTheSourcePausesQuietly) {
    AudioFixture f(Map{{"src", "http://media.test/song.mp3"}, {"autoplay", true}}, true);
    f.settle();
    EXPECT_TRUE(f.logged("resume"));
    f.h.clearSent();
    f.script->log.clear();
    f.set(Map{{"src", Value()}});
    // The player is only paused, neither released nor disposed, and no event tells the backend
    // about a change it made itself.
    EXPECT_EQ(f.script->log, (std::vector<std::string>{"pause"}));
    EXPECT_TRUE(f.events().empty());
}

TEST(AudioService, AutoplayInALaterChangeOfTheSameBatchStillStarts) {
    AudioFixture f(Map{}, true);
    f.audio->update(Map{{"src", "http://media.test/song.mp3"}}, true);
    // The source arrives without autoplay, and the flag follows before the queued load has run, so
    // it must still count for that source.
    f.audio->update(Map{{"autoplay", true}}, true);
    f.settle();
    EXPECT_EQ(f.script->log.back(), "resume");
}

TEST(AudioService, PositionsAreReportedInWholeSeconds) {
    AudioFixture f(Map{{"src", "http://media.test/song.mp3"}}, true);
    f.settle();
    f.h.clearSent();
    f.script->listener.duration(Duration::fromMillis(2400));
    // Five samples give three events, 1000, 2000 and 2000: fractions of a second are never sent,
    // but the same second may appear twice.
    for (int ms : {1200, 1400, 1600, 2400, 2400}) f.script->listener.position(Duration::fromMillis(ms));
    f.script->listener.state(PlayerState::completed);
    f.script->listener.seekComplete();
    f.settle();
    EXPECT_EQ(f.events(), (std::vector<std::string>{
                              "duration_change " + Value(Map{{"duration", Duration::fromMillis(2400)}}).toString(),
                              "position_change {position: 1000}", "position_change {position: 2000}",
                              "position_change {position: 2000}", "state_change {state: completed}",
                              "seek_complete"}));
}

TEST(AudioService, MethodErrorsAndQueries) {
    AudioFixture f(Map{});
    // With no source these three are refused, each error naming its method. The two queries below
    // are still answered from the player.
    for (const char* method : {"play", "resume", "seek"}) {
        auto r = f.call(method);
        ASSERT_TRUE(r->has_value());
        EXPECT_EQ((*r)->error.value_or(""), std::string("Audio must have \"src\" specified to ") + method + ".");
    }
    auto unknown = f.call("rewind");
    EXPECT_EQ((*unknown)->error.value_or(""), "Unknown Audio method: rewind");
    auto duration = f.call("get_duration");
    EXPECT_EQ((*duration)->value, Value(Duration::fromMillis(3000)));
    auto position = f.call("get_current_position");
    EXPECT_EQ((*position)->value, Value(Duration::fromMillis(1200)));
}

TEST(AudioService, UndecodableSourceFailsTheBinding) {
    AudioFixture f(Map{});
    auto bad = Control::fromMap(ctl("Audio", 11, Map{{"src", true}}), f.h.backend().shared_from_this());
    try {
        ServiceBinding binding(f.h.session().extensions(), bad);
        FAIL() << "bound";
    } catch (const std::exception& e) {
        // Searching backwards from index 0 can only match at the start, so this tests the prefix
        // and leaves the rest of the message open.
        EXPECT_EQ(std::string(e.what()).rfind("Audio src decode error: ", 0), 0u) << e.what();
    }
    // Once bound, a bad change is logged and the previous source stays.
    AudioFixture bound(Map{{"src", "http://media.test/song.mp3"}}, true);
    bound.settle();
    bound.script->log.clear();
    bound.set(Map{{"src", Map{{"not", "audio"}}}});
    EXPECT_TRUE(bound.script->log.empty());
    auto play = bound.call("play");
    EXPECT_FALSE((*play)->isError());
    // A lone "resume" shows that the earlier source is still loaded and was not fetched again.
    EXPECT_EQ(bound.script->log, (std::vector<std::string>{"resume"}));
}

TEST(AudioService, DisposeStopsPendingWorkWithoutTouchingThePlayer) {
    AudioFixture f(Map{{"src", "http://media.test/song.mp3"}});
    auto play = f.call("play");
    // Destroying the binding disposes the player while both the load and the play that waits for
    // it are open.
    f.binding.reset();
    EXPECT_EQ(f.script->log.back(), "dispose");
    f.finishLoad(0);
    // The caller still gets an answer when the old load ends, but no player call may follow
    // "dispose" in the log.
    ASSERT_TRUE(play->has_value());
    EXPECT_EQ(f.script->log.back(), "dispose");
}

}  // namespace
}  // namespace qm
