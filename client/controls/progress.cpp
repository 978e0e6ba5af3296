// Progress controls: ProgressBar, ProgressRing, CupertinoActivityIndicator.

#include "controls/buttons.h"
#include "parsers/control_parsers.h"
#include "parsers/theme.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"
#include "render/items/painted_box.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qm {

namespace {

// Drawn with QPainter into a texture; while `animating` it repaints on a frame timer, so
// an indeterminate indicator moves without rebuilding its control.
class IndicatorItem : public PaintedBox {
    Q_OBJECT
public:
    // The ticker is set up but not started: nothing repaints on a timer until a subclass calls
    // setAnimating(true), so a determinate indicator costs no frames. The 16 ms interval gives
    // roughly 60 repaints a second.
    explicit IndicatorItem(QQuickItem* parent = nullptr) : PaintedBox(parent) {
        ticker_.setInterval(16);
        connect(&ticker_, &QTimer::timeout, this, [this] { repaint(); });
        // Started once and not restarted, so the phase runs on by wall time and does not begin
        // again when the ticker is stopped and started.
        clock_.start();
    }

protected:
    void setAnimating(bool on) {
        // Starting an active QTimer would restart its interval, so a call that changes nothing
        // returns here.
        if (on == ticker_.isActive()) return;
        if (on) ticker_.start();
        else ticker_.stop();
    }
    // Milliseconds since the item was made; the phase of every animation.
    double elapsedMs() const { return static_cast<double>(clock_.elapsed()); }

private:
    QTimer ticker_;
    QElapsedTimer clock_;
};

// Falls back both when there is no theme at all and when the theme has no colour for the role.
QColor themeRole(const ThemeColors* theme, std::string_view role, QColor fallback) {
    if (theme)
        if (auto c = theme->roleColor(role)) return *c;
    return fallback;
}

// An absent or unreadable value means "indeterminate"; a given one is kept inside 0..1.
std::optional<double> progressValue(const Control& c, std::string_view name) {
    // The nullopt default keeps an absent value distinct from a given 0, which is drawn as an
    // empty but determinate indicator.
    auto v = getDouble(c, name, std::nullopt);
    // NaN compares false with both bounds and would pass through the clamp unchanged, so it is
    // sorted out first.
    if (!v || std::isnan(*v)) return std::nullopt;
    return std::clamp(*v, 0.0, 1.0);
}

// ---- linear ---------------------------------------------------------------------------------------

struct BarLook {
    // Empty means indeterminate; it selects the branch in paint and switches the frame timer on.
    std::optional<double> value;
    double barHeight = 4.0;
    QColor color;
    QColor track;
    // Painting reads just the top-left corner and uses it for all four corners of a segment.
    BorderRadius radius;
    QColor stopColor;
    double stopRadius = 2.0;
    double trackGap = 4.0;
    // When set, paint leaves out both the gap after the filled part and the stop dot, whatever the
    // fields above hold.
    bool year2023 = false;
    // setLook relies on this to skip needless repaints; being defaulted, it takes in new fields by
    // itself.
    bool operator==(const BarLook&) const = default;
};

class LinearProgressItem final : public IndicatorItem {
    Q_OBJECT
public:
    using IndicatorItem::IndicatorItem;
    void setLook(const BarLook& look) {
        if (look == look_) return;
        // Compared before look_ is overwritten, or the change would go unseen. The height is the
        // one part of the look that affects layout; the rest needs just a repaint.
        if (look.barHeight != look_.barHeight) markNeedsLayout();
        look_ = look;
        setAnimating(!look_.value.has_value());
        repaint();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        // Fills the width it is offered; alone in an unbounded row it keeps a usable length.
        const double w = c.hasBoundedWidth() ? c.maxWidth : 200.0;
        // The wanted height may still be overridden by tight constraints, so paint works from the
        // size it is given and not from barHeight.
        return c.constrain({w, look_.barHeight});
    }

    void paint(QPainter& p, QSizeF size) const override {
        const double w = size.width();
        const double h = size.height();
        const double gap = look_.year2023 ? 0.0 : look_.trackGap;
        p.setPen(Qt::NoPen);
        // Draws one rounded piece of the bar. Ends outside 0..w are cut off, which lets the moving
        // heads below run past both edges, and an empty piece or an invalid colour draws nothing.
        auto segment = [&](double x0, double x1, const QColor& color) {
            x0 = std::clamp(x0, 0.0, w);
            x1 = std::clamp(x1, 0.0, w);
            if (x1 - x0 <= 0.0 || !color.isValid()) return;
            QPainterPath path;
            const QRectF r(x0, 0, x1 - x0, h);
            const Radius rad = look_.radius.topLeft;
            // A radius is capped at half the piece's shorter side, so a short piece stays a proper
            // rounded shape: 2 wide in a bar 4 high with radius 2 gets radius 1.
            const double rx = std::min({rad.x, r.width() / 2, r.height() / 2});
            const double ry = std::min({rad.y, r.width() / 2, r.height() / 2});
            path.addRoundedRect(r, rx, ry);
            p.fillPath(path, color);
        };
        if (look_.value) {
            const double x = *look_.value * w;
            segment(0, x, look_.color);
            // With w 200, value 0.5 and gap 4, the fill covers 0..100 and the track 104..200. At
            // value 0 there is no fill to keep clear of, so the track starts at 0 without a gap.
            segment(x > 0 ? x + gap : 0, w, look_.track);
            if (!look_.year2023 && look_.stopRadius > 0 && look_.stopColor.isValid() && *look_.value < 1.0) {
                // The dot sits half a bar height from the right end and its radius is capped at
                // the same distance, so it stays inside the bar. A complete bar has no dot, as the
                // fill reaches the end.
                const double r = std::min(look_.stopRadius, h / 2);
                p.setBrush(look_.stopColor);
                p.drawEllipse(QPointF(w - h / 2, h / 2), r, r);
            }
            return;
        }
        // Indeterminate: two heads chase each other across the track every 1.8 s.
        const double t = std::fmod(elapsedMs(), 1800.0) / 1800.0;
        // Smoothstep: maps 0 to 0, 0.5 to 0.5 and 1 to 1 with zero speed at both ends.
        auto ease = [](double x) { return x * x * (3 - 2 * x); };
        // Eased progress of one head: 0 until `start`, 1 from `start + len` on. With start 0 and
        // len 0.6, t = 0.3 gives ease(0.5) = 0.5.
        auto phase = [&](double start, double len) { return ease(std::clamp((t - start) / len, 0.0, 1.0)); };
        // The ends of the first piece. At t = 0.3 and w = 200 they are at 120 and 17.5. At t = 0
        // they are at 0 and -20, which clips to nothing, so the piece grows in from the left edge.
        const double a1 = phase(0.0, 0.6) * 1.2 * w;
        const double b1 = phase(0.15, 0.6) * 1.2 * w - 0.1 * w;
        // The ends of the second piece start left of the bar and both arrive at w when t reaches
        // 1. It has shrunk to nothing by then, so the cycle can start over without a visible jump.
        const double a2 = phase(0.5, 0.5) * 1.6 * w - 0.6 * w;
        const double b2 = phase(0.55, 0.45) * 1.3 * w - 0.3 * w;
        segment(0, w, look_.track);
        // Which end leads differs: the first piece starts with a1 ahead, the second with b2 ahead.
        // Ordering them keeps `segment` from dropping a reversed range.
        segment(std::min(a1, b1), std::max(a1, b1), look_.color);
        if (t >= 0.5) segment(std::min(a2, b2), std::max(a2, b2), look_.color);
    }

private:
    BarLook look_;
};

class ProgressBarControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    // Settings are resolved as the control's own property, then the progress theme, then a
    // default. The year flag, bar height and main colour come before the settings whose defaults
    // are derived from them.
    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const ThemeColors* theme = ctx.themeColors();
        const ProgressIndicatorThemeData& th = ctx.theme().components.progressIndicator;
        BarLook look;
        look.value = progressValue(c, "value");
        look.year2023 = getBool(c, "year_2023", th.year2023.value_or(false));
        // A negative height is treated as 0, which leaves nothing to draw.
        look.barHeight = std::max(0.0, getDouble(c, "bar_height", th.linearMinHeight.value_or(4.0)));
        look.color = ownOrTheme(getColor(c, "color", theme), th.color)
                         .value_or(themeRole(theme, "primary", QColor(0x67, 0x50, 0xA4)));
        const QColor defaultTrack = look.year2023 ? themeRole(theme, "surfacevariant", QColor(0xE7, 0xE0, 0xEC))
                                                  : themeRole(theme, "secondarycontainer", QColor(0xE8, 0xDE, 0xF8));
        look.track = ownOrTheme(getColor(c, "bgcolor", theme), th.linearTrackColor).value_or(defaultTrack);
        // The newer look defaults to fully rounded ends, half the bar height; the 2023 look has
        // square corners.
        look.radius = ownOrTheme(getBorderRadius(c, "border_radius"), th.borderRadius)
                          .value_or(look.year2023 ? BorderRadius{} : BorderRadius::circular(look.barHeight / 2));
        // Without a colour of its own the dot takes the resolved bar colour, so look.color must be
        // set by now.
        look.stopColor = ownOrTheme(getColor(c, "stop_indicator_color", theme), th.stopIndicatorColor).value_or(look.color);
        look.stopRadius = getDouble(c, "stop_indicator_radius", th.stopIndicatorRadius.value_or(look.barHeight / 2));
        look.trackGap = std::max(0.0, getDouble(c, "track_gap", th.trackGap.value_or(4.0)));
        auto* bar = ctx.item<LinearProgressItem>("bar");
        bar->setLook(look);
        return ctx.layoutControl(bar);
    }
};

// ---- circular -------------------------------------------------------------------------------------

struct RingLook {
    // Empty means indeterminate, as for the bar.
    std::optional<double> value;
    double strokeWidth = 4.0;
    double strokeAlign = 0.0;  // -1 inside, 0 centred on the edge circle, 1 outside
    Qt::PenCapStyle cap = Qt::FlatCap;
    QColor color;
    QColor track;
    double trackGap = 4.0;
    bool year2023 = false;
    bool operator==(const RingLook&) const = default;
};

class CircularProgressItem final : public IndicatorItem {
    Q_OBJECT
public:
    using IndicatorItem::IndicatorItem;
    // Unlike the bar, no layout is requested: the wanted size is a fixed 36 by 36 whatever the
    // look.
    void setLook(const RingLook& look) {
        if (look == look_) return;
        look_ = look;
        setAnimating(!look_.value.has_value());
        repaint();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override { return c.constrain({36.0, 36.0}); }
    // How far the stroke reaches beyond the box. A stroke of 4 gives 0 at align -1, 2 at align 0
    // and 4 at align 1, which matches the radius used in paint plus half the stroke.
    double overflow() const override { return (look_.strokeAlign + 1.0) / 2.0 * look_.strokeWidth; }

    void paint(QPainter& p, QSizeF size) const override {
        // The shorter side is used so the ring stays round and centred in a box that is not
        // square.
        const double side = std::min(size.width(), size.height());
        // The stroke's middle line is on the box's circle at align 0; -1 keeps it all inside.
        const double r = std::max(0.5, side / 2 + look_.strokeAlign * look_.strokeWidth / 2);
        const QPointF centre(size.width() / 2, size.height() / 2);
        const QRectF arcBox(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        // Takes its start and length as fractions of a full turn. A zero or negative length draws
        // nothing, which the track below depends on when its gaps use up the rest of the circle.
        auto arc = [&](double startFraction, double spanFraction, const QColor& color) {
            if (spanFraction <= 0 || !color.isValid()) return;
            QPen pen(color, look_.strokeWidth, Qt::SolidLine, look_.cap);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // Clockwise from twelve o'clock; Qt angles are counter-clockwise sixteenths from three.
            const int start = static_cast<int>(std::lround((90.0 - startFraction * 360.0) * 16));
            // The minus sign makes the arc run clockwise: a quarter turn from the top is start
            // 1440 and span -1440.
            const int span = static_cast<int>(std::lround(-spanFraction * 360.0 * 16));
            p.drawArc(arcBox, start, span);
        };
        if (look_.value) {
            const double v = *look_.value;
            arc(0.0, v, look_.color);
            if (look_.year2023) {
                arc(v, 1.0 - v, look_.track);
            } else if (v < 1.0) {
                // The gap is measured along the circle, plus room for round caps.
                const double circumference = 2 * std::numbers::pi * r;
                // Round and square caps each stick out by half the stroke past an arc's end. Two
                // ends face each other across a gap, so together they need one whole stroke width.
                const double capRoom = look_.cap == Qt::FlatCap ? 0.0 : look_.strokeWidth;
                const double gapFraction = circumference > 0 ? (look_.trackGap + capRoom) / circumference : 0.0;
                const double g = v > 0 ? gapFraction : 0.0;
                // A gap is left at both ends of the track. With r 18, stroke 4, gap 4 and round
                // caps each gap is 8 / 113.1, about 0.071; at value 0.5 the track runs from 0.571
                // for 0.359 of a turn. At 0.9 the length is negative and no track is drawn.
                arc(v + g, 1.0 - v - 2 * g, look_.track);
            }
            return;
        }
        // Indeterminate: an arc that grows and shrinks while the whole ring turns.
        const double t = elapsedMs() / 1000.0;
        const double cycle = std::fmod(t, 1.333) / 1.333;
        // Rises from 0 to 1 in the first half of the 1.333 s cycle and falls back in the second,
        // so the arc's length swings between 0.05 and 0.75 of a turn.
        const double grow = cycle < 0.5 ? cycle * 2 : 2 - cycle * 2;
        const double span = 0.05 + 0.7 * grow;
        const double start = std::fmod(t * 0.8 + (cycle >= 0.5 ? (cycle - 0.5) * 1.4 : 0.0), 1.0);
        // The 2023 default track colour is invalid, so this circle appears just when the control
        // or the theme gives a colour.
        if (look_.year2023 && look_.track.isValid()) arc(0.0, 1.0, look_.track);
        arc(start, span, look_.color);
    }

private:
    RingLook look_;
};

class ProgressRingControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        const ThemeColors* theme = ctx.themeColors();
        const ProgressIndicatorThemeData& th = ctx.theme().components.progressIndicator;
        RingLook look;
        look.value = progressValue(c, "value");
        look.year2023 = getBool(c, "year_2023", th.year2023.value_or(false));
        look.strokeWidth = std::max(0.0, getDouble(c, "stroke_width", th.strokeWidth.value_or(4.0)));
        // Kept within -1..1, the range in which the overflow stays between 0 and a full stroke
        // width.
        look.strokeAlign = std::clamp(getDouble(c, "stroke_align", th.strokeAlign.value_or(0.0)), -1.0, 1.0);
        const StrokeCap cap = getEnum<StrokeCap>(c, "stroke_cap", look.year2023 ? StrokeCap::Butt : StrokeCap::Round);
        look.cap = cap == StrokeCap::Round ? Qt::RoundCap : cap == StrokeCap::Square ? Qt::SquareCap : Qt::FlatCap;
        look.color = ownOrTheme(getColor(c, "color", theme), th.color)
                         .value_or(themeRole(theme, "primary", QColor(0x67, 0x50, 0xA4)));
        // The newer look shows a track behind determinate rings only.
        const QColor defaultTrack = look.year2023 ? QColor()
                                                  : themeRole(theme, "secondarycontainer", QColor(0xE8, 0xDE, 0xF8));
        look.track = ownOrTheme(getColor(c, "bgcolor", theme), th.circularTrackColor).value_or(defaultTrack);
        look.trackGap = std::max(0.0, getDouble(c, "track_gap", th.trackGap.value_or(4.0)));

        auto* ring = ctx.item<CircularProgressItem>("ring");
        ring->setLook(look);
        // Points at the outermost item so far. The size limits go directly around the ring and the
        // padding around those, so the limits apply to the ring without its padding.
        BoxItem* content = ring;
        if (auto limits = ownOrTheme(getBoxConstraints(c, "size_constraints"), th.constraints)) {
            auto* box = ctx.item<ConstrainedItem>("limits");
            box->setExtra({limits->minWidth, limits->maxWidth, limits->minHeight, limits->maxHeight});
            box->setBoxChild(content);
            content = box;
        }
        if (auto padding = ownOrTheme(getEdgeInsets(c, "padding"), th.circularTrackPadding)) {
            auto* pad = ctx.item<PaddingItem>("padding");
            pad->setPadding(*padding);
            pad->setBoxChild(content);
            content = pad;
        }
        return ctx.layoutControl(content);
    }
};

// ---- iOS-style spinner ----------------------------------------------------------------------------

struct SpinnerLook {
    double radius = 10.0;
    QColor color = QColor(0x99, 0x99, 0x99);
    // When present, it stops the rotation even if `animating` is set.
    std::optional<double> progress;
    bool animating = true;
    bool operator==(const SpinnerLook&) const = default;
};

class ActivityIndicatorItem final : public IndicatorItem {
    Q_OBJECT
public:
    using IndicatorItem::IndicatorItem;
    void setLook(const SpinnerLook& look) {
        if (look == look_) return;
        // The radius alone decides the size, twice the radius each way; it is compared before
        // look_ is replaced.
        if (look.radius != look_.radius) markNeedsLayout();
        look_ = look;
        setAnimating(look_.animating && !look_.progress);
        repaint();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        return c.constrain({look_.radius * 2, look_.radius * 2});
    }

    void paint(QPainter& p, QSizeF size) const override {
        constexpr int kTicks = 8;
        const QPointF centre(size.width() / 2, size.height() / 2);
        const double r = look_.radius;
        const double tickWidth = r / 5.0;
        const double inner = r / 2.0;
        // With a progress value only that share of ticks is drawn, all at full strength.
        const int drawn = look_.progress ? static_cast<int>(std::ceil(*look_.progress * kTicks)) : kTicks;
        // The brightest tick moves on eight times a second, one turn per second: after 1.3 s it is
        // 10 % 8 = 2. A stopped spinner keeps tick 0 brightest.
        const int head = look_.animating && !look_.progress
                             ? static_cast<int>(elapsedMs() / 1000.0 * kTicks) % kTicks
                             : 0;
        for (int i = 0; i < drawn; ++i) {
            QColor c = look_.color;
            if (!look_.progress) {
                // How many steps ago the head passed this tick. Adding kTicks first avoids a
                // negative remainder: head 1 and tick 6 give 3.
                const int age = (head - i + kTicks) % kTicks;
                // Fades from full strength at age 0 to 30 percent at age 7, scaling the colour's
                // own alpha so a translucent colour stays translucent.
                c.setAlphaF(c.alphaF() * (1.0 - 0.7 * age / (kTicks - 1)));
            }
            // Saved and restored for every tick, since the translation and rotation would
            // otherwise add up from one tick to the next.
            p.save();
            p.translate(centre);
            p.rotate(360.0 / kTicks * i);
            p.setPen(QPen(c, tickWidth, Qt::SolidLine, Qt::RoundCap));
            // The line stops half a tick width short of the radius, because the round cap adds
            // that much: with radius 10 it runs from 5 to 9 and the cap ends at 10.
            p.drawLine(QPointF(0, -inner), QPointF(0, -r + tickWidth / 2));
            p.restore();
        }
    }

private:
    SpinnerLook look_;
};

class CupertinoActivityIndicatorControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        SpinnerLook look;
        look.radius = std::max(0.0, getDouble(c, "radius", 10.0));
        // The progress theme is not consulted here; without its own colour the spinner keeps the
        // grey from SpinnerLook.
        look.color = getColor(c, "color", ctx.themeColors()).value_or(look.color);
        look.progress = progressValue(c, "progress");
        look.animating = getBool(c, "animating", true);
        auto* spinner = ctx.item<ActivityIndicatorItem>("spinner");
        spinner->setLook(look);
        return ctx.layoutControl(spinner);
    }
};

}  // namespace

QM_REGISTER_RENDERER(ProgressBarControl);
QM_REGISTER_RENDERER(ProgressRingControl);
QM_REGISTER_RENDERER(CupertinoActivityIndicatorControl);

}  // namespace qm

#include "progress.moc"
