#pragma once
// Icon codes to glyphs. A code is (set << 16) | index: set 1 is the Material icons (every
// base icon and its "_outlined", "_rounded", "_sharp" styles), set 2 the iOS-style icons.
// Within a set the index follows the code-unit order of the names, the order the backend
// computes its codes from (python/ruvo/icons/*.txt carry the same lists).

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qm {

enum class IconFont : std::uint8_t { Material, MaterialOutlined, MaterialRound, MaterialSharp, Cupertino };

inline constexpr int kMaterialIconSet = 1;
inline constexpr int kCupertinoIconSet = 2;

struct IconGlyph {
    std::string_view name;
    IconFont font = IconFont::Material;
    char32_t codepoint = 0;       // 0 when the font reaches the glyph only by ligature
    std::string_view ligature;    // the text the font turns into the glyph, when codepoint is 0

    // What to draw in the icon's font to get the glyph.
    QString text() const;
    bool operator==(const IconGlyph&) const = default;
};

// The glyph of an icon code; empty for an unknown set, an index past the end of its set
// or bits outside the set and index fields. Never throws.
std::optional<IconGlyph> iconGlyph(std::int64_t code);
// The code of an icon name in a set (exact spelling); empty when the set has no such icon.
std::optional<std::int64_t> iconCode(int set, std::string_view name);
std::size_t iconSetSize(int set);

// File of a font under client/parsers/icons/fonts/ (installed beside the program).
std::string_view iconFontFile(IconFont font);
// Loads the icon fonts from `directory` into the application's font database (needs a
// running QGuiApplication). Returns false when a font is missing or unreadable; fonts that
// did load stay usable. Safe to call again.
bool registerIconFonts(const QString& directory);
// The family to draw a font's icons with; empty until registerIconFonts loaded it.
QString iconFontFamily(IconFont font);

}  // namespace qm
