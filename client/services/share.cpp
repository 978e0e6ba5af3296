// The "Share" service. Linux desktops have no share sheet; the nearest thing every desktop
// has is handing text and files to the user's mail program, which the desktop portal's
// Email interface does with the desktop's own composer. Without a portal (or without its
// Email interface) every share answers "unavailable", never a pretended success.

#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "services/method_service.h"
#include "services/portal.h"

namespace qm {
namespace {

// A file map of "files": a path, or in-memory data. Elements that are not maps are skipped.
bool isShareableFile(const Value& element) {
    const Map* m = element.ifMap();
    if (!m) return true;
    if (m->get("path").ifString()) return true;
    const Value& data = m->get("data");
    if (data.isNull()) return false;
    bytesArg(data, "data must be Uint8List or List<int>");
    return true;
}

// The name a shared file goes by: its "name", else its path's last segment, else a default.
// Only the last segment of any of them counts, so a name cannot point elsewhere.
QString overrideName(const Value& element) {
    const Map* m = element.ifMap();
    QString name;
    if (m) {
        if (const std::string* n = m->get("name").ifString()) name = QString::fromStdString(*n).trimmed();
        if (name.isEmpty())
            if (const std::string* p = m->get("path").ifString())
                name = QString::fromStdString(*p).section('/', -1).trimmed();
    }
    name = QFileInfo(name).fileName();
    return name.isEmpty() || name == "." || name == ".." ? QStringLiteral("shared_file") : name;
}

constexpr char kNoPortal[] = "No desktop portal with a mail composer is running";

std::string text(const Map& args, const char* key) { return textArg(args.get(key)); }

class ShareService final : public MethodService {
public:
    explicit ShareService(const ControlPtr& c) : MethodService(c, "ShareService", "Share") {}

protected:
    void onMethod(const std::string& method, const Map& args, MethodReply reply) override {
        if (method == "share_text") return compose(text(args, "subject"), text(args, "text"), {}, std::move(reply));
        if (method == "share_uri") {
            const std::string text = textArg(requiredArg(args, "uri"));
            const QUrl uri(QString::fromStdString(text), QUrl::StrictMode);
            if (!uri.isValid()) throw std::invalid_argument("Invalid argument (uri): Not a URI: " + text);
            return compose({}, uri.toString(QUrl::FullyEncoded).toStdString(), {}, std::move(reply));
        }
        if (method == "share_files") {
            const List* files = args.get("files").ifList();
            if (!files) throw std::invalid_argument("Invalid argument (files): Must not be null");
            for (const Value& f : *files)
                if (!isShareableFile(f)) throw std::invalid_argument("Each file needs a \"path\" or \"data\"");
            return compose(text(args, "subject"), text(args, "text"), attachments(*files), std::move(reply));
        }
        unknownMethod(method);
    }

    void onStop() override {
        for (const QPointer<portal::PortalRequest>& r : pending_)
            if (r) r->close();
        pending_.clear();
    }

private:
    // Files are passed as open descriptors: the composer reads what we opened, and a path
    // from the backend is only ever opened, never interpreted.
    QList<QDBusUnixFileDescriptor> attachments(const List& files) {
        QList<QDBusUnixFileDescriptor> out;
        int index = 0;
        for (const Value& element : files) {
            const Map* m = element.ifMap();
            if (!m) continue;
            QString path;
            if (const std::string* p = m->get("path").ifString()) {
                path = QString::fromStdString(*p);
            } else {
                path = writeData(bytesArg(m->get("data"), "data must be Uint8List or List<int>"), overrideName(element),
                                 index++);
            }
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) throw std::runtime_error("Cannot open " + path.toStdString() + ": " + std::strerror(errno));
            out.append(QDBusUnixFileDescriptor(fd));  // keeps a duplicate
            ::close(fd);
        }
        return out;
    }

    // In-memory data becomes a file under its own name, in a folder of the service's that
    // lives until the service goes: the composer may read it after the call returns.
    QString writeData(const QByteArray& data, const QString& name, int index) {
        if (!spool_) spool_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/quillmoss-share-XXXXXX");
        const QString dir = spool_->filePath(QString::number(shares_) + "-" + QString::number(index));
        QSaveFile file(QDir(dir).filePath(name));
        if (!QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
            throw std::runtime_error("Cannot store " + name.toStdString() + " for sharing: " + file.errorString().toStdString());
        return file.fileName();
    }

    void compose(const std::string& subject, const std::string& body, const QList<QDBusUnixFileDescriptor>& files,
                 MethodReply reply) {
        ++shares_;
        QVariantMap options;
        if (!subject.empty()) options.insert(QStringLiteral("subject"), QString::fromStdString(subject));
        if (!body.empty()) options.insert(QStringLiteral("body"), QString::fromStdString(body));
        qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
        if (!files.isEmpty()) options.insert(QStringLiteral("attachment_fds"), QVariant::fromValue(files));
        std::erase_if(pending_, [](const QPointer<portal::PortalRequest>& r) { return r.isNull(); });
        pending_.push_back(portal::PortalRequest::start(
            QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.portal.Email"), QStringLiteral("ComposeEmail"),
            {portal::parentWindow()}, options, [reply](portal::Answer answer) {
                if (const QString* error = std::get_if<QString>(&answer)) {
                    if (!portal::isMissing(*error)) return reply.resolve(result("unavailable", error->toStdString()));
                    debugPrint("ShareService: no desktop portal to share through: " + error->toStdString());
                    return reply.resolve(result("unavailable", kNoPortal));
                }
                const uint code = std::get<portal::Response>(answer).code;
                const std::string raw = "ComposeEmail response " + std::to_string(code);
                reply.resolve(result(code == uint(portal::Outcome::Success)     ? "success"
                                     : code == uint(portal::Outcome::Cancelled) ? "dismissed"
                                                                                : "unavailable",
                                     raw));
            }));
    }

    static Map result(const char* status, const std::string& raw) { return Map{{"status", status}, {"raw", raw}}; }

    std::vector<QPointer<portal::PortalRequest>> pending_;
    std::unique_ptr<QTemporaryDir> spool_;
    int shares_ = 0;
};

}  // namespace

QM_REGISTER_SERVICE("Share",
                    [](const ControlPtr& c) -> std::shared_ptr<RuvoService> { return std::make_shared<ShareService>(c); });

}  // namespace qm
