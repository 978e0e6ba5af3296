/*
 * Converts between icon codes, names and glyphs through tables compiled into the program, and
 * holds the family names Qt reports for the icon fonts. iconCode finds a name by binary search and
 * packs its position into a code; iconGlyph unpacks such a code and reads the entry straight from
 * its position. Codes therefore stay valid only while the order of the tables is unchanged. Glyph
 * lookup needs no loaded font, but drawing needs a family name from registerIconFonts first.
 */
#include "parsers/icon_table.h"

#include <QDir>
#include <QFontDatabase>
#include <QStringList>

#include <algorithm>
#include <array>
#include <iterator>

namespace qm {
namespace {

// The two strings become string views without a null check, so a row has to hold a real string in
// each, empty at the least.
struct Entry {
    const char* name;
    unsigned char font;
    char32_t codepoint;
    const char* ligature;
};

// Generated data; see tools/icons/generate_icon_tables.py.
constexpr Entry kMaterial[] = {
#include "parsers/icons/material_icons.inc"
};
constexpr Entry kCupertino[] = {
#include "parsers/icons/cupertino_icons.inc"
};

struct Set {
    const Entry* begin;
    const Entry* end;
};

std::optional<Set> iconSet(int set) {
    switch (set) {
        case kMaterialIconSet: return Set{std::begin(kMaterial), std::end(kMaterial)};
        case kCupertinoIconSet: return Set{std::begin(kCupertino), std::end(kCupertino)};
        default: return std::nullopt;
    }
}

// Listed in the order of IconFont, whose values index both this array and families().
constexpr std::array<std::string_view, 5> kFontFiles = {
    "MaterialIcons-Regular.ttf", "MaterialIconsOutlined-Regular.ttf", "MaterialIconsRound-Regular.ttf",
    "MaterialIconsSharp-Regular.ttf", "CupertinoIcons-Regular.ttf"};

// Filled in on the UI thread by registerIconFonts, read by renderers on the same thread.
std::array<QString, kFontFiles.size()>& families() {
    static std::array<QString, kFontFiles.size()> f;
    return f;
}

}  // namespace

QString IconGlyph::text() const {
    if (codepoint != 0) return QString::fromUcs4(&codepoint, 1);
    return QString::fromLatin1(ligature.data(), static_cast<qsizetype>(ligature.size()));
}

std::optional<IconGlyph> iconGlyph(std::int64_t code) {
    // Rejecting bits above the low 24 keeps the set number within 0..255, so the cast to int below
    // loses nothing.
    if (code < 0 || (code & ~std::int64_t{0xFFFFFF}) != 0) return std::nullopt;
    const std::optional<Set> set = iconSet(static_cast<int>(code >> 16));
    if (!set) return std::nullopt;
    // For example, 0x20005 is index 5 of set 2.
    const auto index = static_cast<std::size_t>(code & 0xFFFF);
    if (index >= static_cast<std::size_t>(set->end - set->begin)) return std::nullopt;
    const Entry& e = set->begin[index];
    return IconGlyph{e.name, static_cast<IconFont>(e.font), e.codepoint, e.ligature};
}

std::optional<std::int64_t> iconCode(int set, std::string_view name) {
    const std::optional<Set> s = iconSet(set);
    if (!s) return std::nullopt;
    // Names are ASCII, so byte order is the code-unit order the tables are sorted in.
    const Entry* it = std::lower_bound(s->begin, s->end, name,
                                       [](const Entry& e, std::string_view n) { return std::string_view(e.name) < n; });
    // The search stops at the first name not less than the one asked for, which may be a different
    // name.
    if (it == s->end || std::string_view(it->name) != name) return std::nullopt;
    // The index has 16 bits, so a table past 65,536 entries would spill into the set number.
    return (std::int64_t{set} << 16) | (it - s->begin);
}

std::size_t iconSetSize(int set) {
    const std::optional<Set> s = iconSet(set);
    return s ? static_cast<std::size_t>(s->end - s->begin) : 0;
}

std::string_view iconFontFile(IconFont font) { return kFontFiles[static_cast<std::size_t>(font)]; }

bool registerIconFonts(const QString& directory) {
    bool all = true;
    const QDir dir(directory);
    for (std::size_t i = 0; i < kFontFiles.size(); ++i) {
        // A later call retries just the fonts that have not loaded yet.
        if (!families()[i].isEmpty()) continue;
        const QString file = QString::fromLatin1(kFontFiles[i].data(), static_cast<qsizetype>(kFontFiles[i].size()));
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (names.isEmpty()) {
            all = false;
            continue;
        }
        families()[i] = names.front();
    }
    return all;
}

QString iconFontFamily(IconFont font) { return families()[static_cast<std::size_t>(font)]; }

}  // namespace qm
