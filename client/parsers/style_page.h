#pragma once
// Page-level style values: where the floating action button sits, and the system bars'
// overlay style.

#include "core/control.h"
#include "parsers/theme_colors.h"
#include "parsers/theme_enums.h"
#include "protocol/value.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>

#include <optional>
#include <string>
#include <string_view>

namespace qm {

// One of the toolkit's standard positions by name, or a custom offset measured back from
// the page's bottom-right corner.
struct FloatingActionButtonLocation {
    std::string name = "endFloat";  // empty for a custom offset
    std::optional<QPointF> offset;

    bool isCustom() const { return offset.has_value(); }
    // The button's top-left corner for a custom location on a page of `scaffold` size.
    QPointF topLeftIn(const QSizeF& scaffold) const;
    bool operator==(const FloatingActionButtonLocation&) const = default;
};

// An offset ({"x", "y"} or [x, y]) or a position name (any case); anything else "endFloat".
FloatingActionButtonLocation parseFloatingActionButtonLocation(const Value& value);

struct SystemUiOverlayStyle {
    std::optional<QColor> statusBarColor;
    std::optional<QColor> systemNavigationBarColor;
    std::optional<QColor> systemNavigationBarDividerColor;
    std::optional<bool> enforceSystemStatusBarContrast;
    std::optional<bool> enforceSystemNavigationBarContrast;
    std::optional<Brightness> statusBarBrightness;
    std::optional<Brightness> statusBarIconBrightness;
    std::optional<Brightness> systemNavigationBarIconBrightness;
    bool operator==(const SystemUiOverlayStyle&) const = default;
};

// Brightnesses default to `brightness` (status bar) and its opposite (icons). Null gives
// nothing; another kind than a map throws TypeError.
std::optional<SystemUiOverlayStyle> parseSystemUiOverlayStyle(const Value& value, const ThemeColors* theme,
                                                              std::optional<Brightness> brightness);

}  // namespace qm
