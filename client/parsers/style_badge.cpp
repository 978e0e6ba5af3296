/*
 * Builds a Badge from a control's "badge" value, either by reading the properties of a badge
 * control or by taking the value's text as the label.
 */
#include "parsers/style_badge.h"

#include "parsers/color.h"
#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"
#include "parsers/transform.h"

namespace qm {

std::optional<Badge> parseBadge(const Value& value, const ThemeColors* theme) {
    if (value.isNull()) return std::nullopt;
    Badge b;
    const ControlPtr control = Control::unwrapComponent(value);
    // With no control to read, only the label is set: labelVisible stays true and the optional
    // fields stay empty.
    if (!control) {
        b.label = Value(valueText(value));
        return b;
    }
    // The properties are copied into plain fields below, so a later change to the badge control
    // shows only once its parent is rebuilt.
    control->setNotifyParent(true);
    b.label = control->get("label");
    b.labelVisible = parseBool(control->get("label_visible"), true);
    b.offset = parseOffset(control->get("offset"));
    b.alignment = parseAlignment(control->get("alignment"));
    b.bgcolor = parseColor(control->get("bgcolor"), theme, std::optional<QColor>());
    b.textColor = parseColor(control->get("text_color"), theme, std::optional<QColor>());
    b.largeSize = parseDouble(control->get("large_size"));
    b.smallSize = parseDouble(control->get("small_size"));
    b.padding = parseEdgeInsets(control->get("padding"));
    b.textStyle = parseTextStyle(control->get("text_style"), theme);
    return b;
}

std::optional<Badge> getBadge(const Control& c, const ThemeColors* theme) { return parseBadge(c.get("badge"), theme); }

}  // namespace qm
