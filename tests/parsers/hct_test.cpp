// The HCT model and solver, and the seed-generated schemes against published colours.

#include "parsers/hct.h"
#include "parsers/material_scheme.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace qm {
namespace {

using hct::Argb;
using material::Role;
using material::SchemeVariant;

std::string hex(Argb c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%06X", c & 0xFFFFFFu);
    return buf;
}

int channelDistance(Argb a, Argb b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

TEST(Hct, EverySrgbColourSurvivesARoundTripThroughHct) {
    // A 52-step grid of the cube, including its corners, edges and the grey axis.
    for (int r = 0; r < 256; r += 5) {
        for (int g = 0; g < 256; g += 5) {
            for (int b = 0; b < 256; b += 5) {
                const Argb in = 0xFF000000u | static_cast<Argb>(r << 16 | g << 8 | b);
                const hct::Hct h = hct::Hct::fromArgb(in);
                ASSERT_EQ(hex(hct::solveToArgb(h.hue, h.chroma, h.tone)), hex(in));
            }
        }
    }
}

TEST(Hct, MeasuresKnownColours) {
    struct Case {
        Argb argb;
        double tone;
    } cases[] = {{0xFF000000, 0.0}, {0xFFFFFFFF, 100.0}, {0xFF777777, 50.0}, {0xFF6750A4, 40.08}};
    for (const Case& c : cases) EXPECT_NEAR(hct::Hct::fromArgb(c.argb).tone, c.tone, 0.05) << hex(c.argb);
    // Blue is far more chromatic than grey; grey still has a small CAM16 chroma because the
    // model does not fully discount the illuminant.
    EXPECT_GT(hct::Hct::fromArgb(0xFF0000FF).chroma, 80.0);
    EXPECT_LT(hct::Hct::fromArgb(0xFF777777).chroma, 3.0);
}

TEST(Hct, SolverKeepsToneAndHueWhenChromaIsOutOfGamut) {
    struct Case {
        double hue, chroma, tone;
    } cases[] = {{27.0, 200.0, 50.0}, {140.0, 200.0, 90.0}, {282.0, 200.0, 20.0}, {210.0, 120.0, 60.0}};
    for (const Case& c : cases) {
        const hct::Hct h = hct::Hct::from(c.hue, c.chroma, c.tone);
        EXPECT_NEAR(h.tone, c.tone, 0.5) << c.hue;
        EXPECT_NEAR(h.hue, c.hue, 2.0) << c.hue;
        EXPECT_LT(h.chroma, c.chroma);
    }
    // Pure black, white and zero chroma are exact greys.
    EXPECT_EQ(hct::solveToArgb(100, 50, 0), 0xFF000000u);
    EXPECT_EQ(hct::solveToArgb(100, 50, 100), 0xFFFFFFFFu);
    EXPECT_EQ(hct::solveToArgb(100, 0, 50), hct::argbFromLstar(50));
    // Tones beyond the scale clamp; non-finite input gives black instead of undefined work.
    EXPECT_EQ(hct::solveToArgb(100, 50, 140), 0xFFFFFFFFu);
    EXPECT_EQ(hct::solveToArgb(100, 50, -3), 0xFF000000u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(hct::solveToArgb(nan, 50, 50), 0xFF000000u);
    EXPECT_EQ(hct::solveToArgb(100, inf, 50), 0xFF000000u);
    EXPECT_EQ(hct::solveToArgb(100, 50, nan), 0xFF000000u);
}

TEST(Hct, ContrastRatioOfTones) {
    EXPECT_NEAR(hct::contrastRatioOfTones(0, 100), 21.0, 1e-9);
    EXPECT_NEAR(hct::contrastRatioOfTones(50, 50), 1.0, 1e-9);
    // Text tones the schemes rely on: 100 on 40 and 20 on 80 both clear 4.5:1.
    EXPECT_GT(hct::contrastRatioOfTones(100, 40), 4.5);
    EXPECT_GT(hct::contrastRatioOfTones(20, 80), 4.5);
}

struct RoleCase {
    Role role;
    Argb expected;
};

void expectRoles(const material::SchemeColors& scheme, const std::vector<RoleCase>& cases, int tolerance) {
    for (const RoleCase& c : cases) {
        const Argb got = scheme[c.role];
        if (tolerance == 0)
            EXPECT_EQ(hex(got), hex(c.expected)) << material::roleName(c.role);
        else
            EXPECT_LE(channelDistance(got, c.expected), tolerance)
                << material::roleName(c.role) << " got " << hex(got) << " want " << hex(c.expected);
    }
}

// Tonal spot is the scheme a seed produces by default; these are the current toolkit's
// colours for the baseline seed, which this generator reproduces exactly.
TEST(MaterialScheme, TonalSpotFromBaselineSeedLight) {
    expectRoles(material::generateScheme(0xFF6750A4, false),
                {{Role::primary, 0xFF65558F},
                 {Role::onPrimary, 0xFFFFFFFF},
                 {Role::primaryContainer, 0xFFE9DDFF},
                 {Role::onPrimaryContainer, 0xFF201047},
                 {Role::primaryFixedDim, 0xFFCFBDFE},
                 {Role::onPrimaryFixedVariant, 0xFF4D3D75},
                 {Role::secondary, 0xFF625B71},
                 {Role::secondaryContainer, 0xFFE8DEF8},
                 {Role::onSecondaryContainer, 0xFF1E192B},
                 {Role::tertiary, 0xFF7E5260},
                 {Role::tertiaryContainer, 0xFFFFD9E3},
                 {Role::onTertiaryContainer, 0xFF31101D},
                 {Role::error, 0xFFBA1A1A},
                 {Role::errorContainer, 0xFFFFDAD6},
                 {Role::onErrorContainer, 0xFF410002},
                 {Role::surface, 0xFFFDF7FF},
                 {Role::onSurface, 0xFF1D1B20},
                 {Role::surfaceDim, 0xFFDED8E0},
                 {Role::surfaceBright, 0xFFFDF7FF},
                 {Role::surfaceContainerLowest, 0xFFFFFFFF},
                 {Role::surfaceContainer, 0xFFF2ECF4},
                 {Role::surfaceContainerHigh, 0xFFECE6EE},
                 {Role::surfaceContainerHighest, 0xFFE6E0E9},
                 {Role::onSurfaceVariant, 0xFF49454E},
                 {Role::outline, 0xFF7A757F},
                 {Role::outlineVariant, 0xFFCAC4CF},
                 {Role::shadow, 0xFF000000},
                 {Role::scrim, 0xFF000000},
                 {Role::inverseSurface, 0xFF322F35},
                 {Role::onInverseSurface, 0xFFF5EFF7},
                 {Role::inversePrimary, 0xFFCFBDFE},
                 {Role::surfaceTint, 0xFF65558F}},
                0);
}

TEST(MaterialScheme, TonalSpotDarkUsesTheSamePalettesAtDarkTones) {
    const material::SchemeColors light = material::generateScheme(0xFF6750A4, false);
    const material::SchemeColors dark = material::generateScheme(0xFF6750A4, true);
    EXPECT_TRUE(dark.dark);
    // The dark scheme swaps tones: its primary is the light inverse primary, and so on.
    EXPECT_EQ(hex(dark[Role::primary]), hex(light[Role::inversePrimary]));
    EXPECT_EQ(hex(dark[Role::inversePrimary]), hex(light[Role::primary]));
    EXPECT_EQ(hex(dark[Role::primaryContainer]), hex(light[Role::onPrimaryFixedVariant]));
    EXPECT_EQ(hex(dark[Role::onSurface]), hex(light[Role::surfaceContainerHighest]));
    EXPECT_EQ(hex(dark[Role::inverseSurface]), hex(light[Role::surfaceContainerHighest]));
    expectRoles(dark,
                {{Role::primary, 0xFFCFBDFE},
                 {Role::onPrimaryContainer, 0xFFE9DDFF},
                 {Role::secondaryContainer, 0xFF4A4458},
                 {Role::onSecondary, 0xFF332D41},
                 {Role::tertiary, 0xFFEFB8C8},
                 {Role::tertiaryContainer, 0xFF633B48},
                 {Role::error, 0xFFFFB4AB},
                 {Role::onError, 0xFF690005},
                 {Role::errorContainer, 0xFF93000A},
                 {Role::onSurfaceVariant, 0xFFCAC4CF},
                 {Role::outlineVariant, 0xFF49454E}},
                0);
}

// The long-published baseline purple palette was generated by the first-generation scheme
// with an earlier, less exact gamut solver and then partly hand-tuned. Roles that were
// generated match within one unit per channel (the old solver's rounding); the error roles
// were hand-picked reds unrelated to the error palette and are not compared.
TEST(MaterialScheme, ClassicVariantMatchesThePublishedBaseline) {
    const int kOldSolverRounding = 1;
    expectRoles(material::generateScheme(0xFF6750A4, false, SchemeVariant::classic),
                {{Role::primary, 0xFF6750A4},
                 {Role::onPrimary, 0xFFFFFFFF},
                 {Role::primaryContainer, 0xFFEADDFF},
                 {Role::onPrimaryContainer, 0xFF21005D},
                 {Role::secondary, 0xFF625B71},
                 {Role::onSecondary, 0xFFFFFFFF},
                 {Role::secondaryContainer, 0xFFE8DEF8},
                 {Role::onSecondaryContainer, 0xFF1D192B},
                 {Role::tertiary, 0xFF7D5260},
                 {Role::tertiaryContainer, 0xFFFFD8E4},
                 {Role::onTertiaryContainer, 0xFF31111D},
                 {Role::surface, 0xFFFFFBFE},
                 {Role::onSurface, 0xFF1C1B1F},
                 {Role::onSurfaceVariant, 0xFF49454F},
                 {Role::outline, 0xFF79747E},
                 {Role::outlineVariant, 0xFFCAC4D0},
                 {Role::inverseSurface, 0xFF313033},
                 {Role::onInverseSurface, 0xFFF4EFF4},
                 {Role::inversePrimary, 0xFFD0BCFF}},
                kOldSolverRounding);
    expectRoles(material::generateScheme(0xFF6750A4, true, SchemeVariant::classic),
                {{Role::primary, 0xFFD0BCFF},
                 {Role::onPrimary, 0xFF381E72},
                 {Role::primaryContainer, 0xFF4F378B},
                 {Role::onPrimaryContainer, 0xFFEADDFF},
                 {Role::secondary, 0xFFCCC2DC},
                 {Role::onSecondary, 0xFF332D41},
                 {Role::secondaryContainer, 0xFF4A4458},
                 {Role::tertiary, 0xFFEFB8C8},
                 {Role::onTertiary, 0xFF492532},
                 {Role::tertiaryContainer, 0xFF633B48},
                 {Role::surface, 0xFF1C1B1F},
                 {Role::onSurface, 0xFFE6E1E5},
                 {Role::onSurfaceVariant, 0xFFCAC4D0},
                 {Role::outline, 0xFF938F99},
                 {Role::outlineVariant, 0xFF49454F},
                 {Role::inverseSurface, 0xFFE6E1E5},
                 {Role::onInverseSurface, 0xFF313033},
                 {Role::inversePrimary, 0xFF6750A4}},
                kOldSolverRounding);
    // The seed itself comes back exactly as primary: it sits at tone 40 with chroma near 48.
    EXPECT_EQ(hex(material::generateScheme(0xFF6750A4, false, SchemeVariant::classic)[Role::primary]), "#6750A4");
}

TEST(MaterialScheme, OtherSeedsKeepHueAndContrast) {
    for (Argb seed : {0xFF2196F3u, 0xFFFF0000u, 0xFF00FF00u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFEB3Bu}) {
        for (bool dark : {false, true}) {
            const material::SchemeColors s = material::generateScheme(seed, dark);
            auto tone = [&](Role r) { return hct::lstarFromArgb(s[r]); };
            EXPECT_GE(hct::contrastRatioOfTones(tone(Role::onPrimary), tone(Role::primary)), 4.5) << hex(seed);
            EXPECT_GE(hct::contrastRatioOfTones(tone(Role::onSurface), tone(Role::surface)), 4.5) << hex(seed);
            EXPECT_GE(hct::contrastRatioOfTones(tone(Role::onPrimaryContainer), tone(Role::primaryContainer)), 4.5)
                << hex(seed);
            EXPECT_NEAR(tone(Role::primary), dark ? 80.0 : 40.0, 0.6) << hex(seed);
        }
    }
    // A chromatic seed's primary keeps its hue.
    const double seedHue = hct::Hct::fromArgb(0xFF2196F3).hue;
    EXPECT_NEAR(hct::Hct::fromArgb(material::generateScheme(0xFF2196F3, false)[Role::primary]).hue, seedHue, 1.5);
}

}  // namespace
}  // namespace qm
