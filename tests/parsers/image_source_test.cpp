/*
 * Follows an image value from raw input to something that can be shown: ResolvedAssetSource::from
 * sorts it into bytes, a URI, nothing or an error, getAssetSrc turns a URI into a file path or a
 * URL, and planImage adds the caller's options to give the kind of drawing. The tests supply the
 * file check as a function, so they decide which paths exist. Further tests take providers, fades,
 * filters, blurs and icon codes from loose values. The SVG file cache is shared by the whole
 * process, so its test compares sizes before and after instead of expecting a fixed count.
 */
#include "parsers/image_filters.h"
#include "parsers/image_icon.h"
#include "parsers/image_source.h"
#include "parsers/image_svg_cache.h"

#include <gtest/gtest.h>

#include <set>

namespace qm {
namespace {

using Kind = ResolvedAssetSource::Kind;

// A literal arrives through string_view, which stops at the first NUL, so "PNG" gives three bytes
// with no terminator.
Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(ImageSource, ResolvesRawSources) {
    struct Case {
        const char* name;
        Value src;
        Kind kind;
        std::string uri;
        Bytes bytes;
    };
    // Plain text is the ambiguous input, because letters and '/' are also Base64 characters.
    // "aGVsbG8=" has eight characters and decodes to "hello", while "images/logo" has eleven,
    // which is no multiple of four, and must stay a URI. Blank text and empty lists count as Empty
    // rather than Error.
    const Case cases[] = {
        {"byte array", Value(bytesOf("PNG")), Kind::Bytes, "", bytesOf("PNG")},
        {"empty byte array", Value(Bytes{}), Kind::Empty, "", {}},
        {"integer list", List{1, 2, 255}, Kind::Bytes, "", Bytes{1, 2, 255}},
        {"empty list", List{}, Kind::Empty, "", {}},
        {"Base64", "aGVsbG8=", Kind::Bytes, "", bytesOf("hello")},
        {"data URL", "data:image/png;base64,aGVsbG8=", Kind::Bytes, "", bytesOf("hello")},
        {"relative file", "images/logo.png", Kind::Uri, "images/logo.png", {}},
        {"no dot, not Base64", "images/logo", Kind::Uri, "images/logo", {}},
        {"web URL", " https://example.org/a.png ", Kind::Uri, "https://example.org/a.png", {}},
        {"www", "www.example.org/a.png", Kind::Uri, "www.example.org/a.png", {}},
        {"absolute path", "/srv/app/img.png", Kind::Uri, "/srv/app/img.png", {}},
        {"blank", "   ", Kind::Empty, "", {}},
        {"null", Value(), Kind::Empty, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResolvedAssetSource r = ResolvedAssetSource::from(c.src);
        // A wrong kind leaves the whole test, not just this row, because the uri and bytes
        // compared below mean something only for the right kind.
        ASSERT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.uri, c.uri);
        if (c.kind == Kind::Bytes) {
            EXPECT_EQ(r.byteArray(), c.bytes);
        }
    }
    // A lone integer is an error although a list of integers is valid bytes, and one element that
    // is not an integer spoils the whole list.
    const ResolvedAssetSource number = ResolvedAssetSource::from(42);
    EXPECT_EQ(number.kind, Kind::Error);
    EXPECT_EQ(number.error, "int is not a supported source type.");
    EXPECT_EQ(ResolvedAssetSource::from(List{1, "x"}).kind, Kind::Error);
}

TEST(ImageSource, ResolvesAssetPaths) {
    const std::set<std::string> files{"/data/photo.png"};
    // Holds files by reference, so the set has to outlive the function. It makes /data/photo.png
    // the one path that exists.
    const FileExists exists = [&files](const std::string& p) { return files.count(p) > 0; };
    const QUrl page("http://localhost:8550/app");
    struct Case {
        const char* uri;
        const char* assets;
        std::string path;
        bool isFile;
    };
    // With no assets directory, a leading slash is settled by the file check: /data/photo.png
    // exists and stays a file, while /img/a.png?v=2 does not and is appended to the page, keeping
    // its /app part, which ordinary URL resolution would drop. With an assets directory the path
    // is joined to it without having to exist, so isFile tells how to load the source, not that it
    // is there. Backslashes become slashes, and a separator at the end of the directory is not
    // doubled.
    const Case cases[] = {
        {"https://example.org/a.png", "/assets", "https://example.org/a.png", false},
        {"file:///tmp/a.png", "/assets", "file:///tmp/a.png", false},
        {"/data/photo.png", "", "/data/photo.png", true},
        {"img/a.png", "", "http://localhost:8550/app/img/a.png", false},
        {"/img/a.png?v=2", "", "http://localhost:8550/app/img/a.png?v=2", false},
        {"//cdn.example.org/a.png", "", "//cdn.example.org/a.png", false},
        {"img/a.png", "/srv/assets", "/srv/assets/img/a.png", true},
        {"/img\\a.png", "C:\\app\\assets\\", "C:/app/assets/img/a.png", true},
        {"C:\\pics\\a.png", "/srv/assets", "/srv/assets/C:/pics/a.png", true},  // a drive letter is no URL scheme
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(getAssetSrc(c.uri, page, c.assets, exists), (AssetSource{c.path, c.isFile}));
    }
}

TEST(ImageSource, PlansWhatToShow) {
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\"/>";
    const FileExists none = [](const std::string&) { return false; };
    const QUrl page("http://localhost/");
    // The same red tint goes into every row, so the rows differ only in their source and show
    // which kinds turn the tint into a filter.
    ImageOptions tinted;
    tinted.color = QColor(255, 0, 0);

    struct Case {
        const char* name;
        Value src;
        ImagePlan::Kind kind;
        std::string errorTitle;
    };
    // The extension is matched without regard to case ("a.SVG") and with the query left aside
    // ("a.svg?x=1"). Bytes and inline text have no name to go by, so their content has to show
    // that they are SVG.
    const Case cases[] = {
        {"svg bytes", Value(bytesOf(svg)), ImagePlan::Kind::SvgBytes, ""},
        {"raster bytes", Value(bytesOf("\x89PNG")), ImagePlan::Kind::RasterBytes, ""},
        {"inline svg", Value(svg), ImagePlan::Kind::InlineSvg, ""},
        {"svg file", "icons/a.SVG", ImagePlan::Kind::SvgFile, ""},
        {"raster file", "icons/a.png", ImagePlan::Kind::RasterFile, ""},
        {"svg on the web", "https://example.org/a.svg?x=1", ImagePlan::Kind::SvgNetwork, ""},
        {"raster on the web", "https://example.org/a.png", ImagePlan::Kind::RasterNetwork, ""},
        {"wrong kind", 42, ImagePlan::Kind::Error, "Error decoding src"},
        {"empty", "", ImagePlan::Kind::Error, "A valid src value must be specified."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImagePlan plan = planImage(c.src, tinted, page, "/assets", none);
        ASSERT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.errorTitle, c.errorTitle);
        // An SVG plan gets its tint as a SrcIn filter and falls back to Contain when no fit is
        // given. Raster and error plans have no such filter and leave fit unset.
        if (plan.isSvg()) {
            EXPECT_EQ(plan.options.fit, BoxFit::Contain);
            EXPECT_EQ(plan.svgColorFilter, (ColorFilter{QColor(255, 0, 0), BlendMode::SrcIn}));
        } else {
            EXPECT_FALSE(plan.svgColorFilter);
            EXPECT_FALSE(plan.options.fit);
        }
    }
    // The title is fixed by the kind of failure, while the text is the message that
    // ResolvedAssetSource gave for the same value.
    const ImagePlan bad = planImage(42, {}, page, "", none);
    EXPECT_EQ(bad.errorText, "int is not a supported source type.");
    EXPECT_TRUE(bad.useCallerError);
    EXPECT_EQ(planImage("icons/a.png", {}, page, "/assets", none).path, "/assets/icons/a.png");
}

TEST(ImageSource, ProvidersAndFades) {
    const FileExists none = [](const std::string&) { return false; };
    const QUrl page("http://localhost/app/");
    EXPECT_EQ(parseImageProvider("aGVsbG8=", page, "", none)->kind, ImageProvider::Kind::Memory);
    EXPECT_EQ(parseImageProvider("a.png", page, "/assets", none)->path, "/assets/a.png");
    // The page address ends in a slash here and has none in the asset path test; both must give
    // exactly one slash before the file name.
    EXPECT_EQ(parseImageProvider("a.png", page, "", none)->url, QUrl("http://localhost/app/a.png"));
    // Unlike planImage, which returns an Error plan, a source that cannot be used gives no
    // provider at all, so callers must check before they dereference.
    EXPECT_FALSE(parseImageProvider(true, page, "", none));
    EXPECT_FALSE(parseImageProvider("", page, "", none));

    // A fade exists when the flag is true or a duration is given. The flag alone brings the
    // defaults of 250 ms in and 150 ms out, and 400 with a false flag is enough to create one.
    EXPECT_FALSE(parseImageFade(false, Value(), Value()));
    const ImageFade fade = *parseImageFade(true, Value(), Value());
    EXPECT_EQ(fade.fadeInDuration, Duration::fromMillis(250));
    EXPECT_EQ(fade.fadeOutDuration, Duration::fromMillis(150));
    EXPECT_EQ(fade.fadeInCurve, parseCurve(Value("easeInOut")));
    EXPECT_EQ(parseImageFade(false, 400, Value())->fadeInDuration, Duration::fromMillis(400));
}

TEST(ImageSource, OptionsFromAnImageControl) {
    const ControlPtr image = Control::fromMap(Map{{"_c", "Image"},
                                                  {"_i", 1},
                                                  {"src", "a.png"},
                                                  {"width", 40},
                                                  {"fit", "COVER"},
                                                  {"repeat", "repeatX"},
                                                  {"color", "red"},
                                                  {"cache_width", -5},
                                                  {"cache_height", 64},
                                                  {"placeholder_src", "p.png"}},
                                              nullptr);
    // Enum names match in any case, as "COVER" does. The negative cache_width is dropped instead
    // of passed on, while 64 is kept. The placeholder alone is enough to create the fade, since
    // the map holds no duration.
    const ImageOptions o = getImageOptions(*image, nullptr);
    EXPECT_EQ(o.width, 40.0);
    EXPECT_FALSE(o.height);
    EXPECT_EQ(o.fit, BoxFit::Cover);
    EXPECT_EQ(o.repeat, ImageRepeat::RepeatX);
    EXPECT_EQ(o.filterQuality, FilterQuality::Medium);
    EXPECT_FALSE(o.cacheWidth);
    EXPECT_EQ(o.cacheHeight, 64);
    ASSERT_TRUE(o.fade);
    EXPECT_TRUE(o.fade->hasPlaceholder);
    EXPECT_EQ(getSrc(*image).uri, "a.png");
}

TEST(ImageFilters, ColorFiltersAndBlurs) {
    // Both the colour and the blend mode must be present and readable; there is no default for
    // either, so the four calls below give no filter.
    EXPECT_EQ(parseColorFilter(Map{{"color", "red"}, {"blend_mode", "MULTIPLY"}}, nullptr),
              (ColorFilter{QColor(0xF4, 0x43, 0x36), BlendMode::Multiply}));
    EXPECT_FALSE(parseColorFilter(Map{{"color", "red"}}, nullptr));
    EXPECT_FALSE(parseColorFilter(Map{{"color", "nope"}, {"blend_mode", "srcIn"}}, nullptr));
    EXPECT_FALSE(parseColorFilter(Map{{"color", "red"}, {"blend_mode", "sideways"}}, nullptr));
    EXPECT_FALSE(parseColorFilter(Value(), nullptr));

    // Null is the one row without a blur. A single number, or a list of one, serves both axes; a
    // map leaves a missing axis at 0, so sigma_x 1 alone gives 1 and 0. An empty list and
    // unreadable text give a blur of zero, not an absent one.
    const struct {
        Value value;
        std::optional<Blur> blur;
    } cases[] = {
        {Value(), std::nullopt},
        {3, Blur{3, 3, std::nullopt}},
        {List{2, 5}, Blur{2, 5, std::nullopt}},
        {List{2}, Blur{2, 2, std::nullopt}},
        {List{}, Blur{0, 0, std::nullopt}},
        {Map{{"sigma_x", 1}, {"tile_mode", "mirror"}}, Blur{1, 0, TileMode::Mirror}},
        {"soft", Blur{0, 0, std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseBlur(c.value), c.blur) << c.value.toString();
}

TEST(ImageIcons, CodesGoThroughTheFactoriesInOrder) {
    // The bits above the low sixteen choose the set and the low sixteen the position in it, so
    // 0x10000 is the first entry of set 1 and 0x20000 the first of set 2.
    EXPECT_EQ(parseIconData(0x10000)->name, "abc");
    EXPECT_EQ(parseIconData(0x20000), iconGlyph(0x20000));
    EXPECT_FALSE(parseIconData(0x30000));
    EXPECT_FALSE(parseIconData(Value()));
    EXPECT_FALSE(parseIconData(Map{}));

    // An extension that owns set 3 answers before the built-in table is asked.
    const IconFactory extension = [](std::int64_t code) -> std::optional<IconGlyph> {
        // An empty result passes the code to the next factory. 0x30001 >> 16 is 3 and is answered
        // here; 0x10000 >> 16 is 1, so the built-in table answers it.
        if ((code >> 16) != 3) return std::nullopt;
        return IconGlyph{"custom", IconFont::Material, U'x', {}};
    };
    const std::vector<IconFactory> factories{extension, &builtinIconData};
    EXPECT_EQ(parseIconData(0x30001, factories)->name, "custom");
    EXPECT_EQ(parseIconData(0x10000, factories)->name, "abc");

    // The codes inside a state map go through the same factories, and an empty state set falls to
    // the default entry.
    const auto states = parseWidgetStateIcon(Map{{"selected", 0x20000}, {"default", 0x10000}}, factories);
    EXPECT_EQ(states->resolve({WidgetState::Selected}), iconGlyph(0x20000));
    EXPECT_EQ(states->resolve({})->name, "abc");
}

TEST(ImageSvgCache, EvictsTheLeastRecentlyUsed) {
    LruCache<std::string, int> cache(2);
    cache.put("a", 1);
    cache.put("b", 2);
    EXPECT_EQ(*cache.get("a"), 1);  // "a" is now the most recent
    cache.put("c", 3);              // so "b" goes
    EXPECT_FALSE(cache.contains("b"));
    EXPECT_TRUE(cache.contains("a"));
    cache.put("a", 10);  // replacing keeps the size
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(*cache.get("a"), 10);
    int made = 0;
    // The function runs only on a miss. "c" is still held, so made stays 0; a call would raise it
    // to 1.
    cache.getOrPut("c", [&] { return ++made; });
    EXPECT_EQ(made, 0);

    // Spellings of one file share one cache entry.
    const std::size_t before = svgFileCache().size();
    EXPECT_EQ(svgFile("/srv/icons/../icons/a.svg").absoluteFilePath(), QString("/srv/icons/a.svg"));
    svgFile("/srv/icons/./a.svg");
    EXPECT_EQ(svgFileCache().size(), before + 1);
    EXPECT_EQ(svgFileCache().capacity(), 1024u);
}

}  // namespace
}  // namespace qm
