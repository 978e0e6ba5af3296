#pragma once
// The image loader every image-showing renderer shares: bytes, files, the network (one
// download per URL, finished bodies kept up to a budget) and SVG pictures (parsed once
// per file or URL).

#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "parsers/image_source.h"

class QSvgRenderer;

namespace qm {

// What a source decodes to: a raster image, an SVG picture, or the failure's text.
struct Picture {
    QImage raster;
    std::shared_ptr<QSvgRenderer> svg;
    std::string error;
    bool ok() const { return !raster.isNull() || svg; }
    QSizeF intrinsicSize() const;
    // The picture as one image; an SVG picture is drawn at twice its own size so that
    // boxes larger than that stay sharp. Null when the picture failed.
    QImage toImage() const;
};

// One renderer's view of its source: what was asked for, and what came of it.
class PictureLoader {
public:
    enum class State { Idle, Loading, Loaded, Failed };

    // Starts loading when `key` differs from the last request. Local sources load at once;
    // network ones call `changed` when they finish (not after the loader is gone).
    void request(const std::string& key, const std::function<Picture()>& local, const QUrl& url, bool svg,
                 const ImageOptions& options, std::function<void()> changed);
    State state() const { return state_; }
    const Picture& picture() const { return picture_; }
    // Counts the sources asked for; a new value means a new source.
    int generation() const { return generation_; }
    // True once, after a picture that arrived later than the build that asked for it.
    bool takeCameAsync() { return std::exchange(cameAsync_, false); }

private:
    void finish(Picture p);

    QObject guard_;
    std::string key_;
    int generation_ = 0;
    State state_ = State::Idle;
    Picture picture_;
    bool cameAsync_ = false;
};

// Asks `loader` for the source `plan` describes; `changed` runs when a download finishes.
void requestPlan(PictureLoader& loader, const ImagePlan& plan, std::function<void()> changed);

// The bytes of a picture file, or empty with `error` set. Only a regular file is read: a
// device or a pipe named as a source never ends or never answers, and the window would freeze.
std::optional<QByteArray> readPictureFile(const QString& path, std::string& error);

}  // namespace qm
