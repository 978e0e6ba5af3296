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

/* Interpreter host. Results: 0 success, -1 failure (1 = the program failed,
 * for the run's own result). */
VANE_BRIDGE_EXPORT int32_t brindle_python_run(const SpRunConfig* config);
VANE_BRIDGE_EXPORT int32_t brindle_python_request_stop(void);
VANE_BRIDGE_EXPORT void brindle_python_finalize(void);
VANE_BRIDGE_EXPORT void brindle_python_hard_exit(int32_t status) __attribute__((noreturn));
struct _object; /* CPython's PyObject, so this header needs no Python.h */
typedef struct _object* (*BrindleModuleInit)(void); /* a module initialiser, as for the inittab */
VANE_BRIDGE_EXPORT int32_t brindle_python_register_extension(const char* name, BrindleModuleInit init);
VANE_BRIDGE_EXPORT int32_t brindle_python_is_mp_invocation(int32_t argc, char** argv);
VANE_BRIDGE_EXPORT int32_t brindle_python_main(int32_t argc, char** argv);

/* Ports. Message delivery results: 0 delivered, -1 no handler (or the bytes
 * object could not be built), -2 no interpreter. */
VANE_BRIDGE_EXPORT struct _object* PyInit_vane_bridge(void); /* the new module object */
VANE_BRIDGE_EXPORT intptr_t VaneBridge_InitVaneApiDL(void* data); /* data: QmNativeRuntimeApi* */
VANE_BRIDGE_EXPORT int32_t VaneBridge_EnqueueMessage(int64_t port, const uint8_t* data, size_t length);
VANE_BRIDGE_EXPORT void vane_bridge_signal_vane_session(int32_t count, const char* const* labels, const int64_t* ports);
VANE_BRIDGE_EXPORT void vane_bridge_clear_handlers(void);
VANE_BRIDGE_EXPORT int32_t vane_bridge_install_stdio_redirect(void);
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
