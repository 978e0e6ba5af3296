/*
 * Resolves the bridge's exports into one table, builds run configurations and collects what is
 * posted back. A test calls bindRuntime so the library can post to native ports, fills a RunConfig
 * and passes its get() to run; an Inbox supplies a port number and queues what arrives there.
 * Messages are delivered while the Qt loop turns, which spinUntil does, so waiting belongs on the
 * application's thread. The library table and the application are created once per process and
 * shared by its tests.
 */
#pragma once
// Loads libvane_bridge.so the way the client does and drives it with real
// Python programs; shared by the bridge tests and benchmarks.

#include "app/native_runtime.h"
#include "bridge/vane_bridge.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qm::testing {

// The handle is never closed, so the function pointers stay valid until the process ends. Once
// get() has returned, none of them is null, because sym throws on a missing export.
struct VaneLibrary {
    void* handle = nullptr;
    brindle_python_run_fn run = nullptr;
    brindle_python_request_stop_fn requestStop = nullptr;
    brindle_python_hard_exit_fn hardExit = nullptr;
    brindle_python_register_extension_fn registerExtension = nullptr;
    brindle_python_is_mp_invocation_fn isMpInvocation = nullptr;
    brindle_python_main_fn pythonMain = nullptr;
    VaneBridge_InitVaneApiDL_fn initApi = nullptr;
    VaneBridge_EnqueueMessage_fn enqueue = nullptr;
    vane_bridge_signal_vane_session_fn signalSession = nullptr;
    vane_bridge_install_stdio_redirect_fn installRedirect = nullptr;
    vane_bridge_is_python_initialized_fn isInitialized = nullptr;

    // By bare file name with lazy binding and global visibility (the flags the
    // client uses, which the interpreter's extension modules rely on).
    static VaneLibrary& get() {
        // Runs once, even with concurrent first callers. If it throws, the static stays
        // uninitialised and the next get() tries again.
        static VaneLibrary lib = [] {
            VaneLibrary l;
            l.handle = dlopen("libvane_bridge.so", RTLD_LAZY | RTLD_GLOBAL);
            if (l.handle == nullptr) throw std::runtime_error(std::string("Failed to load libvane_bridge.so: ") + dlerror());
            l.run = l.sym<brindle_python_run_fn>("brindle_python_run");
            l.requestStop = l.sym<brindle_python_request_stop_fn>("brindle_python_request_stop");
            l.hardExit = l.sym<brindle_python_hard_exit_fn>("brindle_python_hard_exit");
            l.registerExtension = l.sym<brindle_python_register_extension_fn>("brindle_python_register_extension");
            l.isMpInvocation = l.sym<brindle_python_is_mp_invocation_fn>("brindle_python_is_mp_invocation");
            l.pythonMain = l.sym<brindle_python_main_fn>("brindle_python_main");
            l.initApi = l.sym<VaneBridge_InitVaneApiDL_fn>("VaneBridge_InitVaneApiDL");
            l.enqueue = l.sym<VaneBridge_EnqueueMessage_fn>("VaneBridge_EnqueueMessage");
            l.signalSession = l.sym<vane_bridge_signal_vane_session_fn>("vane_bridge_signal_vane_session");
            l.installRedirect = l.sym<vane_bridge_install_stdio_redirect_fn>("vane_bridge_install_stdio_redirect");
            l.isInitialized = l.sym<vane_bridge_is_python_initialized_fn>("vane_bridge_is_python_initialized");
            return l;
        }();
        return lib;
    }

    template <typename F>
    F sym(const char* name) const {
        void* p = dlsym(handle, name);
        if (p == nullptr) throw std::runtime_error(std::string("missing export ") + name);
        return reinterpret_cast<F>(p);
    }
};

// Reuses an application that already exists, so a test program may create its own first. The
// choice is cached on the first call; argc and argv are static because Qt keeps references to
// them.
inline QCoreApplication& ensureApp() {
    static int argc = 1;
    static char name[] = "vane_bridge_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// Binds the runtime's port interface into the library (once is enough).
inline void bindRuntime() {
    ensureApp();
    if (VaneLibrary::get().initApi(const_cast<QmNativeRuntimeApi*>(NativeRuntime::instance().api())) != 0) {
        throw std::runtime_error("VaneBridge_InitVaneApiDL refused the runtime");
    }
}

// Runs the Qt loop until `done` holds or the timeout passes. The thread sleeps
// in the event dispatcher between events, as the client's UI thread does; a
// short timer bounds each sleep so the deadline is noticed.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QTimer tick;
    // Without this timer, WaitForMoreEvents could block forever when nothing arrives. With it, an
    // idle wait overruns the deadline by roughly one 5 ms tick.
    tick.start(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Owns every text and array an SpRunConfig points at.
class RunConfig {
public:
    // env() appends without looking for duplicates, so a later env("PYTHONHOME", x) adds a second
    // entry after /usr instead of replacing it.
    RunConfig() { env("PYTHONHOME", "/usr"); }

    // script and file each set the mode, so the last call decides it. The other text is kept:
    // script followed by file gives mode 0 with both pointers set.
    RunConfig& script(std::string text) { mode_ = 1; script_ = std::move(text); return *this; }
    RunConfig& file(std::string path) { mode_ = 0; appPath_ = std::move(path); return *this; }
    // Selects mode 0 without a path, so app_path stays null unless file() is also called.
    RunConfig& fileMode() { mode_ = 0; return *this; }
    RunConfig& programName(std::string name) { programName_ = std::move(name); return *this; }
    RunConfig& modulePath(std::string path) { paths_.push_back(std::move(path)); return *this; }
    RunConfig& env(std::string key, std::string value) {
        keys_.push_back(std::move(key));
        values_.push_back(std::move(value));
        return *this;
    }
    // Leaves the keys one longer than the values: after the constructor, envKeyOnly("X") gives
    // PYTHONHOME, X against /usr. Call it last, since a following env("Y", "1") would put "1" at
    // X's index.
    RunConfig& envKeyOnly(std::string key) { keys_.push_back(std::move(key)); return *this; }
    RunConfig& sync(bool on = true) { sync_ = on; return *this; }
    RunConfig& exitPort(std::int64_t port) { exitPort_ = port; return *this; }

    // The returned struct borrows its texts and arrays from this object. It is good until the next
    // setter or get() call or the object's destruction, so keep the RunConfig alive while the
    // struct is in use.
    const SpRunConfig* get() {
        pathPtrs_ = pointers(paths_);
        keyPtrs_ = pointers(keys_);
        valuePtrs_ = pointers(values_);
        config_ = SpRunConfig{};
        config_.mode = mode_;
        // An unset text becomes null, while one set to an empty string stays a non-null pointer.
        config_.app_path = appPath_ ? appPath_->c_str() : nullptr;
        config_.script = script_ ? script_->c_str() : nullptr;
        config_.program_name = programName_ ? programName_->c_str() : nullptr;
        config_.module_paths = paths_.empty() ? nullptr : pathPtrs_.data();
        config_.env_keys = keyPtrs_.data();
        config_.env_values = valuePtrs_.data();
        config_.sync = sync_ ? 1 : 0;
        config_.exit_port = exitPort_;
        return &config_;
    }

private:
    // Builds a null-terminated array: two texts give three entries, none gives just the null. The
    // pointers lead into the given strings, so pass members, not temporaries; growing the vector
    // later can invalidate them.
    static std::vector<const char*> pointers(const std::vector<std::string>& texts) {
        std::vector<const char*> out;
        for (const std::string& t : texts) out.push_back(t.c_str());
        out.push_back(nullptr);
        return out;
    }

    int mode_ = 1;
    std::optional<std::string> appPath_, script_, programName_;
    std::vector<std::string> paths_, keys_, values_;
    std::vector<const char*> pathPtrs_, keyPtrs_, valuePtrs_;
    bool sync_ = false;
    std::int64_t exitPort_ = 0;
    SpRunConfig config_{};
};

// A receive port that keeps what arrives, in order.
class Inbox {
public:
    // The handler captures this, so an Inbox must stay at the address where it was built.
    Inbox() : port_([this](std::int64_t, const PortMessage& m) { messages_.push_back(m); }) {}

    std::int64_t port() const { return port_.port(); }
    void close() { port_.close(); }
    std::size_t size() const { return messages_.size(); }

    // The next message, if it arrives in time and is bytes (nextText) or an integer (nextInt).
    std::optional<std::string> nextText(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        // An empty result means either a timeout, which leaves the queue alone, or a message of
        // the other type, which is removed. With bytes "x" and then 0 queued, nextInt first gives
        // nothing and drops "x", then gives 0.
        std::optional<std::string> out;
        if (!spinUntil([this] { return !messages_.empty(); }, timeout)) return out;
        if (const QByteArray* b = std::get_if<QByteArray>(&messages_.front())) {
            // The explicit length keeps embedded zero bytes. The copy must come before pop_front,
            // which destroys the array b points at.
            out.emplace(b->constData(), static_cast<std::size_t>(b->size()));
        }
        messages_.pop_front();
        return out;
    }
    std::optional<std::int64_t> nextInt(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::optional<std::int64_t> out;
        if (!spinUntil([this] { return !messages_.empty(); }, timeout)) return out;
        if (const std::int64_t* v = std::get_if<std::int64_t>(&messages_.front())) out = *v;
        messages_.pop_front();
        return out;
    }

private:
    // Declared before port_ so that it is built first and destroyed last; the handler then has a
    // queue for as long as the port exists.
    std::deque<PortMessage> messages_;
    ReceivePort port_;
};

// The path is fixed at build time, so the source tree must still be there when the tests run.
inline std::string pyDir() { return std::string(QM_SOURCE_DIR) + "/tests/bridge/py"; }

}  // namespace qm::testing
