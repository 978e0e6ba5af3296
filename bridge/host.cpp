// Interpreter lifecycle: the run configuration copy, the worker thread, the
// environment and module-path set-up, the process-reuse path, and the entry
// for multiprocessing children re-launched through the client's executable.

#include "internal.h"

#include "vane_bridge.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The record crosses a C boundary by pointer: keep the natural x86-64 layout.
static_assert(offsetof(SpRunConfig, mode) == 0 && offsetof(SpRunConfig, app_path) == 8 &&
              offsetof(SpRunConfig, script) == 16 && offsetof(SpRunConfig, program_name) == 24 &&
              offsetof(SpRunConfig, module_paths) == 32 && offsetof(SpRunConfig, env_keys) == 40 &&
              offsetof(SpRunConfig, env_values) == 48 && offsetof(SpRunConfig, sync) == 56 &&
              offsetof(SpRunConfig, exit_port) == 64 && sizeof(SpRunConfig) == 72);

namespace vane {
namespace {

// --- interpreter phase and the gate for foreign calls -------------------------

std::mutex g_lifeMutex;
std::condition_variable g_lifeCv;
Phase g_phase = Phase::Idle;
int g_inflight = 0;
std::uint64_t g_generation = 0;  // counts interpreters that came alive

// This thread's kept Python thread state (see ForeignGil) and the interpreter it
// belongs to. A thread that ends leaves its state to be freed at finalisation.
thread_local PyThreadState* t_kept = nullptr;
thread_local std::uint64_t t_keptGeneration = 0;

// --- registered extension modules (never emptied) -----------------------------

struct Extension {
    std::string name;
    BrindleModuleInit init;
};
std::mutex g_extMutex;
std::vector<Extension> g_extensions;  // oldest first; put in the inittab newest first

// --- the run's own copy of the configuration ----------------------------------

struct RunState {
    int32_t mode = 0;
    std::optional<std::string> appPath;
    std::optional<std::string> script;
    std::optional<std::string> programName;
    std::vector<std::string> modulePaths;
    std::vector<std::pair<std::string, std::string>> env;
    int64_t exitPort = 0;
    bool fresh = false;  // this run owns the interpreter's start
    bool envOk = true;
};

// A text that cannot be copied is simply absent.
std::optional<std::string> copyText(const char* text) {
    if (text == nullptr) return std::nullopt;
    try {
        return std::string(text);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

size_t arrayLength(const char* const* array) {
    size_t n = 0;
    while (array[n] != nullptr) ++n;
    return n;
}

// A partly copied array is dropped whole.
std::vector<std::string> copyArray(const char* const* array, size_t count) {
    std::vector<std::string> out;
    try {
        out.reserve(count);
        for (size_t i = 0; i < count; ++i) out.emplace_back(array[i]);
    } catch (const std::bad_alloc&) {
        return {};
    }
    return out;
}

std::unique_ptr<RunState> copyConfig(const SpRunConfig& config) {
    auto state = std::unique_ptr<RunState>(new (std::nothrow) RunState);
    if (!state) return nullptr;
    state->mode = config.mode;
    state->appPath = copyText(config.app_path);
    state->script = copyText(config.script);
    state->programName = copyText(config.program_name);
    if (config.module_paths != nullptr) {
        state->modulePaths = copyArray(config.module_paths, arrayLength(config.module_paths));
    }
    if (config.env_keys != nullptr && config.env_values != nullptr) {
        const size_t count = std::min(arrayLength(config.env_keys), arrayLength(config.env_values));
        std::vector<std::string> keys = copyArray(config.env_keys, count);
        std::vector<std::string> values = copyArray(config.env_values, count);
        if (keys.size() == count && values.size() == count) {
            try {
                state->env.reserve(count);
                for (size_t i = 0; i < count; ++i) state->env.emplace_back(std::move(keys[i]), std::move(values[i]));
            } catch (const std::bad_alloc&) {
                state->env.clear();
            }
        }
    }
    state->exitPort = config.exit_port;
    return state;
}

bool applyEnvironment(const RunState& state) {
    for (const auto& [key, value] : state.env) {
        if (setenv(key.c_str(), value.c_str(), 1) != 0) {
            std::fprintf(stderr, "[brindle_python_run] failed to set env var %s\n", key.c_str());
            return false;
        }
    }
    return true;
}

// --- the fresh run -------------------------------------------------------------

const char* const kModulePathSnippet = R"PY(import sys, os, site

def _sp_norm(p):
    return os.path.normcase(os.path.abspath(p))

_sp_wanted = []
for _sp_p in _sp_paths:
    if _sp_p not in _sp_wanted:
        _sp_wanted.append(_sp_p)
_sp_set = {_sp_norm(p) for p in _sp_wanted}
sys.path[:] = [p for p in sys.path if not (isinstance(p, str) and _sp_norm(p) in _sp_set)]
sys.path[0:0] = _sp_wanted
for _sp_p in _sp_wanted:
    if os.path.isdir(_sp_p):
        site.addsitedir(_sp_p)
)PY";

bool startInterpreter() {
    // Configured like Py_Initialize (environment honoured, signal handlers
    // installed) but without touching the host's locale or C stdio, and with
    // failures reported instead of aborting the client's process.
    PyPreConfig preconfig;
    PyPreConfig_InitPythonConfig(&preconfig);
    preconfig.coerce_c_locale = 0;
    PyStatus status = Py_PreInitialize(&preconfig);
    if (!PyStatus_Exception(status)) {
        PyConfig config;
        PyConfig_InitPythonConfig(&config);
        config.parse_argv = 0;
        config.configure_c_stdio = 0;
        status = Py_InitializeFromConfig(&config);
        PyConfig_Clear(&config);
    }
    if (PyStatus_Exception(status) && status.err_msg != nullptr) {
        std::fprintf(stderr, "[brindle_python_run] %s%s%s\n", status.func != nullptr ? status.func : "",
                     status.func != nullptr ? ": " : "", status.err_msg);
    }
    return Py_IsInitialized() != 0;
}

bool setArgv(const RunState& state) {
    PyObject* argv = PyList_New(1);
    if (argv == nullptr) return false;
    PyObject* name = PyUnicode_FromString(state.programName ? state.programName->c_str() : "python");
    if (name == nullptr) {
        Py_DECREF(argv);
        return false;
    }
    PyList_SET_ITEM(argv, 0, name);
    const bool ok = PySys_SetObject("argv", argv) == 0;
    Py_DECREF(argv);
    return ok;
}

bool injectModulePaths(const RunState& state) {
    PyObject* paths = PyList_New(0);
    bool ok = paths != nullptr;
    for (size_t i = 0; ok && i < state.modulePaths.size(); ++i) {
        PyObject* item = PyUnicode_FromString(state.modulePaths[i].c_str());
        ok = item != nullptr && PyList_Append(paths, item) == 0;
        Py_XDECREF(item);
    }
    PyObject* ns = ok ? PyDict_New() : nullptr;
    ok = ns != nullptr;
    if (ok) {
        PyObject* builtins = PyEval_GetBuiltins();  // borrowed
        if (builtins == nullptr) {
            PyErr_SetString(PyExc_RuntimeError, "builtins are not available");
            ok = false;
        }
        ok = ok && PyDict_SetItemString(ns, "__builtins__", builtins) == 0 &&
             PyDict_SetItemString(ns, "_sp_paths", paths) == 0;
    }
    if (ok) {
        PyObject* code = Py_CompileString(kModulePathSnippet, "<sp_module_paths>", Py_file_input);
        PyObject* result = code != nullptr ? PyEval_EvalCode(code, ns, ns) : nullptr;
        ok = result != nullptr;
        Py_XDECREF(result);
        Py_XDECREF(code);
    }
    Py_XDECREF(ns);
    Py_XDECREF(paths);
    if (!ok) {
        if (PyErr_Occurred()) reportPythonError();
        std::fprintf(stderr, "[brindle_python_run] sys.path injection failed\n");
    }
    return ok;
}

// Compiles and evaluates in "__main__". 0 success, 1 failure (already reported);
// a SystemExit counts as success only with status 0.
int evaluateInMain(const char* source, const char* filename) {
    PyObject* main = PyImport_AddModule("__main__");  // borrowed
    PyObject* code = main != nullptr ? Py_CompileString(source, filename, Py_file_input) : nullptr;
    PyObject* result = nullptr;
    if (code != nullptr) {
        PyObject* globals = PyModule_GetDict(main);
        result = PyEval_EvalCode(code, globals, globals);
        Py_DECREF(code);
    }
    if (result != nullptr) {
        Py_DECREF(result);
        return 0;
    }
    return reportPythonError() == 0 ? 0 : 1;
}

std::optional<std::string> readWholeFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "[brindle_python_run] cannot open %s\n", path.c_str());
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size >= 0) {
            std::rewind(file);
            try {
                std::string buffer(static_cast<size_t>(size), '\0');
                if (std::fread(buffer.data(), 1, buffer.size(), file) == buffer.size()) text = std::move(buffer);
            } catch (const std::bad_alloc&) {
            }
        }
    }
    std::fclose(file);
    return text;
}

int runFresh(const RunState& state) {
    // 1. Built-in modules, before the interpreter exists.
    if (!appendBridgeInittab()) {
        std::fprintf(stderr, "[brindle_python_run] inittab append failed for vane_bridge\n");
        releaseClaim();
        return 1;
    }
    {
        std::lock_guard lock(g_extMutex);
        for (auto it = g_extensions.rbegin(); it != g_extensions.rend(); ++it) {
            if (PyImport_AppendInittab(it->name.c_str(), reinterpret_cast<PyObject* (*)()>(it->init)) != 0) {
                std::fprintf(stderr, "[brindle_python_run] inittab append failed for %s\n", it->name.c_str());
                releaseClaim();
                return 1;
            }
        }
    }
    // 2. The interpreter; this thread holds its lock from here on.
    if (!startInterpreter()) {
        std::fprintf(stderr, "[brindle_python_run] Py_Initialize failed\n");
        releaseClaim();
        return 1;
    }
    markAlive();
    vane_bridge_install_stdio_redirect();
    // 3. sys.argv and sys.path.
    if (!setArgv(state)) {
        reportPythonError();
        shutdownInterpreter();
        return 1;
    }
    if (!state.modulePaths.empty() && !injectModulePaths(state)) {
        shutdownInterpreter();
        return 1;
    }
    // 4. The program.
    int result = 1;
    if (state.mode == 1) {
        if (state.script) result = evaluateInMain(state.script->c_str(), "<sp_script>");
    } else if (state.appPath) {
        if (std::optional<std::string> source = readWholeFile(*state.appPath)) {
            result = evaluateInMain(source->c_str(), state.appPath->c_str());
        }
    }
    shutdownInterpreter();
    return result;
}

// --- process reuse -------------------------------------------------------------

constexpr std::pair<std::string_view, const char*> kKnownPorts[] = {
    {"RUVO_VANE_BRIDGE_PORT", "protocol"},
    {"RUVO_VANE_BRIDGE_EXIT_PORT", "exit"},
};
constexpr size_t kMaxLabelledPorts = 8;

std::optional<int64_t> parsePort(const std::string& text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

int runReuse(const RunState& state) {
    const char* labels[kMaxLabelledPorts];
    int64_t ports[kMaxLabelledPorts];
    int32_t count = 0;
    for (const auto& [name, label] : kKnownPorts) {
        for (const auto& [key, value] : state.env) {
            if (key != name) continue;
            if (std::optional<int64_t> port = parsePort(value); port && *port > 0 && count < int32_t(kMaxLabelledPorts)) {
                labels[count] = label;
                ports[count] = *port;
                ++count;
            }
            break;
        }
    }
    if (count > 0) vane_bridge_signal_vane_session(count, labels, ports);
    return 0;
}

int execute(const RunState& state) {
    if (!state.envOk) {
        if (state.fresh) releaseClaim();
        return 1;
    }
    return state.fresh ? runFresh(state) : runReuse(state);
}

void* workerMain(void* arg) {
    std::unique_ptr<RunState> state(static_cast<RunState*>(arg));
    const int result = execute(*state);
    if (state->exitPort != 0) postIntToPort(state->exitPort, result);
    return nullptr;
}

bool startsWith(const char* text, std::string_view prefix) {
    return std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

}  // namespace

// --- lifecycle -------------------------------------------------------------------

bool claimInterpreter() {
    std::lock_guard lock(g_lifeMutex);
    if (g_phase != Phase::Idle) return false;
    g_phase = Phase::Starting;
    return true;
}

void markAlive() {
    std::lock_guard lock(g_lifeMutex);
    g_phase = Phase::Alive;
    ++g_generation;
}

void releaseClaim() {
    std::lock_guard lock(g_lifeMutex);
    g_phase = Phase::Idle;
}

bool interpreterAlive() {
    std::lock_guard lock(g_lifeMutex);
    return g_phase == Phase::Alive;
}

void shutdownInterpreter() {
    {
        std::lock_guard lock(g_lifeMutex);
        g_phase = Phase::Finishing;
    }
    // Calls already inside may be waiting for the GIL: let them finish first.
    Py_BEGIN_ALLOW_THREADS
    {
        std::unique_lock lock(g_lifeMutex);
        g_lifeCv.wait(lock, [] { return g_inflight == 0; });
    }
    Py_END_ALLOW_THREADS
    dropAllHandlers();
    Py_FinalizeEx();
    // Code that ran during finalisation (atexit hooks, joined threads) may have
    // registered again; those objects died with the interpreter.
    forgetAllHandlers();
    std::lock_guard lock(g_lifeMutex);
    g_phase = Phase::Idle;
}

ForeignCall::ForeignCall() {
    std::lock_guard lock(g_lifeMutex);
    if (g_phase == Phase::Alive) {
        ++g_inflight;
        entered_ = true;
    }
}

ForeignCall::~ForeignCall() {
    if (!entered_) return;
    std::lock_guard lock(g_lifeMutex);
    if (--g_inflight == 0) g_lifeCv.notify_all();
}

ForeignGil::ForeignGil() {
    {
        std::lock_guard lock(g_lifeMutex);
        generation_ = g_generation;
    }
    if (t_kept != nullptr && t_keptGeneration == generation_) {
        PyEval_RestoreThread(std::exchange(t_kept, nullptr));
        keep_ = true;
        return;
    }
    t_kept = nullptr;  // from an interpreter that is gone, which freed it
    keep_ = PyGILState_GetThisThreadState() == nullptr;
    state_ = PyGILState_Ensure();
}

ForeignGil::~ForeignGil() {
    if (keep_) {
        t_kept = PyEval_SaveThread();
        t_keptGeneration = generation_;
    } else {
        PyGILState_Release(state_);
    }
}

int reportPythonError() {
    if (!PyErr_ExceptionMatches(PyExc_SystemExit)) {
        PyErr_Print();
        return 1;
    }
    // The standard printer would end the whole client process here.
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyObject* code = value != nullptr ? PyObject_GetAttrString(value, "code") : nullptr;
    PyErr_Clear();
    int status = 0;
    if (code != nullptr && code != Py_None) {
        if (PyLong_Check(code)) {
            const long n = PyLong_AsLong(code);
            status = PyErr_Occurred() ? 1 : static_cast<int>(n);
            PyErr_Clear();
        } else {
            PySys_FormatStderr("%S\n", code);
            status = 1;
        }
    }
    Py_XDECREF(code);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return status;
}

bool appendBridgeInittab() { return PyImport_AppendInittab("vane_bridge", PyInit_vane_bridge) == 0; }

}  // namespace vane

using namespace vane;

extern "C" {

VANE_BRIDGE_EXPORT int32_t brindle_python_run(const SpRunConfig* config) {
    if (config == nullptr) return -1;
    std::unique_ptr<RunState> state = copyConfig(*config);
    if (!state) return -1;
    // The environment is changed on the calling thread: setenv racing with the
    // client's own getenv calls on its UI thread is undefined.
    state->envOk = applyEnvironment(*state);
    state->fresh = claimInterpreter();
    if (config->sync != 0) return execute(*state);

    pthread_t thread;
    if (pthread_create(&thread, nullptr, workerMain, state.get()) != 0) {
        if (state->fresh) releaseClaim();
        return -1;
    }
    state.release();  // the worker owns it now
    pthread_detach(thread);
    return 0;
}

VANE_BRIDGE_EXPORT int32_t brindle_python_request_stop(void) {
    ForeignCall call;
    if (!call) return -1;
    ForeignGil gil;
    PyErr_SetInterrupt();
    return 0;
}

VANE_BRIDGE_EXPORT void brindle_python_finalize(void) {
    // Every interpreter belongs to the run that started it, and only that run's
    // thread may finalise it: finalising from here would leave that thread to be
    // ended inside CPython the next time it needs the lock. So this drops the
    // handlers and interrupts the program; the run finalises when it returns.
    ForeignCall call;
    if (!call) return;
    ForeignGil gil;
    dropAllHandlers();
    PyErr_SetInterrupt();
}

VANE_BRIDGE_EXPORT void brindle_python_hard_exit(int32_t status) {
    // No exit handlers and no teardown (a Python thread may still run), but the
    // program's last buffered output lines are not thrown away.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

VANE_BRIDGE_EXPORT int32_t brindle_python_register_extension(const char* name, BrindleModuleInit init) {
    if (name == nullptr || init == nullptr) return -1;
    try {
        std::lock_guard lock(g_extMutex);
        g_extensions.push_back(Extension{name, init});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

VANE_BRIDGE_EXPORT int32_t brindle_python_is_mp_invocation(int32_t argc, char** argv) {
    if (argv == nullptr || argc < 2) return 0;
    for (int32_t i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr) continue;
        if (std::strcmp(arg, "--multiprocessing-fork") == 0) return 1;
        if (std::strcmp(arg, "-c") == 0) {
            if (i + 1 >= argc) return 0;
            const char* command = argv[i + 1];
            if (command != nullptr &&
                (startsWith(command, "from multiprocessing.") || startsWith(command, "import sys; from multiprocessing."))) {
                return 1;
            }
        }
    }
    return 0;
}

VANE_BRIDGE_EXPORT int32_t brindle_python_main(int32_t argc, char** argv) {
    unsetenv("PYTHONINSPECT");
    if (std::getenv("PYTHONHOME") == nullptr && std::getenv("PYTHONPATH") == nullptr) {
        std::fprintf(stderr,
                     "[brindle_python_main] neither PYTHONHOME nor PYTHONPATH is set; the embedded stdlib cannot be "
                     "located. multiprocessing children must inherit the host app's environment.\n");
        return 64;
    }
    if (!appendBridgeInittab()) std::fprintf(stderr, "[brindle_python_main] inittab append failed for vane_bridge\n");
    return Py_BytesMain(argc, argv);
}

VANE_BRIDGE_EXPORT int32_t vane_bridge_is_python_initialized(void) { return Py_IsInitialized() != 0 ? 1 : 0; }

}  // extern "C"
