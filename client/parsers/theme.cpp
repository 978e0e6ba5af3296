/*
 * Builds a complete theme from a property map by copying a base, then overriding the parts the map
 * names, and compares, blends and converts the result. The base is either the parent or a theme
 * generated from a seed colour, and colour names keep resolving against it while the copy changes.
 * Component maps go to the typed component themes first, and those not taken there are merged as
 * raw maps. The iOS-style theme is derived at the very end, because it reads the finished scheme,
 * brightness and scaffold colour.
 */
#include "parsers/theme.h"

#include "parsers/color.h"
#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"

#include <algorithm>
#include <array>
#include <string>

namespace qm {
namespace {

// Both isComponentThemeKey and the component loop of parseTheme read this table, so a component
// key missing here is neither recognised nor overlaid by that loop.
constexpr std::string_view kComponentKeys[] = {
    "appbar_theme",         "badge_theme",
    "banner_theme",         "bottom_appbar_theme",
    "bottom_sheet_theme",   "button_theme",
    "card_theme",           "checkbox_theme",
    "chip_theme",           "data_table_theme",
    "date_picker_theme",    "dialog_theme",
    "divider_theme",        "dropdown_theme",
    "expansion_tile_theme", "filled_button_theme",
    "floating_action_button_theme", "icon_button_theme",
    "icon_theme",           "input_decoration_theme",
    "list_tile_theme",      "navigation_bar_theme",
    "navigation_drawer_theme", "navigation_rail_theme",
    "outlined_button_theme", "popup_menu_theme",
    "progress_indicator_theme", "radio_theme",
    "scrollbar_theme",      "search_bar_theme",
    "search_view_theme",    "segmented_button_theme",
    "slider_theme",         "snackbar_theme",
    "switch_theme",         "tab_bar_theme",
    "text_button_theme",    "time_picker_theme",
    "tooltip_theme",
};

// The theme's plain colours by wire key.
constexpr std::pair<std::string_view, QColor Theme::*> kPlainColors[] = {
    {"splash_color", &Theme::splashColor},
    {"highlight_color", &Theme::highlightColor},
    {"hover_color", &Theme::hoverColor},
    {"focus_color", &Theme::focusColor},
    {"unselected_control_color", &Theme::unselectedWidgetColor},
    {"disabled_color", &Theme::disabledColor},
    {"canvas_color", &Theme::canvasColor},
    {"scaffold_bgcolor", &Theme::scaffoldBackgroundColor},
    {"card_bgcolor", &Theme::cardColor},
    {"divider_color", &Theme::dividerColor},
    {"hint_color", &Theme::hintColor},
    {"secondary_header_color", &Theme::secondaryHeaderColor},
};

// Maps compare by content and key order, nested maps included: a reordered markdown
// style sheet is a different sheet to the markdown renderer.
bool orderedEqual(const Value& a, const Value& b);

// Entries are compared pairwise by position, so {a: 1, b: 2} and {b: 2, a: 1} differ at the first
// key. The size check has to come first: std::equal gets no end for `b` and would read past it if
// `b` were shorter.
bool orderedEqual(const Map& a, const Map& b) {
    if (a.size() != b.size()) return false;
    return std::equal(a.begin(), a.end(), b.begin(),
                      [](const Map::Entry& x, const Map::Entry& y) { return x.first == y.first && orderedEqual(x.second, y.second); });
}

// Maps and lists are walked here so that key order also counts at every nested level; only other
// kinds reach the plain ==. A map against a non-map, or a list against a non-list, is unequal.
bool orderedEqual(const Value& a, const Value& b) {
    const Map* ma = a.ifMap();
    const Map* mb = b.ifMap();
    if (ma || mb) return ma && mb && orderedEqual(*ma, *mb);
    const List* la = a.ifList();
    const List* lb = b.ifList();
    if (la || lb)
        return la && lb && la->size() == lb->size() && std::equal(la->begin(), la->end(), lb->begin(), [](const Value& x, const Value& y) {
                   return orderedEqual(x, y);
               });
    return a == b;
}

// Gives null when expectMap finds no map to return, which lets callers fetch and test a section in
// one `if`.
const Map* mapAt(const Map& map, std::string_view key) { return expectMap(map.get(key), key); }

}  // namespace

// The match is exact, letter case included.
bool isComponentThemeKey(std::string_view key) {
    return std::find(std::begin(kComponentKeys), std::end(kComponentKeys), key) != std::end(kComponentKeys);
}

// Null covers both a key that was never stored and a stored value that is not a map. The pointer
// refers into byKey, so do not hold it across a later overlay.
const Map* ComponentThemes::get(std::string_view key) const {
    const Value* v = byKey.find(key);
    return v ? v->ifMap() : nullptr;
}

// Works on a copy of the stored map and writes it back whole. A null field is skipped, so it
// cannot clear an inherited one: {a: 1, b: 2} overlaid with {b: 3, c: null} gives {a: 1, b: 3}.
// The merge is one level deep; a nested map replaces the earlier one entirely.
void ComponentThemes::overlay(std::string_view key, const Map& fields) {
    Map merged = get(key) ? *get(key) : Map();
    for (const auto& [field, value] : fields)
        if (!value.isNull()) merged.set(field, value);
    byKey.set(std::string(key), Value(std::move(merged)));
}

bool ThemeExtensions::operator==(const ThemeExtensions& other) const {
    // Presence is compared first because the next line dereferences both optionals once one is
    // known to be set.
    if (markdown.has_value() != other.markdown.has_value()) return false;
    if (markdown && !orderedEqual(*markdown, *other.markdown)) return false;
    return systemOverlayStyle == other.systemOverlayStyle && textFieldTextStyle == other.textFieldTextStyle &&
           popupMenuBorderRadius == other.popupMenuBorderRadius;
}

ThemeExtensions lerpThemeExtensions(const ThemeExtensions& a, const ThemeExtensions& b, double t) {
    ThemeExtensions out;
    out.systemOverlayStyle = b.systemOverlayStyle;
    out.markdown = b.markdown;
    out.textFieldTextStyle = lerpTextStyle(a.textFieldTextStyle, b.textFieldTextStyle, t);
    // With neither side set the result stays unset, which keeps "no radius given" distinct from a
    // radius of zero.
    if (a.popupMenuBorderRadius || b.popupMenuBorderRadius) {
        const BorderRadius from = a.popupMenuBorderRadius.value_or(BorderRadius{});
        const BorderRadius to = b.popupMenuBorderRadius.value_or(BorderRadius{});
        // Each corner is interpolated per axis: from 0 to 8 at t = 0.25 gives 2, and from 8 to a
        // missing radius at the same t gives 6. `t` is not clamped here.
        auto mix = [t](Radius x, Radius y) { return Radius{x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t}; };
        out.popupMenuBorderRadius = BorderRadius{mix(from.topLeft, to.topLeft), mix(from.topRight, to.topRight),
                                                 mix(from.bottomLeft, to.bottomLeft),
                                                 mix(from.bottomRight, to.bottomRight)};
    }
    return out;
}

// Fields not assigned here, such as the density, tap target size, page transitions and component
// themes, keep their member defaults, and cupertinoOverride stays empty.
Theme Theme::fromColorScheme(const ColorScheme& scheme, std::optional<QString> fontFamily, bool useMaterial3) {
    Theme t;
    const bool dark = scheme.brightness == Brightness::Dark;
    t.brightness = scheme.brightness;
    t.useMaterial3 = useMaterial3;
    t.fontFamily = fontFamily;
    t.colorScheme = scheme;
    t.textTheme = TextTheme::material3(scheme.onSurface, fontFamily);
    t.primaryTextTheme = TextTheme::material3(scheme.onPrimary, fontFamily);
    // The toolkit's defaults: ink and state overlays are translucent black on light themes
    // and translucent white on dark ones; the large surfaces follow the scheme.
    t.splashColor = QColor::fromRgba(dark ? 0x40CCCCCC : 0x66C8C8C8);
    t.highlightColor = QColor::fromRgba(dark ? 0x40CCCCCC : 0x66BCBCBC);
    // The top byte is the alpha, which fromRgba keeps while the QColor(QRgb) constructor would
    // drop it. 0x0A is 10 of 255, about 4% opaque; the focus colour's 0x1F is 31 of 255, about
    // 12%.
    t.hoverColor = QColor::fromRgba(dark ? 0x0AFFFFFF : 0x0A000000);
    t.focusColor = QColor::fromRgba(dark ? 0x1FFFFFFF : 0x1F000000);
    t.unselectedWidgetColor = QColor::fromRgba(dark ? 0xB3FFFFFF : 0x8A000000);
    t.disabledColor = QColor::fromRgba(dark ? 0x62FFFFFF : 0x61000000);
    t.hintColor = QColor::fromRgba(dark ? 0x99FFFFFF : 0x99000000);
    t.secondaryHeaderColor = QColor::fromRgba(dark ? 0xFF616161 : 0xFFE3F2FD);
    t.canvasColor = scheme.surface;
    t.scaffoldBackgroundColor = scheme.surface;
    t.cardColor = scheme.surface;
    t.dividerColor = scheme.outlineVariant;
    t.shadowColor = scheme.shadow;
    return t;
}

Theme parseTheme(const Value& value, std::optional<Brightness> brightness, const Theme* parentTheme) {
    const Map empty;
    const Map* given = expectMap(value, "theme");
    const Map& map = given ? *given : empty;

    // 1-2. The base: the parent as it is, or a new theme generated from the seed.
    Theme base;
    // With a parent, the `brightness` argument is not read either; the parent's own brightness
    // stays.
    if (parentTheme) {
        base = *parentTheme;
    } else {
        // No scheme exists yet at this point, so the seed is parsed without theme colours to
        // resolve names against.
        const QColor seed =
            parseColor(map.get("color_scheme_seed"), nullptr, QColor::fromRgba(kDefaultThemeSeed));
        const Brightness b = brightness.value_or(Brightness::Light);
        ColorScheme scheme = ColorScheme::fromSeed(seed, b);
        // Any parsed result other than Tonal takes the neutralized surfaces.
        if (parseThemeSurfaces(map.get("surfaces")) != ThemeSurfaces::Tonal) scheme = scheme.neutralizeSurfaces();
        std::optional<QString> fontFamily;
        if (const Value& f = map.get("font_family"); !f.isNull()) fontFamily = QString::fromStdString(parseString(f));
        base = Theme::fromColorScheme(scheme, fontFamily, parseBool(map.get("use_material3"), true));
    }
    // This points into the local `base`, which must therefore stay alive and unmodified until the
    // last parser below has used it.
    const ThemeColors* baseColors = base.colors();

    // 3-7. Every other key overrides one part of one copy; colour names inside them
    // resolve against the base, not against colours this same map replaces.
    Theme theme = base;
    const std::optional<ColorScheme> scheme = parseColorScheme(map.get("color_scheme"), base.colorScheme);
    // Only the scheme itself is swapped. The canvas, scaffold, card and divider colours were
    // copied into their own fields when the base was generated, so they change only through their
    // own keys below.
    if (scheme) theme.colorScheme = *scheme;

    // Extensions start empty instead of from the base, so a parent's are not inherited: what this
    // map omits ends up unset.
    ThemeExtensions ext;
    if (const Map* overlay = mapAt(map, "system_overlay_style")) ext.systemOverlayStyle = *overlay;
    if (const Map* field = mapAt(map, "text_field_theme"))
        ext.textFieldTextStyle = parseThemeTextStyle(field->get("text_style"), baseColors);
    // A markdown theme that is not a map stores nothing rather than failing the page.
    if (const Map* md = map.get("markdown_theme").ifMap()) ext.markdown = *md;
    if (const Map* popup = mapAt(map, "popup_menu_theme"))
        ext.popupMenuBorderRadius = parseBorderRadius(popup->get("border_radius"));
    theme.extensions = std::move(ext);

    // The result is dereferenced unchecked, which relies on the parser returning a value whenever
    // it is given a default.
    theme.visualDensity = *parseVisualDensity(map.get("visual_density"), base.visualDensity);
    theme.materialTapTargetSize = parseMaterialTapTargetSize(map.get("material_tap_target_size"))
                                      .value_or(base.materialTapTargetSize);
    theme.pageTransitions = parsePageTransitions(map.get("page_transitions"), base.pageTransitions);
    // The base's text theme is passed as the default, and the copy is left alone if the parser
    // returns nothing. The primary text theme works the same way.
    if (auto t = parseTextTheme(map.get("text_theme"), baseColors, base.textTheme)) theme.textTheme = *t;
    if (auto t = parseTextTheme(map.get("primary_text_theme"), baseColors, base.primaryTextTheme))
        theme.primaryTextTheme = *t;
    // The empty default makes "no colour" distinguishable, so the base's colour survives when a
    // key yields none.
    for (const auto& [key, member] : kPlainColors)
        if (auto c = parseColor(map.get(key), baseColors, std::optional<QColor>())) theme.*member = *c;

    for (std::string_view key : kComponentKeys) {
        if (key == "input_decoration_theme") continue;  // applied last, below
        const Map* fields = mapAt(map, key);
        if (!fields) continue;
        // The popup menu's "border_radius" belongs to the popup menu button extension; the
        // typed menu theme has no such field.
        if (theme.components.overlay(key, *fields, baseColors)) continue;
        // Reached only when the typed themes did not take the key. The fields are stored as sent,
        // without resolving their colours.
        theme.componentMaps.overlay(key, *fields);
    }

    // 6. A replaced scheme brings its shadow colour along.
    if (scheme) theme.shadowColor = theme.colorScheme.shadow.isValid() ? theme.colorScheme.shadow : QColor(Qt::black);

    // 8. Input decorations go on last, so their colour names see the new scheme.
    if (const Map* fields = mapAt(map, "input_decoration_theme"))
        theme.componentMaps.overlay("input_decoration_theme", *fields);

    // 9. The iOS-style theme follows the finished Material one.
    theme.cupertinoOverride.reset();
    // The reset above matters because cupertinoThemeFrom copies the title style of an existing
    // override. Without it, a parent's title style would be carried over in place of the default
    // built by fixCupertinoTheme.
    theme.cupertinoOverride = fixCupertinoTheme(cupertinoThemeFrom(theme), theme);
    return theme;
}

CupertinoTheme cupertinoThemeFrom(const Theme& theme) {
    CupertinoTheme c;
    c.brightness = theme.brightness;
    c.primaryColor = theme.colorScheme.primary;
    c.primaryContrastingColor = theme.colorScheme.onPrimary;
    c.scaffoldBackgroundColor = theme.scaffoldBackgroundColor;
    // The iOS bar material: a nearly opaque light or dark grey.
    c.barBackgroundColor = QColor::fromRgba(theme.brightness == Brightness::Dark ? 0xF01D1D1D : 0xF0F9F9F9);
    // Keeps a title style that was already derived, so running both steps again on a finished
    // theme leads to the same result.
    if (theme.cupertinoOverride) c.navTitleTextStyle = theme.cupertinoOverride->navTitleTextStyle;
    return c;
}

// Takes its argument by value and returns the adjusted copy. The title's colour and the bar
// background are overwritten even if already set, so the grey chosen by cupertinoThemeFrom lasts
// only for callers that skip this step.
CupertinoTheme fixCupertinoTheme(CupertinoTheme cupertino, const Theme& theme) {
    ThemeTextStyle title;
    if (cupertino.navTitleTextStyle) {
        title = *cupertino.navTitleTextStyle;
    } else {
        // The iOS navigation title: system text font, 17 points, semi-bold, tight tracking.
        title.fontFamily = QStringLiteral("CupertinoSystemText");
        title.size = 17;
        title.weight = 600;
        title.letterSpacing = -0.41;
    }
    title.color = theme.colorScheme.onSurface;
    cupertino.navTitleTextStyle = title;
    cupertino.barBackgroundColor = theme.colorScheme.surface;
    cupertino.applyThemeToAll = true;
    return cupertino;
}

// parseTheme has already filled cupertinoOverride, so the title style travels through
// cupertinoThemeFrom and the outcome equals that override.
CupertinoTheme parseCupertinoTheme(const Value& value, std::optional<Brightness> brightness) {
    const Theme theme = parseTheme(value, brightness, nullptr);
    return fixCupertinoTheme(cupertinoThemeFrom(theme), theme);
}

}  // namespace qm
