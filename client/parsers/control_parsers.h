/*
 * Gives renderers one getter per property type, with the template and macro-made ones defined here
 * and the rest only declared. The type of the default decides what comes back: an optional
 * default, or none, generally gives an optional result, while a plain default for a literal or an
 * enum gives a plain value. Getters whose values may name colours also take a ThemeColors pointer,
 * which is handed on to the parser. Enum getters made by the macro take their default from
 * EnumInfo unless the caller passes one.
 */
#pragma once
// Typed reads of one named property of a Control, built on Control::get (so component
// values are unwrapped) and the parse functions. Renderers read their properties
// through these, once per rebuild.

#include "core/control.h"
#include "parsers/animation.h"
#include "parsers/color.h"
#include "parsers/decoration.h"
#include "parsers/enums.h"
#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"
#include "parsers/misc_values.h"
#include "parsers/transform.h"
#include "parsers/widget_state.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// ---- literals ------------------------------------------------------------------

// These follow Control::get: a value of another kind throws TypeError.
std::string getString(const Control& c, std::string_view name, std::string_view defaultValue = {});
// Chosen only by passing std::nullopt explicitly. Leaving the argument out picks the overload
// above, which has an empty string as its default and returns a plain string.
std::optional<std::string> getString(const Control& c, std::string_view name, std::nullopt_t);
// There is no built-in default, so each caller has to state what an unset number means for its
// property.
std::int64_t getInt(const Control& c, std::string_view name, std::int64_t defaultValue);
double getDouble(const Control& c, std::string_view name, double defaultValue);
// Pass std::nullopt to get here; a number as third argument picks the overload above and returns a
// plain double.
std::optional<double> getDouble(const Control& c, std::string_view name, std::nullopt_t);
bool getBool(const Control& c, std::string_view name, bool defaultValue);

// The return type is whatever parseList yields for this converter, so the body has to be visible
// to callers. The converter is forwarded, so one passed as a temporary can be moved from.
template <class F>
auto getList(const Control& c, std::string_view name, F&& converter) {
    return parseList(c.get(name), std::forward<F>(converter));
}

// Leaving out the default passes an empty optional to the parser, not zero.
std::optional<WidgetStateValue<double>> getWidgetStateDouble(const Control& c, std::string_view name,
                                                             std::optional<double> defaultDouble = std::nullopt);

// ---- colours -------------------------------------------------------------------

std::optional<QColor> getColor(const Control& c, std::string_view name, const ThemeColors* theme,
                               std::optional<QColor> defaultValue = std::nullopt);
// The default is a single colour for the property as a whole, already resolved, so it needs no
// theme.
std::optional<WidgetStateValue<QColor>> getWidgetStateColor(const Control& c, std::string_view name,
                                                            const ThemeColors* theme,
                                                            std::optional<QColor> defaultColor = std::nullopt);

// ---- enums ---------------------------------------------------------------------

template <class E>
std::optional<E> getEnum(const Control& c, std::string_view name, std::optional<E> defaultValue) {
    // An empty default is passed on as such, which lets a caller ask explicitly for no default.
    // std::nullopt as third argument lands here, since it can't convert to an enum.
    return parseEnum<E>(c.get(name), defaultValue);
}
template <class E>
std::optional<E> getEnum(const Control& c, std::string_view name) {
    // Calls parseEnum without a default argument, so what a missing value yields is up to that
    // function. This is a different call from passing std::nullopt to the overload above.
    return parseEnum<E>(c.get(name));
}
// A bare enum value as third argument matches this overload exactly and gives a plain result with
// nothing to unwrap. Wrapping the same value in std::optional picks the first overload and gives
// an optional.
template <class E>
E getEnum(const Control& c, std::string_view name, E defaultValue) {
    return parseEnum<E>(c.get(name), defaultValue);
}

// QM_ENUM_ACCESSOR(getAxis, Axis) makes an inline getAxis that returns std::optional<Axis> and
// defaults to EnumInfo<Axis>::fixedDefault. The default is an optional, so the call inside picks
// the first getEnum overload, and callers get an optional even when they pass a plain value. Being
// inline, the functions can be defined in a header that many sources include.
#define QM_ENUM_ACCESSOR(Getter, Type)                                                                   \
    inline std::optional<Type> Getter(const Control& c, std::string_view name,                          \
                                      std::optional<Type> defaultValue = EnumInfo<Type>::fixedDefault) { \
        return getEnum<Type>(c, name, defaultValue);                                                     \
    }
// A new line here needs an EnumInfo for the type whose fixedDefault converts to an optional of
// that type. The getter's name is free and need not follow the type, as getClipBehavior for Clip
// shows.
QM_ENUM_ACCESSOR(getMainAxisAlignment, MainAxisAlignment)
QM_ENUM_ACCESSOR(getCrossAxisAlignment, CrossAxisAlignment)
QM_ENUM_ACCESSOR(getWrapAlignment, WrapAlignment)
QM_ENUM_ACCESSOR(getWrapCrossAlignment, WrapCrossAlignment)
QM_ENUM_ACCESSOR(getTabAlignment, TabAlignment)
QM_ENUM_ACCESSOR(getAxis, Axis)
QM_ENUM_ACCESSOR(getBoxShape, BoxShape)
QM_ENUM_ACCESSOR(getClipBehavior, Clip)
QM_ENUM_ACCESSOR(getOrientation, Orientation)
QM_ENUM_ACCESSOR(getStackFit, StackFit)
QM_ENUM_ACCESSOR(getStrokeCap, StrokeCap)
QM_ENUM_ACCESSOR(getSnackBarBehavior, SnackBarBehavior)
QM_ENUM_ACCESSOR(getPopupMenuPosition, PopupMenuPosition)
QM_ENUM_ACCESSOR(getListTileStyle, ListTileStyle)
QM_ENUM_ACCESSOR(getListTileTitleAlignment, ListTileTitleAlignment)
QM_ENUM_ACCESSOR(getListTileControlAffinity, ListTileControlAffinity)
QM_ENUM_ACCESSOR(getNavigationDestinationLabelBehavior, NavigationDestinationLabelBehavior)
QM_ENUM_ACCESSOR(getLabelPosition, LabelPosition)
QM_ENUM_ACCESSOR(getCardVariant, CardVariant)
QM_ENUM_ACCESSOR(getRefreshIndicatorTriggerMode, RefreshIndicatorTriggerMode)
QM_ENUM_ACCESSOR(getSliderInteraction, SliderInteraction)
QM_ENUM_ACCESSOR(getAssertiveness, Assertiveness)
QM_ENUM_ACCESSOR(getDatePickerEntryMode, DatePickerEntryMode)
QM_ENUM_ACCESSOR(getDatePickerMode, DatePickerMode)
QM_ENUM_ACCESSOR(getTimePickerEntryMode, TimePickerEntryMode)
QM_ENUM_ACCESSOR(getDatePickerDateOrder, DatePickerDateOrder)
#undef QM_ENUM_ACCESSOR

// ---- geometry --------------------------------------------------------------------

std::optional<Alignment> getAlignment(const Control& c, std::string_view name,
                                      std::optional<Alignment> defaultValue = std::nullopt);
// The default is a finished EdgeInsets, so it is given in the result type and not in the form the
// property is written in.
std::optional<EdgeInsets> getEdgeInsets(const Control& c, std::string_view name,
                                        std::optional<EdgeInsets> defaultValue = std::nullopt);
// Returns the directional type, which is separate from EdgeInsets, so a caller must choose the
// getter that fits the layout code it feeds.
std::optional<EdgeInsetsDirectional> getEdgeInsetsDirectional(const Control& c, std::string_view name,
                                                              std::optional<EdgeInsetsDirectional> defaultValue = std::nullopt);
// Gives a value per widget state, while the default is one plain EdgeInsets.
std::optional<WidgetStateValue<EdgeInsets>> getWidgetStatePadding(const Control& c, std::string_view name,
                                                                  std::optional<EdgeInsets> defaultPadding = std::nullopt);
// Empty is distinct from a size of zero, so test the optional before using the size.
std::optional<QSizeF> getSize(const Control& c, std::string_view name, std::optional<QSizeF> defaultValue = std::nullopt);
std::optional<SizeLimits> getBoxConstraints(const Control& c, std::string_view name,
                                            std::optional<SizeLimits> defaultValue = std::nullopt);

// ---- borders and boxes -------------------------------------------------------------

std::optional<Border> getBorder(const Control& c, std::string_view name, const ThemeColors* theme,
                                std::optional<Border> defaultValue = std::nullopt);
// The default replaces the side as a whole; a caller can't supply only a width or only a colour
// through it.
std::optional<BorderSide> getBorderSide(const Control& c, std::string_view name, const ThemeColors* theme,
                                        std::optional<BorderSide> defaultValue = std::nullopt);
// Covers a whole box, while getRadius below gives a single Radius.
std::optional<BorderRadius> getBorderRadius(const Control& c, std::string_view name,
                                            std::optional<BorderRadius> defaultValue = std::nullopt);
std::optional<Radius> getRadius(const Control& c, std::string_view name, std::optional<Radius> defaultValue = std::nullopt);
std::optional<OutlinedBorder> getOutlinedBorder(const Control& c, std::string_view name, const ThemeColors* theme,
                                                std::optional<OutlinedBorder> defaultValue = std::nullopt);
// No default can be passed, so a renderer with a fallback side must apply it when the result is
// empty.
std::optional<WidgetStateValue<BorderSide>> getWidgetStateBorderSide(const Control& c, std::string_view name,
                                                                     const ThemeColors* theme);
// The default is one border shape, not a value per state.
std::optional<WidgetStateValue<OutlinedBorder>> getWidgetStateOutlinedBorder(
    const Control& c, std::string_view name, const ThemeColors* theme,
    std::optional<OutlinedBorder> defaultOutlinedBorder = std::nullopt);
std::optional<BoxDecoration> getBoxDecoration(const Control& c, std::string_view name, const ThemeColors* theme,
                                              std::optional<BoxDecoration> defaultValue = std::nullopt);
// The result is a list and never an optional, so there is no default and no empty optional to
// test.
std::vector<BoxShadow> getBoxShadows(const Control& c, std::string_view name, const ThemeColors* theme);
std::optional<DecorationImage> getDecorationImage(const Control& c, std::string_view name, const ThemeColors* theme);
std::optional<Gradient> getGradient(const Control& c, std::string_view name, const ThemeColors* theme);

// ---- transforms ----------------------------------------------------------------------

std::optional<QPointF> getOffset(const Control& c, std::string_view name, std::optional<QPointF> defaultValue = std::nullopt);
// Test the optional before the list: an optional that holds an empty vector still counts as having
// a value.
std::optional<std::vector<QPointF>> getOffsetList(const Control& c, std::string_view name);
// This getter and the four after it take no default, so the caller decides what an empty result
// means for its transform.
std::optional<ScaleDetails> getScale(const Control& c, std::string_view name);
std::optional<RotationDetails> getRotationDetails(const Control& c, std::string_view name);
std::optional<FlipDetails> getFlipDetails(const Control& c, std::string_view name);
// Not interchangeable with getOffset, whose result is a bare QPointF.
std::optional<OffsetDetails> getOffsetDetails(const Control& c, std::string_view name);
std::optional<TransformDetails> getTransformDetails(const Control& c, std::string_view name);

// ---- animation and time ----------------------------------------------------------------

std::optional<ImplicitAnimationDetails> getAnimation(const Control& c, std::string_view name,
                                                     std::optional<ImplicitAnimationDetails> defaultValue = std::nullopt);
// Reads a curve that stands as a property of its own; getAnimation returns the wider
// ImplicitAnimationDetails.
std::optional<Curve> getCurve(const Control& c, std::string_view name, std::optional<Curve> defaultValue = std::nullopt);
std::optional<AnimationStyle> getAnimationStyle(const Control& c, std::string_view name);
// The unit comes after the default, so a caller that needs another unit must pass a default as
// well, std::nullopt if it has none. Leaving the unit out means milliseconds.
std::optional<Duration> getDuration(const Control& c, std::string_view name, std::optional<Duration> defaultValue = std::nullopt,
                                    DurationUnit unit = DurationUnit::Milliseconds);
std::optional<QDateTime> getDateTime(const Control& c, std::string_view name,
                                     std::optional<QDateTime> defaultValue = std::nullopt);
// A time of day has its own type, so a QDateTime can't serve as its default.
std::optional<TimeOfDay> getTimeOfDay(const Control& c, std::string_view name,
                                      std::optional<TimeOfDay> defaultValue = std::nullopt);

// ---- other values ----------------------------------------------------------------------

std::optional<Qt::CursorShape> getMouseCursor(const Control& c, std::string_view name);
// Holds a cursor shape per widget state, where getMouseCursor gives a single one. Neither takes a
// default.
std::optional<WidgetStateValue<Qt::CursorShape>> getWidgetStateMouseCursor(const Control& c, std::string_view name);
// The "key" property.
std::optional<ControlKey> getKey(const Control& c);
std::optional<Locale> getLocale(const Control& c, std::string_view name);
// Unlike getLocale, this returns a plain object, so callers can use the result without testing it
// first.
LocaleConfiguration getLocaleConfiguration(const Control& c, std::string_view name);
// The "url" property.
std::optional<Url> getUrl(const Control& c);
// The default is required and the result is not an optional, so a caller gets a usable number
// object from each call that returns.
ResponsiveNumber getResponsiveNumber(const Control& c, std::string_view name, double defaultValue);
// The "expand" property as a flex factor.
std::int64_t getExpand(const Control& c, std::int64_t defaultValue = 0);
// The theme has no default argument, so callers must pass it, as with the other getters that take
// one.
std::optional<NotchedShape> getNotchedShape(const Control& c, std::string_view name, const ThemeColors* theme,
                                            std::optional<NotchedShape> defaultValue = std::nullopt);

}  // namespace qm
