// Image controls: Image, RawImage, CircleAvatar; and the loaders behind them (bytes, files,
// the network with a small cache, SVG pictures with a 1,024-entry cache).

#include "controls/image_loader.h"
#include "core/backend.h"
#include "core/data_channel.h"
#include "parsers/qt_conversions.h"
#include "parsers/control_parsers.h"
#include "parsers/image_filters.h"
#include "parsers/image_source.h"
#include "protocol/debug.h"
#include "render/control_widget.h"
#include "render/items/paint_items.h"
#include "render/items/painted_box.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QTimer>

#include <cmath>
#include <deque>
#include <list>
#include <unordered_map>

namespace qm {

// A control without a backend yields an empty URL, so callers need no check of their own.
QUrl mediaPageUrl(const Control& c) {
    auto b = c.backendOrNull();
    return b ? QUrl(QString::fromStdString(b->options().pageUrl)) : QUrl();
}

std::string mediaAssetsDir(const Control& c) {
    auto b = c.backendOrNull();
    return b ? b->options().assetsDir : std::string();
}

namespace {

// ---- decoded pictures --------------------------------------------------------------------------

Picture decodeRaster(const QByteArray& data, std::optional<int> cacheWidth = {}, std::optional<int> cacheHeight = {}) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, so a photo taken sideways comes out upright.
    reader.setAutoTransform(true);
    if (cacheWidth || cacheHeight) {
        // Decode at the requested size; one given side keeps the aspect ratio.
        const QSize full = reader.size();
        // Some formats cannot tell their size before decoding; the request is then passed over and
        // the picture is decoded at full size.
        if (full.isValid() && full.width() > 0 && full.height() > 0) {
            int w = cacheWidth.value_or(0);
            int h = cacheHeight.value_or(0);
            // A 400x200 picture with only a cache width of 100 gets the height 200 * 100 / 400 =
            // 50. With both sides given neither line runs, and the picture is stretched to exactly
            // that size. The lower bound of 1 keeps a very thin picture from vanishing.
            if (!w) w = std::max(1, full.width() * h / full.height());
            if (!h) h = std::max(1, full.height() * w / full.width());
            reader.setScaledSize(QSize(std::max(1, w), std::max(1, h)));
        }
    }
    Picture p;
    p.raster = reader.read();
    if (p.raster.isNull()) {
        p.error = reader.errorString().toStdString();
        // A failed picture thus carries a text in every case, which the callers put in their log
        // line and error box.
        if (p.error.empty()) p.error = "unknown image format";
    }
    return p;
}

// The parsed picture is held by a shared pointer because the cache, the loaders and the items on
// screen all refer to the same one.
Picture decodeSvg(const QByteArray& data) {
    Picture p;
    auto renderer = std::make_shared<QSvgRenderer>(data);
    if (renderer->isValid()) p.svg = std::move(renderer);
    else p.error = "invalid SVG data";
    return p;
}

// Makes a deep copy, so the result does not depend on how long the value's own bytes live.
QByteArray toQByteArray(const Value& bytes) {
    const Bytes& b = bytes.asBytes();
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// Parsed SVG pictures by normalised absolute path (or URL), least recently used dropped first.
class SvgCache {
public:
    // Counts entries, not memory: a large drawing weighs as much as a tiny one.
    static constexpr std::size_t kCapacity = 1024;
    static SvgCache& instance() {
        static SvgCache cache;
        return cache;
    }
    // A hit moves the entry to the front. Splicing relinks the list node without invalidating
    // iterators, so index_ needs no update.
    std::shared_ptr<QSvgRenderer> get(const QString& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }
    // A known key gets its picture replaced and moves to the front, so the list never holds a key
    // twice. A new key may push out the entry at the back, but items still showing that picture
    // keep it alive through their own pointer.
    void put(const QString& key, std::shared_ptr<QSvgRenderer> svg) {
        if (auto it = index_.find(key); it != index_.end()) {
            it->second->second = std::move(svg);
            order_.splice(order_.begin(), order_, it->second);
            return;
        }
        order_.emplace_front(key, std::move(svg));
        index_[key] = order_.begin();
        if (order_.size() > kCapacity) {
            // The index entry must go first, since its key is read from the list node that the
            // next line destroys.
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

private:
    // Front is the most recently used. index_ holds iterators into this list, so an entry has to
    // be added to or removed from both together.
    std::list<std::pair<QString, std::shared_ptr<QSvgRenderer>>> order_;
    std::unordered_map<QString, decltype(order_)::iterator> index_;
};

// The cleaned absolute path is the cache key, so "a/../b.svg" and "b.svg" share one entry. A
// cached SVG is answered without touching the disk; raster files are read and decoded on each
// call, as their result depends on the requested decode size.
Picture loadFile(const std::string& path, bool svg, const ImageOptions& options) {
    const QString absolute = QDir::cleanPath(QFileInfo(QString::fromStdString(path)).absoluteFilePath());
    if (svg)
        if (auto cached = SvgCache::instance().get(absolute)) return Picture{{}, cached, {}};
    std::string error;
    const std::optional<QByteArray> data = readPictureFile(absolute, error);
    if (!data) return Picture{{}, nullptr, "cannot open " + path + ": " + error};
    if (!svg) return decodeRaster(*data, options.cacheWidth, options.cacheHeight);
    Picture p = decodeSvg(*data);
    if (p.svg) SvgCache::instance().put(absolute, p.svg);
    return p;
}

// Network bytes by URL: requests for the same URL share one download; finished bodies are
// kept (up to a budget) so a rebuilt or repeated image does not fetch again.
class NetworkImages {
public:
    using Done = std::function<void(const QByteArray& body, const std::string& error)>;
    static NetworkImages& instance() {
        static NetworkImages* images = new NetworkImages();  // lives as long as the UI thread
        return *images;
    }

    // The pointer leads into the map and is good only until remember() next evicts something, so
    // use the body at once and do not store the pointer.
    const QByteArray* cached(const QUrl& url) {
        auto it = bodies_.find(url.toString());
        return it == bodies_.end() ? nullptr : &it->second;
    }

    // The first caller for a URL starts the download, and later ones only join its waiting list.
    // `done` runs later from the reply's signal, and only if `receiver` still exists then; this
    // lets a callback capture an object whose lifetime the receiver shares.
    void fetch(const QUrl& url, QObject* receiver, Done done) {
        const QString key = url.toString();
        auto& waiting = pending_[key];
        waiting.push_back({QPointer<QObject>(receiver), std::move(done)});
        if (waiting.size() > 1) return;
        QNetworkRequest request(url);
        // Milliseconds: a transfer that makes no progress for 30 seconds is aborted and ends as an
        // ordinary error.
        request.setTransferTimeout(30000);
        // Redirects are followed, except from https down to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = manager_.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, key] {
            reply->deleteLater();
            std::string error;
            QByteArray body;
            // Stays 0 for a reply that has no HTTP status, which is why the check below lets 0
            // pass and rejects only real codes outside 200 to 299.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply->error() != QNetworkReply::NoError) error = reply->errorString().toStdString();
            else if (status != 0 && (status < 200 || status >= 300)) error = "HTTP status " + std::to_string(status);
            else body = reply->readAll();
            // Stored before the callbacks run, so one that asks for the same URL again finds the
            // body in the cache, if it was small enough to keep.
            if (error.empty()) remember(key, body);
            // The list is moved out and its entry erased before any callback runs. A callback that
            // fetches the same URL after a failure then starts a new download instead of growing
            // the list being walked here.
            auto waiting = std::move(pending_[key]);
            pending_.erase(key);
            // All waiters get the same body and error; those whose receiver has been destroyed
            // meanwhile are skipped.
            for (auto& [who, done] : waiting)
                if (who) done(body, error);
        });
    }

private:
    static constexpr qsizetype kBudget = 64 * 1024 * 1024;
    void remember(const QString& key, const QByteArray& body) {
        // A body above a quarter of the budget (16 MiB) still reaches its waiters but is not kept,
        // so one huge picture cannot push out most of the others.
        if (body.size() > kBudget / 4) return;
        // PictureLoader::request() asks cached() before fetching, so a URL is stored only while it
        // is absent. total_ relies on this: storing a URL that is still present would count its
        // bytes twice.
        bodies_[key] = body;
        order_.push_back(key);
        total_ += body.size();
        // Drops the oldest stored bodies first; reading a body through cached() does not renew its
        // place.
        while (total_ > kBudget && !order_.empty()) {
            auto it = bodies_.find(order_.front());
            if (it != bodies_.end()) {
                total_ -= it->second.size();
                bodies_.erase(it);
            }
            order_.pop_front();
        }
    }
    QNetworkAccessManager manager_;
    // A key is present exactly while its download runs, and fetch() takes a list longer than one
    // as the sign that a download is already under way.
    std::unordered_map<QString, std::vector<std::pair<QPointer<QObject>, Done>>> pending_;
    std::unordered_map<QString, QByteArray> bodies_;
    std::deque<QString> order_;
    qsizetype total_ = 0;
};

// ---- drawing -------------------------------------------------------------------------------------

// The shared conversion, except that modes QPainter lacks (hue and the like) tint the image.
QPainter::CompositionMode compositionFor(BlendMode mode) {
    switch (mode) {
    case BlendMode::Hue:
    case BlendMode::Saturation:
    case BlendMode::Color:
    // SourceIn keeps the picture's transparency and replaces its colours with the filter's.
    case BlendMode::Luminosity: return QPainter::CompositionMode_SourceIn;
    default: return toCompositionMode(mode);
    }
}

// Where a picture of `image` size lands in `box` for a fit, centred.
QRectF fittedRect(BoxFit fit, QSizeF image, QSizeF box) {
    if (image.isEmpty()) return {};
    // A 200x100 picture in a 100x100 box gives sx = 0.5 and sy = 1. Contain takes the smaller and
    // lands at (0, 25) sized 100x50; Cover takes the larger and lands at (-50, 0) sized 200x100.
    // The result can thus reach outside the box, and the painter has to clip.
    const double sx = box.width() / image.width();
    const double sy = box.height() / image.height();
    QSizeF out = image;
    switch (fit) {
    case BoxFit::Fill: out = box; break;
    case BoxFit::Contain: out = image * std::min(sx, sy); break;
    case BoxFit::Cover: out = image * std::max(sx, sy); break;
    case BoxFit::FitWidth: out = image * sx; break;
    case BoxFit::FitHeight: out = image * sy; break;
    case BoxFit::None: break;
    // Like Contain but never enlarging: a 50x50 picture in a 100x100 box keeps its size and sits
    // at (25, 25).
    case BoxFit::ScaleDown: out = image * std::min(1.0, std::min(sx, sy)); break;
    }
    return QRectF(QPointF((box.width() - out.width()) / 2, (box.height() - out.height()) / 2), out);
}

// Everything about the drawing except the picture itself. An unset width or height leaves that
// side to be derived from the picture during layout.
struct PictureLook {
    BoxFit fit = BoxFit::ScaleDown;
    ImageRepeat repeat = ImageRepeat::NoRepeat;
    std::optional<ColorFilter> filter;
    bool smooth = true;
    BorderRadius radius;
    bool circle = false;
    std::optional<double> width;
    std::optional<double> height;
    bool operator==(const PictureLook&) const = default;
};

// A box that shows one picture. Sizes itself like an image: the given width and height,
// else the picture's own size (keeping its aspect ratio inside the constraints).
class PictureItem final : public PaintedBox {
    Q_OBJECT
public:
    using PaintedBox::PaintedBox;

    // Compares by identity, not by pixels: copies of a QImage share a cache key, while the same
    // file decoded twice counts as a new picture. That keeps the check cheap on every rebuild.
    void setPicture(const Picture& picture) {
        if (picture.raster.cacheKey() == picture_.raster.cacheKey() && picture.svg == picture_.svg) return;
        // Has to be worked out before picture_ is overwritten. A new picture of the same size only
        // repaints.
        const bool resized = picture.intrinsicSize() != picture_.intrinsicSize();
        picture_ = picture;
        if (resized) markNeedsLayout();
        repaint();
    }
    const Picture& picture() const { return picture_; }
    void setLook(const PictureLook& look) {
        if (look == look_) return;
        // Width and height are the only fields performLayout() reads; a change of fit, filter or
        // clip leaves the box as it is.
        if (look.width != look_.width || look.height != look_.height) markNeedsLayout();
        look_ = look;
        repaint();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        const QSizeF natural = picture_.intrinsicSize();
        // A missing side is marked by -1, and a negative size given by the control is treated the
        // same way.
        double w = look_.width.value_or(-1);
        double h = look_.height.value_or(-1);
        if (w < 0 && h < 0 && !natural.isEmpty()) {
            // Largest size of the picture's aspect ratio that fits, no larger than the picture.
            QSizeF s = natural;
            // A 400x200 picture under limits of 100x40 first becomes 100x50, which is still too
            // high, and then 80x40. The second step can only narrow it further, so the width limit
            // still holds.
            if (s.width() > c.maxWidth) s = {c.maxWidth, c.maxWidth * natural.height() / natural.width()};
            if (s.height() > c.maxHeight) s = {c.maxHeight * natural.width() / natural.height(), c.maxHeight};
            return c.constrain(s);
        }
        // One given side sets the other by the aspect ratio: height 50 for a 400x200 picture gives
        // width 100. Without a picture the missing side is 0, so nothing is divided by an empty
        // size.
        if (w < 0) w = (h >= 0 && !natural.isEmpty()) ? h * natural.width() / natural.height() : 0;
        if (h < 0) h = (!natural.isEmpty()) ? w * natural.height() / natural.width() : 0;
        return c.constrain({w, h});
    }
    bool hasContent() const override { return picture_.ok(); }

    void paint(QPainter& p, QSizeF box) const override {
        const QRectF dest = fittedRect(look_.fit, picture_.intrinsicSize(), box);
        p.setRenderHint(QPainter::SmoothPixmapTransform, look_.smooth);
        if (look_.circle || !look_.radius.isZero()) {
            QPainterPath clip;
            if (look_.circle) {
                clip.addEllipse(QRectF(QPointF(0, 0), box));
            } else {
                const Radius r = look_.radius.topLeft;
                clip.addRoundedRect(QRectF(QPointF(0, 0), box), r.x, r.y);
            }
            p.setClipPath(clip);
        } else {
            // Cover, None and repeated tiles can all reach past the box, so the plain case is
            // clipped too.
            p.setClipRect(QRectF(QPointF(0, 0), box));
        }
        // Tiles start at the fitted rectangle and step outwards along the repeated axes.
        const bool rx = look_.repeat == ImageRepeat::Repeat || look_.repeat == ImageRepeat::RepeatX;
        const bool ry = look_.repeat == ImageRepeat::Repeat || look_.repeat == ImageRepeat::RepeatY;
        // Counts the tiles needed before and after the fitted one. In a box 100 wide with a 30
        // wide tile at 35, both sides need ceil(35 / 30) = 2, so ix runs from -2 to 2 and covers
        // -25 to 125. The test for a positive width avoids dividing by zero when there is no
        // picture.
        const int nx0 = rx && dest.width() > 0 ? -static_cast<int>(std::ceil(dest.left() / dest.width())) : 0;
        const int nx1 = rx && dest.width() > 0 ? static_cast<int>(std::ceil((box.width() - dest.right()) / dest.width())) : 0;
        const int ny0 = ry && dest.height() > 0 ? -static_cast<int>(std::ceil(dest.top() / dest.height())) : 0;
        const int ny1 = ry && dest.height() > 0 ? static_cast<int>(std::ceil((box.height() - dest.bottom()) / dest.height())) : 0;
        for (int iy = ny0; iy <= ny1; ++iy)
            for (int ix = nx0; ix <= nx1; ++ix) drawOne(p, dest.translated(ix * dest.width(), iy * dest.height()));
    }

private:
    void drawOne(QPainter& p, const QRectF& rect) const {
        // Without a filter the picture goes straight to the target, which spares the extra layer.
        if (!look_.filter) {
            draw(p, rect);
            return;
        }
        // The tint composes with the picture alone, not with what lies behind it.
        QImage layer = transparentImage(rect.size(), p.device()->devicePixelRatioF());
        // There is nothing to paint on without a layer, so this tile is left out.
        if (layer.isNull()) return;
        {
            // The inner block ends this painter before the layer is drawn onto the target. The
            // picture goes in at the layer's own origin first, since the blend mode set after it
            // works on the pixels already there.
            QPainter lp(&layer);
            lp.setRenderHint(QPainter::SmoothPixmapTransform, look_.smooth);
            draw(lp, QRectF(QPointF(0, 0), rect.size()));
            lp.setCompositionMode(compositionFor(look_.filter->blendMode));
            lp.fillRect(QRectF(QPointF(0, 0), rect.size()), look_.filter->color);
        }
        p.drawImage(rect.topLeft(), layer);
    }

    void draw(QPainter& p, const QRectF& rect) const {
        // An SVG picture is rendered at the size it is shown, so it does not blur when enlarged as
        // a raster image does.
        if (!picture_.raster.isNull()) p.drawImage(rect, picture_.raster);
        else if (picture_.svg) picture_.svg->render(&p, rect);
    }

    Picture picture_;
    PictureLook look_;
};

}  // namespace

// ---- loading for a renderer ---------------------------------------------------------------------

QSizeF Picture::intrinsicSize() const {
    if (!raster.isNull()) return raster.size();
    if (svg) return svg->defaultSize();
    return {};
}

QImage Picture::toImage() const {
    // Returns the raster as it is, which for a failed picture is the null image the callers are
    // told to expect.
    if (!raster.isNull() || !svg) return raster;
    // A 100x60 picture is drawn on 200x120 pixels, and the ratio of 2 set at the end makes it
    // count as 100x60 again. A picture that states no size gets 512x512 pixels.
    const QSize size = svg->defaultSize().isValid() ? svg->defaultSize() * 2 : QSize(512, 512);
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and an SVG picture need not cover all of them.
    img.fill(Qt::transparent);
    QPainter p(&img);
    svg->render(&p);
    // Painting ends before the ratio is set, so the drawing above works in plain pixels and fills
    // the whole image.
    p.end();
    img.setDevicePixelRatio(2.0);
    return img;
}

namespace {

// When several loaders waited for one SVG download, the first to get here parses it and the rest
// take the parsed picture from the cache. Raster bodies are decoded once per loader, since each
// may ask for its own size.
Picture decodeBody(const QByteArray& body, bool svg, const QUrl& url, const ImageOptions& options) {
    if (!svg) return decodeRaster(body, options.cacheWidth, options.cacheHeight);
    const QString key = url.toString();
    if (auto cached = SvgCache::instance().get(key)) return Picture{{}, cached, {}};
    Picture p = decodeSvg(body);
    if (p.svg) SvgCache::instance().put(key, p.svg);
    return p;
}

// The identity of a plan's source, to tell a new source from a rebuild with the same one.
std::string planKey(const ImagePlan& plan) {
    // The prefix keeps the kinds of source apart, so a path can never equal a URL's key.
    switch (plan.kind) {
    case ImagePlan::Kind::SvgBytes:
    case ImagePlan::Kind::RasterBytes:
    case ImagePlan::Kind::InlineSvg: {
        // Address and size alone could match after the old bytes were freed and others placed at
        // the same spot; the hash of the contents tells those apart.
        const Bytes& b = plan.bytes.asBytes();
        return "b:" + std::to_string(reinterpret_cast<std::uintptr_t>(b.data())) + ":" + std::to_string(b.size()) + ":" +
               std::to_string(qHash(QByteArrayView(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()))));
    }
    case ImagePlan::Kind::SvgFile:
    case ImagePlan::Kind::RasterFile: return "f:" + plan.path;
    case ImagePlan::Kind::SvgNetwork:
    case ImagePlan::Kind::RasterNetwork: return "u:" + plan.url.toString().toStdString();
    case ImagePlan::Kind::Error: break;
    }
    return "e:" + plan.errorTitle + plan.errorText;
}

}  // namespace

void PictureLoader::request(const std::string& key, const std::function<Picture()>& local, const QUrl& url, bool svg,
                            const ImageOptions& options, std::function<void()> changed) {
    // The same key returns at once whatever became of it, so rebuilds neither repeat a running
    // download nor retry a source that failed.
    if (key == key_) return;
    key_ = key;
    ++generation_;
    // An empty URL marks a local source. It is loaded within this call, so the caller can read the
    // final state right after it, and `changed` is not called.
    if (!url.isValid() || url.isEmpty()) {
        finish(local());
        return;
    }
    // A body already in memory is decoded at once as well, so a repeated network image skips the
    // loading state and its fade.
    if (const QByteArray* body = NetworkImages::instance().cached(url)) {
        finish(decodeBody(*body, svg, url, options));
        return;
    }
    // picture_ is left alone while the download runs, so it still holds the previous source's
    // picture; gapless playback builds on that.
    state_ = State::Loading;
    // The reply compares this copy with the current count. If another source was asked for
    // meanwhile, the late body is dropped instead of replacing the newer picture.
    const int generation = generation_;
    // guard_ is destroyed together with the loader, which clears the receiver pointer kept by
    // fetch(), so the lambda never runs with a dangling `this`.
    NetworkImages::instance().fetch(url, &guard_, [this, generation, svg, url, options, changed](const QByteArray& body, const std::string& error) {
        if (generation != generation_) return;
        finish(error.empty() ? decodeBody(body, svg, url, options) : Picture{{}, nullptr, error});
        // Set before `changed`, so that the rebuild it asks for can find the flag and start the
        // fade.
        cameAsync_ = true;
        if (changed) changed();
    });
}

// The state follows from the picture alone. A failure replaces the earlier picture too, so its
// error text is what picture() returns afterwards.
void PictureLoader::finish(Picture p) {
    state_ = p.ok() ? State::Loaded : State::Failed;
    picture_ = std::move(p);
}

std::optional<QByteArray> readPictureFile(const QString& path, std::string& error) {
    // Asked before opening, since opening a pipe already waits for a writer.
    const QFileInfo info(path);
    // A missing path passes this test on purpose: the open below then fails and supplies the
    // system's own error text.
    if (info.exists() && !info.isFile()) {
        error = "not a regular file";
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString().toStdString();
        return std::nullopt;
    }
    return file.readAll();
}

void requestPlan(PictureLoader& loader, const ImagePlan& plan, std::function<void()> changed) {
    const bool svg = plan.isSvg();
    const bool network = plan.kind == ImagePlan::Kind::SvgNetwork || plan.kind == ImagePlan::Kind::RasterNetwork;
    // The lambda holds `plan` by reference. This works because request() runs it, if at all,
    // before returning and never stores it; the network callback gets copies instead.
    loader.request(planKey(plan), [&plan, svg]() -> Picture {
        switch (plan.kind) {
        case ImagePlan::Kind::SvgBytes:
        case ImagePlan::Kind::InlineSvg: return decodeSvg(toQByteArray(plan.bytes));
        case ImagePlan::Kind::RasterBytes: return decodeRaster(toQByteArray(plan.bytes), plan.options.cacheWidth, plan.options.cacheHeight);
        case ImagePlan::Kind::SvgFile:
        case ImagePlan::Kind::RasterFile: return loadFile(plan.path, svg, plan.options);
        // Reached by network plans whose URL is empty or invalid, as request() treats those as
        // local. They end as Failed instead of loading forever.
        default: return Picture{{}, nullptr, "nothing to load"};
        }
    }, network ? plan.url : QUrl(), svg, plan.options, std::move(changed));
}

namespace {

PictureLook lookFor(const ImagePlan& plan) {
    PictureLook look;
    // An SVG picture grows to fill its box by default, while a raster image is only ever shrunk.
    look.fit = plan.options.fit.value_or(plan.isSvg() ? BoxFit::Contain : BoxFit::ScaleDown);
    look.repeat = plan.options.repeat;
    look.smooth = plan.options.filterQuality != FilterQuality::None;
    look.width = plan.options.width;
    look.height = plan.options.height;
    if (plan.isSvg()) {
        look.filter = plan.svgColorFilter;
    } else if (plan.options.color) {
        // A colour without a blend mode uses SrcIn, which paints the picture's shape in that
        // colour.
        look.filter = ColorFilter{*plan.options.color, plan.options.colorBlendMode.value_or(BlendMode::SrcIn)};
    }
    return look;
}

QUrl pageUrlOf(const Control& c) { return mediaPageUrl(c); }
std::string assetsDirOf(const Control& c) { return mediaAssetsDir(c); }

std::function<void()> rebuildLater(BuildContext& ctx) {
    // Held weakly, because a download may finish after the widget has gone; the callback then does
    // nothing.
    QPointer<ControlWidget> widget(&ctx.widget());
    return [widget] {
        if (widget) widget->markNeedsBuild();
    };
}

// ---- Image -----------------------------------------------------------------------------------------

class ImageControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const ThemeColors* theme = ctx.themeColors();
        if (c.get("src").isNull()) return ctx.layoutControl(ctx.errorBox("Image must have \"src\" specified."));

        // 1. Options, read once.
        ImageOptions options;
        options.width = getDouble(c, "width", std::nullopt);
        options.height = getDouble(c, "height", std::nullopt);
        options.fit = getBoxFit(c, "fit");
        options.repeat = getImageRepeat(c, "repeat").value_or(ImageRepeat::NoRepeat);
        options.color = getColor(c, "color", theme);
        options.colorBlendMode = getBlendMode(c, "color_blend_mode");
        options.filterQuality = getFilterQuality(c, "filter_quality", FilterQuality::Medium).value_or(FilterQuality::Medium);
        options.antiAlias = getBool(c, "anti_alias", false);
        options.gaplessPlayback = getBool(c, "gapless_playback", false);
        // Zero and negative values are ignored, so the picture is decoded at its full size.
        if (auto w = c.getOptional<std::int64_t>("cache_width"); w && *w > 0) options.cacheWidth = static_cast<int>(*w);
        if (auto h = c.getOptional<std::int64_t>("cache_height"); h && *h > 0) options.cacheHeight = static_cast<int>(*h);
        const bool hasPlaceholder = !c.get("placeholder_src").isNull();
        options.fade = parseImageFade(hasPlaceholder, c.get("fade_in_animation"), c.get("placeholder_fade_out_animation"));
        const auto radius = getBorderRadius(c, "border_radius");

        // 2. The plan; a source that cannot even be planned is an error at once.
        const ImagePlan plan = planImage(c.get("src"), options, pageUrlOf(c), assetsDirOf(c));
        if (plan.kind == ImagePlan::Kind::Error) return ctx.layoutControl(failure(ctx, plan.errorTitle, plan.errorText, plan.useCallerError));

        // 3. Load (at once, or in the background for the network).
        const Picture previous = loader_.picture();
        requestPlan(loader_, plan, rebuildLater(ctx));
        if (loader_.state() == PictureLoader::State::Failed) {
            // Bytes handed over directly report a decode error in the standard box, while a file
            // or URL that fails may show the control's error_content instead.
            const bool decodeOfBytes = plan.kind == ImagePlan::Kind::RasterBytes || plan.kind == ImagePlan::Kind::SvgBytes;
            debugPrint("Image: failed to load: " + loader_.picture().error);
            if (decodeOfBytes) return ctx.layoutControl(failure(ctx, std::string(kImageDecodeErrorTitle) + loader_.picture().error, {}, false));
            return ctx.layoutControl(failure(ctx, "Error loading image", loader_.picture().error, true));
        }

        auto* picture = ctx.item<PictureItem>("image");
        PictureLook look = lookFor(plan);
        if (radius) look.radius = *radius;
        picture->setLook(look);
        const bool loading = loader_.state() == PictureLoader::State::Loading;
        // While a new source loads, the item is cleared, or under gapless playback keeps showing
        // the previous picture.
        if (!loading) picture->setPicture(loader_.picture());
        else if (!options.gaplessPlayback) picture->setPicture(Picture{});
        else if (previous.ok()) picture->setPicture(previous);

        // 4. A fade: the picture comes in over its duration when it arrives later than asked.
        if (options.fade && loader_.takeCameAsync()) {
            // takeCameAsync() clears the flag as it reads it, so later rebuilds do not start the
            // fade again. The animation belongs to the item and goes with it if the item is
            // destroyed first.
            auto* anim = new QPropertyAnimation(picture, "opacity", picture);
            anim->setStartValue(0.0);
            anim->setEndValue(1.0);
            anim->setDuration(static_cast<int>(options.fade->fadeInDuration.millis()));
            anim->start(QAbstractAnimation::DeleteWhenStopped);
        }

        // 5. While loading, the placeholder (bytes or a file: nothing that loads itself) sits in its place.
        if (loading && hasPlaceholder) {
            // Starts from the image's own options, so the placeholder has the same width and
            // height and the layout does not jump when the picture arrives.
            ImageOptions placeholderOptions = options;
            // The placeholder's own fit comes first, then the image's, then Contain.
            placeholderOptions.fit = getBoxFit(c, "placeholder_fit").value_or(options.fit.value_or(BoxFit::Contain));
            const ImagePlan ph = planImage(c.get("placeholder_src"), placeholderOptions, pageUrlOf(c), assetsDirOf(c));
            if (ph.kind != ImagePlan::Kind::Error) {
                requestPlan(placeholder_, ph, rebuildLater(ctx));
                if (placeholder_.state() == PictureLoader::State::Loaded) {
                    auto* pitem = ctx.item<PictureItem>("placeholder");
                    PictureLook plook = lookFor(ph);
                    if (radius) plook.radius = *radius;
                    pitem->setLook(plook);
                    pitem->setPicture(placeholder_.picture());
                    // Takes the place of the image item for this build. If the placeholder could
                    // not be loaded, the code falls through and returns the image item.
                    return ctx.layoutControl(pitem);
                }
            }
        }
        return ctx.layoutControl(picture);
    }

private:
    BoxItem* failure(BuildContext& ctx, const std::string& title, const std::string& text, bool callerMayShow) {
        // A custom error_content is used only where the caller allows it and it really builds;
        // otherwise the standard box shows the title and text.
        if (callerMayShow && !ctx.control()->get("error_content").isNull())
            if (BoxItem* custom = ctx.buildWidget("error_content")) return custom;
        return ctx.errorBox(title, text);
    }

    // Two loaders, so that asking for the placeholder does not change the key or generation of the
    // main request and cause its reply to be dropped.
    PictureLoader loader_;
    PictureLoader placeholder_;
};

// ---- RawImage -------------------------------------------------------------------------------------

// Frames pushed by the backend over a "frames" data channel: decoded one after another,
// each acknowledged with 0xFF once handled; while the app is hidden only the newest is kept.
class RawImageControl final : public ControlRenderer {
public:
    RawImageControl(const WidgetKey& key, const ControlPtr& control) : ControlRenderer(key, control) {}
    ~RawImageControl() override {
        // Both connections run lambdas that capture `this` without a receiver object, so Qt would
        // not cut them on its own; the same goes for the channel's listener.
        QObject::disconnect(stateConnection_);
        QObject::disconnect(windowConnection_);
        if (channel_) {
            channel_->unlisten(listener_);
            channel_->close();
        }
    }

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        widget_ = &ctx.widget();
        // The channel is opened by the first build only, so later rebuilds keep the same channel
        // and listener.
        if (!opened_) open(ctx);

        auto* picture = ctx.item<PictureItem>("image");
        PictureLook look;
        look.fit = getBoxFit(c, "fit").value_or(BoxFit::Contain);
        look.smooth = getFilterQuality(c, "filter_quality", FilterQuality::Low).value_or(FilterQuality::Low) != FilterQuality::None;
        const double scale = getDouble(c, "scale", 1.0);
        Picture shown{current_, nullptr, {}};
        if (!current_.isNull() && scale > 0 && scale != 1.0) shown.raster.setDevicePixelRatio(scale);
        picture->setLook(look);
        picture->setPicture(shown);
        return ctx.layoutControl(picture);
    }

private:
    void open(BuildContext& ctx) {
        // Set before anything can return early, so a build without a backend or channel is not
        // followed by another attempt.
        opened_ = true;
        auto control = ctx.control();
        auto backend = control->backendOrNull();
        if (!backend) return;
        channel_ = backend->openDataChannel();
        if (!channel_) return;
        listener_ = channel_->listen([this](std::span<const std::uint8_t> message) { onMessage(message); });
        stateConnection_ = QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged,
                                            [this](Qt::ApplicationState) { showHiddenFrame(); });
        // Sent only after listen() is in place, so the frames the backend sends in answer find
        // their listener.
        control->triggerEvent("data_channel_open", Map{{"channel_name", "frames"}, {"channel_id", channel_->id()}});
    }

    // Hidden: the app is hidden or suspended, or our window is hidden or minimised.
    bool windowVisible() {
        const Qt::ApplicationState s = QGuiApplication::applicationState();
        if (s == Qt::ApplicationHidden || s == Qt::ApplicationSuspended) return false;
        QQuickWindow* w = widget_ ? widget_->window() : nullptr;
        // Without a window yet there is nothing to call hidden, so frames are accepted as usual.
        if (!w) return true;
        // The control may move to another window, so the connection is made again for the one it
        // is in now. This happens lazily, whenever visibility is asked for.
        if (w != watchedWindow_) {
            QObject::disconnect(windowConnection_);
            watchedWindow_ = w;
            windowConnection_ = QObject::connect(w, &QWindow::visibilityChanged, [this](QWindow::Visibility) { showHiddenFrame(); });
        }
        const QWindow::Visibility v = w->visibility();
        return v != QWindow::Hidden && v != QWindow::Minimized;
    }

    void showHiddenFrame() {
        // The signals that lead here fire on hiding as well as on showing, hence the second test.
        if (!hiddenFrame_ || !windowVisible()) return;
        // Shown without a second acknowledgement: it was acknowledged when it arrived.
        queue_.push_back({std::move(*hiddenFrame_), false});
        // Moving the bytes out leaves the optional engaged, so it must be reset or the emptied
        // frame would be queued again later.
        hiddenFrame_.reset();
        drain();
    }

    void onMessage(std::span<const std::uint8_t> message) {
        if (message.empty()) return;
        // Copied because a frame may wait in the queue or in hiddenFrame_ after this call has
        // returned.
        QByteArray copy(reinterpret_cast<const char*>(message.data()), static_cast<qsizetype>(message.size()));
        if (!windowVisible()) {
            // A newer frame overwrites the one held, yet each is acknowledged at once, so the
            // sender is not left waiting while nothing is drawn.
            hiddenFrame_ = std::move(copy);
            acknowledge();
            return;
        }
        queue_.push_back({std::move(copy), true});
        drain();
    }

    // Frames are applied strictly in arrival order; the queue makes re-entrant deliveries wait.
    void drain() {
        // If handling a frame delivers another one, the inner call returns here and the outer loop
        // picks the new frame up in its turn.
        if (draining_) return;
        draining_ = true;
        while (!queue_.empty()) {
            // The frame is moved out and popped before it is applied, so the queue can grow
            // meanwhile without touching the entry in use.
            auto [frame, ack] = std::move(queue_.front());
            queue_.pop_front();
            apply(frame);
            // Sent even when apply() rejected the frame, so a broken one does not stall the
            // sender.
            if (ack) acknowledge();
        }
        draining_ = false;
    }

    void apply(const QByteArray& frame) {
        if (frame.size() <= 1) return;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.constData());
        // The first byte chooses the handling and the rest is payload. Offsets passed to u32 count
        // from the payload's start, hence the extra 1 inside it.
        const std::uint8_t opcode = bytes[0];
        const qsizetype payload = frame.size() - 1;
        switch (opcode) {
        case 1: {
            if (payload == 0) {
                debugPrint("RawImage: skipping empty image bytes");
                return;
            }
            Picture p = decodeRaster(frame.mid(1));
            // A frame that cannot be decoded leaves the image already on screen in place.
            if (!p.ok()) {
                debugPrint("RawImage: decode failed (" + std::to_string(payload) + " bytes): " + p.error);
                return;
            }
            show(std::move(p.raster));
            return;
        }
        case 3: show(QImage()); return;
        case 4: {
            // Reads four bytes with the lowest first: 00 02 00 00 is 512. A payload that is too
            // short yields 0, which the size check below rejects.
            auto u32 = [&](int at) -> std::uint64_t {
                if (payload < at + 4) return 0;
                return std::uint64_t(bytes[1 + at]) | std::uint64_t(bytes[2 + at]) << 8 | std::uint64_t(bytes[3 + at]) << 16 |
                       std::uint64_t(bytes[4 + at]) << 24;
            };
            const std::uint64_t w = u32(0);
            const std::uint64_t h = u32(4);
            // What remains after two 4-byte sizes; a 2x2 frame has 24 payload bytes, of which 16
            // are pixels. The product is formed in 64 bits because the largest allowed frame,
            // 32768x32768 at 4 bytes, is 2^32 and would wrap to 0 in 32.
            const std::int64_t pixels = payload - 8;
            // Width and height come from outside: checked before any size is trusted.
            if (w == 0 || h == 0 || w > 32768 || h > 32768 || pixels != static_cast<std::int64_t>(w * h * 4)) {
                debugPrint("RawImage: bad raw frame " + std::to_string(pixels) + " != " + std::to_string(w) + "*" +
                           std::to_string(h) + "*4");
                return;
            }
            QImage img(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGBA8888);
            // Pixels start at byte 9, after the opcode and the two sizes. Copying by row lets
            // QImage decide where each of its rows begins.
            for (std::uint64_t y = 0; y < h; ++y)
                std::memcpy(img.scanLine(static_cast<int>(y)), bytes + 9 + y * w * 4, w * 4);
            show(std::move(img));
            return;
        }
        default: {
            static const char* hex = "0123456789abcdef";
            debugPrint(std::string("RawImage: unknown data-channel opcode 0x") + hex[opcode >> 4] + hex[opcode & 15]);
            return;
        }
        }
    }

    void show(QImage image) {
        // The old image stays referenced by the scene graph's texture until the next frame.
        current_ = std::move(image);
        // Only stores the image and asks for a rebuild; build() is what hands it to the item.
        if (widget_) widget_->markNeedsBuild();
    }

    void acknowledge() {
        static constexpr std::uint8_t kAck = 0xFF;
        if (channel_) channel_->send(std::span<const std::uint8_t>(&kAck, 1));
    }

    QPointer<ControlWidget> widget_;
    std::shared_ptr<DataChannel> channel_;
    DataChannel::ListenerId listener_ = 0;
    QMetaObject::Connection stateConnection_;
    QMetaObject::Connection windowConnection_;
    QPointer<QQuickWindow> watchedWindow_;
    bool opened_ = false;
    // The flag tells whether the frame still owes an acknowledgement; frames held back while
    // hidden were acknowledged on arrival.
    std::deque<std::pair<QByteArray, bool>> queue_;
    bool draining_ = false;
    std::optional<QByteArray> hiddenFrame_;
    QImage current_;
};

// ---- CircleAvatar ---------------------------------------------------------------------------------

// A filled circle with an optional background and foreground image and a centred child.
class AvatarItem final : public PaintedBox {
    Q_OBJECT
public:
    struct Look {
        double diameter = 40.0;
        QColor color;
        bool operator==(const Look&) const = default;
    };
    using PaintedBox::PaintedBox;
    void setLook(const Look& look) {
        if (look == look_) return;
        // A colour change repaints only, while a new diameter also moves the centred children.
        if (look.diameter != look_.diameter) markNeedsLayout();
        look_ = look;
        repaint();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        const QSizeF s = c.constrain({look_.diameter, look_.diameter});
        // Children may be smaller than the circle but not larger. In a 40 px circle a child of
        // 16x20 is placed at (12, 10).
        for (BoxItem* child : boxChildren()) {
            const QSizeF cs = child->layout(BoxConstraints::loose(s));
            placeChild(child, {(s.width() - cs.width()) / 2, (s.height() - cs.height()) / 2});
        }
        return s;
    }
    bool hasContent() const override { return look_.color.isValid(); }
    void paint(QPainter& p, QSizeF size) const override {
        p.setPen(Qt::NoPen);
        p.setBrush(look_.color);
        p.drawEllipse(QRectF(QPointF(0, 0), size));
    }

private:
    Look look_;
};

class CircleAvatarControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const ThemeColors* theme = ctx.themeColors();
        // Looks a colour up by role and uses the given fallback when there is no theme or the
        // theme lacks that role.
        auto role = [&](std::string_view name, QColor fallback) {
            if (theme)
                if (auto v = theme->roleColor(name)) return *v;
            return fallback;
        };
        // Radius, then the limits; without any of them the standard 40 px circle.
        double radius = getDouble(c, "radius", 20.0);
        // The upper limit is applied last and so wins a conflict: radius 20 with a minimum of 30
        // and a maximum of 25 ends at 25. A negative result becomes 0.
        if (auto mn = getDouble(c, "min_radius", std::nullopt)) radius = std::max(radius, *mn);
        if (auto mx = getDouble(c, "max_radius", std::nullopt)) radius = std::min(radius, *mx);
        radius = std::max(0.0, radius);

        AvatarItem::Look look;
        look.diameter = radius * 2;
        const bool hasBackground = !c.get("background_image_src").isNull();
        look.color = getColor(c, "bgcolor", theme).value_or(role("primarycontainer", QColor(0xEA, 0xDD, 0xFF)));
        auto* avatar = ctx.item<AvatarItem>("avatar");
        avatar->setLook(look);

        // Filled in the order background, foreground, content.
        std::vector<BoxItem*> children;
        // Adds an item only once the image is loaded. A failure sends one event and adds nothing,
        // so the coloured circle remains; a running download adds nothing yet and asks for a
        // rebuild when it finishes.
        auto addImage = [&](const char* prop, PictureLoader& loader, const char* slot, const char* which, bool& reported) {
            const Value& src = c.get(prop);
            if (src.isNull()) return;
            const ImagePlan plan = planImage(src, ImageOptions{}, pageUrlOf(c), assetsDirOf(c));
            // A source that could not be planned is not requested, so the loader keeps its earlier
            // state and the test below must look at the plan first.
            if (plan.kind != ImagePlan::Kind::Error) requestPlan(loader, plan, rebuildLater(ctx));
            if (plan.kind == ImagePlan::Kind::Error || loader.state() == PictureLoader::State::Failed) {
                // Reported once per source; a rebuild of the same failure says nothing new.
                if (!reported) {
                    reported = true;
                    ctx.control()->triggerEvent("image_error", which);
                }
                return;
            }
            // Cleared as soon as the source is loading or loaded, so a later failure is reported
            // again.
            reported = false;
            if (loader.state() != PictureLoader::State::Loaded) return;
            auto* item = ctx.item<PictureItem>(slot);
            PictureLook pl;
            // Cover together with the round clip fills the whole circle, whatever the picture's
            // aspect ratio.
            pl.fit = BoxFit::Cover;
            pl.circle = true;
            pl.width = look.diameter;
            pl.height = look.diameter;
            item->setLook(pl);
            item->setPicture(loader.picture());
            children.push_back(item);
        };
        if (hasBackground) addImage("background_image_src", background_, "background", "background", backgroundReported_);
        addImage("foreground_image_src", foreground_, "foreground", "foreground", foregroundReported_);

        const Value& content = c.get("content");
        // A plain string becomes a 16 px text in the avatar's colour; anything else that is not
        // null is built as a child control.
        if (content.isString()) {
            auto* text = ctx.item<TextItem>("text");
            TextStyleSpec style;
            style.size = 16;
            style.color = getColor(c, "color", theme).value_or(role("onprimarycontainer", QColor(0x21, 0x00, 0x5D)));
            text->setStyle(style);
            text->setText(QString::fromStdString(content.asString()));
            children.push_back(text);
        } else if (!content.isNull()) {
            if (BoxItem* child = ctx.buildWidget("content")) children.push_back(child);
        }
        // Runs on every build with the full list, so an image or content that has gone is no
        // longer among the children.
        avatar->setBoxChildren(children);
        return ctx.layoutControl(avatar);
    }

private:
    PictureLoader background_;
    PictureLoader foreground_;
    // One flag per image, so a failure of the background does not silence the event for the
    // foreground.
    bool backgroundReported_ = false;
    bool foregroundReported_ = false;
};

}  // namespace

QM_REGISTER_RENDERER(ImageControl);
QM_REGISTER_RENDERER(RawImageControl);
QM_REGISTER_RENDERER(CircleAvatarControl);

}  // namespace qm

#include "images.moc"
