#pragma once
// ControlWidget: the one item through which every control is shown.
//
// It subscribes to its control, asks the session's extensions for the renderer,
// and rebuilds that renderer's items when the control notifies. A rebuild reuses
// the items of the previous build by slot name (so animations and scroll offsets
// survive) and the child ControlWidgets by control id (so untouched children keep
// their items and are not rebuilt at all).
//
// Ownership: a ControlWidget owns (as QObject children) every item its renderer
// made and the ControlWidgets of its child controls. Controls are held weakly.

#include <QAccessible>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/control.h"
#include "core/widget_from_control.h"
#include "parsers/theme_enums.h"
#include "render/box_item.h"
#include "render/extension.h"
#include "render/items/paint_items.h"

namespace qm {

class BuildContext;
class ControlWidget;
class SizeChangeObserver;
class ThemeColors;
class ImplicitAnimator;
struct Theme;

// Rendering state shared by every ControlWidget of one session.
class RenderSession final : public QAccessible::ActivationObserver {
public:
    explicit RenderSession(ExtensionList extensions = makeExtensionList({}));
    ~RenderSession() override;
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;
    const ExtensionList& extensions() const { return extensions_; }

    // Scroll keys (by their text form) → the widget that carries the key. The page
    // clears it when it rebuilds; a later build of the same key replaces the entry.
    std::unordered_map<std::string, QPointer<ControlWidget>> globalKeys;

    // The page control; it never gets a control-level theme of its own.
    std::weak_ptr<Control> page;

    // The page's theme, set by the page when it parses one; null until then. Controls
    // with a "theme", "dark_theme" or "theme_mode" of their own derive their subtree's
    // theme from the theme in effect above them (BuildContext::theme()).
    std::shared_ptr<const Theme> theme;
    // The platform's brightness, for control themes whose "theme_mode" is "system".
    Brightness platformBrightness = Brightness::Light;
    // Set only for an embedded app's session: the host's window state as the embedded
    // window service mirrors it, and where that service's window requests go.
    std::function<Value()> hostWindowState;
    std::function<void(const std::string& name, const Map& args)> hostWindowRequest;
    // Opens a "url" property value; the default hands http(s) and other URLs to the desktop.
    std::function<void(const Value& url)> openUrl;
    // Clock for throttled streams, in milliseconds; replaceable in tests.
    std::function<std::int64_t()> clockMs;

    // Whether an assistive technology listens: controls then get accessible nodes.
    bool accessible() const { return accessible_; }

    // Runs every pending rebuild now (normally they run in the polish step before the frame).
    void flushBuilds();
    // Marks every live control widget of the session but `except` for a rebuild: what a
    // new page theme or page context needs. Walks the session's widgets, not the item tree.
    void markAllNeedsBuild(const ControlWidget* except = nullptr);

private:
    friend class ControlWidget;
    void accessibilityActiveChanged(bool active) override;
    ExtensionList extensions_;
    bool accessible_ = false;
    std::vector<QPointer<ControlWidget>> dirty_;
    // Shared with every widget, so a widget that outlives the session (a menu overlay
    // deleted later) still finds the set it must leave.
    std::shared_ptr<std::unordered_set<ControlWidget*>> widgets_ =
        std::make_shared<std::unordered_set<ControlWidget*>>();
};

// A renderer turns one control into items. One per ControlWidget; `build` runs on
// the first show and on every notification of the control.
class ControlRenderer {
public:
    ControlRenderer(const WidgetKey& key, const ControlPtr& control) : key_(key), control_(control) {}
    virtual ~ControlRenderer() = default;
    ControlRenderer(const ControlRenderer&) = delete;
    ControlRenderer& operator=(const ControlRenderer&) = delete;

    // Builds the control's items; usually ends with `ctx.layoutControl(item)`.
    // Throwing shows an error box in place of the control.
    virtual BoxItem* build(BuildContext& ctx) = 0;

    const WidgetKey& key() const { return key_; }

protected:
    ControlPtr control() const { return control_.lock(); }

private:
    WidgetKey key_;
    std::weak_ptr<Control> control_;
};

// The error box as a renderer, for controls that cannot be shown at all.
class ErrorRenderer final : public ControlRenderer {
public:
    ErrorRenderer(std::string message, std::string details)
        : ControlRenderer({}, nullptr), message_(std::move(message)), details_(std::move(details)) {}
    BoxItem* build(BuildContext& ctx) override;

private:
    std::string message_;
    std::string details_;
};

// The items of one build by slot name. Filled in build order and sorted once, so a control
// with thousands of children finds each in log time; a flat list costs a fraction of a
// hash table, and every widget has one.
class SlotTable {
public:
    // Files `item` under `slot`; a later put of the same slot wins.
    void put(std::string slot, QQuickItem* item) {
        entries_.emplace_back(std::move(slot), item);
        sorted_ = false;
    }
    // The item under `slot`, taken out: a second take finds nothing.
    QQuickItem* take(const std::string& slot);
    // Adds what `other` holds; for a slot in both, this table's item stays.
    void absorb(SlotTable&& other);
    // Every item not taken.
    template <class F>
    void forEachItem(F&& f) const {
        for (const auto& [slot, item] : entries_)
            if (item) f(item.data());
    }
    void clear() { entries_.clear(); }

private:
    void sort();
    std::vector<std::pair<std::string, QPointer<QQuickItem>>> entries_;
    bool sorted_ = true;
};

// What a renderer sees during one build of its control.
class BuildContext final : public WidgetFromControl<BoxItem*, TextStyleSpec, QColor> {
public:
    using Slots = SlotTable;
    BuildContext(ControlWidget& widget, ControlPtr control, Slots& previous, Slots& next);

    const ControlPtr& control() const { return control_; }
    ControlWidget& widget() { return widget_; }
    RenderSession& session();
    TextDirection direction() const;
    // The theme in effect for this control: the nearest control theme on the way up (its
    // own included), else the page's; the default light theme before any page set one.
    const Theme& theme() const;
    // The same, shared, for look functions that outlive this build; null before any
    // theme was set.
    std::shared_ptr<const Theme> themePtr() const;
    // The colour roles of theme(); null before any theme was set, so renderers keep
    // their own defaults then.
    const ThemeColors* themeColors() const;

    // The item of type T built under `slot` by the previous build (kept, with its
    // state), or a new one. Each slot may be taken once per build.
    template <class T>
    T* item(const std::string& slot) {
        QQuickItem* old = takeSlot(slot);
        T* typed = qobject_cast<T*>(old);
        if (!typed) {
            if (old) retire(old);
            typed = new T();
            adopt(typed);
        }
        next_.put(slot, typed);
        return typed;
    }

    // Child widgets of this control's properties (WidgetFromControl gives the rest).
    BoxItem* buildWidget(std::string_view name, const WidgetKey& key = {}, bool notifyParent = false) {
        return WidgetFromControl::buildWidget(*control_, name, key, notifyParent);
    }
    std::vector<BoxItem*> buildWidgets(std::string_view name) {
        return WidgetFromControl::buildWidgets(*control_, name);
    }

    // The common wrappers: all sixteen steps, or the four of fixed-slot controls.
    BoxItem* layoutControl(BoxItem* content);
    BoxItem* baseControl(BoxItem* content);
    // `content` with the "badge" of `owner` (this control or an item control it draws
    // itself) on it, its items under `slot`; `content` when there is no badge.
    BoxItem* badge(const Control& owner, BoxItem* content, const std::string& slot);
    // The red error box, built under `slot` so several may coexist in one build.
    BoxItem* errorBox(const std::string& message, const std::string& details = {},
                      const std::string& slot = "error");

    // The animator kept by this widget under `name` across builds.
    ImplicitAnimator& animator(const std::string& name);
    // Sends "animation_end" with `step` when the control has a handler for it.
    void animationEnded(const char* step);

    // WidgetFromControl hooks.
    BoxItem* controlWidget(const ControlPtr& control, const WidgetKey& key) override;
    BoxItem* textWidget(const std::string& text, const TextStyleSpec& style) override;
    BoxItem* iconWidget(std::int64_t iconCode, const QColor& color) override;
    BoxItem* errorWidget(const std::string& message, const std::string& details) override;

    // Hides an item and deletes it later (never inside its own event handler); a control
    // widget stops listening first.
    static void retire(QQuickItem* item);

private:
    friend class ControlWidget;
    QQuickItem* takeSlot(const std::string& slot);
    void adopt(QQuickItem* item);

    ControlWidget& widget_;
    ControlPtr control_;
    Slots& previous_;
    Slots& next_;
    BoxItem::ParentData parentData_;
    int textCount_ = 0;
    friend BoxItem* applyLayoutSteps(BuildContext&, BoxItem*, bool);
};

class ControlWidget final : public BoxItem {
    Q_OBJECT
public:
    ControlWidget(ControlPtr control, WidgetKey key, RenderSession* session, ControlWidget* parentWidget);
    ~ControlWidget() override;

    ControlPtr control() const { return control_.lock(); }
    std::int64_t controlId() const { return controlId_; }
    RenderSession& session() const { return *session_; }
    ControlWidget* parentWidget() const { return parentWidget_; }
    TextDirection direction() const { return direction_; }
    // The theme this control and its subtree are built with (see BuildContext::theme()).
    std::shared_ptr<const Theme> effectiveTheme() const;

    // Shows another control object in this place (same id, new object): a new renderer.
    void setControl(const ControlPtr& control);
    // A built widget for `child`, owned by this one. Builds make theirs through BuildContext;
    // this is for items that make widgets while they lay out (lazy lists).
    ControlWidget* makeChildWidget(const ControlPtr& child, const WidgetKey& key);
    // Rebuilds now.
    void rebuild();
    // Rebuilds before the next frame (or at the session's next flush); repeated calls coalesce.
    void markNeedsBuild();
    bool needsBuild() const { return needsBuild_; }
    // How many times this control's renderer ran.
    int buildCount() const { return buildCount_; }
    // Stops listening and drops the renderer; used before the widget is deleted.
    void retire();
    // Shows the error box with `details` in place of the renderer's items until the
    // control changes: what an exception stopped at a Qt boundary leaves behind.
    void showFailure(const std::string& details);

protected:
    void updatePolish() override;
    void sizeLaidOut(const QSizeF& size) override;

private:
    friend class BuildContext;
    friend class RenderSession;
    void subscribe(const ControlPtr& control);
    void unsubscribe();
    // Parses the control's own theme, if it has one, and rebuilds the subtree when it changed.
    void updateControlTheme(const Control& control);

    std::weak_ptr<Control> control_;
    std::int64_t controlId_ = 0;
    WidgetKey key_;
    RenderSession* session_;
    ControlWidget* parentWidget_;
    std::unique_ptr<ControlRenderer> renderer_;
    std::unique_ptr<std::string> failure_;  // rare: a pointer, not a string in every widget
    BuildContext::Slots slots_;
    ListenerId listener_ = 0;
    bool needsBuild_ = false;
    int buildCount_ = 0;
    bool retired_ = false;
    std::shared_ptr<std::unordered_set<ControlWidget*>> registry_;
    TextDirection direction_ = TextDirection::Ltr;
    // The control-level theme of this control, null when it has none.
    std::shared_ptr<const Theme> ownTheme_;
    std::unique_ptr<SizeChangeObserver> sizeObserver_;
    std::vector<std::pair<std::string, ImplicitAnimator*>> animators_;
};

// The top of a rendered tree: fills its parent item (usually the window's content
// item) and shows one control.
class ControlRoot final : public BoxItem {
    Q_OBJECT
public:
    ControlRoot(RenderSession* session, QQuickItem* parent);
    void setControl(const ControlPtr& control);
    ControlWidget* widget() const { return widget_; }
    // The widget showing the control with this id, if it is on screen.
    ControlWidget* findWidget(std::int64_t controlId) const;

protected:
    void updatePolish() override;
    // Tab and Shift+Tab while no control has focus enter the controls' focus chain.
    void keyPressEvent(QKeyEvent* e) override;

private:
    RenderSession* session_;
    ControlWidget* widget_ = nullptr;
};

}  // namespace qm
