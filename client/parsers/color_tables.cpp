/*
 * Answers colour name lookups from the constant tables in color_tables.inc. Each table gets a hash
 * index on the first call that needs it, and later calls share that index. Matching is exact,
 * which is why callers must lower the case first.
 */
#include "parsers/color_tables.h"

#include <array>
#include <string>
#include <unordered_map>

namespace qm::colortables {

namespace {

struct NamedRgb {
    std::string_view name;
    QRgb rgb;
};

struct Shade {
    int shade = 0;
    QRgb rgb = 0;
};

struct Swatch {
    std::string_view name;
    QRgb primary;
    Shade shades[12];  // unused slots have shade 0
};

#include "parsers/color_tables.inc"

// If a name occurs twice in the table, emplace keeps the first entry.
template <std::size_t N>
std::unordered_map<std::string_view, QRgb> index(const NamedRgb (&table)[N]) {
    std::unordered_map<std::string_view, QRgb> m;
    m.reserve(N);
    for (const NamedRgb& e : table) m.emplace(e.name, e.rgb);
    return m;
}

// The index holds pointers to the table's entries, so the table must outlive it.
template <std::size_t N>
std::unordered_map<std::string_view, const Swatch*> index(const Swatch (&table)[N]) {
    std::unordered_map<std::string_view, const Swatch*> m;
    m.reserve(N);
    for (const Swatch& e : table) m.emplace(e.name, &e);
    return m;
}

std::optional<QRgb> find(const std::unordered_map<std::string_view, QRgb>& m, std::string_view name) {
    auto it = m.find(name);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

std::optional<QRgb> findSwatch(const std::unordered_map<std::string_view, const Swatch*>& m, std::string_view base,
                               int shade) {
    auto it = m.find(base);
    if (it == m.end()) return std::nullopt;
    // Without this test, shade 0 would match an unused slot and return that slot's colour instead
    // of the primary one.
    if (shade != 0)
        for (const Shade& s : it->second->shades)
            if (s.shade == shade) return s.rgb;
    return it->second->primary;
}

}  // namespace

std::optional<QRgb> plainColor(std::string_view name) {
    // A function-local static is built once, even when several threads make the first call
    // together.
    static const auto table = index(kPlain);
    return find(table, name);
}

std::optional<QRgb> iosSystemColor(std::string_view name) {
    static const auto table = index(kIosSystem);
    return find(table, name);
}

std::optional<QRgb> materialSwatch(std::string_view base, int shade) {
    static const auto table = index(kSwatches);
    return findSwatch(table, base, shade);
}

std::optional<QRgb> materialAccentSwatch(std::string_view base, int shade) {
    static const auto table = index(kAccentSwatches);
    // Accent swatches are keyed by the whole name ("redaccent").
    return findSwatch(table, base, shade);
}

// Scans the list in order without an index, and stops at the first match.
bool isThemeRole(std::string_view lowerName) {
    for (std::string_view r : kThemeRoles)
        if (r == lowerName) return true;
    return false;
}

}  // namespace qm::colortables
