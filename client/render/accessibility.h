#pragma once
// What assistive technologies (screen readers; AT-SPI on Linux) learn about each control.
//
// One mechanism for every renderer: after a ControlWidget built its control, `updateAccessible`
// works out the control's accessible node (role, name, description, states) from its type and
// properties and puts it on Qt Quick's accessibility (the attached "Accessible" object) of the
// item that takes the keyboard focus for that control, or of the widget itself when none does.
// On the focus item, Qt Quick reports focus moves and the focused and focusable states by
// itself; the disabled state follows the item's enabled flag. Actions (press, toggle, increase, decrease) send that item the key a
// keyboard user would press, so they run exactly what the keyboard and a click run.
//
// Nothing is done while no assistive technology listens (RenderSession::accessible); when
// one starts, the session rebuilds its widgets once so every control gets its node.

#include <QAccessible>
#include <QString>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

class QQuickItem;

namespace qm {

class Control;
class ControlWidget;
class Value;

// What a control shows to assistive technologies. NoRole: nothing of its own (its items
// are read through their parent's node).
struct AccessibleNode {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    std::optional<bool> checked;  // set: the node can be checked; nullopt inside: mixed
    bool mixed = false;
    bool selected = false;
    bool editable = false;
    bool readOnly = false;
    bool multiLine = false;
    bool password = false;
    bool header = false;
    bool disabled = false;  // only for items outside a build (menu entries)
    // Range controls: the value and its bounds, reported through the value interface.
    std::optional<double> value, minimum, maximum;
    // What a non-range node holds, read as its value (a combo box's selected option).
    QString valueText;
    // Events of the control offered as actions (a "Semantics" node's "click", "dismiss"...).
    std::vector<std::string> actions;
    // merge: the node reads its descendants as one (their names joined, the role, states and
    // actions of the first that acts); leaf: its descendants stay out of the tree.
    bool merge = false;
    bool leaf = false;
    bool operator==(const AccessibleNode&) const = default;
};

// A node drawn inside one control's items rather than being an item itself: a link in a
// text, a thumb of a range slider. It sits under the control's own node.
struct AccessiblePart {
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QQuickItem* area = nullptr;  // where it is drawn; null: the control's widget
    std::function<void()> press;  // set: the part can be pressed (activated)
    // Value parts: the value, bounds and step, and how a new value is set.
    std::optional<double> value;
    double minimum = 0.0, maximum = 1.0, step = 0.05;
    std::function<void(double)> setValue;
};

// Registers Qt Quick's types and its accessibility factory. Safe to call more than once;
// must run before the first window is made, since the client makes its first QML item late.
void initAccessibility();
// The same, but the types (hundreds of them, ~14 ms) are registered on a thread of their
// own, so that the window can be made meanwhile; the future ends with them. Controls need
// the types: the first initAccessibility() after this waits for them.
std::future<void> initAccessibilityEarly();

// The node of `control` by its type and properties; never throws (a wrong kind reads as
// absent: the renderer shows that error).
AccessibleNode accessibleNodeFor(const Control& control);

// The words a value stands for: a text as it is, a control by its own label or text.
QString accessibleText(const Value& value);

// Puts `node` on an item made outside a build (a menu entry). Always: such items are few
// and made only while their menu is open.
void setAccessibleNode(QQuickItem* item, const AccessibleNode& node);

// The parts of `widget`'s control, shown under its node; called by the renderer during a
// build (a build that sets none drops earlier ones). Does nothing while no assistive
// technology listens.
void setAccessibleParts(ControlWidget& widget, std::vector<AccessiblePart> parts);

// Marks `item` as the one that takes the keyboard focus and input for its control, also
// while disabled (when Qt Quick's tab flag is off). The node goes on it.
void markAccessibleTarget(QQuickItem* item);

// Puts the node of `control` on the widget's focus item (or on the widget) and wires the
// actions. Called after every build; the setters report only real changes.
void updateAccessible(ControlWidget& widget, const Control& control, QQuickItem* content);

}  // namespace qm
