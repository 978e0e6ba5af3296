#include "render/accessibility.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qtquickglobal_p.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include "core/control.h"
#include "render/control_widget.h"

namespace qm {

namespace {

constexpr const char* kTargetMark = "_qmAccessibleTarget";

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
    {"CupertinoContextMenuAction", QAccessible::Button, {"text", "content"}},
    {"Chip", QAccessible::Button, {"label"}},
    {"PopupMenuButton", QAccessible::ButtonMenu, {"content", "semantics_label"}},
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

// The words a value stands for: a text as it is, a control by its own label or text.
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
}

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
        if (!item()->isEnabled()) {
            s.disabled = true;
            s.focusable = false;
        }
        return s;
    }

    void deleteText(int start, int end) override {
        if (readOnly()) return;
        QMetaObject::invokeMethod(item(), "remove", Q_ARG(int, start), Q_ARG(int, end));
    }
    void insertText(int offset, const QString& text) override {
        if (readOnly()) return;
        QMetaObject::invokeMethod(item(), "insert", Q_ARG(int, offset), Q_ARG(QString, text));
    }
    void replaceText(int start, int end, const QString& text) override {
        deleteText(start, end);
        insertText(start, text);
    }

protected:
    bool readOnly() const { return !editor_ || item()->property("readOnly").toBool() || !item()->isEnabled(); }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::EditableTextInterface)
            return editor_ ? static_cast<QAccessibleEditableTextInterface*>(this) : nullptr;
        return QAccessibleQuickItem::interface_cast(t);
    }

private:
    bool editor_;
};

QAccessibleInterface* quickNodeFactory(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    return item ? new QuickNode(item) : nullptr;
}

}  // namespace

void initAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Registers the "Accessible" attached type and the factory that gives Qt Quick's
        // window and items their accessible objects; normally the first QML import does it.
        QQuick_initializeModule();
        qml_register_types_QtQuick();
        QAccessible::installFactory(quickNodeFactory);  // asked before Qt Quick's own
    });
}

void markAccessibleTarget(QQuickItem* item) { item->setProperty(kTargetMark, true); }

AccessibleNode accessibleNodeFor(const Control& c) {
    AccessibleNode node;
    const std::string& type = c.type();
    if (type == "Semantics") {
        if (!boolOf(c.get("exclude_semantics")).value_or(false)) applySemantics(c, node);
        return node;
    }
    const AccessibleTypeEntry* entry = entryFor(type);
    if (!entry) return node;
    if (boolOf(c.get("exclude_from_semantics")).value_or(false)) return node;
    node.role = entry->role;
    for (std::string_view name : entry->names) {
        if (name.empty()) break;
        node.name = textOf(c.get(name));
        if (!node.name.isEmpty()) break;
    }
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
