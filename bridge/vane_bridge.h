#ifndef VANE_BRIDGE_H
#define VANE_BRIDGE_H
/*
 * The exported C interface of libvane_bridge.so: an embedded CPython host that
 * runs one Python program per process on a worker thread and carries bytes
 * between it and the client through numbered native ports.
 *
 * Every other symbol of the library is hidden. The client normally binds these
 * with dlsym; the typedefs below name the signatures for that.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VANE_BRIDGE_BUILDING)
#define VANE_BRIDGE_EXPORT __attribute__((visibility("default")))
#else
#define VANE_BRIDGE_EXPORT
#endif

/* Run configuration. The caller owns it and everything it points to; the
 * library deep-copies what it needs before brindle_python_run returns. */
typedef struct SpRunConfig {
    int32_t mode;                    /* 1: run `script`; otherwise run the file `app_path` */
    const char* app_path;            /* UTF-8, may be null */
    const char* script;              /* UTF-8, may be null */
    const char* program_name;        /* sys.argv[0]; null gives "python" */
    const char* const* module_paths; /* null-terminated, put first on sys.path; may be null */
    const char* const* env_keys;     /* null-terminated; paired by position with env_values */
    const char* const* env_values;   /* null-terminated; the shorter array sets the pair count */
    int32_t sync;                    /* non-zero: run on the calling thread */
    int64_t exit_port;               /* thread mode: receives the run's result as an integer; 0 = none */
} SpRunConfig;

/* --- Interpreter host ---------------------------------------------------- */

/* Starts the program. Thread mode (sync == 0): 0 once the worker thread runs,
 * -1 for a null config or when no thread could be made; the run's own result
 * (0 success, 1 failure) later goes to exit_port. Sync mode: the run's result.
 * While an interpreter is already up (process reuse) nothing new starts: the
 * environment pairs are set and the running program's restart handlers get
 * the positive "RUVO_VANE_BRIDGE_PORT"/"RUVO_VANE_BRIDGE_EXIT_PORT" numbers.
 * Call from one thread at a time. */
VANE_BRIDGE_EXPORT int32_t brindle_python_run(const SpRunConfig* config);
/* Raises KeyboardInterrupt in the program. -1 when no interpreter is up. */
VANE_BRIDGE_EXPORT int32_t brindle_python_request_stop(void);
/* Drops every Python handler and interrupts the program; the interpreter is
 * finalised by its own run when the program returns. */
VANE_BRIDGE_EXPORT void brindle_python_finalize(void);
/* Ends the process at once with `status`: no exit handlers, no teardown, but
 * the C standard streams are flushed. */
VANE_BRIDGE_EXPORT void brindle_python_hard_exit(int32_t status) __attribute__((noreturn));
struct _object; /* CPython's PyObject, so this header needs no Python.h */
typedef struct _object* (*BrindleModuleInit)(void); /* a module initialiser, as for the inittab */
/* Adds a built-in module for interpreters started from now on. 0, or -1 for a
 * null argument or no memory. */
VANE_BRIDGE_EXPORT int32_t brindle_python_register_extension(const char* name, BrindleModuleInit init);
/* 1 when argv is a Python multiprocessing child's command line, else 0. For the
 * executable's main(), before anything else. */
VANE_BRIDGE_EXPORT int32_t brindle_python_is_mp_invocation(int32_t argc, char** argv);
/* Runs the interpreter's command-line main on argv and returns its status; 64
 * when neither PYTHONHOME nor PYTHONPATH is set. For multiprocessing children. */
VANE_BRIDGE_EXPORT int32_t brindle_python_main(int32_t argc, char** argv);

/* --- Ports ---------------------------------------------------------------- */

/* The "vane_bridge" module's initialiser (registered before every start). */
VANE_BRIDGE_EXPORT struct _object* PyInit_vane_bridge(void);
/* Binds the client's port interface; `data` points at a QmNativeRuntimeApi
 * (vane_native_api.h). 0 bound; non-zero refused (the old binding stays). */
VANE_BRIDGE_EXPORT intptr_t VaneBridge_InitVaneApiDL(void* data);
/* Calls the program's handler for `port` with a bytes copy of data[0..length)
 * on the calling thread, holding the interpreter lock (waits for it). 0 called
 * (even if it raised), -1 no handler, -2 no interpreter. */
VANE_BRIDGE_EXPORT int32_t VaneBridge_EnqueueMessage(int64_t port, const uint8_t* data, size_t length);
/* Calls every restart handler, newest first, with {label: port} built from the
 * arrays (null labels skipped, a later label wins). Nothing without an interpreter. */
VANE_BRIDGE_EXPORT void vane_bridge_signal_vane_session(int32_t count, const char* const* labels, const int64_t* ports);
/* Empties the handler table and the restart-handler list. */
VANE_BRIDGE_EXPORT void vane_bridge_clear_handlers(void);
/* Points sys.stdout/sys.stderr at the process's standard streams. 0, or -1. */
VANE_BRIDGE_EXPORT int32_t vane_bridge_install_stdio_redirect(void);
/* 1 while an interpreter is initialised in this process, else 0. */
VANE_BRIDGE_EXPORT int32_t vane_bridge_is_python_initialized(void);

typedef int32_t (*brindle_python_run_fn)(const SpRunConfig*);
typedef int32_t (*brindle_python_request_stop_fn)(void);
typedef void (*brindle_python_finalize_fn)(void);
typedef void (*brindle_python_hard_exit_fn)(int32_t);
typedef int32_t (*brindle_python_register_extension_fn)(const char*, BrindleModuleInit);
typedef int32_t (*brindle_python_is_mp_invocation_fn)(int32_t, char**);
typedef int32_t (*brindle_python_main_fn)(int32_t, char**);
typedef intptr_t (*VaneBridge_InitVaneApiDL_fn)(void*);
typedef int32_t (*VaneBridge_EnqueueMessage_fn)(int64_t, const uint8_t*, size_t);
typedef void (*vane_bridge_signal_vane_session_fn)(int32_t, const char* const*, const int64_t*);
typedef void (*vane_bridge_clear_handlers_fn)(void);
typedef int32_t (*vane_bridge_install_stdio_redirect_fn)(void);
typedef int32_t (*vane_bridge_is_python_initialized_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
