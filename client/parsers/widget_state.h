#pragma once
// State-dependent values: a style field that differs by interaction state, given
// on the wire as {"hovered": ..., "pressed": ..., "default": ...}. The backend's key
// order is the precedence when several states hold at once.

#include "parsers/color.h"
#include "parsers/literals.h"
#include "protocol/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

enum class WidgetState : std::uint8_t { Hovered, Focused, Pressed, Dragged, Selected, ScrolledUnder, Disabled, Error };

// A set of interaction states.
class WidgetStates {
public:
    constexpr WidgetStates() = default;
    constexpr WidgetStates(std::initializer_list<WidgetState> states) {
        for (WidgetState s : states) bits_ |= bit(s);
    }
    constexpr bool contains(WidgetState s) const { return (bits_ & bit(s)) != 0; }
    constexpr WidgetStates& add(WidgetState s) { bits_ |= bit(s); return *this; }
    constexpr WidgetStates& remove(WidgetState s) { bits_ &= static_cast<std::uint8_t>(~bit(s)); return *this; }
    constexpr bool empty() const { return bits_ == 0; }
    bool operator==(const WidgetStates&) const = default;

private:
    static constexpr std::uint8_t bit(WidgetState s) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(s)); }
    std::uint8_t bits_ = 0;
};

// The state a trimmed, lower-cased key names ("scrolledunder"), if any.
std::optional<WidgetState> widgetStateFromName(std::string_view lowerName);

template <class T>
class WidgetStateValue {
public:
    struct Entry {
        std::optional<WidgetState> state;  // empty for "default"
        std::optional<T> value;
        bool operator==(const Entry&) const = default;
    };

    WidgetStateValue() = default;
    WidgetStateValue(std::vector<Entry> entries, std::optional<T> defaultValue)
        : entries_(std::move(entries)), default_(std::move(defaultValue)) {}

    // The first entry (in wire order) whose state is current; else "default"; else the default value.
    std::optional<T> resolve(WidgetStates current) const {
        for (const Entry& e : entries_)
            if (e.state && current.contains(*e.state) && e.value) return e.value;
        for (const Entry& e : entries_)
            if (!e.state && e.value) return e.value;
        return default_;
    }

    const std::vector<Entry>& entries() const { return entries_; }
    const std::optional<T>& defaultValue() const { return default_; }
    bool operator==(const WidgetStateValue&) const = default;

private:
    std::vector<Entry> entries_;
    std::optional<T> default_;
};

// The names other code knows these by.
template <class T>
using WidgetStateFromJSON = WidgetStateValue<T>;

namespace detail {
// Splits a raw state value into (state or default, raw entry) pairs, following the
// wire rules: non-maps, empty maps and maps with any non-state key are one "default".
std::vector<std::pair<std::optional<WidgetState>, Value>> widgetStateEntries(const Value& value);
}  // namespace detail

// Null gives nothing (the toolkit's own default applies). `converter` maps a raw entry to
// std::optional<T>.
template <class T, class F>
std::optional<WidgetStateValue<T>> getWidgetStateProperty(const Value& value, F&& converter,
                                                          std::optional<T> defaultValue = std::nullopt) {
    if (value.isNull()) return std::nullopt;
    std::vector<typename WidgetStateValue<T>::Entry> entries;
    for (auto& [state, raw] : detail::widgetStateEntries(value))
        entries.push_back({state, std::optional<T>(converter(raw))});
    return WidgetStateValue<T>(std::move(entries), std::move(defaultValue));
}

std::optional<WidgetStateValue<double>> parseWidgetStateDouble(const Value& value,
                                                               std::optional<double> defaultDouble = std::nullopt);
std::optional<WidgetStateValue<bool>> parseWidgetStateBool(const Value& value,
                                                           std::optional<bool> defaultBool = std::nullopt);
std::optional<WidgetStateValue<QColor>> parseWidgetStateColor(const Value& value, const ThemeColors* theme,
                                                              std::optional<QColor> defaultColor = std::nullopt);

}  // namespace qm
