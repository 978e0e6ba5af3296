/*
 * Reads control properties by name and hands them to the matching parser. Literals go straight
 * through Control's typed get and getOptional, colours are first fetched as text, and most other
 * getters pass the raw value from c.get to a parse function together with the caller's default. No
 * state is kept between calls, so each call reads the control again. What counts as malformed, and
 * when the default applies, is therefore decided in the parsers; getColor is the one that also
 * chooses the default here.
 */
#include "parsers/control_parsers.h"

namespace qm {

// The default is copied into a string before the read, so the view passed in has to stay valid
// only for this call.
std::string getString(const Control& c, std::string_view name, std::string_view defaultValue) {
    return c.get<std::string>(name, std::string(defaultValue));
}
// Goes through getOptional, so no default text is made up and the caller can tell an empty string
// from no value.
std::optional<std::string> getString(const Control& c, std::string_view name, std::nullopt_t) {
    return c.getOptional<std::string>(name);
}
// The type argument fixes the read at 64 bits, so a caller that stores the result in a narrower
// integer must check the range itself.
std::int64_t getInt(const Control& c, std::string_view name, std::int64_t defaultValue) {
    return c.get<std::int64_t>(name, defaultValue);
}
double getDouble(const Control& c, std::string_view name, double defaultValue) {
    return c.get<double>(name, defaultValue);
}
// Lets a caller tell a stored 0.0 from no value, which the overload with a plain default can't do
// when that default is 0.0.
std::optional<double> getDouble(const Control& c, std::string_view name, std::nullopt_t) {
    return c.getOptional<double>(name);
}
bool getBool(const Control& c, std::string_view name, bool defaultValue) { return c.get<bool>(name, defaultValue); }

// The default is one plain number, not a value per state; combining it with the states is left to
// the parser.
std::optional<WidgetStateValue<double>> getWidgetStateDouble(const Control& c, std::string_view name,
                                                             std::optional<double> defaultDouble) {
    return parseWidgetStateDouble(c.get(name), defaultDouble);
}

std::optional<QColor> getColor(const Control& c, std::string_view name, const ThemeColors* theme,
                               std::optional<QColor> defaultValue) {
    // Colours are read as text whatever was stored.
    const auto text = c.getOptional<std::string>(name);
    // No text at all gives the default before the parser is involved.
    if (!text) return defaultValue;
    auto color = parseColor(std::string_view(*text), theme);
    // Text that matches no colour also gives the default, so a misspelt name looks the same to the
    // caller as an unset property. With no default given, both come back empty.
    return color ? color : defaultValue;
}
// Takes the raw value and not text as getColor does, so that a value given per state reaches the
// parser whole.
std::optional<WidgetStateValue<QColor>> getWidgetStateColor(const Control& c, std::string_view name,
                                                            const ThemeColors* theme, std::optional<QColor> defaultColor) {
    return parseWidgetStateColor(c.get(name), theme, defaultColor);
}

std::optional<Alignment> getAlignment(const Control& c, std::string_view name, std::optional<Alignment> defaultValue) {
    return parseAlignment(c.get(name), defaultValue);
}
std::optional<EdgeInsets> getEdgeInsets(const Control& c, std::string_view name, std::optional<EdgeInsets> defaultValue) {
    return parseEdgeInsets(c.get(name), defaultValue);
}
// Kept apart from getEdgeInsets because the result is a different type, with its own parser and
// its own default.
std::optional<EdgeInsetsDirectional> getEdgeInsetsDirectional(const Control& c, std::string_view name,
                                                              std::optional<EdgeInsetsDirectional> defaultValue) {
    return parseEdgeInsetsDirectional(c.get(name), defaultValue);
}
// Padding is read as edge insets here, so it shares the EdgeInsets type with getEdgeInsets.
std::optional<WidgetStateValue<EdgeInsets>> getWidgetStatePadding(const Control& c, std::string_view name,
                                                                  std::optional<EdgeInsets> defaultPadding) {
    return parseWidgetStateEdgeInsets(c.get(name), defaultPadding);
}
std::optional<QSizeF> getSize(const Control& c, std::string_view name, std::optional<QSizeF> defaultValue) {
    return parseSize(c.get(name), defaultValue);
}
std::optional<SizeLimits> getBoxConstraints(const Control& c, std::string_view name,
                                            std::optional<SizeLimits> defaultValue) {
    return parseBoxConstraints(c.get(name), defaultValue);
}

// The theme is passed along so that colour names inside the border can be resolved against it.
std::optional<Border> getBorder(const Control& c, std::string_view name, const ThemeColors* theme,
                                std::optional<Border> defaultValue) {
    return parseBorder(c.get(name), theme, defaultValue);
}
// Opaque black is passed ahead of the default side and is fixed here: callers can choose the
// default side but not this colour.
std::optional<BorderSide> getBorderSide(const Control& c, std::string_view name, const ThemeColors* theme,
                                        std::optional<BorderSide> defaultValue) {
    return parseBorderSide(c.get(name), theme, QColor(0, 0, 0), defaultValue);
}
std::optional<BorderRadius> getBorderRadius(const Control& c, std::string_view name,
                                            std::optional<BorderRadius> defaultValue) {
    return parseBorderRadius(c.get(name), defaultValue);
}
std::optional<Radius> getRadius(const Control& c, std::string_view name, std::optional<Radius> defaultValue) {
    return parseRadius(c.get(name), defaultValue);
}
std::optional<OutlinedBorder> getOutlinedBorder(const Control& c, std::string_view name, const ThemeColors* theme,
                                                std::optional<OutlinedBorder> defaultValue) {
    return parseOutlinedBorder(c.get(name), theme, defaultValue);
}
// Has no default to pass on, unlike the outlined border getter below, so callers must deal with an
// empty result themselves.
std::optional<WidgetStateValue<BorderSide>> getWidgetStateBorderSide(const Control& c, std::string_view name,
                                                                     const ThemeColors* theme) {
    return parseWidgetStateBorderSide(c.get(name), theme);
}
std::optional<WidgetStateValue<OutlinedBorder>> getWidgetStateOutlinedBorder(const Control& c, std::string_view name,
                                                                             const ThemeColors* theme,
                                                                             std::optional<OutlinedBorder> defaultOutlinedBorder) {
    return parseWidgetStateOutlinedBorder(c.get(name), theme, defaultOutlinedBorder);
}
std::optional<BoxDecoration> getBoxDecoration(const Control& c, std::string_view name, const ThemeColors* theme,
                                              std::optional<BoxDecoration> defaultValue) {
    return parseBoxDecoration(c.get(name), theme, defaultValue);
}
// A plain vector has no separate unset state, so callers simply loop over what they get.
std::vector<BoxShadow> getBoxShadows(const Control& c, std::string_view name, const ThemeColors* theme) {
    return parseBoxShadows(c.get(name), theme);
}
std::optional<DecorationImage> getDecorationImage(const Control& c, std::string_view name, const ThemeColors* theme) {
    return parseDecorationImage(c.get(name), theme);
}
std::optional<Gradient> getGradient(const Control& c, std::string_view name, const ThemeColors* theme) {
    return parseGradient(c.get(name), theme);
}

std::optional<QPointF> getOffset(const Control& c, std::string_view name, std::optional<QPointF> defaultValue) {
    return parseOffset(c.get(name), defaultValue);
}
// The optional around the vector leaves room to tell no list from an empty one, which
// getBoxShadows can't express.
std::optional<std::vector<QPointF>> getOffsetList(const Control& c, std::string_view name) {
    return parseOffsetList(c.get(name));
}
std::optional<ScaleDetails> getScale(const Control& c, std::string_view name) { return parseScale(c.get(name)); }
std::optional<RotationDetails> getRotationDetails(const Control& c, std::string_view name) {
    return parseRotationDetails(c.get(name));
}
std::optional<FlipDetails> getFlipDetails(const Control& c, std::string_view name) {
    return parseFlipDetails(c.get(name));
}
// Uses a different parser from getOffset: that one yields a bare point, this one an OffsetDetails.
std::optional<OffsetDetails> getOffsetDetails(const Control& c, std::string_view name) {
    return parseOffsetDetails(c.get(name));
}
std::optional<TransformDetails> getTransformDetails(const Control& c, std::string_view name) {
    return parseTransformDetails(c.get(name));
}

// The default is a complete animation description, handed over as a whole and not merged here.
std::optional<ImplicitAnimationDetails> getAnimation(const Control& c, std::string_view name,
                                                     std::optional<ImplicitAnimationDetails> defaultValue) {
    return parseAnimation(c.get(name), defaultValue);
}
std::optional<Curve> getCurve(const Control& c, std::string_view name, std::optional<Curve> defaultValue) {
    return parseCurve(c.get(name), defaultValue);
}
std::optional<AnimationStyle> getAnimationStyle(const Control& c, std::string_view name) {
    return parseAnimationStyle(c.get(name));
}
// The unit travels with the raw value because the parser, not this function, turns the value into
// a Duration.
std::optional<Duration> getDuration(const Control& c, std::string_view name, std::optional<Duration> defaultValue,
                                    DurationUnit unit) {
    return parseDuration(c.get(name), defaultValue, unit);
}
std::optional<QDateTime> getDateTime(const Control& c, std::string_view name, std::optional<QDateTime> defaultValue) {
    return parseDateTime(c.get(name), defaultValue);
}
std::optional<TimeOfDay> getTimeOfDay(const Control& c, std::string_view name, std::optional<TimeOfDay> defaultValue) {
    return parseTimeOfDay(c.get(name), defaultValue);
}

std::optional<Qt::CursorShape> getMouseCursor(const Control& c, std::string_view name) {
    return parseMouseCursor(c.get(name));
}
std::optional<WidgetStateValue<Qt::CursorShape>> getWidgetStateMouseCursor(const Control& c, std::string_view name) {
    return parseWidgetStateMouseCursor(c.get(name));
}
// The property name is fixed, so the caller can't point this at another property; getUrl and
// getExpand work the same way.
std::optional<ControlKey> getKey(const Control& c) { return parseKey(c.get("key")); }
std::optional<Locale> getLocale(const Control& c, std::string_view name) { return parseLocale(c.get(name)); }
// Returns a configuration and not an optional, so there is no empty result to check for, unlike
// getLocale.
LocaleConfiguration getLocaleConfiguration(const Control& c, std::string_view name) {
    return parseLocaleConfiguration(c.get(name));
}
std::optional<Url> getUrl(const Control& c) { return parseUrl(c.get("url")); }
// The default is a plain number while the result is a ResponsiveNumber, so callers don't have to
// build one for the default.
ResponsiveNumber getResponsiveNumber(const Control& c, std::string_view name, double defaultValue) {
    return parseResponsiveNumber(c.get(name), defaultValue);
}
std::int64_t getExpand(const Control& c, std::int64_t defaultValue) { return parseExpand(c.get("expand"), defaultValue); }
// Takes the theme as the border getters do, and hands it to the parser with the caller's default.
std::optional<NotchedShape> getNotchedShape(const Control& c, std::string_view name, const ThemeColors* theme,
                                            std::optional<NotchedShape> defaultValue) {
    return parseNotchedShape(c.get(name), theme, defaultValue);
}

}  // namespace qm
