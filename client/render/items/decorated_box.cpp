#include "render/items/decorated_box.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QtQuick/private/qquickitem_p.h>
#include <QtQuick/private/qsgadaptationlayer_p.h>
#include <QtQuick/private/qsgcontext_p.h>

#include <algorithm>
#include <cmath>

#include "parsers/qt_conversions.h"
#include "render/items/focus_ring.h"
#include "render/items/paint_support.h"

namespace qm {

namespace {

// A blur radius as the gaussian's standard deviation (the usual conversion for shadows).
double sigmaOf(double blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0.0; }

// How far a shadow's blur reaches beyond its shape.
double blurExtent(double sigma) { return sigma > 0 ? std::ceil(3.0 * sigma) : 0.0; }

BorderRadius inflated(BorderRadius r, double by) {
    for (Radius* rad : {&r.topLeft, &r.topRight, &r.bottomLeft, &r.bottomRight})
        *rad = {std::max(0.0, rad->x + by), std::max(0.0, rad->y + by)};
    return r;
}

// The shape of a shadow: the box moved by the offset and grown by the spread.
QPainterPath shadowPath(const BoxPaint& paint, const BoxShadow& s, QSizeF size) {
    const QRectF r = QRectF(QPointF(0, 0), size).translated(s.offset).adjusted(-s.spreadRadius, -s.spreadRadius,
                                                                               s.spreadRadius, s.spreadRadius);
    if (paint.circle) {
        const double d = std::min(size.width(), size.height()) + 2 * s.spreadRadius;
        QPainterPath path;
        path.addEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
        return path;
    }
    return roundedPath(r, inflated(paint.radius, s.spreadRadius));
}

void paintShadow(QPainter& p, const BoxPaint& paint, const BoxShadow& s, QSizeF size) {
    const QPainterPath shape = shadowPath(paint, s, size);
    const double sigma = sigmaOf(s.blurRadius);
    if (sigma <= 0) {
        if (s.blurStyle != BlurStyle::Inner) p.fillPath(shape, s.color);
        return;
    }
    // The shape is drawn into a small image of its own, blurred once and laid under the box.
    const double ext = blurExtent(sigma);
    const QRectF area = shape.boundingRect().adjusted(-ext, -ext, ext, ext);
    // A wide blur loses nothing when done at a fraction of the resolution and scaled up.
    const qreal deviceDpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const double sigmaPx = sigma * deviceDpr;
    const double scale = deviceDpr / (sigmaPx >= 8 ? 4 : sigmaPx >= 3 ? 2 : 1);
    // Scaled by hand: painters do not take device pixel ratios below 1.
    const double w = std::ceil(area.width() * scale), h = std::ceil(area.height() * scale);
    // Non-finite or absurd extents (a shadow of nonsense values) have nothing sensible to draw.
    constexpr double kMaxSide = 32767;
    if (!(w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide)) return;
    QImage img(QSize(static_cast<int>(w), static_cast<int>(h)), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const auto begin = [&](QPainter& ip) {
        ip.setRenderHint(QPainter::Antialiasing);
        ip.scale(scale, scale);
        ip.translate(-area.topLeft());
    };
    {
        QPainter ip(&img);
        begin(ip);
        ip.fillPath(shape, s.color);
    }
    blurImage(img, sigma * scale, sigma * scale);
    {
        QPainter ip(&img);
        begin(ip);
        switch (s.blurStyle) {
        case BlurStyle::Normal: break;
        case BlurStyle::Solid: ip.fillPath(shape, s.color); break;
        case BlurStyle::Outer:
            ip.setCompositionMode(QPainter::CompositionMode_Clear);
            ip.fillPath(shape, Qt::black);
            break;
        case BlurStyle::Inner: {
            QPainterPath outside;
            outside.addRect(area);
            ip.setCompositionMode(QPainter::CompositionMode_Clear);
            ip.fillPath(outside.subtracted(shape), Qt::black);
            break;
        }
        }
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(area.topLeft(), QSizeF(img.width() / scale, img.height() / scale)), img);
    p.restore();
}

// The size an image of `input` takes in `box` under `fit`.
QSizeF fittedSize(BoxFit fit, QSizeF input, QSizeF box) {
    if (input.isEmpty()) return {};
    const double sx = box.width() / input.width();
    const double sy = box.height() / input.height();
    switch (fit) {
    case BoxFit::Fill: return box;
    case BoxFit::Contain: return input * std::min(sx, sy);
    case BoxFit::Cover: return input * std::max(sx, sy);
    case BoxFit::FitWidth: return input * sx;
    case BoxFit::FitHeight: return input * sy;
    case BoxFit::None: return input;
    case BoxFit::ScaleDown: return input * std::min(1.0, std::min(sx, sy));
    }
    return input;
}

void paintImage(QPainter& p, const ImagePaint& ip, const QRectF& box) {
    if (ip.image.isNull() || box.isEmpty()) return;
    QImage img = ip.image;
    if (ip.invertColors || ip.colorFilter) {
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (ip.invertColors) img.invertPixels();
        if (ip.colorFilter) {
            // The filter colour is the source, the image the destination.
            QPainter fp(&img);
            fp.setCompositionMode(toCompositionMode(ip.colorFilter->blendMode));
            fp.fillRect(img.rect(), ip.colorFilter->color);
        }
    }
    const double scale = ip.scale > 0 ? ip.scale : 1.0;
    const QSizeF input = QSizeF(img.size()) / (img.devicePixelRatio() * scale);
    const QSizeF out = fittedSize(ip.fit.value_or(BoxFit::ScaleDown), input, box.size());
    if (out.isEmpty()) return;
    const QRectF dest = ip.alignment.inscribe(out, box);
    p.save();
    p.setOpacity(p.opacity() * std::clamp(ip.opacity, 0.0, 1.0));
    p.setRenderHint(QPainter::SmoothPixmapTransform, ip.smooth);
    const bool repeatX = ip.repeat == ImageRepeat::Repeat || ip.repeat == ImageRepeat::RepeatX;
    const bool repeatY = ip.repeat == ImageRepeat::Repeat || ip.repeat == ImageRepeat::RepeatY;
    // Tiles start where the aligned image is and go both ways until the box is covered.
    const double x0 = repeatX ? dest.left() - std::ceil((dest.left() - box.left()) / out.width()) * out.width() : dest.left();
    const double y0 = repeatY ? dest.top() - std::ceil((dest.top() - box.top()) / out.height()) * out.height() : dest.top();
    const double x1 = repeatX ? box.right() : dest.left() + 0.5;
    const double y1 = repeatY ? box.bottom() : dest.top() + 0.5;
    for (double y = y0; y < y1; y += out.height())
        for (double x = x0; x < x1; x += out.width()) p.drawImage(QRectF(QPointF(x, y), out), img);
    p.restore();
}

void paintBorder(QPainter& p, const BoxPaint& paint, const QRectF& r, const QPainterPath& outer) {
    const auto& b = paint.border;
    const bool uniform = b[0] == b[1] && b[1] == b[2] && b[2] == b[3];
    QPainterPath gap;
    if (paint.topGap && paint.topGap->second > paint.topGap->first)
        gap.addRect(QRectF(paint.topGap->first, 0, paint.topGap->second - paint.topGap->first, b[1].width));
    if (uniform) {
        // The border lies inside the box: fill the ring between the outer and inner outlines.
        const double w = b[0].width;
        const QPainterPath ring =
            outer.subtracted(roundedPath(r.adjusted(w, w, -w, -w), inflated(paint.radius, -w), paint.circle));
        p.fillPath(gap.isEmpty() ? ring : ring.subtracted(gap), b[0].color);
        return;
    }
    // Sides of different looks: each side is a band along its edge.
    p.save();
    p.setClipPath(gap.isEmpty() ? outer : outer.subtracted(gap));
    p.fillRect(QRectF(0, 0, b[0].width, r.height()), b[0].color);
    p.fillRect(QRectF(0, 0, r.width(), b[1].width), b[1].color);
    p.fillRect(QRectF(r.width() - b[2].width, 0, b[2].width, r.height()), b[2].color);
    p.fillRect(QRectF(0, r.height() - b[3].width, r.width(), b[3].width), b[3].color);
    p.restore();
}

// The radii of a box blur run three times to approximate a gaussian of `sigma`.
std::array<int, 3> boxesFor(double sigma) {
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int wl = static_cast<int>(std::floor(ideal));
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12.0 * sigma * sigma - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0);
    const int m = static_cast<int>(std::round(mIdeal));
    std::array<int, 3> r{};
    for (int i = 0; i < 3; ++i) r[static_cast<std::size_t>(i)] = ((i < m ? wl : wu) - 1) / 2;
    return r;
}

// One box blur of radius `r` from `src` to `dst` (same size), along rows or down columns.
// Pixels beyond the edges count as transparent, so shapes fade out at the border. Columns
// are summed a whole row at a time so both passes walk memory in order.
void boxBlurPass(const QImage& src, QImage& dst, int r, bool horizontal) {
    const int w = src.width(), h = src.height();
    const auto* in = reinterpret_cast<const QRgb*>(src.constBits());
    auto* out = reinterpret_cast<QRgb*>(dst.bits());
    const qsizetype stride = src.bytesPerLine() / 4;
    const qsizetype outStride = dst.bytesPerLine() / 4;
    const int mul = (1 << 16) / (2 * r + 1);
    const auto avg = [mul](int sum) { return (sum * mul + (1 << 15)) >> 16; };
    if (horizontal) {
        for (int y = 0; y < h; ++y) {
            const QRgb* row = in + y * stride;
            QRgb* o = out + y * outStride;
            int sa = 0, sr = 0, sg = 0, sb = 0;
            for (int i = 0; i <= std::min(r, w - 1); ++i)
                sa += qAlpha(row[i]), sr += qRed(row[i]), sg += qGreen(row[i]), sb += qBlue(row[i]);
            for (int x = 0; x < w; ++x) {
                o[x] = qRgba(avg(sr), avg(sg), avg(sb), avg(sa));
                if (const int add = x + r + 1; add < w)
                    sa += qAlpha(row[add]), sr += qRed(row[add]), sg += qGreen(row[add]), sb += qBlue(row[add]);
                if (const int drop = x - r; drop >= 0)
                    sa -= qAlpha(row[drop]), sr -= qRed(row[drop]), sg -= qGreen(row[drop]), sb -= qBlue(row[drop]);
            }
        }
        return;
    }
    std::vector<int> sums(static_cast<std::size_t>(w) * 4, 0);
    const auto addRow = [&](int y, int sign) {
        const QRgb* row = in + y * stride;
        int* s = sums.data();
        for (int x = 0; x < w; ++x, s += 4) {
            s[0] += sign * qAlpha(row[x]);
            s[1] += sign * qRed(row[x]);
            s[2] += sign * qGreen(row[x]);
            s[3] += sign * qBlue(row[x]);
        }
    };
    for (int i = 0; i <= std::min(r, h - 1); ++i) addRow(i, 1);
    for (int y = 0; y < h; ++y) {
        QRgb* o = out + y * outStride;
        const int* s = sums.data();
        for (int x = 0; x < w; ++x, s += 4) o[x] = qRgba(avg(s[1]), avg(s[2]), avg(s[3]), avg(s[0]));
        if (y + r + 1 < h) addRow(y + r + 1, 1);
        if (y - r >= 0) addRow(y - r, -1);
    }
}

}  // namespace

EdgeInsets BoxPaint::overflow() const {
    EdgeInsets out;
    for (const BoxShadow& s : shadows) {
        const double reach = blurExtent(sigmaOf(s.blurRadius)) + s.spreadRadius;
        out.left = std::max(out.left, reach - s.offset.x());
        out.right = std::max(out.right, reach + s.offset.x());
        out.top = std::max(out.top, reach - s.offset.y());
        out.bottom = std::max(out.bottom, reach + s.offset.y());
    }
    for (double* side : {&out.left, &out.top, &out.right, &out.bottom}) *side = std::ceil(std::max(0.0, *side));
    return out;
}

BoxPaint boxPaintFromDecoration(const BoxDecoration& d) {
    BoxPaint paint;
    paint.color = d.color.value_or(QColor());
    paint.circle = d.shape == BoxShape::Circle;
    paint.radius = paint.circle ? BorderRadius{} : d.borderRadius.value_or(BorderRadius{});
    if (d.border) {
        auto side = [](const BorderSide& s) { return s.isNone() ? BorderSidePaint{} : BorderSidePaint{s.color, s.width}; };
        paint.border = {side(d.border->left), side(d.border->top), side(d.border->right), side(d.border->bottom)};
    }
    paint.gradient = d.gradient;
    paint.blendMode = d.blendMode;
    paint.shadows = d.shadows;
    return paint;
}

void paintBox(QPainter& p, const BoxPaint& paint, QSizeF size) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), size);
    for (const BoxShadow& s : paint.shadows) paintShadow(p, paint, s, size);
    const QPainterPath outer = roundedPath(r, paint.radius, paint.circle);
    p.save();
    if (paint.blendMode) p.setCompositionMode(toCompositionMode(*paint.blendMode));
    if (paint.color.isValid() && paint.color.alpha() > 0) p.fillPath(outer, paint.color);
    if (paint.gradient) p.fillPath(outer, paint.gradient->toBrush(r));
    p.restore();
    if (paint.image) {
        p.save();
        p.setClipPath(outer, Qt::IntersectClip);
        paintImage(p, *paint.image, r);
        p.restore();
    }
    if (paint.hasBorder()) paintBorder(p, paint, r, outer);
}

void blurImage(QImage& image, double sigmaX, double sigmaY) {
    if (image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal dpr = image.devicePixelRatio();
    QImage tmp(image.size(), QImage::Format_ARGB32_Premultiplied);
    // A blur wider than the image looks like one as wide (everything is spread out), and
    // keeps the radii in range however large (or NaN) a backend made it.
    const double widest = std::max(image.width(), image.height());
    for (auto [sigma, horizontal] : {std::pair{sigmaX, true}, std::pair{sigmaY, false}}) {
        if (!(sigma > 0.3)) continue;
        for (int r : boxesFor(std::min(sigma, widest))) {
            if (r <= 0) continue;
            boxBlurPass(image, tmp, r, horizontal);
            std::swap(image, tmp);
        }
    }
    image.setDevicePixelRatio(dpr);
}

// ---- layers drawn over the decoration: foreground and ink --------------------------------------

// An item over a box (sized by it, not laid out) that paints into one texture, again
// only when asked or resized.
class PaintedLayer : public QQuickItem {
public:
    explicit PaintedLayer(QQuickItem* parent) : QQuickItem(parent) {
        setFlag(ItemHasContents, true);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    void repaint() {
        dirty_ = true;
        update();
    }

protected:
    virtual bool hasContent() const = 0;
    // The painter is antialiased, its origin the layer's top-left corner.
    virtual void paint(QPainter& p) const = 0;

    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
        if (!hasContent() || width() <= 0 || height() <= 0) {
            delete old;
            return nullptr;
        }
        if (!dirty_ && old) return old;
        dirty_ = false;
        QImage img = transparentImage(size(), dprOf(this));
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            paint(p);
        }
        return imageNode(this, old, img, size());
    }
    void geometryChange(const QRectF& n, const QRectF& o) override {
        QQuickItem::geometryChange(n, o);
        if (n.size() != o.size()) repaint();
    }

private:
    bool dirty_ = true;
};

class DecoratedBoxItem::Layer final : public PaintedLayer {
public:
    using Painter = std::function<void(QPainter&, QSizeF)>;
    using PaintedLayer::PaintedLayer;
    void setPainter(Painter painter) {
        painter_ = std::move(painter);
        repaint();
    }

protected:
    bool hasContent() const override { return static_cast<bool>(painter_); }
    void paint(QPainter& p) const override { painter_(p, size()); }

private:
    Painter painter_;
};

namespace {

// One ripple: grows from the press point to the farthest corner, then fades once released.
struct Ripple {
    QPointF center;
    QElapsedTimer clock;
    qint64 releasedAt = -1;
    static constexpr int kGrowMs = 300;
    static constexpr int kFadeMs = 250;
    // 0 when the ripple is gone.
    double alpha() const {
        if (releasedAt < 0) return 1.0;
        const qint64 fadeStart = std::max<qint64>(releasedAt, kGrowMs / 2);
        return std::clamp(1.0 - static_cast<double>(clock.elapsed() - fadeStart) / kFadeMs, 0.0, 1.0);
    }
    double growth() const {
        const double t = std::min(1.0, static_cast<double>(clock.elapsed()) / kGrowMs);
        return 1.0 - (1.0 - t) * (1.0 - t);
    }
};

}  // namespace

struct InkState {
    std::optional<Ripple> ripple;
    QTimer ticker;
};

// ---- the box ---------------------------------------------------------------------------------------

DecoratedBoxItem::DecoratedBoxItem(QQuickItem* parent) : BoxItem(parent) {
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::NoButton);
    longPress_.setSingleShot(true);
    longPress_.setInterval(kLongPressMs);
    connect(&longPress_, &QTimer::timeout, this, [this] {
        longPressed_ = true;
        if (auto handler = onLongPress_) handler();
    });
}

void DecoratedBoxItem::setBoxPaint(const BoxPaint& paint) {
    if (paint == paint_) return;
    paint_ = paint;
    dirtyPaint_ = true;
    if (ink_) ink_->repaint();
    placeFocusRing();
    update();
}

void DecoratedBoxItem::setForegroundPaint(const BoxPaint& paint) {
    if (paint.isEmpty()) {
        delete foreground_;
        foreground_ = nullptr;
        return;
    }
    if (!foreground_) {
        foreground_ = new Layer(this);
        foreground_->setZ(2);  // above every child
        placeLayers();
    }
    foreground_->setPainter([paint](QPainter& p, QSizeF size) { paintBox(p, paint, size); });
}

void DecoratedBoxItem::setInk(QColor rippleColor, QColor hoverColor) {
    inkColor_ = rippleColor;
    hoverColor_ = hoverColor;
    if (!rippleColor.isValid()) {
        delete ink_;
        ink_ = nullptr;
        inkState_.reset();
        updateAcceptedButtons();
        return;
    }
    if (!ink_) {
        ink_ = new Layer(this);
        auto state = std::make_shared<InkState>();
        state->ticker.setInterval(16);
        QPointer<Layer> layer(ink_);
        QObject::connect(&state->ticker, &QTimer::timeout, ink_, [layer, weak = std::weak_ptr<InkState>(state)] {
            auto s = weak.lock();
            if (!s || !layer) return;
            if (s->ripple && s->ripple->alpha() <= 0) {
                s->ripple.reset();
                s->ticker.stop();
            }
            layer->repaint();
        });
        ink_->setPainter([this, state](QPainter& p, QSizeF size) {
            const QPainterPath shape = roundedPath(QRectF(QPointF(0, 0), size), paint_.radius, paint_.circle);
            p.setClipPath(shape);
            if (hovered_ && hoverColor_.isValid()) p.fillPath(shape, hoverColor_);
            if (!state->ripple) return;
            const Ripple& r = *state->ripple;
            double far = 0;
            for (QPointF corner : {QPointF(0, 0), QPointF(size.width(), 0), QPointF(0, size.height()),
                                   QPointF(size.width(), size.height())})
                far = std::max(far, std::hypot(corner.x() - r.center.x(), corner.y() - r.center.y()));
            QColor c = inkColor_;
            c.setAlphaF(c.alphaF() * r.alpha());
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            const double radius = far * r.growth();
            p.drawEllipse(r.center, radius, radius);
        });
        inkState_ = state;
        placeLayers();
    }
    updateAcceptedButtons();
    ink_->repaint();
}

void DecoratedBoxItem::setPadding(const EdgeInsets& padding) {
    if (padding == padding_) return;
    padding_ = padding;
    markNeedsLayout();
}

void DecoratedBoxItem::setChildAlignment(std::optional<Alignment> alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    markNeedsLayout();
}

void DecoratedBoxItem::setClipChildren(bool clip) { setClip(clip); }

void DecoratedBoxItem::updateAcceptedButtons() {
    const bool any = onClick_ || onPress_ || onLongPress_;
    setAcceptedMouseButtons(any ? Qt::LeftButton : Qt::NoButton);
    setAcceptHoverEvents(static_cast<bool>(onHover_) || (ink_ && hoverColor_.isValid()));
}

void DecoratedBoxItem::setOnClick(std::function<void()> onClick) {
    onClick_ = std::move(onClick);
    updateAcceptedButtons();
    if (onClick_) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
    // What a mouse can click, the keyboard can reach.
    setActiveFocusOnTab(static_cast<bool>(onClick_));
    if (!onClick_ && ring_) ring_->setShown(false);
}

void DecoratedBoxItem::setFocusRingColor(const QColor& color) {
    ringColor_ = color;
    if (ring_ && color.isValid()) ring_->setColor(color);
}

void DecoratedBoxItem::placeFocusRing() {
    if (!ring_) return;
    const QRectF shape(0, 0, width(), height());
    if (!clip()) {
        ring_->surround(shape, paint_.radius, paint_.circle);
        return;
    }
    // A box that clips its children would cut away a ring around it: the ring runs along
    // the inside of its edge instead.
    const double in = FocusRingItem::kWidth + FocusRingItem::kGap;
    const auto shrunk = [in](const Radius& r) {
        return r.isZero() ? r : Radius::elliptical(std::max(0.0, r.x - in), std::max(0.0, r.y - in));
    };
    const BorderRadius& r = paint_.radius;
    ring_->surround(shape.adjusted(in, in, -in, -in),
                    BorderRadius{shrunk(r.topLeft), shrunk(r.topRight), shrunk(r.bottomLeft), shrunk(r.bottomRight)},
                    paint_.circle);
}

void DecoratedBoxItem::focusInEvent(QFocusEvent* e) {
    BoxItem::focusInEvent(e);
    if (!onClick_) return;
    if (!ring_) {
        ring_ = new FocusRingItem(this);
        ring_->setZ(1);
        if (ringColor_.isValid()) ring_->setColor(ringColor_);
    }
    placeFocusRing();
    ring_->focusChanged(true, e->reason());
}

void DecoratedBoxItem::focusOutEvent(QFocusEvent* e) {
    BoxItem::focusOutEvent(e);
    keyPressed_ = false;
    if (ring_) ring_->focusChanged(false, e->reason());
}

namespace {
bool activatesByKey(const QKeyEvent* e) {
    const int k = e->key();
    return !e->isAutoRepeat() && (k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter);
}
}  // namespace

void DecoratedBoxItem::keyPressEvent(QKeyEvent* e) {
    if (onClick_ && activatesByKey(e)) {
        keyPressed_ = true;
        e->accept();
        return;
    }
    e->ignore();
}

void DecoratedBoxItem::keyReleaseEvent(QKeyEvent* e) {
    // Clicks on release, as a button does, so holding the key does not repeat the click.
    if (keyPressed_ && activatesByKey(e)) {
        keyPressed_ = false;
        e->accept();
        if (onClick_) onClick_();
        return;
    }
    e->ignore();
}

void DecoratedBoxItem::setOnPress(std::function<void(QPointF, QPointF)> onPress) {
    onPress_ = std::move(onPress);
    updateAcceptedButtons();
}

void DecoratedBoxItem::setOnLongPress(std::function<void()> onLongPress) {
    onLongPress_ = std::move(onLongPress);
    if (!onLongPress_) longPress_.stop();
    updateAcceptedButtons();
}

void DecoratedBoxItem::setOnHover(std::function<void(bool)> onHover) {
    onHover_ = std::move(onHover);
    updateAcceptedButtons();
}

QSizeF DecoratedBoxItem::performLayout(const BoxConstraints& c) {
    BoxItem* child = boxChild();
    const BoxConstraints inner = c.deflate(padding_);
    if (!child) return c.biggest();
    if (!alignment_) {
        const QSizeF s = child->layout(inner);
        placeChild(child, {padding_.left, padding_.top});
        return c.constrain(padding_.inflate(s));
    }
    // Aligned content: the box takes the room it has (the child's size on an open axis).
    const QSizeF cs = child->layout(inner.loosen());
    const QSizeF size = c.constrain({c.hasBoundedWidth() ? c.maxWidth : cs.width() + padding_.horizontal(),
                                     c.hasBoundedHeight() ? c.maxHeight : cs.height() + padding_.vertical()});
    const QRectF content = padding_.deflate(QRectF(QPointF(0, 0), size));
    placeChild(child, alignment_->inscribe(cs, content).topLeft());
    return size;
}

void DecoratedBoxItem::placeLayers() {
    for (Layer* layer : {foreground_, ink_}) {
        if (!layer) continue;
        layer->setPosition({0, 0});
        layer->setSize(size());
    }
    // The ripple lies on the decoration, under the content.
    if (ink_ && boxChild()) ink_->stackBefore(boxChild());
}

void DecoratedBoxItem::sizeLaidOut(const QSizeF&) {
    dirtyPaint_ = true;
    placeLayers();
    placeFocusRing();
    update();
}

namespace {

// A flat colour with one circular radius and one opaque border all round (or none): what the
// scene graph's own rounded rectangles draw as geometry, with no texture to paint and keep.
// Returns the rectangle to draw it in (a circle's centred square), or nothing for any other look.
std::optional<QRectF> roundedRectArea(const BoxPaint& paint, QSizeF size) {
    const auto& b = paint.border;
    const bool uniformBorder = b[0] == b[1] && b[1] == b[2] && b[2] == b[3];
    if (paint.gradient || !paint.shadows.empty() || paint.image || paint.topGap ||
        (paint.blendMode && *paint.blendMode != BlendMode::SrcOver) ||
        !uniformBorder || (paint.hasBorder() && b[0].color.alpha() < 255))
        return std::nullopt;
    if (paint.circle) {
        const double d = std::min(size.width(), size.height());
        return QRectF((size.width() - d) / 2, (size.height() - d) / 2, d, d);
    }
    const Radius r = paint.radius.topLeft;
    if (!paint.radius.isUniform() || r.x != r.y) return std::nullopt;
    return QRectF(QPointF(0, 0), size);
}

}  // namespace

void DecoratedBoxItem::outOfViewChanged() {
    dirtyPaint_ = true;
    update();
}

QSGNode* DecoratedBoxItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // Far out of view a box keeps no node (its geometry or texture): it is made again when
    // the box comes back, and a re-theme meanwhile recolours nothing.
    if (paint_.isEmpty() || width() <= 0 || height() <= 0 || outOfView()) {
        delete old;
        return nullptr;
    }
    const bool plain = paint_.isPlainRect();
    const std::optional<QRectF> rounded = plain ? std::nullopt : roundedRectArea(paint_, size());
    // A node of the wrong kind (the look changed between plain, rounded and painted) is replaced.
    if (old && (plain != (dynamic_cast<QSGRectangleNode*>(old) != nullptr) ||
                rounded.has_value() != (dynamic_cast<QSGInternalRectangleNode*>(old) != nullptr))) {
        delete old;
        old = nullptr;
    }
    if (plain) {
        auto* node = static_cast<QSGRectangleNode*>(old);
        if (!node) node = window()->createRectangleNode();
        node->setRect(QRectF(0, 0, width(), height()));
        node->setColor(paint_.color);
        dirtyPaint_ = false;
        return node;
    }
    if (rounded) {
        auto* node = static_cast<QSGInternalRectangleNode*>(old);
        if (!node) node = QQuickItemPrivate::get(this)->sceneGraphContext()->createInternalRectangleNode();
        const double radius = std::min(paint_.circle ? rounded->width() / 2 : paint_.radius.topLeft.x,
                                       std::min(rounded->width(), rounded->height()) / 2);
        node->setRect(*rounded);
        node->setColor(paint_.color.isValid() ? paint_.color : QColor(Qt::transparent));
        node->setPenColor(paint_.border[0].color);
        node->setPenWidth(paint_.hasBorder() ? paint_.border[0].width : 0.0);
        node->setRadius(radius);
        // Square corners stay sharp; curves get smoothed edges.
        node->setAntialiasing(radius > 0);
        node->update();
        dirtyPaint_ = false;
        return node;
    }
    if (!dirtyPaint_ && old) return old;
    dirtyPaint_ = false;
    // Shadows reach outside the box: the texture covers them too.
    const EdgeInsets over = paint_.overflow();
    const QRectF area(-over.left, -over.top, width() + over.horizontal(), height() + over.vertical());
    QImage img = transparentImage(area.size(), dprOf(this));
    {
        QPainter p(&img);
        p.translate(-area.topLeft());
        paintBox(p, paint_, size());
    }
    QSGNode* node = imageNode(this, old, img, area.size());
    static_cast<QSGImageNode*>(node)->setRect(area);
    return node;
}

void DecoratedBoxItem::mousePressEvent(QMouseEvent* e) {
    e->setAccepted(onClick_ || onPress_ || onLongPress_);
    longPressed_ = false;
    pressedAt_ = e->position();
    if (onLongPress_) longPress_.start();
    if (ink_ && inkState_) {
        inkState_->ripple.emplace();
        inkState_->ripple->center = e->position();
        inkState_->ripple->clock.start();
        inkState_->ticker.start();
    }
    if (auto handler = onPress_) handler(e->position(), e->scenePosition());
}

void DecoratedBoxItem::mouseMoveEvent(QMouseEvent* e) {
    e->setAccepted(onClick_ || onPress_ || onLongPress_);
    // A press that turns into a drag is no long press.
    if (longPress_.isActive() && QLineF(pressedAt_, e->position()).length() > kLongPressSlop) longPress_.stop();
}

void DecoratedBoxItem::mouseUngrabEvent() {
    longPress_.stop();
    if (inkState_ && inkState_->ripple && inkState_->ripple->releasedAt < 0)
        inkState_->ripple->releasedAt = inkState_->ripple->clock.elapsed();
}

void DecoratedBoxItem::mouseReleaseEvent(QMouseEvent* e) {
    longPress_.stop();
    if (inkState_ && inkState_->ripple) inkState_->ripple->releasedAt = inkState_->ripple->clock.elapsed();
    const bool wasLongPress = std::exchange(longPressed_, false);
    if (!onClick_) return e->setAccepted(static_cast<bool>(onPress_ || onLongPress_));
    e->accept();
    if (!wasLongPress && contains(e->position())) {
        // The handler may rebuild (and so release) this box; keep the callback alive for the call.
        auto handler = onClick_;
        handler();
    }
}

void DecoratedBoxItem::hoverEnterEvent(QHoverEvent*) {
    hovered_ = true;
    if (ink_) ink_->repaint();
    if (auto handler = onHover_) handler(true);
}

void DecoratedBoxItem::hoverLeaveEvent(QHoverEvent*) {
    hovered_ = false;
    if (ink_) ink_->repaint();
    if (auto handler = onHover_) handler(false);
}

// ---- effect layer ------------------------------------------------------------------------------------

// The item that shows the composite, above the (hidden) child.
class EffectLayerItem::Surface final : public PaintedLayer {
public:
    explicit Surface(EffectLayerItem* owner) : PaintedLayer(owner), owner_(owner) { setZ(1); }

protected:
    bool hasContent() const override { return owner_->effect_ && !owner_->childImage_.isNull(); }
    void paint(QPainter& p) const override {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        owner_->effect_(p, owner_->childImage_, size());
    }

private:
    EffectLayerItem* owner_;
};

EffectLayerItem::EffectLayerItem(QQuickItem* parent) : BoxItem(parent), surface_(new Surface(this)) {
    // Its child's pixels are captured, so they must exist wherever it is scrolled.
    setDrawnOutOfView(true);
}

EffectLayerItem::~EffectLayerItem() {
    if (hidden_) hidden_->setOpacity(1.0);
}

void EffectLayerItem::setEffect(Effect effect) {
    effect_ = std::move(effect);
    recomposite();
}

void EffectLayerItem::setReplacesChild(bool replaces) {
    if (replaces == replaces_) return;
    replaces_ = replaces;
    showComposite();
}

void EffectLayerItem::refresh() {
    if (grabQueued_) return;
    grabQueued_ = true;
    // After this frame's layout, so the child is grabbed at its final size.
    QMetaObject::invokeMethod(this, [this] { grab(); }, Qt::QueuedConnection);
}

void EffectLayerItem::recomposite() { surface_->repaint(); }

QSizeF EffectLayerItem::performLayout(const BoxConstraints& c) {
    const QSizeF s = BoxItem::performLayout(c);
    if (BoxItem* child = boxChild()) placeChild(child, {0, 0});
    surface_->setSize(s);
    return s;
}

void EffectLayerItem::sizeLaidOut(const QSizeF&) {
    surface_->setSize(size());
    refresh();
}

void EffectLayerItem::itemChange(ItemChange change, const ItemChangeData& data) {
    BoxItem::itemChange(change, data);
    if (change == ItemSceneChange && data.window) refresh();
}

void EffectLayerItem::grab() {
    grabQueued_ = false;
    BoxItem* child = boxChild();
    if (!child || !window() || child->width() <= 0 || child->height() <= 0) return;
    const qreal dpr = dprOf(this);
    const QSize px(std::max(1, static_cast<int>(std::ceil(child->width() * dpr))),
                   std::max(1, static_cast<int>(std::ceil(child->height() * dpr))));
    auto result = child->grabToImage(px);
    if (!result) return;
    pending_ = result;
    // The slot holds no strong reference: the result would otherwise keep itself alive.
    QQuickItemGrabResult* raw = result.data();
    QPointer<EffectLayerItem> self(this);
    connect(raw, &QQuickItemGrabResult::ready, this, [self, raw, dpr] {
        if (!self || self->pending_.data() != raw) return;
        const QSharedPointer<QQuickItemGrabResult> done = std::exchange(self->pending_, {});
        self->childImage_ = done->image();
        self->childImage_.setDevicePixelRatio(dpr);
        self->showComposite();
    });
}

void EffectLayerItem::showComposite() {
    BoxItem* child = boxChild();
    if (hidden_ && (hidden_ != child || !replaces_)) hidden_->setOpacity(1.0);
    hidden_ = nullptr;
    if (child && replaces_ && !childImage_.isNull() && effect_) {
        // Hidden from the window only: grabs still see the child at full opacity.
        child->setOpacity(0.0);
        hidden_ = child;
    } else if (child && replaces_) {
        child->setOpacity(1.0);
    }
    surface_->repaint();
}

}  // namespace qm
