#include "render/accessibility.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QQuickWindow>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qaccessiblequickview_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qtquickglobal_p.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <string_view>

#include "core/control.h"
#include "render/control_widget.h"

namespace qm {

namespace {

constexpr const char* kTargetMark = "_qmAccessibleTarget";
// Node details kept on the node's item (see apply).
constexpr const char* kActions = "_qmAccessibleActions";
constexpr const char* kValueText = "_qmAccessibleValue";
constexpr const char* kMerge = "_qmAccessibleMerge";
constexpr const char* kLeaf = "_qmAccessibleLeaf";
constexpr const char* kWindowName = "_qmAccessibleName";

// Where a control's name comes from: the first of these properties that gives a text.
using Names = std::array<std::string_view, 4>;

struct AccessibleTypeEntry {
    std::string_view type;
    QAccessible::Role role;
    Names names;
};

// Controls that show as a node of their own. Any other type adds none: its items are read
// through the nearest node above (the window for the page).
constexpr AccessibleTypeEntry kTypes[] = {
    // Buttons: the label, else the tooltip (an icon-only button is named by its tooltip).
    {"Button", QAccessible::Button, {"text", "content"}},
    {"AdaptiveButton", QAccessible::Button, {"text", "content"}},
    {"FilledButton", QAccessible::Button, {"text", "content"}},
    {"FilledTonalButton", QAccessible::Button, {"text", "content"}},
    {"OutlinedButton", QAccessible::Button, {"text", "content"}},
    {"TextButton", QAccessible::Button, {"text", "content"}},
    {"FloatingActionButton", QAccessible::Button, {"text", "content"}},
    {"IconButton", QAccessible::Button, {"semantics_label"}},
    {"FilledIconButton", QAccessible::Button, {"semantics_label"}},
    {"FilledTonalIconButton", QAccessible::Button, {"semantics_label"}},
    {"OutlinedIconButton", QAccessible::Button, {"semantics_label"}},
    {"CupertinoButton", QAccessible::Button, {"text", "content"}},
    {"CupertinoFilledButton", QAccessible::Button, {"text", "content"}},
    {"CupertinoTintedButton", QAccessible::Button, {"text", "content"}},
    {"CupertinoDialogAction", QAccessible::Button, {"text", "content"}},
    {"CupertinoActionSheetAction", QAccessible::Button, {"text", "content"}},
    {"CupertinoContextMenuAction", QAccessible::MenuItem, {"text", "content"}},
    {"Chip", QAccessible::Button, {"label"}},
    {"PopupMenuButton", QAccessible::ButtonMenu, {"content", "semantics_label"}},
    // Areas that react to a tap; named by what they hold (see clickable()).
    {"Container", QAccessible::Button, {"semantics_label", "content"}},
    {"GestureDetector", QAccessible::Button, {"content"}},
    // Toggles.
    {"Checkbox", QAccessible::CheckBox, {"label", "semantics_label"}},
    {"AdaptiveCheckbox", QAccessible::CheckBox, {"label", "semantics_label"}},
    {"CupertinoCheckbox", QAccessible::CheckBox, {"label", "semantics_label"}},
    {"Radio", QAccessible::RadioButton, {"label"}},
    {"AdaptiveRadio", QAccessible::RadioButton, {"label"}},
    {"CupertinoRadio", QAccessible::RadioButton, {"label"}},
    {"Switch", QAccessible::CheckBox, {"label"}},
    {"AdaptiveSwitch", QAccessible::CheckBox, {"label"}},
    {"CupertinoSwitch", QAccessible::CheckBox, {"label"}},
    // Ranges.
    {"Slider", QAccessible::Slider, {"semantics_label"}},
    {"AdaptiveSlider", QAccessible::Slider, {"semantics_label"}},
    {"CupertinoSlider", QAccessible::Slider, {"semantics_label"}},
    {"RangeSlider", QAccessible::Grouping, {"semantics_label"}},  // a value node per thumb
    {"ProgressBar", QAccessible::ProgressBar, {"semantics_label"}},
    {"ProgressRing", QAccessible::ProgressBar, {"semantics_label"}},
    // Text entry: the label, else the hint.
    {"TextField", QAccessible::EditableText, {"label", "hint_text", "placeholder_text"}},
    {"AdaptiveTextField", QAccessible::EditableText, {"label", "hint_text", "placeholder_text"}},
    {"CupertinoTextField", QAccessible::EditableText, {"placeholder_text", "label"}},
    {"SearchBar", QAccessible::EditableText, {"bar_hint_text", "value"}},
    {"Dropdown", QAccessible::ComboBox, {"label", "hint_text"}},
    // Static content.
    {"Text", QAccessible::StaticText, {"semantics_label", "value"}},
    {"Markdown", QAccessible::StaticText, {"value"}},
    {"MergeSemantics", QAccessible::Grouping, {}},
    {"Image", QAccessible::Graphic, {"semantics_label"}},
    {"Icon", QAccessible::Graphic, {"semantics_label"}},
    // Collections and navigation.
    {"ListView", QAccessible::List, {}},
    {"GridView", QAccessible::List, {}},
    {"ReorderableListView", QAccessible::List, {}},
    {"ListTile", QAccessible::ListItem, {"title"}},
    {"CupertinoListTile", QAccessible::ListItem, {"title"}},
    {"TabBar", QAccessible::PageTabList, {}},
    {"Tab", QAccessible::PageTab, {"label", "text"}},
    {"NavigationBar", QAccessible::PageTabList, {}},
    {"NavigationRail", QAccessible::PageTabList, {}},
    {"NavigationBarDestination", QAccessible::PageTab, {"label"}},
    {"NavigationRailDestination", QAccessible::PageTab, {"label"}},
    {"NavigationDrawerDestination", QAccessible::PageTab, {"label"}},
    {"MenuBar", QAccessible::MenuBar, {}},
    {"SubmenuButton", QAccessible::MenuItem, {"content"}},
    {"MenuItemButton", QAccessible::MenuItem, {"content"}},
    // Surfaces.
    {"AlertDialog", QAccessible::Dialog, {"title"}},
    {"AdaptiveAlertDialog", QAccessible::Dialog, {"title"}},
    {"CupertinoAlertDialog", QAccessible::Dialog, {"title"}},
    {"BottomSheet", QAccessible::Dialog, {}},
    {"CupertinoBottomSheet", QAccessible::Dialog, {}},
    {"CupertinoActionSheet", QAccessible::Dialog, {"title"}},
    {"DatePicker", QAccessible::Dialog, {"help_text"}},
    {"TimePicker", QAccessible::Dialog, {"help_text"}},
    {"SnackBar", QAccessible::AlertMessage, {"content"}},
    {"Banner", QAccessible::AlertMessage, {"content"}},
};

const AccessibleTypeEntry* entryFor(std::string_view type) {
    for (const AccessibleTypeEntry& e : kTypes)
        if (e.type == type) return &e;
    return nullptr;
}

// Roles whose node belongs on the item that takes the keyboard focus and input.
bool interactive(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::ButtonMenu:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::Slider:
        case QAccessible::EditableText:
        case QAccessible::ComboBox:
        case QAccessible::ListItem:
        case QAccessible::PageTab:
        case QAccessible::MenuItem:
        case QAccessible::Link:
            return true;
        default:
            return false;
    }
}

// The words a value stands for (see accessibleText).
// A text made of spans reads as their texts in order, nested spans included.
QString spansText(const Control& c, int depth = 0) {
    QString out;
    if (depth > 8) return out;
    for (const ControlPtr& span : c.children("spans")) {
        if (!span) continue;
        if (const std::string* t = span->get("text").ifString()) out += QString::fromStdString(*t);
        out += spansText(*span, depth + 1);
    }
    return out;
}

QString textOf(const Value& v, int depth = 0) {
    if (v.isString()) return QString::fromStdString(v.asString());
    if (v.isNumber()) return QString::number(v.isInt() ? double(v.asInt()) : v.asDouble());
    if (depth > 2) return {};
    const ControlPtr c = Control::unwrapComponent(v);
    if (!c) return {};
    for (std::string_view name : {"semantics_label", "text", "value", "label", "content", "title"}) {
        QString t = textOf(c->get(name), depth + 1);
        if (!t.isEmpty()) return t;
    }
    return {};
}

// The message of a "tooltip": a text, or a map with a "message".
QString tooltipOf(const Control& c) {
    const Value v = c.get("tooltip");
    if (v.isMap()) return textOf(v.asMap().get("message"), 3);
    return v.isString() ? QString::fromStdString(v.asString()) : QString();
}

std::optional<bool> boolOf(const Value& v) {
    if (v.isBool()) return v.asBool();
    return std::nullopt;
}

std::optional<double> numberOf(const Value& v) {
    if (v.isInt()) return double(v.asInt());
    if (v.isDouble()) return v.asDouble();
    return std::nullopt;
}

// A radio is checked when its group's value is its own.
bool radioChecked(const Control& radio) {
    for (ControlPtr p = radio.parent(); p; p = p->parent())
        if (p->type() == "RadioGroup") {
            const QString group = textOf(p->get("value"), 3);
            return !group.isEmpty() && group == textOf(radio.get("value"), 3);
        }
    return false;
}

// Events a node offers as actions, by the action's name (Qt's own names where it has one:
// Press, Increase, Decrease, Scroll ..., SetFocus).
struct ActionName {
    const char* event;
    const char* name;
};
constexpr ActionName kActionNames[] = {
    {"click", "Press"},
    {"increase", "Increase"},
    {"decrease", "Decrease"},
    {"scroll_left", "Scroll Left"},
    {"scroll_right", "Scroll Right"},
    {"scroll_up", "Scroll Up"},
    {"scroll_down", "Scroll Down"},
    {"did_gain_accessibility_focus", "SetFocus"},
    {"dismiss", "Dismiss"},
    {"copy", "Copy"},
    {"cut", "Cut"},
    {"paste", "Paste"},
    {"long_press", "Long Press"},
    {"did_lose_accessibility_focus", "Lose Focus"},
    {"move_cursor_forward_by_character", "Move Cursor Forward"},
    {"move_cursor_backward_by_character", "Move Cursor Backward"},
};

// "Semantics" states what its content is; the flags it leaves out stay unstated.
void applySemantics(const Control& c, AccessibleNode& node) {
    struct Flag {
        std::string_view name;
        QAccessible::Role role;
    };
    static constexpr Flag kRoles[] = {{"button", QAccessible::Button},     {"slider", QAccessible::Slider},
                                      {"text_field", QAccessible::EditableText}, {"image", QAccessible::Graphic},
                                      {"link", QAccessible::Link},         {"header", QAccessible::Heading}};
    node.role = QAccessible::Grouping;
    for (const Flag& f : kRoles)
        if (boolOf(c.get(f.name)).value_or(false)) node.role = f.role;
    if (node.role == QAccessible::Grouping && (c.get("checked").isBool() || c.get("toggled").isBool()))
        node.role = QAccessible::CheckBox;
    node.name = textOf(c.get("label"), 3);
    const QString value = textOf(c.get("value"), 3);
    if (!value.isEmpty()) node.name = node.name.isEmpty() ? value : node.name + QStringLiteral(", ") + value;
    node.description = textOf(c.get("hint"), 3);
    if (node.description.isEmpty()) node.description = textOf(c.get("tooltip"), 3);
    if (auto checked = boolOf(c.get("checked"))) node.checked = checked;
    if (auto toggled = boolOf(c.get("toggled"))) node.checked = toggled;
    if (boolOf(c.get("mixed")).value_or(false)) {
        node.checked = false;
        node.mixed = true;
    }
    node.selected = boolOf(c.get("selected")).value_or(false);
    node.readOnly = boolOf(c.get("read_only")).value_or(false);
    node.password = boolOf(c.get("obscured")).value_or(false);
    node.multiLine = boolOf(c.get("multiline")).value_or(false);
    node.editable = node.role == QAccessible::EditableText && !node.readOnly;
    node.header = boolOf(c.get("header")).value_or(false);
    node.valueText = value;
    node.leaf = boolOf(c.get("exclude_semantics")).value_or(false);
    for (const ActionName& a : kActionNames)
        if (c.hasEventHandler(a.event)) node.actions.emplace_back(a.event);
    if (c.hasEventHandler("set_text")) node.actions.emplace_back("set_text");
}

// Whether a tap on the area does something the backend or the client hears.
bool clickable(const Control& c) {
    if (c.disabled()) return false;
    if (c.type() == "GestureDetector")
        return c.hasEventHandler("tap") && !boolOf(c.get("exclude_from_semantics")).value_or(false);
    return c.hasEventHandler("click") || !c.get("url").isNull() || !c.get("action").isNull();
}

// A dropdown's selected option by its text (its key when it has none).
QString selectedOption(const Control& dropdown) {
    const QString value = textOf(dropdown.get("value"), 3);
    if (value.isEmpty()) return {};
    for (const ControlPtr& option : dropdown.children("options")) {
        const QString key = textOf(option->get("key"), 3);
        const QString text = textOf(option->get("text"), 3);
        if (key == value || (key.isEmpty() && text == value)) return text.isEmpty() ? key : text;
    }
    return {};
}

// Sends a key press and release, as a keyboard user would, after the accessibility call
// returned (the handler may rebuild or delete the item).
void sendKeyLater(QQuickItem* item, Qt::Key key) {
    QTimer::singleShot(0, item, [item = QPointer<QQuickItem>(item), key] {
        if (!item || !item->isEnabled()) return;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(item, &press);
        if (!item) return;
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(item, &release);
    });
}

void wireActions(QQuickAccessibleAttached* attached, QQuickItem* item, QAccessible::Role role) {
    // Once per attached object: it lives as long as its item.
    if (attached->property("_qmWired").toBool()) return;
    static_cast<QObject*>(attached)->setProperty("_qmWired", true);
    switch (role) {
        case QAccessible::Slider:
            QObject::connect(attached, &QQuickAccessibleAttached::increaseAction, item,
                             [item] { sendKeyLater(item, Qt::Key_Up); });
            QObject::connect(attached, &QQuickAccessibleAttached::decreaseAction, item,
                             [item] { sendKeyLater(item, Qt::Key_Down); });
            break;
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
            QObject::connect(attached, &QQuickAccessibleAttached::toggleAction, item,
                             [item] { sendKeyLater(item, Qt::Key_Space); });
            [[fallthrough]];
        default:
            if (interactive(role) && role != QAccessible::EditableText)
                QObject::connect(attached, &QQuickAccessibleAttached::pressAction, item,
                                 [item] { sendKeyLater(item, Qt::Key_Space); });
            break;
    }
}

// The first item under `root` (itself included), in reading order, that takes the focus
// for this control; child controls' widgets are not searched.
QQuickItem* focusTarget(QQuickItem* root) {
    if (!root) return nullptr;
    if (root->activeFocusOnTab() || root->property(kTargetMark).toBool()) return root;
    for (QQuickItem* child : root->childItems()) {
        if (qobject_cast<ControlWidget*>(child)) continue;
        if (QQuickItem* found = focusTarget(child)) return found;
    }
    return nullptr;
}

void setValueProperties(QQuickItem* item, QQuickAccessibleAttached* attached, const AccessibleNode& node) {
    if (!node.value) return;
    const QVariant value(*node.value);
    item->setProperty("minimumValue", node.minimum.value_or(0.0));
    item->setProperty("maximumValue", node.maximum.value_or(1.0));
    item->setProperty("from", node.minimum.value_or(0.0));
    item->setProperty("to", node.maximum.value_or(1.0));
    if (item->property("value") == value) return;
    item->setProperty("value", value);
    attached->valueChanged();
}

void apply(QQuickItem* item, const AccessibleNode& node) {
    auto* attached = qobject_cast<QQuickAccessibleAttached*>(
        qmlAttachedPropertiesObject<QQuickAccessibleAttached>(item, true));
    if (!attached) return;
    if (attached->role() != node.role) attached->setRole(node.role);
    attached->setName(node.name);
    attached->setDescription(node.description);
    attached->set_checkable(node.checked.has_value() || node.mixed);
    attached->set_checked(node.checked.value_or(false));
    attached->set_checkStateMixed(node.mixed);
    attached->set_selected(node.selected);
    attached->set_editable(node.editable);
    attached->set_readOnly(node.readOnly);
    attached->set_multiLine(node.multiLine);
    attached->set_passwordEdit(node.password);
    setValueProperties(item, attached, node);
    wireActions(attached, item, node.role);
    // Read back by QuickNode: what Qt Quick's attached object has no place for.
    QStringList events;
    for (const std::string& e : node.actions) events << QString::fromStdString(e);
    item->setProperty(kActions, events);
    item->setProperty(kValueText, node.valueText);
    item->setProperty(kMerge, node.merge);
    item->setProperty(kLeaf, node.leaf);
}

// Kept on a widget: the item its node is on (a child of the widget, so the pointer clears
// when a rebuild retires the item).
class NodeHolder final : public QObject {
public:
    using QObject::QObject;
    QPointer<QQuickItem> item;
};

// Drops the node an earlier build put on `item` (the control moved its focus item).
void clear(QQuickItem* item) {
    if (auto* attached = QQuickAccessibleAttached::attachedProperties(item)) {
        attached->setName({});
        attached->setRole(QAccessible::NoRole);
        attached->setIgnored(true);
    }
    for (const char* name : {kActions, kValueText, kMerge, kLeaf}) item->setProperty(name, QVariant());
}

// The widget whose control an item's node stands for: the item or the nearest above it.
ControlWidget* widgetOf(QQuickItem* item) {
    for (QQuickItem* i = item; i; i = i->parentItem())
        if (auto* w = qobject_cast<ControlWidget*>(i)) return w;
    return nullptr;
}

// Sends `event` of the node's control, after the accessibility call returned (the handler may
// rebuild or delete the item). A click runs the control's client actions first, as a tap does.
void sendEventLater(QQuickItem* item, const QString& event, const Value& data = Value()) {
    ControlWidget* widget = widgetOf(item);
    if (!widget) return;
    QTimer::singleShot(0, widget, [w = QPointer<ControlWidget>(widget), event = event.toStdString(), data] {
        const ControlPtr control = w ? w->control() : nullptr;
        if (!control || control->disabled()) return;
        if (event == "click") control->runClientActions(w->session().openUrl);
        control->triggerEvent(event, data);
    });
}

QString actionNameOf(const QString& event) {
    for (const ActionName& a : kActionNames)
        if (event == QLatin1String(a.event)) return QString::fromLatin1(a.name);
    return {};
}

// One part of a control (AccessiblePart), owned by the widget's part list.
class PartObject final : public QObject {
public:
    using QObject::QObject;
    AccessiblePart part;
};

// The parts of one widget, in order; `fresh` tells whether this build set them.
class PartList final : public QObject {
public:
    using QObject::QObject;
    std::vector<PartObject*> parts;
    bool fresh = false;
};

PartList* partListOf(const QObject* widget, bool make = false) {
    for (QObject* child : widget->children())
        if (auto* list = dynamic_cast<PartList*>(child)) return list;
    return make ? new PartList(const_cast<QObject*>(widget)) : nullptr;
}

class PartNode final : public QAccessibleObject, public QAccessibleActionInterface, public QAccessibleValueInterface {
public:
    explicit PartNode(PartObject* object) : QAccessibleObject(object) {}

    QWindow* window() const override { return widget() ? widget()->window() : nullptr; }
    QAccessibleInterface* parent() const override {
        return widget() ? QAccessible::queryAccessibleInterface(widget()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return part().role; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? part().name : QString(); }
    QAccessible::State state() const override {
        QAccessible::State s;
        const bool enabled = widget() && widget()->isEnabled() && widget()->isVisible();
        s.disabled = !enabled;
        s.invisible = !widget() || !widget()->isVisible();
        s.focusable = enabled && (part().press || part().setValue);
        if (part().role == QAccessible::Link) s.linked = true;
        return s;
    }
    QRect rect() const override {
        QQuickItem* area = part().area ? part().area : widget();
        if (!area || !area->window()) return {};
        const QRectF scene = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
        return QRect(area->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    QStringList actionNames() const override {
        QStringList names;
        if (part().press) names << pressAction();
        if (part().setValue) names << increaseAction() << decreaseAction();
        return names;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        const AccessiblePart& p = part();
        if (name == pressAction() && p.press) later(p.press);
        else if (p.setValue && p.value && (name == increaseAction() || name == decreaseAction()))
            setCurrentValue(*p.value + (name == increaseAction() ? p.step : -p.step));
    }

    QVariant currentValue() const override { return part().value ? QVariant(*part().value) : QVariant(); }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (!ok || !part().setValue || !std::isfinite(v)) return;
        later([set = part().setValue, v, p = part()] { set(std::clamp(v, p.minimum, std::max(p.minimum, p.maximum))); });
    }
    QVariant maximumValue() const override { return part().maximum; }
    QVariant minimumValue() const override { return part().minimum; }
    QVariant minimumStepSize() const override { return part().step; }

protected:
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ActionInterface && (part().press || part().setValue))
            return static_cast<QAccessibleActionInterface*>(this);
        if (t == QAccessible::ValueInterface && part().value) return static_cast<QAccessibleValueInterface*>(this);
        return nullptr;
    }

private:
    const AccessiblePart& part() const { return static_cast<PartObject*>(object())->part; }
    ControlWidget* widget() const { return qobject_cast<ControlWidget*>(object()->parent() ? object()->parent()->parent() : nullptr); }
    // After the accessibility call returned: the handler may rebuild the widget.
    void later(std::function<void()> run) const {
        QTimer::singleShot(0, widget(), [alive = QPointer<QObject>(object()), run = std::move(run)] {
            if (alive) run();
        });
    }
};

// The window's node, named by the page's title.
class WindowNode final : public QAccessibleQuickWindow {
public:
    using QAccessibleQuickWindow::QAccessibleQuickWindow;
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString name = object()->property(kWindowName).toString();
            if (!name.isEmpty()) return name;
        }
        return QAccessibleQuickWindow::text(t);
    }
};

// Every item's accessible object. On top of Qt Quick's own: a disabled item says so (Qt
// Quick 6.4 leaves that out), and Qt Quick's text editors, which read their text to assistive
// technologies but take none, take typing through their own insert and remove, so
// validators, length limits and the field's change events all apply.
class QuickNode final : public QAccessibleQuickItem, public QAccessibleEditableTextInterface {
public:
    explicit QuickNode(QQuickItem* item)
        : QAccessibleQuickItem(item),
          editor_(item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleQuickItem::state();
        if (QAccessibleInterface* p = merged() ? primary() : nullptr) {
            const QAccessible::State ps = p->state();
            s.checkable = ps.checkable;
            s.checked = ps.checked;
            s.checkStateMixed = ps.checkStateMixed;
            s.selected = ps.selected;
        }
        if (!item()->isEnabled()) {
            s.disabled = true;
            s.focusable = false;
        }
        return s;
    }
    QAccessible::Role role() const override {
        if (QAccessibleInterface* p = merged() ? primary() : nullptr) return p->role();
        return QAccessibleQuickItem::role();
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            const QString value = item()->property(kValueText).toString();
            if (!value.isEmpty()) return value;
        }
        if (t != QAccessible::Name || !merged()) return QAccessibleQuickItem::text(t);
        QStringList names;
        if (const QString own = QAccessibleQuickItem::text(t); !own.isEmpty()) names << own;
        for (QAccessibleInterface* n : descendants()) {
            const QString name = n->text(QAccessible::Name);
            if (!name.isEmpty() && !names.contains(name)) names << name;
        }
        return names.join(QStringLiteral(", "));
    }

    // A merged or excluding node hides its descendants; parts follow the items' children.
    int childCount() const override {
        if (hidesChildren()) return 0;
        return QAccessibleQuickItem::childCount() + int(parts().size());
    }
    QAccessibleInterface* child(int index) const override {
        if (hidesChildren() || index < 0) return nullptr;
        const int items = QAccessibleQuickItem::childCount();
        if (index < items) return QAccessibleQuickItem::child(index);
        const auto& ps = parts();
        return std::size_t(index - items) < ps.size() ? QAccessible::queryAccessibleInterface(ps[std::size_t(index - items)]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* iface) const override {
        if (hidesChildren() || !iface) return -1;
        const int at = QAccessibleQuickItem::indexOfChild(iface);
        if (at >= 0) return at;
        const auto& ps = parts();
        const auto it = std::find(ps.begin(), ps.end(), iface->object());
        return it == ps.end() ? -1 : QAccessibleQuickItem::childCount() + int(it - ps.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        return hidesChildren() ? nullptr : QAccessibleQuickItem::childAt(x, y);
    }

    QStringList actionNames() const override {
        if (QAccessibleInterface* p = merged() ? primary() : nullptr)
            if (QAccessibleActionInterface* actions = p->actionInterface()) return actions->actionNames();
        QStringList names = QAccessibleQuickItem::actionNames();
        for (const QString& event : item()->property(kActions).toStringList())
            if (const QString name = actionNameOf(event); !name.isEmpty() && !names.contains(name)) names << name;
        return names;
    }
    void doAction(const QString& name) override {
        if (QAccessibleInterface* p = merged() ? primary() : nullptr) {
            if (QAccessibleActionInterface* actions = p->actionInterface()) actions->doAction(name);
            return;
        }
        // The control's own event comes first: a node that offers it has asked for it.
        for (const QString& event : item()->property(kActions).toStringList())
            if (actionNameOf(event) == name) {
                const bool moves = event.startsWith(QLatin1String("move_cursor_"));
                return sendEventLater(item(), event, moves ? Value(false) : Value());
            }
        QAccessibleQuickItem::doAction(name);
    }

    // Editors take typing through their own insert and remove; a node that asked for
    // "set_text" hears the whole new text.
    void deleteText(int start, int end) override { replaceText(start, end, {}); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        if (!editor_) {
            QString value = item()->property(kValueText).toString();
            start = std::clamp(start, 0, int(value.size()));
            end = std::clamp(end, start, int(value.size()));
            return sendEventLater(item(), QStringLiteral("set_text"), value.replace(start, end - start, text).toStdString());
        }
        if (readOnly()) return;
        if (end > start) QMetaObject::invokeMethod(item(), "remove", Q_ARG(int, start), Q_ARG(int, end));
        if (!text.isEmpty()) QMetaObject::invokeMethod(item(), "insert", Q_ARG(int, start), Q_ARG(QString, text));
    }

protected:
    bool readOnly() const { return !editor_ || item()->property("readOnly").toBool() || !item()->isEnabled(); }
    bool setsText() const { return item()->property(kActions).toStringList().contains(QStringLiteral("set_text")); }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::EditableTextInterface)
            return editor_ || setsText() ? static_cast<QAccessibleEditableTextInterface*>(this) : nullptr;
        return QAccessibleQuickItem::interface_cast(t);
    }

private:
    bool merged() const { return item()->property(kMerge).toBool(); }
    bool hidesChildren() const { return merged() || item()->property(kLeaf).toBool(); }
    const std::vector<PartObject*>& parts() const {
        static const std::vector<PartObject*> none;
        const PartList* list = qobject_cast<ControlWidget*>(item()) ? partListOf(item()) : nullptr;
        return list ? list->parts : none;
    }
    // What a merged node reads: every node below it, in reading order.
    std::vector<QAccessibleInterface*> descendants() const {
        std::vector<QAccessibleInterface*> out;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* n) {
            out.push_back(n);
            for (int i = 0; i < n->childCount(); ++i)
                if (QAccessibleInterface* c = n->child(i)) walk(c);
        };
        for (int i = 0; i < QAccessibleQuickItem::childCount(); ++i)
            if (QAccessibleInterface* c = QAccessibleQuickItem::child(i)) walk(c);
        return out;
    }
    // The first node below that acts (a checkbox in a row of texts): its role, states and
    // actions are the merged node's.
    QAccessibleInterface* primary() const {
        for (QAccessibleInterface* n : descendants())
            if (interactive(n->role())) return n;
        return nullptr;
    }

    bool editor_;
};

QAccessibleInterface* quickNodeFactory(const QString&, QObject* object) {
    if (auto* item = qobject_cast<QQuickItem*>(object)) return new QuickNode(item);
    if (auto* window = qobject_cast<QQuickWindow*>(object)) return new WindowNode(window);
    if (auto* part = dynamic_cast<PartObject*>(object)) return new PartNode(part);
    return nullptr;
}

}  // namespace

namespace {

// The factory that gives Qt Quick's window and items their accessible objects.
void installFactories() {
    static std::once_flag once;
    std::call_once(once, [] {
        QQuick_initializeModule();
        QAccessible::installFactory(quickNodeFactory);  // asked before Qt Quick's own
    });
}

// Qt Quick's QML types, among them the "Accessible" attached type; normally the first QML
// import registers them. A caller that comes while another thread is at it waits for it.
void registerQuickTypes() {
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_QtQuick(); });
}

}  // namespace

void initAccessibility() {
    installFactories();
    registerQuickTypes();
}

std::future<void> initAccessibilityEarly() {
    installFactories();
    return std::async(std::launch::async, registerQuickTypes);
}

void markAccessibleTarget(QQuickItem* item) { item->setProperty(kTargetMark, true); }

QString accessibleText(const Value& value) { return textOf(value); }

void setAccessibleNode(QQuickItem* item, const AccessibleNode& node) {
    if (!item) return;
    item->setEnabled(!node.disabled);
    apply(item, node);
}

void setAccessibleParts(ControlWidget& widget, std::vector<AccessiblePart> parts) {
    if (!widget.session().accessible()) return;
    PartList* list = partListOf(&widget, true);
    list->fresh = true;
    // Kept by position, so a reader holding a part (a thumb being moved) keeps it.
    while (list->parts.size() > parts.size()) {
        delete list->parts.back();
        list->parts.pop_back();
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i == list->parts.size()) list->parts.push_back(new PartObject(list));
        PartObject* object = list->parts[i];
        const bool renamed = object->part.name != parts[i].name;
        const bool moved = object->part.value != parts[i].value;
        object->part = std::move(parts[i]);
        if (!QAccessible::isActive()) continue;
        if (renamed) {
            QAccessibleEvent event(object, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
        if (moved && object->part.value) {
            QAccessibleValueChangeEvent event(object, *object->part.value);
            QAccessible::updateAccessibility(&event);
        }
    }
}

AccessibleNode accessibleNodeFor(const Control& c) {
    AccessibleNode node;
    const std::string& type = c.type();
    if (type == "Semantics") {
        applySemantics(c, node);
        return node;
    }
    const AccessibleTypeEntry* entry = entryFor(type);
    if (!entry) return node;
    if (boolOf(c.get("exclude_from_semantics")).value_or(false)) return node;
    if (entry->role == QAccessible::Button && (type == "Container" || type == "GestureDetector")) {
        if (!clickable(c)) return node;
        // The detector takes the keyboard itself (its press is Space); a box runs its click.
        if (type == "Container") node.actions.emplace_back("click");
        if (c.hasEventHandler("long_press")) node.actions.emplace_back("long_press");
    }
    node.role = entry->role;
    node.merge = type == "MergeSemantics";
    for (std::string_view name : entry->names) {
        if (name.empty()) break;
        node.name = textOf(c.get(name));
        if (!node.name.isEmpty()) break;
    }
    if (node.name.isEmpty() && type == "Text") node.name = spansText(c);
    node.description = tooltipOf(c);
    if (node.name.isEmpty()) node.name = node.description;
    // Decorative pictures (no label at all) stay out of the tree.
    if (node.role == QAccessible::Graphic && node.name.isEmpty()) node.role = QAccessible::NoRole;

    switch (node.role) {
        case QAccessible::CheckBox:
            if (type.find("Switch") != std::string::npos) {
                node.checked = boolOf(c.get("value")).value_or(false);
            } else {
                const Value v = c.get("value");
                node.mixed = v.isNull() && boolOf(c.get("tristate")).value_or(false);
                node.checked = boolOf(v).value_or(false);
            }
            break;
        case QAccessible::RadioButton:
            node.checked = radioChecked(c);
            break;
        case QAccessible::Slider:
        case QAccessible::ProgressBar:
            node.minimum = numberOf(c.get("min")).value_or(0.0);
            node.maximum = numberOf(c.get("max")).value_or(1.0);
            node.value = numberOf(c.get("value"));
            if (node.role == QAccessible::Slider && !node.value) node.value = node.minimum;
            break;
        case QAccessible::EditableText:
            node.readOnly = boolOf(c.get("read_only")).value_or(false);
            node.editable = !node.readOnly;
            node.password = boolOf(c.get("password")).value_or(false);
            node.multiLine = boolOf(c.get("multiline")).value_or(false);
            break;
        case QAccessible::ComboBox:
            node.valueText = selectedOption(c);
            break;
        case QAccessible::PageTab:
        case QAccessible::ListItem:
            node.selected = boolOf(c.get("selected")).value_or(false);
            break;
        default:
            break;
    }
    return node;
}

void updateAccessible(ControlWidget& widget, const Control& control, QQuickItem* content) {
    // Parts not set by this build are gone.
    if (PartList* list = partListOf(&widget); list && !std::exchange(list->fresh, false)) delete list;
    // The page names the window.
    if (control.type() == "Page")
        if (QQuickWindow* window = widget.window()) {
            const QString title = textOf(control.get("title"), 3);
            if (window->property(kWindowName).toString() != title) {
                window->setProperty(kWindowName, title);
                QAccessibleEvent event(window, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&event);
            }
        }
    const AccessibleNode node = accessibleNodeFor(control);
    QQuickItem* target = &widget;
    if (interactive(node.role)) {
        if (QQuickItem* focus = focusTarget(content)) target = focus;
    } else if (node.role == QAccessible::Dialog || node.role == QAccessible::AlertMessage) {
        // Surfaces hang above the page, away from their widget, which owns them all the same.
        for (QObject* child : widget.children())
            if (auto* item = qobject_cast<QQuickItem*>(child); item && item->property(kTargetMark).toBool()) {
                target = item;
                break;
            }
    }
    // The node moved (a rebuild swapped the focus item): the old holder shows nothing.
    NodeHolder* holder = nullptr;
    for (QObject* child : widget.children())
        if ((holder = dynamic_cast<NodeHolder*>(child))) break;
    if (holder && holder->item && holder->item != target) clear(holder->item);
    if (node.role == QAccessible::NoRole) {
        if (QQuickAccessibleAttached::attachedProperties(target)) clear(target);
        if (holder) holder->item = nullptr;
        return;
    }
    if (!holder) holder = new NodeHolder(&widget);
    if (target != &widget) target->setEnabled(!control.disabled());
    if (auto* attached = QQuickAccessibleAttached::attachedProperties(target); attached && attached->ignored())
        attached->setIgnored(false);
    apply(target, node);
    holder->item = target;
}

}  // namespace qm
