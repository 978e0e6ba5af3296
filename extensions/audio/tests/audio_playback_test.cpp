// Real playback through QtMultimedia, on a machine without a sound card: the test
// starts a PulseAudio server of its own with a null sink and plays a generated WAV.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <cmath>

#include "extensions/audio/audio_extension.h"
#include "services/service.h"
#include "tests/render/render_harness.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// A mono 16-bit WAV of a 440 Hz tone lasting `ms`.
QByteArray toneWav(int ms) {
    constexpr int rate = 44100;
    // The product is computed in int: 1500 ms gives 66150 samples, and lengths above 48695 ms
    // would overflow.
    const int samples = rate * ms / 1000;
    QByteArray data(samples * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        // A peak of 8000 is about a quarter of the 16-bit range, so the cast cannot overflow.
        const auto v = static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * i / rate));
        qToLittleEndian(v, data.data() + 2 * i);
    }
    QByteArray wav;
    // WAV fields are little-endian whatever the host is, hence the conversion through a small byte
    // buffer before each append.
    auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    wav.append("RIFF");
    // The RIFF size counts all that follows it: 4 bytes of "WAVE", 24 of the format chunk, 8 of
    // the data header, then the samples. A tone of 1500 ms has 132300 sample bytes, so 132336 is
    // written.
    u32(36 + static_cast<quint32>(data.size()));
    wav.append("WAVEfmt ");
    // The format chunk has a 16-byte body: PCM, one channel, the sample rate, bytes per second
    // (88200), bytes per frame (2) and bits per sample.
    u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    wav.append("data");
    u32(static_cast<quint32>(data.size()));
    return wav + data;
}

// A private PulseAudio server whose only sink discards the sound.
class NullSink {
public:
    // Every early return leaves ready_ false, which the tests turn into a failure with a message
    // of their own.
    NullSink() {
        const QString pulse = QStandardPaths::findExecutable("pulseaudio");
        if (pulse.isEmpty()) return;
        const QString socket = dir_.filePath("native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Home and runtime directory point into the temporary directory in the child's environment
        // only, which keeps the server apart from one the user may be running.
        env.insert("HOME", dir_.path());
        env.insert("PULSE_RUNTIME_PATH", dir_.path());
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(pulse, {"--daemon=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
                               "--load=module-null-sink sink_name=quillmoss_null",
                               "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket});
        // The server creates its socket some time after the process starts, so the file is polled
        // for at most 100 times 50 ms, about 5 seconds.
        for (int i = 0; i < 100 && !QFile::exists(socket); ++i) QThread::msleep(50);
        if (!QFile::exists(socket)) return;
        // This changes the test process itself, so it has to happen before QtMultimedia makes its
        // first connection. Tests therefore ask for nullSink() before they build a harness.
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        ready_ = true;
    }
    ~NullSink() {
        // The server is asked to quit and given 3 seconds; if it is still running then, the
        // QProcess destructor kills it.
        process_.terminate();
        process_.waitForFinished(3000);
    }
    bool ready() const { return ready_; }

private:
    // Declared before process_ and so destroyed after it: the directory with the socket is removed
    // only once the server is gone.
    QTemporaryDir dir_;
    QProcess process_;
    bool ready_ = false;
};

// One server for the whole run: QtMultimedia keeps its connection to the first one.
NullSink& nullSink() {
    // Built by the first test that asks for it and kept until the program exits.
    static NullSink sink;
    return sink;
}

TEST(AudioPlayback, GeneratedToneReportsItsLengthAndRisingPositions) {
    ASSERT_TRUE(nullSink().ready()) << "could not start a PulseAudio null sink";
    constexpr int kLengthMs = 1500;
    const QByteArray wav = toneWav(kLengthMs);
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.wav");
    {
        // The inner scope closes the file, so all its bytes are written out before the player
        // opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(wav);
    }
    // The same WAV is given as a path, as raw bytes and as base64 text, so the service has to tell
    // the two kinds of string apart by itself.
    const struct {
        const char* kind;
        Value src;
    } sources[] = {
        {"file", path.toStdString()},
        {"bytes", Bytes(wav.begin(), wav.end())},
        {"base64", wav.toBase64().toStdString()},
    };

    RenderHarness h({100, 100}, {std::make_shared<AudioExtension>()});
    std::int64_t id = 7;
    for (const auto& source : sources) {
        SCOPED_TRACE(source.kind);
        // The harness is shared by the three passes; without this, the events of the previous
        // source would satisfy the checks of the next one.
        h.clearSent();
        auto audio = Control::fromMap(ctl("Audio", ++id,
                                          Map{{"src", source.src}, {"autoplay", true}, {"on_loaded", true},
                                              {"on_duration_change", true}, {"on_position_change", true},
                                              {"on_state_change", true}}),
                                      h.backend().shared_from_this());
        // Lives for one pass of the loop, so each source gets a binding of its own.
        ServiceBinding binding(h.session().extensions(), audio);

        // With no data given, an event matches by its name alone.
        auto seen = [&](const std::string& name, const Value& data = Value()) {
            for (const auto& e : h.events())
                if (e.name == name && (data.isNull() || e.data == data)) return true;
            return false;
        };
        // Stops as soon as completion is seen, and gives up after 400 pumps of 25 ms, about 10
        // seconds for a tone of 1.5.
        for (int i = 0; i < 400 && !seen("state_change", Map{{"state", "completed"}}); ++i) h.pump(25);

        std::optional<std::int64_t> durationMs;
        std::vector<std::int64_t> positions;
        for (const auto& e : h.events()) {
            if (e.name == "duration_change") durationMs = e.data.asMap().get("duration").ifDuration()->millis();
            if (e.name == "position_change") positions.push_back(*e.data.asMap().get("position").ifInt());
        }
        EXPECT_TRUE(seen("loaded"));
        EXPECT_TRUE(seen("state_change", Map{{"state", "playing"}}));
        EXPECT_TRUE(seen("state_change", Map{{"state", "completed"}}));
        ASSERT_TRUE(durationMs.has_value());
        EXPECT_NEAR(static_cast<double>(*durationMs), kLengthMs, 50.0);
        ASSERT_GE(positions.size(), 2u);
        // Sorted allows equal neighbours, since the service may report the same whole second
        // twice; the next check then demands real progress.
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
        EXPECT_GT(positions.back(), positions.front());

        // The service answers from the real player too.
        std::optional<MethodResult> duration;
        // The answer comes through the callback, possibly on a later turn of the event loop, so
        // the loop is pumped for up to a second before the result is read.
        audio->invokeMethod("get_duration", Value(Map{}), 1000ms, [&](MethodResult r) { duration = std::move(r); });
        for (int i = 0; i < 40 && !duration; ++i) h.pump(25);
        ASSERT_TRUE(duration && duration->value.ifDuration());
        EXPECT_NEAR(static_cast<double>(duration->value.ifDuration()->millis()), kLengthMs, 50.0);
    }
}

TEST(AudioPlayback, SeekPauseReleaseAndPlayAgainOnTheRealPlayer) {
    ASSERT_TRUE(nullSink().ready()) << "could not start a PulseAudio null sink";
    // Three seconds leave room to start at 1000 ms and pause before the tone ends.
    const QByteArray wav = toneWav(3000);
    RenderHarness h({100, 100}, {std::make_shared<AudioExtension>()});
    auto audio = Control::fromMap(ctl("Audio", 20,
                                      Map{{"src", Bytes(wav.begin(), wav.end())}, {"on_loaded", true},
                                          {"on_seek_complete", true}, {"on_state_change", true}}),
                                  h.backend().shared_from_this());
    ServiceBinding binding(h.session().extensions(), audio);
    auto count = [&](const std::string& name, const Value& data = Value()) {
        // The events are copied once, so that begin and end belong to the same container.
        const auto events = h.events();
        return std::count_if(events.begin(), events.end(), [&](const auto& e) {
            return e.name == name && (data.isNull() || e.data == data);
        });
    };
    auto call = [&](const std::string& method, Map args = {}) {
        std::optional<MethodResult> result;
        audio->invokeMethod(method, Value(std::move(args)), 1000ms, [&](MethodResult r) { result = std::move(r); });
        // Waits up to 2 seconds. A call without an answer becomes an error result, so callers need
        // only check isError().
        for (int i = 0; i < 200 && !result; ++i) h.pump(10);
        return result.value_or(MethodResult::fail("no answer"));
    };
    // Counts are totals since the test began, because events are never cleared here. To wait for a
    // second "loaded", pass 2 and not 1.
    auto waitFor = [&](const std::string& name, const Value& data, long times) {
        for (int i = 0; i < 200 && count(name, data) < times; ++i) h.pump(20);
        return count(name, data) >= times;
    };
    const Value playing = Map{{"state", "playing"}};
    const Value paused = Map{{"state", "paused"}};

    ASSERT_TRUE(waitFor("loaded", Value(), 1));
    EXPECT_FALSE(call("play", Map{{"position", 1000}}).isError());
    ASSERT_TRUE(waitFor("state_change", playing, 1));
    EXPECT_TRUE(waitFor("seek_complete", Value(), 1));
    EXPECT_FALSE(call("pause").isError());
    ASSERT_TRUE(waitFor("state_change", paused, 1));
    // Playback started at 1000 ms and ran on until the pause, so the position can't be below that.
    const MethodResult at = call("get_current_position");
    ASSERT_TRUE(at.value.ifDuration()) << at.value.toString();
    EXPECT_GE(at.value.ifDuration()->millis(), 1000);

    // Released, the source is loaded again by the next play.
    EXPECT_FALSE(call("release").isError());
    EXPECT_FALSE(call("play").isError());
    EXPECT_TRUE(waitFor("loaded", Value(), 2));
    EXPECT_TRUE(waitFor("state_change", playing, 2));
}

// QtMultimedia lives in a module opened on first use; where it cannot be opened, every
// load fails with the reason and nothing else breaks.
TEST(AudioPlayback, PlayerModuleThatCannotBeOpenedFailsLoadsWithTheReason) {
    QTemporaryDir dir;
    const QString notElf = dir.filePath("libqm_audio_qt.so");
    {
        QFile f(notElf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a library");
    }
    // The three ways to fail are a path that does not exist, a file that the dynamic linker
    // rejects, and a genuine library that opens but is not the player module.
    const struct {
        const char* what;
        std::vector<std::string> paths;
        const char* reason;
    } cases[] = {
        {"missing", {dir.filePath("nowhere.so").toStdString()}, "the player module was not found"},
        {"not a library", {notElf.toStdString()}, "libqm_audio_qt.so"},
        {"another library", {"libm.so.6"}, "is not the player module"},
    };
    // No audio extension is registered, as the player is made directly; the harness only supplies
    // the event loop.
    RenderHarness h({100, 100});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The factory yields a usable player object even when the module can't be opened, and the
        // error arrives through the load callback.
        std::unique_ptr<AudioPlayer> player = loadPlayerModule(c.paths)();
        // The outer optional says whether the callback has run, the inner one holds the error. An
        // answer of success would be a set outer value with an empty inner one.
        std::optional<std::optional<std::string>> result;
        player->setSourceFile("/tmp/tone.wav", [&](std::optional<std::string> error) { result = std::move(error); });
        EXPECT_FALSE(result.has_value()) << "reported on a later turn of the loop";
        for (int i = 0; i < 40 && !result; ++i) h.pump(5);
        ASSERT_TRUE(result && *result);
        EXPECT_NE(result->value().find("Audio playback is unavailable"), std::string::npos) << result->value();
        EXPECT_NE(result->value().find(c.reason), std::string::npos) << result->value();
        EXPECT_EQ(player->state(), PlayerState::stopped);
        player->dispose();
        EXPECT_EQ(player->state(), PlayerState::disposed);
    }
}

}  // namespace
}  // namespace qm
