// Start-up without a window: the runner's layout and environment, the bootstrap
// script, exit codes, developer-mode preparation, and the bridge channel's retry
// queue against a real embedded interpreter.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/bridge_channels.h"
#include "app/startup.h"
#include "protocol/debug.h"
#include "app_test_support.h"

namespace qm {
namespace {

using apptest::waitUntil;
void ensureApp() { apptest::ensureApp<QCoreApplication>(); }

// Creates the folder with any missing parents and returns its full path. The name must be
// relative, since joining an absolute path would discard the root.
std::string makeDir(const QTemporaryDir& root, const std::string& rel) {
    const auto path = std::filesystem::path(root.path().toStdString()) / rel;
    std::filesystem::create_directories(path);
    return path.string();
}

// ---- the runner's layout -------------------------------------------------------------

TEST(StartupRunner, FindsTheStandardLibraryDirectoryByName) {
    // The files are plain files with folder-like names, to show that a matching name alone is not
    // enough.
    struct Case {
        std::vector<std::string> dirs;
        std::vector<std::string> files;
        std::string expected;  // empty: none found
    };
    // Only a folder named "python3." plus one number counts. In the third case "python3.12.1" has
    // a part too many and "python3.13" is a file, which leaves "python3.11". In the fourth,
    // "python3" and "python3." lack the minor number.
    const Case cases[] = {
        {{"python3.11"}, {}, "python3.11"},
        {{"python3", "python3.x", "python3.11"}, {}, "python3.11"},
        {{"python3.12.1", "python3.11"}, {"python3.13"}, "python3.11"},
        {{"python3", "lib", "python3."}, {"python3.11"}, ""},
        {{}, {}, ""},
    };
    for (const auto& c : cases) {
        // A fresh root for each case, so folders of an earlier one can't be found.
        QTemporaryDir root;
        for (const auto& d : c.dirs) makeDir(root, d);
        for (const auto& f : c.files) std::ofstream(root.path().toStdString() + "/" + f) << "x";
        const std::string exeDir = root.path().toStdString();
        if (c.expected.empty()) {
            // Caught by hand because the text matters as well as the type: it is the detail the
            // packaged test expects on the error screen. The failure line is reached only when
            // nothing was thrown.
            try {
                BrindlePython::findStdlibDir(exeDir);
                ADD_FAILURE() << "expected no stdlib dir for case with " << c.dirs.size() << " dirs";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "brindle_python: no python3.<minor> stdlib dir found under " + exeDir);
            }
        } else {
            EXPECT_EQ(BrindlePython::findStdlibDir(exeDir), exeDir + "/" + c.expected);
        }
    }
}

TEST(StartupRunner, RunEnvironmentLayersDefaultsUnderTheStartupVariables) {
    // The order is the import order: the app, its bundled packages, the shared packages, then the
    // standard library.
    const auto paths = BrindlePython::modulePaths("/b/app", "/b", "/b/python3.11");
    EXPECT_EQ(paths, (std::vector<std::string>{"/b/app", "/b/app/__pypackages__", "/b/site-packages", "/b/python3.11"}));
    // One variable here collides with a built-in default and one is new, to show both replacing
    // and adding.
    const EnvironmentMap given(EnvironmentMap::Entries{{"PYTHONUNBUFFERED", "0"}, {"RUVO_PLATFORM", "linux"}});
    const EnvironmentMap env = BrindlePython::runEnvironment(paths, "/b", given);
    // The whole result is compared, so a variable added to runEnvironment() has to be listed here
    // too. PYTHONPATH is the module paths joined with colons.
    const EnvironmentMap::Entries expected = {
        {"PYTHONDONTWRITEBYTECODE", "1"},
        {"PYTHONNOUSERSITE", "1"},
        {"PYTHONUNBUFFERED", "0"},  // a later layer wins
        {"LC_CTYPE", "C.UTF-8"},
        {"PYTHONHOME", "/b"},
        {"PYTHONPATH", "/b/app:/b/app/__pypackages__:/b/site-packages:/b/python3.11"},
        {"CRYPTOGRAPHY_OPENSSL_NO_LEGACY", "1"},
        {"OPENBLAS_NUM_THREADS", "1"},
        {"SSL_CERT_FILE", ""},
        {"RUVO_PLATFORM", "linux"},
    };
    EXPECT_EQ(env.entries(), expected);
}

// ---- the bootstrap script and exit codes ------------------------------------------------

TEST(StartupScript, PlaceholdersBecomeJsonLiteralsInOnePass) {
    // A deliberately awkward name: quotes, a backslash before an "n", a non-ASCII letter, and text
    // that looks like a placeholder. Replacing the placeholders one after another could expand the
    // "{argv}" inside the name.
    const std::string log = "/tmp/x \"q\" {argv} \xc3\xa9\\n.log";
    const std::string script = bootstrapScript(log, {"--debug", "a b"}, "/opt/q/quillmoss");
    // "{argv}" is left out of this list because the log name above rightly keeps it.
    for (const char* placeholder : {"{outLogFilename}", "{module_name}", "{host_executable}"})
        EXPECT_EQ(script.find(placeholder), std::string::npos) << placeholder;
    EXPECT_NE(script.find(jsonString(log)), std::string::npos);
    // A JSON array of strings is also a valid Python list, so the arguments can be pasted into the
    // script as they are.
    EXPECT_NE(script.find("sys.argv = [\"--debug\", \"a b\"]"), std::string::npos);
    EXPECT_NE(script.find("_sp_run_module_as_main(\"main\")"), std::string::npos);
    EXPECT_NE(bootstrapScript(log, {}, "").find("sys.argv = [\"\"]"), std::string::npos);

    // The literal decodes back to the exact text.
    const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString("[" + jsonString(log) + "]"));
    ASSERT_TRUE(doc.isArray());
    EXPECT_EQ(doc.array().at(0).toString().toStdString(), log);
}

TEST(StartupScript, ExitSignalTextParsesAsTrimmedDecimal) {
    // After trimming, the entire text has to be a number: "12x" gives 0 and not 12, and "1 2"
    // gives 0 and not 1.
    const std::pair<std::string, int> cases[] = {
        {"0", 0}, {"3", 3}, {" 100\n", 100}, {"-2", -2}, {"abc", 0}, {"", 0}, {"12x", 0}, {"1 2", 0},
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(parseExitCode(text), code) << '"' << text << '"';
}

// ---- developer mode ---------------------------------------------------------------------

TEST(StartupPrepare, DeveloperModeTakesArgumentsByPosition) {
    ensureApp();
    QTemporaryDir dir;
    const std::string pid = dir.path().toStdString() + "/client.pid";
    {
        // The old text is longer than any process id, so writing over it without truncating would
        // leave a tail that the comparison at the end notices.
        std::ofstream(pid) << "old content that is longer than a pid";
    }
    struct Case {
        std::vector<std::string> args;
        std::string pageUrl;
        std::string assetsDir;
        bool debug;
        bool hidden;
    };
    const Case cases[] = {
        {{"tcp://127.0.0.1:8550"}, "tcp://127.0.0.1:8550", "", false, false},
        {{"--debug", "tcp://h:1", pid}, "tcp://h:1", "", true, false},
        {{"/tmp/s.sock", pid, "/srv/assets", "extra"}, "/tmp/s.sock", "/srv/assets", false, false},
    };
    for (const auto& c : cases) {
        StartupState state;
        state.originalArgs = c.args;
        bool shown = false;
        // Takes the place of the window set-up and records the request; shown stays false if
        // prepareApp() never calls it.
        state.setupDesktop = [&](bool hide) { shown = !hide; };
        prepareApp(state);
        EXPECT_TRUE(state.developerMode());
        EXPECT_TRUE(shown);
        EXPECT_EQ(state.pageUrl, c.pageUrl);
        EXPECT_EQ(state.assetsDir, c.assetsDir);
        // The third case expects false right after the second turned debugging on, so prepareApp()
        // has to set the flag both ways.
        EXPECT_EQ(debugPrintEnabled(), c.debug);
        const std::string* assets = state.environmentVariables().find("RUVO_ASSETS_DIR");
        if (c.assetsDir.empty()) {
            EXPECT_EQ(assets, nullptr);
        } else {
            ASSERT_NE(assets, nullptr);
            EXPECT_EQ(*assets, c.assetsDir);
        }
        // In developer mode the program runs elsewhere and is reached by its address, so no bridge
        // port is announced and no channel builder is set.
        EXPECT_FALSE(state.environmentVariables().contains("RUVO_VANE_BRIDGE_PORT"));
        EXPECT_FALSE(state.channelBuilder());
    }
    QFile file(QString::fromStdString(pid));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // prepareApp() runs inside this process, so the id is the test's own.
    EXPECT_EQ(file.readAll().toStdString(), std::to_string(getpid()));
    // The flag belongs to the whole process and would otherwise reach later tests.
    setDebugPrintEnabled(false);
}

TEST(StartupPrepare, FailuresCarryAClearText) {
    ensureApp();
    StartupState state;
    state.originalArgs = {"tcp://h:1", "/nonexistent-dir/sub/client.pid"};
    try {
        prepareApp(state);
        // Reached only when nothing was thrown.
        FAIL() << "an unwritable PID file must fail";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 can match only at the very start, so this means "begins with". The
        // system's reason follows and is not compared.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot write PID file /nonexistent-dir/sub/client.pid: ", 0), 0u) << e.what();
    }

    // Hidden by the variable's mere presence, even empty.
    ::setenv("RUVO_HIDE_WINDOW_ON_START", "", 1);
    EXPECT_TRUE(shouldHideWindowOnStart(false));
    ::unsetenv("RUVO_HIDE_WINDOW_ON_START");
    // With the variable gone, the argument alone decides. Unsetting it also keeps it from later
    // tests in this process.
    EXPECT_FALSE(shouldHideWindowOnStart(false));
    EXPECT_TRUE(shouldHideWindowOnStart(true));
}

TEST(StartupEnvironment, InheritedValuesWinOverComputedOnes) {
    EnvironmentMap env(EnvironmentMap::Entries{{"RUVO_PLATFORM", "custom"}});
    // The result tells whether the value was stored; false means that the existing one was kept.
    EXPECT_FALSE(env.addIfAbsent("RUVO_PLATFORM", "linux"));
    EXPECT_TRUE(env.addIfAbsent("RUVO_APP_CONSOLE", "/c/console.log"));
    EXPECT_EQ(*env.find("RUVO_PLATFORM"), "custom");
    ::setenv("QM_STARTUP_TEST_MARK", "kept", 1);
    EXPECT_EQ(*EnvironmentMap::fromProcess().find("QM_STARTUP_TEST_MARK"), "kept");
}

// ---- the bridge channel ---------------------------------------------------------------------

// A bridge whose Python side never listens; counts the attempts.
class RefusingBridge final : public ByteBridge {
public:
    std::int64_t port() const override { return 7; }
    ListenerId listen(OnMessage, OnDone) override { return 1; }
    void unlisten(ListenerId) override {}
    // False stands for "no handler yet", which sends the channel into its retry queue.
    bool send(std::span<const std::uint8_t>) override {
        ++attempts;
        return false;
    }
    void close() override {}
    bool isClosed() const override { return false; }
    int attempts = 0;
};

TEST(BridgeChannel, GivesUpOnAHandlerThatNeverRegistersAndTriesAgainOnTheNextSend) {
    ensureApp();
    std::vector<std::string> lines;
    setDebugPrintEnabled(true);
    // The sink holds a reference to the local vector, so it has to be removed before the test
    // returns.
    setDebugSink([&](std::string_view line) { lines.emplace_back(line); });
    auto bridge = std::make_shared<RefusingBridge>();
    // Retries every 5 ms and gives up after 4 tries, so the wait below is short.
    VaneBridgeBackendChannel channel(bridge, {}, {}, VaneBridgeBackendChannel::Retry{std::chrono::milliseconds(5), 4});
    channel.send("a");
    channel.send("b");
    // "a" was tried at once and failed. "b" finds a queue and lines up behind it without an
    // attempt of its own.
    EXPECT_EQ(bridge->attempts, 1);  // "b" joins the queue without jumping it
    EXPECT_EQ(channel.pendingCount(), 2u);
    ASSERT_TRUE(waitUntil([&] { return !channel.retrying(); }, 5000));
    EXPECT_EQ(channel.pendingCount(), 0u);
    // Each tick tries only the packet at the head: one direct attempt and four ticks make 5. "b"
    // is then dropped along with "a", though it was never tried.
    EXPECT_EQ(bridge->attempts, 1 + 4);  // one per tick
    EXPECT_NE(std::find(lines.begin(), lines.end(), "PythonBridge send timed out: Python handler never registered."),
              lines.end());
    channel.send("c");
    // Giving up is not final: the next packet gets an immediate attempt, the sixth, and starts a
    // new round of retries.
    EXPECT_EQ(bridge->attempts, 6);
    // "c" is still waiting at this point, so this also shows that disconnecting stops a running
    // retry.
    channel.disconnect();
    EXPECT_FALSE(channel.retrying());
    setDebugSink({});
    setDebugPrintEnabled(false);
}

// The real library and interpreter: Python registers its handler 200 ms late and
// echoes every packet back on the same port. The retry timer is far too slow to
// matter: the packets go out because the library says the handler is there.
TEST(BridgeChannel, EarlyPacketsArriveInOrderAsSoonAsTheHandlerRegisters) {
    ensureApp();
    auto bridge = std::make_shared<PythonBridge>();
    std::vector<QByteArray> received;
    bool disconnected = false;
    VaneBridgeBackendChannel channel(
        bridge, [&] { disconnected = true; }, [&](const QByteArray& p) { received.push_back(p); },
        VaneBridgeBackendChannel::Retry{std::chrono::minutes(10), 600});
    bool connected = false;
    // An empty error text means that the connection was made.
    channel.connect([&](const QString& error) { connected = error.isEmpty(); });

    // The port number is written into the script's text. Nothing sets the event at the end, so the
    // wait just keeps the interpreter alive for 30 seconds while the test talks to it.
    const std::string script = "import time, threading, vane_bridge\n"
                               "PORT = " + std::to_string(bridge->port()) + "\n"
                               "def echo(data):\n"
                               "    vane_bridge.send_bytes(PORT, b'echo:' + bytes(data))\n"
                               "time.sleep(0.2)\n"
                               "vane_bridge.set_enqueue_handler_func(PORT, echo)\n"
                               "threading.Event().wait(30)\n";
    SpRunConfig config{};
    config.mode = 1;
    config.script = script.c_str();
    // Returns while Python is still starting or asleep, so the three sends below find no handler
    // and are queued.
    ASSERT_EQ(VaneBridge::instance().run(config), 0);

    channel.send("one");
    channel.send("two");
    channel.send("three");
    EXPECT_TRUE(channel.retrying());
    ASSERT_TRUE(waitUntil([&] { return received.size() == 3; }, 10000));
    EXPECT_TRUE(connected);
    EXPECT_EQ(received, (std::vector<QByteArray>{"echo:one", "echo:two", "echo:three"}));
    EXPECT_FALSE(channel.retrying());
    EXPECT_TRUE(pythonAlreadyRunning());

    // Once listening, a packet goes straight through.
    channel.send("four");
    // Checked directly after sending, before any waiting: the packet never entered the queue.
    EXPECT_EQ(channel.pendingCount(), 0u);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 4; }, 5000));

    // A data channel on its own bridge: false once closed, without touching the bridge.
    PythonBridgeDataChannelFactory factory;
    auto data = factory.open();
    bool done = false;
    data->listen([](std::span<const std::uint8_t>) {}, [&] { done = true; });
    data->close();
    // Nothing is waited for in between, so close() has to report the end before it returns.
    EXPECT_TRUE(done);
    const std::uint8_t byte = 1;
    EXPECT_FALSE(data->send(std::span(&byte, 1)));

    // The end of the stream is a disconnect; closing the bridge ends it.
    bridge->close();
    // The disconnect also has to arrive before close() returns.
    EXPECT_TRUE(disconnected);
    // Unlike the data channel, which answers false, the bridge itself treats sending after close
    // as a programming error.
    EXPECT_THROW(bridge->send(std::span(&byte, 1)), std::logic_error);
}

}  // namespace
}  // namespace qm
