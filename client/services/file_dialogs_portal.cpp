// File dialogs through the desktop portal's FileChooser: the desktop's own dialog, the one
// the user knows, wherever a portal runs. Where none does (or it lacks what a request
// needs), the request goes to the fallback dialogs instead.

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>

#include "protocol/debug.h"
#include "services/dbus_util.h"
#include "services/file_picker.h"
#include "services/portal.h"

namespace qm {
namespace {

// One pattern of a filter: kind 0 is a glob, 1 a MIME type.
struct PortalPattern {
    uint kind = 0;
    QString pattern;
};
// A named filter as the FileChooser takes it: (sa(us)).
struct PortalFilter {
    QString name;
    QList<PortalPattern> patterns;
};

}  // namespace
}  // namespace qm

// These declarations have to stand at global scope, which is why both namespaces are closed above
// and reopened below.
Q_DECLARE_METATYPE(qm::PortalPattern)
Q_DECLARE_METATYPE(qm::PortalFilter)

namespace qm {
namespace {

// The order in which the fields are written defines the D-Bus signature, here (us). The reading
// operator must follow the same order.
QDBusArgument& operator<<(QDBusArgument& arg, const PortalPattern& p) {
    arg.beginStructure();
    arg << p.kind << p.pattern;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, PortalPattern& p) {
    arg.beginStructure();
    arg >> p.kind >> p.pattern;
    arg.endStructure();
    return arg;
}
// The pattern list is written through the operator for PortalPattern, which yields the nested
// a(us) part of the signature.
QDBusArgument& operator<<(QDBusArgument& arg, const PortalFilter& f) {
    arg.beginStructure();
    arg << f.name << f.patterns;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, PortalFilter& f) {
    arg.beginStructure();
    arg >> f.name >> f.patterns;
    arg.endStructure();
    return arg;
}

// "Images (*.png *.jpg)" as the portal's (name, globs); a filter without a parenthesised
// pattern list is all globs, named after itself.
PortalFilter portalFilter(const QString& nameFilter) {
    // The first group is greedy, so only the last parenthesised part is taken as patterns: "Text
    // (plain) (*.txt)" gives the name "Text (plain)" and the glob "*.txt".
    static const QRegularExpression kForm(QStringLiteral("^(.*)\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch m = kForm.match(nameFilter);
    PortalFilter f;
    f.name = m.hasMatch() ? m.captured(1).trimmed() : nameFilter.trimmed();
    // For "*.txt *.md", which has no parentheses, the whole text is split, giving two globs under
    // the name "*.txt *.md".
    for (const QString& glob : (m.hasMatch() ? m.captured(2) : nameFilter).split(' ', Qt::SkipEmptyParts))
        f.patterns.append({0, glob});
    // A filter such as "(*.png)" has an empty name, so its first glob stands in and the user still
    // sees a label.
    if (f.name.isEmpty()) f.name = f.patterns.isEmpty() ? QString() : f.patterns.front().pattern;
    return f;
}

// Paths go to the portal as NUL-terminated bytes.
QByteArray portalPath(const QString& path) { return QFile::encodeName(path) + '\0'; }

// Turns each request into a portal call and its answer into a FileDialogResult: a list of URLs, an
// empty list for a cancelled dialog, or an error text. Callbacks may arrive after destruction, so
// each one tests a weak reference before it touches a member.
class PortalFileDialogs final : public FileDialogs {
public:
    explicit PortalFileDialogs(std::shared_ptr<FileDialogs> fallback) : fallback_(std::move(fallback)) {
        // The filter types and their lists must be known to Qt D-Bus before ask() puts them into a
        // call; without this they could not be marshalled.
        qDBusRegisterMetaType<PortalPattern>();
        qDBusRegisterMetaType<QList<PortalPattern>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
    }
    PortalFileDialogs(const PortalFileDialogs&) = delete;
    PortalFileDialogs& operator=(const PortalFileDialogs&) = delete;
    // Dialogs still open go with us; their calls then end unanswered, as the fallback's do.
    ~PortalFileDialogs() override {
        // Requests that have already finished and been deleted show up as null pointers and are
        // skipped.
        for (const QPointer<portal::PortalRequest>& r : open_)
            if (r) r->close();
    }

    void show(const FileDialogRequest& request, std::function<void(FileDialogResult)> done) override {
        // Only a folder request pays for the version query; the file modes go straight to the
        // portal.
        if (request.mode != FileDialogRequest::Mode::Directory) return ask(request, std::move(done));
        // Choosing a folder came with version 3; an older portal would offer files.
        QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(portal::kService), QLatin1String(portal::kPath),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.portal.FileChooser") << QStringLiteral("version");
        // The lambda holds a raw this, and the weak pointer tells it whether that is still valid.
        // Capturing the shared pointer instead would keep the flag alive and defeat the test.
        std::weak_ptr<bool> alive = alive_;
        dbus::call(QDBusConnection::sessionBus(), get,
                   [this, alive, request, done = std::move(done)](const QDBusMessage& reply) mutable {
                       if (alive.expired()) return;
                       // An error reply counts as version 0, and so does a reply without a usable
                       // number, so both end in the fallback dialog.
                       const uint version = reply.type() == QDBusMessage::ReplyMessage
                                                ? qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toUInt()
                                                : 0;
                       if (version < 3) return fallBack(request, std::move(done), "no folder choice in version " +
                                                                                     std::to_string(version));
                       ask(request, std::move(done));
                   });
    }

private:
    void ask(const FileDialogRequest& request, std::function<void(FileDialogResult)> done) {
        using Mode = FileDialogRequest::Mode;
        QVariantMap options{{QStringLiteral("modal"), true}};
        if (request.mode == Mode::OpenMany) options.insert(QStringLiteral("multiple"), true);
        if (request.mode == Mode::Directory) options.insert(QStringLiteral("directory"), true);
        if (!request.nameFilters.isEmpty()) {
            QList<PortalFilter> filters;
            for (const QString& f : request.nameFilters) filters.append(portalFilter(f));
            options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
            // The first filter is the one preselected in the dialog. The list can't be empty here,
            // because it has one entry for each of the name filters checked above.
            options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.front()));
        }
        if (!request.initialDirectory.isEmpty())
            options.insert(QStringLiteral("current_folder"), portalPath(request.initialDirectory));
        // A suggested name makes sense only when saving, so a file name in any other mode is
        // ignored.
        if (request.mode == Mode::Save && !request.fileName.isEmpty())
            options.insert(QStringLiteral("current_name"), request.fileName);
        // Finished requests are dropped whenever a new one starts, so the list does not grow with
        // each dialog ever shown.
        std::erase_if(open_, [](const QPointer<portal::PortalRequest>& r) { return r.isNull(); });
        std::weak_ptr<bool> alive = alive_;
        open_.push_back(portal::PortalRequest::start(
            QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.portal.FileChooser"),
            request.mode == Mode::Save ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile"),
            {portal::parentWindow(), request.title}, options,
            [this, alive, request, done = std::move(done)](portal::Answer answer) mutable {
                if (alive.expired()) return;
                if (const QString* error = std::get_if<QString>(&answer)) {
                    // An error that means the portal is missing leads to the fallback with the
                    // same request, and the caller never learns of it. Other errors are reported
                    // to the caller, without a second dialog.
                    if (portal::isMissing(*error)) return fallBack(request, std::move(done), error->toStdString());
                    return done("File dialog failed: " + error->toStdString());
                }
                const auto& response = std::get<portal::Response>(answer);
                QList<QUrl> urls;
                // A cancelled dialog passes both tests without adding a URL and reaches the caller
                // as an empty list, which is not an error. Any response code besides success and
                // cancel is reported as one.
                if (response.code == uint(portal::Outcome::Success))
                    for (const QString& uri : response.results.value(QStringLiteral("uris")).toStringList())
                        urls.append(QUrl(uri));
                else if (response.code != uint(portal::Outcome::Cancelled))
                    return done("File dialog ended without an answer (response " + std::to_string(response.code) + ")");
                done(std::move(urls));
            }));
    }

    // Hands over both the request and the callback, so from here on the fallback alone answers the
    // caller.
    void fallBack(const FileDialogRequest& request, std::function<void(FileDialogResult)> done, const std::string& why) {
        debugPrint("FilePicker: no desktop portal file chooser (" + why + "), using the built-in dialog");
        fallback_->show(request, std::move(done));
    }

    std::shared_ptr<FileDialogs> fallback_;
    // Weak references only: they serve to close dialogs that are still open and do not keep a
    // request alive.
    std::vector<QPointer<portal::PortalRequest>> open_;
    // Answers that arrive after we are gone find this expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

// The fallback is shared, so the caller may go on using the same dialogs object elsewhere.
std::shared_ptr<FileDialogs> portalFileDialogs(std::shared_ptr<FileDialogs> fallback) {
    return std::make_shared<PortalFileDialogs>(std::move(fallback));
}

}  // namespace qm
