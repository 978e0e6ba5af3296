// Drives libvane_bridge.so with real Python: runs in both modes, the port
// module in both directions, restart signals, and the interpreter set-up.

#include "vane_harness.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

using namespace qm;
using namespace qm::testing;

namespace {

// All tests here use the same library object, and with it one interpreter state for the whole
// process. A test therefore has to end the interpreter it started before it returns, or the next
// run would meet a live one and be taken as a restart.
class VaneBridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bindRuntime(); }
    VaneLibrary& lib = VaneLibrary::get();

    // Starts a program in thread mode and waits for its "ready" on the data port.
    void startServing(const std::string& program, Inbox& data, Inbox& control, Inbox& exit) {
        // The configuration lives only until this function returns, while the program goes on
        // running.
        RunConfig config;
        config.file(pyDir() + "/" + program)
            .env("QM_DATA_PORT", std::to_string(data.port()))
            .env("QM_CONTROL_PORT", std::to_string(control.port()))
            .exitPort(exit.port());
        ASSERT_EQ(lib.run(config.get()), 0);
        std::optional<std::string> first = data.nextText();
        if (first == std::string()) first = data.nextText();  // the echo program's empty hello
        // A result without a value never equals "ready", so a program that sent nothing fails
        // here.
        ASSERT_EQ(first, "ready");
        ASSERT_EQ(lib.isInitialized(), 1);
    }

    // Asks the program to stop through its control handler, then waits for the exit port. That
    // wait has to come before the last check, since the interpreter is still shutting down until
    // then.
    void quit(Inbox& control, Inbox& exit) {
        const char quitText[] = "quit";
        EXPECT_EQ(lib.enqueue(control.port(), reinterpret_cast<const std::uint8_t*>(quitText), 4), 0);
        EXPECT_EQ(exit.nextInt(), 0);  // posted after the interpreter was finalised
        EXPECT_EQ(lib.isInitialized(), 0);
    }

    // Passes the length explicitly, so zero bytes inside the text are sent too.
    int32_t send(std::int64_t port, const std::string& text) {
        return lib.enqueue(port, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
};

TEST_F(VaneBridgeTest, SyncRunResults) {
    struct Case {
        const char* name;
        std::function<void(RunConfig&)> setUp;
        int32_t result;
        const char* stderrHas;
    };
    // The run reports only success or failure: sys.exit(3) gives 1, not 3. Leaving with a text is
    // a failure as well, and Python prints the text to standard error.
    const std::vector<Case> cases = {
        {"script", [](RunConfig& c) { c.script("x = 6 * 7\nassert x == 42\n"); }, 0, ""},
        {"exception", [](RunConfig& c) { c.script("raise ValueError('boom')\n"); }, 1, "ValueError: boom"},
        {"syntax error", [](RunConfig& c) { c.script("def (\n"); }, 1, "SyntaxError"},
        {"null script", [](RunConfig&) {}, 1, ""},
        {"exit 0", [](RunConfig& c) { c.script("import sys\nsys.exit(0)\n"); }, 0, ""},
        {"exit 3", [](RunConfig& c) { c.script("import sys\nsys.exit(3)\n"); }, 1, ""},
        {"exit text", [](RunConfig& c) { c.script("import sys\nsys.exit('farewell')\n"); }, 1, "farewell"},
        {"missing file", [](RunConfig& c) { c.file("/nonexistent/app.py"); }, 1,
         "[brindle_python_run] cannot open /nonexistent/app.py\n"},
        {"null file", [](RunConfig& c) { c.fileMode(); }, 1, ""},
        {"bad env name", [](RunConfig& c) { c.env("", "v").script("pass"); }, 1,
         "[brindle_python_run] failed to set env var \n"},
        {"default argv", [](RunConfig& c) { c.script("import sys\nassert sys.argv == ['python'], sys.argv\n"); }, 0, ""},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        RunConfig config;
        // A synchronous run returns after the program has ended, so its result is the program's
        // own and its error output is complete.
        config.sync();
        tc.setUp(config);
        ::testing::internal::CaptureStderr();
        const int32_t result = lib.run(config.get());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, tc.result) << err;
        EXPECT_NE(err.find(tc.stderrHas), std::string::npos) << err;
        // Each run shuts its interpreter down again, so the next case starts with a new one.
        EXPECT_EQ(lib.isInitialized(), 0);
    }
    // A missing configuration gives -1, apart from the 1 of a program that failed.
    EXPECT_EQ(lib.run(nullptr), -1);
}

TEST_F(VaneBridgeTest, ModuleContractInsideTheInterpreter) {
    Inbox open;
    Inbox closed;
    // The number is read before closing, so the program gets a port that once existed and is now
    // gone.
    const std::int64_t closedPort = closed.port();
    closed.close();
    RunConfig config;
    config.sync()
        .file(pyDir() + "/module_contract.py")
        .programName("quillmoss-app")
        .env("QM_OPEN_PORT", std::to_string(open.port()))
        .env("QM_CLOSED_PORT", std::to_string(closedPort))
        .env("QM_EXPECTED_ARGV0", "quillmoss-app")
        .env("QM_PAIR_ONE", "one")
        .env("QM_PAIR_TWO", "two")
        .envKeyOnly("QM_PAIR_UNPAIRED");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int32_t result = lib.run(config.get());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A failed assert inside the Python program arrives here as 1, with its traceback in the
    // captured text.
    ASSERT_EQ(result, 0) << err;

    // The redirect writes exactly what Python wrote, nothing added.
    EXPECT_NE(out.find("raw-bytes\nout-line\nprinted 42\n"), std::string::npos) << out;
    EXPECT_NE(err.find("err-line \xc3\xa9\n"), std::string::npos) << err;
    // Environment pairs stay set in the process; an unpaired key is not set.
    EXPECT_STREQ(std::getenv("QM_PAIR_TWO"), "two");
    // The interpreter runs inside this process, so variables set for it can be read here with
    // getenv.
    EXPECT_EQ(std::getenv("QM_PAIR_UNPAIRED"), nullptr);

    std::vector<std::string> received;
    // An empty message is still a value and doesn't end the loop. Stopping at three saves the wait
    // for a fourth.
    while (std::optional<std::string> text = open.nextText()) {
        received.push_back(*text);
        if (received.size() == 3) break;
    }
    EXPECT_EQ(received, (std::vector<std::string>{"from python", "", "view"}));
}

TEST_F(VaneBridgeTest, ModulePathsComeFirstOnceAndProcessPathFiles) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::string base = root.path().toStdString();
    const std::string a = base + "/a", b = base + "/b", c = base + "/c";
    for (const std::string& dir : {a, b, c}) ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    // The module's constant names the folder it was imported from.
    std::ofstream(a + "/marker_module.py") << "WHERE = 'a'\n";
    // Python adds folders listed in a .pth file when it processes the containing folder as a site
    // directory. Folder c is named nowhere else in the module paths, so it can only come in
    // through b.
    std::ofstream(b + "/extra.pth") << c << "\n";

    RunConfig config;
    // Folder a is given three times, once through PYTHONPATH and twice with a trailing slash, to
    // test that it still ends up in the path only once.
    config.sync()
        .file(pyDir() + "/paths_program.py")
        .env("PYTHONPATH", a)  // already on sys.path before the module paths go in
        .env("QM_DIR_A", a)
        .env("QM_DIR_B", b)
        .env("QM_DIR_C", c)
        .modulePath(a + "/")
        .modulePath(b)
        .modulePath(a + "/");
    ::testing::internal::CaptureStderr();
    const int32_t result = lib.run(config.get());
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Pairs set for a run stay in the process. Left in place, this one would point later
    // interpreters at a folder that is deleted when the test ends.
    unsetenv("PYTHONPATH");
    EXPECT_EQ(result, 0) << err;
}

TEST_F(VaneBridgeTest, ThreadModeReportsTheResultOnTheExitPort) {
    struct Case {
        const char* name;
        const char* script;
        bool interrupt;
        std::int64_t result;
    };
    // The third script reports "ready" before it loops, so the stop request can't come before the
    // program is running. Its short sleeps give the interrupt a chance to be noticed quickly.
    const std::vector<Case> cases = {
        {"success", "import time\ntime.sleep(0.05)\n", false, 0},
        {"failure", "raise RuntimeError('thread failure')\n", false, 1},
        {"interrupted",
         "import os, time, vane_bridge\n"
         "vane_bridge.send_bytes(int(os.environ['QM_EXIT_PORT']), b'ready')\n"
         "while True:\n    time.sleep(0.005)\n",
         true, 1},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Inbox exit;
        ::testing::internal::CaptureStderr();
        {
            RunConfig config;
            config.script(tc.script).exitPort(exit.port()).env("QM_EXIT_PORT", std::to_string(exit.port()));
            // In thread mode 0 only means that the worker was started; how the program ended comes
            // later, on the exit port.
            ASSERT_EQ(lib.run(config.get()), 0);
        }  // the caller's configuration is gone before the worker has read it
        if (tc.interrupt) {
            // The exit port carries this text first and the numeric result afterwards, so it has
            // to be read before nextInt().
            ASSERT_EQ(exit.nextText(), "ready");
            EXPECT_EQ(lib.requestStop(), 0);
        }
        // Waiting for the result before ending the capture makes sure that the traceback has been
        // written.
        const std::optional<std::int64_t> result = exit.nextInt();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, tc.result) << err;
        EXPECT_EQ(lib.requestStop(), -1);  // nothing left to stop
    }
}

TEST_F(VaneBridgeTest, BytesFlowBothWaysAndHandlersCanBeReplacedAndRemoved) {
    // A handler registered while an earlier interpreter was finalising died with it.
    RunConfig late;
    // Functions registered with atexit run while the interpreter shuts down, which is how the
    // handler for port 777 gets registered so late.
    late.sync().script("import atexit, vane_bridge\natexit.register(vane_bridge.set_enqueue_handler_func, 777, print)\n");
    ASSERT_EQ(lib.run(late.get()), 0);

    Inbox data, control, exit;
    startServing("echo_program.py", data, control, exit);
    EXPECT_EQ(send(777, "x"), -1);

    // 1. The replacing handler answers; empty payloads are messages too.
    const std::vector<std::pair<std::string, std::string>> echoes = {
        {"abc", "echo:abc"}, {"", "echo:"}, {std::string("\0\xff", 2), std::string("echo:\0\xff", 7)}};
    // The pair with a zero byte states its lengths, since a plain literal would end at that byte:
    // 2 bytes go out, and the answer is 5 for "echo:" plus those 2, making 7.
    for (const auto& [payload, answer] : echoes) {
        EXPECT_EQ(send(data.port(), payload), 0);
        EXPECT_EQ(data.nextText(), answer);
    }
    // A null pointer is accepted when the length is 0 and counts as an empty message; with a
    // length of 3, further down, it is refused with -1.
    EXPECT_EQ(lib.enqueue(data.port(), nullptr, 0), 0);
    EXPECT_EQ(data.nextText(), "echo:");

    // 2. A raising handler is still a delivery, and later messages still arrive.
    ::testing::internal::CaptureStderr();
    // The capture ends right after this call and must already hold the traceback, so the handler
    // runs before enqueue returns.
    EXPECT_EQ(send(data.port(), "raise"), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ValueError: handler failure"), std::string::npos) << err;
    EXPECT_EQ(send(data.port(), "after"), 0);
    EXPECT_EQ(data.nextText(), "echo:after");

    // 3. No handler: unknown port, or a handler that removed itself.
    EXPECT_EQ(send(data.port() + 424242, "x"), -1);
    EXPECT_EQ(lib.enqueue(data.port(), nullptr, 3), -1);
    EXPECT_EQ(send(data.port(), "unregister"), 0);
    // Taking the answer out of the inbox first shows that the handler ran; the next send then
    // finds none registered.
    EXPECT_EQ(data.nextText(), "unregistered");
    EXPECT_EQ(send(data.port(), "x"), -1);

    quit(control, exit);
    // -2 means that there is no interpreter at all, while -1 means that one is running but has no
    // handler for the port.
    EXPECT_EQ(send(control.port(), "quit"), -2);  // no interpreter any more
}

TEST_F(VaneBridgeTest, RestartHandlersHearSignalsAndProcessReuse) {
    Inbox data, control, exit;
    startServing("restart_program.py", data, control, exit);

    // Each signal reaches every subscriber, newest first, one failure not stopping
    // the rest; a ping afterwards proves that nothing else was sent.
    const auto expectSignal = [&](const std::string& map) {
        if (map.empty()) {
            EXPECT_EQ(data.size(), 0u);
        } else {
            EXPECT_EQ(data.nextText(), "newest:" + map);
            EXPECT_EQ(data.nextText(), "twice:" + map);
            EXPECT_EQ(data.nextText(), "twice:" + map);
        }
        EXPECT_EQ(send(control.port(), "ping"), 0);
        EXPECT_EQ(data.nextText(), "pong");
    };

    {
        SCOPED_TRACE("direct signal");
        // The third label is null, so its port 7 is left out. "protocol" comes twice and the later
        // entry wins, which leaves 6 for "exit" and 8 for "protocol".
        const char* labels[] = {"protocol", "exit", nullptr, "protocol"};
        const std::int64_t ports[] = {5, 6, 7, 8};
        ::testing::internal::CaptureStderr();
        lib.signalSession(4, labels, ports);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("RuntimeError: restart handler failure"), std::string::npos) << err;
        expectSignal("[('exit', 6), ('protocol', 8)]");
    }

    struct Reuse {
        const char* name;
        const char* protocol;
        const char* exit;
        std::string map;
    };
    // Port texts count only as whole positive numbers: "0", "-5", "abc" and "12x" are left out,
    // and if no port remains no signal is sent.
    const std::vector<Reuse> reuses = {
        {"both ports", "41", "42", "[('exit', 42), ('protocol', 41)]"},
        {"zero protocol", "0", "17", "[('exit', 17)]"},
        {"negative and text", "-5", "abc", ""},
        {"trailing junk", "12x", "", ""},
    };
    for (const Reuse& r : reuses) {
        SCOPED_TRACE(r.name);
        RunConfig config;
        // If this script did run, the synchronous call would return 1. The 0 shows that the
        // library only signalled the program already running.
        config.sync().script("raise SystemExit('a second program must not start')\n");
        config.env("RUVO_VANE_BRIDGE_PORT", r.protocol).env("RUVO_VANE_BRIDGE_EXIT_PORT", r.exit);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(lib.run(config.get()), 0);
        ::testing::internal::GetCapturedStderr();
        // The new values are written to the process environment even though no second program
        // starts.
        EXPECT_STREQ(std::getenv("RUVO_VANE_BRIDGE_PORT"), r.protocol);
        expectSignal(r.map);
    }

    quit(control, exit);
    // No interpreter: a signal is dropped quietly.
    const char* labels[] = {"protocol"};
    const std::int64_t ports[] = {1};
    // The call returns nothing to compare; coming back normally without an interpreter is the
    // check.
    lib.signalSession(1, labels, ports);
}

}  // namespace
