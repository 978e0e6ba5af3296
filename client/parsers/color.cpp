/*
 * Turns colour text into a QColor. The text is a hex value or a name, optionally followed by a
 * comma and an opacity. parseColor splits the text, sends the first part to parseHexColor or
 * namedColor, and applies the opacity last. Failure travels as an empty optional until the Value
 * overloads replace it with the caller's default.
 */
#include "parsers/color.h"

#include "parsers/color_tables.h"
#include "parsers/literals.h"

#include <cmath>
#include <string>

namespace qm {

namespace {

int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::optional<QColor> parseHexColor(std::string_view digits) {
    // Short forms double every digit: "f0a" is "ff00aa".
    std::string hex;
    if (digits.size() == 3 || digits.size() == 4) {
        for (char c : digits) hex.append(2, c);
    } else {
        hex.assign(digits);
    }
    // Six digits carry no alpha, so an opaque one is put in front; three-digit input arrives here
    // already doubled to six.
    if (hex.size() == 6) hex.insert(0, "ff");
    if (hex.size() != 8) return std::nullopt;
    QRgb argb = 0;
    for (char c : hex) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        argb = (argb << 4) | static_cast<QRgb>(d);
    }
    // Alpha comes first: "#80ff0000" is half-transparent red.
    return QColor::fromRgba(argb);
}

bool isThemeColorRole(std::string_view name) { return colortables::isThemeRole(asciiLower(name)); }

std::optional<QColor> namedColor(std::string_view name, const ThemeColors* theme) {
    // The whole name must be letters followed by digits; the digits are a shade.
    std::size_t letters = 0;
    while (letters < name.size() && isAsciiLetter(name[letters])) ++letters;
    if (letters == 0) return std::nullopt;
    int shade = 0;
    for (std::size_t i = letters; i < name.size(); ++i) {
        const char c = name[i];
        if (c < '0' || c > '9') return std::nullopt;
        // Absurdly long shade numbers just miss every table.
        if (shade < 100000) shade = shade * 10 + (c - '0');
    }
    const std::string whole = asciiLower(name);
    // A view into whole, so it is valid only as long as that string is.
    const std::string_view base = std::string_view(whole).substr(0, letters);

    // The order of lookups decides which table wins when several know a name. A theme role without
    // a colour falls through to the fixed tables. Swatches take the letters and the shade apart,
    // with 0 for no digits, while the other two tables match the whole name.
    if (theme && colortables::isThemeRole(base))
        if (auto c = theme->roleColor(base)) return c;
    if (auto rgb = colortables::plainColor(whole)) return QColor::fromRgba(*rgb);
    if (auto rgb = colortables::materialSwatch(base, shade)) return QColor::fromRgba(*rgb);
    if (auto rgb = colortables::iosSystemColor(whole)) return QColor::fromRgba(*rgb);
    if (auto rgb = colortables::materialAccentSwatch(base, shade)) return QColor::fromRgba(*rgb);
    return std::nullopt;
}

QColor withOpacity(QColor color, double opacity) {
    // NaN has to go first, because clamp would let it through to the rounding.
    if (std::isnan(opacity)) opacity = 1.0;
    opacity = std::clamp(opacity, 0.0, 1.0);
    // Replaces the existing alpha instead of scaling it: 0.5 gives 127.5, rounded to 128, whatever
    // the colour had before.
    color.setAlpha(static_cast<int>(std::lround(opacity * 255.0)));
    return color;
}

std::optional<QColor> parseColor(std::string_view text, const ThemeColors* theme) {
    if (text.empty()) return std::nullopt;
    const std::size_t comma = text.find(',');
    const std::string_view colorPart = text.substr(0, comma);
    std::optional<QColor> color;
    if (colorPart.starts_with('#')) color = parseHexColor(colorPart.substr(1));
    else if (colorPart.starts_with("0x")) color = parseHexColor(colorPart.substr(2));
    else color = namedColor(colorPart, theme);
    if (!color || comma == std::string_view::npos) return color;

    std::string_view opacityPart = text.substr(comma + 1);
    // Anything after a second comma is ignored.
    opacityPart = opacityPart.substr(0, opacityPart.find(','));
    // Read as a real would be, without building a Value for it.
    const auto opacity = equalsIgnoreCase(opacityPart, "inf") ? std::optional<double>(1.0) : readDecimalDouble(opacityPart);
    // An unreadable opacity counts as 1.0, which also makes a colour with its own hex alpha
    // opaque.
    return withOpacity(*color, opacity.value_or(1.0));
}

std::optional<QColor> parseColor(const Value& value, const ThemeColors* theme, std::optional<QColor> defaultValue) {
    if (value.isNull()) return defaultValue;
    std::optional<QColor> c;
    if (const std::string* s = value.ifString()) c = parseColor(*s, theme);
    else c = parseColor(valueText(value), theme);
    return c ? c : defaultValue;
}

QColor parseColor(const Value& value, const ThemeColors* theme, QColor defaultValue) {
    // The explicit optional selects the overload above; passing the plain QColor would call this
    // function again.
    return parseColor(value, theme, std::optional<QColor>(defaultValue)).value_or(defaultValue);
}

}  // namespace qm
