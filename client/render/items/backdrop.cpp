/*
 * Draws a blurred copy of what lies behind a box: it grabs an item's pixels asynchronously, cuts
 * out the box's area, blurs it and shows it in a child item under the box. Changes of blur, source
 * or size lead to refresh(), which queues grab(); the finished grab calls showBlurred(), which
 * hands the picture to the surface. The flags queued_ and again_ together with pending_ allow one
 * grab at a time and merge refreshes asked for meanwhile into one more.
 */
#include "render/items/backdrop.h"

#include <QPainter>
#include <QQuickItemGrabResult>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

#include "render/items/decorated_box.h"
#include "render/items/paint_support.h"

namespace qm {

class BackdropItem::Surface final : public QQuickItem {
public:
    explicit Surface(QQuickItem* parent) : QQuickItem(parent) {
        setFlag(ItemHasContents, true);
        setAcceptedMouseButtons(Qt::NoButton);
        setZ(-1);  // under the box
    }
    void show(QImage image) {
        image_ = std::move(image);
        dirty_ = true;
        update();
    }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
        if (image_.isNull() || width() <= 0 || height() <= 0) {
            delete old;
            return nullptr;
        }
        // Without a new image the existing node is reused. After an empty size deleted the node,
        // `old` is null and the image gets a new node although dirty_ is false.
        if (!dirty_ && old) return old;
        dirty_ = false;
        return imageNode(this, old, image_, size());
    }

private:
    QImage image_;
    bool dirty_ = false;
};

BackdropItem::BackdropItem(QQuickItem* parent) : BoxItem(parent), surface_(new Surface(this)) {}
BackdropItem::~BackdropItem() = default;

void BackdropItem::setBlur(double sigmaX, double sigmaY, const BorderRadius& radius, bool circle) {
    // Past this a blur looks the same (one even colour), but the area grabbed around the box
    // grows with it: an absurd sigma would blur a huge image on every frame.
    static constexpr double kMaxSigma = 128.0;
    auto bounded = [](double sigma) { return std::isfinite(sigma) ? std::clamp(sigma, 0.0, kMaxSigma) : 0.0; };
    sigmaX = bounded(sigmaX);
    sigmaY = bounded(sigmaY);
    // Compared after bounding, so a change from 200 to 300, both stored as 128, causes no new
    // grab, and a NaN, stored as 0, does not look different on each call.
    if (sigmaX == sigmaX_ && sigmaY == sigmaY_ && radius == radius_ && circle == circle_) return;
    sigmaX_ = sigmaX;
    sigmaY_ = sigmaY;
    radius_ = radius;
    circle_ = circle;
    refresh();
}

void BackdropItem::setSource(QQuickItem* source, const QColor& fill) {
    if (source == source_ && fill == fill_) return;
    source_ = source;
    fill_ = fill;
    refresh();
}

void BackdropItem::refresh() {
    if (pending_) {
        again_ = true;
        return;
    }
    if (queued_) return;
    queued_ = true;
    QMetaObject::invokeMethod(this, [this] { grab(); }, Qt::QueuedConnection);
}

QSizeF BackdropItem::performLayout(const BoxConstraints& c) {
    const QSizeF s = BoxItem::performLayout(c);
    if (BoxItem* child = boxChild()) placeChild(child, {0, 0});
    return s;
}

void BackdropItem::sizeLaidOut(const QSizeF& size) {
    surface_->setSize(size);
    refresh();
}

void BackdropItem::grab() {
    // Cleared before the early returns; otherwise a grab given up for want of a window or a size
    // would block later refreshes.
    queued_ = false;
    QQuickWindow* win = window();
    if (!win || width() <= 0 || height() <= 0 || pending_) return;
    const qreal dpr = dprOf(this);
    // 1. What to grab: the source alone, or the whole scene with this box hidden.
    QQuickItem* scene = source_ && source_->window() == win ? source_.data() : win->contentItem();
    const bool own = scene != win->contentItem();
    const QSize px(static_cast<int>(std::ceil(scene->width() * dpr)), static_cast<int>(std::ceil(scene->height() * dpr)));
    if (px.isEmpty()) return;
    // Keeps the box's own content and its previous blur out of the new picture. Opacity returns to
    // 1.0 when the grab cannot start or when its result arrives.
    if (!own) setOpacity(0.0);
    pending_ = scene->grabToImage(px);
    if (!pending_) {
        setOpacity(1.0);
        return;
    }
    // 2. The area under this box in the grabbed item's coordinates, with a margin so the
    // blurred edges do not fade to transparent.
    const double margin = std::ceil(3.0 * std::max(sigmaX_, sigmaY_));
    // With sigmas 10 and 4 the margin is 30 on each side, so an unscaled box of 200 by 50 takes an
    // area of 260 by 110.
    const QRectF area = scene->mapRectFromItem(this, QRectF(0, 0, width(), height())).adjusted(-margin, -margin, margin, margin);
    const QColor background = own && fill_.isValid() ? fill_ : win->color();
    QPointer<BackdropItem> self(this);
    // The slot holds no strong reference: the result would otherwise keep itself alive.
    QQuickItemGrabResult* raw = pending_.data();
    connect(raw, &QQuickItemGrabResult::ready, this, [self, raw, dpr, background, area] {
        if (!self || self->pending_.data() != raw) return;
        // Emptying pending_ first lets the refresh() below queue a new grab instead of setting
        // again_, while `done` keeps the result alive until its image has been read.
        const QSharedPointer<QQuickItemGrabResult> done = std::exchange(self->pending_, {});
        self->setOpacity(1.0);
        self->showBlurred(done->image(), area, dpr, background);
        if (std::exchange(self->again_, false)) self->refresh();
    });
}

void BackdropItem::showBlurred(const QImage& grabbed, const QRectF& area, qreal dpr, const QColor& background) {
    const double margin = std::ceil(3.0 * std::max(sigmaX_, sigmaY_));
    QImage region = transparentImage(area.size(), dpr);
    region.fill(background.isValid() ? background : QColor(Qt::white));
    {
        // The block ends this painter before blurImage runs, which may swap the image for another
        // buffer.
        QPainter p(&region);
        p.drawImage(QPointF(0, 0), grabbed, QRectF(area.left() * dpr, area.top() * dpr, area.width() * dpr, area.height() * dpr));
    }
    // In the region's own pixels: a very large region is drawn at a lower resolution.
    blurImage(region, sigmaX_ * region.devicePixelRatio(), sigmaY_ * region.devicePixelRatio());
    QImage out = transparentImage(size(), dpr);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(roundedPath(QRectF(0, 0, width(), height()), radius_, circle_));
        // Puts the margin outside the box: with a margin of 30, the region's point (30, 30) lands
        // on the box's corner (0, 0), and the clip cuts off what lies beyond the shape.
        p.drawImage(QPointF(-margin, -margin), region);
    }
    surface_->show(out);
}

// Goes depth first, parents before children, and continues below a backdrop, so nested ones are
// found too. A null root gives an empty list; the pointers are not owned.
std::vector<BackdropItem*> backdropsIn(QQuickItem* root) {
    std::vector<BackdropItem*> out;
    if (!root) return out;
    if (auto* backdrop = qobject_cast<BackdropItem*>(root)) out.push_back(backdrop);
    for (QQuickItem* child : root->childItems())
        for (BackdropItem* b : backdropsIn(child)) out.push_back(b);
    return out;
}

void refreshBackdrops(QQuickItem* root) {
    for (BackdropItem* b : backdropsIn(root)) b->refresh();
}

}  // namespace qm
