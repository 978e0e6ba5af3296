// "UrlLauncher" (the desktop's default handlers) and "StoragePaths" (the standard directories).

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "parsers/enum_parse.h"
#include "parsers/misc_values.h"
#include "services/method_service.h"

namespace qm {

// The quoted names and the last five enumerators run in the same order; a new mode has to go in at
// the same position in both.
QM_PARSED_ENUM_DEFAULT(LaunchMode, "platformDefault,inAppWebView,inAppBrowserView,externalApplication,externalNonBrowserApplication",
                       PlatformDefault, PlatformDefault, InAppWebView, InAppBrowserView, ExternalApplication,
                       ExternalNonBrowserApplication)

namespace {

// Only absolute URLs are launched: a bare word or path from the backend is never handed to
// the desktop's opener, which would guess at what it means.
QUrl launchableUrl(const Map& args) {
    const std::optional<Url> url = parseUrl(args.get("url"));
    if (!url) throw std::invalid_argument("Invalid argument (url): Must not be null");
    // Strict parsing rejects malformed text instead of repairing it. The scheme test then turns
    // away input that parses but is relative: "docs/readme" throws, while "tel:123" passes because
    // it has a scheme.
    const QUrl q = QUrl(QString::fromStdString(url->url), QUrl::StrictMode);
    if (!q.isValid() || q.scheme().isEmpty() || q.isRelative())
        throw std::invalid_argument("Invalid URL: " + shortened(url->url, 200));
    return q;
}

// Schemes every desktop opens; others need a registered handler.
bool commonScheme(const QString& scheme) {
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto" || scheme == u"file";
}

// Answers URL requests by method name: a branch either resolves the reply or throws with the error
// text. The replies are immediate except for can_launch_url on a less common scheme, which waits
// for an external process.
class UrlLauncherService final : public MethodService {
public:
    explicit UrlLauncherService(const ControlPtr& c) : MethodService(c, "UrlLauncherService", "UrlLauncher") {}

protected:
    void onMethod(const std::string& method, const Map& args, MethodReply reply) override {
        if (method == "launch_url") {
            // Validation comes first, so a bad URL throws before the desktop is asked to open
            // anything.
            const QUrl url = launchableUrl(args);
            // Every mode this desktop supports ends in the default handler, in its own window.
            if (!QDesktopServices::openUrl(url))
                throw std::runtime_error("Could not launch " + url.toString().toStdString());
            return reply.resolve(Value());
        }
        if (method == "can_launch_url") {
            QUrl url;
            try {
                url = launchableUrl(args);
            } catch (const std::invalid_argument&) {
                // A missing url stays an error, but one that is present and unusable is a valid
                // question with the answer false. "docs/readme" therefore gives false, and a null
                // url throws again.
                if (args.get("url").isNull()) throw;
                return reply.resolve(false);
            }
            // A file URL is judged by whether its target exists now, so this test has to precede
            // the scheme check, which would accept any file URL.
            if (url.isLocalFile()) return reply.resolve(QFileInfo::exists(url.toLocalFile()));
            if (commonScheme(url.scheme())) return reply.resolve(true);
            return askHandler(url.scheme(), std::move(reply));
        }
        if (method == "close_in_app_web_view")
            throw std::runtime_error("In-app web views are not available on this platform");
        if (method == "open_window") {
            launchableUrl(args);
            return reply.resolve(Value());
        }
        if (method == "supports_launch_mode") {
            const LaunchMode mode = *parseLaunchMode(args.get("mode"));
            // True only for the two modes that mean the default handler in its own window; the
            // in-app modes and the non-browser mode give false.
            return reply.resolve(mode == LaunchMode::PlatformDefault || mode == LaunchMode::ExternalApplication);
        }
        if (method == "supports_close_for_launch_mode") return reply.resolve(false);
        unknownMethod(method);
    }

private:
    // The desktop's registry of scheme handlers, asked without a shell.
    static void askHandler(const QString& scheme, MethodReply reply) {
        // The process has no parent, so whichever handler below sends the answer also schedules
        // its deletion. Both lambdas hold their own copy of the reply, which keeps it usable after
        // this function returns.
        auto* process = new QProcess();
        QObject::connect(process, &QProcess::finished, process, [process, reply](int code, QProcess::ExitStatus) {
            process->deleteLater();
            // A zero exit code is not enough, since the query can succeed and print nothing when
            // no handler is registered. For scheme "foo", output of "foo.desktop" gives true and a
            // lone newline, trimmed to nothing, gives false.
            reply.resolve(code == 0 && !process->readAllStandardOutput().trimmed().isEmpty());
        });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, reply](QProcess::ProcessError e) {
            // A process that never started emits no finished signal, so that case must be answered
            // here. Other errors, such as a crash, are still followed by finished; answering them
            // here too would resolve the reply twice.
            if (e != QProcess::FailedToStart) return;
            process->deleteLater();
            reply.resolve(false);
        });
        // Started only after both handlers are connected, so an immediate failure to start is not
        // missed.
        process->start(QStringLiteral("xdg-mime"),
                       {QStringLiteral("query"), QStringLiteral("default"), "x-scheme-handler/" + scheme});
    }
};

// A standard directory, made when it is the app's own and missing.
Value directory(QStandardPaths::StandardLocation location, bool create) {
    const QString dir = QStandardPaths::writableLocation(location);
    // Qt gives an empty string when it cannot determine the location; the backend then receives
    // null instead of a path.
    if (dir.isEmpty()) return Value();
    // Creates missing parents too, and leaves an existing directory as it is.
    if (create) QDir().mkpath(dir);
    return QDir(dir).absolutePath().toStdString();
}

// Maps each path request to a standard location and replies at once. Cache and support directories
// are created on request because they belong to the application; documents, downloads and temp
// belong to the user or system and are only reported.
class StoragePathsService final : public MethodService {
public:
    explicit StoragePathsService(const ControlPtr& c) : MethodService(c, "StoragePaths", "StoragePaths") {}

protected:
    void onMethod(const std::string& method, const Map&, MethodReply reply) override {
        using L = QStandardPaths;
        if (method == "get_application_cache_directory") return reply.resolve(directory(L::CacheLocation, true));
        if (method == "get_application_documents_directory") return reply.resolve(directory(L::DocumentsLocation, false));
        if (method == "get_application_support_directory") return reply.resolve(directory(L::AppDataLocation, true));
        if (method == "get_downloads_directory") return reply.resolve(directory(L::DownloadLocation, false));
        if (method == "get_temporary_directory") return reply.resolve(directory(L::TempLocation, false));
        if (method == "get_console_log_filename") {
            // Asking for the cache directory with creation on gives the log a folder to live in;
            // the log file itself is not created. A cache of "/home/u/.cache/app" yields
            // "/home/u/.cache/app/console.log", and an unknown cache location yields null.
            const Value cache = directory(L::CacheLocation, true);
            return reply.resolve(cache.isNull() ? Value() : Value(QDir(QString::fromStdString(cache.asString()))
                                                                      .filePath(QStringLiteral("console.log"))
                                                                      .toStdString()));
        }
        // These names are recognised but have no directory here, so they resolve to null and do
        // not reach unknownMethod.
        if (method == "get_external_cache_directories" || method == "get_external_storage_directories" ||
            method == "get_external_storage_directory" || method == "get_library_directory")
            return reply.resolve(Value());
        unknownMethod(method);
    }
};

}  // namespace

// Both service classes are local to this file, so these factories are how the rest of the program
// obtains them. Each call builds a new service for the control it is given.
QM_REGISTER_SERVICE("UrlLauncher", [](const ControlPtr& c) -> std::shared_ptr<RuvoService> {
    return std::make_shared<UrlLauncherService>(c);
});
QM_REGISTER_SERVICE("StoragePaths", [](const ControlPtr& c) -> std::shared_ptr<RuvoService> {
    return std::make_shared<StoragePathsService>(c);
});

}  // namespace qm
