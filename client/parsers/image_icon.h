#pragma once
// Icon values: an integer code offered to the registered icon factories in order; the
// first one that knows the code gives the icon.

#include "core/control.h"
#include "parsers/icon_table.h"
#include "parsers/widget_state.h"
#include "protocol/value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace qm {

// One extension's icon factory: the icon of a code, or nothing when the code is not its own.
using IconFactory = std::function<std::optional<IconGlyph>(std::int64_t code)>;

// The built-in factory: the Material and iOS-style code tables.
std::optional<IconGlyph> builtinIconData(std::int64_t code);

// Null, a value that is no integer code, or a code no factory knows gives nothing.
std::optional<IconGlyph> parseIconData(const Value& value, const std::vector<IconFactory>& factories);
// With only the built-in factory.
std::optional<IconGlyph> parseIconData(const Value& value);

std::optional<WidgetStateValue<IconGlyph>> parseWidgetStateIcon(const Value& value,
                                                                const std::vector<IconFactory>& factories);

std::optional<IconGlyph> getIconData(const Control& c, std::string_view name,
                                     const std::vector<IconFactory>& factories);

}  // namespace qm
