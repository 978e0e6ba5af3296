// "Clipboard": text, images and file lists through the desktop's clipboard.

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include "services/method_service.h"

namespace qm {
namespace {

// Every successful branch answers before onMethod returns, so no reply stays pending. Images
// arrive as encoded bytes in a format Qt can read and leave as PNG, whatever their source.
class ClipboardService final : public MethodService {
public:
    explicit ClipboardService(const ControlPtr& c) : MethodService(c, "ClipboardService", "Clipboard") {}

protected:
    void onMethod(const std::string& method, const Map& args, MethodReply reply) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (method == "set") {
            clipboard->setText(QString::fromStdString(textArg(args.get("data"))));
            return reply.resolve(Value());
        }
        if (method == "get") {
            const QMimeData* data = clipboard->mimeData();
            // A clipboard without text, for instance one holding only an image, answers null
            // rather than an empty string.
            if (!data || !data->hasText()) return reply.resolve(Value());
            return reply.resolve(clipboard->text().toStdString());
        }
        if (method == "set_image") {
            const QImage image = QImage::fromData(bytesArg(args.get("data"), "data must be bytes or a list of integers 0-255"));
            // Thrown before the clipboard is touched, so undecodable data leaves its present
            // contents in place.
            if (image.isNull()) throw std::invalid_argument("data is not an image this client can read");
            clipboard->setImage(image);
            return reply.resolve(Value());
        }
        if (method == "get_image") {
            const QImage image = clipboard->image();
            if (image.isNull()) return reply.resolve(Value());
            QByteArray png;
            // The buffer writes straight into png, which is declared first and therefore outlives
            // it.
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return reply.resolve(Bytes(png.begin(), png.end()));
        }
        if (method == "set_files") {
            const List* files = args.get("files").ifList();
            QList<QUrl> urls;
            QByteArray fileManagerList = "copy";
            for (const Value& f : files ? *files : List()) {
                const QUrl url = QUrl::fromLocalFile(QString::fromStdString(textArg(f)));
                urls.push_back(url);
                fileManagerList += "\n" + url.toEncoded();
            }
            // A missing or non-list argument and an empty list end here alike, answering false
            // with the clipboard unchanged.
            if (!files || urls.isEmpty()) {
                debugPrint("ClipboardService.set_files: no files given");
                return reply.resolve(false);
            }
            // Not deleted here, because setMimeData hands ownership to the clipboard.
            auto* data = new QMimeData();
            data->setUrls(urls);
            // File managers paste from this target rather than the plain URI list.
            data->setData(QStringLiteral("x-special/gnome-copied-files"), fileManagerList);
            clipboard->setMimeData(data);
            return reply.resolve(true);
        }
        if (method == "get_files") {
            List out;
            // Web links are skipped, and a clipboard without local files answers an empty list,
            // not null.
            if (const QMimeData* data = clipboard->mimeData(); data && data->hasUrls())
                for (const QUrl& url : data->urls())
                    if (url.isLocalFile()) out.push_back(url.toLocalFile().toStdString());
            return reply.resolve(std::move(out));
        }
        unknownMethod(method);
    }
};

}  // namespace

QM_REGISTER_SERVICE("Clipboard",
                    [](const ControlPtr& c) -> std::shared_ptr<RuvoService> { return std::make_shared<ClipboardService>(c); });

}  // namespace qm
