#pragma once
// Image sources: what a "src" value names (bytes, a URL, a file or asset path, or an
// error), where a path is found (file, assets directory or next to the page), and the plan
// a renderer follows to show it. Nothing here loads or decodes an image.

#include "core/control.h"
#include "parsers/animation.h"
#include "parsers/enums.h"
#include "parsers/image_filters.h"
#include "parsers/theme_colors.h"
#include "protocol/value.h"

#include <QColor>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// Exactly one of bytes, uri or error, or nothing at all.
struct ResolvedAssetSource {
    enum class Kind { Empty, Bytes, Uri, Error };
    Kind kind = Kind::Empty;
    Value bytes;  // a byte-array value (shared, not copied) when kind is Bytes
    std::string uri;
    std::string error;

    // The rules for a raw "src" value: byte arrays and integer lists are bytes; text is
    // trimmed, then a web URL, Base64 (when it has no "."; a "data:...," header is
    // dropped first) or any other uri; other kinds are an error.
    static ResolvedAssetSource from(const Value& src);

    bool isEmpty() const { return kind == Kind::Empty; }
    const Bytes& byteArray() const { return bytes.asBytes(); }
    bool operator==(const ResolvedAssetSource&) const = default;
};

// Where a uri is found: a local file path, or a network URL.
struct AssetSource {
    std::string path;
    bool isFile = false;
    bool operator==(const AssetSource&) const = default;
};

using FileExists = std::function<bool(const std::string& path)>;
// Asks the file system.
bool fileExistsOnDisk(const std::string& path);

// A URL with a scheme of four or more letters stays a network URL; an existing file is that
// file; without an assets directory the text is resolved against the page URL; otherwise
// it is a file under the assets directory.
AssetSource getAssetSrc(std::string_view uri, const QUrl& pageUrl, std::string_view assetsDir,
                        const FileExists& exists = fileExistsOnDisk);

// Whether the data carries the SVG namespace declaration ( xmlns="http://www.w3.org/2000/svg").
bool containsSvgNamespace(std::string_view data);

// What decoration images, avatars and the like load.
struct ImageProvider {
    enum class Kind { Memory, File, Network };
    Kind kind = Kind::Memory;
    Value bytes;       // Memory
    std::string path;  // File
    QUrl url;          // Network
    double scale = 1.0;
    bool operator==(const ImageProvider&) const = default;
};

// Empty and error sources give nothing; an error also writes a debug line.
std::optional<ImageProvider> parseImageProvider(const Value& src, const QUrl& pageUrl, std::string_view assetsDir,
                                                const FileExists& exists = fileExistsOnDisk);

// Cross-fade between a placeholder and the loaded image.
struct ImageFade {
    bool hasPlaceholder = false;
    Duration fadeInDuration = Duration::fromMillis(250);
    Curve fadeInCurve;
    Duration fadeOutDuration = Duration::fromMillis(150);
    Curve fadeOutCurve;
    bool operator==(const ImageFade&) const = default;
};

// Made only when there is a placeholder or a fade animation ("fade_in_animation",
// "placeholder_fade_out_animation" values); each animation defaults as above.
std::optional<ImageFade> parseImageFade(bool hasPlaceholder, const Value& fadeInAnimation,
                                        const Value& fadeOutAnimation);

struct ImageOptions {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<BoxFit> fit;
    ImageRepeat repeat = ImageRepeat::NoRepeat;
    std::optional<QColor> color;
    std::optional<BlendMode> colorBlendMode;
    FilterQuality filterQuality = FilterQuality::Low;
    bool antiAlias = false;
    bool gaplessPlayback = false;
    bool excludeFromSemantics = false;
    std::optional<int> cacheWidth;
    std::optional<int> cacheHeight;
    std::optional<ImageFade> fade;
    bool operator==(const ImageOptions&) const = default;
};

// How to show one source.
struct ImagePlan {
    enum class Kind { Error, SvgBytes, RasterBytes, InlineSvg, SvgFile, RasterFile, SvgNetwork, RasterNetwork };
    Kind kind = Kind::Error;

    // Error: the box's title and text. With useCallerError the caller's own error widget,
    // when it has one, is shown instead of the box.
    std::string errorTitle;
    std::string errorText;
    bool useCallerError = false;

    Value bytes;       // SvgBytes, RasterBytes, InlineSvg (the markup as UTF-8)
    std::string path;  // SvgFile, RasterFile
    QUrl url;          // SvgNetwork, RasterNetwork

    // The options as they apply to this kind: SVG pictures default to fit "contain" and
    // take the colour as a filter (blend mode "srcIn" unless given); raster images take
    // them as given. A raster failure shows the caller's error widget.
    ImageOptions options;
    std::optional<ColorFilter> svgColorFilter;

    bool isSvg() const { return kind == Kind::SvgBytes || kind == Kind::InlineSvg || kind == Kind::SvgFile || kind == Kind::SvgNetwork; }
    bool operator==(const ImagePlan&) const = default;
};

// The title of the error box for bytes that fail to decode; the failure text follows it.
inline constexpr std::string_view kImageDecodeErrorTitle = "Error decoding base64: ";

ImagePlan planImage(const Value& src, const ImageOptions& options, const QUrl& pageUrl, std::string_view assetsDir,
                    const FileExists& exists = fileExistsOnDisk);

// The "src" property.
ResolvedAssetSource getSrc(const Control& c);
std::optional<ImageProvider> getImageProvider(const Control& c, std::string_view name, const QUrl& pageUrl,
                                              std::string_view assetsDir);

// An image control's options: "width", "height", "fit", "repeat", "color",
// "color_blend_mode", "filter_quality" (default `defaultQuality`), "anti_alias",
// "gapless_playback", "exclude_from_semantics", "cache_width", "cache_height", and a fade
// when "placeholder_src", "fade_in_animation" or "placeholder_fade_out_animation" is given.
ImageOptions getImageOptions(const Control& c, const ThemeColors* theme,
                             FilterQuality defaultQuality = FilterQuality::Medium);

}  // namespace qm
