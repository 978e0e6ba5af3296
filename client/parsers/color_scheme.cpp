/*
 * Builds colour schemes and reads, overrides and compares their roles. A seed goes through
 * generateScheme into fromColors, which fills the named fields. Overrides from a map go through
 * parseColorScheme and withRoles, which read each value with parseColor and store it with setRole.
 * Indexed access goes through kMembers, so a role's named field and its Role index are the same
 * storage. An invalid QColor marks a role as unset: role returns it as it is, while roleColor
 * looks for a relative to stand in.
 */
#include "parsers/color_scheme.h"

#include "parsers/color.h"
#include "parsers/literals.h"
#include "parsers/theme_roles.h"

#include <cctype>
#include <string>

namespace qm {
namespace {

using material::Role;

// The member holding each role, indexed by Role, so lookups by name and bulk copies
// share one table with the named fields renderers read.
constexpr QColor ColorScheme::*kMembers[] = {
    &ColorScheme::primary,
    &ColorScheme::onPrimary,
    &ColorScheme::primaryContainer,
    &ColorScheme::onPrimaryContainer,
    &ColorScheme::primaryFixed,
    &ColorScheme::primaryFixedDim,
    &ColorScheme::onPrimaryFixed,
    &ColorScheme::onPrimaryFixedVariant,
    &ColorScheme::secondary,
    &ColorScheme::onSecondary,
    &ColorScheme::secondaryContainer,
    &ColorScheme::onSecondaryContainer,
    &ColorScheme::secondaryFixed,
    &ColorScheme::secondaryFixedDim,
    &ColorScheme::onSecondaryFixed,
    &ColorScheme::onSecondaryFixedVariant,
    &ColorScheme::tertiary,
    &ColorScheme::onTertiary,
    &ColorScheme::tertiaryContainer,
    &ColorScheme::onTertiaryContainer,
    &ColorScheme::tertiaryFixed,
    &ColorScheme::tertiaryFixedDim,
    &ColorScheme::onTertiaryFixed,
    &ColorScheme::onTertiaryFixedVariant,
    &ColorScheme::error,
    &ColorScheme::onError,
    &ColorScheme::errorContainer,
    &ColorScheme::onErrorContainer,
    &ColorScheme::surface,
    &ColorScheme::onSurface,
    &ColorScheme::surfaceDim,
    &ColorScheme::surfaceBright,
    &ColorScheme::surfaceContainerLowest,
    &ColorScheme::surfaceContainerLow,
    &ColorScheme::surfaceContainer,
    &ColorScheme::surfaceContainerHigh,
    &ColorScheme::surfaceContainerHighest,
    &ColorScheme::onSurfaceVariant,
    &ColorScheme::outline,
    &ColorScheme::outlineVariant,
    &ColorScheme::shadow,
    &ColorScheme::scrim,
    &ColorScheme::inverseSurface,
    &ColorScheme::onInverseSurface,
    &ColorScheme::inversePrimary,
    &ColorScheme::surfaceTint,
};
// This catches a missing or extra entry but not two swapped ones, so a new role must go in at the
// position it has in Role.
static_assert(std::size(kMembers) == material::kRoleCount);

// One role with its colour for each brightness, written as 0xAARRGGBB.
struct NeutralSurface {
    Role role;
    QRgb light;
    QRgb dark;
};

// Plain greys instead of seed-tinted surfaces, so a seeded theme still looks like the
// neutral default while its accents follow the seed.
constexpr NeutralSurface kNeutralSurfaces[] = {
    {Role::surface, 0xFFFFFFFF, 0xFF121212},
    {Role::surfaceBright, 0xFFFFFFFF, 0xFF3B3B3B},
    {Role::surfaceDim, 0xFFDDDDDD, 0xFF121212},
    {Role::surfaceContainerLowest, 0xFFFFFFFF, 0xFF0D0D0D},
    {Role::surfaceContainerLow, 0xFFF7F7F7, 0xFF1B1B1B},
    {Role::surfaceContainer, 0xFFF2F2F2, 0xFF202020},
    {Role::surfaceContainerHigh, 0xFFEDEDED, 0xFF292929},
    {Role::surfaceContainerHighest, 0xFFE7E7E7, 0xFF313131},
    {Role::onSurface, 0xFF1B1B1B, 0xFFE7E7E7},
    {Role::onSurfaceVariant, 0xFF5E5E5E, 0xFFABABAB},
    {Role::outline, 0xFF7A7A7A, 0xFF8D8D8D},
    {Role::outlineVariant, 0xFFD5D5D5, 0xFF3B3B3B},
    {Role::inverseSurface, 0xFF303030, 0xFFE7E7E7},
    {Role::onInverseSurface, 0xFFF2F2F2, 0xFF1B1B1B},
};

// Where an unset role takes its colour from, as the toolkit's schemes do for roles a
// hand-written scheme leaves out. Roles not listed have no stand-in.
std::optional<Role> fallbackOf(Role role) {
    // Every role returned here falls to the default case itself, so a chain ends after one hop.
    // The inverse pair swaps over: inverseSurface takes onSurface and onInverseSurface takes
    // surface, so the two stay distinct when those bases are.
    switch (role) {
        case Role::primaryContainer:
        case Role::primaryFixed:
        case Role::primaryFixedDim:
        case Role::surfaceTint: return Role::primary;
        case Role::onPrimaryContainer:
        case Role::onPrimaryFixed:
        case Role::onPrimaryFixedVariant:
        case Role::inversePrimary: return Role::onPrimary;
        case Role::secondaryContainer:
        case Role::secondaryFixed:
        case Role::secondaryFixedDim: return Role::secondary;
        case Role::onSecondaryContainer:
        case Role::onSecondaryFixed:
        case Role::onSecondaryFixedVariant: return Role::onSecondary;
        case Role::tertiaryContainer:
        case Role::tertiaryFixed:
        case Role::tertiaryFixedDim: return Role::tertiary;
        case Role::onTertiaryContainer:
        case Role::onTertiaryFixed:
        case Role::onTertiaryFixedVariant: return Role::onTertiary;
        case Role::errorContainer: return Role::error;
        case Role::onErrorContainer: return Role::onError;
        case Role::surfaceDim:
        case Role::surfaceBright:
        case Role::surfaceContainerLowest:
        case Role::surfaceContainerLow:
        case Role::surfaceContainer:
        case Role::surfaceContainerHigh:
        case Role::surfaceContainerHighest:
        case Role::onInverseSurface: return Role::surface;
        case Role::onSurfaceVariant:
        case Role::outline:
        case Role::outlineVariant:
        case Role::inverseSurface: return Role::onSurface;
        default: return std::nullopt;
    }
}

}  // namespace

// The seed's alpha plays no part, because rgb() reports the colour as opaque.
ColorScheme ColorScheme::fromSeed(QColor seed, Brightness brightness, material::SchemeVariant variant) {
    const material::SchemeColors colors =
        material::generateScheme(seed.rgb(), brightness == Brightness::Dark, variant);
    return fromColors(colors);
}

ColorScheme ColorScheme::fromColors(const material::SchemeColors& colors) {
    ColorScheme scheme;
    scheme.brightness = colors.dark ? Brightness::Dark : Brightness::Light;
    // Each field gets a valid colour, even where the alpha is 0, so a scheme built here has no
    // unset roles and roleColor answers on its first step.
    for (std::size_t i = 0; i < material::kRoleCount; ++i)
        scheme.*kMembers[i] = QColor::fromRgba(colors.colors[i]);
    return scheme;
}

QColor ColorScheme::role(Role role) const {
    const auto i = static_cast<std::size_t>(role);
    return i < material::kRoleCount ? this->*kMembers[i] : QColor();
}

// An index outside the table is ignored. Storing an invalid colour makes the role unset again, so
// roleColor goes back to its relative.
void ColorScheme::setRole(Role role, QColor color) {
    const auto i = static_cast<std::size_t>(role);
    if (i < material::kRoleCount) this->*kMembers[i] = color;
}

std::optional<Role> ColorScheme::roleFromName(std::string_view name) { return themeRoleOf(name); }

// Empty means either an unknown name or a role with neither a colour nor a set relative; callers
// can't tell the two apart.
std::optional<QColor> ColorScheme::roleColor(std::string_view name) const {
    std::optional<Role> r = roleFromName(name);
    if (!r) return std::nullopt;
    // Unset roles (invalid colours) stand in with their nearest relative; chains are at
    // most two steps ("onPrimaryFixed" -> "onPrimary"), and shadow and scrim end at black.
    for (int step = 0; step < 3; ++step) {
        // With only onSurface set, "outlineVariant" finds its own field invalid, moves to
        // onSurface and returns that on the second step.
        const QColor c = role(*r);
        if (c.isValid()) return c;
        // This has to come before fallbackOf, which has no entry for these two and would end the
        // lookup empty.
        if (*r == Role::shadow || *r == Role::scrim) return QColor(Qt::black);
        r = fallbackOf(*r);
        if (!r) return std::nullopt;
    }
    // The step limit keeps the loop finite if a cycle ever gets into fallbackOf; with the present
    // cases the lookup returns earlier.
    return std::nullopt;
}

// Values are resolved against the separate scheme and not against the copy being filled, so map
// order doesn't affect them. With the base as resolver, primary set to "secondary" and secondary
// set to "primary" swaps the two colours.
ColorScheme ColorScheme::withRoles(const Map& roles, const ThemeColors* resolveAgainst) const {
    ColorScheme out = *this;
    for (const auto& [key, value] : roles) {
        const std::optional<Role> r = roleFromName(key);
        if (!r) continue;
        // The empty default makes a null value behave like an unreadable one: nothing is stored.
        // If two keys spell the same role, the one visited last wins.
        if (std::optional<QColor> c = parseColor(value, resolveAgainst, std::optional<QColor>())) out.setRole(*r, *c);
    }
    return out;
}

ColorScheme ColorScheme::neutralizeSurfaces() const {
    ColorScheme out = *this;
    const bool dark = brightness == Brightness::Dark;
    // Roles that were set by hand are overwritten too, so surface overrides must be applied after
    // this call. surfaceTint, shadow and scrim are not in the table and keep their colours.
    for (const NeutralSurface& n : kNeutralSurfaces) out.setRole(n.role, QColor::fromRgba(dark ? n.dark : n.light));
    return out;
}

// Compares stored fields, not resolved ones: an unset outline differs from an outline set to the
// onSurface colour, though roleColor gives the same answer for both.
bool ColorScheme::operator==(const ColorScheme& other) const {
    if (brightness != other.brightness) return false;
    for (const auto member : kMembers)
        if (this->*member != other.*member) return false;
    return true;
}

std::optional<ColorScheme> parseColorScheme(const Value& value, const ColorScheme& base) {
    const Map* map = expectMap(value, "color_scheme");
    if (!map) return std::nullopt;
    // The base serves both as the starting copy and as the resolver. The pointer is needed only
    // during the call, since the result holds its own colours.
    return base.withRoles(*map, &base);
}

}  // namespace qm
