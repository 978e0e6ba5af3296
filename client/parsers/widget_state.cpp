/*
 * Turns a raw wire value into per-state entries that a style field can later be resolved against.
 * The parseWidgetState functions pass a converter to getWidgetStateProperty, which gets its raw
 * pairs from widgetStateEntries and converts each one. Keys are normalised first and then looked
 * up in one fixed table of state names.
 */
#include "parsers/widget_state.h"

namespace qm {

namespace {

struct StateName {
    std::string_view name;
    WidgetState state;
};

// Names must stay lower case without spaces, because the lookup compares them exactly with a
// normalised key.
constexpr StateName kStateNames[] = {
    {"hovered", WidgetState::Hovered},   {"focused", WidgetState::Focused},
    {"pressed", WidgetState::Pressed},   {"dragged", WidgetState::Dragged},
    {"selected", WidgetState::Selected}, {"scrolledunder", WidgetState::ScrolledUnder},
    {"disabled", WidgetState::Disabled}, {"error", WidgetState::Error},
};

// Trims spaces and tabs only, then lowers the case: " Hovered" becomes "hovered".
std::string normalisedKey(std::string_view key) {
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    return asciiLower(key);
}

}  // namespace

std::optional<WidgetState> widgetStateFromName(std::string_view lowerName) {
    for (const StateName& s : kStateNames)
        if (s.name == lowerName) return s.state;
    return std::nullopt;
}

namespace detail {

std::vector<std::pair<std::optional<WidgetState>, Value>> widgetStateEntries(const Value& value) {
    std::vector<std::pair<std::optional<WidgetState>, Value>> out;
    const Map* map = value.ifMap();
    // A null value also lands here and becomes one stateless entry.
    if (!map || map->empty()) {
        out.emplace_back(std::nullopt, value);
        return out;
    }
    out.reserve(map->size());
    for (const auto& [key, raw] : *map) {
        const std::string k = normalisedKey(key);
        if (k == "default") {
            out.emplace_back(std::nullopt, raw);
        } else if (auto state = widgetStateFromName(k)) {
            out.emplace_back(state, raw);
        } else {
            // A map-shaped value given without states (a border side, a padding map).
            out.clear();
            // One foreign key undoes the whole split: {"hovered": 1, "width": 2} first yields a
            // Hovered entry, then drops it and returns the entire map as the default.
            out.emplace_back(std::nullopt, value);
            return out;
        }
    }
    return out;
}

}  // namespace detail

std::optional<WidgetStateValue<double>> parseWidgetStateDouble(const Value& value, std::optional<double> defaultDouble) {
    return getWidgetStateProperty<double>(value, [](const Value& v) { return parseDouble(v); }, defaultDouble);
}

std::optional<WidgetStateValue<bool>> parseWidgetStateBool(const Value& value, std::optional<bool> defaultBool) {
    return getWidgetStateProperty<bool>(value, [](const Value& v) { return parseBool(v); }, defaultBool);
}

std::optional<WidgetStateValue<QColor>> parseWidgetStateColor(const Value& value, const ThemeColors* theme,
                                                              std::optional<QColor> defaultColor) {
    // The theme pointer is used only during this call, since each entry is converted before the
    // function returns.
    return getWidgetStateProperty<QColor>(
        value, [theme](const Value& v) { return parseColor(v, theme, std::optional<QColor>()); }, defaultColor);
}

}  // namespace qm
