// Responsive layouts: ResponsiveRow, SafeArea.

#include <QQuickWindow>

#include <algorithm>
#include <cmath>

#include "controls/layout_scroll.h"
#include "parsers/control_parsers.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"
#include "render/layout/flex_layout.h"

namespace qm {

namespace {

// Responsive numbers are resolved at layout time against the page (window) width.
struct ResponsiveParams {
    std::vector<ResponsiveNumber> spans;  // one per box child except the trailing error box
    ResponsiveNumber columns;
    ResponsiveNumber spacing;
    ResponsiveNumber runSpacing;
    Map breakpoints;
    MainAxisAlignment alignment = MainAxisAlignment::Start;
    CrossAxisAlignment crossAlignment = CrossAxisAlignment::Start;
    bool operator==(const ResponsiveParams&) const = default;
};

double crossOffset(CrossAxisAlignment a, double room, double size) {
    switch (a) {
    case CrossAxisAlignment::End: return room - size;
    case CrossAxisAlignment::Center: return (room - size) / 2.0;
    default: return 0.0;
    }
}

// Boxes each child to the width of its span of the grid, then lays them out in one row
// when they fit and wraps them into runs when they do not. The last box child is the error
// shown in place of the items when the width is unbounded.
class ResponsiveItem final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    void setParams(const ResponsiveParams& p) {
        if (p == params_) return;
        params_ = p;
        markNeedsLayout();
    }
    bool showsError() const { return showsError_; }

protected:
    // The grid follows the page width, so a resized window lays the row out again.
    void itemChange(ItemChange change, const ItemChangeData& data) override {
        BoxItem::itemChange(change, data);
        if (change != ItemSceneChange) return;
        QObject::disconnect(windowWidth_);
        if (data.window)
            windowWidth_ = connect(data.window, &QQuickWindow::widthChanged, this, [this] { markNeedsLayout(); });
    }

    double resolve(const ResponsiveNumber& n, double fallback) const {
        const double page = window() ? window()->width() : 0.0;
        try {
            return getBreakpointNumber(n, params_.breakpoints, page);
        } catch (const std::exception&) {
            return fallback;
        }
    }

    QSizeF performLayout(const BoxConstraints& c) override {
        const auto& kids = boxChildren();
        if (kids.empty()) return c.smallest();
        const std::size_t n = std::min(params_.spans.size(), kids.size() - 1);
        BoxItem* error = kids.back();

        // 1. Unbounded width: there is no grid to divide; show the error instead.
        showsError_ = !c.hasBoundedWidth();
        for (std::size_t i = 0; i < n; ++i) kids[i]->setVisible(!showsError_);
        error->setVisible(showsError_);
        // Hidden boxes are still laid out (at no size) so none is left waiting for a layout.
        const auto layoutHidden = [&](std::size_t i) {
            layoutChildAt(i, BoxConstraints::tight({0, 0}));
            placeChildAt(i, QPointF(0, 0));
        };
        if (showsError_) {
            for (std::size_t i = 0; i < n; ++i) layoutHidden(i);
            const QSizeF es = layoutChildAt(kids.size() - 1, BoxConstraints::loose(QSizeF(400.0, c.biggest().height())));
            placeChildAt(kids.size() - 1, QPointF(0, 0));
            return c.constrain(es);
        }

        // 2. Each child gets exactly the width of its span.
        const double M = c.maxWidth;
        const double N = std::max(1.0, resolve(params_.columns, 12.0));
        const double s = std::max(0.0, resolve(params_.spacing, 10.0));
        const double runSpacing = std::max(0.0, resolve(params_.runSpacing, 10.0));
        // Children spanning no columns are hidden and take no room.
        std::vector<std::size_t> shown;
        std::vector<double> widths;
        double totalWidth = 0.0, totalSpan = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double span = resolve(params_.spans[i], 12.0);
            kids[i]->setVisible(span > 0);
            if (span <= 0) {
                layoutHidden(i);
                continue;
            }
            const double w = std::max(0.0, ((M - 0.1 - (N - 1.0) * s) / N) * span + (span - 1.0) * s);
            totalWidth += w + (shown.empty() ? 0.0 : s);
            totalSpan += span;
            shown.push_back(i);
            widths.push_back(w);
        }
        layoutHidden(kids.size() - 1);
        const bool wrap = totalSpan > N || totalWidth > M;
        const double rowMaxH = wrap ? kInfinity : c.maxHeight;
        const std::size_t count = shown.size();
        std::vector<QSizeF> sizes(count);
        for (std::size_t k = 0; k < count; ++k) sizes[k] = layoutChildAt(shown[k], {widths[k], widths[k], 0.0, rowMaxH});

        // 3. One row: main-axis alignment over the spare width, cross alignment in the tallest height.
        if (!wrap) {
            double height = 0.0;
            for (const auto& sz : sizes) height = std::max(height, sz.height());
            height = c.constrainHeight(height);
            if (params_.crossAlignment == CrossAxisAlignment::Stretch)
                for (std::size_t k = 0; k < count; ++k)
                    sizes[k] = layoutChildAt(shown[k], BoxConstraints::tight({widths[k], height}));
            auto [x, gap] = distributeMainAxis(params_.alignment, M - totalWidth, count, s);
            for (std::size_t k = 0; k < count; ++k) {
                placeChildAt(shown[k], QPointF(x, crossOffset(params_.crossAlignment, height, sizes[k].height())));
                x += sizes[k].width() + gap;
            }
            return c.constrain(QSizeF(M, height));
        }

        // 4. Runs: break before an item that would pass the right edge.
        struct Run {
            std::size_t first, last;
            double width, height;
        };
        std::vector<Run> runs;
        for (std::size_t i = 0; i < count; ++i) {
            if (!runs.empty() && runs.back().width + s + sizes[i].width() <= M + 1e-6) {
                Run& r = runs.back();
                r.last = i + 1;
                r.width += s + sizes[i].width();
                r.height = std::max(r.height, sizes[i].height());
            } else {
                runs.push_back({i, i + 1, sizes[i].width(), sizes[i].height()});
            }
        }
        double y = 0.0;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const Run& run = runs[r];
            auto [x, gap] = distributeMainAxis(params_.alignment, M - run.width, run.last - run.first, s);
            for (std::size_t i = run.first; i < run.last; ++i) {
                const CrossAxisAlignment cross =
                    params_.crossAlignment == CrossAxisAlignment::Stretch ? CrossAxisAlignment::Start : params_.crossAlignment;
                placeChildAt(shown[i], QPointF(x, y + crossOffset(cross, run.height, sizes[i].height())));
                x += sizes[i].width() + gap;
            }
            y += run.height + (r + 1 < runs.size() ? runSpacing : 0.0);
        }
        return c.constrain(QSizeF(M, y));
    }

private:
    ResponsiveParams params_;
    bool showsError_ = false;
    QMetaObject::Connection windowWidth_;
};

const Map& defaultBreakpoints() {
    static const Map m{{"xs", 0.0}, {"sm", 576.0}, {"md", 768.0}, {"lg", 992.0}, {"xl", 1200.0}, {"xxl", 1400.0}};
    return m;
}

class ResponsiveRowControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        try {
            ResponsiveParams p;
            // Breakpoints: names to numbers; entries that are not numbers are dropped.
            p.breakpoints = defaultBreakpoints();
            if (const Map* given = c.get("breakpoints").ifMap()) {
                p.breakpoints = Map{};
                for (const auto& [name, value] : *given)
                    if (auto v = value.toDouble()) p.breakpoints.set(name, *v);
            }
            p.columns = getResponsiveNumber(c, "columns", 12.0);
            p.spacing = getResponsiveNumber(c, "spacing", 10.0);
            p.runSpacing = getResponsiveNumber(c, "run_spacing", 10.0);
            p.alignment = getEnum<MainAxisAlignment>(c, "alignment", MainAxisAlignment::Start);
            p.crossAlignment = getEnum<CrossAxisAlignment>(c, "vertical_alignment", CrossAxisAlignment::Start);

            std::vector<BoxItem*> items;
            for (const ControlPtr& child : c.children("controls")) {
                items.push_back(ctx.controlWidget(child, ControlIdKey{child->id()}));
                p.spans.push_back(getResponsiveNumber(*child, "col", 12.0));
            }
            items.push_back(ctx.errorBox("Error displaying ResponsiveRow: width is unbounded.",
                                         "Set a fixed width, a non-zero expand, or place it inside a control with "
                                         "bounded width.",
                                         "unbounded"));
            auto* row = ctx.item<ResponsiveItem>("row");
            row->setParams(p);
            row->setBoxChildren(std::move(items));
            return ctx.layoutControl(scroll_.build(ctx, row, Axis::Vertical));
        } catch (const std::exception& e) {
            return ctx.layoutControl(ctx.errorBox("Error displaying ResponsiveRow", e.what()));
        }
    }

private:
    ScrollSupport scroll_;
};

// ---- safe area --------------------------------------------------------------------------

class SafeAreaControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.layoutControl(ctx.errorBox("SafeArea.content must be provided and visible"));
        // A desktop window has no system intrusions, so only the minimum padding applies
        // on the sides that avoid them.
        const EdgeInsets minimum = getEdgeInsets(c, "minimum_padding").value_or(EdgeInsets{});
        EdgeInsets pad;
        if (getBool(c, "avoid_intrusions_left", true)) pad.left = minimum.left;
        if (getBool(c, "avoid_intrusions_top", true)) pad.top = minimum.top;
        if (getBool(c, "avoid_intrusions_right", true)) pad.right = minimum.right;
        if (getBool(c, "avoid_intrusions_bottom", true)) pad.bottom = minimum.bottom;
        auto* box = ctx.item<PaddingItem>("safe");
        box->setPadding(pad);
        box->setBoxChild(content);
        return ctx.layoutControl(box);
    }
};

}  // namespace

QM_REGISTER_RENDERER(ResponsiveRowControl);
QM_REGISTER_RENDERER(SafeAreaControl);

}  // namespace qm

#include "layout_responsive.moc"
