/*
 * Reads loosely typed values as numbers, booleans and text. The optional-returning readers take
 * the value's native kind first, then fall back to its text form through valueText and the decimal
 * readers; the overloads with a default only replace an empty result. Bad scalars therefore end
 * quietly as empty or the default, while expectMap goes through throwWrongKind and raises
 * TypeError.
 */
#include "parsers/literals.h"

#include "protocol/debug.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace qm {

namespace {

// Returns a view into the caller's buffer, so nothing is copied. The whitespace set is spelled out
// and does not depend on the C locale.
std::string_view trimmed(std::string_view s) noexcept {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// The sign is taken off by hand because from_chars rejects a leading plus, and it is multiplied
// back at the end, so "-Infinity" works too.
std::optional<double> readDecimalDouble(std::string_view text) noexcept {
    std::string_view s = trimmed(text);
    if (s.empty()) return std::nullopt;
    double sign = 1.0;
    std::string_view body = s;
    if (body.front() == '+' || body.front() == '-') {
        if (body.front() == '-') sign = -1.0;
        body.remove_prefix(1);
    }
    // from_chars accepts a minus itself, so without this test "+-5" would read as -5.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) return std::nullopt;
    if (body == "Infinity") return sign * std::numeric_limits<double>::infinity();
    if (body == "NaN") return std::numeric_limits<double>::quiet_NaN();
    // from_chars also takes "inf", "nan" and hexadecimal-free forms we do not want; allow
    // only digits, one point and an exponent.
    if (body.empty()) return std::nullopt;
    bool digits = false;
    for (char c : body) {
        if (c >= '0' && c <= '9') digits = true;
        else if (c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-') return std::nullopt;
    }
    // Text such as "." or "e+" passes the character filter but holds no number.
    if (!digits) return std::nullopt;
    double v = 0.0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    // from_chars stops at the first character it cannot use, so "1.5.2" or "1e" leaves a remainder
    // and is refused as a whole.
    if (end != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as an infinity, underflow as zero, like other decimal readers.
        bool negativeExponent = body.find("e-") != std::string_view::npos || body.find("E-") != std::string_view::npos;
        v = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return sign * v;
}

std::optional<std::int64_t> readDecimalInt(std::string_view text) noexcept {
    std::string_view s = trimmed(text);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    // Integer text beyond 64 bits is empty, not clamped: "9223372036854775808" is refused, whereas
    // parseInt clamps a real of that size.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string valueText(const Value& value) {
    if (const std::string* s = value.ifString()) return *s;
    return value.toString();
}

std::optional<double> parseDouble(const Value& value) {
    if (const double* d = value.ifDouble()) return *d;
    if (const std::int64_t* i = value.ifInt()) return static_cast<double>(*i);
    if (value.isNull()) return std::nullopt;
    // Compared before trimming and without a sign, so " inf" and "-inf" go on to
    // readDecimalDouble, which refuses them.
    if (const std::string* s = value.ifString(); s && equalsIgnoreCase(*s, "inf"))
        return std::numeric_limits<double>::infinity();
    return readDecimalDouble(valueText(value));
}

double parseDouble(const Value& value, double defaultValue) { return parseDouble(value).value_or(defaultValue); }

std::optional<std::int64_t> parseInt(const Value& value) {
    if (const std::int64_t* i = value.ifInt()) return *i;
    if (const double* d = value.ifDouble()) {
        if (!std::isfinite(*d)) return std::nullopt;
        // The upper bound below is 2^63, one more than the largest int64, so equality must clamp
        // as well; casting that value would be undefined.
        const double t = std::trunc(*d);
        // Out-of-range reals have no integer; clamp rather than invoke undefined behaviour.
        if (t >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        if (t <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(t);
    }
    if (value.isNull()) return std::nullopt;
    // Text gets no truncation: the real 2.5 gives 2, but the text "2.5" is empty.
    return readDecimalInt(valueText(value));
}

std::int64_t parseInt(const Value& value, std::int64_t defaultValue) { return parseInt(value).value_or(defaultValue); }

// Only null is empty. Text such as "yes" gives false, so a caller's default of true does not apply
// to it.
std::optional<bool> parseBool(const Value& value) {
    if (const bool* b = value.ifBool()) return *b;
    if (value.isNull()) return std::nullopt;
    return asciiLower(valueText(value)) == "true";
}

bool parseBool(const Value& value, bool defaultValue) { return parseBool(value).value_or(defaultValue); }

std::string parseString(const Value& value, std::string_view defaultValue) {
    if (value.isNull()) return std::string(defaultValue);
    return valueText(value);
}

// The message starts like "locale must be a map, got", then adds the kind and the value. It goes
// to debugPrint before the throw moves it away.
void throwWrongKind(const Value& value, std::string_view expected, std::string_view what) {
    std::string msg;
    msg.append(what).append(" must be ").append(expected).append(", got ");
    msg.append(Value::kindName(value.kind())).append(": ").append(value.toString());
    debugPrint(msg);
    throw TypeError(std::move(msg));
}

const Map* expectMap(const Value& value, std::string_view what) {
    if (value.isNull()) return nullptr;
    if (const Map* m = value.ifMap()) return m;
    throwWrongKind(value, "a map", what);
}

// Only A to Z change, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Folds case one character at a time instead of calling asciiLower, which allocates and could
// throw inside a noexcept function.
bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace qm
