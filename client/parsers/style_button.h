#pragma once
// Button styles: the "style" of Material buttons, segmented buttons, icon buttons and menu
// items. Every field is optional (absent = the toolkit's default for that button kind);
// most differ by interaction state and are resolved for the states a button is in.

#include "core/control.h"
#include "parsers/decoration.h"
#include "parsers/geometry.h"
#include "parsers/text_style.h"
#include "parsers/theme_basics.h"
#include "parsers/theme_colors.h"
#include "parsers/widget_state.h"
#include "protocol/value.h"

#include <QColor>
#include <QSizeF>

#include <optional>
#include <string_view>

namespace qm {

// The plain values of a button style for one set of states.
struct ResolvedButtonStyle {
    std::optional<QColor> foregroundColor;
    std::optional<QColor> backgroundColor;
    std::optional<QColor> overlayColor;
    std::optional<QColor> shadowColor;
    std::optional<QColor> iconColor;
    std::optional<double> elevation;
    std::optional<EdgeInsets> padding;
    std::optional<BorderSide> side;
    std::optional<OutlinedBorder> shape;
    std::optional<TextStyle> textStyle;
    std::optional<double> iconSize;
    std::optional<Qt::CursorShape> mouseCursor;
    std::optional<QSizeF> fixedSize;
    std::optional<QSizeF> minimumSize;
    std::optional<QSizeF> maximumSize;
    std::optional<VisualDensity> visualDensity;
    std::optional<Duration> animationDuration;
    std::optional<Alignment> alignment;
    std::optional<bool> enableFeedback;
    bool operator==(const ResolvedButtonStyle&) const = default;
};

struct ButtonStyle {
    std::optional<WidgetStateValue<QColor>> foregroundColor;  // "color"
    std::optional<WidgetStateValue<QColor>> backgroundColor;  // "bgcolor"
    std::optional<WidgetStateValue<QColor>> overlayColor;
    std::optional<WidgetStateValue<QColor>> shadowColor;
    std::optional<WidgetStateValue<QColor>> iconColor;
    std::optional<WidgetStateValue<double>> elevation;
    std::optional<WidgetStateValue<EdgeInsets>> padding;
    std::optional<WidgetStateValue<BorderSide>> side;
    std::optional<WidgetStateValue<OutlinedBorder>> shape;
    std::optional<WidgetStateValue<TextStyle>> textStyle;  // non-inheriting in every state
    std::optional<WidgetStateValue<double>> iconSize;
    std::optional<WidgetStateValue<Qt::CursorShape>> mouseCursor;
    std::optional<WidgetStateValue<QSizeF>> fixedSize;
    std::optional<WidgetStateValue<QSizeF>> minimumSize;
    std::optional<WidgetStateValue<QSizeF>> maximumSize;
    std::optional<VisualDensity> visualDensity;
    std::optional<Duration> animationDuration;
    std::optional<Alignment> alignment;
    std::optional<bool> enableFeedback;

    // This style with every field `over` sets replaced (a theme's style under a control's).
    ButtonStyle merged(const ButtonStyle& over) const;
    ResolvedButtonStyle resolve(WidgetStates states) const;
    bool operator==(const ButtonStyle&) const = default;
};

// The values a button kind falls back on inside a state-dependent field that has no entry
// for the current states and no "default" entry.
struct ButtonStyleDefaults {
    std::optional<QColor> foregroundColor;
    std::optional<QColor> backgroundColor;
    std::optional<QColor> overlayColor;
    std::optional<QColor> shadowColor;
    std::optional<double> elevation;
    std::optional<EdgeInsets> padding;
    std::optional<BorderSide> side;
    std::optional<OutlinedBorder> shape;
};

// Null gives nothing; a map the style it describes; another kind throws TypeError. Border
// sides without a colour take the theme's outline colour.
std::optional<ButtonStyle> parseButtonStyle(const Value& value, const ThemeColors* theme,
                                            const ButtonStyleDefaults& defaults = {});
std::optional<ButtonStyle> getButtonStyle(const Control& c, std::string_view name, const ThemeColors* theme,
                                          const ButtonStyleDefaults& defaults = {});

}  // namespace qm
