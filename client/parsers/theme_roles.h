#pragma once
// Colour roles by name, fast: renderers ask for "primary" or "onsurface" many times per
// build and once per interaction state, so the lookup neither allocates nor folds the
// whole role table on every call.

#include "parsers/material_scheme.h"
#include "parsers/theme_colors.h"

#include <QColor>

#include <optional>
#include <string_view>

namespace qm {

// The role a wire name denotes ("onsurfacevariant", "on_surface_variant",
// "onSurfaceVariant"; case and underscores ignored), or empty when it names none.
std::optional<material::Role> themeRoleOf(std::string_view name);

// `colors->roleColor(name)` with the name resolved through themeRoleOf when the colours are
// a colour scheme whose role is set; other sources and unset roles take the general path.
std::optional<QColor> themeRoleColor(const ThemeColors* colors, std::string_view name);

}  // namespace qm
