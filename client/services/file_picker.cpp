/*
 * Lets the user pick files, folders and save locations, and uploads picked files over HTTP. Each
 * call is turned into a dialog request, shown by an exchangeable dialogs object, and answered from
 * the dialog's callback, possibly long after the call came in. A pick stores its files under ids,
 * and a later upload call looks them up by id or name and takes them out of that store. The
 * uploads then run one at a time in a job that lives on its own and reports through "upload"
 * events.
 */
#include "services/file_picker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSaveFile>

#include <algorithm>
#include <deque>

#include "core/backend.h"
#include "core/event_loop.h"
#include "parsers/literals.h"
#include "protocol/debug.h"
#include "render/extension.h"
#include "services/window.h"

namespace qm {

namespace {

// A missing or null entry gives no value, which callers can tell apart from an empty string.
// Values that are not strings are converted to text rather than dropped.
std::optional<std::string> textArg(const Value& args, std::string_view key) {
    const Value& v = args[key];
    if (v.isNull()) return std::nullopt;
    if (const std::string* s = v.ifString()) return *s;
    return v.toString();
}

// A missing text becomes an empty QString, so the isEmpty() checks further on treat "missing" and
// "empty" alike.
QString qtext(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QString(); }

// A local path for a file URL, else the URL's text.
Value locationValue(const QUrl& url) {
    return url.isLocalFile() ? Value(url.toLocalFile().toStdString()) : Value(url.toString().toStdString());
}

// ---- the desktop's dialogs ---------------------------------------------------------------

// Relays a QML dialog's answer; it lives as long as the dialog object does.
class DialogWatcher final : public QObject {
    Q_OBJECT
public:
    DialogWatcher(QObject* dialog, bool folder, std::function<void(FileDialogResult)> done)
        : QObject(dialog), dialog_(dialog), folder_(folder), done_(std::move(done)) {}

public slots:
    void accepted() {
        QList<QUrl> urls;
        if (folder_) {
            // A folder dialog offers a single folder, which is wrapped in a list so that both
            // kinds of dialog give the same form of answer.
            urls.append(dialog_->property("selectedFolder").toUrl());
        } else {
            for (const QUrl& u : dialog_->property("selectedFiles").value<QList<QUrl>>()) urls.append(u);
        }
        finish(std::move(urls));
    }
    // Cancelling is reported as an empty list, not as an error.
    void rejected() { finish(QList<QUrl>()); }

private:
    void finish(FileDialogResult result) {
        if (!done_) return;
        // The callback is taken out and cleared before it runs, so a second signal from the same
        // dialog finds nothing to call. The dialog is in the middle of emitting a signal, so it
        // can only be deleted later, and this watcher goes with it as its child.
        auto done = std::move(done_);
        done_ = nullptr;
        dialog_->deleteLater();
        done(std::move(result));
    }

    QObject* dialog_;
    bool folder_;
    std::function<void(FileDialogResult)> done_;
};

// Qt Quick's file dialogs: the platform's native dialog where the platform theme offers
// one (the desktop portal, for instance), otherwise a dialog drawn inside our window.
class QuickFileDialogs final : public FileDialogs {
public:
    QuickFileDialogs() = default;
    QuickFileDialogs(const QuickFileDialogs&) = delete;
    QuickFileDialogs& operator=(const QuickFileDialogs&) = delete;
    // Dialogs still open go before their engine; their calls then end unanswered.
    ~QuickFileDialogs() override {
        // An entry whose dialog is already gone is null, and deleting null does nothing. The body
        // runs before the members are destroyed, so the engine still exists here.
        for (const QPointer<QObject>& d : open_) delete d.data();
    }

    void show(const FileDialogRequest& request, std::function<void(FileDialogResult)> done) override {
        const bool folder = request.mode == FileDialogRequest::Mode::Directory;
        // A dialog without a window would never be seen, and the call would wait for nothing.
        QQuickWindow* window = desktopWindow();
        if (!window) return done(std::string("File dialog unavailable: the client has no window"));
        // The QML engine is created for the first dialog and then reused for later ones.
        if (!engine_) engine_ = std::make_unique<QQmlEngine>();
        QQmlComponent component(engine_.get());
        component.setData(folder ? "import QtQuick.Dialogs\nFolderDialog {}" : "import QtQuick.Dialogs\nFileDialog {}",
                          QUrl());
        // The caller owns the object that create() returns; here it is freed by the watcher after
        // an answer, or by the destructor. A null result usually means the dialogs module could
        // not be loaded, and errorString() says why.
        QObject* dialog = component.create();
        if (!dialog) return done("File dialog unavailable: " + component.errorString().trimmed().toStdString());
        dialog->setProperty("parentWindow", QVariant::fromValue(window));
        if (!request.title.isEmpty()) dialog->setProperty("title", request.title);
        if (!request.initialDirectory.isEmpty())
            dialog->setProperty("currentFolder", QUrl::fromLocalFile(request.initialDirectory));
        // The folder dialog has no file mode, name filters or selected file, so these are set only
        // for the file dialog.
        if (!folder) {
            // FileDialog.OpenFile, OpenFiles, SaveFile
            const int mode = request.mode == FileDialogRequest::Mode::OpenMany ? 1
                             : request.mode == FileDialogRequest::Mode::Save   ? 2
                                                                               : 0;
            dialog->setProperty("fileMode", mode);
            if (!request.nameFilters.isEmpty()) dialog->setProperty("nameFilters", request.nameFilters);
            if (!request.fileName.isEmpty()) {
                // The dialog wants a full URL, not a bare name: "report.txt" without an initial
                // directory becomes report.txt in the home directory.
                const QString dir = request.initialDirectory.isEmpty() ? QDir::homePath() : request.initialDirectory;
                dialog->setProperty("selectedFile", QUrl::fromLocalFile(QDir(dir).filePath(request.fileName)));
            }
        }
        std::erase_if(open_, [](const QPointer<QObject>& d) { return d.isNull(); });
        open_.emplace_back(dialog);
        // The watcher is a child of the dialog, so nobody has to delete it, and the callback it
        // holds is freed along with the dialog.
        auto* watcher = new DialogWatcher(dialog, folder, std::move(done));
        // The dialog's type is defined in QML and known here only as a QObject, so its signals
        // have to be connected by name.
        QObject::connect(dialog, SIGNAL(accepted()), watcher, SLOT(accepted()));
        QObject::connect(dialog, SIGNAL(rejected()), watcher, SLOT(rejected()));
        QMetaObject::invokeMethod(dialog, "open");
    }

private:
    std::unique_ptr<QQmlEngine> engine_;
    std::vector<QPointer<QObject>> open_;
};

// ---- service helpers ---------------------------------------------------------------------

QStringList extensionsArg(const Value& args) {
    // Spaces and leading dots are removed, so " .pdf" and "pdf" both give "pdf" and ".tar.gz"
    // gives "tar.gz". Entries with nothing left, such as ".", are dropped, and an argument that is
    // not a list gives an empty result.
    QStringList out;
    if (const List* list = args["allowed_extensions"].ifList())
        for (const Value& v : *list) {
            const std::string* s = v.ifString();
            QString ext = QString::fromStdString(s ? *s : v.toString()).trimmed();
            while (ext.startsWith('.')) ext.remove(0, 1);
            if (!ext.isEmpty()) out.append(ext);
        }
    return out;
}

// Reads the arguments that the dialog calls have in common. The file name stays empty here;
// saveFile() fills it in.
FileDialogRequest dialogRequest(const Value& args, FileDialogRequest::Mode mode) {
    FileDialogRequest r;
    r.mode = mode;
    r.title = qtext(textArg(args, "dialog_title"));
    r.initialDirectory = qtext(textArg(args, "initial_directory"));
    const QStringList extensions = extensionsArg(args);
    // Named extensions narrow the choice whatever kind of file was asked for.
    const FileType type = extensions.isEmpty() ? parseFileType(args["file_type"]).value_or(FileType::Any)
                                               : FileType::Custom;
    r.nameFilters = fileTypeFilters(type, extensions);
    return r;
}

}  // namespace

std::shared_ptr<FileDialogs> qtFileDialogs() { return std::make_shared<QuickFileDialogs>(); }

// The portal is asked first, and the Qt Quick dialogs take over when it can't serve a request.
std::shared_ptr<FileDialogs> desktopFileDialogs() { return portalFileDialogs(qtFileDialogs()); }

// Builds at most one filter in the "Name (globs)" form that both dialog kinds accept: the
// extensions pdf and txt give "Files (*.pdf *.txt)". An empty list means that no filter is
// applied.
QStringList fileTypeFilters(FileType type, const QStringList& extensions) {
    static const char* const kImage = "*.png *.jpg *.jpeg *.gif *.bmp *.webp *.svg *.tif *.tiff *.heic";
    static const char* const kVideo = "*.mp4 *.mkv *.webm *.mov *.avi *.m4v *.mpeg *.mpg *.ogv";
    static const char* const kAudio = "*.mp3 *.wav *.ogg *.oga *.flac *.m4a *.aac *.opus";
    switch (type) {
        case FileType::Any:
            return {};
        case FileType::Image:
            return {QString("Images (%1)").arg(kImage)};
        case FileType::Video:
            return {QString("Videos (%1)").arg(kVideo)};
        case FileType::Audio:
            return {QString("Audio (%1)").arg(kAudio)};
        case FileType::Media:
            return {QString("Images and videos (%1 %2)").arg(kImage, kVideo)};
        case FileType::Custom: {
            if (extensions.isEmpty()) return {};
            QStringList patterns;
            for (const QString& e : extensions) patterns.append("*." + e);
            return {QString("Files (%1)").arg(patterns.join(' '))};
        }
    }
    return {};
}

// Returns the complete URL, or an error text. A URL without scheme and host is completed from the
// page: "upload/a?x=1" keeps the page's scheme, host and port and gets the path "/upload/a" and
// the query "x=1". The page's own path plays no part.
std::variant<QUrl, std::string> resolveUploadUrl(const std::string& uploadUrl, const QUrl& pageUrl) {
    QUrl url(QString::fromStdString(uploadUrl), QUrl::StrictMode);
    if (!url.isValid()) return "Invalid upload URL: " + uploadUrl;
    // Only HTTP: any other scheme could send the user's file somewhere else entirely.
    auto refuse = [](const QUrl& u) { return "Upload URL must be an http or https URL: " + u.toString().toStdString(); };
    // A URL with a scheme but no host, such as "file:/tmp/a", must be refused before the next
    // step, which would otherwise drop its scheme and complete it from the page.
    if (!url.scheme().isEmpty() && url.host().isEmpty()) return refuse(url);
    if (url.host().isEmpty()) {
        QUrl base;
        base.setScheme(pageUrl.scheme());
        base.setHost(pageUrl.host());
        base.setPort(pageUrl.port());
        base.setPath(url.path().startsWith('/') ? url.path() : "/" + url.path());
        // The query is copied in its encoded form, so an escaped "&" inside a value does not turn
        // into a separator.
        if (url.hasQuery()) base.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
        url = base;
    }
    const QString scheme = url.scheme().toLower();
    // This also catches a completed URL whose page had no host, and one that starts with "//" and
    // therefore has a host but no scheme.
    if ((scheme != "http" && scheme != "https") || url.host().isEmpty()) return refuse(url);
    return url;
}

// ---- uploads -------------------------------------------------------------------------------

// The uploads of one "upload" call, run one after another. It keeps itself alive while
// running, so disposing the service does not cut an upload short; its events then go nowhere.
struct FilePickerService::UploadJob : std::enable_shared_from_this<UploadJob> {
    struct Item {
        std::string name;  // as requested, for the not-found report
        Value id;
        std::string url;
        std::string method;
        // Empty when no picked file matched; next() then reports the item as not found.
        std::optional<PickedFile> file;
    };

    std::weak_ptr<Control> control;
    QUrl pageUrl;
    std::deque<Item> items;
    // Owned; shared by the batch. The last reply's handler holds the job, so the manager
    // (the reply's parent) must outlive that handler: it goes on a later turn.
    QNetworkAccessManager* network = new QNetworkAccessManager;

    UploadJob() = default;
    UploadJob(const UploadJob&) = delete;
    UploadJob& operator=(const UploadJob&) = delete;
    // The job may be released from inside a handler of one of the manager's replies, so the
    // manager is only scheduled for deletion.
    ~UploadJob() { network->deleteLater(); }

    // A progress event carries a null error and a failure carries a null progress. If the control
    // is gone, the event is dropped and the upload carries on.
    void event(const std::string& fileName, Value progress, Value error) {
        if (auto c = control.lock())
            c->triggerEvent("upload", Map{{"file_name", fileName}, {"progress", std::move(progress)}, {"error", std::move(error)}});
    }

    // Starts the first item in the queue. Each path through it leads to the next item, either by
    // posting another turn or through the reply's finished handler. When the queue is empty
    // nothing refers to the job any more, and it is destroyed.
    void next() {
        if (items.empty()) return;
        Item item = std::move(items.front());
        items.pop_front();
        if (!item.file) {
            debugPrint("FilePicker Error: File '" + item.name + "' (id: " + item.id.toString() + ") not found.");
            event(item.name, Value(), "File not found among the picked files.");
            // Going through the loop instead of calling next() directly keeps a long run of
            // failing items from nesting ever deeper on the stack.
            return postNext();
        }
        const std::string name = item.file->name.toStdString();
        // Reports the error and moves on, so one bad item does not stop the rest. It captures by
        // reference and must therefore only be used within this call.
        auto fail = [&](const std::string& error) {
            event(name, Value(), error);
            postNext();
        };
        const auto url = resolveUploadUrl(item.url, pageUrl);
        if (const auto* error = std::get_if<std::string>(&url)) return fail(*error);
        if (item.method.empty()) return fail("Upload method is missing");
        if (!item.file->url.isLocalFile()) return fail("Cannot read the size of " + name);
        auto file = std::make_unique<QFile>(item.file->url.toLocalFile());
        // Directories and files that have vanished since the pick are caught here, before anything
        // is sent.
        if (!QFileInfo(*file).isFile()) return fail("Cannot read the size of " + name);
        const qint64 size = file->size();
        if (!file->open(QIODevice::ReadOnly)) return fail("Cannot open " + name + ": " + file->errorString().toStdString());
        debugPrint("Uploading " + name);

        QNetworkRequest request(std::get<QUrl>(url));
        // The length is known up front, so it is announced in the header and the body can be
        // streamed with a fixed size.
        request.setHeader(QNetworkRequest::ContentLengthHeader, size);
        // QNetworkAccessManager reads the body from the file as the socket drains: the
        // file is streamed, never held whole in memory.
        QNetworkReply* reply = network->sendCustomRequest(request, QByteArray::fromStdString(item.method), file.get());
        // The file has to stay open until the transfer ends, so it becomes the reply's child and
        // is closed and freed with it. Until the reply exists, the unique_ptr owns it.
        file->setParent(reply);
        file.release();
        event(name, 0.0, Value());

        // Limits the progress events to steps of about a tenth. With 1000 bytes, 50 sent gives
        // 0.05, which passes the threshold 0.0 and is reported; the threshold becomes 0.1, so 70
        // sent stays silent and 150 is reported.
        auto progress = std::make_shared<std::pair<double, double>>(0.0, 0.0);  // last, threshold
        // The raw this is enough, because the finished handler on the same reply holds the job for
        // as long as the reply exists.
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [this, name, size, progress](qint64 sent, qint64) {
            // An empty file sends no chunks: its report stays at 0.
            if (size == 0) return;
            const double p = static_cast<double>(sent) / static_cast<double>(size);
            if (p == progress->first) return;
            progress->first = p;
            if (p >= progress->second) {
                progress->second += 0.1;
                // Full progress is held back: the bytes may all be sent, but only the server's
                // answer decides whether the upload succeeded. The finished handler reports 1.0.
                if (p != 1.0) event(name, p, Value());
            }
        });
        auto self = shared_from_this();
        // The finished signal comes after failures too, so the queue moves on either way. The
        // captured self keeps the job alive during the transfer and is let go when the reply is
        // deleted.
        QObject::connect(reply, &QNetworkReply::finished, reply, [self, reply, name, size] {
            reply->deleteLater();
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Without an HTTP status there was no answer from the server, as with a refused
            // connection, so the network error text is reported instead.
            if (!status.isValid()) {
                self->event(name, Value(), reply->errorString().toStdString());
            } else if (const int code = status.toInt(); code < 200 || code > 204) {
                self->event(name, Value(),
                            "Upload endpoint returned code " + std::to_string(code) + ": " +
                                shortened(reply->readAll().toStdString(), 4096));
            } else {
                // The server answered after the whole body: a complete upload (an empty file
                // never had a chunk to report).
                self->event(name, size == 0 ? 0.0 : 1.0, Value());
            }
            self->next();
        });
    }

    // The posted function holds a strong reference, which keeps the job alive between two turns of
    // the loop.
    void postNext() {
        auto self = shared_from_this();
        postToLoop([self] { self->next(); });
    }
};

// ---- the service ---------------------------------------------------------------------------

FilePickerService::FilePickerService(const ControlPtr& control, std::shared_ptr<FileDialogs> dialogs)
    : RuvoService(control), dialogs_(std::move(dialogs)), id_(control->id()) {}

FilePickerService::~FilePickerService() = default;

void FilePickerService::init() {
    debugPrint("FilePickerService(" + std::to_string(id_) + ").init");
    auto c = control();
    if (!c) return;
    // A weak reference can only be taken once a shared_ptr owns the service, so this can't be done
    // in the constructor. Holding a strong one in the listener would keep the service alive
    // through its own control.
    std::weak_ptr<RuvoService> weak = weak_from_this();
    methodListener_ = c->addInvokeMethodListener([weak](const std::string& m, const Value& a, MethodReply r) {
        auto self = std::static_pointer_cast<FilePickerService>(weak.lock());
        if (!self) return r.reject("The file picker is gone");
        self->onMethod(m, a, std::move(r));
    });
}

void FilePickerService::dispose() {
    debugPrint("FilePickerService(" + std::to_string(id_) + ").dispose()");
    if (auto c = control()) c->removeInvokeMethodListener(methodListener_);
    methodListener_ = 0;
    // Jobs already started hold their own copies of the files and are not affected by this.
    picked_.clear();
}

void FilePickerService::onMethod(const std::string& method, const Value& args, MethodReply reply) {
    debugPrint("FilePickerService." + method + "(" + shortened(args.toString(), 512) + ")");
    if (method == "pick_files") return pickFiles(args, std::move(reply));
    if (method == "save_file") return saveFile(args, std::move(reply));
    if (method == "get_directory_path") return getDirectoryPath(args, std::move(reply));
    if (method == "upload") {
        upload(args);
        return reply.resolve(Value());
    }
    reply.reject("Unknown FilePicker method: " + method);
}

void FilePickerService::pickFiles(const Value& args, MethodReply reply) {
    const bool many = args["allow_multiple"] == Value(true);
    const bool fromGesture = args["_from_gesture"] == Value(true);
    const bool withData = parseBool(args["with_data"], false);
    std::weak_ptr<RuvoService> weak = weak_from_this();
    dialogs_->show(dialogRequest(args, many ? FileDialogRequest::Mode::OpenMany : FileDialogRequest::Mode::OpenOne),
                   [weak, reply, fromGesture, withData](FileDialogResult result) {
                       auto self = std::static_pointer_cast<FilePickerService>(weak.lock());
                       // A dialog error is passed on even when the service has gone; only a
                       // successful answer needs the service, to store the files.
                       if (const auto* error = std::get_if<std::string>(&result)) return reply.reject(*error);
                       if (!self) return reply.reject("The file picker is gone");
                       // Each answer replaces the previous pick, and a cancelled dialog leaves the
                       // store empty. The ids start again from 0, so an id refers to the latest
                       // pick only.
                       self->picked_.clear();
                       List files;
                       std::int64_t id = 0;
                       for (const QUrl& url : std::get<QList<QUrl>>(result)) {
                           PickedFile f{url.fileName(), url};
                           // For a URL that is not a local file, the path and bytes stay null and
                           // the size stays 0.
                           Value path, bytes;
                           std::int64_t size = 0;
                           if (url.isLocalFile()) {
                               const QString local = url.toLocalFile();
                               path = local.toStdString();
                               size = QFileInfo(local).size();
                               if (withData) {
                                   QFile file(local);
                                   // One unreadable file rejects the whole call, so the caller
                                   // never gets a list with contents silently left out.
                                   if (!file.open(QIODevice::ReadOnly))
                                       return reply.reject("Cannot read " + local.toStdString() + ": " +
                                                           file.errorString().toStdString());
                                   const QByteArray data = file.readAll();
                                   bytes = Bytes(data.begin(), data.end());
                               }
                           }
                           files.push_back(Map{{"id", id},
                                               {"name", f.name.toStdString()},
                                               {"path", path},
                                               {"size", size},
                                               {"bytes", bytes}});
                           // The file is stored under the same id that was just put into the
                           // answer. Moving f must come last, because the entry above still reads
                           // its name.
                           self->picked_.emplace_back(id++, std::move(f));
                       }
                       // The event gets a copy of the list before the reply takes the original, so
                       // these two steps can't be swapped.
                       if (fromGesture)
                           if (auto c = self->control()) c->triggerEvent("result", Map{{"files", files}});
                       reply.resolve(std::move(files));
                   });
}

void FilePickerService::saveFile(const Value& args, MethodReply reply) {
    FileDialogRequest request = dialogRequest(args, FileDialogRequest::Mode::Save);
    request.fileName = qtext(textArg(args, "file_name"));
    QByteArray content;
    if (const List* bytes = args["src_bytes"].ifList()) {
        content.reserve(static_cast<qsizetype>(bytes->size()));
        // Only the low eight bits of each number are kept: 256 becomes 0 and -1 becomes 255. An
        // element that can't be parsed counts as 0.
        for (const Value& b : *bytes) content.append(static_cast<char>(parseInt(b, 0) & 0xff));
    } else if (const Bytes* raw = args["src_bytes"].ifBytes()) {
        content = QByteArray(reinterpret_cast<const char*>(raw->data()), static_cast<qsizetype>(raw->size()));
    }
    // The callback holds copies of the reply and the content and does not touch the service, so a
    // save still completes after the service is disposed.
    dialogs_->show(request, [reply, content](FileDialogResult result) {
        if (const auto* error = std::get_if<std::string>(&result)) return reply.reject(*error);
        const auto& urls = std::get<QList<QUrl>>(result);
        // A cancelled dialog is a normal outcome and resolves with an empty value.
        if (urls.isEmpty()) return reply.resolve(Value());
        const QUrl& url = urls.front();
        // The content goes to the chosen file in one replace, so a failed write leaves
        // whatever was there before intact.
        if (!content.isEmpty() && url.isLocalFile()) {
            QSaveFile file(url.toLocalFile());
            // The steps run in order and stop at the first failure, and a short write counts as
            // one. Until commit() succeeds the data sits in a temporary file, which is discarded
            // on failure.
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
                return reply.reject("Cannot write " + url.toLocalFile().toStdString() + ": " +
                                    file.errorString().toStdString());
        }
        reply.resolve(locationValue(url));
    });
}

void FilePickerService::getDirectoryPath(const Value& args, MethodReply reply) {
    dialogs_->show(dialogRequest(args, FileDialogRequest::Mode::Directory), [reply](FileDialogResult result) {
        if (const auto* error = std::get_if<std::string>(&result)) return reply.reject(*error);
        const auto& urls = std::get<QList<QUrl>>(result);
        // An empty list, meaning a cancelled dialog, becomes an empty value, just as in
        // saveFile().
        reply.resolve(urls.isEmpty() ? Value() : locationValue(urls.front()));
    });
}

void FilePickerService::upload(const Value& args) {
    const List* files = args["files"].ifList();
    if (!files) return;
    auto c = control();
    auto job = std::make_shared<UploadJob>();
    job->control = c;
    // Without a control or backend the page URL stays empty, and resolveUploadUrl() then refuses
    // relative upload URLs.
    if (c)
        if (auto backend = c->backendOrNull()) job->pageUrl = QUrl(QString::fromStdString(backend->options().pageUrl));
    for (const Value& v : *files) {
        UploadJob::Item item;
        item.id = v["id"];
        item.name = textArg(v, "name").value_or("");
        item.url = textArg(v, "upload_url").value_or("");
        item.method = textArg(v, "method").value_or("");
        // The id wins; the name is the fallback. Each picked file goes up once per pick.
        auto it = picked_.end();
        if (const auto id = parseInt(item.id))
            it = std::find_if(picked_.begin(), picked_.end(), [&](const auto& p) { return p.first == *id; });
        // The null test matters because a missing name was turned into an empty string above,
        // which must not be compared with the picked names.
        if (it == picked_.end() && !v["name"].isNull())
            it = std::find_if(picked_.begin(), picked_.end(),
                              [&](const auto& p) { return p.second.name.toStdString() == item.name; });
        if (it != picked_.end()) {
            // The file is copied into the item before its entry is erased, since erasing
            // invalidates the iterator.
            item.file = it->second;
            picked_.erase(it);
        }
        // An item without a file is queued as well, so its error is reported in its turn among the
        // others.
        job->items.push_back(std::move(item));
    }
    // The call answers first; the uploads follow on the loop.
    job->postNext();
}

// The dialogs are passed in from outside, so the service itself does not depend on which kind is
// shown.
QM_REGISTER_SERVICE("FilePicker", [](const ControlPtr& c) -> std::shared_ptr<RuvoService> {
    return std::make_shared<FilePickerService>(c, desktopFileDialogs());
});

}  // namespace qm

#include "file_picker.moc"
