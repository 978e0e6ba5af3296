#pragma once
// Requests to the desktop portal (org.freedesktop.portal.Desktop on the session bus): the
// desktop's own dialogs for file choosing and mail, shown on behalf of our window.
//
// A portal method answers at once with a Request object; the user's answer comes later as
// that object's Response signal. PortalRequest hides that dance behind one callback.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <variant>

namespace qm::dbus {
class Subscription;
}

namespace qm::portal {

inline constexpr char kService[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPath[] = "/org/freedesktop/portal/desktop";

// Response codes of a request.
enum class Outcome : uint { Success = 0, Cancelled = 1, Ended = 2 };

struct Response {
    uint code = 0;  // an Outcome, or whatever else the portal sent
    QVariantMap results;
};

// The user's answer, or the text of the D-Bus error that kept the request from starting
// (no portal, or a portal without the interface).
using Answer = std::variant<Response, QString>;

// The parent window identifier portals expect: "x11:<id>" on X11, empty elsewhere (the
// dialog then opens unparented).
QString parentWindow();

// One request in flight. It deletes itself once answered or closed; hold it by QPointer.
class PortalRequest final : public QObject {
    Q_OBJECT
public:
    // Calls `interface`.`method`(args..., options) on the portal; `done` runs once on the loop
    // unless the request is closed first. `options` gets the "handle_token" added.
    static QPointer<PortalRequest> start(const QDBusConnection& bus, const QString& interface, const QString& method,
                                         QVariantList args, QVariantMap options, std::function<void(Answer)> done);
    ~PortalRequest() override;

    // Takes the dialog down (the user's answer no longer matters); `done` will not run.
    void close();

private:
    PortalRequest(const QDBusConnection& bus, std::function<void(Answer)> done);
    void listen(const QString& handle);
    void dropResponse();
    void finish(Answer answer);

    QDBusConnection bus_;
    QString handle_;
    std::unique_ptr<dbus::Subscription> response_;
    std::function<void(Answer)> done_;
};

// Whether an error text means the portal, or the asked interface of it, is not there, as
// opposed to a portal that failed the request.
bool isMissing(const QString& error);

}  // namespace qm::portal
