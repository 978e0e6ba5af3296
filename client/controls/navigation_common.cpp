#include "controls/navigation_common.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

#include "parsers/control_parsers.h"
#include "protocol/debug.h"

namespace qm {

namespace {
using ChildBuilder = WidgetFromControl<BoxItem*, TextStyleSpec, QColor>;
}

void ArrowFocusFlexItem::keyPressEvent(QKeyEvent* e) {
    const bool horizontal = params().axis == Axis::Horizontal;
    const bool rtl = params().direction == TextDirection::Rtl;
    int step = 0;
    switch (e->key()) {
    case Qt::Key_Left: step = horizontal ? (rtl ? 1 : -1) : 0; break;
    case Qt::Key_Right: step = horizontal ? (rtl ? -1 : 1) : 0; break;
    case Qt::Key_Up: step = horizontal ? 0 : -1; break;
    case Qt::Key_Down: step = horizontal ? 0 : 1; break;
    default: break;
    }
    auto current = std::find_if(order_.begin(), order_.end(), [](const QPointer<ButtonItem>& b) { return b && b->hasActiveFocus(); });
    if (step == 0 || order_.empty()) return e->ignore();
    const auto n = static_cast<std::ptrdiff_t>(order_.size());
    // With none of them focused the first arrow goes to the first (or last) item.
    std::ptrdiff_t at = current == order_.end() ? (step > 0 ? -1 : n) : current - order_.begin();
    for (std::ptrdiff_t tries = 0; tries < n; ++tries) {
        at = ((at + step) % n + n) % n;
        if (order_[static_cast<std::size_t>(at)] && order_[static_cast<std::size_t>(at)]->interactive()) {
            order_[static_cast<std::size_t>(at)]->requestFocus();
            break;
        }
    }
    e->accept();
}

void BoundedHeightItem::setParts(BoxItem* content, BoxItem* error, std::optional<double> height) {
    content_ = content;
    error_ = error;
    height_ = height;
    setBoxChildren({content, error});
    markNeedsLayout();
}

QSizeF BoundedHeightItem::performLayout(const BoxConstraints& c) {
    BoxConstraints inner = c;
    if (height_) {
        const double h = std::clamp(*height_, c.minHeight, c.maxHeight);
        inner = BoxConstraints(c.minWidth, c.maxWidth, h, h);
    }
    const bool unbounded = !std::isfinite(inner.maxHeight);
    BoxItem* shown = unbounded ? error_ : content_;
    BoxItem* hidden = unbounded ? content_ : error_;
    hidden->setVisible(false);
    shown->setVisible(true);
    // The error box keeps a readable size whatever the space around it.
    if (unbounded) inner = BoxConstraints(c.minWidth, c.maxWidth, c.minHeight, c.minHeight > 0 ? c.minHeight : 60);
    if (!std::isfinite(inner.maxWidth)) inner.maxWidth = std::max(inner.minWidth, 400.0);
    const QSizeF size = shown->layout(inner);
    placeChild(shown, {0, 0});
    return c.constrain(size);
}

BoxItem* destinationIcon(BuildContext& ctx, const Control& item, bool selected, const std::string& slot, double size,
                         const QColor& color) {
    const char* name = selected && !item.get("selected_icon").isNull() ? "selected_icon" : "icon";
    const Value v = item.get(name);
    if (auto* code = v.ifInt()) return buildIcon(ctx, slot, *code, size, color);
    if (Control::controlOf(v)) return static_cast<ChildBuilder&>(ctx).buildWidget(item, name);
    return nullptr;
}

BoxItem* destinationLabel(BuildContext& ctx, const Control& item, const std::string& slot, const TextStyleSpec& style,
                          std::optional<int> maxLines) {
    const Value v = item.get("label");
    if (Control::controlOf(v)) return static_cast<ChildBuilder&>(ctx).buildWidget(item, "label");
    const std::string* text = v.ifString();
    if (!text) return nullptr;
    auto* label = ctx.item<TextItem>(slot);
    label->setStyle(style);
    label->setText(QString::fromStdString(*text));
    label->setMaxLines(maxLines);
    return label;
}

BoxItem* destinationBadge(BuildContext& ctx, const Control& item, BoxItem* content, const std::string& slot) {
    return content ? ctx.badge(item, content, slot) : content;
}

void selectDestination(const std::weak_ptr<Control>& weak, std::int64_t index, const char* debugLine) {
    auto control = weak.lock();
    if (!control || control->disabled()) return;
    if (debugLine) debugPrint(debugLine + std::to_string(index));
    const Value v(index);
    control->updateProperties(Map{{"selected_index", v}}, true);
    control->triggerEvent("change", v);
}

TextStyleSpec styleOf(const std::optional<TextStyle>& style, TextStyleSpec base) {
    return style ? applyTextStyle(*style, base) : base;
}

}  // namespace qm
