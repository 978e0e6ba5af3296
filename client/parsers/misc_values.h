#pragma once
// Cursors, keys, locales, URLs, responsive numbers, flex factors and notched shapes.

#include "parsers/decoration.h"
#include "parsers/theme_colors.h"
#include "parsers/widget_state.h"
#include "protocol/value.h"

#include <QLocale>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm {

// A system cursor by name ("click", "resizeUpDown", ...; any case); nothing when unknown.
std::optional<Qt::CursorShape> parseMouseCursor(const Value& value);
std::optional<WidgetStateValue<Qt::CursorShape>> parseWidgetStateMouseCursor(const Value& value);

// In an inline namespace for the reason given in transform.h.
inline namespace values {

// The key the backend gives a control: a plain value key, or one that also marks the
// control as a scroll-to target.
struct ControlKey {
    enum class Kind { Value, Scroll };
    Kind kind = Kind::Value;
    Value value;
    static ControlKey valueKey(Value v) { return {Kind::Value, std::move(v)}; }
    static ControlKey scrollKey(Value v) { return {Kind::Scroll, std::move(v)}; }
    bool isScrollKey() const { return kind == Kind::Scroll; }
    // The text form scroll targets are registered under.
    std::string text() const { return value.toString(); }
    bool operator==(const ControlKey&) const = default;
    std::size_t hash() const { return value.hash() * 31 + static_cast<std::size_t>(kind); }
};

}  // namespace values

// Null: no key. {"_type": "value" | "scroll", "value"}: that kind of key; another "_type"
// throws TypeError("Unknown key type: ..."). Any other value is a value key of itself.
std::optional<ControlKey> parseKey(const Value& value);

struct Locale {
    std::string languageCode = "und";
    std::optional<std::string> countryCode;
    std::optional<std::string> scriptCode;

    QLocale toQLocale() const;
    // {"language_code", "country_code", "script_code"} with deprecated codes replaced
    // by their current forms ("iw" -> "he", "BU" -> "MM").
    Map toMap() const;
    bool operator==(const Locale&) const = default;
};

struct LocaleConfiguration {
    std::vector<Locale> supportedLocales;  // never empty
    std::optional<Locale> currentLocale;
    bool operator==(const LocaleConfiguration&) const = default;
};

// {"language_code", "country_code", "script_code"}; an empty language is "und".
std::optional<Locale> parseLocale(const Value& value, std::optional<Locale> defaultValue = std::nullopt);
// {"supported_locales", "current_locale"}; unsupported locales are dropped, and an empty
// result is en-US.
LocaleConfiguration parseLocaleConfiguration(const Value& value);

struct Url {
    std::string url;
    std::optional<std::string> target;  // "_blank" and the like
    QUrl toQUrl() const { return QUrl(QString::fromStdString(url)); }
    bool operator==(const Url&) const = default;
};

// Text: a URL without target; {"url", "target"}; anything else nothing.
std::optional<Url> parseUrl(const Value& value, std::optional<Url> defaultValue = std::nullopt);

// Breakpoint name -> number, in the backend's order; "" is the value below every breakpoint.
using ResponsiveNumber = std::vector<std::pair<std::string, double>>;

// A number v is {"": v}; a map gives its entries (values read as reals, default 0). The
// "" entry is added with `defaultValue` when missing.
ResponsiveNumber parseResponsiveNumber(const Value& value, double defaultValue);
// The number for `width` given breakpoints name -> minimum width. Throws TypeError
// ("Responsive number not found for width=...") when nothing applies.
double getBreakpointNumber(const ResponsiveNumber& numbers, const Map& breakpoints, double width);

// true: 1, false: 0, otherwise an integer flex factor (or the default).
std::int64_t parseExpand(const Value& value, std::int64_t defaultValue);

struct NotchedShape {
    enum class Kind { Circular, Auto };
    Kind kind = Kind::Circular;
    bool inverted = false;                // circular
    OutlinedBorder host{ShapeKind::ContinuousRectangle, BorderSide::none(), {}, 0.0};  // auto
    std::optional<OutlinedBorder> guest;  // auto
    bool operator==(const NotchedShape&) const = default;
};

// {"_type": "circular", "inverted"} or {"_type": "auto", "host", "guest"}; else the default.
std::optional<NotchedShape> parseNotchedShape(const Value& value, const ThemeColors* theme,
                                              std::optional<NotchedShape> defaultValue = std::nullopt);

}  // namespace qm
