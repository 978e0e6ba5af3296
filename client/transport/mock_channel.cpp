/*
 * Plays a fixed exchange on timers: after a delay connect() reports success, a registration
 * message follows one turn later, and a window patch after a further delay. Messages are encoded
 * into packets and handed over through deliverPacket(), while packets sent by the client are only
 * logged. The timers all hang on guard_, so replacing or destroying it stops whatever has not yet
 * run.
 */
#include "transport/mock_channel.h"

#include <QTimer>
#include <string>

#include "protocol/codec.h"
#include "protocol/debug.h"
#include "transport/deliver.h"

namespace qm {
namespace {
// The type and id come first and the properties follow in the given order; children are nested as
// a list under "controls".
Value control(const char* type, int id, Map props) {
    Map m{{"_c", type}, {"_i", id}};
    for (auto& [key, value] : props) m.append(key, value);
    return m;
}
}  // namespace

RuvoMockBackendChannel::RuvoMockBackendChannel(OnDisconnect onDisconnect, OnPacket onPacket)
    : RuvoMockBackendChannel(std::move(onDisconnect), std::move(onPacket), Timing{}) {}

RuvoMockBackendChannel::RuvoMockBackendChannel(OnDisconnect onDisconnect, OnPacket onPacket, Timing timing)
    : onDisconnect_(std::move(onDisconnect)),
      onPacket_(std::move(onPacket)),
      timing_(timing),
      guard_(std::make_unique<QObject>()) {}

void RuvoMockBackendChannel::connect(OnConnected done) {
    // Kept in a member and not in the timer's closure, so that disconnect() can still answer it.
    pending_ = std::move(done);
    QTimer::singleShot(timing_.connectDelayMs, guard_.get(), [this] {
        auto done = std::move(pending_);
        pending_ = nullptr;
        debugPrint("Connected to the Mock Ruvo backend channel");
        // The reply comes after the client has had its turn to register, as a real backend's would.
        QTimer::singleShot(0, guard_.get(), [this] {
            play(registrationMessage());
            QTimer::singleShot(timing_.patchDelayMs, guard_.get(), [this] { play(windowPatchMessage()); });
        });
        // Runs after the registration timer is set, so a callback that disconnects or destroys the
        // channel cancels the registration too.
        if (done) done(QString());
    });
}

void RuvoMockBackendChannel::play(const Message& message) {
    const Bytes packet = encodeMessagePacket(message);
    deliverPacket(onPacket_,
                  QByteArray(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(packet.size())));
}

void RuvoMockBackendChannel::send(const QByteArray& packet) {
    // The first byte is read as unsigned, so 200 is not logged as -56; packets under two bytes are
    // logged as type -1.
    const int type = packet.size() < 2 ? -1 : static_cast<unsigned char>(packet.at(0));
    debugPrint("Send packet: type=" + std::to_string(type) + " len=" + std::to_string(packet.size()));
}

void RuvoMockBackendChannel::disconnect() {
    // Destroying the old guard cancels the scenario's timers. This must come before the error
    // below is queued, or that timer would be cancelled as well.
    guard_ = std::make_unique<QObject>();
    // Empty once connect() has been answered, so `done` is called only once. onDisconnect_ is left
    // alone, since the client asked for this.
    if (auto done = std::move(pending_)) {
        pending_ = nullptr;
        QTimer::singleShot(0, guard_.get(),
                           [done] { done(QStringLiteral("Disconnected before the connection was made")); });
    }
    debugPrint("Disconnected from the Mock Ruvo backend channel");
}

// Ids 3 to 8 are each used once within the page; the later patch addresses id 2, which lies
// outside this tree.
Message RuvoMockBackendChannel::registrationMessage() {
    const Value row = control("Row", 6, {{"spacing", 20},
                                         {"controls", List{control("Text", 7, {{"value", "Left"}}),
                                                           control("Text", 8, {{"value", "Right"}})}}});
    const Value view = control(
        "View", 3,
        {{"route", "/"},
         {"controls", List{control("Text", 4, {{"value", "Mock backend"}, {"size", 24}}),
                           control("Text", 5, {{"value", "This page was played back without a Python program."}}),
                           row}}});
    Map pagePatch{{"title", "Mock backend"}, {"route", "/"}, {"views", List{view}}};
    return Message{MessageAction::registerClient,
                   Map{{"session_id", "mock"}, {"page_patch", std::move(pagePatch)}, {"error", nullptr}}};
}

Message RuvoMockBackendChannel::windowPatchMessage() {
    // Tree index: node 0 is the patched control itself.
    const List patch{List{0}, List{0, 0, "width", 300}, List{0, 0, "height", 300}};
    return Message{MessageAction::patchControl, Map{{"id", 2}, {"patch", patch}}};
}

}  // namespace qm
