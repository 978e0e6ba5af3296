// Icon codes: table order, lookups both ways, the shared name lists and the fonts.

#include "parsers/icon_table.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace qm {
namespace {

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string nameAt(std::int64_t code) {
    const std::optional<IconGlyph> g = iconGlyph(code);
    return g ? std::string(g->name) : "<none>";
}

TEST(IconTable, MaterialSetOrder) {
    const std::vector<std::string> start = {"abc", "abc_outlined", "abc_rounded", "abc_sharp", "ac_unit"};
    for (std::size_t i = 0; i < start.size(); ++i) EXPECT_EQ(nameAt(0x10000 + static_cast<std::int64_t>(i)), start[i]);
    const auto size = static_cast<std::int64_t>(iconSetSize(kMaterialIconSet));
    EXPECT_GT(size, 8800);
    EXPECT_EQ(nameAt(0x10000 + size - 1), "zoom_out_sharp");
    EXPECT_EQ(nameAt(0x10000 + size), "<none>");

    // Styles draw from their own font at the base's codepoint.
    const IconGlyph base = *iconGlyph(0x10000);
    const IconGlyph sharp = *iconGlyph(0x10003);
    EXPECT_EQ(base.font, IconFont::Material);
    EXPECT_EQ(sharp.font, IconFont::MaterialSharp);
    EXPECT_EQ(sharp.codepoint, base.codepoint);
    EXPECT_EQ(base.text(), QString(QChar(0xEB94)));
}

TEST(IconTable, CupertinoSetOrder) {
    const auto size = static_cast<std::int64_t>(iconSetSize(kCupertinoIconSet));
    EXPECT_GT(size, 1200);
    EXPECT_EQ(nameAt(0x20000 + size - 1), "zzz");
    const IconGlyph first = *iconGlyph(0x20000);
    EXPECT_EQ(first.font, IconFont::Cupertino);
    EXPECT_EQ(first.text(), QString::fromLatin1(first.ligature.data(), static_cast<qsizetype>(first.ligature.size())));
}

TEST(IconTable, CodesOutsideTheTablesGiveNothing) {
    for (std::int64_t code : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{0xFFFF}, std::int64_t{0x30000},
                              std::int64_t{0xFF0000}, std::int64_t{0x1000000} | 0x10000, std::int64_t{0x2FFFF},
                              std::int64_t{1} << 40})
        EXPECT_FALSE(iconGlyph(code)) << std::hex << code;
    EXPECT_FALSE(iconCode(kMaterialIconSet, "no_such_icon"));
    EXPECT_FALSE(iconCode(3, "abc"));
    EXPECT_EQ(iconSetSize(3), 0u);
}

// Every name maps back to its own code, so names are unique and sorted as the lookup needs.
// The lists the backend reads hold the same names in the same order.
TEST(IconTable, NamesAndCodesRoundTripAndMatchTheBackendLists) {
    struct Case {
        int set;
        const char* list;
    } cases[] = {{kMaterialIconSet, "/python/ruvo/icons/material.txt"},
                 {kCupertinoIconSet, "/python/ruvo/icons/cupertino.txt"}};
    for (const Case& c : cases) {
        const std::vector<std::string> names = readLines(std::string(QM_SOURCE_DIR) + c.list);
        ASSERT_EQ(names.size(), iconSetSize(c.set)) << c.list;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::int64_t code = (std::int64_t{c.set} << 16) | static_cast<std::int64_t>(i);
            ASSERT_EQ(nameAt(code), names[i]) << c.list << ":" << i + 1;
            ASSERT_EQ(iconCode(c.set, names[i]), code) << names[i];
        }
    }
    // Leading numbers are spelled out and reserved words escaped, so every name is an identifier.
    EXPECT_TRUE(iconCode(kMaterialIconSet, "ten_k"));
    EXPECT_TRUE(iconCode(kMaterialIconSet, "threed_rotation_sharp"));
    EXPECT_TRUE(iconCode(kMaterialIconSet, "class_"));
    EXPECT_FALSE(iconCode(kMaterialIconSet, "10k"));
}

TEST(IconTable, FontsLoadAndHoldTheGlyphs) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char arg0[] = "icon_table_test";
    char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);

    EXPECT_FALSE(registerIconFonts(QStringLiteral("/nonexistent")));
    ASSERT_TRUE(registerIconFonts(QStringLiteral(QM_SOURCE_DIR "/client/parsers/icons/fonts")));
    for (IconFont f : {IconFont::Material, IconFont::MaterialOutlined, IconFont::MaterialRound, IconFont::MaterialSharp,
                       IconFont::Cupertino})
        EXPECT_FALSE(iconFontFamily(f).isEmpty()) << iconFontFile(f);

    // Sample the Material set: every sampled code has its glyph in its font.
    const auto size = static_cast<std::int64_t>(iconSetSize(kMaterialIconSet));
    for (std::int64_t i = 0; i < size; i += 97) {
        const IconGlyph g = *iconGlyph(0x10000 + i);
        const QFontMetrics metrics(QFont(iconFontFamily(g.font)));
        EXPECT_TRUE(metrics.inFontUcs4(g.codepoint)) << g.name;
    }

    // The iOS-style font turns an icon's name into its one glyph.
    for (std::int64_t code : {std::int64_t{0x20000}, 0x20000 + static_cast<std::int64_t>(iconSetSize(2)) - 1}) {
        const IconGlyph g = *iconGlyph(code);
        QTextLayout layout(g.text(), QFont(iconFontFamily(g.font)));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        ASSERT_EQ(runs.size(), 1) << g.name;
        EXPECT_EQ(runs.front().glyphIndexes().size(), 1) << g.name;
    }
}

}  // namespace
}  // namespace qm
