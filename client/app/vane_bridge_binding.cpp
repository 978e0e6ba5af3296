/*
 * Loads the library behind the Python interpreter on first use, resolves its entry points into one
 * shared VaneBridge, and builds the byte channels that run over it. Making a PythonBridge first
 * binds the native runtime's API table to the library, then opens a receive port whose number
 * identifies the channel. Outgoing bytes are enqueued under that number; incoming byte messages go
 * from the port to the current listeners, until closing the bridge ends the channel and tells the
 * remaining listeners they are done.
 */
#include "app/vane_bridge_binding.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "app/native_runtime.h"

namespace qm {

namespace {

template <class Fn>
Fn lookup(void* handle, const char* name, bool required) {
    // Clears any earlier loader error, so the text read after a failed lookup belongs to this
    // symbol.
    dlerror();
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr && required) {
        const char* error = dlerror();
        throw std::invalid_argument(std::string("Failed to lookup symbol '") + name + "': " +
                                    (error != nullptr ? error : "undefined symbol"));
    }
    // An optional symbol that is missing comes back as null, so its users must test the pointer
    // before calling, as signalVaneSession does.
    return reinterpret_cast<Fn>(symbol);
}

// Stays null when loading throws, so a later call to instance() tries again from the start.
VaneBridge* g_instance = nullptr;

}  // namespace

VaneBridge& VaneBridge::instance() {
    if (g_instance != nullptr) return *g_instance;
    // 1. Through the process's own loader with global visibility, so the interpreter's
    //    extension modules resolve their Python symbols against it.
    void* first = dlopen(kLibraryName, RTLD_LAZY | RTLD_GLOBAL);
    if (first == nullptr) {
        const char* error = dlerror();
        throw std::invalid_argument(std::string("Failed to load ") + kLibraryName + ": " +
                                    (error != nullptr ? error : "unknown dlopen error"));
    }
    // 2. The handle kept for good; the first one is only a reference count.
    void* handle = dlopen(kLibraryName, RTLD_NOW);
    // Closed only after the second dlopen, so the reference count never drops to zero in between
    // and the library stays mapped.
    dlclose(first);
    if (handle == nullptr) {
        const char* error = dlerror();
        throw std::invalid_argument(std::string("Failed to load ") + kLibraryName + ": " +
                                    (error != nullptr ? error : "unknown dlopen error"));
    }
    // A missing required symbol makes the constructor throw, and no destructor runs for a
    // half-built object, so the handle is released here.
    try {
        g_instance = new VaneBridge(handle);
    } catch (...) {
        dlclose(handle);
        throw;
    }
    return *g_instance;
}

VaneBridge::VaneBridge(void* handle) : handle_(handle) {
    run_ = lookup<brindle_python_run_fn>(handle_, "brindle_python_run", true);
    initApi_ = lookup<VaneBridge_InitVaneApiDL_fn>(handle_, "VaneBridge_InitVaneApiDL", true);
    enqueue_ = lookup<VaneBridge_EnqueueMessage_fn>(handle_, "VaneBridge_EnqueueMessage", true);
    isInitialized_ = lookup<vane_bridge_is_python_initialized_fn>(handle_, "vane_bridge_is_python_initialized", false);
    signalSession_ = lookup<vane_bridge_signal_vane_session_fn>(handle_, "vane_bridge_signal_vane_session", false);
    hardExit_ = lookup<brindle_python_hard_exit_fn>(handle_, "brindle_python_hard_exit", false);
}

// A failed binding leaves apiBound_ false, so the next bridge tries again; after a success,
// further calls return at once.
void VaneBridge::initVaneApiDL() {
    if (apiBound_) return;
    QmNativeRuntimeApi api = *NativeRuntime::instance().api();
    const intptr_t result = initApi_(&api);
    if (result != 0) throw std::logic_error("VaneBridge_InitVaneApiDL failed with code " + std::to_string(result));
    apiBound_ = true;
}

// Splits the pairs into parallel arrays: {"a", 5} and {"b", 7} become count 2, labels "a", "b" and
// numbers 5, 7. The label pointers borrow from `ports`, which must outlive the call.
void VaneBridge::signalVaneSession(const std::vector<std::pair<std::string, std::int64_t>>& ports) const {
    if (signalSession_ == nullptr || ports.empty()) return;
    std::vector<const char*> labels;
    std::vector<std::int64_t> numbers;
    labels.reserve(ports.size());
    numbers.reserve(ports.size());
    for (const auto& [label, port] : ports) {
        labels.push_back(label.c_str());
        numbers.push_back(port);
    }
    signalSession_(static_cast<std::int32_t>(ports.size()), labels.data(), numbers.data());
}

// ---- PythonBridge ------------------------------------------------------------------

PythonBridge::PythonBridge() {
    VaneBridge& library = VaneBridge::instance();
    library.initVaneApiDL();
    receive_ = std::make_unique<ReceivePort>([this](std::int64_t, const PortMessage& message) {
        // Integers (a run's own result) are not part of this channel.
        const auto* bytes = std::get_if<QByteArray>(&message);
        if (bytes == nullptr) return;
        // A snapshot: a listener may unlisten itself or close the bridge.
        const auto snapshot = listeners_;
        for (const auto& l : snapshot) {
            if (closed_) return;
            // Checked against the live list, so a listener removed by an earlier callback for this
            // same message is skipped; one added meanwhile waits for the next message.
            if (!isListening(l.id)) continue;
            (*l.onMessage)(*bytes);
        }
    });
    port_ = receive_->port();
    NativeRuntime::instance().watchHandler(port_, [this] {
        const auto snapshot = listeners_;
        for (const auto& l : snapshot) {
            if (closed_) return;
            if (l.onReady && isListening(l.id)) (*l.onReady)();
        }
    });
}

PythonBridge::~PythonBridge() { close(); }

bool PythonBridge::isListening(ListenerId id) const {
    for (const auto& l : listeners_)
        if (l.id == id) return true;
    return false;
}

PythonBridge::ListenerId PythonBridge::listen(OnMessage onMessage, OnDone onDone) {
    const ListenerId id = nextId_++;
    if (closed_) {
        // A closed stream only tells a late listener that it is done.
        if (onDone) onDone();
        return id;
    }
    // The callback is held by shared_ptr, so a snapshot keeps it alive even if it unlistens itself
    // while running.
    listeners_.push_back({id, std::make_shared<OnMessage>(std::move(onMessage)), std::move(onDone), nullptr});
    return id;
}

// A listener removed here never gets its onDone; an unknown id is ignored.
void PythonBridge::unlisten(ListenerId id) {
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        if (it->id == id) {
            listeners_.erase(it);
            return;
        }
    }
}

void PythonBridge::watchReceiver(ListenerId id, std::function<void()> onReady) {
    for (auto& l : listeners_) {
        // An empty function removes the hook.
        if (l.id == id) l.onReady = onReady ? std::make_shared<std::function<void()>>(std::move(onReady)) : nullptr;
    }
}

bool PythonBridge::send(std::span<const std::uint8_t> bytes) {
    if (closed_) throw std::logic_error("PythonBridge is closed");
    // The library reads the buffer during the call only; a 1-byte minimum keeps the
    // pointer valid for empty messages.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bytes.empty() ? 1 : bytes.size()]);
    if (!bytes.empty()) std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return VaneBridge::instance().enqueueMessage(port_, buffer.get(), bytes.size()) == 0;
}

void PythonBridge::close() {
    if (closed_) return;
    // Set before any callback runs, so a nested close() returns at once and a delivery in progress
    // stops at its next check.
    closed_ = true;
    if (receive_) receive_->close();
    // Moved to a local list, so an onDone that calls unlisten() cannot disturb the loop.
    auto listeners = std::move(listeners_);
    listeners_.clear();
    for (auto& l : listeners)
        if (l.onDone) l.onDone();
}

}  // namespace qm
