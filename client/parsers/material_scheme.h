#pragma once
// Material 3 colour schemes generated from one seed colour.
//
// A seed gives six tonal palettes (primary, secondary, tertiary, neutral, neutral
// variant, error): each a fixed hue and chroma whose colours differ only in tone. Every
// scheme role is one tone of one palette, picked per brightness so that text roles keep
// their contrast against the surfaces they sit on.

#include "parsers/hct.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace qm::material {

using hct::Argb;

// All tones of one hue and chroma. Tones are solved on demand; a palette is a small value.
class TonalPalette {
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma) : hue_(hct::sanitizeDegrees(hue)), chroma_(chroma) {}
    static TonalPalette fromArgb(Argb argb);

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    // tone 0 is black and 100 white whatever the hue.
    Argb tone(double t) const { return hct::solveToArgb(hue_, chroma_, t); }

    bool operator==(const TonalPalette&) const = default;

private:
    double hue_ = 0;
    double chroma_ = 0;
};

// How the palettes are drawn from the seed.
enum class SchemeVariant {
    // The current default: primary at a calm chroma 36 whatever the seed's chroma,
    // tinted neutrals (chroma 6 and 8), the current surface-container tones.
    tonalSpot,
    // The first-generation scheme: primary keeps the seed's chroma (at least 48), neutrals
    // at chroma 4 and 8, surface at tone 99. The long-published baseline purple palette
    // (seed 0xFF6750A4) is this variant's output.
    classic,
};

enum class Role : std::size_t {
    primary,
    onPrimary,
    primaryContainer,
    onPrimaryContainer,
    primaryFixed,
    primaryFixedDim,
    onPrimaryFixed,
    onPrimaryFixedVariant,
    secondary,
    onSecondary,
    secondaryContainer,
    onSecondaryContainer,
    secondaryFixed,
    secondaryFixedDim,
    onSecondaryFixed,
    onSecondaryFixedVariant,
    tertiary,
    onTertiary,
    tertiaryContainer,
    onTertiaryContainer,
    tertiaryFixed,
    tertiaryFixedDim,
    onTertiaryFixed,
    onTertiaryFixedVariant,
    error,
    onError,
    errorContainer,
    onErrorContainer,
    surface,
    onSurface,
    surfaceDim,
    surfaceBright,
    surfaceContainerLowest,
    surfaceContainerLow,
    surfaceContainer,
    surfaceContainerHigh,
    surfaceContainerHighest,
    onSurfaceVariant,
    outline,
    outlineVariant,
    shadow,
    scrim,
    inverseSurface,
    onInverseSurface,
    inversePrimary,
    surfaceTint,
    count_,
};

inline constexpr std::size_t kRoleCount = static_cast<std::size_t>(Role::count_);

// Camel-case name of a role ("onPrimaryContainer").
std::string_view roleName(Role role);

struct Palettes {
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
};

Palettes palettesFromSeed(Argb seed, SchemeVariant variant);

// Every role of a scheme, as 0xFFRRGGBB, indexed by Role.
struct SchemeColors {
    std::array<Argb, kRoleCount> colors{};
    bool dark = false;

    Argb operator[](Role role) const { return colors[static_cast<std::size_t>(role)]; }
    Argb& operator[](Role role) { return colors[static_cast<std::size_t>(role)]; }
    bool operator==(const SchemeColors&) const = default;
};

SchemeColors generateScheme(Argb seed, bool dark, SchemeVariant variant = SchemeVariant::tonalSpot);

}  // namespace qm::material
