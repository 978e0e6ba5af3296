// Theme maps: base selection, single-key overrides, extensions, equality and the
// iOS-style derivation; plus the small theme value parsers.

#include "parsers/theme.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace qm {
namespace {

// fromRgba reads the number as 0xAARRGGBB and keeps its alpha byte. The plain QColor(QRgb)
// constructor would ignore that byte, so the helper lets expectations state opacity as well as
// hue.
QColor rgb(QRgb v) { return QColor::fromRgba(v); }
Value map(Map m) { return Value(std::move(m)); }

// Each table mixes upper and lower case to show that matching ignores it, and ends with names that
// no parser knows. Those rows must return the second argument: "dense" gives std::nullopt here
// because that is the fallback passed in, and "slide" gives OpenUpwards for the same reason.
TEST(ThemeBasics, NameParsers) {
    struct DensityCase {
        const char* text;
        std::optional<VisualDensity> expected;
    } densities[] = {
        {"standard", VisualDensity::standard()},
        {"Comfortable", VisualDensity{-1, -1}},
        {"COMPACT", VisualDensity{-2, -2}},
        {"adaptivePlatformDensity", VisualDensity::adaptivePlatformDensity()},
        {"dense", std::nullopt},
    };
    for (const DensityCase& c : densities) EXPECT_EQ(parseVisualDensity(Value(c.text), std::nullopt), c.expected) << c.text;
    // A number is not a density name, so it takes the same path as an unknown word and yields the
    // fallback rather than raising.
    EXPECT_EQ(parseVisualDensity(Value(3), VisualDensity::standard()), VisualDensity::standard());

    struct TransitionCase {
        const char* text;
        PageTransition expected;
    } transitions[] = {
        {"fadeUpwards", PageTransition::FadeUpwards}, {"openupwards", PageTransition::OpenUpwards},
        {"Cupertino", PageTransition::Cupertino},     {"zoom", PageTransition::Zoom},
        {"NONE", PageTransition::None},               {"predictive", PageTransition::Predictive},
        {"fadeForwards", PageTransition::FadeForwards}, {"slide", PageTransition::OpenUpwards},
    };
    for (const TransitionCase& c : transitions)
        EXPECT_EQ(parseTransitionsBuilder(Value(c.text), PageTransition::OpenUpwards), c.expected) << c.text;

    // Without a second argument the result is an optional. With one, an unknown word such as "dim"
    // returns that argument.
    EXPECT_EQ(parseBrightness(Value("Dark")), Brightness::Dark);
    EXPECT_EQ(parseBrightness(Value("dim"), Brightness::Light), Brightness::Light);
    EXPECT_EQ(parseThemeMode(Value("SYSTEM")), ThemeMode::System);
    EXPECT_FALSE(parseThemeMode(Value("auto")));
    EXPECT_EQ(parseThemeSurfaces(Value("Tonal")), ThemeSurfaces::Tonal);

    // Accepted weights are the two words and the w-number form, with either case of the letter.
    // The number must be a real step of the scale: w100 and w900 are the ends tested, while w0 and
    // w950 give no weight instead of being clamped or rounded.
    struct WeightCase {
        const char* text;
        std::optional<int> expected;
    } weights[] = {{"normal", 400}, {"Bold", 700}, {"w100", 100}, {"W900", 900}, {"w950", std::nullopt},
                   {"w0", std::nullopt}, {"heavy", std::nullopt}};
    for (const WeightCase& c : weights) EXPECT_EQ(parseFontWeight(c.text), c.expected) << c.text;
}

// The scale takes a single colour and gives it to the styles checked here. The size, weight,
// height and tracking of a row are compared exactly, so a change to one of these numbers in the
// type scale must be repeated in the table.
TEST(ThemeBasics, Material3TypeScale) {
    const TextTheme t = TextTheme::material3(rgb(0xFF111111));
    struct Case {
        const char* name;
        double size;
        int weight;
        double height, tracking;
    } cases[] = {
        {"display_large", 57, 400, 1.12, -0.25}, {"headlineMedium", 28, 400, 1.29, 0.0},
        {"titleMedium", 16, 500, 1.50, 0.15},    {"BODYMEDIUM", 14, 400, 1.43, 0.25},
        {"label_small", 11, 500, 1.45, 0.5},
    };
    // The names go through textThemeStyleFromName first, so the loop also covers its spellings:
    // display_large and headlineMedium are both accepted, and BODYMEDIUM shows that case is
    // ignored.
    for (const Case& c : cases) {
        const std::optional<TextThemeStyle> s = textThemeStyleFromName(c.name);
        // An ASSERT, not an EXPECT, because the next lines dereference the optional.
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(t[*s].size, c.size) << c.name;
        EXPECT_EQ(t[*s].weight, c.weight) << c.name;
        EXPECT_EQ(t[*s].height, c.height) << c.name;
        EXPECT_EQ(t[*s].letterSpacing, c.tracking) << c.name;
        EXPECT_EQ(t[*s].color, rgb(0xFF111111)) << c.name;
    }
    EXPECT_FALSE(textThemeStyleFromName("caption"));
}

// A null value and an empty map must mean the same thing: no parent, default seed, light
// brightness and neutral surfaces. Both go through one loop so that the two paths cannot drift
// apart.
TEST(Theme, EmptyMapGivesTheBlueSeedWithNeutralSurfaces) {
    for (const Value& v : {Value(), map({})}) {
        const Theme t = parseTheme(v, std::nullopt);
        const ColorScheme seeded = ColorScheme::fromSeed(rgb(kDefaultThemeSeed), Brightness::Light);
        EXPECT_EQ(t.brightness, Brightness::Light);
        // The seeded scheme is not used as it comes. Its surfaces are neutralised afterwards,
        // which is what makes the light surface pure white in the next check; with the surfaces
        // key absent, neutral is the default.
        EXPECT_EQ(t.colorScheme, seeded.neutralizeSurfaces());
        EXPECT_EQ(t.colorScheme.surface, rgb(0xFFFFFFFF));
        EXPECT_EQ(t.extensions, ThemeExtensions{});
        EXPECT_TRUE(t.useMaterial3);
        ASSERT_TRUE(t.cupertinoOverride);
    }
    // The brightness argument alone switches the result. Neutral dark surfaces are 0xFF121212
    // rather than black, and the body text turns near-white to match.
    const Theme dark = parseTheme(map({}), Brightness::Dark);
    EXPECT_EQ(dark.brightness, Brightness::Dark);
    EXPECT_EQ(dark.colorScheme.surface, rgb(0xFF121212));
    EXPECT_EQ(dark.textTheme[TextThemeStyle::bodyLarge].color, rgb(0xFFE7E7E7));
}

// Only the text "tonal", in either case, keeps the tinted surfaces of the seed. An unknown word
// such as "glossy" ends up neutral, like a missing key.
TEST(Theme, SurfacesKeyChoosesTonalOrNeutral) {
    const ColorScheme tonal = ColorScheme::fromSeed(rgb(0xFF6750A4), Brightness::Light);
    struct Case {
        const char* surfaces;
        bool tonal;
    } cases[] = {{"tonal", true}, {"Tonal", true}, {"neutral", false}, {"glossy", false}};
    for (const Case& c : cases) {
        const Theme t = parseTheme(map({{"color_scheme_seed", Value("#6750A4")}, {"surfaces", Value(c.surfaces)}}),
                                   Brightness::Light);
        EXPECT_EQ(t.colorScheme, c.tonal ? tonal : tonal.neutralizeSurfaces()) << c.surfaces;
        // The primary colour is the same in all four rows, because neutralising must leave it
        // alone. It also differs from the seed: #6750A4 comes out as #65558F.
        EXPECT_EQ(t.colorScheme.primary, rgb(0xFF65558F)) << c.surfaces;
    }
}

// With a parent, the child starts as a copy of it. The seed, font family, Material 3 flag,
// surfaces key and brightness argument serve only to build a theme from nothing, so here they
// change nothing: a green dark parent stays green and dark despite a red seed and
// Brightness::Light.
TEST(Theme, ParentThemeIsTheBaseAndNewThemeKeysAreIgnored) {
    // The text field style is here to give the parent a non-empty extension. Without it the child
    // would equal the parent, and the reset of extensions could not be seen.
    const Theme parent = parseTheme(map({{"color_scheme_seed", Value("green")},
                                         {"text_field_theme", map({{"text_style", map({{"size", Value(20)}})}})}}),
                                    Brightness::Dark);
    const Theme child = parseTheme(map({{"color_scheme_seed", Value("red")}, {"font_family", Value("Serif")},
                                        {"use_material3", Value(false)}, {"surfaces", Value("tonal")}}),
                                   Brightness::Light, &parent);
    Theme expected = parent;
    expected.extensions = ThemeExtensions{};  // a parse always replaces the extensions
    EXPECT_EQ(child, expected);
    EXPECT_EQ(child.brightness, Brightness::Dark);
    // The extensions are the sole difference between the two, so this also checks that Theme
    // equality takes them into account.
    EXPECT_NE(child, parent);
}

// Overrides are written into a copy of the base, but colour role names are looked up in the scheme
// of the base as it was before this map. A map that sets primary to red and canvas_color to
// "primary" therefore gives a red scheme and a canvas in the old primary.
TEST(Theme, ColorSchemeOverridesResolveAgainstTheBase) {
    const Theme base = parseTheme(Value(), std::nullopt);
    const Theme t = parseTheme(map({{"color_scheme", map({{"primary", Value("red")}})},
                                    {"canvas_color", Value("primary")},
                                    {"appbar_theme", map({{"bgcolor", Value("primary")}})},
                                    {"input_decoration_theme", map({{"fill_color", Value("primary")}})}}),
                               std::nullopt, &base);
    EXPECT_EQ(t.colorScheme.primary, rgb(0xFFF44336));
    // Comparing whole schemes, with one field patched by hand, proves that the override left the
    // other roles untouched. It does not reseed the scheme from the new primary.
    ColorScheme expected = base.colorScheme;
    expected.primary = rgb(0xFFF44336);
    EXPECT_EQ(t.colorScheme, expected);
    EXPECT_EQ(t.canvasColor, base.colorScheme.primary);  // the base's primary, not red
    EXPECT_EQ(t.shadowColor, t.colorScheme.shadow);
    EXPECT_EQ(t.components.appBar.backgroundColor, base.colorScheme.primary);  // the base's, too
    // This key has no typed counterpart in the test, so its override is expected in componentMaps
    // as a map.
    ASSERT_TRUE(t.componentMaps.get("input_decoration_theme"));

    // Plain colours, each alone.
    const Theme colours = parseTheme(map({{"scaffold_bgcolor", Value("#123456")}, {"hint_color", Value("black,0.5")},
                                          {"divider_color", Value("nonsense")}}),
                                     std::nullopt, &base);
    EXPECT_EQ(colours.scaffoldBackgroundColor, rgb(0xFF123456));
    // The part after the comma is an opacity: 0.5 * 255 = 127.5, which rounds up to 128.
    EXPECT_EQ(colours.hintColor, QColor(0, 0, 0, 128));
    // A colour that cannot be read counts as absent, so the base colour stays and nothing is
    // raised.
    EXPECT_EQ(colours.dividerColor, base.dividerColor);
}

// The same override is sent through both ways of storing a component theme: appbar_theme is parsed
// into a typed struct, dialog_theme is kept as a map. The merging rule must be the same for both,
// so that moving a component from one to the other does not change what users see.
TEST(Theme, ComponentThemesOverrideSingleFieldsOfTheBase) {
    const Theme parent = parseTheme(
        map({{"appbar_theme", map({{"bgcolor", Value("red")}, {"elevation", Value(2)}})},
             {"dialog_theme", map({{"bgcolor", Value("red")}, {"elevation", Value(2)}})}}),
        std::nullopt);
    // An explicit null is not a way to clear a field. It behaves like a missing key, so the red of
    // the parent survives next to the new elevation of 4.
    const Theme child = parseTheme(map({{"appbar_theme", map({{"elevation", Value(4)}, {"bgcolor", Value()}})},
                                        {"dialog_theme", map({{"elevation", Value(4)}, {"bgcolor", Value()}})},
                                        {"unknown_theme", map({})}}),
                                   std::nullopt, &parent);
    // Typed: the parent's colour stays, the elevation is the child's.
    EXPECT_EQ(child.components.appBar.backgroundColor, rgb(0xFFF44336));
    EXPECT_EQ(child.components.appBar.elevation, 4.0);
    // Not yet typed: the same rule on the override maps.
    const Map* dialog = child.componentMaps.get("dialog_theme");
    // get returns a pointer that is null for a missing key, so this has to stop the test before
    // the dereference.
    ASSERT_TRUE(dialog);
    // The merged map holds the unparsed text "red", not a colour, and the null from the child has
    // not replaced it.
    EXPECT_EQ(*dialog, (Map{{"bgcolor", Value("red")}, {"elevation", Value(4)}}));
    // Keys that are not component themes are dropped silently, even when their value is a
    // well-formed map.
    EXPECT_FALSE(child.componentMaps.get("unknown_theme"));
    EXPECT_TRUE(isComponentThemeKey("time_picker_theme"));
    EXPECT_FALSE(isComponentThemeKey("color_scheme"));
}

// Each row parses one component map on top of the same base and hands the typed result to its own
// check. Together the rows cover colours, role names, insets, numbers, booleans, enums, text
// styles and state-dependent values.
TEST(Theme, TypedComponentThemesParseEachFieldKind) {
    const Theme base = parseTheme(Value(), std::nullopt);
    const QColor primary = base.colorScheme.primary;
    struct Case {
        const char* key;
        Map fields;
        // std::function lets rows with and without captures share one field type. The capturing
        // checks refer to the local primary, so the table must not outlive this test body.
        std::function<bool(const TypedComponentThemes&)> check;
    };
    const Case cases[] = {
        {"filled_button_theme", {{"style", map({{"bgcolor", Value("primary")}, {"padding", Value(10)}})}},
         [&](const TypedComponentThemes& t) {
             // The style is optional and is dereferenced right below.
             if (!t.filledButton.style) return false;
             const ResolvedButtonStyle r = t.filledButton.style->resolve({});
             // A single number for padding means all four sides, so 10 becomes
             // EdgeInsets::all(10). The elevated button must stay without a style, which shows
             // that the button keys do not write into each other.
             return r.backgroundColor == primary && r.padding == EdgeInsets::all(10) && !t.elevatedButton.style;
         }},
        {"icon_button_theme", {{"style", map({{"color", map({{"hovered", Value("red")}, {"default", Value("blue")}})}})}},
         [](const TypedComponentThemes& t) {
             // In a button style the key "color" feeds the foreground colour. The map has both a
             // hovered and a default entry, and resolving with Hovered active must pick red, not
             // blue.
             return t.iconButton.style && t.iconButton.style->resolve({WidgetState::Hovered}).foregroundColor ==
                                              rgb(0xFFF44336);
         }},
        {"chip_theme",
         {{"bgcolor", Value("#102030")}, {"padding", Value(6)}, {"elevation_on_click", Value(3)},
          {"label_text_style", map({{"size", Value(11)}})}, {"show_checkmark", Value(false)},
          {"color", map({{"selected", Value("green")}})}, {"brightness", Value("dark")}},
         [](const TypedComponentThemes& t) {
             // Several keys land in fields with other names: elevation_on_click sets
             // pressElevation and label_text_style sets labelStyle. The optional values are tested
             // for presence before they are dereferenced, so the order inside this condition
             // matters.
             return t.chip.backgroundColor == rgb(0xFF102030) && t.chip.padding == EdgeInsets::all(6) &&
                    t.chip.pressElevation == 3.0 && t.chip.labelStyle && t.chip.labelStyle->size == 11.0 &&
                    t.chip.showCheckmark == false && t.chip.color &&
                    t.chip.color->resolve({WidgetState::Selected}) == rgb(0xFF4CAF50) &&
                    t.chip.brightness == Brightness::Dark;
         }},
        {"card_theme", {{"color", Value("primary")}, {"clip_behavior", Value("antiAlias")}, {"margin", Value(4)}},
         [&](const TypedComponentThemes& t) {
             return t.card.color == primary && t.card.clipBehavior == Clip::AntiAlias && t.card.margin == EdgeInsets::all(4);
         }},
        {"divider_theme", {{"thickness", Value(2)}, {"leading_indent", Value(8)}, {"color", Value("bogus")}},
         [](const TypedComponentThemes& t) {
             // leading_indent fills indent. The unreadable colour leaves its field empty while the
             // other two fields of the same map are still applied.
             return t.divider.thickness == 2.0 && t.divider.indent == 8.0 && !t.divider.color;
         }},
        {"list_tile_theme", {{"bgcolor", Value("red")}, {"dense", Value(true)}, {"visual_density", Value("compact")},
                             {"horizontal_spacing", Value(12)}},
         [](const TypedComponentThemes& t) {
             // For a list tile, bgcolor means tileColor and horizontal_spacing means
             // horizontalTitleGap. The density goes through the same words as the top-level
             // visual_density key.
             return t.listTile.tileColor == rgb(0xFFF44336) && t.listTile.dense == true &&
                    t.listTile.visualDensity == VisualDensity::compact() && t.listTile.horizontalTitleGap == 12.0;
         }},
        {"popup_menu_theme", {{"color", Value("white")}, {"border_radius", Value(8)}, {"icon_size", Value(20)}},
         [](const TypedComponentThemes& t) {
             // border_radius is in the map but not checked here, since it is stored in the theme
             // extensions and not in the typed popup menu data.
             return t.popupMenu.color == rgb(0xFFFFFFFF) && t.popupMenu.iconSize == 20.0;
         }},
        {"switch_theme", {{"track_outline_width", map({{"default", Value(2)}})}, {"padding", Value(1)}},
         [](const TypedComponentThemes& t) {
             // A state map with only a default entry must answer when no state is active, hence
             // resolve with an empty set.
             return t.switchTheme.trackOutlineWidth && t.switchTheme.trackOutlineWidth->resolve({}) == 2.0 &&
                    t.switchTheme.padding == EdgeInsets::all(1);
         }},
        {"tooltip_theme", {{"wait_duration", Value(500)}, {"text_align", Value("center")}, {"prefer_below", Value(false)}},
         [](const TypedComponentThemes& t) {
             return t.tooltip.waitDuration && t.tooltip.textAlign == TextAlign::Center && t.tooltip.preferBelow == false;
         }},
        {"icon_theme", {{"size", Value(30)}, {"color", Value("primary")}},
         [&](const TypedComponentThemes& t) { return t.icon.size == 30.0 && t.icon.color == primary; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Theme t = parseTheme(map({{c.key, Value(c.fields)}}), std::nullopt, &base);
        EXPECT_TRUE(c.check(t.components));
        // A typed key must not be stored a second time as a map, or the two copies could disagree
        // after a later override.
        EXPECT_FALSE(t.componentMaps.get(c.key));
        // An equal map gives an equal theme; another map a different one.
        EXPECT_EQ(t, parseTheme(map({{c.key, Value(c.fields)}}), std::nullopt, &base));
        // Comparing with the base catches a typed field that is parsed but left out of the
        // comparison: for such a field the two sides would look equal.
        EXPECT_NE(t.components, base.components);
    }
}

// An invalid or missing entry is handled in two ways. A page_transitions map rebuilds the whole
// set from the defaults of each platform, whereas a bad density or tap target size keeps the value
// of the base.
TEST(Theme, PageTransitionsDensityAndTapTargets) {
    Theme base = parseTheme(Value(), std::nullopt);
    // None differs from the default of both platforms, so it reveals whether the result came from
    // the base or from the defaults.
    base.pageTransitions.android = PageTransition::None;
    base.pageTransitions.windows = PageTransition::None;
    const Theme t = parseTheme(map({{"page_transitions", map({{"ios", Value("zoom")}, {"macos", Value("bogus")}})},
                                    {"visual_density", Value("Compact")},
                                    {"material_tap_target_size", Value("padded")}}),
                               std::nullopt, &base);
    EXPECT_EQ(t.pageTransitions.ios, PageTransition::Zoom);
    EXPECT_EQ(t.pageTransitions.android, PageTransition::FadeUpwards);  // its default, not the base's
    // "bogus" falls back to the macOS default, which is Zoom, as for the desktop platforms that
    // the map does not mention.
    EXPECT_EQ(t.pageTransitions.macos, PageTransition::Zoom);
    EXPECT_EQ(t.pageTransitions.linuxDesktop, PageTransition::Zoom);
    EXPECT_EQ(t.pageTransitions.windows, PageTransition::Zoom);
    EXPECT_EQ(t.visualDensity, VisualDensity::compact());
    EXPECT_EQ(t.materialTapTargetSize, MaterialTapTargetSize::Padded);

    // Comfortable is set so that the value kept from the base can be told apart from the compact
    // one parsed above.
    base.visualDensity = VisualDensity::comfortable();
    const Theme kept = parseTheme(map({{"visual_density", Value("dense")}, {"material_tap_target_size", Value("x")}}),
                                  std::nullopt, &base);
    EXPECT_EQ(kept.visualDensity, VisualDensity::comfortable());
    EXPECT_EQ(kept.materialTapTargetSize, base.materialTapTargetSize);
    // No page_transitions key is given here, so the base set is kept whole, including the two None
    // entries set by hand.
    EXPECT_EQ(kept.pageTransitions, base.pageTransitions);
}

// A text style override is merged field by field: size, colour and weight come from the map, while
// family and height stay as the base had them. The unknown style name "caption" is skipped without
// an error.
TEST(Theme, TextThemeOverridesMergeIntoTheBaseStyles) {
    // The base needs a family of its own, otherwise the later check could not tell a kept family
    // from one that was never set.
    const Theme base = parseTheme(map({{"font_family", Value("Inter")}}), std::nullopt);
    const Theme t = parseTheme(
        map({{"text_theme", map({{"body_large", map({{"size", Value(20)}, {"color", Value("primary")},
                                                      {"weight", Value("bold")}})},
                                 {"caption", map({{"size", Value(1)}})}})}}),
        std::nullopt, &base);
    const ThemeTextStyle& body = t.textTheme[TextThemeStyle::bodyLarge];
    EXPECT_EQ(body.size, 20.0);
    EXPECT_EQ(body.weight, 700);
    EXPECT_EQ(body.color, base.colorScheme.primary);
    EXPECT_EQ(body.fontFamily, QString("Inter"));
    EXPECT_EQ(body.height, base.textTheme[TextThemeStyle::bodyLarge].height);
    EXPECT_EQ(t.textTheme[TextThemeStyle::bodySmall], base.textTheme[TextThemeStyle::bodySmall]);
    // text_theme writes to textTheme only; the primary text theme is a separate set of styles.
    EXPECT_EQ(t.primaryTextTheme, base.primaryTextTheme);
}

// Extensions are the parts of a theme map that have no place in the typed component data, such as
// the markdown sheet. They must still count in equality, as two themes that differ only there
// would otherwise pass for the same.
TEST(Theme, ExtensionsAndEquality) {
    const Map themeMap{{"markdown_theme", map({{"h1", map({{"size", Value(30)}})}, {"p", Value("x")}})},
                       {"popup_menu_theme", map({{"border_radius", Value(8)}})},
                       {"system_overlay_style", map({{"status_bar_color", Value("red")}})},
                       {"text_field_theme", map({{"text_style", map({{"italic", Value(true)}})}})},
                       {"color_scheme", map({{"primary", Value("#010203")}})}};
    const Theme a = parseTheme(Value(themeMap), std::nullopt);
    // The second theme is parsed from a separate copy of the map, so the two must be equal by
    // content.
    const Theme b = parseTheme(Value(Map(themeMap)), std::nullopt);
    EXPECT_EQ(a, b);
    ASSERT_TRUE(a.extensions.markdown);
    EXPECT_EQ(a.extensions.popupMenuBorderRadius, BorderRadius::circular(8));
    EXPECT_EQ(a.components.popupMenu, PopupMenuThemeData{});  // the radius is the extension's only
    ASSERT_TRUE(a.extensions.textFieldTextStyle);
    EXPECT_EQ(a.extensions.textFieldTextStyle->italic, true);
    ASSERT_TRUE(a.extensions.systemOverlayStyle);

    // The markdown sheet compares in key order.
    const Theme reordered =
        parseTheme(map({{"markdown_theme", map({{"p", Value("x")}, {"h1", map({{"size", Value(30)}})}})},
                        {"popup_menu_theme", map({{"border_radius", Value(8)}})},
                        {"system_overlay_style", map({{"status_bar_color", Value("red")}})},
                        {"text_field_theme", map({{"text_style", map({{"italic", Value(true)}})}})},
                        {"color_scheme", map({{"primary", Value("#010203")}})}}),
                   std::nullopt);
    // The maps hold the same pairs, but here "p" stands before "h1". Sorting the keys or comparing
    // them as a set would make the themes equal and break this.
    EXPECT_NE(a, reordered);

    // A markdown_theme that is not a map is ignored and leaves the default theme. This is more
    // lenient than keys such as color_scheme, which raise on the same input.
    const Theme notAMap = parseTheme(map({{"markdown_theme", Value("x")}}), std::nullopt);
    EXPECT_FALSE(notAMap.extensions.markdown);
    EXPECT_EQ(notAMap, parseTheme(Value(), std::nullopt));
}

// The two sides are filled unevenly on purpose: markdown and the radius exist only in a, the
// overlay style only in b, and the text field style in both. This covers blending, switching and a
// missing side in one pass.
TEST(Theme, ExtensionsInterpolate) {
    ThemeExtensions a;
    a.markdown = Map{{"p", Value("a")}};
    ThemeTextStyle sa;
    sa.size = 10;
    sa.weight = 400;
    sa.color = rgb(0xFF000000);
    sa.fontFamily = QString("A");
    a.textFieldTextStyle = sa;
    a.popupMenuBorderRadius = BorderRadius::circular(4);

    ThemeExtensions b;
    b.systemOverlayStyle = Map{{"status_bar_color", Value("red")}};
    ThemeTextStyle sb;
    sb.size = 20;
    sb.weight = 700;
    sb.color = rgb(0xFFFFFFFF);
    sb.fontFamily = QString("B");
    sb.italic = true;
    b.textFieldTextStyle = sb;

    // Size is plain linear: 10 + 0.25 * 10 = 12.5. Weight is rounded to a multiple of 100, so 400
    // + 0.25 * 300 = 475 becomes 500 and 550 at the middle becomes 600. The family cannot be
    // blended and changes over at 0.5. The radius missing from b counts as zero, so 4 shrinks to
    // 3, 2 and 0.
    struct Case {
        double t;
        double size;
        int weight;
        const char* family;
        double radius;
    } cases[] = {{0.0, 10, 400, "A", 4}, {0.25, 12.5, 500, "A", 3}, {0.5, 15, 600, "B", 2}, {1.0, 20, 700, "B", 0}};
    for (const Case& c : cases) {
        const ThemeExtensions m = lerpThemeExtensions(a, b, c.t);
        EXPECT_EQ(m.systemOverlayStyle, b.systemOverlayStyle) << c.t;  // switches at once
        // b has no markdown, so the sheet of a is gone even at 0.0, where the blended fields still
        // have the values of a.
        EXPECT_EQ(m.markdown, b.markdown) << c.t;
        ASSERT_TRUE(m.textFieldTextStyle);
        EXPECT_DOUBLE_EQ(*m.textFieldTextStyle->size, c.size) << c.t;
        EXPECT_EQ(m.textFieldTextStyle->weight, c.weight) << c.t;
        EXPECT_EQ(m.textFieldTextStyle->fontFamily, QString(c.family)) << c.t;
        EXPECT_EQ(m.popupMenuBorderRadius, BorderRadius::circular(c.radius)) << c.t;
    }
    // The end point must reproduce the target style in full, including italic, which is set only
    // in sb.
    EXPECT_EQ(lerpThemeExtensions(a, b, 1.0).textFieldTextStyle, sb);
    // Black to white at the middle gives 127.5 per channel, rounded up to 128.
    EXPECT_EQ(lerpThemeExtensions(a, b, 0.5).textFieldTextStyle->color->red(), 128);
    // When both sides lack a field it stays empty. Producing a zero radius here, for instance,
    // would make the result unequal to a default one.
    EXPECT_EQ(lerpThemeExtensions(ThemeExtensions{}, ThemeExtensions{}, 0.5), ThemeExtensions{});
}

// These keys need a map, so plain text in their place is an error, unlike an unreadable leaf
// value, which falls back. The test accepts any type derived from std::exception and so does not
// fix which one is thrown.
TEST(Theme, ValuesOfTheWrongKindRaise) {
    for (const char* key : {"color_scheme", "page_transitions", "text_theme", "appbar_theme", "popup_menu_theme"})
        EXPECT_THROW(parseTheme(map({{key, Value("x")}}), std::nullopt), std::exception) << key;
    // The theme itself must be a map or null; a bare word is refused.
    EXPECT_THROW(parseTheme(Value("dark"), std::nullopt), std::exception);
}

// The iOS-style theme is derived from the Material one and not parsed from keys of its own.
// Parsing the map directly must give the same result as the override that parseTheme already
// stores.
TEST(Theme, CupertinoThemeFollowsTheMaterialTheme) {
    const Value themeMap = map({{"color_scheme_seed", Value("#6750A4")}, {"surfaces", Value("tonal")}});
    const Theme material = parseTheme(themeMap, Brightness::Dark);
    const CupertinoTheme c = parseCupertinoTheme(themeMap, Brightness::Dark);
    EXPECT_EQ(c, *material.cupertinoOverride);
    EXPECT_TRUE(c.applyThemeToAll);
    EXPECT_EQ(c.brightness, Brightness::Dark);
    EXPECT_EQ(c.primaryColor, material.colorScheme.primary);
    EXPECT_EQ(c.barBackgroundColor, material.colorScheme.surface);
    // The title style is optional and is dereferenced in the checks that follow.
    ASSERT_TRUE(c.navTitleTextStyle);
    EXPECT_EQ(c.navTitleTextStyle->color, material.colorScheme.onSurface);
    EXPECT_EQ(c.navTitleTextStyle->size, 17.0);
    EXPECT_EQ(c.navTitleTextStyle->weight, 600);
    EXPECT_EQ(c.navTitleTextStyle->letterSpacing, -0.41);

    // An existing title style keeps its fields; only its colour follows the scheme.
    CupertinoTheme custom = cupertinoThemeFrom(material);
    // Only the size is set, so the checks below can tell which fields the fix fills in.
    ThemeTextStyle title;
    title.size = 22;
    custom.navTitleTextStyle = title;
    const CupertinoTheme fixed = fixCupertinoTheme(custom, material);
    EXPECT_EQ(fixed.navTitleTextStyle->size, 22.0);
    // The weight stays empty instead of becoming the 600 of the derived style: a title style that
    // already exists is not completed from the defaults.
    EXPECT_FALSE(fixed.navTitleTextStyle->weight);
    EXPECT_EQ(fixed.navTitleTextStyle->color, material.colorScheme.onSurface);
}

}  // namespace
}  // namespace qm
