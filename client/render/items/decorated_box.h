#pragma once
// A box that draws a background, border and rounded corners behind its child.
// Plain rectangles go straight to a scene-graph rectangle node; anything with
// curves, borders, gradients, images or shadows is painted once per size or look
// into a texture (shadows are blurred then, never per frame).
//
// Also here: the effect layer, which shows its child through a pixel effect
// (gradient masks, colour filters, blurs) by grabbing the child into an image.

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "parsers/decoration.h"
#include "parsers/geometry.h"
#include "parsers/image_filters.h"
#include "render/box_item.h"

class QQuickItemGrabResult;

namespace qm {
class FocusRingItem;
}

namespace qm {

struct InkState;

struct BorderSidePaint {
    QColor color;
    double width = 0.0;
    bool operator==(const BorderSidePaint&) const = default;
};

// A decoded decoration image and how it is laid into the box.
struct ImagePaint {
    QImage image;
    std::optional<BoxFit> fit;  // unset: scale down
    Alignment alignment = Alignment::center;
    ImageRepeat repeat = ImageRepeat::NoRepeat;
    double scale = 1.0;  // image pixels per logical pixel
    double opacity = 1.0;
    std::optional<ColorFilter> colorFilter;
    bool invertColors = false;
    bool smooth = true;
    bool operator==(const ImagePaint& o) const {
        return image.cacheKey() == o.image.cacheKey() && fit == o.fit && alignment == o.alignment &&
               repeat == o.repeat && scale == o.scale && opacity == o.opacity && colorFilter == o.colorFilter &&
               invertColors == o.invertColors && smooth == o.smooth;
    }
};

// What a decorated box draws behind (or, as a foreground, over) its child.
struct BoxPaint {
    QColor color;  // invalid: no background
    BorderRadius radius;
    bool circle = false;
    std::array<BorderSidePaint, 4> border{};  // left, top, right, bottom
    std::optional<Gradient> gradient;         // over the colour
    std::optional<BlendMode> blendMode;       // how colour and gradient meet what lies below them
    std::vector<BoxShadow> shadows;           // painted first, outside the box too
    std::optional<ImagePaint> image;          // over colour and gradient, under the border
    // A stretch of the top edge, from x = first to x = second, where the border is left
    // open (an outlined text field's label sits in it).
    std::optional<std::pair<double, double>> topGap;
    bool operator==(const BoxPaint&) const = default;
    bool hasBorder() const {
        for (const auto& s : border)
            if (s.width > 0.0 && s.color.alpha() > 0) return true;
        return false;
    }
    bool isEmpty() const {
        return (!color.isValid() || color.alpha() == 0) && !hasBorder() && !gradient && shadows.empty() && !image;
    }
    // Only a flat colour over the whole rectangle: one rectangle node does it.
    bool isPlainRect() const {
        return !hasBorder() && !circle && radius.isZero() && !gradient && shadows.empty() && !image &&
               (!blendMode || *blendMode == BlendMode::SrcOver);
    }
    // How far the paint reaches outside the box on each side (shadows).
    EdgeInsets overflow() const;
};

// The paint of a parsed decoration; the image, which must be loaded first, is left out.
BoxPaint boxPaintFromDecoration(const BoxDecoration& decoration);

// Paints `paint` for a box of `size` with `p` at the box's top-left corner.
void paintBox(QPainter& p, const BoxPaint& paint, QSizeF size);

// Blurs an image in place with three box blurs per axis (close to a gaussian of `sigma`).
void blurImage(QImage& image, double sigmaX, double sigmaY);

// A box that draws `BoxPaint` and lays out its child like a padded, optionally
// aligned container: with a child and no alignment it wraps the child; with an
// alignment, or without a child, it fills the space it is given.
class DecoratedBoxItem : public BoxItem {
    Q_OBJECT
public:
    explicit DecoratedBoxItem(QQuickItem* parent = nullptr);
    void setBoxPaint(const BoxPaint& paint);
    const BoxPaint& boxPaint() const { return paint_; }
    // Painted over the child; an empty paint removes it.
    void setForegroundPaint(const BoxPaint& paint);
    void setPadding(const EdgeInsets& padding);
    void setChildAlignment(std::optional<Alignment> alignment);
    // Children are clipped to the box (rounded corners are clipped to their bounding rectangle).
    void setClipChildren(bool clip);

    // Click handling; an empty callback makes the box transparent to the mouse. A box that
    // clicks also takes keyboard focus (Tab), shows a focus ring and clicks on Enter or Space.
    void setOnClick(std::function<void()> onClick);
    void setFocusRingColor(const QColor& color);
    void setOnHover(std::function<void(bool)> onHover);
    // Called on a press with the local and window positions (before any click).
    void setOnPress(std::function<void(QPointF local, QPointF scene)> onPress);
    // Called when the button stays down for the long-press delay; the release then clicks nothing.
    void setOnLongPress(std::function<void()> onLongPress);
    // A Material ink ripple from the press point, clipped to the box's shape, and a faint
    // hover highlight. An invalid colour turns it off.
    void setInk(QColor rippleColor, QColor hoverColor = QColor());
    // How long a press must last to be a long press, and how far it may wander meanwhile.
    static constexpr int kLongPressMs = 500;
    static constexpr double kLongPressSlop = 18.0;

protected:
    QSizeF performLayout(const BoxConstraints& c) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void sizeLaidOut(const QSizeF& size) override;
    void outOfViewChanged() override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseUngrabEvent() override;
    void hoverEnterEvent(QHoverEvent* e) override;
    void hoverLeaveEvent(QHoverEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    class Layer;
    void placeFocusRing();
    void updateAcceptedButtons();
    void placeLayers();
    Layer* foreground_ = nullptr;
    Layer* ink_ = nullptr;
    std::shared_ptr<InkState> inkState_;
    BoxPaint paint_;
    EdgeInsets padding_;
    std::optional<Alignment> alignment_;
    std::function<void()> onClick_;
    std::function<void(bool)> onHover_;
    std::function<void(QPointF, QPointF)> onPress_;
    std::function<void()> onLongPress_;
    // Made on first focus: most boxes never take it.
    FocusRingItem* ring_ = nullptr;
    QColor ringColor_;
    bool keyPressed_ = false;
    QTimer longPress_;
    QPointF pressedAt_;
    bool longPressed_ = false;
    bool hovered_ = false;
    QColor inkColor_;
    QColor hoverColor_;
    bool dirtyPaint_ = true;
};

// Shows its one child through an effect computed on the child's pixels. The child is
// grabbed into an image when it is laid out, when `refresh` is called, and while
// `setLive` asks for it; between grabs the last image is reused, so an effect that
// changes every frame (a moving highlight) costs one composite per frame, not a grab.
// Until the first grab is back the child shows as it is.
class EffectLayerItem : public BoxItem {
    Q_OBJECT
public:
    // Draws the final picture for a box of `size` from the child's image (logical size
    // `size`, device pixels of the window).
    using Effect = std::function<void(QPainter& p, const QImage& child, QSizeF size)>;
    explicit EffectLayerItem(QQuickItem* parent = nullptr);
    ~EffectLayerItem() override;
    void setEffect(Effect effect);
    // Grabs the child again before the next frame.
    void refresh();
    // Composites again with the image already grabbed (for effects that change alone).
    void recomposite();
    // Whether the child itself is hidden while the effect shows (false: effect drawn over it).
    void setReplacesChild(bool replaces);
    bool hasImage() const { return !childImage_.isNull(); }
    // The last grabbed picture of the child (null before the first grab).
    const QImage& childImage() const { return childImage_; }

protected:
    QSizeF performLayout(const BoxConstraints& c) override;
    void sizeLaidOut(const QSizeF& size) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    class Surface;
    void grab();
    void showComposite();
    Surface* surface_;
    Effect effect_;
    QImage childImage_;
    QSharedPointer<QQuickItemGrabResult> pending_;
    bool grabQueued_ = false;
    bool replaces_ = true;
    QPointer<QQuickItem> hidden_;
};

}  // namespace qm
