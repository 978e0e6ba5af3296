// The session backend against a scripted peer on a real TCP socket (length-prefixed
// packets), and against in-memory channels where timing must be controlled.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include "core/backend.h"
#include "protocol/codec.h"
#include "protocol/packet.h"
#include "test_support.h"

namespace qm {
namespace {

using test::ctl;

Message msg(MessageAction action, Map body) { return Message{action, std::move(body)}; }

// Gives the bare packet without a length prefix. The socket peer adds the prefix in sendRaw, while
// the in-memory tests hand the packet straight to the backend.
QByteArray packetOf(const Message& m) {
    const Bytes b = encodeMessagePacket(m);
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// Whatever classifyPacket does not take for a Message gives nullopt, and the callers leave such
// packets out of their message lists.
std::optional<Message> decodeSent(const QByteArray& packet) {
    auto r = classifyPacket(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(packet.constData()),
                                                          static_cast<std::size_t>(packet.size())));
    if (auto* m = std::get_if<Message>(&r)) return *m;
    return std::nullopt;
}

// Follows the iteration order of the map, so the tests fix the order in which fields are written
// as well as their names.
std::vector<std::string> keysOf(const Map& m) {
    std::vector<std::string> out;
    for (const auto& [k, v] : m) out.push_back(k);
    return out;
}

// ---- a peer on a real socket ---------------------------------------------------------

class ScriptedPeer {
public:
    // connection is the value of the connection counter when the packet was decoded. It starts at
    // 1 and lets a test tell the messages of a first connection from those after a reconnect.
    struct Received {
        int connection;
        Message message;
    };

    ScriptedPeer() {
        test::app();
        // Port 0 lets the system pick a free port, which url() reads back from the server.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting sockets, so the loop takes them all. The
            // latest becomes the one that sendRaw and drop work on.
            while (auto* s = server_.nextPendingConnection()) {
                socket_ = s;
                // All connections share one buffer. Part of a packet left from a dropped
                // connection would be read as the length prefix of the next stream.
                buffer_.clear();
                ++connections;
                // The socket is passed along because socket_ may by then be null or belong to a
                // newer connection. As the context object, it also ends this link when it is
                // destroyed.
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { read(s); });
            }
        });
    }
    std::string url(const std::string& path = "") const {
        return "tcp://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }

    void sendRaw(const QByteArray& packet) {
        // Fails if nobody is connected, which includes a call after drop(). The macro leaves only
        // this function, so the calling test goes on with the failure recorded.
        ASSERT_TRUE(socket_);
        QByteArray framed(4, '\0');
        const auto n = static_cast<std::uint32_t>(packet.size());
        // The length goes out low byte first and does not count the prefix itself: a packet of 300
        // bytes is preceded by 2c 01 00 00.
        for (int i = 0; i < 4; ++i) framed[i] = static_cast<char>((n >> (8 * i)) & 0xff);
        socket_->write(framed + packet);
    }
    void send(const Message& m) { sendRaw(packetOf(m)); }
    // abort closes the socket at once and discards unsent data, so the backend meets a lost
    // connection and not an orderly end. A connection must be open when this is called.
    void drop() {
        socket_->abort();
        socket_ = nullptr;
    }
    // count is the total since the peer was built, across all connections. To wait for further
    // messages, a caller adds the number it already has.
    bool waitFor(std::size_t count, int timeoutMs = 5000) {
        return test::runUntil([&] { return received.size() >= count; }, timeoutMs);
    }
    // The messages of one action, in arrival order.
    std::vector<Message> of(MessageAction action) const {
        std::vector<Message> out;
        for (const auto& r : received)
            if (r.message.action == action) out.push_back(r.message);
        return out;
    }

    std::vector<Received> received;
    int connections = 0;

private:
    // TCP keeps no packet borders: one call may bring half a packet or several. The loop takes off
    // the complete ones and leaves the rest in the buffer for the next call.
    void read(QTcpSocket* s) {
        buffer_ += s->readAll();
        while (buffer_.size() >= 4) {
            std::uint32_t n = 0;
            // Without the cast to an unsigned byte, a length byte of 0x80 or more could be
            // sign-extended and set the higher bits of the length.
            for (int i = 0; i < 4; ++i) n |= std::uint32_t{static_cast<std::uint8_t>(buffer_[i])} << (8 * i);
            // Nothing has been removed yet, so the prefix is simply read again later. A packet of
            // 3 bytes needs 7 in the buffer; with 6 the loop stops here.
            if (static_cast<std::uint32_t>(buffer_.size()) < 4 + n) break;
            const QByteArray packet = buffer_.mid(4, static_cast<qsizetype>(n));
            buffer_.remove(0, static_cast<qsizetype>(4 + n));
            if (auto m = decodeSent(packet)) received.push_back({connections, *m});
        }
    }
    QTcpServer server_;
    QTcpSocket* socket_ = nullptr;
    QByteArray buffer_;
};

std::shared_ptr<RuvoBackend> socketBackend(const std::string& url, std::int64_t reconnectMs = 50) {
    test::app();
    RuvoBackendOptions o;
    o.pageUrl = url;
    o.reconnectIntervalMs = reconnectMs;
    return RuvoBackend::create(std::move(o));
}

// A null error accepts the client, and the values of page_patch are then applied to the page. A
// text refuses it.
Message registrationReply(Map pagePatch, Value error = Value()) {
    return msg(MessageAction::registerClient,
               Map{{"session_id", "s1"}, {"page_patch", std::move(pagePatch)}, {"error", std::move(error)}});
}

// Connects, registers and waits until the backend is running with a Text 10 on the page.
void startSession(ScriptedPeer& peer, RuvoBackend& backend) {
    // Knowing the route is not enough for the backend to connect, so the size is supplied before
    // waiting. The peer must be unused, as waitFor(1) would be satisfied at once by an earlier
    // message.
    backend.onRouteUpdated("/");
    backend.updatePageSize(800, 600);
    ASSERT_TRUE(peer.waitFor(1));
    peer.send(registrationReply(Map{{"controls", List{ctl("Text", 10, {{"value", "hi"}})}}}));
    ASSERT_TRUE(test::runUntil([&] { return !backend.isLoading(); }));
}

TEST(Session, RegistersThenFlushesWhatWaited) {
    ScriptedPeer peer;
    auto backend = socketBackend(peer.url("/app/main/extra/"));
    // There is no connection yet, so this event has to wait in the queue until the registration is
    // answered.
    backend->triggerControlEventById(1, "early", "x");
    backend->onRouteUpdated("/");
    // A connection attempt would need the event loop to show up, so the zero below means something
    // only after the loop has run for a while.
    test::runFor(100);
    EXPECT_EQ(peer.connections, 0);  // the first size is still missing
    backend->updatePageSize(800, 600);
    ASSERT_TRUE(peer.waitFor(1));

    const Message& reg = peer.received[0].message;
    EXPECT_EQ(reg.action, MessageAction::registerClient);
    EXPECT_EQ(keysOf(reg.body), (std::vector<std::string>{"session_id", "page_name", "page"}));
    // The key is sent even though no session exists yet; the reply is what supplies an id.
    EXPECT_TRUE(reg.body.get("session_id").isNull());
    // The first two path segments form the name: "/app/main/extra/" gives "app/main", without the
    // outer slashes.
    EXPECT_EQ(reg.body.get("page_name"), Value("app/main"));
    const Map& page = reg.body.get("page").asMap();
    EXPECT_EQ(keysOf(page),
              (std::vector<std::string>{"route", "pwa", "web", "debug", "wasm", "test", "multi_view", "pyodide",
                                        "platform_brightness", "width", "height", "platform", "embedded", "window",
                                        "media"}));
    EXPECT_EQ(page.get("route"), Value("/"));
    EXPECT_EQ(page.get("width"), Value(800.0));
    EXPECT_EQ(page.get("platform"), Value("linux"));
    EXPECT_EQ(page.get("embedded"), Value(false));
    EXPECT_EQ(page.get("window"), Value(Map{}));
    // The early event and the size update are waiting. The registration has already gone out and
    // is not counted, and the route has no update of its own because it travelled in the
    // registration.
    EXPECT_EQ(backend->sendQueueLength(), 2u);

    peer.send(registrationReply(Map{{"controls", List{ctl("Text", 10, {{"value", "hi"}})}}}));
    // One registration and two queued messages. They must arrive in the order in which they were
    // queued, which the fixed positions below rely on.
    ASSERT_TRUE(peer.waitFor(3));
    EXPECT_EQ(peer.received[1].message.body.get("name"), Value("early"));
    EXPECT_EQ(peer.received[2].message.action, MessageAction::updateControl);
    EXPECT_EQ(Value(peer.received[2].message.body).toString(), "{id: 1, props: {width: 800.0, height: 600.0}}");
    ASSERT_TRUE(backend->findControl(10));
    EXPECT_EQ(backend->findControl(10)->parent(), backend->page());
    EXPECT_EQ(backend->bootStatus()->value(), (BootStatus{BootStage::startingUp, std::nullopt, true}));
}

TEST(Session, HandlesIncomingMessagesAndAnswersEveryCall) {
    ScriptedPeer peer;
    auto backend = socketBackend(peer.url());
    startSession(peer, *backend);
    auto text = backend->findControl(10);
    // The slow branch returns before it has an answer and keeps a copy of the reply object in the
    // timer, so the backend has to accept replies after the call and out of order.
    text->addInvokeMethodListener([](const std::string& m, const Value&, MethodReply r) {
        if (m == "slow")
            QTimer::singleShot(200, [r] { r.resolve("slow done"); });
        else
            r.resolve("fast done");
    });

    // Capturing starts before the first packet leaves, because both the dropped patch and the
    // program output are written to standard output.
    testing::internal::CaptureStdout();
    peer.send(msg(MessageAction::patchControl, Map{{"id", 999}, {"patch", List{List{0}, List{0, 0, "a", 1}}}}));
    peer.sendRaw(QByteArray(1, '\0'));  // not MessagePack: lost, the session goes on
    peer.send(msg(MessageAction::patchControl, Map{{"id", 10}, {"patch", List{List{0}, List{0, 0, "value", "bye"}}}}));
    peer.send(msg(MessageAction::pythonOutput, Map{{"text", "boom\n"}, {"is_stderr", true}}));
    // The connection keeps the packets in order, so when "bye" is visible, the patch for 999 and
    // the unreadable packet have been dealt with.
    ASSERT_TRUE(test::runUntil([&] { return text->raw("value") == Value("bye"); }));
    // The output message was sent after the patch awaited above, so it needs a little more time
    // before the capture ends.
    test::runFor(50);
    const std::string out = testing::internal::GetCapturedStdout();
    // The exact comparison also shows that the unreadable packet leaves no text on standard
    // output.
    EXPECT_EQ(out,
              "Ruvo: dropped a patch for unknown control 999 - the client is out of sync with the server and needs a "
              "reload.\n[stderr] boom\n");

    struct Call {
        Map request;
        Value result;
        Value error;
    };
    // c3 leaves the timeout out and succeeds, while c4 gives it as an explicit null and gets a
    // type error without a result. c2 resolves after 200 ms, before its timeout runs out. c1 names
    // a control that does not exist and still gets an answer.
    const std::vector<Call> calls = {
        {Map{{"control_id", 77}, {"call_id", "c1"}, {"name", "focus"}}, Value(),
         "Calling focus method of inexistent control: 77"},
        {Map{{"control_id", 10}, {"call_id", "c2"}, {"name", "slow"}, {"timeout", 2}}, "slow done", Value()},
        {Map{{"control_id", 10}, {"call_id", "c3"}, {"name", "fast"}}, "fast done", Value()},
        {Map{{"control_id", 10}, {"call_id", "c4"}, {"name", "fast"}, {"timeout", Value()}}, Value(),
         "type 'Null' is not a subtype of type 'double'"},
    };
    // Earlier traffic is already in the list, so the replies are counted and read from this index
    // on.
    const std::size_t before = peer.received.size();
    for (const auto& c : calls) peer.send(msg(MessageAction::invokeControlMethod, c.request));
    ASSERT_TRUE(peer.waitFor(before + calls.size()));
    // Replies go out in completion order: the slow one last.
    std::vector<std::string> order;
    for (std::size_t i = before; i < peer.received.size(); ++i) {
        const Map& body = peer.received[i].message.body;
        EXPECT_EQ(keysOf(body), (std::vector<std::string>{"control_id", "call_id", "result", "error"}));
        order.push_back(body.get("call_id").asString());
        for (const auto& c : calls) {
            // Replies are matched to their requests by call_id, since their positions differ from
            // the order of the calls.
            if (c.request.get("call_id") != body.get("call_id")) continue;
            EXPECT_EQ(body.get("result"), c.result) << order.back();
            EXPECT_EQ(body.get("error"), c.error) << order.back();
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"c1", "c3", "c4", "c2"}));

    // An error the app survived is kept for display; the page stays ready.
    peer.send(msg(MessageAction::sessionCrashed, Map{{"message", "Handler failed\nTraceback"}, {"fatal", false}}));
    ASSERT_TRUE(test::runUntil([&] { return backend->appErrorCount() == 1; }));
    EXPECT_EQ(backend->appError(), "The application encountered an error: Handler failed\n\nTraceback");
    EXPECT_TRUE(backend->bootStatus()->value().ready);

    peer.send(msg(MessageAction::sessionCrashed, Map{{"message", "It broke"}}));
    // This crash carries no fatal key and is treated as fatal: its text reaches the boot status,
    // where the survived error before it had left none.
    ASSERT_TRUE(test::runUntil([&] { return backend->bootStatus()->value().message.has_value(); }));
    EXPECT_EQ(*backend->bootStatus()->value().message, "The application encountered an error: It broke");
}

TEST(Session, UpdatesMadeWhileReconnectingFollowTheNextRegistration) {
    ScriptedPeer peer;
    auto backend = socketBackend(peer.url());
    startSession(peer, *backend);
    // Starting the session already flushed the size update, so only the difference is compared
    // later.
    const std::uint64_t flushedBefore = backend->flushedMessages();
    peer.drop();
    // The loss must have been noticed first. Otherwise the next two calls could still be sent on
    // the old connection and never enter the queue.
    ASSERT_TRUE(test::runUntil([&] { return backend->isLoading(); }));
    backend->updateControl(10, Map{{"value", "typed offline"}});
    backend->triggerControlEventById(10, "submit");
    EXPECT_EQ(backend->findControl(10)->raw("value"), Value("typed offline"));  // merged locally at once

    // The new socket is counted before its first message arrives, and the last entry may still
    // belong to connection 1, so both conditions are needed.
    ASSERT_TRUE(test::runUntil([&] { return peer.connections == 2 && !peer.received.empty() &&
                                            peer.received.back().connection == 2; }));
    // Leaves time for a message sent too early to arrive; only then does the check for the
    // registration alone prove that the others waited.
    test::runFor(50);
    std::vector<MessageAction> second;
    for (const auto& r : peer.received)
        if (r.connection == 2) second.push_back(r.message.action);
    EXPECT_EQ(second, std::vector<MessageAction>{MessageAction::registerClient});

    // The backend's page still has the old value; what the user typed stays on screen.
    peer.send(registrationReply(Map{{"controls", List{ctl("Text", 10, {{"value", "hi"}})}}}));
    // The event was queued last, so its arrival means that the update before it has arrived too.
    ASSERT_TRUE(test::runUntil([&] { return peer.received.back().message.action == MessageAction::controlEvent; }));
    EXPECT_EQ(backend->findControl(10)->raw("value"), Value("typed offline"));
    // The update and the event count as flushed; the registration does not.
    EXPECT_EQ(backend->flushedMessages() - flushedBefore, 2u);
    second.clear();
    for (const auto& r : peer.received)
        if (r.connection == 2) second.push_back(r.message.action);
    EXPECT_EQ(second, (std::vector<MessageAction>{MessageAction::registerClient, MessageAction::updateControl,
                                                  MessageAction::controlEvent}));
}

// ---- in-memory channels -------------------------------------------------------------------

struct FakeLink {
    // refuse reports an error through the connected callback. acceptThenDrop reports success and
    // calls the disconnect callback afterwards. The link outlives the channels, so one mode and
    // one record cover all connection attempts of a test.
    enum class Mode { accept, refuse, acceptThenDrop };
    Mode mode = Mode::accept;
    bool local = true;
    // Used when the options name no reconnect interval.
    int interval = 30;
    std::vector<QByteArray> sent;
    std::vector<std::int64_t> delaysAtConnect;  // the backend's delay when each channel was built
    std::vector<Message> messages() const {
        std::vector<Message> out;
        for (const auto& p : sent)
            if (auto m = decodeSent(p)) out.push_back(*m);
        return out;
    }
};

class FakeChannel final : public RuvoBackendChannel {
public:
    FakeChannel(std::shared_ptr<FakeLink> link, OnDisconnect onDisconnect)
        : link_(std::move(link)), onDisconnect_(std::move(onDisconnect)) {}
    void connect(OnConnected done) override {
        // Copied out of the channel so that the posted callback does not touch this, which may be
        // destroyed before the callback runs.
        auto link = link_;
        auto drop = onDisconnect_;
        postToLoop([link, done, drop] {
            // A default QString reports success; the text "refused" is what the backend later
            // returns from error().
            done(link->mode == FakeLink::Mode::refuse ? QStringLiteral("refused") : QString());
            // Posted only after done has run, so the backend sees the connection made before it
            // sees it lost.
            if (link->mode == FakeLink::Mode::acceptThenDrop) postToLoop(drop);
        });
    }
    void send(const QByteArray& packet) override { link_->sent.push_back(packet); }
    void disconnect() override {}
    bool isLocalConnection() const override { return link_->local; }
    int defaultReconnectIntervalMs() const override { return link_->interval; }

private:
    std::shared_ptr<FakeLink> link_;
    OnDisconnect onDisconnect_;
};

std::shared_ptr<RuvoBackend> fakeBackend(const std::shared_ptr<FakeLink>& link, RuvoBackendOptions o = {}) {
    test::app();
    // The builder needs the backend, which exists only once create has returned, so it gets a
    // shared cell that is filled afterwards. The cell holds a weak pointer because the backend's
    // options hold the builder, and a strong one would keep both alive for good.
    auto self = std::make_shared<std::weak_ptr<RuvoBackend>>();
    o.channelBuilder = [link, self](RuvoBackendChannel::OnDisconnect d, RuvoBackendChannel::OnPacket) {
        if (auto b = self->lock()) link->delaysAtConnect.push_back(b->reconnectDelayMs());
        return std::make_unique<FakeChannel>(link, std::move(d));
    };
    auto backend = RuvoBackend::create(std::move(o));
    *self = backend;
    return backend;
}

// Goes round the channel and calls onPacket directly, so effects that the backend does not
// postpone can be checked on the next line without running the event loop.
void deliver(RuvoBackend& backend, const Message& m) { backend.onPacket(packetOf(m)); }

TEST(Session, ReconnectDelays) {
    struct Case {
        const char* name;
        bool local;
        std::optional<std::int64_t> interval;
        std::vector<std::int64_t> delays;  // at the first four connects
    };
    // The delay is noted when a channel is built, so the first entry is 0, before anything has
    // failed. After that a remote peer gives 20, 40, 80 and a local one stays at its interval.
    const std::vector<Case> cases = {
        {"a remote peer doubles the delay", false, 20, {0, 20, 40, 80}},
        {"a local peer keeps it", true, 20, {0, 20, 20, 20}},
        {"without an interval the channel's default is used", true, std::nullopt, {0, 30, 30, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto link = std::make_shared<FakeLink>();
        link->mode = FakeLink::Mode::refuse;
        link->local = c.local;
        RuvoBackendOptions o;
        o.reconnectIntervalMs = c.interval;
        auto backend = fakeBackend(link, o);
        backend->connect();
        ASSERT_TRUE(test::runUntil([&] { return link->delaysAtConnect.size() >= 4; }));
        // The loop may have made a further attempt before the condition was checked, so the list
        // is cut to the four that are compared.
        link->delaysAtConnect.resize(4);
        EXPECT_EQ(link->delaysAtConnect, c.delays);
        EXPECT_TRUE(backend->isLoading());
        EXPECT_EQ(backend->error(), "refused");
        // The link goes on refusing, so the retries are ended here before the next case starts.
        backend->dispose();
    }
}

TEST(Session, GivesUpAfterTheReconnectTimeout) {
    auto link = std::make_shared<FakeLink>();
    // Each attempt connects but is never registered. The 60 ms limit therefore has to run on
    // across successful connects; if it restarted with each of them, it would not be reached.
    link->mode = FakeLink::Mode::acceptThenDrop;
    RuvoBackendOptions o;
    o.reconnectIntervalMs = 10;
    o.reconnectTimeoutMs = 60;
    // The options are copied into the backend, but the handler is shared, so the test can read
    // from its own copy what the backend reports.
    o.errorsHandler = std::make_shared<Observable<std::string>>();
    auto backend = fakeBackend(link, o);
    backend->connect();
    ASSERT_TRUE(test::runUntil([&] { return !o.errorsHandler->value().empty(); }));
    EXPECT_EQ(o.errorsHandler->value(), "Error connecting to a Ruvo service in a timely manner.");
    const auto attempts = link->delaysAtConnect.size();
    // With a local link the interval stays at 10 ms, so 100 ms would leave room for many more
    // attempts if the backend had not given up.
    test::runFor(100);
    EXPECT_EQ(link->delaysAtConnect.size(), attempts);  // no further attempts
}

TEST(Session, EventsUpdatesAndPageState) {
    auto link = std::make_shared<FakeLink>();
    auto backend = fakeBackend(link);
    backend->onRouteUpdated("/");
    backend->updatePageSize(100, 50);
    ASSERT_TRUE(test::runUntil([&] { return !link->sent.empty(); }));
    deliver(*backend, registrationReply(Map{{"controls", List{ctl("Button", 10, {{"on_click", false}})}},
                                            {"on_resize", true}}));
    // Removes the registration and the size update that the reply has just flushed, so the list
    // below starts with the calls that follow.
    link->sent.clear();
    auto button = backend->findControl(10);
    button->triggerEvent("click");                             // no handler: not sent
    button->triggerEventWithoutSubscribers("click", "forced");  // sent by id
    backend->updatePageSize(200, 100);                         // now also a "resize" event
    backend->onRouteUpdated("/settings");
    backend->updateBrightness(PlatformBrightness::dark);
    std::vector<std::string> seen;
    for (const auto& m : link->messages()) seen.push_back(toString(m.action) + " " + Value(m.body).toString());
    // Each property update goes out before the event about it, so the receiver has the new value
    // when it handles the event. The route and brightness events are sent although the page patch
    // set only on_resize.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "MessageAction.controlEvent {target: 10, name: click, data: forced}",
                        "MessageAction.updateControl {id: 1, props: {width: 200.0, height: 100.0}}",
                        "MessageAction.controlEvent {target: 1, name: resize, data: {width: 200.0, height: 100.0}}",
                        "MessageAction.updateControl {id: 1, props: {route: /settings}}",
                        "MessageAction.controlEvent {target: 1, name: route_change, data: {route: /settings}}",
                        "MessageAction.updateControl {id: 1, props: {platform_brightness: dark}}",
                        "MessageAction.controlEvent {target: 1, name: platform_brightness_change, data: dark}",
                    }));
    EXPECT_EQ(backend->page()->raw("route"), Value("/settings"));
}

TEST(Session, RefusedRegistrationIsShownAndKeepsTheQueue) {
    auto link = std::make_shared<FakeLink>();
    auto backend = fakeBackend(link);
    backend->onRouteUpdated("/");
    backend->updatePageSize(100, 50);
    ASSERT_TRUE(test::runUntil([&] { return !link->sent.empty(); }));
    backend->triggerControlEventById(1, "waiting");
    deliver(*backend, registrationReply(Map{}, "Bad app\nline 2\nline 3"));
    // A refusal also ends loading; what tells it apart from success is the message in the boot
    // status and the last field being false.
    EXPECT_FALSE(backend->isLoading());
    EXPECT_EQ(backend->bootStatus()->value(),
              (BootStatus{BootStage::startingUp, "The application encountered an error: Bad app\n\nline 2\nline 3",
                          false}));
    // The size update and the waiting event are neither sent nor discarded.
    EXPECT_EQ(backend->sendQueueLength(), 2u);
    EXPECT_EQ(link->messages().size(), 1u);  // the registration only
}

TEST(Session, FormatAppErrorMessage) {
    struct Case {
        std::optional<std::string> templ;
        std::string text;
        std::string expected;
    };
    // The first line break splits the text into message and details, and \r\n or a lone \r in the
    // text becomes \n, while line breaks of the template stay as written. Without details, the
    // breaks before the placeholder go with it: the last template gives "A end". Other characters
    // around it remain, as in "Oops: Only ()".
    const std::vector<Case> cases = {
        {std::nullopt, "", ""},
        {std::nullopt, "One line", "The application encountered an error: One line"},
        {std::nullopt, "First\r\nsecond\rthird", "The application encountered an error: First\n\nsecond\nthird"},
        {"Oops: {message} ({details})", "Only", "Oops: Only ()"},
        {"{message}\r\n\n{details}\n{details}", "A\nB", "A\r\n\nB\nB"},
        {"{message}\r\n\n{details} end {details}", "A", "A end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto link = std::make_shared<FakeLink>();
        RuvoBackendOptions o;
        o.appErrorMessage = c.templ;
        EXPECT_EQ(fakeBackend(link, o)->formatAppErrorMessage(c.text), c.expected);
    }
}

TEST(Session, IdleWaits) {
    auto parent = fakeBackend(std::make_shared<FakeLink>());
    std::optional<Map> notEmbedded;
    parent->waitIdle(10, 100, [&](Map m) { notEmbedded = std::move(m); });
    // Asserted without running the loop: a backend without a parent answers inside the call
    // itself.
    ASSERT_TRUE(notEmbedded);
    EXPECT_EQ(Value(*notEmbedded).toString(), "{status: error, error: wait_idle is only available for embedded apps.}");

    RuvoBackendOptions o;
    o.controlId = 40;
    o.parentBackend = parent;
    auto link = std::make_shared<FakeLink>();
    auto child = fakeBackend(link, o);
    std::vector<std::string> results;
    // Holds results by reference and may run later from the event loop, so results has to outlive
    // the open wait.
    auto record = [&](Map m) { results.push_back(m.get("status").asString()); };
    child->waitIdle(30, 5000, record);
    child->waitIdle(30, 5000, record);  // replaces the first
    // The replaced wait is answered at once and not after its 5000, so its caller is not left
    // without a reply.
    ASSERT_EQ(results, std::vector<std::string>{"timeout"});
    deliver(*child, msg(MessageAction::patchControl, Map{{"id", 1}, {"patch", List{List{0}, List{0, 0, "x", 1}}}}));
    // The second wait is still open after the patch and ends from the loop, so two entries mean
    // one answer for each call.
    ASSERT_TRUE(test::runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results[1], "idle");
}

TEST(Session, EmbeddedAppsReportToTheirParent) {
    auto parentLink = std::make_shared<FakeLink>();
    auto parent = fakeBackend(parentLink);
    parent->connect();
    ASSERT_TRUE(test::runUntil([&] { return !parentLink->sent.empty(); }));
    // The parent must be registered first; otherwise the events from the child would stay in its
    // queue and the link would record nothing.
    deliver(*parent, registrationReply(Map{}));
    parentLink->sent.clear();

    RuvoBackendOptions o;
    o.controlId = 40;
    o.parentBackend = parent;
    o.errorsHandler = std::make_shared<Observable<std::string>>();
    auto child = fakeBackend(std::make_shared<FakeLink>(), o);
    std::optional<std::string> idle;
    child->waitIdle(10, 5000, [&](Map m) { idle = Value(m).toString(); });
    deliver(*child, msg(MessageAction::pythonOutput, Map{{"text", "hello\n"}}));
    deliver(*child, msg(MessageAction::sessionCrashed, Map{{"message", "It broke"}}));
    // The crash ends the open wait within the delivery. Here, in error() and in the event for the
    // parent, the text is the plain message without the prefix used for display.
    EXPECT_EQ(idle, "{status: error, error: It broke}");
    EXPECT_EQ(child->error(), "It broke");
    std::vector<std::string> seen;
    for (const auto& m : parentLink->messages()) seen.push_back(Value(m.body).toString());
    // The events are addressed to 40, the control in the parent that stands for the child. The
    // output message had no is_stderr, which is passed on as false.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "{target: 40, name: python_output, data: {text: hello\n, is_stderr: false}}",
                        "{target: 40, name: error, data: It broke}",
                    }));
}

TEST(DataChannels, NumberingFramesAndClosing) {
    auto link = std::make_shared<FakeLink>();
    auto backend = fakeBackend(link);
    backend->connect();
    ASSERT_TRUE(test::runUntil([&] { return !link->sent.empty(); }));
    deliver(*backend, registrationReply(Map{}));
    link->sent.clear();

    auto one = backend->openDataChannel();
    auto two = backend->openDataChannel();
    EXPECT_EQ(one->id(), 1);
    EXPECT_EQ(two->id(), 2);
    one->close();
    one->close();  // idempotent
    // Closing channel 1 does not free its number, so a late frame for it cannot end up in a newer
    // channel.
    EXPECT_EQ(backend->openDataChannel()->id(), 3);

    // An empty payload still makes a frame. The send on the closed channel returns false and adds
    // nothing, which is why one packet is expected.
    EXPECT_TRUE(two->send({}));
    EXPECT_FALSE(one->send(std::vector<std::uint8_t>{1}));
    ASSERT_EQ(link->sent.size(), 1u);
    // After the leading byte 01 comes the channel id 2 in four bytes, low byte first, and then no
    // payload. The incoming frames below have the same layout.
    EXPECT_EQ(link->sent[0], QByteArray::fromHex("0102000000"));

    std::vector<QByteArray> got;
    bool done = false;
    // The bytes are copied because a span does not own the memory it points to.
    two->listen([&](std::span<const std::uint8_t> m) { got.emplace_back(reinterpret_cast<const char*>(m.data()), static_cast<qsizetype>(m.size())); },
                [&] { done = true; });
    backend->onPacket(QByteArray::fromHex("0102000000abcd"));
    backend->onPacket(QByteArray::fromHex("0109000000ff"));  // never opened: dropped
    EXPECT_TRUE(got.empty());                                 // delivered on a later turn
    ASSERT_TRUE(test::runUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<QByteArray>{QByteArray::fromHex("abcd")});

    two->close();
    // Arrives after the close, so it must not reach the listener; the end callback still comes, on
    // a later turn.
    backend->onPacket(QByteArray::fromHex("0102000000ee"));
    ASSERT_TRUE(test::runUntil([&] { return done; }));
    // Gives the late frame time to show up, so the unchanged count really means that it was
    // dropped.
    test::runFor(20);
    EXPECT_EQ(got.size(), 1u);
}

}  // namespace
}  // namespace qm
