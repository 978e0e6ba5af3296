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

#include <optional>

class QQuickItem;

namespace qm {

class Control;
class ControlWidget;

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
    // Range controls: the value and its bounds, reported through the value interface.
    std::optional<double> value, minimum, maximum;
    bool operator==(const AccessibleNode&) const = default;
};

// Registers Qt Quick's types and its accessibility factory. Safe to call more than once;
// must run before the first window is made, since the client makes its first QML item late.
void initAccessibility();

// The node of `control` by its type and properties; never throws (a wrong kind reads as
// absent: the renderer shows that error).
AccessibleNode accessibleNodeFor(const Control& control);

// Marks `item` as the one that takes the keyboard focus and input for its control, also
// while disabled (when Qt Quick's tab flag is off). The node goes on it.
void markAccessibleTarget(QQuickItem* item);

// Puts the node of `control` on the widget's focus item (or on the widget) and wires the
// actions. Called after every build; the setters report only real changes.
void updateAccessible(ControlWidget& widget, const Control& control, QQuickItem* content);

}  // namespace qm
