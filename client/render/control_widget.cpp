#include "render/control_widget.h"

#include <QKeyEvent>

#include <QDesktopServices>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "parsers/control_parsers.h"
#include "parsers/theme.h"
#include "parsers/theme_accessors.h"
#include "protocol/debug.h"
#include "render/accessibility.h"
#include "render/animator.h"
#include "render/guard.h"
#include "render/items/layout_items.h"
#include "render/size_change.h"

namespace qm {

// ---- RenderSession ------------------------------------------------------------

RenderSession::RenderSession(ExtensionList extensions) : extensions_(std::move(extensions)) {
    openUrl = [](const Value& url) {
        const Value& target = url.isMap() ? url["url"] : url;
        if (const std::string* s = target.ifString()) QDesktopServices::openUrl(QUrl(QString::fromStdString(*s)));
    };
    clockMs = [] { return wallClockMillis(); };
    initAccessibility();
    accessible_ = QAccessible::isActive();
    QAccessible::installActivationObserver(this);
}

RenderSession::~RenderSession() { QAccessible::removeActivationObserver(this); }

void RenderSession::accessibilityActiveChanged(bool active) {
    // Nodes are made only while someone listens; one who starts later gets them all at once.
    if (active == accessible_) return;
    accessible_ = active;
    if (active) markAllNeedsBuild();
}

void RenderSession::flushBuilds() {
    // Rebuilding may dirty more widgets (a parent placing new children); loop until quiet.
    while (!dirty_.empty()) {
        auto batch = std::move(dirty_);
        dirty_.clear();
        for (const auto& w : batch)
            if (w && w->needsBuild()) w->rebuild();
    }
}

void RenderSession::markAllNeedsBuild(const ControlWidget* except) {
    for (ControlWidget* w : *widgets_)
        if (w != except && !w->retired_) w->markNeedsBuild();
}

// ---- BuildContext -------------------------------------------------------------

namespace {
constexpr std::size_t kErrorTextBytes = 1000;
}  // namespace

BuildContext::BuildContext(ControlWidget& widget, ControlPtr control, Slots& previous, Slots& next)
    : widget_(widget), control_(std::move(control)), previous_(previous), next_(next) {}

RenderSession& BuildContext::session() { return widget_.session(); }

TextDirection BuildContext::direction() const { return widget_.direction(); }

std::shared_ptr<const Theme> BuildContext::themePtr() const { return widget_.effectiveTheme(); }

const Theme& BuildContext::theme() const {
    if (const std::shared_ptr<const Theme> t = widget_.effectiveTheme()) return *t;
    // Before a page has parsed a theme: the theme a page without one would get.
    static const Theme fallback = parseTheme(Value(), Brightness::Light);
    return fallback;
}

const ThemeColors* BuildContext::themeColors() const {
    // Valid while the theme is in effect (its owner, the page or a themed control's widget,
    // holds it); look functions that outlive the build keep themePtr() instead.
    const std::shared_ptr<const Theme> t = widget_.effectiveTheme();
    return t ? t->colors() : nullptr;
}

void SlotTable::sort() {
    if (sorted_) return;
    sorted_ = true;
    // Stable, so of equal slots the last put is last; it is the one kept.
    std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto kept = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (std::next(it) != entries_.end() && std::next(it)->first == it->first) continue;
        if (kept != it) *kept = std::move(*it);
        ++kept;
    }
    entries_.erase(kept, entries_.end());
}

QQuickItem* SlotTable::take(const std::string& slot) {
    sort();
    auto it = std::lower_bound(entries_.begin(), entries_.end(), slot,
                               [](const auto& entry, const std::string& s) { return entry.first < s; });
    if (it == entries_.end() || it->first != slot) return nullptr;
    QQuickItem* item = it->second;
    it->second.clear();
    return item;
}

void SlotTable::absorb(SlotTable&& other) {
    sort();
    other.sort();
    std::vector<std::pair<std::string, QPointer<QQuickItem>>> merged;
    merged.reserve(entries_.size() + other.entries_.size());
    // Other's entries first: of equal slots the later one is kept, and that is ours
    // unless ours was taken.
    for (auto& e : other.entries_) merged.push_back(std::move(e));
    for (auto& e : entries_)
        if (e.second) merged.push_back(std::move(e));
    other.entries_.clear();
    entries_ = std::move(merged);
    sorted_ = false;
    sort();
}

QQuickItem* BuildContext::takeSlot(const std::string& slot) { return previous_.take(slot); }

void BuildContext::adopt(QQuickItem* item) { item->setParent(&widget_); }

void BuildContext::retire(QQuickItem* item) {
    if (auto* w = qobject_cast<ControlWidget*>(item)) w->retire();
    item->setVisible(false);
    item->setParentItem(nullptr);
    // Later, not now: the item may be the one whose event handler started this rebuild.
    item->deleteLater();
}

BoxItem* BuildContext::controlWidget(const ControlPtr& child, const WidgetKey& key) {
    if (!child) return nullptr;
    const std::string slot = "#" + std::to_string(child->id());
    auto* old = qobject_cast<ControlWidget*>(takeSlot(slot));
    if (old) {
        // Same id, same object: its own notifications keep it current, so leave it alone.
        if (old->control() != child) old->setControl(child);
        next_.put(slot, old);
        return old;
    }
    ControlWidget* w = widget_.makeChildWidget(child, key);
    next_.put(slot, w);
    return w;
}

BoxItem* BuildContext::textWidget(const std::string& text, const TextStyleSpec& style) {
    auto* t = item<TextItem>("text#" + std::to_string(textCount_++));
    t->setText(QString::fromStdString(text));
    t->setStyle(style);
    return t;
}

BoxItem* BuildContext::iconWidget(std::int64_t iconCode, const QColor& color) {
    const auto icon = createIconData(session().extensions(), iconCode);
    auto* t = item<TextItem>("icon#" + std::to_string(textCount_++));
    // Without a colour of its own an icon takes the theme's icon colour, else its text colour.
    TextStyleSpec style;
    style.size = 24;
    style.color = color.isValid() ? color : QColor(Qt::black);
    if (themeColors()) {
        const Theme& t = theme();
        style.size = t.components.icon.size.value_or(style.size);
        if (!color.isValid()) style.color = t.components.icon.color.value_or(t.colorScheme.onSurface);
    }
    if (icon) style.family = icon->fontFamily;
    t->setStyle(style);
    t->setText(icon ? QString::fromUcs4(&icon->codePoint, 1) : QString());
    return t;
}

BoxItem* BuildContext::errorWidget(const std::string& message, const std::string& details) {
    return errorBox(message, details, "error#" + std::to_string(textCount_++));
}

BoxItem* BuildContext::errorBox(const std::string& fullMessage, const std::string& fullDetails,
                               const std::string& slot) {
    // Errors may quote a backend's value whole; a few lines of it say enough, and laying
    // out megabytes of red text would hold up the frame.
    const std::string message = shortened(fullMessage, kErrorTextBytes);
    const std::string details = shortened(fullDetails, kErrorTextBytes);
    debugPrint("ErrorControl build: " + message);
    auto* box = item<DecoratedBoxItem>(slot);
    BoxPaint paint;
    paint.color = QColor(0xF4, 0x43, 0x36);
    paint.radius = BorderRadius::circular(3);
    box->setBoxPaint(paint);
    box->setPadding(EdgeInsets::all(5));
    auto* column = item<FlexItem>(slot + ".column");
    FlexParams p;
    p.axis = Axis::Vertical;
    p.mainSize = MainAxisSize::Min;
    p.spacing = details.empty() ? 0 : 5;
    column->setParams(p);
    auto* msg = item<TextItem>(slot + ".message");
    msg->setText(QString::fromStdString(message));
    TextStyleSpec white;
    white.size = 12;
    white.color = Qt::white;
    msg->setStyle(white);
    std::vector<BoxItem*> lines{msg};
    if (!details.empty()) {
        auto* det = item<TextItem>(slot + ".details");
        det->setText(QString::fromStdString(details));
        TextStyleSpec dim = white;
        dim.size = 11;
        dim.color.setAlphaF(0.7f);
        det->setStyle(dim);
        lines.push_back(det);
    }
    column->setBoxChildren(std::move(lines));
    box->setBoxChild(column);
    return box;
}

ImplicitAnimator& BuildContext::animator(const std::string& name) {
    // A control has a handful of animators at most: a list, not a hash table per widget.
    for (const auto& [n, a] : widget_.animators_)
        if (n == name) return *a;
    return *widget_.animators_.emplace_back(name, new ImplicitAnimator(&widget_)).second;
}

void BuildContext::animationEnded(const char* step) {
    if (control_->hasEventHandler("animation_end")) control_->triggerEvent("animation_end", Value(step));
}

BoxItem* ErrorRenderer::build(BuildContext& ctx) { return ctx.errorBox(message_, details_); }

// ---- ControlWidget --------------------------------------------------------------

namespace {

// A wrong kind keeps the default: size reports are no part of what the control shows.
std::int64_t sizeChangeInterval(const Control& c) {
    const Value v = c.get("size_change_interval");
    if (const std::int64_t* i = v.ifInt()) return *i;
    return 10;
}

}  // namespace

ControlWidget::ControlWidget(ControlPtr control, WidgetKey key, RenderSession* session, ControlWidget* parentWidget)
    : control_(control), controlId_(control ? control->id() : 0), key_(std::move(key)), session_(session),
      parentWidget_(parentWidget), registry_(session->widgets_) {
    registry_->insert(this);
    subscribe(control);
}

ControlWidget::~ControlWidget() {
    registry_->erase(this);
    unsubscribe();
}

void ControlWidget::subscribe(const ControlPtr& control) {
    if (!control || control->internalConfiguration().skipInheritedNotifier) return;
    listener_ = control->addListener([this] {
        // New properties may mend what failed, so the renderer gets another chance.
        failure_.reset();
        markNeedsBuild();
    });
}

void ControlWidget::unsubscribe() {
    if (listener_ == 0) return;
    if (auto c = control_.lock()) c->removeListener(listener_);
    listener_ = 0;
}

ControlWidget* ControlWidget::makeChildWidget(const ControlPtr& child, const WidgetKey& key) {
    auto* w = new ControlWidget(child, key, session_, this);
    w->setParent(this);
    w->rebuild();
    return w;
}

void ControlWidget::retire() {
    retired_ = true;
    unsubscribe();
    needsBuild_ = false;
    if (sizeObserver_) sizeObserver_->reset();
    renderer_.reset();
}

void ControlWidget::setControl(const ControlPtr& control) {
    unsubscribe();
    control_ = control;
    controlId_ = control ? control->id() : 0;
    renderer_.reset();
    if (sizeObserver_) sizeObserver_->reset();
    subscribe(control);
    rebuild();
    // Another control here: its size is news even when it did not change.
    if (sizeObserver_ && !size().isEmpty()) sizeObserver_->sizeChanged(size());
}

void ControlWidget::showFailure(const std::string& details) {
    if (retired_) return;
    failure_ = std::make_unique<std::string>(details);
    markNeedsBuild();
}

void ControlWidget::markNeedsBuild() {
    if (needsBuild_) return;
    needsBuild_ = true;
    session_->dirty_.emplace_back(this);
    polish();
}

void ControlWidget::updatePolish() {
    // Every widget dirtied since the last frame rebuilds now, before any layout: a patch
    // that changes many siblings would otherwise lay their parent out once per sibling
    // (the window polishes the latest-dirtied item first, and each rebuild re-polishes
    // the layout boundary above it).
    guardBoundary(this, "polish", [this] {
        if (needsBuild_) session_->flushBuilds();
        BoxItem::updatePolish();
    });
}

void ControlWidget::rebuild() {
    needsBuild_ = false;
    const ControlPtr control = control_.lock();
    if (!control) return;
    ++buildCount_;
    // Only build the line when someone reads it: a page rebuilds every widget on a theme change.
    if (debugPrintEnabled()) debugPrint(control->type() + " build: " + std::to_string(control->id()));

    // Text direction: the control's own "rtl", else what its parent widget uses (also
    // when "rtl" is no boolean: the build below shows that error).
    direction_ = parentWidget_ ? parentWidget_->direction() : TextDirection::Ltr;

    BuildContext::Slots previous = std::move(slots_);
    slots_.clear();
    BuildContext ctx(*this, control, previous, slots_);
    BoxItem* content = nullptr;
    try {
        if (failure_) throw std::runtime_error(*failure_);
        if (getBool(*control, "rtl", false)) direction_ = TextDirection::Rtl;
        // The key step: a scroll key registers this widget so scroll-to can find it.
        WidgetKey key = key_;
        if (auto k = getKey(*control)) {
            if (k->isScrollKey()) session_->globalKeys[k->text()] = this;
            key = k->value;
        }
        updateControlTheme(*control);
        if (!renderer_) renderer_ = createControlRenderer(session_->extensions(), key, control);
        content = renderer_->build(ctx);
    } catch (const std::exception& e) {
        // What the failed build took is half set up: retire it, so the next build starts
        // afresh, and show the error box (kept from an earlier failure, if any).
        previous.absorb(std::move(slots_));
        slots_.clear();
        ctx.parentData_ = {};
        content = ctx.errorBox("Error displaying " + control->type(), e.what(), "failure");
    }
    setBoxChild(content);
    setParentData(ctx.parentData_);
    if (session_->accessible()) updateAccessible(*this, *control, content);

    // Size reports: only while the backend listens for them.
    if (control->hasEventHandler("size_change")) {
        if (!sizeObserver_) {
            std::weak_ptr<Control> weak = control;
            sizeObserver_ = std::make_unique<SizeChangeObserver>(
                session_->clockMs,
                [weak](QSizeF s) {
                    if (auto c = weak.lock()) c->triggerEvent("size_change", Map{{"w", s.width()}, {"h", s.height()}});
                },
                [weak] {
                    auto c = weak.lock();
                    return c && c->hasEventHandler("size_change");
                });
        }
        sizeObserver_->setIntervalMs(sizeChangeInterval(*control));
    } else {
        sizeObserver_.reset();
    }

    // Layout follows only from what the setters above changed; a colour change relays out nothing.
    previous.forEachItem([](QQuickItem* item) { BuildContext::retire(item); });
}

std::shared_ptr<const Theme> ControlWidget::effectiveTheme() const {
    for (const ControlWidget* w = this; w; w = w->parentWidget_)
        if (w->ownTheme_) return w->ownTheme_;
    return session_->theme;
}

void ControlWidget::updateControlTheme(const Control& control) {
    // 1. No control theme for the page itself, for a control that skips notifications,
    //    or for one without any of the three theme properties.
    const auto page = session_->page.lock();
    const Map& props = control.properties();
    const bool themed = props.contains("theme") || props.contains("dark_theme") || props.contains("theme_mode");
    std::shared_ptr<const Theme> next;
    if (themed && &control != page.get() && listener_ != 0) {
        // 2. A control that sets its mode starts afresh; one that does not derives from
        //    the theme in effect above it and keeps that theme's brightness.
        const std::optional<ThemeMode> mode = getThemeMode(control);
        const std::shared_ptr<const Theme> above =
            parentWidget_ ? parentWidget_->effectiveTheme() : session_->theme;
        // 3. Brightness from the mode; "system" follows the platform.
        Brightness brightness = above ? above->brightness : Brightness::Light;
        if (mode == ThemeMode::Light) brightness = Brightness::Light;
        if (mode == ThemeMode::Dark) brightness = Brightness::Dark;
        if (mode == ThemeMode::System) brightness = session_->platformBrightness;
        // 4. The dark map for a dark theme, the light one otherwise.
        const Value& map = control.get(brightness == Brightness::Dark ? "dark_theme" : "theme");
        Theme parsed = parseTheme(map, brightness, mode ? nullptr : above.get());
        // An equal theme keeps the old object, so the subtree is not rebuilt for nothing.
        next = ownTheme_ && *ownTheme_ == parsed ? ownTheme_ : std::make_shared<const Theme>(std::move(parsed));
    }
    if (next == ownTheme_) return;
    ownTheme_ = std::move(next);
    // Descendants built so far show the old theme (on the first build there are none).
    for (ControlWidget* w : findChildren<ControlWidget*>()) w->markNeedsBuild();
}

void ControlWidget::sizeLaidOut(const QSizeF& size) {
    if (sizeObserver_) sizeObserver_->sizeChanged(size);
}

// ---- ControlRoot ------------------------------------------------------------------

ControlRoot::ControlRoot(RenderSession* session, QQuickItem* parent) : BoxItem(parent), session_(session) {
    if (parent) {
        connect(parent, &QQuickItem::widthChanged, this, [this] { markNeedsLayout(); });
        connect(parent, &QQuickItem::heightChanged, this, [this] { markNeedsLayout(); });
    }
    // Keys reach the root while no control has focus, so the first Tab has somewhere to start.
    setFocus(true);
}

void ControlRoot::keyPressEvent(QKeyEvent* e) {
    const bool tab = e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab;
    if (tab && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const bool back = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
        QQuickItem* next = nextItemInFocusChain(!back);
        if (next && next != this) {
            next->forceActiveFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            e->accept();
            return;
        }
    }
    BoxItem::keyPressEvent(e);
}

void ControlRoot::setControl(const ControlPtr& control) {
    if (widget_ && widget_->control() == control) return;
    if (widget_) {
        widget_->retire();
        widget_->setParentItem(nullptr);
        widget_->deleteLater();
        widget_ = nullptr;
    }
    if (control) {
        widget_ = new ControlWidget(control, {}, session_, nullptr);
        widget_->setParent(this);
        widget_->rebuild();
    }
    setBoxChild(widget_);
}

ControlWidget* ControlRoot::findWidget(std::int64_t controlId) const {
    if (!widget_) return nullptr;
    if (widget_->controlId() == controlId) return widget_;
    for (ControlWidget* w : widget_->findChildren<ControlWidget*>())
        if (w->controlId() == controlId && w->parentItem()) return w;
    return nullptr;
}

void ControlRoot::updatePolish() {
    guardBoundary(this, "polish", [this] {
        session_->flushBuilds();
        BoxItem::updatePolish();
    });
}

}  // namespace qm
