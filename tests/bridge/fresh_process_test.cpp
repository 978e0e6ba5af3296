// What the library does before anything is bound or started, the argument
// vectors of multiprocessing children, and a process pool end to end.

#include "vane_harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace qm;
using namespace qm::testing;

namespace {

struct Command {
    int status;
    std::string output;
};

Command runCommand(const std::string& command) {
    Command result{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) result.output.append(buffer, n);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// An extension module whose initialiser fails: enough to see it registered.
struct _object* failingInit() { return nullptr; }

// Runs first: nothing is bound and no interpreter exists yet.
TEST(VaneFreshProcess, BeforeStartAndBinding) {
    VaneLibrary& lib = VaneLibrary::get();
    EXPECT_EQ(lib.isInitialized(), 0);
    const std::uint8_t byte = 1;
    EXPECT_EQ(lib.enqueue(5, &byte, 1), -2);
    EXPECT_EQ(lib.requestStop(), -1);
    EXPECT_EQ(lib.installRedirect(), -1);
    const char* labels[] = {"protocol"};
    const std::int64_t ports[] = {5};
    lib.signalSession(1, labels, ports);  // nothing to signal, nothing happens

    EXPECT_EQ(lib.registerExtension(nullptr, failingInit), -1);
    EXPECT_EQ(lib.registerExtension("qm_failing_ext", nullptr), -1);
    EXPECT_EQ(lib.registerExtension("qm_failing_ext", failingInit), 0);

    // An interpreter without the port interface bound, with the extension built in.
    RunConfig config;
    config.sync().script(
        "import sys, vane_bridge\n"
        "assert 'qm_failing_ext' in sys.builtin_module_names\n"
        "try:\n"
        "    import qm_failing_ext\n"
        "except SystemError:\n"
        "    pass\n"
        "else:\n"
        "    raise AssertionError('the failing initialiser was not called')\n"
        "for port, text in [(0, 'Vane port is 0 (invalid)'),\n"
        "                   (5, 'Vane API DL not initialized (call VaneBridge_InitVaneApiDL from Vane first)')]:\n"
        "    try:\n"
        "        vane_bridge.send_bytes(port, b'x')\n"
        "    except RuntimeError as e:\n"
        "        assert str(e) == text, str(e)\n"
        "    else:\n"
        "        raise AssertionError('send_bytes did not raise')\n");
    ::testing::internal::CaptureStderr();
    const int32_t result = lib.run(config.get());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0) << err;

    // Binding checks the block.
    ensureApp();
    QmNativeRuntimeApi block = *NativeRuntime::instance().api();
    EXPECT_NE(lib.initApi(nullptr), 0);
    block.version = QM_NATIVE_RUNTIME_API_VERSION + 1;
    EXPECT_NE(lib.initApi(&block), 0);
    block.version = QM_NATIVE_RUNTIME_API_VERSION;
    block.post_int = nullptr;
    EXPECT_NE(lib.initApi(&block), 0);
    EXPECT_EQ(lib.initApi(const_cast<QmNativeRuntimeApi*>(NativeRuntime::instance().api())), 0);
}

TEST(VaneFreshProcess, MultiprocessingChildVectors) {
    struct Case {
        std::vector<const char*> argv;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {{"app", "-c", "from multiprocessing.spawn import spawn_main; spawn_main(tracker_fd=5)", "--multiprocessing-fork"}, 1},
        {{"app", "-B", "-s", "-c", "from multiprocessing.resource_tracker import main;main(7)"}, 1},
        {{"app", "-c", "import sys; from multiprocessing.forkserver import main; main(3, 4)"}, 1},
        {{"app", "-c"}, 0},
        {{"app", "-c", "print('hello')"}, 0},
        {{"app", "-c", "import multiprocessing"}, 0},
        {{"app", "--debug", "--multiprocessing-fork"}, 1},
        {{"app", nullptr, "--multiprocessing-fork"}, 1},
        {{"app", "tcp://localhost:8550", "--debug"}, 0},
        {{"app"}, 0},
        {{"--multiprocessing-fork"}, 0},  // the program's own name is not an argument
    };
    VaneLibrary& lib = VaneLibrary::get();
    for (const Case& tc : cases) {
        std::vector<char*> argv;
        for (const char* a : tc.argv) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(lib.isMpInvocation(static_cast<int32_t>(argv.size()), argv.data()), tc.expected)
            << ::testing::PrintToString(tc.argv);
    }
    EXPECT_EQ(lib.isMpInvocation(3, nullptr), 0);
}

TEST(VaneFreshProcess, ChildWithoutPythonEnvironmentGives64) {
    const char* home = std::getenv("PYTHONHOME");
    const std::string savedHome = home != nullptr ? home : "";
    unsetenv("PYTHONHOME");
    unsetenv("PYTHONPATH");
    setenv("PYTHONINSPECT", "1", 1);
    char app[] = "app", dashC[] = "-c", command[] = "from multiprocessing.spawn import spawn_main";
    char* argv[] = {app, dashC, command, nullptr};
    ::testing::internal::CaptureStderr();
    const int32_t status = VaneLibrary::get().pythonMain(3, argv);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (home != nullptr) setenv("PYTHONHOME", savedHome.c_str(), 1);
    EXPECT_EQ(status, 64);
    EXPECT_EQ(err,
              "[brindle_python_main] neither PYTHONHOME nor PYTHONPATH is set; the embedded stdlib cannot be located. "
              "multiprocessing children must inherit the host app's environment.\n");
    EXPECT_EQ(std::getenv("PYTHONINSPECT"), nullptr);
    EXPECT_EQ(VaneLibrary::get().isInitialized(), 0);
}

TEST(VaneMultiprocessing, PoolWorkersComeBackThroughTheLauncher) {
    const Command run = runCommand(std::string(QM_MP_LAUNCHER) + " " + pyDir());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("mp ok: sum=20540 workers="), std::string::npos) << run.output;

    // A child vector is routed to the interpreter's main, which needs the environment.
    const Command child = runCommand("env -u PYTHONHOME -u PYTHONPATH " + std::string(QM_MP_LAUNCHER) +
                                     " -c 'from multiprocessing.spawn import spawn_main'");
    EXPECT_EQ(child.status, 64) << child.output;
    EXPECT_NE(child.output.find("[brindle_python_main] neither PYTHONHOME"), std::string::npos) << child.output;

    const Command plain = runCommand("env PYTHONHOME=/usr " + std::string(QM_MP_LAUNCHER) +
                                     " -c 'from multiprocessing.util import info; import sys; sys.exit(7)'");
    EXPECT_EQ(plain.status, 7) << plain.output;
}

}  // namespace

namespace {

// A standard library that cannot be found is a failed run, not an aborted client.
// (In a child process: CPython cannot start again after a failed start.)
TEST(VaneFreshProcessDeathTest, UnusableHomeFailsTheRunWithoutEndingTheProcess) {
    EXPECT_EXIT(
        {
            RunConfig config;
            config.sync().script("pass").env("PYTHONHOME", "/nonexistent/python/home");
            const int32_t result = VaneLibrary::get().run(config.get());
            std::fflush(stderr);
            _exit(result == 1 && VaneLibrary::get().isInitialized() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "\\[brindle_python_run\\] Py_Initialize failed");
}

// Ends at once with the status: exit handlers do not run (one would change the
// status), yet output still sitting in the C stream buffers is written.
TEST(VaneFreshProcessDeathTest, HardExitSkipsExitHandlersButKeepsBufferedOutput) {
    EXPECT_EXIT(
        {
            std::atexit([] { _exit(99); });
            dup2(2, 1);  // the death test reads standard error only
            static char buffer[4096];
            std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
            std::fputs("last words of the program\n", stdout);
            VaneLibrary::get().hardExit(7);
        },
        ::testing::ExitedWithCode(7), "last words of the program");
}

}  // namespace
