/*
 * Turns theme text into density and page-transition values. Text is lowercased once and compared
 * with lowercase names; the overloads taking a Value unwrap its string and hand it to the text
 * overloads, so both forms share one matching rule. The page-transition map reader calls the
 * transition parser once per platform, passing that platform's own fallback.
 */
#include "parsers/theme_basics.h"

#include "parsers/literals.h"

#include <cctype>
#include <string>

namespace qm {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for a negative int other than EOF, so a char from a UTF-8 byte
    // above 127 must become unsigned first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct TransitionName {
    std::string_view name;
    PageTransition value;
};

// Names must be lowercase here: the lookup lowercases the incoming text but not the table, so an
// entry spelled "fadeUpwards" could not match.
constexpr TransitionName kTransitions[] = {
    {"fadeupwards", PageTransition::FadeUpwards}, {"openupwards", PageTransition::OpenUpwards},
    {"cupertino", PageTransition::Cupertino},     {"zoom", PageTransition::Zoom},
    {"none", PageTransition::None},               {"predictive", PageTransition::Predictive},
    {"fadeforwards", PageTransition::FadeForwards},
};

}  // namespace

std::optional<VisualDensity> parseVisualDensity(std::string_view text, std::optional<VisualDensity> defaultValue) {
    const std::string key = lower(text);
    if (key == "adaptiveplatformdensity") return VisualDensity::adaptivePlatformDensity();
    if (key == "comfortable") return VisualDensity::comfortable();
    if (key == "compact") return VisualDensity::compact();
    if (key == "standard") return VisualDensity::standard();
    return defaultValue;
}

std::optional<VisualDensity> parseVisualDensity(const Value& value, std::optional<VisualDensity> defaultValue) {
    const std::string* text = value.ifString();
    return text ? parseVisualDensity(std::string_view(*text), defaultValue) : defaultValue;
}

PageTransition parseTransitionsBuilder(std::string_view text, PageTransition defaultValue) {
    const std::string key = lower(text);
    for (const TransitionName& t : kTransitions)
        if (t.name == key) return t.value;
    return defaultValue;
}

PageTransition parseTransitionsBuilder(const Value& value, PageTransition defaultValue) {
    const std::string* text = value.ifString();
    return text ? parseTransitionsBuilder(std::string_view(*text), defaultValue) : defaultValue;
}

PageTransitions parsePageTransitions(const Value& value, const PageTransitions& defaultValue) {
    const Map* map = expectMap(value, "page_transitions");
    if (!map) return defaultValue;
    // The initial values do not survive: all five fields are assigned below. An empty map
    // therefore gives Zoom on macos, although a fresh PageTransitions holds Cupertino there.
    PageTransitions out;
    out.android = parseTransitionsBuilder(map->get("android"), PageTransition::FadeUpwards);
    out.ios = parseTransitionsBuilder(map->get("ios"), PageTransition::Cupertino);
    out.linuxDesktop = parseTransitionsBuilder(map->get("linux"), PageTransition::Zoom);
    out.macos = parseTransitionsBuilder(map->get("macos"), PageTransition::Zoom);
    out.windows = parseTransitionsBuilder(map->get("windows"), PageTransition::Zoom);
    return out;
}

}  // namespace qm
