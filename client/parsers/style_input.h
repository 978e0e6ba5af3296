#pragma once
// Borders and decorations of text fields and dropdowns: the input border value, the six
// state borders of a Material field (with the older flat border properties still
// honoured), the box border of the iOS-style field, the state-following border of the
// input decoration theme, and the whole input decoration a field is drawn with.

#include "core/control.h"
#include "parsers/decoration.h"
#include "parsers/geometry.h"
#include "parsers/text_style.h"
#include "parsers/theme.h"
#include "parsers/theme_colors.h"
#include "parsers/widget_state.h"
#include "protocol/value.h"

#include <QColor>

#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct InputBorder {
    enum class Kind { Underline, Outline, None };
    Kind kind = Kind::Outline;
    BorderSide side;  // black, width 1
    BorderRadius radius = BorderRadius::circular(4);
    double gapPadding = 4.0;  // outline: room around the floating label

    static InputBorder none() { return {Kind::None, BorderSide::none(), {}, 0.0}; }
    // The border drawn with another side; no border stays no border.
    InputBorder withSide(const BorderSide& s) const;
    bool isNone() const { return kind == Kind::None; }
    bool operator==(const InputBorder&) const = default;
};

// {"_type": "underline" | "outline" | "none", "side", "border_radius", "gap_padding"}.
// Sides default to `defaultSide`, else black width 1; anything else gives `defaultValue`.
std::optional<InputBorder> parseInputBorder(const Value& value, const ThemeColors* theme,
                                            std::optional<BorderSide> defaultSide = std::nullopt,
                                            std::optional<InputBorder> defaultValue = std::nullopt);

// Unset borders leave the field's theme and the toolkit in charge.
struct FormFieldBorders {
    std::optional<InputBorder> border;
    std::optional<InputBorder> enabledBorder;
    std::optional<InputBorder> focusedBorder;
    std::optional<InputBorder> errorBorder;
    std::optional<InputBorder> focusedErrorBorder;
    std::optional<InputBorder> disabledBorder;
    bool operator==(const FormFieldBorders&) const = default;
};

// From "border" (one input border, or {"default", "focused", "error", "disabled"}) and the
// legacy "border_radius", "border_width", "border_color", "focused_border_width",
// "focused_border_color". `themeHasBorder`: the theme's input decoration defines a border.
FormFieldBorders parseFormFieldBorders(const Control& c, const ThemeColors* theme, bool themeHasBorder = false);
// Whether the theme's "input_decoration_theme" gives a "border".
bool themeHasInputBorder(const Theme& theme);

// The iOS-style field's box: sides (none: the field keeps its own) and corner radius.
struct FormFieldBoxBorder {
    std::optional<Border> border;
    std::optional<BorderRadius> radius;
    bool operator==(const FormFieldBoxBorder&) const = default;
};

FormFieldBoxBorder parseFormFieldBoxBorder(const Control& c, const ThemeColors* theme, bool focused);

// An input border whose side follows the field's states; the theme's own colours fill in
// the states the map does not name.
class StatefulInputBorder {
public:
    StatefulInputBorder() = default;
    StatefulInputBorder(InputBorder base, std::optional<BorderSide> baseSide, std::optional<BorderSide> disabled,
                        std::optional<BorderSide> error, std::optional<BorderSide> focused,
                        std::optional<BorderSide> hovered, const ThemeColors* theme);

    const InputBorder& base() const { return base_; }
    // Checked in the order disabled, error, focused, hovered, otherwise.
    BorderSide sideFor(WidgetStates states) const;
    InputBorder resolve(WidgetStates states) const { return base_.withSide(sideFor(states)); }
    bool operator==(const StatefulInputBorder&) const = default;

private:
    InputBorder base_;
    std::optional<BorderSide> baseSide_, disabled_, error_, focused_, hovered_;
    QColor primary_, errorColor_, onErrorContainer_, onSurface_, onSurfaceVariant_, outline_;
};

// The "border" of an input decoration theme: a map (else nothing), one border or a state map.
std::optional<StatefulInputBorder> parseInputDecorationThemeBorder(const Value& value, const ThemeColors* theme);

// "{value_length}", "{max_length}" and "{symbols_left}" filled in; "None" without a maximum.
std::string formatCounterText(std::string_view text, std::int64_t valueLength, std::optional<std::int64_t> maxLength);

struct InputDecoration {
    FormFieldBorders borders;
    Value label;  // text or control
    std::optional<TextStyle> labelStyle;
    std::optional<bool> alignLabelWithHint;
    Value icon;  // icon code or control
    std::optional<std::string> hintText;
    std::optional<TextStyle> hintStyle;
    std::optional<Duration> hintFadeDuration;
    std::optional<std::int64_t> hintMaxLines;
    Value helper;
    std::optional<TextStyle> helperStyle;
    std::optional<std::int64_t> helperMaxLines;
    Value error;  // non-null: the field shows its error borders
    std::optional<TextStyle> errorStyle;
    std::optional<std::int64_t> errorMaxLines;
    Value counter;  // a text counter has its placeholders filled in
    std::optional<TextStyle> counterStyle;
    Value prefix;
    std::optional<TextStyle> prefixStyle;
    Value suffix;
    std::optional<TextStyle> suffixStyle;
    Value prefixIcon;
    Value suffixIcon;
    bool useFallbackSuffixIcon = false;  // no "suffix_icon": the caller's own (password reveal)
    std::optional<SizeLimits> prefixIconConstraints;
    std::optional<SizeLimits> suffixIconConstraints;
    std::optional<bool> filled;
    std::optional<QColor> fillColor;
    std::optional<QColor> hoverColor;
    std::optional<QColor> focusColor;
    std::optional<EdgeInsets> contentPadding;
    std::optional<bool> dense;
    bool collapsed = false;
    std::optional<SizeLimits> sizeConstraints;
    bool enabled = true;

    bool hasError() const { return !error.isNull(); }
};

InputDecoration buildInputDecoration(const Control& c, const ThemeColors* theme, bool focused,
                                     std::optional<std::int64_t> maxLength, std::int64_t valueLength,
                                     bool themeHasBorder = false);

}  // namespace qm
