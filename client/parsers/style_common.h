#pragma once
// Small helpers the composite style parsers share.

#include "parsers/theme_colors.h"
#include "parsers/theme_roles.h"
#include "parsers/widget_state.h"

#include <QColor>

#include <optional>
#include <string_view>

namespace qm {

// A colour role of the theme ("outline", "onsurface", ...), or `fallback` without a theme.
inline QColor themeRole(const ThemeColors* theme, std::string_view role, QColor fallback) {
    if (std::optional<QColor> c = themeRoleColor(theme, role)) return *c;
    return fallback;
}

// The value of a state-dependent field for `states`, empty when the field is absent.
template <class T>
std::optional<T> resolveState(const std::optional<WidgetStateValue<T>>& field, WidgetStates states) {
    return field ? field->resolve(states) : std::nullopt;
}

// The newer field when it is set, else the older one.
template <class T>
void overlayField(std::optional<T>& into, const std::optional<T>& from) {
    if (from) into = from;
}

}  // namespace qm
