/*
 * Builds a full colour scheme from one seed colour. palettesFromSeed turns the seed into six
 * palettes, and kRules names, for each role, the palette to use and its tone in light and dark
 * mode. generateScheme first looks in a small per-thread cache; on a miss it walks kRules, solves
 * each distinct palette and tone once, and stores the finished scheme. The table must stay in Role
 * order, because roleName indexes it directly.
 */
#include "parsers/material_scheme.h"

#include <algorithm>
#include <optional>

namespace qm::material {
namespace {

// Names a member of Palettes, so that the constant table can refer to a palette before any seed is
// known; paletteOf makes the link.
enum class Source : unsigned char { primary, secondary, tertiary, neutral, neutralVariant, error };

// One row per role. Both tones run from 0 (black) to 100 (white).
struct ToneRule {
    Role role;
    std::string_view name;
    Source source;
    double light;
    double dark;
};

// The tone of every role for each brightness. At standard contrast these tones already
// meet each text role's contrast target against its surface (4.5:1 for text on its
// container, 3:1 for outlines), so no per-seed adjustment is needed.
constexpr ToneRule kRules[] = {
    {Role::primary, "primary", Source::primary, 40, 80},
    {Role::onPrimary, "onPrimary", Source::primary, 100, 20},
    {Role::primaryContainer, "primaryContainer", Source::primary, 90, 30},
    {Role::onPrimaryContainer, "onPrimaryContainer", Source::primary, 10, 90},
    {Role::primaryFixed, "primaryFixed", Source::primary, 90, 90},
    {Role::primaryFixedDim, "primaryFixedDim", Source::primary, 80, 80},
    {Role::onPrimaryFixed, "onPrimaryFixed", Source::primary, 10, 10},
    {Role::onPrimaryFixedVariant, "onPrimaryFixedVariant", Source::primary, 30, 30},
    {Role::secondary, "secondary", Source::secondary, 40, 80},
    {Role::onSecondary, "onSecondary", Source::secondary, 100, 20},
    {Role::secondaryContainer, "secondaryContainer", Source::secondary, 90, 30},
    {Role::onSecondaryContainer, "onSecondaryContainer", Source::secondary, 10, 90},
    {Role::secondaryFixed, "secondaryFixed", Source::secondary, 90, 90},
    {Role::secondaryFixedDim, "secondaryFixedDim", Source::secondary, 80, 80},
    {Role::onSecondaryFixed, "onSecondaryFixed", Source::secondary, 10, 10},
    {Role::onSecondaryFixedVariant, "onSecondaryFixedVariant", Source::secondary, 30, 30},
    {Role::tertiary, "tertiary", Source::tertiary, 40, 80},
    {Role::onTertiary, "onTertiary", Source::tertiary, 100, 20},
    {Role::tertiaryContainer, "tertiaryContainer", Source::tertiary, 90, 30},
    {Role::onTertiaryContainer, "onTertiaryContainer", Source::tertiary, 10, 90},
    {Role::tertiaryFixed, "tertiaryFixed", Source::tertiary, 90, 90},
    {Role::tertiaryFixedDim, "tertiaryFixedDim", Source::tertiary, 80, 80},
    {Role::onTertiaryFixed, "onTertiaryFixed", Source::tertiary, 10, 10},
    {Role::onTertiaryFixedVariant, "onTertiaryFixedVariant", Source::tertiary, 30, 30},
    {Role::error, "error", Source::error, 40, 80},
    {Role::onError, "onError", Source::error, 100, 20},
    {Role::errorContainer, "errorContainer", Source::error, 90, 30},
    {Role::onErrorContainer, "onErrorContainer", Source::error, 10, 90},
    {Role::surface, "surface", Source::neutral, 98, 6},
    {Role::onSurface, "onSurface", Source::neutral, 10, 90},
    {Role::surfaceDim, "surfaceDim", Source::neutral, 87, 6},
    {Role::surfaceBright, "surfaceBright", Source::neutral, 98, 24},
    {Role::surfaceContainerLowest, "surfaceContainerLowest", Source::neutral, 100, 4},
    {Role::surfaceContainerLow, "surfaceContainerLow", Source::neutral, 96, 10},
    {Role::surfaceContainer, "surfaceContainer", Source::neutral, 94, 12},
    {Role::surfaceContainerHigh, "surfaceContainerHigh", Source::neutral, 92, 17},
    {Role::surfaceContainerHighest, "surfaceContainerHighest", Source::neutral, 90, 22},
    {Role::onSurfaceVariant, "onSurfaceVariant", Source::neutralVariant, 30, 80},
    {Role::outline, "outline", Source::neutralVariant, 50, 60},
    {Role::outlineVariant, "outlineVariant", Source::neutralVariant, 80, 30},
    {Role::shadow, "shadow", Source::neutral, 0, 0},
    {Role::scrim, "scrim", Source::neutral, 0, 0},
    {Role::inverseSurface, "inverseSurface", Source::neutral, 20, 90},
    {Role::onInverseSurface, "onInverseSurface", Source::neutral, 95, 20},
    {Role::inversePrimary, "inversePrimary", Source::primary, 80, 40},
    {Role::surfaceTint, "surfaceTint", Source::primary, 40, 80},
};
// A role added to the enum without a row here stops the build, as does a row without a role.
static_assert(std::size(kRules) == kRoleCount);

// The size check alone would miss two swapped rows, which would make roleName return the wrong
// names. generateScheme would not notice, since it stores through rule.role and not by position.
constexpr bool rulesInRoleOrder() {
    for (std::size_t i = 0; i < std::size(kRules); ++i)
        if (static_cast<std::size_t>(kRules[i].role) != i) return false;
    return true;
}
static_assert(rulesInRoleOrder(), "kRules is indexed by Role");

// The result refers into the palettes passed in, so they must outlive it. There is no default
// case, which lets compilers warn when a new Source is left out; the last return serves only
// values outside the enum.
const TonalPalette& paletteOf(const Palettes& p, Source s) {
    switch (s) {
        case Source::primary: return p.primary;
        case Source::secondary: return p.secondary;
        case Source::tertiary: return p.tertiary;
        case Source::neutral: return p.neutral;
        case Source::neutralVariant: return p.neutralVariant;
        case Source::error: return p.error;
    }
    return p.primary;
}

}  // namespace

// Keeps the hue and chroma of the colour and drops its tone, which the caller picks later through
// tone().
TonalPalette TonalPalette::fromArgb(Argb argb) {
    const hct::Hct h = hct::Hct::fromArgb(argb);
    return {h.hue, h.chroma};
}

// Role::count_ and anything above it give an empty name instead of reading past the table. Other
// names view string literals and stay valid for the whole run.
std::string_view roleName(Role role) {
    const auto i = static_cast<std::size_t>(role);
    return i < kRoleCount ? kRules[i].name : std::string_view{};
}

// Only the hue, and in the classic variant the chroma, is taken from the seed. The tertiary hue is
// turned by 60 degrees and may pass 360, as 330 becomes 390; the TonalPalette constructor puts it
// through sanitizeDegrees.
Palettes palettesFromSeed(Argb seed, SchemeVariant variant) {
    const hct::Hct source = hct::Hct::fromArgb(seed);
    const double hue = source.hue;
    // Error keeps one red whatever the seed, so errors read alike in every app.
    const TonalPalette error(25.0, 84.0);
    switch (variant) {
        case SchemeVariant::classic:
            // A seed of chroma 30 is raised to 48 here, while one of chroma 70 keeps its 70.
            return {TonalPalette(hue, std::max(48.0, source.chroma)), TonalPalette(hue, 16.0),
                    TonalPalette(hue + 60.0, 24.0), TonalPalette(hue, 4.0), TonalPalette(hue, 8.0), error};
        // Leaves the switch for the return below, which also serves any value outside the enum.
        case SchemeVariant::tonalSpot:
            break;
    }
    return {TonalPalette(hue, 36.0), TonalPalette(hue, 16.0), TonalPalette(hue + 60.0, 24.0),
            TonalPalette(hue, 6.0),  TonalPalette(hue, 8.0),  error};
}

SchemeColors generateScheme(Argb seed, bool dark, SchemeVariant variant) {
    // Pages re-parse their themes on rebuilds, almost always from the same few seeds; the
    // last schemes made on this thread are kept so a rebuild does not solve them again.
    struct Cached {
        Argb seed;
        bool dark;
        SchemeVariant variant;
        SchemeColors colors;
    };
    // Being thread_local, the cache and its write position need no lock, and each thread fills its
    // own eight slots.
    thread_local std::array<std::optional<Cached>, 8> cache;
    thread_local std::size_t next = 0;
    // All three inputs form the key, since each can change the colours. A hit does not renew the
    // entry, so slots are replaced in the order they were filled.
    for (const std::optional<Cached>& c : cache)
        if (c && c->seed == seed && c->dark == dark && c->variant == variant) return c->colors;

    const Palettes palettes = palettesFromSeed(seed, variant);
    SchemeColors out;
    out.dark = dark;
    struct Solved {
        Source source;
        double tone;
        Argb color;
    };
    // Sized for the worst case, in which no two roles share a colour, so solvedCount can't run
    // past the end.
    std::array<Solved, kRoleCount> solved{};
    std::size_t solvedCount = 0;
    for (const ToneRule& rule : kRules) {
        double tone = dark ? rule.dark : rule.light;
        // The first-generation scheme put its surface one step further from mid-grey.
        if (variant == SchemeVariant::classic && rule.role == Role::surface) tone = dark ? 10 : 99;
        // Many roles share a palette tone (fixed and container roles, tint and primary).
        Argb color = 0;
        // Zero stands for "not solved yet", which works because finished colours are opaque and so
        // never zero. Comparing tones with == is exact, as they are copied constants. In a light
        // scheme primary solves tone 40 of its palette, and surfaceTint later reuses it.
        for (std::size_t i = 0; i < solvedCount && !color; ++i)
            if (solved[i].source == rule.source && solved[i].tone == tone) color = solved[i].color;
        if (!color) {
            color = paletteOf(palettes, rule.source).tone(tone);
            solved[solvedCount++] = {rule.source, tone, color};
        }
        out[rule.role] = color;
    }
    // Once the eight slots are full, the ninth new scheme overwrites the first; after slot 7 the
    // position wraps to 0.
    cache[next] = Cached{seed, dark, variant, out};
    next = (next + 1) % cache.size();
    return out;
}

}  // namespace qm::material
