#pragma once
// The small theme values renderers and the theme parser share: visual density and page
// transitions, with their name parsers. Brightness, theme mode and surfaces are in
// theme_enums.h.

#include "parsers/theme_enums.h"
#include "protocol/value.h"

#include <optional>
#include <string_view>

namespace qm {

// How much controls shrink from their standard size: 0 is standard, negative is denser.
struct VisualDensity {
    double horizontal = 0;
    double vertical = 0;

    static constexpr VisualDensity standard() { return {0, 0}; }
    static constexpr VisualDensity comfortable() { return {-1, -1}; }
    static constexpr VisualDensity compact() { return {-2, -2}; }
    // This client runs on desktops, where the platform's density is the compact one.
    static constexpr VisualDensity adaptivePlatformDensity() { return compact(); }

    bool operator==(const VisualDensity&) const = default;
};

// "standard", "comfortable", "compact", "adaptivePlatformDensity" (any case); anything
// else, or a value that is not text, gives the default.
std::optional<VisualDensity> parseVisualDensity(const Value& value, std::optional<VisualDensity> defaultValue);
std::optional<VisualDensity> parseVisualDensity(std::string_view text, std::optional<VisualDensity> defaultValue);

enum class PageTransition { FadeUpwards, OpenUpwards, Cupertino, Zoom, None, Predictive, FadeForwards };

// "fadeUpwards", "openUpwards", "cupertino", "zoom", "none", "predictive", "fadeForwards"
// (any case); anything else gives the default.
PageTransition parseTransitionsBuilder(const Value& value, PageTransition defaultValue);
PageTransition parseTransitionsBuilder(std::string_view text, PageTransition defaultValue);

// The page transition of each platform a theme names.
struct PageTransitions {
    PageTransition android = PageTransition::Zoom;
    PageTransition ios = PageTransition::Cupertino;
    PageTransition linuxDesktop = PageTransition::Zoom;  // not "linux": a GNU predefined macro
    PageTransition macos = PageTransition::Cupertino;
    PageTransition windows = PageTransition::Zoom;

    bool operator==(const PageTransitions&) const = default;
};

// A "page_transitions" map: null gives `defaultValue`; a map gives a new table in which
// every platform it does not name (or names wrongly) takes that platform's own default
// (fade-upwards on android, iOS slide on ios, zoom elsewhere), not the old value.
// A value that is not a map raises TypeError.
PageTransitions parsePageTransitions(const Value& value, const PageTransitions& defaultValue);

}  // namespace qm
