/*
 * Runs one request to the desktop portal over D-Bus and brings its answer back through a single
 * callback. start() creates a PortalRequest that owns itself, subscribes to the expected Response
 * signal and then sends the method call; the signal, or an error reply, leads to finish(), which
 * hands the answer to the callback. close() ends the same request without a callback. The stored
 * callback doubles as the state: while it is set the request is open, and once it is cleared both
 * finish() and close() do nothing.
 */
#include "services/portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QRandomGenerator>

#include "services/dbus_util.h"
#include "services/window.h"

namespace qm::portal {

namespace {

constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
// Starting the portal on demand can take a while on a cold session.
constexpr int kCallTimeoutMs = 25000;

}  // namespace

QString parentWindow() {
    QQuickWindow* window = desktopWindow();
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb")) return {};
    // Base 16 without a 0x prefix: a window id of 255 gives "x11:ff".
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

bool isMissing(const QString& error) {
    static const char* const kMissing[] = {
        "org.freedesktop.DBus.Error.ServiceUnknown",   "org.freedesktop.DBus.Error.NameHasNoOwner",
        "org.freedesktop.DBus.Error.UnknownMethod",    "org.freedesktop.DBus.Error.UnknownInterface",
        "org.freedesktop.DBus.Error.UnknownObject",    "org.freedesktop.DBus.Error.Disconnected",
        "org.freedesktop.DBus.Error.NoServer",         "org.qtproject.QtDBus.Error.InvalidService",
        "org.freedesktop.DBus.Error.NoReply",
    };
    // A prefix match, because the error name is followed by its message, as in the "NoServer: no
    // session bus" text that start() builds.
    for (const char* name : kMissing)
        if (error.startsWith(QLatin1String(name))) return true;
    return false;
}

QPointer<PortalRequest> PortalRequest::start(const QDBusConnection& bus, const QString& interface, const QString& method,
                                             QVariantList args, QVariantMap options, std::function<void(Answer)> done) {
    auto* request = new PortalRequest(bus, std::move(done));
    QPointer<PortalRequest> handle(request);
    if (!bus.isConnected()) {
        // Queued so that the callback does not run inside start(), before the caller has the
        // handle.
        QMetaObject::invokeMethod(
            request, [request] { request->finish(QStringLiteral("org.freedesktop.DBus.Error.NoServer: no session bus")); },
            Qt::QueuedConnection);
        return handle;
    }
    // Listen on the path the portal will use before asking, so an answer that comes at
    // once is not missed. Portals that predate handle tokens return another path.
    const QString token = QStringLiteral("quillmoss%1").arg(QRandomGenerator::global()->generate());
    // The unique name ":1.42" becomes "1_42", so the path ends in request/1_42/ and the token.
    QString sender = bus.baseService().mid(1);
    sender.replace('.', '_');
    request->listen(QStringLiteral("%1/request/%2/%3").arg(QLatin1String(kPath), sender, token));
    options.insert(QStringLiteral("handle_token"), token);
    args.append(options);

    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath), interface, method);
    call.setArguments(args);
    // The watcher is a child of the request, so deleting the request also drops the pending reply,
    // and the lambda cannot run on a dead object.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) return request->finish(dbus::errorText(reply));
        const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
        if (!handle.isEmpty() && handle != request->handle_) request->listen(handle);
    });
    return handle;
}

PortalRequest::PortalRequest(const QDBusConnection& bus, std::function<void(Answer)> done)
    : bus_(bus), done_(std::move(done)) {}

// Defined here because the header only forward-declares dbus::Subscription, which unique_ptr must
// see complete to delete.
PortalRequest::~PortalRequest() = default;

void PortalRequest::dropResponse() {
    // The subscription may be the one delivering right now: it goes on a later turn.
    if (response_) response_.release()->deleteLater();
}

void PortalRequest::listen(const QString& handle) {
    dropResponse();
    handle_ = handle;
    response_ = std::make_unique<dbus::Subscription>(
        bus_, QLatin1String(kService), handle, QLatin1String(kRequestInterface), QStringLiteral("Response"),
        [this](const QDBusMessage& signal) {
            const QVariantList a = signal.arguments();
            finish(Response{a.value(0).toUInt(), a.size() > 1 ? qdbus_cast<QVariantMap>(a.at(1)) : QVariantMap()});
        });
}

void PortalRequest::close() {
    if (!done_) return;
    done_ = nullptr;
    if (!handle_.isEmpty()) {
        bus_.asyncCall(QDBusMessage::createMethodCall(QLatin1String(kService), handle_, QLatin1String(kRequestInterface),
                                                      QStringLiteral("Close")));
    }
    dropResponse();
    deleteLater();
}

void PortalRequest::finish(Answer answer) {
    if (!done_) return;
    // The callback is taken out before it is called: if it calls close() on this request, done_ is
    // already empty and nothing happens twice. deleteLater() leaves the object alive while the
    // callback runs.
    auto done = std::move(done_);
    done_ = nullptr;
    dropResponse();
    deleteLater();
    done(std::move(answer));
}

}  // namespace qm::portal
