// ColorScheme: role lookup by wire name, overrides from a map, neutral surfaces, equality.

#include "parsers/color.h"
#include "parsers/color_scheme.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace qm {
namespace {

QColor rgb(QRgb v) { return QColor::fromRgba(v); }

// Each expected colour is read from the scheme's own member, so the table checks only that a
// spelling reaches the right role. Letter case and underscores do not matter:
// "SURFACECONTAINERHIGHEST" and "on_primary_container" both resolve.
TEST(ColorScheme, RolesAreFoundByEveryWireSpelling) {
    const ColorScheme s = ColorScheme::fromSeed(rgb(0xFF6750A4), Brightness::Light);
    struct Case {
        const char* name;
        QColor expected;
    } cases[] = {
        {"primary", s.primary},
        {"onprimary", s.onPrimary},              // colour names
        {"on_primary_container", s.onPrimaryContainer},  // theme map keys
        {"onSurfaceVariant", s.onSurfaceVariant},
        {"SURFACECONTAINERHIGHEST", s.surfaceContainerHighest},
        {"on_tertiary_fixed_variant", s.onTertiaryFixedVariant},
        {"inverseprimary", s.inversePrimary},
        {"surface_tint", s.surfaceTint},
    };
    for (const Case& c : cases) {
        const std::optional<QColor> got = s.roleColor(c.name);
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.expected) << c.name;
    }
    // The whole name has to match a role. A bare prefix ("on"), a role with a suffix ("primary2")
    // and an ordinary colour name ("red") all give no value.
    for (const char* unknown : {"", "red", "background", "primary2", "on"}) EXPECT_FALSE(s.roleColor(unknown)) << unknown;
    // The seed is not itself the primary: 6750A4 yields 65558F in the light scheme and CFBDFE in
    // the dark one.
    EXPECT_EQ(s.primary, rgb(0xFF65558F));
    EXPECT_EQ(ColorScheme::fromSeed(rgb(0xFF6750A4), Brightness::Dark).primary, rgb(0xFFCFBDFE));
}

// The four colours differ in their last digit, so each result shows which role it was borrowed
// from. Inverse roles cross over: inversesurface takes onSurface (4) and oninversesurface takes
// surface (3). Shadow and scrim fall back to black, while secondary stays empty because it does
// not borrow from primary.
TEST(ColorScheme, UnsetRolesFallBackToTheirRelatives) {
    ColorScheme s;  // a hand-written scheme with only a few roles
    s.primary = rgb(0xFF000001);
    s.onPrimary = rgb(0xFF000002);
    s.surface = rgb(0xFF000003);
    s.onSurface = rgb(0xFF000004);
    struct Case {
        const char* role;
        std::optional<QColor> expected;
    } cases[] = {
        {"primary_container", rgb(0xFF000001)}, {"surfacetint", rgb(0xFF000001)},
        {"on_primary_fixed_variant", rgb(0xFF000002)}, {"inverseprimary", rgb(0xFF000002)},
        {"surface_container_high", rgb(0xFF000003)}, {"oninversesurface", rgb(0xFF000003)},
        {"outline_variant", rgb(0xFF000004)}, {"inversesurface", rgb(0xFF000004)},
        {"shadow", QColor(Qt::black)}, {"scrim", QColor(Qt::black)},
        {"secondary", std::nullopt}, {"on_secondary_container", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(s.roleColor(c.role), c.expected) << c.role;
}

TEST(ColorScheme, ColourParsingSeesTheSchemeRoles) {
    const ColorScheme s = ColorScheme::fromSeed(rgb(0xFF2196F3), Brightness::Light);
    EXPECT_EQ(parseColor("primary", &s), s.primary);
    EXPECT_EQ(parseColor("OnSurface", &s), s.onSurface);
    // Without a scheme a role name is no colour at all, so the result is empty.
    EXPECT_FALSE(parseColor("primary", nullptr));
}

TEST(ColorScheme, WithRolesReplacesOnlyTheGivenRolesAndResolvesNamesAgainstTheBase) {
    const ColorScheme base = ColorScheme::fromSeed(rgb(0xFF6750A4), Brightness::Light);
    const Map roles{{"primary", Value("#ff0000")},
                    {"on_primary", Value("primary")},  // the base's primary, not the new red
                    {"secondary_container", Value("not a colour")},
                    {"no_such_role", Value("blue")},
                    {"outline", Value("black,0.5")}};
    // on_primary is looked up in base, so it gets 65558F even though primary turns red in the same
    // map. The unreadable colour and the unknown role are skipped without failing the other
    // entries.
    const std::optional<ColorScheme> s = parseColorScheme(Value(roles), base);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->primary, rgb(0xFFFF0000));
    EXPECT_EQ(s->onPrimary, base.primary);
    EXPECT_EQ(s->secondaryContainer, base.secondaryContainer);
    // Opacity 0.5 is 127.5 on the 0 to 255 scale and rounds to 128.
    EXPECT_EQ(s->outline, QColor(0, 0, 0, 128));
    // Comparing whole schemes catches a role that changed without being listed in the map.
    ColorScheme expected = base;
    expected.primary = rgb(0xFFFF0000);
    expected.onPrimary = base.primary;
    expected.outline = QColor(0, 0, 0, 128);
    EXPECT_EQ(*s, expected);

    // An empty value means there is no scheme to build and gives an empty result, while a value
    // that is not a map throws.
    EXPECT_FALSE(parseColorScheme(Value(), base));
    EXPECT_THROW(parseColorScheme(Value("primary"), base), std::exception);
}

TEST(ColorScheme, NeutralizeSurfacesReplacesTheSurfaceFamilyOnly) {
    struct Case {
        Brightness brightness;
        QRgb surface, containerLow, onSurface, outline, inverseSurface;
    } cases[] = {
        {Brightness::Light, 0xFFFFFFFF, 0xFFF7F7F7, 0xFF1B1B1B, 0xFF7A7A7A, 0xFF303030},
        {Brightness::Dark, 0xFF121212, 0xFF1B1B1B, 0xFFE7E7E7, 0xFF8D8D8D, 0xFFE7E7E7},
    };
    for (const Case& c : cases) {
        const ColorScheme seeded = ColorScheme::fromSeed(rgb(0xFF2196F3), c.brightness);
        const ColorScheme n = seeded.neutralizeSurfaces();
        EXPECT_EQ(n.surface, rgb(c.surface));
        EXPECT_EQ(n.surfaceContainerLow, rgb(c.containerLow));
        EXPECT_EQ(n.onSurface, rgb(c.onSurface));
        EXPECT_EQ(n.outline, rgb(c.outline));
        EXPECT_EQ(n.inverseSurface, rgb(c.inverseSurface));
        // Accents, shadow and tint still follow the seed.
        EXPECT_EQ(n.primary, seeded.primary);
        EXPECT_EQ(n.tertiaryContainer, seeded.tertiaryContainer);
        EXPECT_EQ(n.errorContainer, seeded.errorContainer);
        EXPECT_EQ(n.surfaceTint, seeded.surfaceTint);
        EXPECT_EQ(n.inversePrimary, seeded.inversePrimary);
        EXPECT_EQ(n.brightness, c.brightness);
        // A second pass changes nothing, so the neutral surfaces must not depend on the surfaces
        // they replace.
        EXPECT_EQ(n.neutralizeSurfaces(), n);
    }
}

TEST(ColorScheme, EqualityCoversEveryRoleAndTheBrightness) {
    const ColorScheme a = ColorScheme::fromSeed(rgb(0xFF6750A4), Brightness::Light);
    EXPECT_EQ(a, ColorScheme::fromSeed(rgb(0xFF6750A4), Brightness::Light));
    EXPECT_NE(a, ColorScheme::fromSeed(rgb(0xFF6750A5), Brightness::Light));
    // Walking the role indices makes a role left out of the comparison fail here by name. The test
    // colour must differ from every colour this seed generates, or the changed copy would still
    // equal the original.
    for (std::size_t i = 0; i < material::kRoleCount; ++i) {
        ColorScheme b = a;
        b.setRole(static_cast<material::Role>(i), rgb(0xFF123456));
        EXPECT_NE(a, b) << material::roleName(static_cast<material::Role>(i));
    }
    ColorScheme dark = a;
    dark.brightness = Brightness::Dark;
    EXPECT_NE(a, dark);
}

}  // namespace
}  // namespace qm
