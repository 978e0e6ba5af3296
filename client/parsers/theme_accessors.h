#pragma once
// Theme reads of one named property of a Control: what the control theme wrapper, the
// page and renderers of density-aware controls call once per rebuild.

#include "core/control.h"
#include "parsers/theme.h"

#include <optional>
#include <string_view>

namespace qm {

// `parseTheme` of the property (null behaves as an empty map).
inline Theme getTheme(const Control& c, std::string_view name, std::optional<Brightness> brightness,
                      const Theme* parentTheme = nullptr) {
    return parseTheme(c.get(name), brightness, parentTheme);
}

inline CupertinoTheme getCupertinoTheme(const Control& c, std::string_view name,
                                        std::optional<Brightness> brightness) {
    return parseCupertinoTheme(c.get(name), brightness);
}

// No default: empty when the property is absent or names no brightness.
inline std::optional<Brightness> getBrightness(const Control& c, std::string_view name) {
    return parseBrightness(c.get(name));
}

// "theme_mode"; empty when absent or unknown.
inline std::optional<ThemeMode> getThemeMode(const Control& c) { return parseThemeMode(c.get("theme_mode")); }

// "visual_density"; empty when absent or unknown.
inline std::optional<VisualDensity> getVisualDensity(const Control& c) {
    return parseVisualDensity(c.get("visual_density"), std::nullopt);
}

}  // namespace qm
