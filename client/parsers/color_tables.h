#pragma once
// The named-colour data: plain, Material swatches, accent swatches and iOS system colours.

#include <QRgb>

#include <optional>
#include <string_view>

namespace qm::colortables {

// Whole-name lookups; `name` must already be lower case.
std::optional<QRgb> plainColor(std::string_view name);
std::optional<QRgb> iosSystemColor(std::string_view name);
// Swatch lookups by base name; `shade` 0 or an unknown shade gives the swatch's own colour.
std::optional<QRgb> materialSwatch(std::string_view base, int shade);
std::optional<QRgb> materialAccentSwatch(std::string_view base, int shade);
// Whether a lower-case name is a theme colour role.
bool isThemeRole(std::string_view lowerName);

}  // namespace qm::colortables
