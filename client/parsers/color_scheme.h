#pragma once
// The colour scheme of a theme: every Material 3 colour role plus the brightness it was
// made for. A value type; the theme owns one and colour parsing reads it through
// ThemeColors.

#include "parsers/material_scheme.h"
#include "parsers/theme_colors.h"
#include "parsers/theme_enums.h"
#include "protocol/value.h"

#include <QColor>

#include <array>
#include <optional>
#include <string_view>

namespace qm {

class ColorScheme final : public ThemeColors {
public:
    Brightness brightness = Brightness::Light;

    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor primaryFixed, primaryFixedDim, onPrimaryFixed, onPrimaryFixedVariant;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor secondaryFixed, secondaryFixedDim, onSecondaryFixed, onSecondaryFixedVariant;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor tertiaryFixed, tertiaryFixedDim, onTertiaryFixed, onTertiaryFixedVariant;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceDim, surfaceBright;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor onSurfaceVariant, outline, outlineVariant, shadow, scrim;
    QColor inverseSurface, onInverseSurface, inversePrimary, surfaceTint;

    // The scheme the toolkit derives from a seed by default (tonal spot), or another variant.
    static ColorScheme fromSeed(QColor seed, Brightness brightness,
                                material::SchemeVariant variant = material::SchemeVariant::tonalSpot);
    static ColorScheme fromColors(const material::SchemeColors& colors);

    QColor role(material::Role role) const;
    void setRole(material::Role role, QColor color);

    // A role by any spelling the wire uses: "onsurfacevariant" (colour names),
    // "on_surface_variant" (theme maps) or "onSurfaceVariant"; case is ignored.
    static std::optional<material::Role> roleFromName(std::string_view name);
    // An unset role (invalid colour) resolves to its nearest set relative: a container or
    // fixed role to its base role, an "on" role to the base "on" colour, surfaces to
    // surface, outlines and the inverse surface to onSurface, shadow and scrim to black.
    std::optional<QColor> roleColor(std::string_view name) const override;

    // A copy with the roles of a "color_scheme" map replaced. Values are colour texts,
    // resolved against `resolveAgainst` (the base theme's scheme, so "primary" names the
    // base's primary, not the one being replaced). Unknown keys and unreadable colours keep
    // the role as it was.
    ColorScheme withRoles(const Map& roles, const ThemeColors* resolveAgainst) const;

    // A copy whose surface family is replaced by fixed neutral greys for its brightness;
    // accent roles keep their seed colours.
    ColorScheme neutralizeSurfaces() const;

    bool operator==(const ColorScheme& other) const;
};

// `parseColorScheme` of a theme map's "color_scheme" value: the base scheme with the given
// roles replaced; empty for null. A value that is not a map raises TypeError.
std::optional<ColorScheme> parseColorScheme(const Value& value, const ColorScheme& base);

}  // namespace qm
