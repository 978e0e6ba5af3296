// The canvas: shape controls drawn in list order with QPainter into one cached image,
// shown as a single texture under the optional content.
//
// Why an image and not scene-graph nodes: thousands of antialiased strokes, dashes and
// blends tessellate slowly as geometry, while QPainter draws them straight into pixels.
// The image is kept between frames; a change of one shape repaints only the area that
// shape covered before and covers now (the shapes crossing it are drawn again, clipped),
// so editing one stroke of a big drawing costs a small part of a full draw.

#include <QBuffer>
#include <QDateTime>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QTimer>

#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_map>

#include "controls/canvas_path.h"
#include "controls/image_loader.h"
#include "parsers/color.h"
#include "parsers/control_parsers.h"
#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"
#include "parsers/paint.h"
#include "parsers/qt_conversions.h"
#include "parsers/text_style.h"
#include "parsers/theme.h"
#include "parsers/transform.h"
#include "protocol/debug.h"
#include "render/control_widget.h"
#include "render/items/decorated_box.h"
#include "render/items/paint_support.h"

namespace qm {

QUrl mediaPageUrl(const Control& c);
std::string mediaAssetsDir(const Control& c);

namespace {

// A required coordinate; its absence fails the painting pass from this shape on.
double required(const Control& c, std::string_view name) {
    // A missing or unparsable value stops the reading of the shape: a Line without x1 throws `Line
    // requires "x1"`, which parseShape keeps as the shape's error instead of letting it escape
    // into the build.
    if (auto v = parseDouble(c.get(name))) return *v;
    throw ControlError(c.type() + " requires \"" + std::string(name) + "\"");
}

// One shape, read once from its control and kept until the control changes.
struct Shape {
    // Circle, Arc, Oval, Rect and Path controls all end up as Path, since they differ only in how
    // their outline is built. Skip is the default, so a control of an unknown type or one that
    // failed to parse draws nothing.
    enum class Kind { Path, Line, Points, Shadow, Text, Image, Color, Fill, Skip };
    Kind kind = Kind::Skip;
    Paint paint;
    QPainterPath path;             // Path, Line, Shadow and the outline shapes
    std::vector<QPointF> points;   // Points
    enum class PointMode { Points, Lines, Polygon } pointMode = PointMode::Points;
    QColor color;                  // Color, Shadow
    BlendMode blend = BlendMode::SrcOver;
    double elevation = 0.0;        // Shadow
    // Text
    QString text;
    QFont font;
    QColor textColor;
    Alignment alignment = Alignment::topLeft;
    Qt::Alignment textAlign = Qt::AlignLeft;
    std::optional<int> maxLines;
    std::optional<double> maxWidth;
    QString ellipsis;
    double rotate = 0.0;
    QPointF at;
    // Image
    ImagePlan plan;
    // Set only when both width and height are given; otherwise the picture is drawn at its
    // intrinsic size.
    std::optional<QSizeF> imageSize;
    // Where the shape may put pixels; null: anywhere (fills, text).
    std::optional<QRectF> bounds;
    std::string error;  // a required value was missing
};

// Grows the outline's rectangle by what the paint may add around it. A miter join can reach far
// past the line, so the pen width is multiplied by the miter limit: width 4 and limit 4 give 2 +
// 16 = 18 on each side, and a blur of sigma 3 adds 9 more. Too small a margin would leave old
// pixels behind on a partial repaint and cut off the blur layer in withPaint.
std::optional<QRectF> spread(QRectF r, const Paint& paint) {
    double m = 2.0;  // antialiasing
    if (paint.style == PaintingStyle::Stroke) m += std::max(1.0, paint.strokeWidth) * std::max(1.0, paint.strokeMiterLimit);
    if (paint.blur) m += 3.0 * std::max(paint.blur->sigmaX, paint.blur->sigmaY);
    return r.adjusted(-m, -m, m, m);
}

// Turns a control into a Shape without drawing anything. Branches that return early set their own
// bounds or leave them null; outline shapes fall through to the end, where dashes and bounds are
// worked out for all of them together.
Shape parseShape(const Control& c, const ThemeColors* colors, const Theme& theme) {
    Shape s;
    const std::string& type = c.type();
    try {
        s.paint = getPaint(c, colors);
        // The position is required, while width and height fall back to 0.
        const auto rect = [&] {
            return QRectF(required(c, "x"), required(c, "y"), getDouble(c, "width", 0.0), getDouble(c, "height", 0.0));
        };
        if (type == "Line") {
            s.kind = Shape::Kind::Line;
            // A line has no inside to fill, so it is stroked whatever style the paint asks for.
            // Setting this before the bounds are computed also makes spread count the pen width.
            s.paint.style = PaintingStyle::Stroke;
            s.path.moveTo(required(c, "x1"), required(c, "y1"));
            s.path.lineTo(required(c, "x2"), required(c, "y2"));
        } else if (type == "Circle") {
            s.kind = Shape::Kind::Path;
            const double r = getDouble(c, "radius", 0.0);
            s.path.addEllipse(QPointF(required(c, "x"), required(c, "y")), r, r);
        } else if (type == "Arc") {
            s.kind = Shape::Kind::Path;
            const QRectF box = rect();
            // Qt measures arc angles counter-clockwise from three o'clock, hence the minus signs:
            // an angle that converts to 90 degrees is passed as -90 and lies at six o'clock, so a
            // positive sweep runs clockwise.
            const double start = -degrees(getDouble(c, "start_angle", 0.0));
            const double sweep = -degrees(getDouble(c, "sweep_angle", 0.0));
            if (getBool(c, "use_center", false)) {
                // Starting at the centre makes arcTo add the first radius as a connecting line,
                // and closing the subpath adds the second, which gives a pie slice.
                s.path.moveTo(box.center());
                s.path.arcTo(box, start, sweep);
                s.path.closeSubpath();
            } else {
                // Moving to the start of the arc first keeps arcTo from joining it to the path's
                // origin with a stray line.
                s.path.arcMoveTo(box, start);
                s.path.arcTo(box, start, sweep);
            }
        } else if (type == "Oval") {
            s.kind = Shape::Kind::Path;
            s.path.addEllipse(rect());
        } else if (type == "Rect") {
            s.kind = Shape::Kind::Path;
            const QRectF box = rect();
            const BorderRadius r = getBorderRadius(c, "border_radius", BorderRadius{}).value_or(BorderRadius{});
            if (r.isZero()) s.path.addRect(box);
            else s.path = roundedPath(box, r);
        } else if (type == "Path") {
            s.kind = Shape::Kind::Path;
            s.path = parsePathElements(c.get("elements"));
        } else if (type == "Points") {
            s.kind = Shape::Kind::Points;
            auto pts = getOffsetList(c, "points");
            if (!pts) throw ControlError("Points requires \"points\"");
            s.points = std::move(*pts);
            std::string mode = getString(c, "point_mode", "points");
            // The mode is matched without regard to case, and an unknown mode means separate
            // points. The unsigned char parameter matters because tolower is undefined for
            // negative values.
            std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char ch) { return std::tolower(ch); });
            s.pointMode = mode == "lines" ? Shape::PointMode::Lines : mode == "polygon" ? Shape::PointMode::Polygon : Shape::PointMode::Points;
            QPolygonF poly(s.points.begin(), s.points.end());
            // Points are drawn with the pen even when the paint's style is not Stroke, a case in
            // which spread leaves the pen width out. The extra stroke width on each side covers
            // the dots and lines then.
            s.bounds = spread(poly.boundingRect(), s.paint)->adjusted(-s.paint.strokeWidth, -s.paint.strokeWidth,
                                                                      s.paint.strokeWidth, s.paint.strokeWidth);
            return s;
        } else if (type == "Shadow") {
            s.kind = Shape::Kind::Shadow;
            s.path = parsePathElements(c.get("path"));
            s.color = getColor(c, "color", colors, QColor(0, 0, 0)).value_or(QColor(0, 0, 0));
            s.elevation = std::max(0.0, getDouble(c, "elevation", 0.0));
            // The blur uses a sigma of half the elevation and the shadow is shifted down by the
            // same amount. With elevation 4 the margin is 14, and 18 at the bottom, while the blur
            // reaches about 6 and the shift is 2.
            const double m = 3.0 * s.elevation + 2.0;
            s.bounds = s.path.controlPointRect().adjusted(-m, -m, m, m + s.elevation);
            return s;
        } else if (type == "Text") {
            s.kind = Shape::Kind::Text;
            s.at = QPointF(required(c, "x"), required(c, "y"));
            QString text = QString::fromStdString(getString(c, "value"));
            // Spans add their texts after the value; their own styles are not applied here.
            for (const ControlPtr& span : c.children("spans")) text += QString::fromStdString(getString(*span, "text"));
            s.text = text;
            // The theme's bodyMedium style is the base, and the control's own style is merged over
            // it, so a text without a style still gets a font and a colour.
            const TextStyle body = TextStyle::fromTheme(theme.textTheme[TextThemeStyle::bodyMedium]);
            TextStyle style = body.merged(parseTextStyle(c.get("style"), colors, TextStyle{}).value_or(TextStyle{}));
            s.font = style.toFont();
            // The font size is set in whole pixels and is at least 1, because Qt does not accept a
            // pixel size of zero or less.
            if (style.size) s.font.setPixelSize(std::max(1, static_cast<int>(std::lround(*style.size))));
            s.textColor = style.color.value_or(body.color.value_or(QColor(0, 0, 0)));
            s.alignment = getAlignment(c, "alignment", Alignment::topLeft).value_or(Alignment::topLeft);
            s.textAlign = toQtAlignment(parseEnum<TextAlign>(c.get("text_align"), TextAlign::Start));
            if (auto n = parseInt(c.get("max_lines"))) s.maxLines = static_cast<int>(*n);
            s.maxWidth = getDouble(c, "max_width", std::nullopt);
            s.ellipsis = QString::fromStdString(getString(c, "ellipsis"));
            s.rotate = getDouble(c, "rotate", 0.0);
            return s;
        } else if (type == "Image") {
            s.kind = Shape::Kind::Image;
            s.at = QPointF(required(c, "x"), required(c, "y"));
            // Only the plan is made here; CanvasControl::loadImage requests the picture later.
            // Bounds stay null, so a change to an image repaints the whole surface.
            s.plan = planImage(c.get("src"), ImageOptions{}, mediaPageUrl(c), mediaAssetsDir(c));
            const auto w = getDouble(c, "width", std::nullopt), h = getDouble(c, "height", std::nullopt);
            if (w && h) s.imageSize = QSizeF(*w, *h);
            return s;
        } else if (type == "Color") {
            s.kind = Shape::Kind::Color;
            s.color = getColor(c, "color", colors, QColor(0, 0, 0)).value_or(QColor(0, 0, 0));
            s.blend = getBlendMode(c, "blend_mode", BlendMode::SrcOver).value_or(BlendMode::SrcOver);
            return s;
        } else if (type == "Fill") {
            s.kind = Shape::Kind::Fill;
            return s;
        } else {
            return s;  // not a shape: skipped
        }
        // Dashing comes before the bounds, so that they are measured on the path that is really
        // drawn.
        if (!s.paint.dashPattern.empty()) s.path = dashPath(s.path, s.paint.dashPattern);
        // The control point rectangle encloses the curves and is cheaper to get than their exact
        // bounding box; it may be larger than needed but not smaller.
        s.bounds = spread(s.path.controlPointRect(), s.paint);
    } catch (const std::exception& e) {
        // Whatever was read so far is dropped, so a half-read shape is never drawn. The fresh
        // Shape has null bounds, which forces a full repaint; that is needed because the error
        // also hides the shapes after this one.
        s = Shape{};
        s.error = e.what();
    }
    return s;
}

// Draws `paint` where `draw` puts pixels; a blurred paint goes through a layer of its own.
template <class Draw>
void withPaint(QPainter& p, const Paint& paint, const std::optional<QRectF>& bounds, Draw&& draw) {
    p.setRenderHint(QPainter::Antialiasing, paint.antiAlias);
    // The blend mode is set on the target painter only. For a blurred paint the layer is drawn
    // with plain source-over and blended once, as a whole, when it is copied to the target.
    p.setCompositionMode(toCompositionMode(paint.blendMode));
    // A layer needs a size, so a paint without bounds, such as that of a Fill, is drawn directly
    // and its blur is not applied.
    if (!paint.blur || !bounds || bounds->isEmpty()) {
        draw(p);
        // Shadows, texts and images do not set a composition mode of their own, so source-over has
        // to be restored after each paint.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    }
    const qreal dpr = p.device()->devicePixelRatioF();
    // Rounded outwards to whole logical units, so the layer covers the bounds completely and is
    // put back at an integer position.
    const QRectF area = bounds->toAlignedRect();
    QImage layer = transparentImage(area.size(), dpr);
    {
        // The inner block ends this painter before the image is blurred; the pixels must not be
        // changed while a painter is still active on them.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing, paint.antiAlias);
        lp.translate(-area.topLeft());
        draw(lp);
    }
    // Sigmas are in logical pixels but the blur works on device pixels: sigma 3 at a ratio of 2
    // becomes 6.
    blurImage(layer, paint.blur->sigmaX * dpr, paint.blur->sigmaY * dpr);
    p.drawImage(area.topLeft(), layer);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void drawPath(QPainter& p, const QPainterPath& path, const Paint& paint) {
    if (paint.style == PaintingStyle::Stroke) p.strokePath(path, paint.pen());
    else p.fillPath(path, paint.brush());
}

void drawText(QPainter& p, const Shape& s) {
    const QFontMetricsF fm(s.font);
    // A width of 1e7 stands for no limit, so the text breaks only at its own line breaks.
    const double limit = s.maxWidth.value_or(1e7);
    QString text = s.text;
    int flags = static_cast<int>(s.textAlign) | Qt::TextWordWrap;
    if (s.maxLines && *s.maxLines == 1) {
        // A single line must not wrap. Its overflow is shortened here, when an ellipsis is set,
        // rather than by the height limit used for several lines.
        flags &= ~Qt::TextWordWrap;
        if (!s.ellipsis.isEmpty() && fm.horizontalAdvance(text) > limit) text = fm.elidedText(text, Qt::ElideRight, limit);
    }
    QRectF box = fm.boundingRect(QRectF(0, 0, limit, 1e7), flags, text);
    // The box is cut to whole lines and the text is later drawn into that box. With a line spacing
    // of 20 and two lines allowed, a box 100 high becomes 40, and the alignment below works with
    // 40 too.
    if (s.maxLines && *s.maxLines > 1) box.setHeight(std::min(box.height(), fm.lineSpacing() * *s.maxLines));
    // For centred or right-aligned text boundingRect returns a box far along the 1e7 wide area.
    // Moving it to the origin leaves its position to the alignment alone.
    box.moveTopLeft({0, 0});
    // Alignment runs from -1 to 1 on each axis: -1 puts the box's left or top edge at the point, 0
    // its middle, and 1 its right or bottom edge. A box 80 wide with x alignment 0 starts 40 to
    // the left of the point.
    const QPointF origin(s.at.x() - box.width() / 2 * (s.alignment.x + 1), s.at.y() - box.height() / 2 * (s.alignment.y + 1));
    p.save();
    // Moving to the anchor point, rotating and then moving on to the box's corner makes the text
    // turn around its own x and y, whatever its alignment.
    p.translate(s.at);
    p.rotate(degrees(s.rotate));
    p.translate(origin - s.at);
    p.setFont(s.font);
    p.setPen(s.textColor);
    p.drawText(box, flags, text);
    p.restore();
}

void drawShadow(QPainter& p, const Shape& s) {
    if (s.elevation <= 0 || s.path.isEmpty() || !s.bounds) return;
    const qreal dpr = p.device()->devicePixelRatioF();
    const QRectF area = s.bounds->toAlignedRect();
    QImage layer = transparentImage(area.size(), dpr);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        // Half the elevation is added to the offset, so the shadow falls slightly below the path
        // that casts it.
        lp.translate(-area.topLeft() + QPointF(0, s.elevation / 2));
        QColor c = s.color;
        // The colour's own alpha is scaled, so opaque black is drawn at 0.4 and a half-transparent
        // colour at 0.2.
        c.setAlphaF(c.alphaF() * 0.4);
        lp.fillPath(s.path, c);
    }
    blurImage(layer, s.elevation / 2 * dpr, s.elevation / 2 * dpr);
    p.drawImage(area.topLeft(), layer);
}

}  // namespace

// The surface: keeps the drawn image and repaints the parts that changed.
class CanvasItem final : public BoxItem {
    Q_OBJECT
public:
    // Both pointers are borrowed from the renderer's records. They must stay valid until the next
    // setEntries, which is why a Record keeps its shape and its loader on the heap: moving the
    // record does not move them.
    struct Entry {
        const Shape* shape = nullptr;
        const Picture* picture = nullptr;  // Image shapes, once loaded
    };

    // Without this flag Qt Quick does not call updatePaintNode.
    CanvasItem() { setFlag(ItemHasContents, true); }

    // Replaces the list without asking for a repaint; the caller must invalidate what changed.
    void setEntries(std::vector<Entry> entries) { entries_ = std::move(entries); }
    // The whole surface (null) or one area must be drawn again.
    void invalidate(std::optional<QRectF> area = std::nullopt) {
        // Areas collect into one enclosing rectangle until the next paint, so two small changes in
        // opposite corners repaint nearly everything between them. A full request overrides the
        // area.
        if (!area) full_ = true;
        else dirty_ = dirty_.isNull() ? *area : dirty_.united(*area);
        update();
    }
    // The size is in logical pixels and independent of the image's pixel count, so a capture taken
    // at a higher ratio is sharper but covers the same area.
    void setBackground(QImage image, QSizeF size) {
        background_ = std::move(image);
        backgroundSize_ = size;
        invalidate();
    }
    const QImage& background() const { return background_; }
    const QSizeF& backgroundSize() const { return backgroundSize_; }
    std::function<void(QSizeF)> onSize;

    // Draws everything at `scale` into `p`, which is clipped to (0, 0, size) by the caller.
    void paintAll(QPainter& p, QSizeF size, std::optional<QRectF> clip = std::nullopt) const {
        if (!background_.isNull()) p.drawImage(QRectF(QPointF(0, 0), backgroundSize_), background_);
        for (const Entry& e : entries_) {
            const Shape& s = *e.shape;
            // Tested before the clip, so that a partial repaint stops at the same shape as a full
            // one.
            if (!s.error.empty()) {
                // The rest of this pass is not drawn, as with any failing paint.
                debugPrint("Canvas: " + s.error);
                break;
            }
            // Shapes without bounds are not skipped here: a Color or Fill reaches the whole
            // surface, so it must be drawn again in a partial repaint, held back by the painter's
            // clip.
            if (clip && s.bounds && !s.bounds->intersects(*clip)) continue;
            switch (s.kind) {
            case Shape::Kind::Path:
            case Shape::Kind::Line:
                withPaint(p, s.paint, s.bounds, [&](QPainter& q) { drawPath(q, s.path, s.paint); });
                break;
            case Shape::Kind::Points:
                withPaint(p, s.paint, s.bounds, [&](QPainter& q) {
                    q.setPen(s.paint.pen());
                    QPolygonF poly(s.points.begin(), s.points.end());
                    // Polygon joins consecutive points without closing the figure. Lines takes the
                    // points in pairs, so five points give two lines and the last one is left out;
                    // testing i + 1 rather than size - 1 also keeps an empty list from wrapping
                    // around.
                    if (s.pointMode == Shape::PointMode::Points) q.drawPoints(poly);
                    else if (s.pointMode == Shape::PointMode::Polygon) q.drawPolyline(poly);
                    else
                        for (std::size_t i = 0; i + 1 < s.points.size(); i += 2) q.drawLine(s.points[i], s.points[i + 1]);
                });
                break;
            case Shape::Kind::Shadow: drawShadow(p, s); break;
            case Shape::Kind::Text: drawText(p, s); break;
            case Shape::Kind::Image:
                // While the picture is still loading the pointer is null and the image is left
                // out; the load callback brings it in with a later build.
                if (e.picture && e.picture->ok()) {
                    const QImage img = e.picture->toImage();
                    const QSizeF sz = s.imageSize.value_or(e.picture->intrinsicSize());
                    p.drawImage(QRectF(s.at, sz), img);
                }
                break;
            case Shape::Kind::Color:
                p.setCompositionMode(toCompositionMode(s.blend));
                p.fillRect(QRectF(QPointF(0, 0), size), s.color);
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                break;
            case Shape::Kind::Fill:
                withPaint(p, s.paint, std::nullopt, [&](QPainter& q) { q.fillRect(QRectF(QPointF(0, 0), size), s.paint.brush()); });
                break;
            case Shape::Kind::Skip: break;
            }
        }
    }

    // The drawing as an image of `size` logical pixels at `ratio` pixels per logical pixel.
    QImage render(QSizeF size, double ratio) const {
        // The image keeps a device pixel ratio of 1 and the painter is scaled instead: 200 by 100
        // at ratio 2 gives an image of 400 by 200 pixels with the shapes still placed in logical
        // units.
        QImage img(static_cast<int>(size.width() * ratio), static_cast<int>(size.height() * ratio),
                   QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.scale(ratio, ratio);
        p.setClipRect(QRectF(QPointF(0, 0), size));
        paintAll(p, size);
        return img;
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        if (BoxItem* child = boxChild()) {
            const QSizeF s = child->layout(c);
            placeChild(child, {0, 0});
            return s;
        }
        // Without content the canvas takes the space it is given.
        return c.constrain({std::isfinite(c.maxWidth) ? c.maxWidth : 0.0, std::isfinite(c.maxHeight) ? c.maxHeight : 0.0});
    }
    void sizeLaidOut(const QSizeF& size) override {
        // A new size changes what fills cover and what is clipped, so everything is drawn again.
        invalidate();
        if (onSize) onSize(size);
    }
    // Qt Quick calls this on the render thread while the GUI thread is blocked, which is why the
    // entries and the dirty state can be read here without a lock. Those members must not be
    // touched from the render thread at other times.
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
        if (width() <= 0 || height() <= 0 || !window()) {
            // Returning null does not free the old node, so it is deleted here. Dropping the image
            // forces a full draw once there is a size and a window again.
            delete old;
            image_ = QImage();
            return nullptr;
        }
        const qreal dpr = dprOf(this);
        const QSizeF size(width(), height());
        // The kept image is compared with what transparentImage makes for this size and ratio, so
        // both have gone through the same rounding. Moving the window to a screen with another
        // ratio therefore redraws everything.
        if (image_.isNull() || image_.devicePixelRatio() != dpr || image_.size() != transparentImage(size, dpr).size()) full_ = true;
        // With nothing to draw again, the existing node and its texture are kept as they are.
        if (!full_ && dirty_.isNull() && old) return old;
        if (full_) {
            image_ = transparentImage(size, dpr);
            QPainter p(&image_);
            p.setClipRect(QRectF(QPointF(0, 0), size));
            paintAll(p, size);
        } else {
            // Only the changed area: cleared, then every shape crossing it drawn again, clipped.
            const QRectF area = dirty_ & QRectF(QPointF(0, 0), size);
            QPainter p(&image_);
            p.setClipRect(area);
            // Painting transparent with source-over would leave the old pixels in place. Source
            // mode overwrites them, and it must be switched back before the shapes are drawn.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(area, Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            paintAll(p, size, area);
        }
        full_ = false;
        dirty_ = QRectF();
        return imageNode(this, old, image_, size);
    }

private:
    std::vector<Entry> entries_;
    QImage image_;
    QImage background_;
    QSizeF backgroundSize_;
    QRectF dirty_;  // null: nothing to draw again
    bool full_ = true;
};

// Reads the shape controls into records, hands the item pointers to them and tells it which area
// to repaint. Listeners only mark a record as stale and ask for a build; the reading happens in
// build. The renderer also throttles the resize event and answers the capture methods.
class CanvasControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    ~CanvasControl() override {
        // The item may outlive this renderer (it is deleted later); it must not call back.
        if (item_) item_->onSize = nullptr;
        // The listeners capture this renderer, so they are removed before it goes. Controls are
        // held weakly, and one that is already gone needs no removal.
        for (auto& [ptr, rec] : shapes_)
            if (auto c = rec.control.lock()) c->removeListener(rec.listener);
        if (auto c = control()) {
            if (methodListener_) c->removeInvokeMethodListener(methodListener_);
            if (selfListener_) c->removeListener(selfListener_);
        }
    }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        widget_ = &ctx.widget();
        auto* item = ctx.item<CanvasItem>("canvas");
        item_ = item;
        // Themes are compared by address. The previous theme is held until this assignment, so a
        // new one cannot have been given the same address.
        theme_ = ctx.themePtr();
        colors_ = ctx.themeColors();
        interval_ = getInt(c, "resize_interval", 10);
        clock_ = ctx.session().clockMs;
        // An id of 0 means not registered yet, so this block runs on the first build only.
        if (!methodListener_) {
            lastResize_ = now();
            methodListener_ = cp->addInvokeMethodListener(
                [this](const std::string& method, const Value& args, MethodReply reply) { call(method, args, std::move(reply)); });
        }
        item->onSize = [this](QSizeF s) { reportSize(s); };

        item->setBoxChild(ctx.buildWidget("content"));
        if (!selfListener_) selfListener_ = cp->addListener([this] { selfChanged_ = true; });
        // 1. Only shapes changed: they are read again in place, and the list is not walked.
        const bool listKept = !std::exchange(selfChanged_, false);
        // themeChanged must come first, since it also stores the current theme that is compared
        // further down. When updateStale returns false it has changed nothing, so the stale marks
        // are still there for the full pass.
        if (!themeChanged() && listKept && updateStale(ctx)) return ctx.layoutControl(item);
        const std::vector<ControlPtr> list = c.children("shapes");

        // 2. Otherwise every shape is looked up; those not seen before (or changed) are read.
        std::unordered_map<const Control*, Record> next;
        next.reserve(list.size());
        std::vector<CanvasItem::Entry> entries;
        entries.reserve(list.size());
        // A different count settles the question at once, and it also keeps the comparison in the
        // loop from reading past the end of order_.
        bool orderChanged = list.size() != order_.size();
        std::optional<QRectF> dirty;
        bool full = false;
        const auto grow = [&](const std::optional<QRectF>& r) {
            if (!r) full = true;
            else dirty = dirty ? dirty->united(*r) : *r;
        };
        for (std::size_t i = 0; i < list.size(); ++i) {
            const ControlPtr& shape = list[i];
            if (!orderChanged && order_[i] != shape.get()) orderChanged = true;
            // Known records are moved out of shapes_ into next, so what remains in shapes_ after
            // the loop are the shapes that left the list.
            auto it = shapes_.find(shape.get());
            Record rec;
            if (it != shapes_.end()) {
                rec = std::move(it->second);
                shapes_.erase(it);
                if (rec.stale) {
                    // The bounds are collected before and after reading, because the area the
                    // shape has left must be cleared as well.
                    grow(rec.shape->bounds);
                    rec.shape = std::make_unique<Shape>(parseShape(*shape, colors_, ctx.theme()));
                    grow(rec.shape->bounds);
                    rec.stale = false;
                }
            } else {
                rec.control = shape;
                rec.shape = std::make_unique<Shape>(parseShape(*shape, colors_, ctx.theme()));
                grow(rec.shape->bounds);
                const Control* key = shape.get();
                // The listener gets a plain pointer used as a lookup key; a shared pointer would
                // make the control keep itself alive through its own listener.
                rec.listener = shape->addListener([this, key] { shapeChanged(key); });
            }
            // Requested before the entry is made, so a picture that is loaded by then is used in
            // this very pass.
            if (rec.shape->kind == Shape::Kind::Image) loadImage(rec);
            entries.push_back({rec.shape.get(), rec.loader && rec.loader->state() == PictureLoader::State::Loaded ? &rec.loader->picture() : nullptr});
            next.emplace(shape.get(), std::move(rec));
        }
        // 3. Shapes that left the list: their area is drawn again without them.
        for (auto& [ptr, rec] : shapes_) {
            if (auto sc = rec.control.lock()) sc->removeListener(rec.listener);
            grow(rec.shape->bounds);
        }
        shapes_ = std::move(next);
        order_.clear();
        for (const ControlPtr& s : list) order_.push_back(s.get());
        item->setEntries(std::move(entries));
        stale_.clear();
        // A shape added, removed or moved within the list repaints everything. With the same
        // controls in the same order, only the area of the stale shapes is repainted, unless one
        // of them has no bounds.
        if (full || orderChanged || lastTheme_ != seenTheme_) item->invalidate();
        else if (dirty) item->invalidate(dirty);
        seenTheme_ = lastTheme_;
        return ctx.layoutControl(item);
    }

private:
    struct Record {
        std::weak_ptr<Control> control;
        ListenerId listener = 0;
        std::unique_ptr<Shape> shape;
        std::unique_ptr<PictureLoader> loader;
        bool stale = false;
    };

    std::int64_t now() const { return clock_ ? clock_() : QDateTime::currentMSecsSinceEpoch(); }

    bool themeChanged() {
        lastTheme_ = theme_.get();
        return lastTheme_ != seenTheme_;
    }

    // Reads the changed shapes again where they are and repaints where they were and are.
    // False when a change needs the full pass (an image shape, whose picture may change).
    bool updateStale(BuildContext& ctx) {
        // All the keys are checked before any shape is touched, so that giving up here leaves the
        // work to the full pass undivided.
        for (const Control* key : stale_) {
            auto it = shapes_.find(key);
            if (it == shapes_.end() || it->second.shape->kind == Shape::Kind::Image) return false;
        }
        std::optional<QRectF> dirty;
        bool full = false;
        for (const Control* key : stale_) {
            Record& rec = shapes_.at(key);
            auto c = rec.control.lock();
            // One control may be listed several times if it changed more than once since the last
            // build; the cleared flag makes the repeats cost nothing.
            if (!c || !rec.stale) continue;
            // Copied first because the shape is overwritten in place. Its address has to stay the
            // same, as the item's entries point to it.
            const std::optional<QRectF> before = rec.shape->bounds;
            *rec.shape = parseShape(*c, colors_, ctx.theme());
            rec.stale = false;
            for (const auto& r : {before, rec.shape->bounds}) {
                if (!r) full = true;
                else dirty = dirty ? dirty->united(*r) : *r;
            }
        }
        stale_.clear();
        if (full) item_->invalidate();
        else if (dirty) item_->invalidate(dirty);
        return true;
    }

    void shapeChanged(const Control* key) {
        auto it = shapes_.find(key);
        if (it != shapes_.end()) {
            it->second.stale = true;
            stale_.push_back(key);
        }
        if (widget_) widget_->markNeedsBuild();
    }

    void loadImage(Record& rec) {
        // An invalid source is not requested, so the image stays out of the drawing.
        if (rec.shape->plan.kind == ImagePlan::Kind::Error) return;
        // The loader stays with the record, so a picture survives builds in which its shape is
        // read again.
        if (!rec.loader) rec.loader = std::make_unique<PictureLoader>();
        QPointer<ControlWidget> w(widget_);
        const auto key = rec.control;
        // The callback may run after the widget or the shape is gone, so it holds both weakly. A
        // finished picture counts as a change of the shape; updateStale refuses images, so the
        // full pass runs and puts the picture in the entry.
        requestPlan(*rec.loader, rec.shape->plan, [this, w, key] {
            if (!w) return;
            if (auto c = key.lock()) shapeChanged(c.get());
        });
    }

    void reportSize(QSizeF size) {
        auto c = control();
        if (!c) return;
        const std::int64_t t = now();
        // reported_ starts out invalid, so the first size is sent at once whatever the interval.
        const bool unknown = reported_.width() <= 0 || reported_.height() <= 0;
        if (unknown || (t - lastResize_ > interval_ && size != reported_)) {
            reported_ = size;
            lastResize_ = t;
            c->triggerEvent("resize", Map{{"w", size.width()}, {"h", size.height()}});
            return;
        }
        // Too soon: the size goes out once the interval has passed.
        if (size != reported_ && !pendingResize_) {
            pendingResize_ = true;
            // The extra millisecond is there because the test above is strict. With an interval of
            // 10, a last report at 1000 and a change at 1004, the timer waits 7 and fires at 1011,
            // where 11 > 10 passes.
            QPointer<CanvasItem> item(item_);
            // Ends with this renderer, which the item may outlive.
            QTimer::singleShot(static_cast<int>(std::max<std::int64_t>(1, interval_ - (t - lastResize_) + 1)), &timers_,
                               [this, item] {
                                   // Cleared first, so that reportSize can start another timer if
                                   // it still finds the interval too short.
                                   pendingResize_ = false;
                                   // The size is read when the timer fires, so several changes
                                   // within the interval become one event with the latest size, or
                                   // none if the size is back to the one last reported.
                                   if (item) reportSize(QSizeF(item->width(), item->height()));
                               });
        }
    }

    void call(const std::string& method, const Value& args, MethodReply reply) {
        CanvasItem* item = item_;
        if (method == "capture") {
            // With nothing to capture the call succeeds with an empty result and leaves an earlier
            // capture in place.
            if (!item || item->width() <= 0 || item->height() <= 0 || shapes_.empty()) return reply.resolve(Value());
            // A failed picture rejects the capture with its own error. One that is still loading
            // does not; it is simply missing from the result.
            for (auto& [ptr, rec] : shapes_)
                if (rec.shape->kind == Shape::Kind::Image && rec.loader && rec.loader->state() == PictureLoader::State::Failed)
                    return reply.reject(rec.loader->picture().error);
            const double dpr = item->window() ? item->window()->effectiveDevicePixelRatio() : 1.0;
            const double ratio = parseDouble(args["pixel_ratio"]).value_or(dpr);
            // Written as a negated comparison so that NaN is rejected along with zero and negative
            // values.
            if (!(ratio > 0) || !std::isfinite(ratio)) return reply.reject("\"pixel_ratio\" must be a positive number");
            const QSizeF size(item->width(), item->height());
            // The new image is rendered with the old background still in place and then replaces
            // it, so repeated captures build on each other until clear_capture.
            item->setBackground(item->render(size, ratio), size);
            return reply.resolve(Value());
        }
        if (method == "get_capture") {
            if (!item || item->background().isNull()) return reply.resolve(Value());
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            item->background().save(&buffer, "PNG");
            return reply.resolve(Bytes(png.begin(), png.end()));
        }
        if (method == "clear_capture") {
            if (item) item->setBackground(QImage(), QSizeF());
            return reply.resolve(Value());
        }
        reply.reject("Unknown Canvas method: " + method);
    }

    QPointer<ControlWidget> widget_;
    QPointer<CanvasItem> item_;
    std::shared_ptr<const Theme> theme_;
    const Theme* lastTheme_ = nullptr;
    const Theme* seenTheme_ = nullptr;  // the theme the shapes were last read with
    // Keys of changed shapes, possibly repeated; they are used for lookup and not dereferenced.
    std::vector<const Control*> stale_;
    ListenerId selfListener_ = 0;
    bool selfChanged_ = true;  // the canvas's own properties changed: the shape list is walked
    const ThemeColors* colors_ = nullptr;
    std::unordered_map<const Control*, Record> shapes_;
    // The controls in list order at the last full pass, kept only to notice a changed order, since
    // shapes_ has none.
    std::vector<const Control*> order_;
    ListenerId methodListener_ = 0;
    std::int64_t interval_ = 10;
    std::function<std::int64_t()> clock_;
    std::int64_t lastResize_ = 0;
    QSizeF reported_;
    bool pendingResize_ = false;
    QObject timers_;  // the context of this renderer's timers: they stop when it goes
};
QM_REGISTER_RENDERER(CanvasControl);

}  // namespace qm

#include "canvas.moc"
