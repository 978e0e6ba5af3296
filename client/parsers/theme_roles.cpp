/*
 * Turns role names into material roles, and roles into colours. themeRoleColor gets the role from
 * themeRoleOf, which folds the name in a stack buffer and looks it up in a table built from
 * material::roleName on first use. Colours that are not a ColorScheme, and schemes whose colour
 * for the role is invalid, go on to roleColor with the name as it was passed in.
 */
#include "parsers/theme_roles.h"

#include "parsers/color_scheme.h"

#include <array>
#include <string>
#include <unordered_map>

namespace qm {
namespace {

// Letters only, lower case, into a fixed buffer; names longer than any role fail.
constexpr std::size_t kMaxFolded = 40;

// The result is a view into the caller's buffer, so the buffer must outlive it. "on_Surface" gives
// "onsurface"; underscores take no room, and a 41st kept character fails.
std::optional<std::string_view> fold(std::string_view name, std::array<char, kMaxFolded>& buffer) {
    std::size_t n = 0;
    for (char c : name) {
        if (c == '_') continue;
        if (n == buffer.size()) return std::nullopt;
        buffer[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return std::string_view(buffer.data(), n);
}

const std::unordered_map<std::string_view, material::Role>& foldedRoles() {
    // Keys point into `names`, which lives as long as the map.
    static const auto* table = [] {
        // Filled in place and never resized, so the strings don't move and the map's views stay
        // valid.
        static std::array<std::string, material::kRoleCount> names;
        auto* map = new std::unordered_map<std::string_view, material::Role>();
        for (std::size_t i = 0; i < material::kRoleCount; ++i) {
            const auto role = static_cast<material::Role>(i);
            std::array<char, kMaxFolded> buffer{};
            names[i] = std::string(fold(material::roleName(role), buffer).value_or(std::string_view()));
            map->emplace(names[i], role);
        }
        return map;
    }();
    return *table;
}

}  // namespace

std::optional<material::Role> themeRoleOf(std::string_view name) {
    std::array<char, kMaxFolded> buffer{};
    const std::optional<std::string_view> key = fold(name, buffer);
    if (!key) return std::nullopt;
    const auto& roles = foldedRoles();
    const auto it = roles.find(*key);
    if (it == roles.end()) return std::nullopt;
    return it->second;
}

std::optional<QColor> themeRoleColor(const ThemeColors* colors, std::string_view name) {
    if (!colors) return std::nullopt;
    if (const auto* scheme = dynamic_cast<const ColorScheme*>(colors)) {
        const std::optional<material::Role> role = themeRoleOf(name);
        // With a scheme, an unknown name ends here and never reaches roleColor.
        if (!role) return std::nullopt;
        if (QColor c = scheme->role(*role); c.isValid()) return c;
    }
    return colors->roleColor(name);
}

}  // namespace qm
