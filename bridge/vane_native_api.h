#ifndef VANE_NATIVE_API_H
#define VANE_NATIVE_API_H
/*
 * The UI runtime's native-port interface, as libvane_bridge sees it.
 *
 * The client owns receive ports, each named by a signed 64-bit number. The
 * library posts to them from any thread (usually a Python thread holding the
 * interpreter lock), so both operations must be thread-safe, must never block
 * on the UI loop, and must copy what they are given before returning: the
 * payload pointer is valid for the call only. A post to a port that is closed
 * or was never opened is refused (false), and nothing is delivered.
 *
 * Binding: the client fills a QmNativeRuntimeApi and passes its address to
 * VaneBridge_InitVaneApiDL(void* data). The library checks `version`, copies
 * the block and returns 0; any other version (or a null pointer, or a block
 * missing either function) gives a non-zero result and leaves the previous
 * binding, if any, in place. The block itself need only live for that call;
 * `context`, and the functions, must stay valid for the life of the process,
 * or until the next successful binding replaces them.
 *
 * Fields after `post_int` are optional: a block whose `size` ends before a field
 * is bound as if that field were null.
 */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QM_NATIVE_RUNTIME_API_VERSION 1u

typedef struct QmNativeRuntimeApi {
    /* Must be QM_NATIVE_RUNTIME_API_VERSION. */
    uint32_t version;
    /* sizeof(QmNativeRuntimeApi) as the client compiled it; lets later
     * versions append fields without breaking older clients. */
    uint32_t size;
    /* Passed back unchanged as the first argument of every call. */
    void* context;
    /* Queues a copy of `length` bytes at `data` for `port`; `data` may be null
     * when `length` is 0 (an empty message is still a message). */
    bool (*post_bytes)(void* context, int64_t port, const uint8_t* data, size_t length);
    /* Queues the integer `value` for `port`. */
    bool (*post_int)(void* context, int64_t port, int64_t value);
    /* Optional. Told, on the Python thread, each time the program sets a
     * handler for messages sent to `port`, so that the client can deliver what it
     * holds back at once instead of on its next retry. Must not block. */
    void (*handler_set)(void* context, int64_t port);
} QmNativeRuntimeApi;

/* The size of a block without the optional fields; smaller blocks are refused. */
#define QM_NATIVE_RUNTIME_API_MIN_SIZE (offsetof(QmNativeRuntimeApi, post_int) + sizeof(void*))

#ifdef __cplusplus
}
#endif

#endif
