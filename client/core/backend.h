#pragma once
// The client's side of one session with a Python backend: the root page and the
// control index, the channel, the send queue, registration and reconnection, the
// dispatch of incoming messages, and every outgoing event, update and method result.
//
// Always held by shared_ptr (controls and callbacks keep weak links to it); build it
// with create(). Runs on the Qt event loop.

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/boot_status.h"
#include "core/control.h"
#include "core/control_index.h"
#include "core/data_channel.h"
#include "core/event_loop.h"
#include "core/observable.h"
#include "protocol/message.h"
#include "transport/backend_channel.h"

namespace qm {

class ProtocolMuxedDataChannel;

// Reads the desktop window's state map ("maximized", "minimized", "full_screen",
// "always_on_top", "focused", "visible", "width", "height", "top", "left", "opacity").
// Implemented by the window service; may answer later.
class WindowStateSource {
public:
    virtual ~WindowStateSource() = default;
    virtual void readWindowState(std::function<void(Map state)> done) = 0;
};

enum class PlatformBrightness { light, dark };

using ChannelBuilder = std::function<std::unique_ptr<RuvoBackendChannel>(RuvoBackendChannel::OnDisconnect,
                                                                         RuvoBackendChannel::OnPacket)>;

struct RuvoBackendOptions {
    std::string pageUrl;  // the backend's address; also the base for assets
    std::string assetsDir;
    std::string bootScreen;
    Map bootScreenOptions;
    std::optional<std::string> appErrorMessage;  // template with {message} and {details}
    std::optional<std::int64_t> controlId;       // set only for an embedded app
    std::weak_ptr<RuvoBackend> parentBackend;
    bool forcePyodide = false;
    std::optional<std::int64_t> reconnectIntervalMs;
    std::optional<std::int64_t> reconnectTimeoutMs;
    ChannelBuilder channelBuilder;  // default: createBackendChannel from pageUrl
    std::shared_ptr<DataChannelFactory> dataChannelFactory;
    std::shared_ptr<Observable<std::string>> errorsHandler;  // embedded apps only
    std::shared_ptr<BootStatusObservable> bootStatus;
};

class RuvoBackend final : public std::enable_shared_from_this<RuvoBackend> {
    struct Key {};

public:
    static std::shared_ptr<RuvoBackend> create(RuvoBackendOptions options);
    RuvoBackend(Key, RuvoBackendOptions options);
    ~RuvoBackend();
    RuvoBackend(const RuvoBackend&) = delete;
    RuvoBackend& operator=(const RuvoBackend&) = delete;

    // ---- state ----------------------------------------------------------------

    const ControlPtr& page() const { return page_; }
    ControlIndex& controlsIndex() { return index_; }
    ControlPtr findControl(std::int64_t id) const { return index_.find(id); }
    bool isLoading() const { return isLoading_; }
    const std::string& error() const { return error_; }
    // The last error the app reported and survived, formatted for display, and how
    // many there have been (so a listener can tell a new one from a repeat).
    const std::string& appError() const { return appError_; }
    std::uint64_t appErrorCount() const { return appErrorCount_; }
    std::int64_t reconnectDelayMs() const { return reconnectDelayMs_; }
    const std::string& route() const { return route_; }
    std::pair<double, double> pageSize() const { return pageSize_; }
    const Map& media() const { return media_; }
    PlatformBrightness platformBrightness() const { return brightness_; }
    const std::string& platform() const { return platform_; }  // lower-case target platform name
    bool embedded() const { return options_.controlId.has_value(); }
    const RuvoBackendOptions& options() const { return options_; }
    const std::shared_ptr<BootStatusObservable>& bootStatus() const { return bootStatus_; }
    std::size_t sendQueueLength() const { return sendQueue_.size(); }
    // Messages produced for the backend since construction (sent at once or queued), and how
    // many of them waited in the queue for a registration. Fault runs check deliveries by them.
    std::uint64_t producedMessages() const { return producedMessages_; }
    std::uint64_t flushedMessages() const { return flushedMessages_; }
    static const std::vector<std::pair<std::string, int>>& breakpoints();

    // Subscribers of the backend itself (the app shell and selectors).
    ListenerId addListener(std::function<void()> fn) { return listeners_.add(std::move(fn)); }
    void removeListener(ListenerId id) { listeners_.remove(id); }
    // Recomputes the boot status, then tells the subscribers.
    void notifyListeners();

    void setWindowStateSource(std::weak_ptr<WindowStateSource> source) { windowState_ = std::move(source); }
    // Runs `fn` once the next frame has been drawn; used by idle waits. Default: the next loop turn.
    void setFrameScheduler(std::function<void(std::function<void()>)> scheduler) { frameScheduler_ = std::move(scheduler); }

    // ---- session ----------------------------------------------------------------

    void connect();
    void onRouteUpdated(const std::string& route);
    void updatePageSize(double width, double height, const ControlPtr& target = nullptr);
    void updateMedia(const Map& media, const ControlPtr& target = nullptr);
    void updateBrightness(PlatformBrightness brightness);
    void onWindowEvent(const std::string& name, const Map& state);

    // Sent only when the control's "on_" + name is true.
    void triggerControlEvent(const Control& control, const std::string& name, const Value& data = Value());
    void triggerControlEventById(std::int64_t id, const std::string& name, const Value& data = Value());
    // Merges locally (nothing when the id is unknown) and, with python, sends the update.
    void updateControl(std::int64_t id, const Map& props, bool notify = false, bool python = true);

    // Embedded apps: reports {"status": "idle"|"timeout"|"error", "error": text or null}.
    void waitIdle(std::int64_t idleMs, std::int64_t timeoutMs, std::function<void(Map)> done);

    std::string formatAppErrorMessage(const std::string& text) const;

    // ---- data channels ----------------------------------------------------------

    std::shared_ptr<DataChannel> openDataChannel();
    void registerDataChannel(std::uint32_t id, const std::shared_ptr<ProtocolMuxedDataChannel>& channel);
    void unregisterDataChannel(std::uint32_t id);
    void sendRawPacket(const QByteArray& packet);

    // ---- incoming -----------------------------------------------------------------

    // The channel's packet callback. Never throws: a bad packet is reported and dropped.
    void onPacket(const QByteArray& packet);
    // Dispatches one decoded message; failures propagate (the message is lost).
    void handleMessage(const Message& message);

    void dispose();
    bool disposed() const { return disposed_; }

private:
    struct IdleWaiter;
    void init();
    void handlePacket(const QByteArray& packet);
    void send(Message message, bool unbuffered = false);
    // send() without counting: the queue releases messages counted when they were made.
    void deliver(Message message, bool unbuffered);
    void registerClient();
    void onClientRegistered(const Map& body);
    void onPatchControl(const Map& body);
    void onInvokeMethod(const Map& body);
    void onSessionCrashed(const Map& body);
    void onPythonOutput(const Map& body);
    void onDisconnect();
    void onPageUpdated();
    void whenFirstSize(std::function<void()> fn);
    void restartIdleTimer();
    void completeIdle(std::shared_ptr<IdleWaiter> waiter, const std::string& status,
                      const std::optional<std::string>& error = std::nullopt);
    void failIdle(const std::string& text);
    std::string pageName() const;

    RuvoBackendOptions options_;
    ControlIndex index_;
    ControlPtr page_;
    std::shared_ptr<DataChannelFactory> dataChannelFactory_;
    std::unordered_map<std::uint32_t, std::weak_ptr<ProtocolMuxedDataChannel>> dataChannels_;
    std::vector<Message> sendQueue_;
    std::uint64_t producedMessages_ = 0;
    std::uint64_t flushedMessages_ = 0;
    bool isLoading_ = true;
    std::string error_;
    std::string appError_;
    std::uint64_t appErrorCount_ = 0;
    std::int64_t reconnectDelayMs_ = 0;
    std::int64_t reconnectStartedAt_ = 0;
    std::uint64_t generation_ = 0;
    bool reconnectScheduled_ = false;
    bool disposed_ = false;
    bool ownsBootStatus_ = false;
    std::unique_ptr<RuvoBackendChannel> channel_;
    std::shared_ptr<IdleWaiter> idleWaiter_;
    bool firstSizeDone_ = false;
    std::vector<std::function<void()>> firstSizeWaiters_;
    std::string route_;
    std::pair<double, double> pageSize_{0, 0};
    Map media_;
    PlatformBrightness brightness_ = PlatformBrightness::light;
    std::string platform_ = "linux";
    std::shared_ptr<BootStatusObservable> bootStatus_;
    Listeners<> listeners_;
    ListenerId pageListener_ = 0;
    std::uint64_t errorsListener_ = 0;
    LoopTimer reconnectTimer_;
    std::weak_ptr<WindowStateSource> windowState_;
    std::function<void(std::function<void()>)> frameScheduler_;
};

}  // namespace qm
