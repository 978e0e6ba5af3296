/*
 * Turns protocol values into two page-level settings: where the floating button sits and how the
 * system bars are drawn. The location parser sorts its input into a known name, a custom offset or
 * the default, and topLeftIn is meant for the offset form. The overlay parser reads one map,
 * resolving colours through the theme and filling absent brightnesses from the one passed in.
 */
#include "parsers/style_page.h"

#include "parsers/color.h"
#include "parsers/literals.h"
#include "parsers/transform.h"

#include <array>

namespace qm {

namespace {

constexpr std::array<std::string_view, 18> kFabLocations = {
    "centerDocked", "centerFloat", "centerTop", "endContained", "endDocked", "endFloat",
    "endTop", "miniCenterDocked", "miniCenterFloat", "miniCenterTop", "miniEndFloat", "miniEndTop",
    "miniStartDocked", "miniStartFloat", "miniStartTop", "startDocked", "startFloat", "startTop",
};

// An unknown brightness stays unknown, so the icon fields that default to it stay empty too.
std::optional<Brightness> opposite(std::optional<Brightness> b) {
    if (!b) return std::nullopt;
    return *b == Brightness::Dark ? Brightness::Light : Brightness::Dark;
}

}  // namespace

// With offset (16, 24) on a 400 x 800 page the corner lands at (384, 776). The button's own size
// plays no part in the sum.
QPointF FloatingActionButtonLocation::topLeftIn(const QSizeF& scaffold) const {
    const QPointF o = offset.value_or(QPointF());
    return {scaffold.width() - o.x(), scaffold.height() - o.y()};
}

FloatingActionButtonLocation parseFloatingActionButtonLocation(const Value& value) {
    FloatingActionButtonLocation out;
    // A match stores the table's spelling, so "ENDTOP" becomes "endTop"; an unknown name leaves
    // the default in place.
    if (const std::string* name = value.ifString()) {
        for (std::string_view known : kFabLocations)
            if (equalsIgnoreCase(known, *name)) out.name = std::string(known);
        return out;
    }
    // A list needs two elements to count as an offset; a shorter one falls back to the default.
    const bool offsetShaped = value.isMap() || (value.isList() && value.asList().size() >= 2);
    if (!offsetShaped) return out;
    out.name.clear();
    out.offset = parseOffset(value);
    return out;
}

std::optional<SystemUiOverlayStyle> parseSystemUiOverlayStyle(const Value& value, const ThemeColors* theme,
                                                              std::optional<Brightness> brightness) {
    const Map* map = expectMap(value, "system overlay style");
    if (!map) return std::nullopt;
    const auto color = [&](std::string_view key) { return parseColor(map->get(key), theme, std::optional<QColor>()); };
    SystemUiOverlayStyle s;
    s.statusBarColor = color("status_bar_color");
    s.systemNavigationBarColor = color("system_navigation_bar_color");
    s.systemNavigationBarDividerColor = color("system_navigation_bar_divider_color");
    s.enforceSystemStatusBarContrast = parseBool(map->get("enforce_system_status_bar_contrast"));
    s.enforceSystemNavigationBarContrast = parseBool(map->get("enforce_system_navigation_bar_contrast"));
    s.statusBarBrightness = parseBrightness(map->get("status_bar_brightness"), brightness);
    s.statusBarIconBrightness = parseBrightness(map->get("status_bar_icon_brightness"), opposite(brightness));
    s.systemNavigationBarIconBrightness =
        parseBrightness(map->get("system_navigation_bar_icon_brightness"), opposite(brightness));
    return s;
}

}  // namespace qm
