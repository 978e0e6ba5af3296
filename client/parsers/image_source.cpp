/*
 * Works out what an image source value means and how it should be shown, without loading it.
 * ResolvedAssetSource::from first sorts the raw value into bytes, text, error or nothing;
 * getAssetSrc then places text on disk or on the network. parseImageProvider and planImage both
 * run these two steps in that order, and planImage also tells SVG from raster images and prepares
 * the options for each. The control getters at the end feed property values into these functions.
 */
#include "parsers/image_source.h"

#include "parsers/color.h"
#include "parsers/literals.h"
#include "protocol/debug.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace qm {

namespace {

// Matched literally, with the leading space and double quotes, so the same declaration in single
// quotes is not recognised.
constexpr std::string_view kSvgNamespace = " xmlns=\"http://www.w3.org/2000/svg\"";

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithIgnoreCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && equalsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '-' || c == '_';
}

// Strict Base64 (standard or URL-safe alphabet, padded to a multiple of four): text that
// merely looks like a short file name must not turn into bytes by accident.
std::optional<Bytes> decodeBase64(std::string_view text) {
    // Passing this test means at least four characters, which keeps the padding loop below inside
    // the text. "icons" has five and so remains a path.
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
    // An equals sign anywhere but in the last two places fails here, since it is not in the
    // alphabet.
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (!isBase64Char(text[i])) return std::nullopt;
    const QByteArray encoded(text.data(), static_cast<qsizetype>(text.size()));
    // One '-' or '_' selects the URL-safe alphabet. Text that mixes it with '+' or '/' then fails
    // to decode.
    const auto options = encoded.contains('-') || encoded.contains('_') ? QByteArray::Base64UrlEncoding
                                                                        : QByteArray::Base64Encoding;
    // Without the abort option Qt skips invalid characters and returns whatever is left.
    const auto decoded = QByteArray::fromBase64Encoding(encoded, options | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QByteArray& data = *decoded;
    return Bytes(data.begin(), data.end());
}

// The length of a leading URL scheme ("https" in "https://..."), 0 when there is none.
std::size_t schemeLength(std::string_view text) {
    // The colon's position is the length: "https:" gives 5 and "C:/a" gives 1. In "img/a:b" the
    // slash ends the scan before the colon, which gives 0.
    if (text.empty() || !((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return i;
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '.';
        if (!ok) return 0;
    }
    return 0;
}

// Dropping empty parts removes leading, trailing and doubled slashes, so segments can be joined
// with single ones.
QStringList pathSegments(const QString& path) { return path.split(u'/', Qt::SkipEmptyParts); }

std::string toSlashes(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

ImageOptions svgOptions(ImageOptions options) {
    if (!options.fit) options.fit = BoxFit::Contain;
    return options;
}

}  // namespace

// The order of the tests matters: web addresses are recognised before Base64 is tried, and text
// becomes a plain uri only after both have declined it. Empty bytes, an empty list, null and blank
// text all leave the kind Empty, which callers treat differently from Error.
ResolvedAssetSource ResolvedAssetSource::from(const Value& src) {
    ResolvedAssetSource out;
    // 1. Bytes, or a list of byte values.
    if (const Bytes* bytes = src.ifBytes()) {
        if (!bytes->empty()) {
            out.kind = Kind::Bytes;
            out.bytes = src;
        }
        return out;
    }
    if (const List* list = src.ifList()) {
        bool allInts = true;
        for (const Value& e : *list) allInts = allInts && e.isInt();
        // One element that is not an integer sends the whole list on to the error below. Among
        // integers, 256 is stored as 0 and -1 as 255.
        if (allInts) {
            if (list->empty()) return out;
            Bytes copy;
            copy.reserve(list->size());
            // Byte-array semantics: each element keeps its low eight bits.
            for (const Value& e : *list) copy.push_back(static_cast<std::uint8_t>(*e.ifInt() & 0xFF));
            out.kind = Kind::Bytes;
            out.bytes = Value(std::move(copy));
            return out;
        }
    }
    // An absent source is not an error of its own; callers report it as missing.
    if (src.isNull()) return out;
    // 2. Other kinds cannot name an image.
    const std::string* text = src.ifString();
    if (!text) {
        out.kind = Kind::Error;
        out.error = std::string(Value::kindName(src.kind())) + " is not a supported source type.";
        return out;
    }
    // 3. Blank text is no source.
    const std::string_view s = trim(*text);
    if (s.empty()) return out;
    // 4. Web URLs.
    if (startsWithIgnoreCase(s, "http://") || startsWithIgnoreCase(s, "https://") || startsWithIgnoreCase(s, "www.")) {
        out.kind = Kind::Uri;
        out.uri = std::string(s);
        return out;
    }
    // 5. Text without a dot may be Base64, with or without a data-URL header.
    if (s.find('.') == std::string_view::npos) {
        std::string_view payload = s;
        // The header's content is not examined; whatever follows the first comma is tried as
        // Base64. Without a comma the payload is empty, decodeBase64 refuses it, and the full text
        // goes on as a uri.
        if (payload.starts_with("data:")) {
            const std::size_t comma = payload.find(',');
            payload = comma == std::string_view::npos ? std::string_view{} : payload.substr(comma + 1);
        }
        if (std::optional<Bytes> decoded = decodeBase64(payload)) {
            if (!decoded->empty()) {
                out.kind = Kind::Bytes;
                out.bytes = Value(std::move(*decoded));
            }
            return out;
        }
    }
    // 6. Anything else is a URL or path.
    out.kind = Kind::Uri;
    // The trimmed text is stored, so later path and suffix tests see no surrounding blanks.
    out.uri = std::string(s);
    return out;
}

bool fileExistsOnDisk(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// The first rule that fits wins, so an existing file takes precedence over the page and the assets
// directory. An empty exists function skips the disk test.
AssetSource getAssetSrc(std::string_view uri, const QUrl& pageUrl, std::string_view assetsDir,
                        const FileExists& exists) {
    const std::string text(uri);
    // 1. A real URL scheme; a drive letter ("C:") is one character and does not count.
    if (schemeLength(text) >= 4 && QUrl(QString::fromStdString(text)).isValid()) return {text, false};
    // 2. An existing file.
    if (exists && exists(text)) return {text, true};
    // 3. No assets directory: the page's server has the resource.
    if (assetsDir.empty()) {
        const QUrl relative(QString::fromStdString(text));
        // Text such as "//host/a.png" already names its server, so it is returned unchanged.
        if (!relative.authority().isEmpty()) return {text, false};
        QUrl resolved = pageUrl;
        // The text is appended to the whole page path, unlike ordinary URL resolution, which
        // replaces the last segment. Page path "/app/home" with "img/a.png" gives
        // "/app/home/img/a.png", and "/img/a.png" gives the same.
        QStringList segments = pathSegments(pageUrl.path());
        segments.append(pathSegments(relative.path()));
        resolved.setPath(u'/' + segments.join(u'/'));
        // Query and fragment come from the text; setting them also clears those copied from the
        // page URL.
        resolved.setQuery(relative.query());
        resolved.setFragment(relative.fragment());
        return {resolved.toString().toStdString(), false};
    }
    // 4. A file under the assets directory.
    std::string dir = toSlashes(assetsDir);
    // Leading slashes are removed so that the text always continues the directory: "C:\app" and
    // "/img/a.png" give "C:/app/img/a.png".
    std::string rel = toSlashes(text);
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // Existence is not required here, so a missing asset shows up only when something tries to
    // load it.
    return {dir + rel, true};
}

bool containsSvgNamespace(std::string_view data) { return data.find(kSvgNamespace) != std::string_view::npos; }

// Follows the same path as planImage but does not look for SVG content or suffixes.
std::optional<ImageProvider> parseImageProvider(const Value& src, const QUrl& pageUrl, std::string_view assetsDir,
                                                const FileExists& exists) {
    const ResolvedAssetSource source = ResolvedAssetSource::from(src);
    switch (source.kind) {
    case ResolvedAssetSource::Kind::Empty:
        return std::nullopt;
    case ResolvedAssetSource::Kind::Error:
        debugPrint("getImageProvider failed decoding src: " + source.error);
        return std::nullopt;
    case ResolvedAssetSource::Kind::Bytes:
        return ImageProvider{ImageProvider::Kind::Memory, source.bytes, {}, {}, 1.0};
    case ResolvedAssetSource::Kind::Uri:
        break;
    }
    const AssetSource asset = getAssetSrc(source.uri, pageUrl, assetsDir, exists);
    if (asset.isFile) return ImageProvider{ImageProvider::Kind::File, Value(), asset.path, {}, 1.0};
    return ImageProvider{ImageProvider::Kind::Network, Value(), {}, QUrl(QString::fromStdString(asset.path)), 1.0};
}

std::optional<ImageFade> parseImageFade(bool hasPlaceholder, const Value& fadeInAnimation,
                                        const Value& fadeOutAnimation) {
    // A placeholder alone is enough for a fade, and so is either animation alone.
    if (!hasPlaceholder && fadeInAnimation.isNull() && fadeOutAnimation.isNull()) return std::nullopt;
    ImageFade fade;
    fade.hasPlaceholder = hasPlaceholder;
    // The default is used as a whole when no animation is parsed; a parsed one supplies both
    // duration and curve.
    const ImplicitAnimationDetails in = parseAnimation(fadeInAnimation).value_or(
        ImplicitAnimationDetails{Duration::fromMillis(250), parseCurve(Value("easeInOut")).value_or(Curve())});
    const ImplicitAnimationDetails out = parseAnimation(fadeOutAnimation).value_or(
        ImplicitAnimationDetails{Duration::fromMillis(150), parseCurve(Value("easeOut")).value_or(Curve())});
    fade.fadeInDuration = in.duration;
    fade.fadeInCurve = in.curve;
    fade.fadeOutDuration = out.duration;
    fade.fadeOutCurve = out.curve;
    return fade;
}

// Each branch fills the plan and returns at once. Bytes are judged by content, files and URLs by
// their suffix, and text is searched for markup before it is treated as a location.
ImagePlan planImage(const Value& src, const ImageOptions& options, const QUrl& pageUrl, std::string_view assetsDir,
                    const FileExists& exists) {
    ImagePlan plan;
    plan.options = options;
    // Returns a copy of the plan, so bytes, path, url and useCallerError have to be set before
    // this is called.
    const auto asSvg = [&plan](ImagePlan::Kind kind) {
        plan.kind = kind;
        plan.options = svgOptions(plan.options);
        if (plan.options.color)
            plan.svgColorFilter = ColorFilter{*plan.options.color, plan.options.colorBlendMode.value_or(BlendMode::SrcIn)};
        return plan;
    };

    const ResolvedAssetSource source = ResolvedAssetSource::from(src);
    switch (source.kind) {
    case ResolvedAssetSource::Kind::Error:
        plan.errorTitle = "Error decoding src";
        plan.errorText = source.error;
        plan.useCallerError = true;
        return plan;
    // useCallerError stays false here, so a missing source shows the box even when the caller has
    // its own error widget.
    case ResolvedAssetSource::Kind::Empty:
        plan.errorTitle = "A valid src value must be specified.";
        return plan;
    case ResolvedAssetSource::Kind::Bytes: {
        plan.bytes = source.bytes;
        const Bytes& b = source.byteArray();
        // Views the bytes as characters for the search without copying them; source keeps them
        // alive.
        const std::string_view data(reinterpret_cast<const char*>(b.data()), b.size());
        if (containsSvgNamespace(data)) return asSvg(ImagePlan::Kind::SvgBytes);
        plan.kind = ImagePlan::Kind::RasterBytes;
        return plan;
    }
    case ResolvedAssetSource::Kind::Uri:
        break;
    }
    // Inline markup arrives as a uri: the namespace itself contains dots, so the Base64 step
    // passed it over.
    if (containsSvgNamespace(source.uri)) {
        plan.bytes = Value(Bytes(source.uri.begin(), source.uri.end()));
        plan.useCallerError = true;
        return asSvg(ImagePlan::Kind::InlineSvg);
    }
    const AssetSource asset = getAssetSrc(source.uri, pageUrl, assetsDir, exists);
    // Set ahead of the branches so that files and URLs, SVG or raster, all carry it.
    plan.useCallerError = true;
    if (asset.isFile) {
        plan.path = asset.path;
        if (endsWithIgnoreCase(asset.path, ".svg")) return asSvg(ImagePlan::Kind::SvgFile);
        plan.kind = ImagePlan::Kind::RasterFile;
        return plan;
    }
    plan.url = QUrl(QString::fromStdString(asset.path));
    // Testing the path alone lets "a.svg?v=2" count as SVG, since the query is not part of it.
    if (endsWithIgnoreCase(plan.url.path().toStdString(), ".svg")) return asSvg(ImagePlan::Kind::SvgNetwork);
    plan.kind = ImagePlan::Kind::RasterNetwork;
    return plan;
}

ResolvedAssetSource getSrc(const Control& c) { return ResolvedAssetSource::from(c.get("src")); }

std::optional<ImageProvider> getImageProvider(const Control& c, std::string_view name, const QUrl& pageUrl,
                                              std::string_view assetsDir) {
    return parseImageProvider(c.get(name), pageUrl, assetsDir);
}

// Unset optional properties stay empty so that planImage can still tell them from chosen values;
// an SVG gets its default fit that way.
ImageOptions getImageOptions(const Control& c, const ThemeColors* theme, FilterQuality defaultQuality) {
    ImageOptions o;
    o.width = parseDouble(c.get("width"));
    o.height = parseDouble(c.get("height"));
    o.fit = parseBoxFit(c.get("fit"));
    o.repeat = parseImageRepeat(c.get("repeat"), ImageRepeat::NoRepeat).value_or(ImageRepeat::NoRepeat);
    o.color = parseColor(c.get("color"), theme, std::optional<QColor>());
    o.colorBlendMode = parseBlendMode(c.get("color_blend_mode"));
    o.filterQuality = parseFilterQuality(c.get("filter_quality"), defaultQuality).value_or(defaultQuality);
    o.antiAlias = parseBool(c.get("anti_alias"), false);
    o.gaplessPlayback = parseBool(c.get("gapless_playback"), false);
    o.excludeFromSemantics = parseBool(c.get("exclude_from_semantics"), false);
    const auto size = [&](std::string_view key) -> std::optional<int> {
        const std::optional<std::int64_t> v = parseInt(c.get(key));
        if (!v || *v <= 0) return std::nullopt;  // a decode size must be positive to mean anything
        // The cap of 1,048,576 is applied before narrowing, so a value such as 5,000,000,000
        // cannot overflow int.
        return static_cast<int>(std::min<std::int64_t>(*v, 1 << 20));
    };
    o.cacheWidth = size("cache_width");
    o.cacheHeight = size("cache_height");
    // The placeholder counts as present when its value is not null; whether it names a usable
    // image is not checked here.
    o.fade = parseImageFade(!c.get("placeholder_src").isNull(), c.get("fade_in_animation"),
                            c.get("placeholder_fade_out_animation"));
    return o;
}

}  // namespace qm
