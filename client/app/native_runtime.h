#pragma once
// The client's native ports: numbered receive ports through which the Python
// program (on its own threads) sends bytes and integers to the UI loop.
//
// Ports are opened and closed on the UI thread. Posting works from any thread,
// copies the payload during the call and never waits for the UI loop. Messages
// are delivered on the UI loop in the order they were posted (across all ports),
// in batches: one queued wake-up carries everything posted since the last one.

#include "bridge/vane_native_api.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

class QObject;

namespace qm {

// A byte message (Python's send_bytes) or an integer (a run's exit result).
using PortMessage = std::variant<QByteArray, std::int64_t>;

class NativeRuntime {
public:
    using Handler = std::function<void(std::int64_t port, const PortMessage& message)>;

    // The process's runtime. First use must be on the UI thread, after the
    // QCoreApplication exists. It is never destroyed: library threads may post
    // to it until the process ends.
    static NativeRuntime& instance();

    // UI thread. Opens a receive port; numbers are never 0 and never reused.
    std::int64_t openPort(Handler handler);
    // UI thread. Idempotent. Messages still queued for the port are dropped and
    // later posts to it are refused.
    void closePort(std::int64_t port);
    bool isOpen(std::int64_t port) const;

    // Any thread. False (nothing queued) when the port is not open.
    bool postBytes(std::int64_t port, const std::uint8_t* data, std::size_t length);
    bool postInt(std::int64_t port, std::int64_t value);

    // UI thread. `onHandlerSet` runs on the UI loop each time the Python program
    // sets its handler for messages sent to `port`; an empty function stops that.
    // Dropped when the port closes.
    void watchHandler(std::int64_t port, std::function<void()> onHandlerSet);
    // Any thread: the program has set its handler for `port`.
    void handlerSet(std::int64_t port);

    // The interface block for VaneBridge_InitVaneApiDL; lives as long as the runtime.
    const QmNativeRuntimeApi* api() const { return &api_; }

    NativeRuntime(const NativeRuntime&) = delete;
    NativeRuntime& operator=(const NativeRuntime&) = delete;

private:
    struct Pending {
        std::int64_t port;
        PortMessage message;
    };

    NativeRuntime();
    bool post(std::int64_t port, PortMessage&& message);
    void drain();

    QObject* context_;  // lives on the UI thread; target of the wake-ups
    QmNativeRuntimeApi api_{};

    mutable std::mutex mutex_;  // guards open_, pending_, wakePending_, nextPort_
    std::unordered_set<std::int64_t> open_;
    std::vector<Pending> pending_;
    bool wakePending_ = false;
    std::int64_t nextPort_ = 0x1000;

    // UI thread only.
    std::unordered_map<std::int64_t, std::shared_ptr<Handler>> handlers_;
    std::unordered_map<std::int64_t, std::shared_ptr<std::function<void()>>> handlerWatches_;
    std::deque<Pending> ready_;  // a batch being delivered (survives nested loops)
};

// A receive port owned by one object: opened on construction, closed on close()
// or destruction. UI thread only.
class ReceivePort {
public:
    explicit ReceivePort(NativeRuntime::Handler handler)
        : port_(NativeRuntime::instance().openPort(std::move(handler))) {}
    ~ReceivePort() { close(); }
    ReceivePort(const ReceivePort&) = delete;
    ReceivePort& operator=(const ReceivePort&) = delete;

    std::int64_t port() const { return port_; }
    bool isClosed() const { return closed_; }
    void close() {
        if (closed_) return;
        closed_ = true;
        NativeRuntime::instance().closePort(port_);
    }

private:
    std::int64_t port_;
    bool closed_ = false;
};

}  // namespace qm
