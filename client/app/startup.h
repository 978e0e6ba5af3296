#pragma once
// Start-up before a backend drives the UI: developer or packaged mode, the app's
// directories, the environment handed to the Python program, the protocol and exit
// bridges, and the run of the Python program with its exit handling.
//
// Everything here runs on the UI thread, once per process (tests make their own
// StartupState).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/bridge_channels.h"
#include "core/boot_status.h"

namespace qm {

// Text → text in insertion order, which is the order the Python program gets them in.
class EnvironmentMap {
public:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    EnvironmentMap() = default;
    explicit EnvironmentMap(Entries entries) : entries_(std::move(entries)) {}
    // A copy of this process's environment, in its own order.
    static EnvironmentMap fromProcess();

    const std::string* find(const std::string& key) const;
    bool contains(const std::string& key) const { return find(key) != nullptr; }
    // Replaces the value in place, or appends.
    void set(const std::string& key, std::string value);
    // An inherited or earlier value wins; returns whether it was added.
    bool addIfAbsent(const std::string& key, std::string value);
    const Entries& entries() const { return entries_; }

private:
    Entries entries_;
};

// The process's start-up variables.
struct StartupState {
    std::vector<std::string> originalArgs;  // the arguments as main received them (no program name)
    std::vector<std::string> args;          // the same, less the first "--debug"
    std::string pageUrl;
    std::string assetsDir;
    std::string appDir;
    std::string outLogFilename;
    std::shared_ptr<BootStatusObservable> bootStatus =
        std::make_shared<BootStatusObservable>(BootStatus{BootStage::startingUp, std::nullopt, false});

    std::shared_ptr<ByteBridge> protocolBridge;
    std::shared_ptr<ByteBridge> exitBridge;
    // Told once when the window's first frame is out; the Python program waits for it
    // before the start-up work that would compete with drawing that frame.
    std::shared_ptr<ByteBridge> frameBridge;
    EmbeddedBridgeFactory embeddedBridgeFactory;

    // Shows the desktop window (unless hidden); set by the UI layer.
    std::function<void(bool hideWindowOnStart)> setupDesktop;
    // Ends the process with the Python program's status; replaceable in tests.
    std::function<void(int status)> exitProcess;

    bool developerMode() const { return !args.empty(); }
    // A copy of the process environment on first use.
    EnvironmentMap& environmentVariables();

    // The channel builder over the protocol bridge; empty in developer mode.
    ChannelBuilder channelBuilder() const;

private:
    std::optional<EnvironmentMap> environment_;
};

// The process's one StartupState.
StartupState& startupState();

// Where the packaged app and its interpreter live.
class BrindlePython {
public:
    // The resolved path of the running executable, and its directory.
    static std::string executablePath();
    static std::string executableDir();
    // The "app" directory beside the executable. Throws std::runtime_error when it is
    // missing, since nothing could be run from it.
    static std::string prepareApp();
    // The first directory directly inside `executableDir` named python3.<minor>, in
    // listing order. Throws std::runtime_error
    // ("brindle_python: no python3.<minor> stdlib dir found under " + dir).
    static std::string findStdlibDir(const std::string& executableDir);
    // Module paths: the app directory, its __pypackages__, site-packages beside the
    // executable, the standard library.
    static std::vector<std::string> modulePaths(const std::string& appDir, const std::string& executableDir,
                                                const std::string& stdlibDir);
    // The runner defaults with `environment` copied over them.
    static EnvironmentMap runEnvironment(const std::vector<std::string>& modulePaths, const std::string& executableDir,
                                         const EnvironmentMap& environment);
    // Starts the interpreter on its thread with `script`; nullopt when it started, else
    // the reason ("Python exited with code N", or the missing-stdlib error).
    static std::optional<std::string> runProgram(const std::string& appPath, const EnvironmentMap& environment,
                                                 const std::string& script);
};

// The desktop window hidden at start: from the build's setting, or when the variable
// "RUVO_HIDE_WINDOW_ON_START" is present at all.
bool shouldHideWindowOnStart(bool hideWindowOnStart);

// Prepares either mode; throws on any failure (the boot screen shows the text).
void prepareApp(StartupState& state);

// Opens the protocol, exit and frame bridges, tells a running program the first two's
// numbers, adds their variables if absent, and returns "vanebridge://" + protocol port.
std::string initBridges(StartupState& state, EnvironmentMap& environment);
// Tells the Python program, once, that the window's first frame is out (or that the
// window starts hidden and draws none).
void announceFirstFrame(StartupState& state);

// The bootstrap script with its placeholders replaced by JSON literals.
std::string bootstrapScript(const std::string& outLogFilename, const std::vector<std::string>& argv,
                            const std::string& hostExecutable, const std::string& moduleName = "main");
// A JSON string literal (valid Python too): ASCII only, so any path survives.
std::string jsonString(const std::string& text);

// How the Python program ended, when the client keeps running: the console text for
// status 100, or why it could not be started.
using PythonResult = std::function<void(const std::string& message)>;

// Runs the packaged program. Any exit status but 100 ends the process through
// state.exitProcess; 100 calls `done` with the console capture. `done` is also called
// when the interpreter cannot be started at all.
void runPython(StartupState& state, const std::vector<std::string>& args, PythonResult done);
// As runPython, but a program already running in this process (a UI restart) is left
// alone and `done` is never called.
void runPythonApp(StartupState& state, const std::vector<std::string>& args, PythonResult done);
bool pythonAlreadyRunning();

// Parses an exit signal's text: trimmed decimal, anything else is 0.
int parseExitCode(const std::string& text);

// Without a session manager (a container, a plain ssh login) there is no
// XDG_RUNTIME_DIR; the client, its Qt and the Python program then share a private one
// made here (owner only), instead of each falling back with a warning. An existing
// value is left alone. Call before the Qt application is made.
void ensureRuntimeDir();

// Developer mode, a client started by the app's own process ("RUVO_OWNER_PID" holds
// its id): calls `ended` once that process is gone, so a killed app does not leave
// its window behind. Does nothing without the variable or with a malformed one.
void watchOwnerProcess(std::function<void()> ended);

}  // namespace qm
