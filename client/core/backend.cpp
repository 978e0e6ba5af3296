/*
 * Keeps one client session with a Ruvo backend: a local tree of controls rooted at page_, held in
 * step with the remote program over a packet channel. The first route together with the first page
 * size leads to connect(), which registers the page; the reply clears isLoading_ and releases the
 * messages queued until then. Incoming packets run from onPacket through handlePacket to a handler
 * for their action, while outgoing changes go through send and deliver, which queue while
 * isLoading_ is set. A lost link sets isLoading_ again and schedules another connect(). Channel
 * callbacks carry a generation number and delayed callbacks hold weak pointers, so late ones fall
 * away after a reconnect or disposal.
 */
#include "core/backend.h"

#include <QUrl>
#include <cstdio>
#include <regex>

#include "core/data_channel.h"
#include "protocol/bodies.h"
#include "protocol/codec.h"
#include "protocol/packet.h"
#include "protocol/debug.h"

namespace qm {

namespace {

// The argument is built even when printing is off, which is why call sites that turn whole
// messages into text test debugPrintEnabled() themselves first.
void debug(const std::string& line) {
    if (debugPrintEnabled()) debugPrint(line);
}

// Readers of incoming bodies: a required key that is missing or of another kind is a
// type error and loses the message.
const Value& required(const Map& body, std::string_view key) {
    const Value* v = body.find(key);
    // An explicit null counts as missing here, although find does return an entry for it.
    if (!v || v->isNull()) throw TypeError("Missing required key \"" + std::string(key) + "\" in message body");
    return *v;
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values, so a char with its high bit set must pass
    // through unsigned char first.
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Packet storage must outlive asynchronous delivery; raw-data arrays are copied.
QByteArray owning(const QByteArray& packet) {
    // A QByteArray laid over borrowed bytes has no header pointer, while one that owns its storage
    // has one and is returned sharing that storage. data_ptr() has no const form that yields this
    // type, hence the cast; nothing is modified.
    if (const_cast<QByteArray&>(packet).data_ptr().d_ptr()) return packet;
    return QByteArray(packet.constData(), packet.size());
}

}  // namespace

// One pending wait for the app to go quiet. The waiter owns both timers, so their callbacks hold
// it only weakly; a strong pointer there would make it keep itself alive.
struct RuvoBackend::IdleWaiter {
    std::int64_t idleMs = 0;
    std::function<void(Map)> done;
    // Set before done is called, so that a late timer or a second completion cannot answer the
    // caller twice.
    bool completed = false;
    LoopTimer idleTimer;
    LoopTimer timeoutTimer;
};

// ---- construction -----------------------------------------------------------------

std::shared_ptr<RuvoBackend> RuvoBackend::create(RuvoBackendOptions options) {
    // init() calls shared_from_this(), which works only once a shared_ptr owns the object, so this
    // work cannot move into the constructor.
    auto backend = std::make_shared<RuvoBackend>(Key{}, std::move(options));
    backend->init();
    return backend;
}

RuvoBackend::RuvoBackend(Key, RuvoBackendOptions options)
    : options_(std::move(options)), media_(PageMediaData{}.toMap()) {}

RuvoBackend::~RuvoBackend() {
    if (!disposed_) dispose();
}

// Must run once, after a shared_ptr owns the backend and before any route, size or packet is
// handed in, because those paths use page_ and bootStatus_ without a null check.
void RuvoBackend::init() {
    auto self = shared_from_this();
    std::weak_ptr<RuvoBackend> weak = self;
    bootStatus_ = options_.bootStatus;
    if (!bootStatus_) {
        bootStatus_ = std::make_shared<BootStatusObservable>(BootStatus{BootStage::startingUp, std::nullopt, false});
        // Remembered for dispose(): a status object passed in through the options belongs to the
        // caller and is left open there.
        ownsBootStatus_ = true;
    }
    dataChannelFactory_ = options_.dataChannelFactory;
    // The backend owns the factory, so the factory gets a weak pointer back; a strong one would
    // form a cycle and neither would be freed.
    if (!dataChannelFactory_) dataChannelFactory_ = std::make_shared<ProtocolMuxedDataChannelFactory>(weak);
    // With this scheduler a frame is simply a later turn of the loop. restartIdleTimer uses it to
    // put off the idle answer.
    frameScheduler_ = [](std::function<void()> fn) { postToLoop(std::move(fn)); };

    // The page and its window exist before the backend has sent anything.
    page_ = Control::fromMap(Map{{"_c", "Page"},
                                 {"_i", 1},
                                 {"pwa", false},
                                 {"web", false},
                                 {"debug", false},
                                 {"wasm", false},
                                 {"test", false},
                                 {"multi_view", false},
                                 {"pyodide", false},
                                 {"window", Map{{"_c", "Window"}, {"_i", 2}}}},
                             self);
    pageListener_ = page_->addListener([weak]() {
        if (auto b = weak.lock()) b->onPageUpdated();
    });
    // The listener reports later updates only, so the platform of the initial page is evaluated
    // here by hand.
    onPageUpdated();

    if (options_.errorsHandler) {
        errorsListener_ = options_.errorsHandler->subscribe([weak](const std::string& error) {
            auto b = weak.lock();
            if (!b || error.empty()) return;
            // An app without a control id reports the error on its own page, and only if that page
            // handles the event. One with an id reports it on that control in the parent, by id
            // and without the handler test.
            if (!b->options_.controlId) {
                b->triggerControlEvent(*b->page_, "error", Value(error));
            } else if (auto parent = b->options_.parentBackend.lock()) {
                parent->triggerControlEventById(*b->options_.controlId, "error", Value(error));
            }
        });
    }
}

const std::vector<std::pair<std::string, int>>& RuvoBackend::breakpoints() {
    static const std::vector<std::pair<std::string, int>> kBreakpoints = {
        {"xs", 0}, {"sm", 576}, {"md", 768}, {"lg", 992}, {"xl", 1200}, {"xxl", 1400}};
    return kBreakpoints;
}

// ---- boot status -----------------------------------------------------------------------

void RuvoBackend::notifyListeners() {
    // Example: while loading, the status has no message and ready is false; after a failure with
    // loading over, it carries the formatted error and ready is still false; only with neither is
    // ready true. The boot status is set before the listeners run, so they already see the new
    // value.
    BootStatus status;
    status.stage = BootStage::startingUp;
    if (!isLoading_ && !error_.empty()) status.message = formatAppErrorMessage(error_);
    status.ready = !isLoading_ && error_.empty();
    bootStatus_->set(std::move(status));
    listeners_.call();
}

std::string RuvoBackend::formatAppErrorMessage(const std::string& text) const {
    // 1. Nothing to show.
    if (text.empty()) return {};
    // 2. First line is the message, the rest the details.
    std::vector<std::string> lines;
    std::string line;
    // Splits at CR, LF or CRLF, the last counting as one break. "Boom\r\nline a\nline b" gives the
    // message "Boom" and the details "line a\nline b", rejoined with plain LF.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\r' || ch == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += ch;
        }
    }
    lines.push_back(std::move(line));
    const std::string message = lines.empty() ? std::string() : lines[0];
    std::string details;
    if (lines.size() >= 2) {
        for (std::size_t i = 1; i < lines.size(); ++i) {
            if (i > 1) details += '\n';
            details += lines[i];
        }
    }
    // 3. Fill the template.
    std::string out = options_.appErrorMessage.value_or("The application encountered an error: {message}\n\n{details}");
    // The search resumes behind the inserted text. Without that step, a replacement that contains
    // its own placeholder would be expanded without end.
    auto replaceAll = [](std::string& s, const std::string& from, const std::string& to) {
        for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
            s.replace(pos, from.size(), to);
    };
    replaceAll(out, "{message}", message);
    // 4. Without details, drop the placeholder and the line breaks that lead to it.
    if (!details.empty()) {
        replaceAll(out, "{details}", details);
    } else {
        // For the default template and the message "Boom" this removes both line breaks together
        // with the placeholder, leaving "The application encountered an error: Boom".
        static const std::regex kDetails("(\\r?\\n)*\\{details\\}");
        out = std::regex_replace(out, kDetails, "");
    }
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    return out;
}

// ---- connection -------------------------------------------------------------------------

void RuvoBackend::whenFirstSize(std::function<void()> fn) {
    // Runs fn at once when the size is known, otherwise keeps it for updatePageSize, which posts
    // it to the loop. Callers must cope with both timings.
    if (firstSizeDone_) {
        fn();
        return;
    }
    firstSizeWaiters_.push_back(std::move(fn));
}

void RuvoBackend::onRouteUpdated(const std::string& route) {
    // 1.
    debug("Route changed: " + route);
    // route_ is still empty only before the first non-empty route, because it is assigned at the
    // end of this method. That late assignment is what lets the test tell a first route from a
    // later one.
    if (route_.empty() && isLoading_) {
        // 2. The first route starts the session, once the page also knows its size.
        std::weak_ptr<RuvoBackend> weak = weak_from_this();
        whenFirstSize([weak, route]() {
            auto b = weak.lock();
            if (!b || b->disposed_) return;
            debug("Registering web client with route: " + route);
            // Registration sends the page's properties, so route, platform and embedding must be
            // stored in the page before connect() starts.
            b->page_->update(Map{{"route", route}, {"platform", "linux"}, {"embedded", b->embedded()}}, false);
            b->connect();
        });
    } else {
        // 3. Later routes are reported as an update and an event.
        debug("New page route: " + route);
        updateControl(page_->id(), Map{{"route", route}}, true);
        triggerControlEventById(page_->id(), "route_change", Value(Map{{"route", route}}));
    }
    // 4.
    route_ = route;
    notifyListeners();
}

void RuvoBackend::connect() {
    if (disposed_) return;
    // 1. A new generation: callbacks of older channels are ignored from here on.
    debug("Connecting to Ruvo backend " + options_.pageUrl + "...");
    // Raised before the old channel is disconnected below. If that channel reports its disconnect,
    // the number no longer matches and the report does not schedule another attempt.
    const std::uint64_t generation = ++generation_;
    // While this flag is set, onDisconnect returns at once. It has to be cleared before the
    // attempt, or a failure of this attempt would end the retries.
    reconnectScheduled_ = false;
    reconnectTimer_.cancel();
    std::weak_ptr<RuvoBackend> weak = weak_from_this();
    // Stores the text and enters the normal retry path. It holds a bare this, so a delayed caller
    // must first lock a weak pointer to the backend and keep it locked, as the connect callback
    // does.
    auto fail = [this](const std::string& text) {
        // 4.
        debug("Error connecting to Ruvo backend: " + text);
        error_ = text;
        onDisconnect();
    };
    try {
        // 2. Build the channel.
        RuvoBackendChannel::OnDisconnect onDisconnect = [weak, generation]() {
            auto b = weak.lock();
            if (b && b->generation_ == generation) b->onDisconnect();
        };
        RuvoBackendChannel::OnPacket onPacket = [weak, generation](const QByteArray& packet) {
            auto b = weak.lock();
            if (b && b->generation_ == generation) b->onPacket(packet);
        };
        if (channel_) channel_->disconnect();
        if (options_.channelBuilder) {
            channel_ = options_.channelBuilder(std::move(onDisconnect), std::move(onPacket));
        } else {
#ifdef QM_CORE_HAS_TRANSPORT
            channel_ = createBackendChannel(QString::fromStdString(options_.pageUrl), embedded(), options_.forcePyodide,
                                            std::move(onDisconnect), std::move(onPacket));
#endif
        }
        if (!channel_) throw ControlError("No backend channel for " + options_.pageUrl);
        // 3. Register once connected.
        channel_->connect([weak, generation, fail](const QString& error) {
            auto b = weak.lock();
            // The answer may arrive after a newer connect() or after dispose(); registering then
            // would act for a channel that is no longer current.
            if (!b || b->generation_ != generation || b->disposed_) return;
            if (!error.isEmpty()) {
                fail(error.toStdString());
                return;
            }
            // This callback may run after the outer try block has been left, so it needs its own
            // handler to turn an exception into a retry.
            try {
                b->registerClient();
            } catch (const std::exception& e) {
                fail(e.what());
            }
        });
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

std::string RuvoBackend::pageName() const {
    // Only the path part of the URL is used, so a query or fragment does not affect the page name.
    return RegisterClientRequestBody::pageNameFromPath(
        QUrl(QString::fromStdString(options_.pageUrl)).path().toStdString());
}

void RuvoBackend::registerClient() {
    debug("Registering web client: " + page_->toString());
    // The window's state goes along whether or not it is visible.
    auto window = Control::controlOf(page_->get("window"));
    RegisterClientRequestBody request;
    request.pageName = pageName();
    request.page = RegisterClientPage::fromPageProperties(page_->properties(), embedded(), window ? window->toMap() : Map());
    // Sent unbuffered because isLoading_ is still set: a queued registration would wait for the
    // reply that only it can bring about, and the session would never start.
    send(Message{MessageAction::registerClient, request.toMap()}, true);
}

void RuvoBackend::onClientRegistered(const Map& body) {
    const auto reply = RegisterClientResponseBody::fromJson(body);
    const Map& pagePatch = reply.pagePatch;
    const auto& error = reply.error;
    if (!error || error->empty()) {
        // 1. Registered: merge the page, then release what waited for it, in order.
        if (!embedded()) debug("Do not set cookie!");
        isLoading_ = false;
        // Zero marks the run of attempts as over, so the next lost link starts again from the base
        // interval and with a fresh timeout clock.
        reconnectDelayMs_ = 0;
        error_.clear();
        page_->update(pagePatch, true);
        // Changes the user made while the link was down are newer than the page just sent:
        // they stay on screen, as they will in the backend once the queue below reaches it.
        for (const Message& m : sendQueue_) {
            // Only property updates are applied to the tree again. Queued events and method
            // replies have no local state to restore and are just sent below.
            if (m.action != MessageAction::updateControl) continue;
            const Value id = m.body.get("id");
            const Value props = m.body.get("props");
            if (id.isInt() && props.ifMap())
                if (auto control = index_.find(id.asInt())) control->update(*props.ifMap(), true);
        }
        debug("Send queue: " + std::to_string(sendQueue_.size()));
        // The queue is emptied before delivery starts. If the link drops during the loop,
        // isLoading_ is set again and deliver() appends the remaining messages to the now empty
        // sendQueue_ in their old order, without disturbing this iteration.
        auto queued = std::move(sendQueue_);
        sendQueue_.clear();
        flushedMessages_ += queued.size();
        // deliver() rather than send(), since these messages were already counted in
        // producedMessages_ when they were first sent.
        for (auto& m : queued) deliver(std::move(m), false);
    } else {
        // 2. A refused registration is shown, not retried; the queue stays for a later one.
        isLoading_ = false;
        // With loading over and error_ not empty, notifyListeners publishes this text and keeps
        // ready false.
        error_ = *error;
    }
    // 3.
    reconnectDelayMs_ = 0;
    notifyListeners();
}

void RuvoBackend::onDisconnect() {
    // 1.
    if (disposed_ || reconnectScheduled_) return;
    const std::int64_t now = wallClockMillis();
    // 2. A new run of attempts starts its clock.
    if (reconnectDelayMs_ == 0) reconnectStartedAt_ = now;
    // 3. Remote peers back off by doubling; local ones retry at a steady pace.
    const bool local = channel_ && channel_->isLocalConnection();
    const std::int64_t base =
        options_.reconnectIntervalMs.value_or(channel_ ? channel_->defaultReconnectIntervalMs() : 1000);
    // With a base of 1000, a remote peer waits 1000, 2000, then 4000 milliseconds, while a local
    // one waits 1000 each time. Once the stored delay exceeds 2 to the power of 40 it is no longer
    // doubled, which keeps it within 64 bits.
    std::int64_t next = base;
    if (reconnectDelayMs_ != 0 && !local)
        next = reconnectDelayMs_ > (std::int64_t{1} << 40) ? reconnectDelayMs_ : reconnectDelayMs_ * 2;
    // 4. Give up once the timeout has passed.
    if (options_.reconnectTimeoutMs && now - reconnectStartedAt_ >= *options_.reconnectTimeoutMs) {
        // The last connection error is preferred to the general text. Returning here leaves no
        // timer running, so nothing retries by itself any more. A timeout of 0 gives up on the
        // first failure, as the elapsed time of 0 already reaches it.
        const std::string text = !error_.empty() ? error_ : "Error connecting to a Ruvo service in a timely manner.";
        if (options_.errorsHandler) options_.errorsHandler->set(text);
        failIdle(text);
        return;
    }
    // 5. Schedule the next attempt.
    isLoading_ = true;
    // Kept both as the basis for the next doubling and as the sign that a run is in progress.
    reconnectDelayMs_ = next;
    notifyListeners();
    debug("Reconnect in " + std::to_string(next) + " milliseconds");
    reconnectScheduled_ = true;
    std::weak_ptr<RuvoBackend> weak = weak_from_this();
    reconnectTimer_.start(std::chrono::milliseconds(next), [weak]() {
        if (auto b = weak.lock()) b->connect();
    });
}

// ---- incoming -------------------------------------------------------------------------------

void RuvoBackend::onPacket(const QByteArray& packet) {
    // Exceptions must stop here, because this is called from the channel's callback. A malformed
    // body thus costs one packet and not the connection.
    try {
        handlePacket(packet);
    } catch (const std::exception& e) {
        // The packet is lost; the session goes on.
        std::fprintf(stderr, "Error handling a packet from the backend: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Error handling a packet from the backend\n");
    }
}

void RuvoBackend::handlePacket(const QByteArray& packet) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(packet.constData()),
                                              static_cast<std::size_t>(packet.size()));
    auto received = classifyPacket(bytes);
    if (auto* message = std::get_if<Message>(&received)) {
        handleMessage(*message);
    } else if (auto* frame = std::get_if<DataFrame>(&received)) {
        // Frames for ids that were closed or never opened are dropped silently.
        auto it = dataChannels_.find(frame->channelId);
        if (it == dataChannels_.end()) return;
        if (auto channel = it->second.lock())
            channel->deliver(owning(packet), static_cast<std::size_t>(frame->payload.data() - bytes.data()));
    } else if (auto* dropped = std::get_if<DroppedPacket>(&received)) {
        debug(dropped->debugLine);
    }
}

void RuvoBackend::handleMessage(const Message& message) {
    if (debugPrintEnabled()) debugPrint("Received message: " + message.toList().toString());
    switch (message.action) {
    case MessageAction::registerClient: return onClientRegistered(message.body);
    case MessageAction::patchControl: return onPatchControl(message.body);
    case MessageAction::invokeControlMethod: return onInvokeMethod(message.body);
    case MessageAction::sessionCrashed: return onSessionCrashed(message.body);
    case MessageAction::pythonOutput: return onPythonOutput(message.body);
    case MessageAction::controlEvent:
    case MessageAction::updateControl: return;  // our own directions; nothing to do
    }
}

void RuvoBackend::onPatchControl(const Map& body) {
    const auto request = PatchControlRequestBody::fromJson(body);
    const std::int64_t id = request.id;
    const List& patch = request.patch;
    auto control = index_.find(id);
    // Done before the null check, so even a patch for an unknown control counts as activity and
    // postpones the idle answer.
    if (idleWaiter_) restartIdleTimer();
    if (!control) {
        std::printf("Ruvo: dropped a patch for unknown control %lld - the client is out of sync with the server and "
                    "needs a reload.\n",
                    static_cast<long long>(id));
        std::fflush(stdout);
        return;
    }
    control->applyPatch(patch);
}

void RuvoBackend::onInvokeMethod(const Map& body) {
    // Without these two nothing could be answered; the message is lost.
    const std::int64_t controlId = required(body, "control_id").asInt();
    const std::string callId = required(body, "call_id").asString();
    std::weak_ptr<RuvoBackend> weak = weak_from_this();
    // The method may finish long after this call, so the backend is held weakly and checked again.
    // The answer goes through the buffered send: if the link is down by then, it waits in the
    // queue for the next registration.
    auto reply = [weak, controlId, callId](MethodResult result) {
        auto b = weak.lock();
        if (!b || b->disposed_) return;
        InvokeMethodResponseBody response;
        response.controlId = controlId;
        response.callId = callId;
        if (result.error)
            response.error = std::move(result.error);
        else
            response.result = std::move(result.value);
        b->send(Message{MessageAction::invokeControlMethod, response.toMap()});
    };
    std::string name;
    Value args;
    std::chrono::milliseconds timeout{10000};
    try {
        name = required(body, "name").asString();
        args = body.get("args");
        if (const Value* t = body.find("timeout")) {
            // A present null is malformed; any number is clamped to what a timer can wait.
            const double seconds = t->asDouble();
            // Seconds become milliseconds within the range of a 32-bit int: 2.5 gives 2500, -1
            // gives 0. Without the key, the 10 seconds set above apply.
            const double ms = std::clamp(seconds * 1000.0, 0.0, 2147483647.0);
            timeout = std::chrono::milliseconds(static_cast<std::int64_t>(ms));
        }
    } catch (const std::exception& e) {
        // The backend is waiting for this call id: answer it rather than drop it.
        reply(MethodResult::fail(e.what()));
        return;
    }
    // 1.
    auto control = index_.find(controlId);
    if (!control) {
        reply(MethodResult::fail("Calling " + name + " method of inexistent control: " + std::to_string(controlId)));
        return;
    }
    // 2./3. Answered in completion order; other messages go on meanwhile.
    control->invokeMethod(name, args, timeout, reply);
}

void RuvoBackend::onSessionCrashed(const Map& body) {
    const auto crashed = SessionCrashedBody::fromJson(body);
    const std::string& message = crashed.message;
    if (!crashed.fatal) {
        // The session goes on: the error is shown beside the page, not in its place.
        appError_ = formatAppErrorMessage(message);
        ++appErrorCount_;
        listeners_.call();
        return;
    }
    // Stored unformatted, since notifyListeners formats error_ each time it publishes it.
    error_ = message;
    notifyListeners();
    // An embedded app with a living parent also passes the crash to the errors handler, and ends a
    // pending idle wait now instead of letting it run into its timeout.
    if (embedded() && !options_.parentBackend.expired()) {
        if (options_.errorsHandler) options_.errorsHandler->set(message);
        failIdle(message);
    }
}

void RuvoBackend::onPythonOutput(const Map& body) {
    const auto output = PythonOutputBody::fromJson(body);
    std::string text = output.text;
    const bool isStderr = output.isStderr;
    if (embedded() && !options_.parentBackend.expired()) {
        if (auto parent = options_.parentBackend.lock())
            parent->triggerControlEventById(*options_.controlId, "python_output",
                                            Value(Map{{"text", text}, {"is_stderr", isStderr}}));
        return;
    }
    // Only one trailing line break is removed, because the printf below adds its own: "hi\n"
    // prints as one line, while "hi\n\n" keeps its blank line.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (isStderr) text = "[stderr] " + text;
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// ---- outgoing ---------------------------------------------------------------------------------

void RuvoBackend::send(Message message, bool unbuffered) {
    // Counted here and not in deliver(), so a message that is queued and later flushed counts
    // once. Unbuffered messages such as the registration are left out.
    if (!unbuffered) ++producedMessages_;
    deliver(std::move(message), unbuffered);
}

void RuvoBackend::deliver(Message message, bool unbuffered) {
    // Between a lost link and the next registration reply, messages gather here in the order they
    // were sent.
    if (!unbuffered && isLoading_) {
        sendQueue_.push_back(std::move(message));
        return;
    }
    if (debugPrintEnabled()) debugPrint("_send: " + toString(message.action) + " " + Value(message.body).toString());
    // Without a channel, as after dispose(), the message is dropped and not queued.
    if (!channel_) return;
    Bytes packet;
    try {
        packet = encodeMessagePacket(message);
    } catch (const std::exception& e) {
        // Sends run inside input handlers and timers, where a throw would end the program.
        std::fprintf(stderr, "Could not encode %s: %s\n", toString(message.action).c_str(), e.what());
        return;
    }
    // This QByteArray constructor copies the bytes, so the packet does not depend on the local
    // vector that ends with this call.
    channel_->send(QByteArray(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(packet.size())));
}

// Bypasses the queue, the encoder and the counter. A packet sent while the session is loading is
// therefore not held back, and without a channel it is lost.
void RuvoBackend::sendRawPacket(const QByteArray& packet) {
    if (channel_) channel_->send(packet);
}

void RuvoBackend::triggerControlEvent(const Control& control, const std::string& name, const Value& data) {
    // An event without a handler on the control is not sent at all. Callers that must report
    // regardless use triggerControlEventById, which makes no such test.
    if (!control.hasEventHandler(name)) return;
    debug(control.type() + "(" + std::to_string(control.id()) + ").on_" + name + "(" + data.toString() + ")");
    triggerControlEventById(control.id(), name, data);
}

void RuvoBackend::triggerControlEventById(std::int64_t id, const std::string& name, const Value& data) {
    send(Message{MessageAction::controlEvent, ControlEventBody{id, name, data}.toMap()});
}

void RuvoBackend::updateControl(std::int64_t id, const Map& props, bool notify, bool python) {
    auto control = index_.find(id);
    // An id that is not in the index is ignored: nothing changes locally and nothing is sent.
    if (!control) return;
    // The local tree changes first, so registration and listeners see the new value even while the
    // message is still queued.
    control->update(props, notify);
    if (python) send(Message{MessageAction::updateControl, UpdateControlBody{id, props}.toMap()});
}

// ---- page state ---------------------------------------------------------------------------------

void RuvoBackend::updatePageSize(double width, double height, const ControlPtr& target) {
    // 1.
    debug("Page size updated: " + formatDouble(width) + "x" + formatDouble(height));
    pageSize_ = {width, height};
    const ControlPtr& t = target ? target : page_;
    const Map size{{"width", width}, {"height", height}};
    // 2.
    updateControl(t->id(), size);
    // 3. The first size is only the start signal; later ones are reported as resizes.
    if (firstSizeDone_) triggerControlEventById(t->id(), "resize", Value(size));
    // 4. The desktop window changes along with the page.
    if (!embedded()) {
        // The window state arrives through a callback, possibly after disposal or after the window
        // has changed, so the backend and the window are both looked up again inside it.
        if (auto source = windowState_.lock()) {
            std::weak_ptr<RuvoBackend> weak = weak_from_this();
            source->readWindowState([weak](Map state) {
                auto b = weak.lock();
                if (!b || b->disposed_) return;
                debug("Window state updated: " + Value(state).toString());
                auto window = Control::controlOf(b->page_->get("window"));
                if (!window) return;
                b->updateControl(window->id(), state);
                b->triggerControlEvent(*window, "event", Value(Map{{"type", "resized"}}));
            });
        }
    }
    // 5.
    if (!firstSizeDone_) {
        // Set before the waiters are released, so a whenFirstSize call made from now on runs
        // directly instead of joining a list that is no longer processed. Posting the waiters lets
        // this update finish before connect() starts.
        firstSizeDone_ = true;
        auto waiters = std::move(firstSizeWaiters_);
        firstSizeWaiters_.clear();
        for (auto& fn : waiters) postToLoop(std::move(fn));
    }
    notifyListeners();
}

void RuvoBackend::updateMedia(const Map& media, const ControlPtr& target) {
    debug("Page media updated: " + Value(media).toString());
    media_ = media;
    const ControlPtr& t = target ? target : page_;
    updateControl(t->id(), Map{{"media", media}});
    // Before the first size, media data is stored in the control but not reported as a change.
    if (firstSizeDone_) triggerControlEventById(t->id(), "media_change", Value(media));
    notifyListeners();
}

void RuvoBackend::updateBrightness(PlatformBrightness brightness) {
    const std::string name = brightness == PlatformBrightness::dark ? "dark" : "light";
    debug("Platform brightness updated: " + name);
    brightness_ = brightness;
    updateControl(page_->id(), Map{{"platform_brightness", name}});
    triggerControlEventById(page_->id(), "platform_brightness_change", Value(name));
    notifyListeners();
}

void RuvoBackend::onWindowEvent(const std::string& name, const Map& state) {
    debug("Window event - " + name + ": " + Value(state).toString());
    auto window = Control::controlOf(page_->get("window"));
    if (!window) return;
    updateControl(window->id(), state);
    // The state is written before the event is raised, so the update message precedes the event
    // when both are sent, and a handler finds the new values.
    triggerControlEvent(*window, "event", Value(Map{{"type", name}}));
    notifyListeners();
}

void RuvoBackend::onPageUpdated() {
    // Target platform names, compared without regard to case; anything else keeps Linux.
    static const char* kPlatforms[] = {"android", "fuchsia", "ios", "linux", "macos", "windows"};
    std::string parsed = "linux";
    // A missing or non-string platform falls back to "linux", as does an unknown name; "Windows"
    // matches as "windows".
    if (auto* s = page_->raw("platform").ifString()) {
        const std::string want = lower(*s);
        for (const char* p : kPlatforms)
            if (want == p) parsed = p;
    }
    debug("Page updated: " + parsed + " " + platform_);
    // This runs on every page notification, so listeners are called only when the platform really
    // differs.
    if (parsed != platform_) {
        platform_ = parsed;
        notifyListeners();
    }
}

// ---- idle waits -------------------------------------------------------------------------------------

void RuvoBackend::waitIdle(std::int64_t idleMs, std::int64_t timeoutMs, std::function<void(Map)> done) {
    // 1.
    if (!embedded() || options_.parentBackend.expired()) {
        done(Map{{"status", "error"}, {"error", "wait_idle is only available for embedded apps."}});
        return;
    }
    // 2. A newer wait replaces the pending one.
    if (idleWaiter_) completeIdle(idleWaiter_, "timeout");
    // 3.
    auto waiter = std::make_shared<IdleWaiter>();
    waiter->idleMs = idleMs;
    waiter->done = std::move(done);
    idleWaiter_ = waiter;
    std::weak_ptr<RuvoBackend> weak = weak_from_this();
    std::weak_ptr<IdleWaiter> weakWaiter = waiter;
    // Covers the case that no patch arrives: the idle timer is started only by onPatchControl, so
    // a silent app ends here and not with "idle".
    waiter->timeoutTimer.start(std::chrono::milliseconds(timeoutMs), [weak, weakWaiter]() {
        auto b = weak.lock();
        auto w = weakWaiter.lock();
        if (b && w) b->completeIdle(w, "timeout");
    });
    // 4.
    if (!isLoading_ && !error_.empty()) completeIdle(waiter, "error", error_);
}

// Needs a pending waiter, which onPatchControl checks. The quiet period is counted from the latest
// patch, not from the start of the wait.
void RuvoBackend::restartIdleTimer() {
    auto waiter = idleWaiter_;
    std::weak_ptr<RuvoBackend> weak = weak_from_this();
    std::weak_ptr<IdleWaiter> weakWaiter = waiter;
    waiter->idleTimer.start(std::chrono::milliseconds(waiter->idleMs), [weak, weakWaiter]() {
        auto b = weak.lock();
        auto w = weakWaiter.lock();
        // A waiter that has been replaced or completed in the meantime must not be reported as
        // idle.
        if (!b || !w || b->idleWaiter_ != w) return;
        // Idle means drawn too: complete after the next frame.
        b->frameScheduler_([weak, weakWaiter]() {
            auto b2 = weak.lock();
            auto w2 = weakWaiter.lock();
            if (b2 && w2) b2->completeIdle(w2, "idle");
        });
    });
}

// The waiter is taken by value on purpose: callers pass idleWaiter_ itself, and a reference to it
// would become null at the reset below while the waiter is still in use.
void RuvoBackend::completeIdle(std::shared_ptr<IdleWaiter> waiter, const std::string& status,
                               const std::optional<std::string>& error) {
    waiter->idleTimer.cancel();
    waiter->timeoutTimer.cancel();
    if (idleWaiter_ == waiter) idleWaiter_.reset();
    if (waiter->completed) return;
    waiter->completed = true;
    // Moved out and called last, when idleWaiter_ is already cleared, so the callback can start a
    // new wait without having it wiped by this one.
    auto done = std::move(waiter->done);
    if (done) done(Map{{"status", status}, {"error", error ? Value(*error) : Value()}});
}

void RuvoBackend::failIdle(const std::string& text) {
    if (idleWaiter_) completeIdle(idleWaiter_, "error", text);
}

// ---- data channels -----------------------------------------------------------------------------------

std::shared_ptr<DataChannel> RuvoBackend::openDataChannel() { return dataChannelFactory_->open(); }

void RuvoBackend::registerDataChannel(std::uint32_t id, const std::shared_ptr<ProtocolMuxedDataChannel>& channel) {
    // Held weakly, so registering does not keep a channel alive. Registering an id again replaces
    // the earlier channel.
    dataChannels_[id] = channel;
}

void RuvoBackend::unregisterDataChannel(std::uint32_t id) { dataChannels_.erase(id); }

// ---- lifecycle ------------------------------------------------------------------------------------------

void RuvoBackend::dispose() {
    if (disposed_) return;
    debug("Disposing Ruvo backend.");
    // Comes first, so the waiting caller still gets its answer while the backend is otherwise
    // intact.
    failIdle("The embedded app was closed.");
    // Set before the channel is closed: a disconnect reported during the closing then returns
    // early in onDisconnect instead of scheduling a reconnect. It also makes a second dispose(),
    // such as the one from the destructor, do nothing.
    disposed_ = true;
    reconnectTimer_.cancel();
    if (page_) page_->removeListener(pageListener_);
    if (options_.errorsHandler) options_.errorsHandler->unsubscribe(errorsListener_);
    if (channel_) {
        channel_->disconnect();
        channel_.reset();
    }
    if (ownsBootStatus_) bootStatus_->dispose();
    listeners_.clear();
}

}  // namespace qm
