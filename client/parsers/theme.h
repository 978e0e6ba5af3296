#pragma once
// A complete Material theme as the backend's theme maps describe it, and the iOS-style
// theme derived from it.
//
// A theme is never built key by key from nothing: parseTheme starts from a base (a parent
// theme, or a new one generated from a seed colour) and each key the map gives overrides
// one part of it. Themes are values; the page keeps its old theme object while a newly
// parsed one compares equal, so equality covers every field, extensions included.

#include "parsers/color_scheme.h"
#include "parsers/enums.h"
#include "parsers/geometry.h"
#include "parsers/theme_basics.h"
#include "parsers/theme_components.h"
#include "parsers/theme_enums.h"
#include "parsers/theme_text.h"
#include "protocol/value.h"

#include <QColor>
#include <QString>

#include <optional>
#include <string_view>

namespace qm {

// The Material blue swatch's primary shade, the seed of a theme that names none.
inline constexpr QRgb kDefaultThemeSeed = 0xFF2196F3;

// The theme extensions of our own that every parsed theme carries, empty where the map
// gave nothing.
struct ThemeExtensions {
    // "system_overlay_style": status and navigation bar colours and brightness (raw map;
    // read by the app bar and the view).
    std::optional<Map> systemOverlayStyle;
    // "text_field_theme"."text_style": merged under a text field's own style.
    std::optional<ThemeTextStyle> textFieldTextStyle;
    // "markdown_theme": a copy of the map, merged under a markdown control's style sheet.
    std::optional<Map> markdown;
    // "popup_menu_theme"."border_radius": used by popup menu buttons without their own.
    std::optional<BorderRadius> popupMenuBorderRadius;

    // Markdown maps compare in key order as well; the rest by value.
    bool operator==(const ThemeExtensions& other) const;
};

// The extensions `t` of the way from `a` to `b` during an animated theme change: the
// overlay style and the markdown sheet switch to b at once, the text field style and the
// popup menu radius blend (a missing radius blends from square corners).
ThemeExtensions lerpThemeExtensions(const ThemeExtensions& a, const ThemeExtensions& b, double t);

// The component theme keys a theme map may carry ("appbar_theme", ...), in no meaningful
// order. Each holds a map whose keys override single fields of the base's component theme.
bool isComponentThemeKey(std::string_view key);

// The component themes without a typed form yet (dialogs, sheets, snack bars, pickers,
// navigation, data tables, ...), kept as the maps the backend sent: for each component key,
// the base's fields with every non-null field of the newer map laid over them. The typed
// ones live in Theme::components.
struct ComponentThemes {
    Map byKey;

    // The merged override map of one component, or null when no theme in the chain gave one.
    const Map* get(std::string_view key) const;
    // Lays `fields` over the component's current map.
    void overlay(std::string_view key, const Map& fields);

    bool operator==(const ComponentThemes&) const = default;
};

// The iOS-style theme iOS-style widgets read.
struct CupertinoTheme {
    Brightness brightness = Brightness::Light;
    QColor primaryColor;
    QColor primaryContrastingColor;
    QColor scaffoldBackgroundColor;
    QColor barBackgroundColor;
    std::optional<ThemeTextStyle> navTitleTextStyle;
    bool applyThemeToAll = false;

    bool operator==(const CupertinoTheme&) const = default;
};

struct Theme {
    Brightness brightness = Brightness::Light;
    bool useMaterial3 = true;
    std::optional<QString> fontFamily;
    ColorScheme colorScheme;
    TextTheme textTheme;
    TextTheme primaryTextTheme;
    VisualDensity visualDensity = VisualDensity::adaptivePlatformDensity();
    MaterialTapTargetSize materialTapTargetSize = MaterialTapTargetSize::ShrinkWrap;  // desktop default
    PageTransitions pageTransitions;

    QColor splashColor, highlightColor, hoverColor, focusColor, unselectedWidgetColor, disabledColor;
    QColor canvasColor, scaffoldBackgroundColor, cardColor, dividerColor, hintColor, secondaryHeaderColor;
    QColor shadowColor;

    TypedComponentThemes components;
    ComponentThemes componentMaps;
    ThemeExtensions extensions;
    // The iOS-style theme derived from this one; set by parseTheme.
    std::optional<CupertinoTheme> cupertinoOverride;

    // A theme around a colour scheme with the toolkit's defaults for everything else.
    static Theme fromColorScheme(const ColorScheme& scheme, std::optional<QString> fontFamily = std::nullopt,
                                 bool useMaterial3 = true);

    // What colour names resolve against.
    const ThemeColors* colors() const { return &colorScheme; }

    bool operator==(const Theme&) const = default;
};

// `parseTheme`: the theme a map describes (null behaves as an empty map). With a parent
// theme the parent is the base and "color_scheme_seed", "surfaces", "font_family" and
// "use_material3" are ignored; without one a new theme is generated from the seed for
// `brightness` (light when empty). Never null; a key whose value has the wrong kind raises
// TypeError.
Theme parseTheme(const Value& value, std::optional<Brightness> brightness, const Theme* parentTheme = nullptr);

// The iOS-style theme whose values follow a Material theme.
CupertinoTheme cupertinoThemeFrom(const Theme& theme);
// Navigation titles in the scheme's on-surface colour (default title style when the theme
// has none), bars on the scheme's surface, and the theme applied to every iOS-style widget.
CupertinoTheme fixCupertinoTheme(CupertinoTheme cupertino, const Theme& theme);
// `parseCupertinoTheme`: parseTheme without a parent, then the two steps above.
CupertinoTheme parseCupertinoTheme(const Value& value, std::optional<Brightness> brightness);

// `neutralizeSurfaces` of a scheme (see ColorScheme::neutralizeSurfaces).
inline ColorScheme neutralizeSurfaces(const ColorScheme& scheme) { return scheme.neutralizeSurfaces(); }

}  // namespace qm
