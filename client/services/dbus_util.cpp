/*
 * Wraps Qt's D-Bus classes so that callers work with plain functions instead of watchers and
 * slots. A method call goes out asynchronously and its reply reaches a callback later; the
 * property read is built on that same path and turns the reply into either an error text or a map.
 * Signals take a separate route, through an object whose lifetime is that of the subscription.
 */
#include "services/dbus_util.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>

namespace qm::dbus {

bool hasService(const QDBusConnection& bus, const QString& service) {
    if (!bus.isConnected() || !bus.interface()) return false;
    // Unlike call(), this waits for the bus daemon's answer; a failed query counts as no owner.
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(service);
    return owned.isValid() && owned.value();
}

void call(const QDBusConnection& bus, const QDBusMessage& message, std::function<void(const QDBusMessage&)> done) {
    // The watcher lives on the heap because it must outlast this function. It is deleted from its
    // own finished handler, and deleteLater postpones that until control is back in the event
    // loop, so the reply can still be read.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->reply());
    });
}

QString errorText(const QDBusMessage& reply) {
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorName() + ": " + reply.errorMessage();
}

void getAll(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
            std::function<void(const QString& error, const QVariantMap& props)> done) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("GetAll"));
    m << interface;
    call(bus, m, [done = std::move(done)](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return done(errorText(reply), {});
        done({}, qdbus_cast<QVariantMap>(reply.arguments().front()));
    });
}

Subscription::Subscription(QDBusConnection bus, const QString& service, const QString& path, const QString& interface,
                           const QString& name, std::function<void(const QDBusMessage&)> handler)
    : bus_(std::move(bus)), service_(service), path_(path), interface_(interface), name_(name),
      handler_(std::move(handler)) {
    connected_ = bus_.connect(service_, path_, interface_, name_, this, SLOT(deliver(QDBusMessage)));
}

Subscription::~Subscription() {
    // The arguments must equal those given to connect, since Qt finds the match to remove by them.
    if (connected_) bus_.disconnect(service_, path_, interface_, name_, this, SLOT(deliver(QDBusMessage)));
}

void Subscription::deliver(const QDBusMessage& message) { handler_(message); }

}  // namespace qm::dbus
