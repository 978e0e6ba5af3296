#pragma once
// The client's bindings of libvane_bridge.so: the process-wide export table
// (`VaneBridge`) and one two-way byte channel to the Python program per receive
// port (`PythonBridge`). UI thread only.

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bridge/vane_bridge.h"

namespace qm {

class ReceivePort;

// The exports of libvane_bridge.so, bound once per process and never released.
class VaneBridge {
public:
    static constexpr const char* kLibraryName = "libvane_bridge.so";

    // Loads the library by bare file name on first use. Throws std::invalid_argument
    // ("Failed to load libvane_bridge.so: ...") when it cannot be opened, and the
    // loader's lookup error when a required export is missing; a later call tries again.
    static VaneBridge& instance();

    // Binds the client's native ports into the library; does nothing after the first
    // success. Throws std::logic_error("VaneBridge_InitVaneApiDL failed with code N").
    void initVaneApiDL();
    bool apiBound() const { return apiBound_; }

    int run(const SpRunConfig& config) const { return run_(&config); }
    int enqueueMessage(std::int64_t port, const std::uint8_t* data, std::size_t length) const {
        return enqueue_(port, data, length);
    }
    // False when the library does not offer the question.
    bool isPythonInitialized() const { return isInitialized_ != nullptr && isInitialized_() != 0; }
    // Tells a still-running program its new ports; nothing for an empty list or an
    // older library without the export.
    void signalVaneSession(const std::vector<std::pair<std::string, std::int64_t>>& ports) const;
    // Ends the process at once; returns only when the library lacks the export.
    void hardExit(int status) const {
        if (hardExit_ != nullptr) hardExit_(status);
    }

    VaneBridge(const VaneBridge&) = delete;
    VaneBridge& operator=(const VaneBridge&) = delete;

private:
    explicit VaneBridge(void* handle);

    void* handle_;
    bool apiBound_ = false;
    brindle_python_run_fn run_ = nullptr;
    VaneBridge_InitVaneApiDL_fn initApi_ = nullptr;
    VaneBridge_EnqueueMessage_fn enqueue_ = nullptr;
    vane_bridge_is_python_initialized_fn isInitialized_ = nullptr;
    vane_bridge_signal_vane_session_fn signalSession_ = nullptr;
    brindle_python_hard_exit_fn hardExit_ = nullptr;
};

// What the bridge channels need of a byte link to Python; PythonBridge is the real
// one, tests may substitute their own.
class ByteBridge {
public:
    using OnMessage = std::function<void(const QByteArray& message)>;
    using OnDone = std::function<void()>;
    using ListenerId = std::uint64_t;

    virtual ~ByteBridge() = default;
    virtual std::int64_t port() const = 0;
    // Each message posted by Python to `port`, in order; `onDone` once when the link closes.
    virtual ListenerId listen(OnMessage onMessage, OnDone onDone = {}) = 0;
    virtual void unlisten(ListenerId id) = 0;
    // `onReady` (for the listener `id`, until it unlistens) each time the Python side
    // starts taking bytes for `port`, so what was refused can be sent again at once.
    // Bridges that cannot tell never call it.
    virtual void watchReceiver(ListenerId id, std::function<void()> onReady) {
        (void)id;
        (void)onReady;
    }
    // True when the Python side took the bytes (a handler for `port` ran).
    virtual bool send(std::span<const std::uint8_t> bytes) = 0;
    virtual void close() = 0;
    virtual bool isClosed() const = 0;
};

// One receive port and so one byte channel to the Python program; the same
// number addresses Python's handler in the other direction.
class PythonBridge final : public ByteBridge {
public:
    // Opens the port and binds the library (VaneBridge::instance + initVaneApiDL);
    // throws what those throw.
    PythonBridge();
    ~PythonBridge() override;

    std::int64_t port() const override { return port_; }
    ListenerId listen(OnMessage onMessage, OnDone onDone = {}) override;
    void unlisten(ListenerId id) override;
    void watchReceiver(ListenerId id, std::function<void()> onReady) override;
    // Throws std::logic_error("PythonBridge is closed") once closed.
    bool send(std::span<const std::uint8_t> bytes) override;
    // Idempotent: closes the port and tells every listener it is done.
    void close() override;
    bool isClosed() const override { return closed_; }

private:
    struct Listener {
        ListenerId id;
        std::shared_ptr<OnMessage> onMessage;
        OnDone onDone;
        std::shared_ptr<std::function<void()>> onReady;
    };
    bool isListening(ListenerId id) const;

    std::unique_ptr<ReceivePort> receive_;
    std::int64_t port_ = 0;
    bool closed_ = false;
    std::vector<Listener> listeners_;
    ListenerId nextId_ = 1;
};

}  // namespace qm
