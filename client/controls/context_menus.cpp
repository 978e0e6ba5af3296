// Context menus: ContextMenu opens a Material popup menu at the pointer for the mouse
// button (or long press) it is set up for; CupertinoContextMenu lifts its actions above
// the content on a long press.

#include <QMouseEvent>
#include <QQuickWindow>
#include <QTimer>

#include <array>

#include "controls/buttons.h"
#include "controls/popup_menu.h"
#include "parsers/control_parsers.h"
#include "parsers/icon_table.h"
#include "parsers/theme.h"
#include "render/control_widget.h"
#include "render/items/layout_items.h"

namespace qm {

// Watches mouse presses on its content without taking them from it, and long presses
// (a button held still for the long-press delay). Presses nobody below takes land here.
class PressWatchItem final : public BoxItem {
    Q_OBJECT
public:
    // The filter lets this item see presses meant for its children, and accepting all buttons
    // brings it the presses they leave alone. The timer fires once per start and reports the
    // button and place of the press, not where the pointer is by then.
    explicit PressWatchItem(QQuickItem* parent = nullptr) : BoxItem(parent) {
        setFiltersChildMouseEvents(true);
        setAcceptedMouseButtons(Qt::AllButtons);
        longPress_.setSingleShot(true);
        longPress_.setInterval(DecoratedBoxItem::kLongPressMs);
        connect(&longPress_, &QTimer::timeout, this, [this] {
            if (onLongPress) onLongPress(pressButton_, pressScene_);
        });
    }
    // Buttons whose long press is watched; a press with another one does not start the timer.
    void setLongPressButtons(Qt::MouseButtons buttons) { longPressButtons_ = buttons; }
    std::function<void(Qt::MouseButton, QPointF scene, QPointF global)> onPress;
    std::function<void(Qt::MouseButton, QPointF scene)> onLongPress;

protected:
    // Returns false so the child still gets the event. The press is remembered by address, for
    // comparison only, so that the same event arriving at `mousePressEvent` is not counted a
    // second time.
    bool childMouseEventFilter(QQuickItem*, QEvent* e) override {
        observe(e);
        filtered_ = e->type() == QEvent::MouseButtonPress ? e : nullptr;
        return false;
    }
    void mousePressEvent(QMouseEvent* e) override {
        // A press a child ignored comes here too, after the filter saw it.
        if (e != filtered_) observe(e);
        filtered_ = nullptr;
        // Accepted only while a long press is being watched, so that the release comes here.
        e->setAccepted(longPress_.isActive());
    }
    void mouseMoveEvent(QMouseEvent* e) override { observe(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { observe(e); }
    // Once the grab is lost, say to a list that starts to scroll, the release may not come here,
    // so the wait ends now.
    void mouseUngrabEvent() override { longPress_.stop(); }

private:
    void observe(QEvent* e) {
        // The filter can also receive events that are not mouse events; these are dropped here.
        auto* m = dynamic_cast<QMouseEvent*>(e);
        if (!m) return;
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            // Mouse events synthesized from touch or other input count only for the left button.
            if (m->source() != Qt::MouseEventNotSynthesized && m->button() != Qt::LeftButton) return;
            pressButton_ = m->button();
            pressScene_ = m->scenePosition();
            // Starting a running timer begins the wait anew, so two quick presses do not add up to
            // a long one.
            if (longPressButtons_ & m->button()) longPress_.start();
            if (onPress) onPress(m->button(), m->scenePosition(), m->globalPosition());
            break;
        }
        case QEvent::MouseMove:
            // Measured from where the button went down, not from the last move, so a slow drift
            // also ends the wait.
            if (longPress_.isActive() && QLineF(m->scenePosition(), pressScene_).length() > DecoratedBoxItem::kLongPressSlop)
                longPress_.stop();
            break;
        case QEvent::MouseButtonRelease:
            if (m->button() == pressButton_) longPress_.stop();
            break;
        default: break;
        }
    }

    QTimer longPress_;
    Qt::MouseButtons longPressButtons_;
    Qt::MouseButton pressButton_ = Qt::NoButton;
    QPointF pressScene_;
    const QEvent* filtered_ = nullptr;
};

namespace {

Map point(QPointF p) { return Map{{"x", p.x()}, {"y", p.y()}}; }

// ---- ContextMenu ---------------------------------------------------------------------------

class ContextMenuControl final : public ControlRenderer {
public:
    // Registers the `open` method for the renderer's whole life, not per build, so a call can
    // arrive before the first build; `watch_` is still null then and the call is rejected. The
    // listener captures `this`, which is why the destructor has to remove it.
    ContextMenuControl(const WidgetKey& key, const ControlPtr& control) : ControlRenderer(key, control) {
        methods_ = control->addInvokeMethodListener([this](const std::string& method, const Value& args, MethodReply reply) {
            if (method != "open") return reply.reject("Unsupported method: " + method);
            if (!watch_ || !watch_->window() || watch_->width() <= 0) return reply.reject("ContextMenu render box is not ready to display a menu.");
            const Map* a = args.ifMap();
            const Value noValue;
            const std::optional<QPointF> global = parseOffset(a ? a->get("global_position") : noValue);
            const std::optional<QPointF> localGiven = parseOffset(a ? a->get("local_position") : noValue);
            // The missing offset follows from the other through the content's place on screen.
            const QPointF screenOrigin = watch_->mapToGlobal(QPointF(0, 0));
            // With the content's corner at screen (100, 50) and a global position of (130, 90),
            // the local one is (30, 40). With neither given the menu opens at the centre. If both
            // are given they are used as they are, and the local one decides where the menu
            // appears.
            const QPointF local = localGiven ? *localGiven
                                  : global   ? *global - screenOrigin
                                             : QPointF(watch_->width() / 2, watch_->height() / 2);
            openMenu(std::nullopt, watch_->mapToScene(local), global ? *global : screenOrigin + local);
            // The reply does not wait for a choice; that comes later as an event.
            reply.resolve(Value());
        });
    }
    ~ContextMenuControl() override {
        if (auto c = control()) c->removeInvokeMethodListener(methods_);
    }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.errorBox("ContextMenu.content must be visible");
        // In the order of `kButtons`: without settings the left button does nothing, while the
        // right and middle ones open on the press.
        triggers_ = {getEnum(c, "primary_trigger", ContextMenuTrigger::Disabled),
                     getEnum(c, "secondary_trigger", ContextMenuTrigger::Down),
                     getEnum(c, "tertiary_trigger", ContextMenuTrigger::Down)};
        menu_.setOwner(&ctx.session(), &ctx.widget());

        const ThemeColors* t = buttonThemeColors(ctx);
        const PopupMenuThemeData& th = ctx.theme().components.popupMenu;
        look_.background = th.color.value_or(roleColor(t, "surfacecontainer"));
        look_.foreground = roleColor(t, "onsurface");
        look_.radius = ctx.theme().extensions.popupMenuBorderRadius.value_or(BorderRadius::circular(4));
        look_.padding = th.menuPadding.value_or(EdgeInsets::symmetric(0, 8));
        look_.direction = ctx.direction();

        auto* watch = ctx.item<PressWatchItem>("watch");
        watch_ = watch;
        Qt::MouseButtons longPress;
        // Collects the buttons set to a long press, so triggers of long press, down and disabled
        // give just the left button.
        for (std::size_t i = 0; i < kButtons.size(); ++i)
            if (triggers_[i] == ContextMenuTrigger::LongPress) longPress |= kButtons[i];
        watch->setLongPressButtons(longPress);
        // The watch item can outlive this renderer, and its callbacks use `this`. The token dies
        // with the renderer, so an expired pointer tells them to stop.
        auto alive = std::weak_ptr<int>(alive_);
        watch->onPress = [this, alive](Qt::MouseButton b, QPointF scene, QPointF global) {
            if (!alive.expired() && trigger(b) == ContextMenuTrigger::Down) openMenu(b, scene, global);
        };
        watch->onLongPress = [this, alive](Qt::MouseButton b, QPointF scene) {
            // The token comes first because the other tests already read members of the renderer.
            if (alive.expired() || !watch_ || !watch_->window()) return;
            // The watcher reports just the window position, so the screen position is worked out
            // now.
            if (trigger(b) == ContextMenuTrigger::LongPress) openMenu(b, scene, watch_->window()->mapToGlobal(scene));
        };
        watch->setBoxChild(content);
        return ctx.layoutControl(watch);
    }

private:
    // This array, `kButtonNames` and `kItemLists` share one index with `triggers_`: 1 is the right
    // button, "secondary" and `secondary_items`. A new button needs an entry in each.
    static constexpr std::array<Qt::MouseButton, 3> kButtons{Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
    static constexpr std::array<const char*, 3> kButtonNames{"primary", "secondary", "tertiary"};
    static constexpr std::array<const char*, 3> kItemLists{"primary_items", "secondary_items", "tertiary_items"};
    // Indexed by the numeric value of `ContextMenuTrigger`, so the order must match its
    // enumerators.
    static constexpr std::array<const char*, 3> kTriggerNames{"disabled", "down", "longPress"};

    static std::optional<std::size_t> indexOf(Qt::MouseButton b) {
        for (std::size_t i = 0; i < kButtons.size(); ++i)
            if (kButtons[i] == b) return i;
        return std::nullopt;
    }
    // Buttons outside `kButtons`, such as back and forward, count as disabled.
    ContextMenuTrigger trigger(Qt::MouseButton b) const {
        const auto i = indexOf(b);
        return i ? triggers_[*i] : ContextMenuTrigger::Disabled;
    }

    // `button` empty: opened by the "open" method, with the "items" list.
    void openMenu(std::optional<Qt::MouseButton> button, QPointF scene, QPointF global) {
        auto control = this->control();
        if (!control || !watch_) return;
        // A menu still open closes first, as a dismissal.
        if (menu_.isOpen()) menu_.overlay()->onDismiss();
        const auto i = button ? indexOf(*button) : std::nullopt;
        const std::vector<ControlPtr> items = control->children(i ? kItemLists[*i] : "items");
        // What both events carry. For a right click that opens four items, `b` is "secondary",
        // `tr` is "down" and `ic` is 4; `id` and `idx` stay null unless an item is chosen. When
        // the menu is opened by the method, `b` and `tr` are null too.
        Map payload{{"b", i ? Value(kButtonNames[*i]) : Value()},
                    {"tr", i ? Value(kTriggerNames[static_cast<int>(triggers_[*i])]) : Value()},
                    {"id", Value()},
                    {"idx", Value()},
                    {"ic", static_cast<std::int64_t>(items.size())},
                    {"g", point(global)},
                    {"l", point(watch_->mapFromScene(scene))}};
        const std::vector<PopupMenuEntry> entries = buildPopupMenuEntries(items, nullptr);
        // Nothing to show still answers with a dismissal, so the backend hears that the attempt is
        // over. The count becomes 0 even if `items` held controls that gave no entry.
        if (entries.empty()) {
            payload.set("ic", std::int64_t{0});
            return control->triggerEvent("dismiss", payload);
        }
        std::vector<std::int64_t> ids;
        for (const auto& item : items) ids.push_back(item->id());
        // Null means closed without a choice. Otherwise the entry's value has to be the item's id
        // as decimal text, which `std::stoll` needs. The callback works on its own copies of the
        // payload and the ids, since the locals are gone when it runs later.
        menu_.open(watch_, entries, look_, scene, [this, payload, ids](const PopupMenuEntry* chosen) mutable {
            auto c = this->control();
            if (!c) return;
            if (!chosen) return c->triggerEvent("dismiss", payload);
            const std::int64_t id = std::stoll(chosen->value);
            payload.set("id", id);
            // With ids 41, 42 and 57, choosing 42 gives `idx` 1. An id that is not in this list
            // leaves `idx` null.
            const auto at = std::find(ids.begin(), ids.end(), id);
            if (at != ids.end()) payload.set("idx", static_cast<std::int64_t>(at - ids.begin()));
            // The menu's own event goes out before the chosen entry is acted on.
            c->triggerEvent("select", payload);
            choosePopupMenuEntry(*chosen);
        });
        // A press elsewhere closes the menu and still reaches the content, which may open the next one.
        if (menu_.overlay()) menu_.overlay()->setPassPressThrough(true);
    }

    // Its value means nothing; its lifetime tells callbacks whether the renderer still exists.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    ListenerId methods_ = 0;
    std::array<ContextMenuTrigger, 3> triggers_{};
    QPointer<PressWatchItem> watch_;
    PopupMenu menu_;
    PopupMenuLook look_;
};

// ---- CupertinoContextMenu ---------------------------------------------------------------------

// A long press on the content shows its actions in a rounded list under it.
class CupertinoContextMenuControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    // Once the renderer is gone the overlay's `onDismiss` does nothing, so a list still open has
    // to be taken down here.
    ~CupertinoContextMenuControl() override { close(); }

    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        actions_ = c.children("actions");
        if (actions_.empty()) return ctx.errorBox("at least one action in CupertinoContextMenu.actions must be visible");
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.errorBox("CupertinoContextMenu.content must be visible");
        // `open` runs outside a build, with no context at hand, so what it needs is kept here.
        session_ = &ctx.session();
        widget_ = &ctx.widget();
        const ThemeColors* t = buttonThemeColors(ctx);
        background_ = roleColor(t, "surfacecontainerhigh");
        auto* watch = ctx.item<PressWatchItem>("watch");
        watch_ = watch;
        watch->setLongPressButtons(Qt::LeftButton);
        watch->onLongPress = [this, alive = std::weak_ptr<int>(alive_)](Qt::MouseButton, QPointF) {
            if (!alive.expired()) open();
        };
        watch->setBoxChild(content);
        return ctx.layoutControl(watch);
    }

private:
    // Takes down an earlier list, then makes overlay, panel and rows anew from `actions_`, so the
    // list shows the actions of the last build.
    void open() {
        close();
        if (!watch_ || !watch_->window()) return;
        auto* overlay = MenuOverlayItem::open(watch_);
        overlay_ = overlay;
        auto* panel = menuPanel(overlay, background_, BorderRadius::circular(14), EdgeInsets::all(0));
        auto* column = menuColumn(panel);
        std::vector<BoxItem*> rows;
        for (const auto& action : actions_) rows.push_back(popupControlItem(action, session_, widget_, column));
        column->setBoxChildren(std::move(rows));
        auto* limit = new ConstrainedItem(panel);
        // Equal minimum and maximum fix the width at 250, while the height follows the rows.
        limit->setExtra(BoxConstraints(250, 250, 0, kInfinity));
        limit->setBoxChild(column);
        panel->setBoxChild(limit);
        // Content of 120 by 60 at window position (40, 100) puts the panel at (40, 168): its
        // bottom edge is at 160, and a gap of 8 follows.
        const QRectF r = watch_->mapRectToScene(QRectF(0, 0, watch_->width(), watch_->height()));
        overlay->setPanel(panel, QPointF(r.left(), r.bottom() + 8));
        overlay->onDismiss = [this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired()) close();
        };
        overlay->forceActiveFocus();
    }
    // Hides at once but deletes later, because it can run inside the overlay's own dismiss
    // callback. The pointer is cleared by hand, since it would stay set until the deletion
    // happens; a second call then does nothing.
    void close() {
        if (!overlay_) return;
        overlay_->setVisible(false);
        overlay_->deleteLater();
        overlay_ = nullptr;
    }

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::vector<ControlPtr> actions_;
    RenderSession* session_ = nullptr;
    QPointer<ControlWidget> widget_;
    QPointer<PressWatchItem> watch_;
    QPointer<MenuOverlayItem> overlay_;
    QColor background_;
};

// One action of the list: its text (one line) and icon; pressing it reports "click" and
// closes the menu it is in.
class CupertinoContextMenuActionControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;

    // Content can be a control or plain text. The plain text and the icon join the tinted items, a
    // control does not, and content that yields no label ends in an error box.
    BoxItem* build(BuildContext& ctx) override {
        const ControlPtr& cp = ctx.control();
        const Control& c = *cp;
        const ThemeColors* t = buttonThemeColors(ctx);
        const bool destructive = getBool(c, "destructive", false);
        const QColor fg = destructive ? QColor(0xFF, 0x3B, 0x30) : roleColor(t, "onsurface");
        BoxItem* label = nullptr;
        std::vector<QPointer<TextItem>> tinted;
        const Value content = c.get("content");
        if (Control::controlOf(content)) {
            label = ctx.buildWidget("content");
        } else if (content.isString()) {
            auto* text = ctx.item<TextItem>("text");
            TextStyleSpec style;
            style.size = 16;
            style.weight = getBool(c, "default", false) ? 600 : 400;
            style.color = fg;
            text->setStyle(style);
            text->setText(QString::fromStdString(content.asString()));
            text->setMaxLines(1);
            tinted.push_back(text);
            label = text;
        }
        if (!label) return ctx.errorBox("content (string or visible Control) must be provided");
        std::vector<BoxItem*> parts{label};
        const Value trailing = c.get("trailing_icon");
        if (auto* code = trailing.ifInt()) {
            auto* icon = buildIcon(ctx, "icon", *code, 20.0, fg);
            tinted.push_back(icon->glyph());
            parts.push_back(icon);
        }
        auto* line = ctx.item<FlexItem>("line");
        FlexParams p;
        p.axis = Axis::Horizontal;
        p.mainAlignment = MainAxisAlignment::SpaceBetween;
        p.crossAlignment = CrossAxisAlignment::Center;
        p.direction = ctx.direction();
        line->setParams(p);
        line->setBoxChildren(std::move(parts));
        auto* button = ctx.item<ButtonItem>("button");
        button->setContent(line);
        button->setPadding(EdgeInsets::symmetric(16, 12));
        SizeLimits limits;
        limits.minHeight = 44;
        button->setSizeLimits(limits);
        button->setLook([fg](WidgetStates s) {
            ButtonLook look;
            look.foreground = fg;
            look.overlay = stateLayer(fg, s);
            return look;
        });
        button->setTinted(std::move(tinted));
        button->setInteractive(!c.disabled());
        std::weak_ptr<Control> weak = cp;
        // The click event may lead to this button being deleted; the pointer is then null and the
        // search for the overlay is skipped.
        QPointer<ButtonItem> self = button;
        button->setOnClick([weak, self] {
            if (auto control = weak.lock()) control->triggerEvent("click");
            // The list this action is in closes after the press.
            for (QQuickItem* p = self ? self->parentItem() : nullptr; p; p = p->parentItem())
                if (auto* overlay = qobject_cast<MenuOverlayItem*>(p)) {
                    // Closing deletes the overlay this button sits in, so it is queued until the
                    // click has been handled, and the pointer covers an overlay that went away
                    // meanwhile. An action outside an overlay finds none and just reports its
                    // click.
                    QPointer<MenuOverlayItem> target = overlay;
                    QMetaObject::invokeMethod(overlay, [target] { if (target && target->onDismiss) target->onDismiss(); }, Qt::QueuedConnection);
                    break;
                }
        });
        return ctx.layoutControl(button);
    }
};

}  // namespace

QM_REGISTER_RENDERER(ContextMenuControl);
QM_REGISTER_RENDERER(CupertinoContextMenuControl);
QM_REGISTER_RENDERER(CupertinoContextMenuActionControl);

}  // namespace qm

#include "context_menus.moc"
