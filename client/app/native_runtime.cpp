/*
 * Carries messages from posting threads to handlers on the UI thread. A post appends to pending_
 * under the mutex and queues at most one wake-up on context_; drain() then moves the batch to
 * ready_ and calls the handlers with the lock released. open_ is the locked record of existing
 * ports that posters check, because handlers_ itself has no lock.
 */
#include "app/native_runtime.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <new>

namespace qm {

namespace {

bool postBytesThunk(void* context, std::int64_t port, const std::uint8_t* data, std::size_t length) {
    return static_cast<NativeRuntime*>(context)->postBytes(port, data, length);
}

bool postIntThunk(void* context, std::int64_t port, std::int64_t value) {
    return static_cast<NativeRuntime*>(context)->postInt(port, value);
}

void handlerSetThunk(void* context, std::int64_t port) { static_cast<NativeRuntime*>(context)->handlerSet(port); }

}  // namespace

NativeRuntime& NativeRuntime::instance() {
    static NativeRuntime* runtime = new NativeRuntime;  // never destroyed, see header
    return *runtime;
}

NativeRuntime::NativeRuntime() : context_(new QObject) {
    // Queued calls run on the thread that context_ belongs to, so it is tied to the application's
    // thread.
    if (QCoreApplication* app = QCoreApplication::instance()) context_->moveToThread(app->thread());
    api_.version = QM_NATIVE_RUNTIME_API_VERSION;
    api_.size = sizeof(QmNativeRuntimeApi);
    api_.context = this;
    api_.post_bytes = postBytesThunk;
    api_.post_int = postIntThunk;
    api_.handler_set = handlerSetThunk;
}

std::int64_t NativeRuntime::openPort(Handler handler) {
    std::lock_guard lock(mutex_);
    const std::int64_t port = nextPort_++;
    open_.insert(port);
    handlers_[port] = std::make_shared<Handler>(std::move(handler));
    return port;
}

void NativeRuntime::closePort(std::int64_t port) {
    {
        // New posts are refused first; messages already queued then find no handler in drain() and
        // are skipped.
        std::lock_guard lock(mutex_);
        open_.erase(port);
    }
    handlers_.erase(port);
    handlerWatches_.erase(port);
}

void NativeRuntime::watchHandler(std::int64_t port, std::function<void()> onHandlerSet) {
    if (!onHandlerSet) {
        handlerWatches_.erase(port);
        return;
    }
    if (!isOpen(port)) return;
    handlerWatches_[port] = std::make_shared<std::function<void()>>(std::move(onHandlerSet));
}

void NativeRuntime::handlerSet(std::int64_t port) {
    QMetaObject::invokeMethod(
        context_,
        [this, port] {
            // Looked up when the queued call runs, so a watch removed or replaced in the meantime
            // is not called.
            auto it = handlerWatches_.find(port);
            if (it == handlerWatches_.end()) return;
            std::shared_ptr<std::function<void()>> watch = it->second;  // may unwatch itself
            (*watch)();
        },
        Qt::QueuedConnection);
}

bool NativeRuntime::isOpen(std::int64_t port) const {
    std::lock_guard lock(mutex_);
    return open_.count(port) != 0;
}

bool NativeRuntime::postBytes(std::int64_t port, const std::uint8_t* data, std::size_t length) {
    // Null data with length 0 is accepted and sends an empty message.
    if (data == nullptr && length != 0) return false;
    if (length > static_cast<std::size_t>(INT32_MAX)) return false;  // QByteArray's practical bound
    try {
        // Copied before taking the lock so posters from several threads overlap.
        QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
        return post(port, PortMessage(std::move(bytes)));
    } catch (const std::bad_alloc&) {
        // Reported as a refused post, so the exception does not travel through the function table
        // to the caller.
        return false;
    }
}

bool NativeRuntime::postInt(std::int64_t port, std::int64_t value) {
    try {
        return post(port, PortMessage(value));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool NativeRuntime::post(std::int64_t port, PortMessage&& message) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (open_.count(port) == 0) return false;
        pending_.push_back(Pending{port, std::move(message)});
        // exchange() returns the old flag: of three posts in a row the first gets false and wakes
        // the loop, the other two get true.
        wake = !std::exchange(wakePending_, true);
    }
    // One wake-up per batch: later posts ride on the one already queued.
    if (wake) QMetaObject::invokeMethod(context_, [this] { drain(); }, Qt::QueuedConnection);
    return true;
}

void NativeRuntime::drain() {
    std::vector<Pending> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
        // Cleared under the same lock as the swap, so a post arriving just afterwards queues a
        // wake-up of its own.
        wakePending_ = false;
    }
    // Appended behind whatever a nested drain has not delivered yet, so order holds
    // even when a handler spins a nested event loop.
    for (Pending& p : batch) ready_.push_back(std::move(p));
    while (!ready_.empty()) {
        Pending next = std::move(ready_.front());
        // Removed before the handler runs, so a nested drain() goes on with the next message
        // instead of repeating this one.
        ready_.pop_front();
        auto it = handlers_.find(next.port);
        if (it == handlers_.end()) continue;  // closed after the post
        // Held for the call: the handler may close its own port.
        std::shared_ptr<Handler> handler = it->second;
        (*handler)(next.port, next.message);
    }
}

}  // namespace qm
