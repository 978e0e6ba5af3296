#pragma once
// Literal property values: numbers, booleans, texts and lists, read with the
// wire's loose conversion rules (numbers may arrive as text, and so on).

#include "protocol/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Decimal real as the backend writes it: "1.5", "-2e3", "Infinity", "-NaN"...
// Surrounding whitespace is allowed; "inf"-style abbreviations are not. Empty when unreadable.
std::optional<double> readDecimalDouble(std::string_view text) noexcept;
// Decimal integer with an optional sign; surrounding whitespace allowed. Empty when unreadable.
std::optional<std::int64_t> readDecimalInt(std::string_view text) noexcept;

// The text form of a value, as a property read as text sees it ("3" for 3, "true" for true).
std::string valueText(const Value& value);

// A real, an integer, "inf" (any case) or decimal text; the default for null or unreadable text.
double parseDouble(const Value& value, double defaultValue);
std::optional<double> parseDouble(const Value& value);
// An integer, a real (truncated toward zero) or decimal text; the default otherwise.
std::int64_t parseInt(const Value& value, std::int64_t defaultValue);
std::optional<std::int64_t> parseInt(const Value& value);
// A boolean; any other non-null value is true exactly when its text is "true" in any case.
bool parseBool(const Value& value, bool defaultValue);
std::optional<bool> parseBool(const Value& value);
// The text form of any non-null value; the default for null.
std::string parseString(const Value& value, std::string_view defaultValue = {});

// A list converted element by element; empty (not an empty list) when the value is no list.
template <class F>
auto parseList(const Value& value, F&& converter) -> std::optional<std::vector<decltype(converter(value))>> {
    const List* list = value.ifList();
    if (!list) return std::nullopt;
    std::vector<decltype(converter(value))> out;
    out.reserve(list->size());
    for (const Value& e : *list) out.push_back(converter(e));
    return out;
}

// The map a property must hold; throws TypeError naming `what` when it holds something else.
// Null gives a null pointer.
const Map* expectMap(const Value& value, std::string_view what);

// Throws the TypeError for a value of the wrong kind.
[[noreturn]] void throwWrongKind(const Value& value, std::string_view expected, std::string_view what);

// Lower-case ASCII copy; names on the wire are compared without regard to case.
std::string asciiLower(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept;

}  // namespace qm
