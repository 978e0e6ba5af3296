// The "vane_bridge" Python module and the port half of the exported interface:
// bytes from Python to the client's ports, bytes from the client to Python
// handlers, restart signals, and the standard-stream redirect.

#include "internal.h"

#include "vane_bridge.h"
#include "vane_native_api.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

namespace vane {
namespace {

// Bound runtime interface. Each binding is an immutable heap copy that is never
// freed, so a Python thread that loaded the old pointer can still use it while
// the UI thread binds a new one.
std::atomic<const QmNativeRuntimeApi*> g_api{nullptr};

// Handler tables. Only read or changed with the GIL held.
struct Handler {
    // Tables hold at most one entry for a port, because setEnqueueHandler looks the port up before
    // it inserts.
    int64_t port;
    PyObject* callable;  // strong reference
};
std::vector<Handler> g_handlers;      // newest first
// Duplicates are kept: a callable added twice is called twice for one signal.
std::vector<PyObject*> g_restarters;  // newest last; called newest first

// Returns a borrowed reference, or null for an unknown port. A caller that goes on to run Python
// code must take its own reference first, since that code can remove the entry.
PyObject* findHandler(int64_t port) {
    for (const Handler& h : g_handlers) {
        if (h.port == port) return h.callable;
    }
    return nullptr;
}

// --- module functions -------------------------------------------------------

PyObject* sendBytes(PyObject*, PyObject* args) {
    long long port = 0;
    const char* data = nullptr;
    Py_ssize_t length = 0;
    // "y#" lends a pointer into the argument object, which args keeps alive for the whole call, so
    // there is nothing to free here. A str is refused with TypeError; only bytes-like objects
    // pass.
    if (!PyArg_ParseTuple(args, "Ly#", &port, &data, &length)) return nullptr;
    if (port == 0) {
        PyErr_SetString(PyExc_RuntimeError, "Vane port is 0 (invalid)");
        return nullptr;
    }
    // The acquire load pairs with the release store in VaneBridge_InitVaneApiDL, so a thread that
    // sees the pointer also sees the filled-in fields behind it.
    const QmNativeRuntimeApi* api = g_api.load(std::memory_order_acquire);
    if (api == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "Vane API DL not initialized (call VaneBridge_InitVaneApiDL from Vane first)");
        return nullptr;
    }
    // The runtime counts payloads in 32 bits; refuse rather than truncate.
    if (length > INT32_MAX) {
        // INT32_MAX is 2147483647: a payload of exactly that many bytes passes, one byte more ends
        // here.
        PyErr_SetString(PyExc_OverflowError, "payload of 2 GiB or more cannot be posted to a Vane port");
        return nullptr;
    }
    // A refused post becomes an exception, so Python code sees either True or a RuntimeError,
    // never False.
    if (!api->post_bytes(api->context, port, reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(length))) {
        PyErr_SetString(PyExc_RuntimeError, "Vane_PostCObject_DL failed");
        return nullptr;
    }
    Py_RETURN_TRUE;
}

// None removes the port's entry, a known port gets its callable swapped in place, and a new port
// is inserted at the front. The table owns one reference for each entry, so every path has to
// balance the counts.
PyObject* setEnqueueHandler(PyObject*, PyObject* args) {
    long long port = 0;
    PyObject* callable = nullptr;
    if (!PyArg_ParseTuple(args, "LO:set_enqueue_handler_func", &port, &callable)) return nullptr;
    auto it = std::find_if(g_handlers.begin(), g_handlers.end(), [&](const Handler& h) { return h.port == port; });
    if (callable == Py_None) {
        if (it != g_handlers.end()) {
            // Unlink before dropping: the drop may run arbitrary Python code.
            PyObject* old = it->callable;
            g_handlers.erase(it);
            Py_DECREF(old);
        }
        Py_RETURN_NONE;
    }
    if (!PyCallable_Check(callable)) {
        PyErr_SetString(PyExc_TypeError, "second argument must be callable or None");
        return nullptr;
    }
    // args only lends the callable, so the table's reference is taken before the table changes. It
    // also covers setting the same callable again: the count goes up before the old reference is
    // dropped and cannot touch zero in between.
    Py_INCREF(callable);
    if (it != g_handlers.end()) {
        // The new callable is in place before the old one is released, so Python code run by that
        // release finds a valid entry. The iterator must not be used afterwards, as that code may
        // change the vector.
        PyObject* old = std::exchange(it->callable, callable);
        Py_DECREF(old);
    } else {
        try {
            g_handlers.insert(g_handlers.begin(), Handler{port, callable});
        } catch (const std::bad_alloc&) {
            // The failed insert left the table as it was, so the reference taken above is given
            // back. The C++ exception must stop here because the caller is CPython's C code.
            Py_DECREF(callable);
            return PyErr_NoMemory();
        }
    }
    // Told only after the table holds the handler, so a message the client sends in response finds
    // it. This happens for a replacement as well as a new port, but not for None, which returned
    // earlier.
    const QmNativeRuntimeApi* api = g_api.load(std::memory_order_acquire);
    if (api != nullptr && api->handler_set != nullptr) api->handler_set(api->context, port);
    Py_RETURN_NONE;
}

// Registered with METH_O, so the argument arrives directly and not in a tuple. The module has no
// function to remove a single restart handler; they leave the list all together.
PyObject* addSessionRestartHandler(PyObject*, PyObject* callable) {
    if (!PyCallable_Check(callable)) {
        PyErr_SetString(PyExc_TypeError, "argument must be callable");
        return nullptr;
    }
    Py_INCREF(callable);
    try {
        g_restarters.push_back(callable);
    } catch (const std::bad_alloc&) {
        Py_DECREF(callable);
        return PyErr_NoMemory();
    }
    Py_RETURN_NONE;
}

PyObject* nativeLogWrite(PyObject*, PyObject* args) {
    int isStderr = 0;
    const char* text = nullptr;
    Py_ssize_t length = 0;
    // "s#" gives a str as UTF-8 with its byte length, so text with embedded null characters is
    // written whole. The pointer stays valid while the GIL is released, because args still holds
    // the object.
    if (!PyArg_ParseTuple(args, "is#:_native_log_write", &isStderr, &text, &length)) return nullptr;
    if (length > 0) {
        // A blocked pipe must not hold the GIL (the UI thread may be waiting for it).
        Py_BEGIN_ALLOW_THREADS
        if (isStderr != 0) {
            std::fwrite(text, 1, static_cast<size_t>(length), stderr);
            std::fflush(stderr);
        } else {
            std::fwrite(text, 1, static_cast<size_t>(length), stdout);
        }
        Py_END_ALLOW_THREADS
    }
    Py_RETURN_NONE;
}

// CPython keeps using this table and the module definition after creation, so both need static
// storage. The all-null entry marks the end.
PyMethodDef g_methods[] = {
    {"send_bytes", sendBytes, METH_VARARGS,
     "send_bytes(port, payload) \xe2\x80\x94 post a bytes payload to the Vane\nReceivePort identified by its native port."},
    {"set_enqueue_handler_func", setEnqueueHandler, METH_VARARGS,
     "set_enqueue_handler_func(port, callable) \xe2\x80\x94 register a Python\ncallable that receives bytes posted from "
     "Vane for the given port.\nPass None as the callable to unregister."},
    {"add_session_restart_handler", addSessionRestartHandler, METH_O,
     "add_session_restart_handler(callable) \xe2\x80\x94 register a callback that\nfires when a new Vane VM signals the "
     "running Python program with\nfresh native port numbers (e.g. Android process reuse). The callback\nreceives a "
     "{label: port} dict. Multiple subscribers supported; each\ngets the full map."},
    {"_native_log_write", nativeLogWrite, METH_VARARGS,
     "_native_log_write(is_stderr, text) \xe2\x80\x94 internal. Forwards bytes to the\nplatform's native log sink (logcat "
     "/ os_log / stderr). Used by the\nsys.stdout / sys.stderr wrappers installed at interpreter start."},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 says that the module keeps its state in globals, here the handler tables, and so does not
// support sub-interpreters.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "vane_bridge", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr,
};

// Run by vane_bridge_install_stdio_redirect. write reports the length of the text it was given,
// not the number of UTF-8 bytes, as Python's text streams do.
const char* const kStdioRedirect = R"PY(import sys
import vane_bridge


class _VaneBridgeNativeWriter:
    def __init__(self, is_stderr):
        self._is_stderr = 1 if is_stderr else 0

    def write(self, text):
        if not text:
            return 0
        vane_bridge._native_log_write(self._is_stderr, str(text))
        return len(text)

    def flush(self):
        pass

    def isatty(self):
        return False

    def fileno(self):
        raise OSError("no fileno on native log writer")


sys.stdout = _VaneBridgeNativeWriter(0)
sys.stderr = _VaneBridgeNativeWriter(1)
)PY";

}  // namespace

// The GIL must be held. The loop repeats until a pass finds both tables empty: if a callable's
// destructor registers another handler, the next pass drops that one too.
void dropAllHandlers() {
    // Empty the tables first: dropping a callable may run code that registers again.
    while (!g_handlers.empty() || !g_restarters.empty()) {
        std::vector<Handler> handlers = std::exchange(g_handlers, {});
        std::vector<PyObject*> restarters = std::exchange(g_restarters, {});
        for (Handler& h : handlers) Py_DECREF(h.callable);
        for (PyObject* r : restarters) Py_DECREF(r);
    }
}

// Makes no CPython call and so runs no Python code: the references are abandoned, not released.
// Use dropAllHandlers where the objects should be freed.
void forgetAllHandlers() {
    g_handlers.clear();
    g_restarters.clear();
}

// Returns false both when no interface is bound and when the client refuses the post. It sets no
// Python error and touches no Python object.
bool postIntToPort(int64_t port, int64_t value) {
    const QmNativeRuntimeApi* api = g_api.load(std::memory_order_acquire);
    return api != nullptr && api->post_int(api->context, port, value);
}

}  // namespace vane

using namespace vane;

extern "C" {

VANE_BRIDGE_EXPORT PyObject* PyInit_vane_bridge(void) { return PyModule_Create(&g_module); }

VANE_BRIDGE_EXPORT intptr_t VaneBridge_InitVaneApiDL(void* data) {
    const auto* block = static_cast<const QmNativeRuntimeApi*>(data);
    if (block == nullptr) return 1;
    if (block->version != QM_NATIVE_RUNTIME_API_VERSION) return 2;
    // The size is tested before the function pointers are read, because a shorter block may end
    // before them.
    if (block->size < QM_NATIVE_RUNTIME_API_MIN_SIZE || block->post_bytes == nullptr || block->post_int == nullptr)
        return 3;
    // Value-initialised to zero, which is what makes missing fields null. With 8-byte pointers the
    // minimum block is 32 bytes and the full one 40: a 32-byte block leaves handler_set null, and
    // a longer future block is cut at 40.
    auto* copy = new (std::nothrow) QmNativeRuntimeApi{};
    if (copy == nullptr) return 4;
    // Only what the client's block has; optional fields it lacks stay null.
    std::memcpy(static_cast<void*>(copy), block, std::min<size_t>(block->size, sizeof(QmNativeRuntimeApi)));
    // The size now describes the copy, not the block the client passed.
    copy->size = sizeof(QmNativeRuntimeApi);
    g_api.store(copy, std::memory_order_release);
    return 0;
}

VANE_BRIDGE_EXPORT int32_t VaneBridge_EnqueueMessage(int64_t port, const uint8_t* data, size_t length) {
    // The call guard comes first and must hold before the GIL is taken. Destruction runs in
    // reverse, so the GIL is released before the call guard ends.
    ForeignCall call;
    if (!call) return -2;
    ForeignGil gil;
    PyObject* callable = findHandler(port);
    // Null data with length 0 is allowed and gives the handler an empty bytes object. Otherwise
    // bad arguments share the result -1 with a port that has no handler.
    if (callable == nullptr || (data == nullptr && length != 0) || length > static_cast<size_t>(PY_SSIZE_T_MAX)) {
        return -1;
    }
    PyObject* bytes = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data), static_cast<Py_ssize_t>(length));
    if (bytes == nullptr) {
        reportPythonError();
        return -1;
    }
    // Keep the callable alive through the call: it may unregister itself.
    Py_INCREF(callable);
    PyObject* result = PyObject_CallOneArg(callable, bytes);
    // An exception cannot travel on to the C caller, so it is reported here and the message still
    // counts as delivered.
    if (result == nullptr) reportPythonError();
    Py_XDECREF(result);
    Py_DECREF(callable);
    Py_DECREF(bytes);
    return 0;
}

VANE_BRIDGE_EXPORT void vane_bridge_signal_vane_session(int32_t count, const char* const* labels, const int64_t* ports) {
    ForeignCall call;
    if (!call) return;
    // A count of zero or less passes with null arrays, and the handlers then receive an empty
    // dict.
    if (count > 0 && (labels == nullptr || ports == nullptr)) return;
    ForeignGil gil;
    PyObject* map = PyDict_New();
    bool ok = map != nullptr;
    for (int32_t i = 0; ok && i < count; ++i) {
        if (labels[i] == nullptr) continue;
        PyObject* number = PyLong_FromLongLong(ports[i]);
        // The dict takes its own reference, so ours is released whether or not the insert worked.
        // For labels "a", null, "a" with ports 1, 2, 3 the result is {"a": 3}.
        ok = number != nullptr && PyDict_SetItemString(map, labels[i], number) == 0;
        Py_XDECREF(number);
    }
    // Snapshot with references: a handler may register further handlers.
    std::vector<PyObject*> handlers;
    if (ok) {
        try {
            handlers.assign(g_restarters.rbegin(), g_restarters.rend());
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
            ok = false;
        }
    }
    if (!ok) {
        reportPythonError();
        Py_XDECREF(map);
        return;
    }
    // All references are taken before the first call, because an early handler may cause the list
    // to be emptied while later ones still wait.
    for (PyObject* h : handlers) Py_INCREF(h);
    for (PyObject* h : handlers) {
        // Every handler gets the same dict object, so a change made by one is visible to the next.
        // One that raises does not stop the rest.
        PyObject* result = PyObject_CallOneArg(h, map);
        if (result == nullptr) reportPythonError();
        Py_XDECREF(result);
    }
    for (PyObject* h : handlers) Py_DECREF(h);
    Py_DECREF(map);
}

VANE_BRIDGE_EXPORT void vane_bridge_clear_handlers(void) {
    ForeignCall call;
    if (!call) return;
    ForeignGil gil;
    dropAllHandlers();
}

VANE_BRIDGE_EXPORT int32_t vane_bridge_install_stdio_redirect(void) {
    ForeignCall call;
    if (!call) return -1;
    ForeignGil gil;
    int32_t status = -1;
    PyObject* main = PyImport_AddModule("__main__");  // borrowed
    PyObject* code = main != nullptr ? Py_CompileString(kStdioRedirect, "<vane_bridge_stdio>", Py_file_input) : nullptr;
    if (code != nullptr) {
        PyObject* globals = PyModule_GetDict(main);
        // The same dict serves as globals and locals, so the import lands in the globals of
        // __main__, where the writer's methods look up vane_bridge on each later write.
        PyObject* result = PyEval_EvalCode(code, globals, globals);
        if (result != nullptr) status = 0;
        Py_XDECREF(result);
        Py_DECREF(code);
    }
    // Any step that failed has left its exception set and status at -1, so one report covers them
    // all.
    if (status != 0) reportPythonError();
    return status;
}

}  // extern "C"
