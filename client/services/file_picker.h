#pragma once
// The "FilePicker" service: file dialogs for the backend, and HTTP uploads of the files
// the user picked, streamed from disk with progress events.
//
// The dialogs sit behind FileDialogs so that tests can script the user's answers; the
// desktop implementation asks the desktop portal's file chooser and, where there is no
// portal, shows a Qt Quick dialog inside our window.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "parsers/enums.h"
#include "services/service.h"

namespace qm {

struct FileDialogRequest {
    enum class Mode { OpenOne, OpenMany, Save, Directory };
    Mode mode = Mode::OpenOne;
    QString title;
    QString initialDirectory;
    QString fileName;  // the suggested name when saving
    // Name filters as the dialog shows them ("Images (*.png *.jpg)"); empty offers every file.
    QStringList nameFilters;
};

// The chosen locations (empty when the user cancelled), or the dialog's error text.
using FileDialogResult = std::variant<QList<QUrl>, std::string>;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Shows one dialog; `done` runs once, on the UI thread, when the user has answered.
    virtual void show(const FileDialogRequest& request, std::function<void(FileDialogResult)> done) = 0;
};

// The desktop's dialogs: the portal's file chooser where a portal runs, otherwise Qt's
// dialogs parented to the desktop window.
std::shared_ptr<FileDialogs> desktopFileDialogs();
// The portal's file chooser, handing a request to `fallback` when no portal can take it.
std::shared_ptr<FileDialogs> portalFileDialogs(std::shared_ptr<FileDialogs> fallback);
// Qt's dialogs alone.
std::shared_ptr<FileDialogs> qtFileDialogs();

// The name filters offered for a kind of file; `extensions` (without dots) count only for Custom.
QStringList fileTypeFilters(FileType type, const QStringList& extensions);

// Where an upload goes: an absolute http(s) URL as given, or a path with optional query on
// the page's scheme, host and port. Anything else is the error text.
std::variant<QUrl, std::string> resolveUploadUrl(const std::string& uploadUrl, const QUrl& pageUrl);

class FilePickerService final : public RuvoService {
public:
    FilePickerService(const ControlPtr& control, std::shared_ptr<FileDialogs> dialogs);
    ~FilePickerService() override;

    void init() override;
    void dispose() override;

private:
    struct PickedFile {
        QString name;
        QUrl url;
    };
    struct UploadJob;

    void onMethod(const std::string& method, const Value& args, MethodReply reply);
    void pickFiles(const Value& args, MethodReply reply);
    void saveFile(const Value& args, MethodReply reply);
    void getDirectoryPath(const Value& args, MethodReply reply);
    void upload(const Value& args);

    std::shared_ptr<FileDialogs> dialogs_;
    std::vector<std::pair<std::int64_t, PickedFile>> picked_;  // pick order
    ListenerId methodListener_ = 0;
    std::int64_t id_ = 0;
};

}  // namespace qm
