#pragma once
// Small D-Bus helpers for the services that talk to desktop daemons: asynchronous calls
// with a callback, property reads, and signals delivered to a function.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace qm::dbus {

inline constexpr int kTimeoutMs = 3000;

// Whether `service` has an owner on `bus` right now.
bool hasService(const QDBusConnection& bus, const QString& service);

// Sends `call` and runs `done` with the reply (an error message on failure) on the loop.
void call(const QDBusConnection& bus, const QDBusMessage& call, std::function<void(const QDBusMessage&)> done);

// All properties of `interface` on `path`; `done` gets an error text or the map.
void getAll(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
            std::function<void(const QString& error, const QVariantMap& props)> done);

// The error text of a failed reply: "<name>: <message>".
QString errorText(const QDBusMessage& reply);

// A signal subscription that lasts as long as the object; the handler gets the whole message.
class Subscription final : public QObject {
    Q_OBJECT
public:
    Subscription(QDBusConnection bus, const QString& service, const QString& path, const QString& interface,
                 const QString& name, std::function<void(const QDBusMessage&)> handler);
    ~Subscription() override;
    bool connected() const { return connected_; }

public slots:
    void deliver(const QDBusMessage& message);

private:
    QDBusConnection bus_;
    QString service_, path_, interface_, name_;
    std::function<void(const QDBusMessage&)> handler_;
    bool connected_ = false;
};

}  // namespace qm::dbus
