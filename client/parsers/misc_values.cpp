/*
 * Turns loosely typed property values into cursors, control keys, locales, links, width-dependent
 * numbers and notched shapes. The parsers build on the readers in literals but differ on bad
 * input: some give an empty result or the default, others throw TypeError. Two groups work in
 * steps: parseLocaleConfiguration filters what parseLocale reads, and parseResponsiveNumber makes
 * the list that getBreakpointNumber later resolves for a width.
 */
#include "parsers/misc_values.h"

#include "parsers/literals.h"

#include <string_view>

namespace qm {

namespace {

struct CursorName {
    std::string_view name;
    Qt::CursorShape shape;
};

// Qt has fewer shapes than there are cursor names; near equivalents stand in.
constexpr CursorName kCursors[] = {
    {"alias", Qt::DragLinkCursor},
    {"allScroll", Qt::SizeAllCursor},
    {"basic", Qt::ArrowCursor},
    {"cell", Qt::CrossCursor},
    {"click", Qt::PointingHandCursor},
    {"contextMenu", Qt::ArrowCursor},
    {"copy", Qt::DragCopyCursor},
    {"disappearing", Qt::ArrowCursor},
    {"forbidden", Qt::ForbiddenCursor},
    {"grab", Qt::OpenHandCursor},
    {"grabbing", Qt::ClosedHandCursor},
    {"help", Qt::WhatsThisCursor},
    {"move", Qt::SizeAllCursor},
    {"noDrop", Qt::ForbiddenCursor},
    {"none", Qt::BlankCursor},
    {"precise", Qt::CrossCursor},
    {"progress", Qt::BusyCursor},
    {"resizeColumn", Qt::SplitHCursor},
    {"resizeDown", Qt::SizeVerCursor},
    {"resizeDownLeft", Qt::SizeBDiagCursor},
    {"resizeDownRight", Qt::SizeFDiagCursor},
    {"resizeLeft", Qt::SizeHorCursor},
    {"resizeLeftRight", Qt::SizeHorCursor},
    {"resizeRight", Qt::SizeHorCursor},
    {"resizeRow", Qt::SplitVCursor},
    {"resizeUp", Qt::SizeVerCursor},
    {"resizeUpDown", Qt::SizeVerCursor},
    {"resizeUpLeft", Qt::SizeFDiagCursor},
    {"resizeUpLeftDownRight", Qt::SizeFDiagCursor},
    {"resizeUpRight", Qt::SizeBDiagCursor},
    {"resizeUpRightDownLeft", Qt::SizeBDiagCursor},
    {"text", Qt::IBeamCursor},
    {"verticalText", Qt::IBeamCursor},
    {"wait", Qt::WaitCursor},
    {"zoomIn", Qt::CrossCursor},
    {"zoomOut", Qt::CrossCursor},
};

// Treats empty text like null, so a country or script sent as "" counts as absent and adds no
// stray underscore in toQLocale.
std::optional<std::string> nonEmptyText(const Value& v) {
    if (v.isNull()) return std::nullopt;
    std::string s = valueText(v);
    if (s.empty()) return std::nullopt;
    return s;
}

// Swaps retired language codes for their current ones, such as "iw" for "he". The match is exact,
// so "IW" passes through unchanged.
std::string currentLanguage(const std::string& code) {
    static constexpr std::pair<std::string_view, std::string_view> replaced[] = {
        {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
    };
    for (auto [old, now] : replaced)
        if (code == old) return std::string(now);
    return code;
}

// The same for withdrawn country codes, for example "DD" to "DE"; only upper-case codes match.
std::string currentCountry(const std::string& code) {
    static constexpr std::pair<std::string_view, std::string_view> replaced[] = {
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
    };
    for (auto [old, now] : replaced)
        if (code == old) return std::string(now);
    return code;
}

bool isSupported(const Locale& locale) {
    // A language Qt has no data for cannot be localised by any of our widget sets.
    const QLocale q = locale.toQLocale();
    // QLocale falls back to the C locale for a language it does not know, so that result marks the
    // language as unsupported.
    return q.language() != QLocale::C && q.language() != QLocale::AnyLanguage;
}

}  // namespace

// Unknown names and values that aren't text are empty, not an error, which leaves the choice of
// cursor to the caller.
std::optional<Qt::CursorShape> parseMouseCursor(const Value& value) {
    const std::string* s = value.ifString();
    if (!s) return std::nullopt;
    for (const CursorName& c : kCursors)
        if (equalsIgnoreCase(c.name, *s)) return c.shape;
    return std::nullopt;
}

std::optional<WidgetStateValue<Qt::CursorShape>> parseWidgetStateMouseCursor(const Value& value) {
    return getWidgetStateProperty<Qt::CursorShape>(value, [](const Value& v) { return parseMouseCursor(v); });
}

// A map counts as a tagged key only if it has "_type"; any other map, like a plain number or text,
// is itself the key. So 5 becomes a Value key holding 5, while a "_type" of "scroll" gives a
// Scroll key. An unknown tag throws.
std::optional<ControlKey> parseKey(const Value& value) {
    if (value.isNull()) return std::nullopt;
    if (const Map* m = value.ifMap(); m && m->contains("_type")) {
        const std::string type = valueText(m->get("_type"));
        if (type == "value") return ControlKey{ControlKey::Kind::Value, m->get("value")};
        if (type == "scroll") return ControlKey{ControlKey::Kind::Scroll, m->get("value")};
        throw TypeError("Unknown key type: " + type);
    }
    return ControlKey{ControlKey::Kind::Value, value};
}

// The script must come before the country, as in "zh_Hant_TW", for QLocale to read the name.
QLocale Locale::toQLocale() const {
    std::string name = languageCode;
    if (scriptCode) name += "_" + *scriptCode;
    if (countryCode) name += "_" + *countryCode;
    return QLocale(QString::fromStdString(name));
}

// Retired codes are replaced only on the way out; the stored fields keep what was received.
// Missing parts are written as null, so the three keys are present in every result.
Map Locale::toMap() const {
    return Map{{"language_code", currentLanguage(languageCode)},
               {"country_code", countryCode ? Value(currentCountry(*countryCode)) : Value()},
               {"script_code", scriptCode ? Value(*scriptCode) : Value()}};
}

std::optional<Locale> parseLocale(const Value& value, std::optional<Locale> defaultValue) {
    if (value.isNull()) return defaultValue;
    const Map* m = expectMap(value, "locale");
    Locale l;
    // A locale without a language still parses and gets "und", the standard code for an
    // undetermined language.
    l.languageCode = nonEmptyText(m->get("language_code")).value_or("und");
    l.countryCode = nonEmptyText(m->get("country_code"));
    l.scriptCode = nonEmptyText(m->get("script_code"));
    return l;
}

LocaleConfiguration parseLocaleConfiguration(const Value& value) {
    LocaleConfiguration config;
    if (const Map* m = expectMap(value, "locale configuration")) {
        // Null and unsupported entries are dropped, but an entry of another kind than a map makes
        // parseLocale throw and ends the whole parse. A "supported_locales" that is no list is
        // ignored.
        if (const List* list = m->get("supported_locales").ifList())
            for (const Value& e : *list)
                if (auto l = parseLocale(e); l && isSupported(*l)) config.supportedLocales.push_back(*l);
        // Not passed through isSupported, so the current locale may be one that the list above
        // left out.
        config.currentLocale = parseLocale(m->get("current_locale"));
    }
    // Keeps the list from ever being empty, even for a null configuration.
    if (config.supportedLocales.empty()) config.supportedLocales.push_back(Locale{"en", "US", std::nullopt});
    return config;
}

// Plain text is a link without a target. A map needs a non-null "url", or the default is returned;
// an empty "target" counts as none.
std::optional<Url> parseUrl(const Value& value, std::optional<Url> defaultValue) {
    if (const std::string* s = value.ifString()) return Url{*s, std::nullopt};
    if (const Map* m = value.ifMap()) {
        const Value& url = m->get("url");
        if (url.isNull()) return defaultValue;
        return Url{valueText(url), nonEmptyText(m->get("target"))};
    }
    return defaultValue;
}

// Produces pairs of breakpoint name and number that include an entry named "", the value for
// widths below every breakpoint. With a default of 12, a map holding only "md" as 6 gives "md" 6
// and "" 12.
ResponsiveNumber parseResponsiveNumber(const Value& value, double defaultValue) {
    ResponsiveNumber out;
    if (value.isNull()) {
        out.emplace_back("", defaultValue);
    } else if (const Map* m = value.ifMap()) {
        bool hasBase = false;
        for (const auto& [key, v] : *m) {
            // An unreadable number inside the map becomes 0, not defaultValue, which serves only
            // as the missing base.
            out.emplace_back(key, parseDouble(v, 0.0));
            hasBase = hasBase || key.empty();
        }
        if (!hasBase) out.emplace_back("", defaultValue);
    } else if (auto n = parseDouble(value); n && value.isNumber()) {
        out.emplace_back("", *n);
    } else {
        // Readable text is not enough to avoid this: the value must also pass isNumber.
        throwWrongKind(value, "a number or a map", "responsive number");
    }
    return out;
}

// Picks the entry with the largest minimum that still fits the width, whatever the list order.
// With "" as 12, "sm" as 6 from 576 and "md" as 4 from 768, a width of 800 gives 4, 600 gives 6
// and 500 gives 12.
double getBreakpointNumber(const ResponsiveNumber& numbers, const Map& breakpoints, double width) {
    // The "" value holds below every breakpoint; a later entry wins at an equal minimum.
    std::optional<double> result;
    // Starting at zero means a breakpoint with a negative minimum is never chosen.
    double bestMin = 0.0;
    for (const auto& [name, v] : numbers)
        if (name.empty()) result = v;
    for (const auto& [name, v] : numbers) {
        if (name.empty()) continue;
        const Value& bp = breakpoints.get(name);
        const auto min = parseDouble(bp);
        // Names missing from the breakpoints, or without a readable minimum, are skipped without
        // an error.
        if (!min || bp.isNull()) continue;
        if (*min <= width && *min >= bestMin) {
            result = v;
            bestMin = *min;
        }
    }
    // Happens only for a list without a "" entry, so never for one straight from
    // parseResponsiveNumber.
    if (!result) {
        Map shown;
        for (const auto& [name, v] : numbers) shown.set(name, v);
        throw TypeError("Responsive number not found for width=" + formatDouble(width) + ": " + Value(shown).toString());
    }
    return *result;
}

// Booleans are handled first because parseInt would try to read their text as digits and fall back
// to the default.
std::int64_t parseExpand(const Value& value, std::int64_t defaultValue) {
    if (const bool* b = value.ifBool()) return *b ? 1 : 0;
    return parseInt(value, defaultValue);
}

// A missing or unknown "_type" gives the default instead of throwing as parseKey does.
std::optional<NotchedShape> parseNotchedShape(const Value& value, const ThemeColors* theme,
                                              std::optional<NotchedShape> defaultValue) {
    const Map* m = value.ifMap();
    if (!m) return defaultValue;
    const std::string type = valueText(m->get("_type"));
    NotchedShape shape;
    if (type == "circular") {
        shape.kind = NotchedShape::Kind::Circular;
        shape.inverted = parseBool(m->get("inverted"), false);
    } else if (type == "auto") {
        shape.kind = NotchedShape::Kind::Auto;
        // An unreadable host leaves the shape's initial host in place, while an unreadable guest
        // is stored as empty.
        if (auto host = parseOutlinedBorder(m->get("host"), theme)) shape.host = *host;
        shape.guest = parseOutlinedBorder(m->get("guest"), theme);
    } else {
        return defaultValue;
    }
    return shape;
}

}  // namespace qm
