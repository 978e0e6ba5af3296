/*
 * Lays wire maps over component themes that may already hold values. The entry point picks a
 * component by its key and passes the map to that component's function, which makes one put call
 * per field, or loops over a table where many fields share a type. Each put pairs a destination
 * field with a wire key and a reader, and writes only when the reader yields a value. The colour
 * source travels along in a small Readers object, so it reaches the nested colour, border and text
 * style parsers without being a parameter of every put.
 */
#include "parsers/theme_components.h"

#include "parsers/color.h"
#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"
#include "parsers/misc_values.h"

namespace qm {
namespace {

// The readers of one field kind; each gives nothing for a value it cannot read, so the
// base's field stays.
struct Readers {
    // Borrowed, not owned, and handed unchanged to the parsers, null included. It has to stay
    // valid only while the overlay call that built this object runs.
    const ThemeColors* colors;

    // Returns a closure because put calls its reader with the Value alone. The pointer is captured
    // by copy rather than through `this`, so the closure does not depend on this object's
    // lifetime. The empty optional is the parser's default: an unreadable colour then comes back
    // as nothing instead of as some fallback colour that would overwrite the base.
    auto color() const {
        return [c = colors](const Value& v) { return parseColor(v, c, std::optional<QColor>()); };
    }
    // Differs from color() in its result: a widget-state value rather than one QColor. The field's
    // declared type decides which of the two a put line must use.
    auto stateColor() const { return [c = colors](const Value& v) { return parseWidgetStateColor(v, c); }; }
    auto shape() const { return [c = colors](const Value& v) { return parseOutlinedBorder(v, c); }; }
    auto side() const { return [c = colors](const Value& v) { return parseBorderSide(v, c); }; }
    auto textStyle() const { return [c = colors](const Value& v) { return parseTextStyle(v, c); }; }
    auto stateTextStyle() const { return [c = colors](const Value& v) { return parseWidgetStateTextStyle(v, c); }; }
    auto buttonStyle() const { return [c = colors](const Value& v) { return parseButtonStyle(v, c); }; }
    auto decoration() const { return [c = colors](const Value& v) { return parseBoxDecoration(v, c); }; }
    // The explicit optional gives put something to test for presence. That test asks whether there
    // is a list, not whether the list has entries, so an empty list held in the optional still
    // replaces the base's shadows.
    auto shadows() const {
        return [c = colors](const Value& v) { return std::optional<std::vector<BoxShadow>>(parseBoxShadows(v, c)); };
    }
    // The readers from here on need no colour source, so they are static and are passed by name,
    // without a call. Each wraps its parser in a one-argument function, which is the shape put
    // expects.
    static std::optional<double> number(const Value& v) { return parseDouble(v); }
    static std::optional<bool> flag(const Value& v) { return parseBool(v); }
    static std::optional<EdgeInsets> insets(const Value& v) { return parseEdgeInsets(v); }
    static std::optional<SizeLimits> constraints(const Value& v) { return parseBoxConstraints(v); }
    static std::optional<WidgetStateValue<Qt::CursorShape>> cursor(const Value& v) {
        return parseWidgetStateMouseCursor(v);
    }
    // The nullopt default matters: with standard() in its place, a misspelt density would
    // overwrite the base's density instead of leaving it alone.
    static std::optional<VisualDensity> density(const Value& v) { return parseVisualDensity(v, std::nullopt); }
};

// Lays the map's value for `key` over `field` when it is present and readable.
template <class T, class Parse>
void put(std::optional<T>& field, const Map& m, std::string_view key, Parse&& parse) {
    // An absent key and an explicit null look the same from here on, so a map can replace a base
    // field but cannot clear it. Over a base elevation of 4, a null elevation leaves 4 and an
    // elevation of 2 gives 2.
    const Value& v = m.get(key);
    if (v.isNull()) return;
    // The condition tests whether the optional holds something, not what it holds. A parsed false
    // or 0 is therefore written: enable_feedback false over a base of true ends as false. The
    // assignment replaces the whole field, so a nested style or border is swapped, not merged with
    // the base's.
    if (auto parsed = parse(v)) field = std::move(*parsed);
}

// Wire keys and field names are not always the same word, here and in the functions below, so a
// renamed field must keep its key string. In this one "bgcolor" fills backgroundColor, and the
// plain key "text_style" fills extendedTextStyle.
void overlayFab(FloatingActionButtonThemeData& t, const Map& m, const Readers& r) {
    put(t.backgroundColor, m, "bgcolor", r.color());
    put(t.hoverColor, m, "hover_color", r.color());
    put(t.focusColor, m, "focus_color", r.color());
    put(t.foregroundColor, m, "foreground_color", r.color());
    put(t.splashColor, m, "splash_color", r.color());
    put(t.elevation, m, "elevation", Readers::number);
    put(t.focusElevation, m, "focus_elevation", Readers::number);
    put(t.hoverElevation, m, "hover_elevation", Readers::number);
    put(t.highlightElevation, m, "highlight_elevation", Readers::number);
    put(t.disabledElevation, m, "disabled_elevation", Readers::number);
    put(t.iconLabelSpacing, m, "icon_label_spacing", Readers::number);
    put(t.iconSize, m, "icon_size", Readers::number);
    put(t.shape, m, "shape", r.shape());
    put(t.enableFeedback, m, "enable_feedback", Readers::flag);
    put(t.extendedPadding, m, "extended_padding", Readers::insets);
    put(t.extendedTextStyle, m, "text_style", r.textStyle());
    put(t.mouseCursor, m, "mouse_cursor", Readers::cursor);
    put(t.extendedSizeConstraints, m, "extended_size_constraints", Readers::constraints);
    put(t.sizeConstraints, m, "size_constraints", Readers::constraints);
}

// Only "color" takes a widget-state value; the other colours are single ones. Several keys differ
// from their fields: "check_color" fills checkmarkColor, "elevation_on_click" fills
// pressElevation, and "leading_size_constraints" fills avatarBoxConstraints.
void overlayChip(ChipThemeData& t, const Map& m, const Readers& r) {
    put(t.color, m, "color", r.stateColor());
    put(t.backgroundColor, m, "bgcolor", r.color());
    put(t.shadowColor, m, "shadow_color", r.color());
    put(t.disabledColor, m, "disabled_color", r.color());
    put(t.selectedColor, m, "selected_color", r.color());
    put(t.checkmarkColor, m, "check_color", r.color());
    put(t.deleteIconColor, m, "delete_icon_color", r.color());
    put(t.selectedShadowColor, m, "selected_shadow_color", r.color());
    put(t.elevation, m, "elevation", Readers::number);
    put(t.pressElevation, m, "elevation_on_click", Readers::number);
    put(t.shape, m, "shape", r.shape());
    put(t.padding, m, "padding", Readers::insets);
    put(t.labelPadding, m, "label_padding", Readers::insets);
    put(t.labelStyle, m, "label_text_style", r.textStyle());
    put(t.side, m, "border_side", r.side());
    // Wrapped in a lambda so that put receives a one-argument reader; a text that names no
    // brightness yields an empty optional and the base's value stays.
    put(t.brightness, m, "brightness", [](const Value& v) { return parseBrightness(v); });
    put(t.showCheckmark, m, "show_checkmark", Readers::flag);
    put(t.avatarBoxConstraints, m, "leading_size_constraints", Readers::constraints);
    put(t.deleteIconBoxConstraints, m, "delete_icon_size_constraints", Readers::constraints);
}

void overlayCard(CardThemeData& t, const Map& m, const Readers& r) {
    put(t.color, m, "color", r.color());
    put(t.shadowColor, m, "shadow_color", r.color());
    put(t.elevation, m, "elevation", Readers::number);
    put(t.shape, m, "shape", r.shape());
    // The enum type has to be spelled out because it cannot be deduced from a Value argument. It
    // must match the type inside the field's optional.
    put(t.clipBehavior, m, "clip_behavior", [](const Value& v) { return parseEnum<Clip>(v); });
    put(t.margin, m, "margin", Readers::insets);
}

// The two indents are named by reading side on the wire: "leading_indent" fills indent and
// "trailing_indent" fills endIndent.
void overlayDivider(DividerThemeData& t, const Map& m, const Readers& r) {
    put(t.color, m, "color", r.color());
    put(t.space, m, "space", Readers::number);
    put(t.thickness, m, "thickness", Readers::number);
    put(t.indent, m, "leading_indent", Readers::number);
    put(t.endIndent, m, "trailing_indent", Readers::number);
}

// Three keys do not follow their fields: "bgcolor" fills tileColor, "horizontal_spacing" fills
// horizontalTitleGap and "min_height" fills minTileHeight. The three text styles are separate
// fields, so a map can restyle the title and leave the base's subtitle style in place.
void overlayListTile(ListTileThemeData& t, const Map& m, const Readers& r) {
    put(t.iconColor, m, "icon_color", r.color());
    put(t.textColor, m, "text_color", r.color());
    put(t.tileColor, m, "bgcolor", r.color());
    put(t.selectedColor, m, "selected_color", r.color());
    put(t.selectedTileColor, m, "selected_tile_color", r.color());
    put(t.shape, m, "shape", r.shape());
    put(t.contentPadding, m, "content_padding", Readers::insets);
    put(t.isThreeLine, m, "is_three_line", Readers::flag);
    put(t.enableFeedback, m, "enable_feedback", Readers::flag);
    put(t.dense, m, "dense", Readers::flag);
    put(t.visualDensity, m, "visual_density", Readers::density);
    put(t.titleTextStyle, m, "title_text_style", r.textStyle());
    put(t.subtitleTextStyle, m, "subtitle_text_style", r.textStyle());
    put(t.leadingAndTrailingTextStyle, m, "leading_and_trailing_text_style", r.textStyle());
    put(t.minVerticalPadding, m, "min_vertical_padding", Readers::number);
    put(t.horizontalTitleGap, m, "horizontal_spacing", Readers::number);
    put(t.minLeadingWidth, m, "min_leading_width", Readers::number);
    put(t.minTileHeight, m, "min_height", Readers::number);
    put(t.mouseCursor, m, "mouse_cursor", Readers::cursor);
}

// The label style is read as a widget-state text style, while the three colours are single values.
// Using the plain text style reader here would not fit the field's type.
void overlayPopupMenu(PopupMenuThemeData& t, const Map& m, const Readers& r) {
    put(t.color, m, "color", r.color());
    put(t.shadowColor, m, "shadow_color", r.color());
    put(t.iconColor, m, "icon_color", r.color());
    put(t.labelTextStyle, m, "label_text_style", r.stateTextStyle());
    put(t.enableFeedback, m, "enable_feedback", Readers::flag);
    put(t.elevation, m, "elevation", Readers::number);
    put(t.iconSize, m, "icon_size", Readers::number);
    put(t.mouseCursor, m, "mouse_cursor", Readers::cursor);
    put(t.shape, m, "shape", r.shape());
    put(t.menuPadding, m, "menu_padding", Readers::insets);
}

// The minimum and maximum row heights are laid one by one: a map with only data_row_min_height 40
// over a base maximum of 52 gives 40 and 52. Row colours and both cursors are widget-state values;
// the text styles are not.
void overlayDataTable(DataTableThemeData& t, const Map& m, const Readers& r) {
    put(t.checkboxHorizontalMargin, m, "checkbox_horizontal_margin", Readers::number);
    put(t.columnSpacing, m, "column_spacing", Readers::number);
    put(t.dataRowMaxHeight, m, "data_row_max_height", Readers::number);
    put(t.dataRowMinHeight, m, "data_row_min_height", Readers::number);
    put(t.dividerThickness, m, "divider_thickness", Readers::number);
    put(t.horizontalMargin, m, "horizontal_margin", Readers::number);
    put(t.headingRowHeight, m, "heading_row_height", Readers::number);
    put(t.dataRowColor, m, "data_row_color", r.stateColor());
    put(t.headingRowColor, m, "heading_row_color", r.stateColor());
    put(t.dataTextStyle, m, "data_text_style", r.textStyle());
    put(t.headingTextStyle, m, "heading_text_style", r.textStyle());
    put(t.dataRowCursor, m, "data_row_cursor", Readers::cursor);
    put(t.headingCellCursor, m, "heading_cell_cursor", Readers::cursor);
    put(t.decoration, m, "decoration", r.decoration());
    put(t.headingRowAlignment, m, "heading_row_alignment", [](const Value& v) { return parseEnum<MainAxisAlignment>(v); });
}

// A "menu_style" replaces the base's menu style as a whole. A map that sets one property of it
// does not keep the base's other menu properties, whereas "text_style" beside it is overlaid
// independently.
void overlayDropdown(DropdownThemeData& t, const Map& m, const Readers& r) {
    put(t.menuStyle, m, "menu_style", [c = r.colors](const Value& v) { return parseMenuStyle(v, c); });
    put(t.textStyle, m, "text_style", r.textStyle());
}

// Nearly every property here is a widget-state value, including elevation, padding, shape and
// border side, so the plain readers used elsewhere for the same keys do not fit. Size constraints
// and text capitalization are the exceptions.
void overlaySearchBar(SearchBarThemeData& t, const Map& m, const Readers& r) {
    put(t.shadowColor, m, "shadow_color", r.stateColor());
    put(t.backgroundColor, m, "bgcolor", r.stateColor());
    put(t.overlayColor, m, "overlay_color", r.stateColor());
    put(t.elevation, m, "elevation", [](const Value& v) { return parseWidgetStateDouble(v); });
    put(t.textStyle, m, "text_style", r.stateTextStyle());
    put(t.hintStyle, m, "hint_style", r.stateTextStyle());
    // Takes the colour source from r directly, because Readers has no widget-state reader for
    // shapes; the border side below does the same.
    put(t.shape, m, "shape", [c = r.colors](const Value& v) { return parseWidgetStateOutlinedBorder(v, c); });
    put(t.textCapitalization, m, "text_capitalization", [](const Value& v) { return parseEnum<TextCapitalization>(v); });
    put(t.padding, m, "padding", [](const Value& v) { return parseWidgetStateEdgeInsets(v); });
    put(t.sizeConstraints, m, "size_constraints", Readers::constraints);
    put(t.side, m, "border_side", [c = r.colors](const Value& v) { return parseWidgetStateBorderSide(v, c); });
}

// Shares keys such as "bgcolor", "elevation", "shape" and "border_side" with the search bar, but
// reads them as single values. A put line copied from one function to the other needs its reader
// changed.
void overlaySearchView(SearchViewThemeData& t, const Map& m, const Readers& r) {
    put(t.backgroundColor, m, "bgcolor", r.color());
    put(t.dividerColor, m, "divider_color", r.color());
    put(t.elevation, m, "elevation", Readers::number);
    put(t.headerHeight, m, "header_height", Readers::number);
    put(t.headerHintTextStyle, m, "header_hint_text_style", r.textStyle());
    put(t.headerTextStyle, m, "header_text_style", r.textStyle());
    put(t.shape, m, "shape", r.shape());
    put(t.side, m, "border_side", r.side());
    put(t.sizeConstraints, m, "size_constraints", Readers::constraints);
    put(t.padding, m, "padding", Readers::insets);
    put(t.barPadding, m, "bar_padding", Readers::insets);
    put(t.shrinkWrap, m, "shrink_wrap", Readers::flag);
}

// "refresh_bgcolor" fills refreshBackgroundColor and "size_constraints" fills constraints. The
// circular and linear track colours are independent, so setting one leaves the other as the base
// had it.
void overlayProgress(ProgressIndicatorThemeData& t, const Map& m, const Readers& r) {
    put(t.color, m, "color", r.color());
    put(t.circularTrackColor, m, "circular_track_color", r.color());
    put(t.linearTrackColor, m, "linear_track_color", r.color());
    put(t.refreshBackgroundColor, m, "refresh_bgcolor", r.color());
    put(t.stopIndicatorColor, m, "stop_indicator_color", r.color());
    put(t.linearMinHeight, m, "linear_min_height", Readers::number);
    put(t.trackGap, m, "track_gap", Readers::number);
    put(t.stopIndicatorRadius, m, "stop_indicator_radius", Readers::number);
    put(t.strokeAlign, m, "stroke_align", Readers::number);
    put(t.strokeWidth, m, "stroke_width", Readers::number);
    put(t.borderRadius, m, "border_radius", [](const Value& v) { return parseBorderRadius(v); });
    put(t.circularTrackPadding, m, "circular_track_padding", Readers::insets);
    put(t.constraints, m, "size_constraints", Readers::constraints);
    put(t.year2023, m, "year_2023", Readers::flag);
}

// All three colours are widget-state values, but the border side is a single one, unlike the
// search bar's "border_side", which has a value per state.
void overlayCheckbox(CheckboxThemeData& t, const Map& m, const Readers& r) {
    put(t.fillColor, m, "fill_color", r.stateColor());
    put(t.overlayColor, m, "overlay_color", r.stateColor());
    put(t.checkColor, m, "check_color", r.stateColor());
    put(t.splashRadius, m, "splash_radius", Readers::number);
    put(t.visualDensity, m, "visual_density", Readers::density);
    put(t.side, m, "border_side", r.side());
    put(t.shape, m, "shape", r.shape());
    put(t.mouseCursor, m, "mouse_cursor", Readers::cursor);
}

// Reads a subset of the checkbox's keys with the same readers. Other keys in the map, such as
// "border_side", are not looked up and have no effect.
void overlayRadio(RadioThemeData& t, const Map& m, const Readers& r) {
    put(t.fillColor, m, "fill_color", r.stateColor());
    put(t.overlayColor, m, "overlay_color", r.stateColor());
    put(t.splashRadius, m, "splash_radius", Readers::number);
    put(t.visualDensity, m, "visual_density", Readers::density);
    put(t.mouseCursor, m, "mouse_cursor", Readers::cursor);
}

// The outline's colour and width are both widget-state values, yet they are separate fields: a map
// that gives only the width keeps the base's outline colour.
void overlaySwitch(SwitchThemeData& t, const Map& m, const Readers& r) {
    put(t.thumbColor, m, "thumb_color", r.stateColor());
    put(t.trackColor, m, "track_color", r.stateColor());
    put(t.overlayColor, m, "overlay_color", r.stateColor());
    put(t.trackOutlineColor, m, "track_outline_color", r.stateColor());
    put(t.splashRadius, m, "splash_radius", Readers::number);
    put(t.trackOutlineWidth, m, "track_outline_width", [](const Value& v) { return parseWidgetStateDouble(v); });
    put(t.mouseCursor, m, "mouse_cursor", Readers::cursor);
    put(t.padding, m, "padding", Readers::insets);
}

void overlaySlider(SliderThemeData& t, const Map& m, const Readers& r) {
    // The colours share one field type, so a table of wire key and member pointer replaces a put
    // line for each. A new slider colour of this type needs a member and a row here; a
    // widget-state colour would not fit the pointer type.
    constexpr std::pair<std::string_view, std::optional<QColor> SliderThemeData::*> kColors[] = {
        {"active_track_color", &SliderThemeData::activeTrackColor},
        {"inactive_track_color", &SliderThemeData::inactiveTrackColor},
        {"thumb_color", &SliderThemeData::thumbColor},
        {"overlay_color", &SliderThemeData::overlayColor},
        {"value_indicator_color", &SliderThemeData::valueIndicatorColor},
        {"disabled_thumb_color", &SliderThemeData::disabledThumbColor},
        {"active_tick_mark_color", &SliderThemeData::activeTickMarkColor},
        {"disabled_active_tick_mark_color", &SliderThemeData::disabledActiveTickMarkColor},
        {"disabled_active_track_color", &SliderThemeData::disabledActiveTrackColor},
        {"disabled_inactive_tick_mark_color", &SliderThemeData::disabledInactiveTickMarkColor},
        {"disabled_inactive_track_color", &SliderThemeData::disabledInactiveTrackColor},
        {"disabled_secondary_active_track_color", &SliderThemeData::disabledSecondaryActiveTrackColor},
        {"inactive_tick_mark_color", &SliderThemeData::inactiveTickMarkColor},
        {"overlapping_shape_stroke_color", &SliderThemeData::overlappingShapeStrokeColor},
        {"secondary_active_track_color", &SliderThemeData::secondaryActiveTrackColor},
        {"value_indicator_stroke_color", &SliderThemeData::valueIndicatorStrokeColor},
    };
    // `t.*member` turns the row's member pointer into a reference to the field in this theme. The
    // row for "thumb_color" thus acts as put(t.thumbColor, m, "thumb_color", r.color()). Row order
    // has no effect, since each row writes a different field.
    for (const auto& [key, member] : kColors) put(t.*member, m, key, r.color());
    put(t.valueIndicatorTextStyle, m, "value_indicator_text_style", r.textStyle());
    put(t.mouseCursor, m, "mouse_cursor", Readers::cursor);
    put(t.minThumbSeparation, m, "min_thumb_separation", Readers::number);
    put(t.trackHeight, m, "track_height", Readers::number);
    put(t.trackGap, m, "track_gap", Readers::number);
    put(t.padding, m, "padding", Readers::insets);
    put(t.thumbSize, m, "thumb_size", [](const Value& v) { return parseWidgetStateSize(v); });
    put(t.year2023, m, "year_2023", Readers::flag);
}

// The outer margin and the inner padding use the same reader but separate keys, and
// "size_constraints" fills constraints. A decoration replaces the base's decoration whole, so its
// colour and border must come together in one map.
void overlayTooltip(TooltipThemeData& t, const Map& m, const Readers& r) {
    put(t.enableFeedback, m, "enable_feedback", Readers::flag);
    put(t.excludeFromSemantics, m, "exclude_from_semantics", Readers::flag);
    put(t.preferBelow, m, "prefer_below", Readers::flag);
    put(t.constraints, m, "size_constraints", Readers::constraints);
    put(t.textStyle, m, "text_style", r.textStyle());
    put(t.verticalOffset, m, "vertical_offset", Readers::number);
    put(t.padding, m, "padding", Readers::insets);
    put(t.margin, m, "margin", Readers::insets);
    // The three durations are overlaid separately: a map that changes only the wait keeps the
    // base's exit and show times.
    put(t.waitDuration, m, "wait_duration", [](const Value& v) { return parseDuration(v); });
    put(t.exitDuration, m, "exit_duration", [](const Value& v) { return parseDuration(v); });
    put(t.showDuration, m, "show_duration", [](const Value& v) { return parseDuration(v); });
    put(t.textAlign, m, "text_align", [](const Value& v) { return parseEnum<TextAlign>(v); });
    put(t.decoration, m, "decoration", r.decoration());
}

// The numeric fields are stored as the number reader gives them, without clamping at this point,
// so the meaning of a value such as opacity or weight is left to whoever reads the theme.
void overlayIcon(IconThemeData& t, const Map& m, const Readers& r) {
    put(t.color, m, "color", r.color());
    put(t.applyTextScaling, m, "apply_text_scaling", Readers::flag);
    put(t.fill, m, "fill", Readers::number);
    put(t.opacity, m, "opacity", Readers::number);
    put(t.size, m, "size", Readers::number);
    put(t.opticalSize, m, "optical_size", Readers::number);
    put(t.grade, m, "grade", Readers::number);
    put(t.weight, m, "weight", Readers::number);
    put(t.shadows, m, "shadows", r.shadows());
}

// "color" here is the foreground colour; the bar's own fill is "bgcolor". The card, divider and
// popup menu use "color" for a field of that name, so the key cannot be read the same way in every
// component. "elevation_on_scroll" fills scrolledUnderElevation.
void overlayAppBar(AppBarThemeData& t, const Map& m, const Readers& r) {
    put(t.backgroundColor, m, "bgcolor", r.color());
    put(t.shadowColor, m, "shadow_color", r.color());
    put(t.foregroundColor, m, "color", r.color());
    put(t.titleTextStyle, m, "title_text_style", r.textStyle());
    put(t.toolbarTextStyle, m, "toolbar_text_style", r.textStyle());
    put(t.shape, m, "shape", r.shape());
    put(t.elevation, m, "elevation", Readers::number);
    put(t.titleSpacing, m, "title_spacing", Readers::number);
    put(t.scrolledUnderElevation, m, "elevation_on_scroll", Readers::number);
    put(t.toolbarHeight, m, "toolbar_height", Readers::number);
    put(t.centerTitle, m, "center_title", Readers::flag);
    put(t.actionsPadding, m, "actions_padding", Readers::insets);
}

void overlayBottomAppBar(BottomAppBarThemeData& t, const Map& m, const Readers& r) {
    put(t.backgroundColor, m, "bgcolor", r.color());
    put(t.shadowColor, m, "shadow_color", r.color());
    put(t.elevation, m, "elevation", Readers::number);
    put(t.height, m, "height", Readers::number);
    put(t.padding, m, "padding", Readers::insets);
    // The field holds a NotchedShape, not an OutlinedBorder, so r.shape() cannot be used although
    // the key is the usual "shape".
    put(t.shape, m, "shape", [c = r.colors](const Value& v) { return parseNotchedShape(v, c); });
}

// The indicator colour is a single value while the overlay colour and the label style are
// widget-state values, so the selected and unselected labels share one field here.
void overlayNavigationBar(NavigationBarThemeData& t, const Map& m, const Readers& r) {
    put(t.backgroundColor, m, "bgcolor", r.color());
    put(t.shadowColor, m, "shadow_color", r.color());
    put(t.indicatorColor, m, "indicator_color", r.color());
    put(t.overlayColor, m, "overlay_color", r.stateColor());
    put(t.elevation, m, "elevation", Readers::number);
    put(t.height, m, "height", Readers::number);
    put(t.labelTextStyle, m, "label_text_style", r.stateTextStyle());
    put(t.indicatorShape, m, "indicator_shape", r.shape());
    put(t.labelBehavior, m, "label_behavior",
        [](const Value& v) { return parseEnum<NavigationDestinationLabelBehavior>(v); });
    put(t.labelPadding, m, "label_padding", Readers::insets);
}

// Unlike the navigation bar, the rail takes its selected and unselected label styles as two plain
// text styles under two keys, and a map may override just one of them.
void overlayNavigationRail(NavigationRailThemeData& t, const Map& m, const Readers& r) {
    put(t.backgroundColor, m, "bgcolor", r.color());
    put(t.indicatorColor, m, "indicator_color", r.color());
    put(t.elevation, m, "elevation", Readers::number);
    put(t.minWidth, m, "min_width", Readers::number);
    put(t.groupAlignment, m, "group_alignment", Readers::number);
    put(t.minExtendedWidth, m, "min_extended_width", Readers::number);
    put(t.unselectedLabelTextStyle, m, "unselected_label_text_style", r.textStyle());
    put(t.selectedLabelTextStyle, m, "selected_label_text_style", r.textStyle());
    put(t.labelType, m, "label_type", [](const Value& v) { return parseEnum<NavigationRailLabelType>(v); });
    put(t.indicatorShape, m, "indicator_shape", r.shape());
    put(t.useIndicator, m, "use_indicator", Readers::flag);
}

// "indicator_size" is a width and height here, read by parseSize; the tab bar uses the same key
// for an enum value.
void overlayNavigationDrawer(NavigationDrawerThemeData& t, const Map& m, const Readers& r) {
    put(t.backgroundColor, m, "bgcolor", r.color());
    put(t.shadowColor, m, "shadow_color", r.color());
    put(t.indicatorColor, m, "indicator_color", r.color());
    put(t.elevation, m, "elevation", Readers::number);
    put(t.tileHeight, m, "tile_height", Readers::number);
    put(t.indicatorSize, m, "indicator_size", [](const Value& v) { return parseSize(v); });
    put(t.labelTextStyle, m, "label_text_style", r.stateTextStyle());
    put(t.indicatorShape, m, "indicator_shape", r.shape());
}

// "label_text_style" is a plain text style here, though the navigation bar, the drawer and the
// popup menu read that key as a widget-state one. The unselected tabs have their own colour and
// style keys instead.
void overlayTabBar(TabBarThemeData& t, const Map& m, const Readers& r) {
    put(t.indicatorColor, m, "indicator_color", r.color());
    put(t.dividerColor, m, "divider_color", r.color());
    put(t.labelColor, m, "label_color", r.color());
    put(t.unselectedLabelColor, m, "unselected_label_color", r.color());
    put(t.indicatorSize, m, "indicator_size", [](const Value& v) { return parseEnum<TabBarIndicatorSize>(v); });
    // The indicator is replaced whole when readable. "indicator_color" goes to a separate field,
    // so giving only a colour leaves the base's indicator object untouched.
    put(t.indicator, m, "indicator", [c = r.colors](const Value& v) { return parseUnderlineTabIndicator(v, c); });
    put(t.indicatorAnimation, m, "indicator_animation",
        [](const Value& v) { return parseEnum<TabIndicatorAnimation>(v); });
    put(t.splashBorderRadius, m, "splash_border_radius", [](const Value& v) { return parseBorderRadius(v); });
    put(t.tabAlignment, m, "tab_alignment", [](const Value& v) { return parseEnum<TabAlignment>(v); });
    put(t.overlayColor, m, "overlay_color", r.stateColor());
    put(t.mouseCursor, m, "mouse_cursor", Readers::cursor);
    put(t.dividerHeight, m, "divider_height", Readers::number);
    put(t.labelPadding, m, "label_padding", Readers::insets);
    put(t.labelTextStyle, m, "label_text_style", r.textStyle());
    put(t.unselectedLabelTextStyle, m, "unselected_label_text_style", r.textStyle());
}

}  // namespace

// Works in place, so fields absent from the map keep what this object already held, and overlaying
// two maps in turn lets the later one win field by field. An empty map under a known key changes
// nothing and still returns true. Should a parser throw midway, the fields already written stay
// written.
bool TypedComponentThemes::overlay(std::string_view key, const Map& m, const ThemeColors* colors) {
    const Readers r{colors};
    // The button themes hold one style; a new style replaces the base's whole.
    const std::pair<std::string_view, ButtonThemeData TypedComponentThemes::*> buttons[] = {
        {"button_theme", &TypedComponentThemes::elevatedButton},
        {"filled_button_theme", &TypedComponentThemes::filledButton},
        {"outlined_button_theme", &TypedComponentThemes::outlinedButton},
        {"text_button_theme", &TypedComponentThemes::textButton},
        {"icon_button_theme", &TypedComponentThemes::iconButton},
    };
    // A linear search over five names; a match returns at once, so the chain below sees only keys
    // that are not button themes.
    for (const auto& [name, member] : buttons) {
        if (key != name) continue;
        // Only "style" is looked up in a button map. Say the base style has a colour and a shape
        // and the new one has just a colour: the shape is gone afterwards, because the optional is
        // assigned as a whole.
        put((this->*member).style, m, "style", r.buttonStyle());
        return true;
    }
    // The keys are compared exactly, with no case folding. A new component needs a member, an
    // overlay function and a branch here; without the branch its key reaches the final else and is
    // reported as not typed, with this object unchanged.
    if (key == "floating_action_button_theme") overlayFab(floatingActionButton, m, r);
    else if (key == "chip_theme") overlayChip(chip, m, r);
    else if (key == "card_theme") overlayCard(card, m, r);
    else if (key == "divider_theme") overlayDivider(divider, m, r);
    else if (key == "list_tile_theme") overlayListTile(listTile, m, r);
    else if (key == "popup_menu_theme") overlayPopupMenu(popupMenu, m, r);
    else if (key == "progress_indicator_theme") overlayProgress(progressIndicator, m, r);
    else if (key == "checkbox_theme") overlayCheckbox(checkbox, m, r);
    else if (key == "radio_theme") overlayRadio(radio, m, r);
    else if (key == "switch_theme") overlaySwitch(switchTheme, m, r);
    else if (key == "slider_theme") overlaySlider(slider, m, r);
    else if (key == "tooltip_theme") overlayTooltip(tooltip, m, r);
    else if (key == "icon_theme") overlayIcon(icon, m, r);
    else if (key == "appbar_theme") overlayAppBar(appBar, m, r);
    else if (key == "bottom_appbar_theme") overlayBottomAppBar(bottomAppBar, m, r);
    else if (key == "navigation_bar_theme") overlayNavigationBar(navigationBar, m, r);
    else if (key == "navigation_rail_theme") overlayNavigationRail(navigationRail, m, r);
    else if (key == "navigation_drawer_theme") overlayNavigationDrawer(navigationDrawer, m, r);
    else if (key == "tab_bar_theme") overlayTabBar(tabBar, m, r);
    else if (key == "data_table_theme") overlayDataTable(dataTable, m, r);
    else if (key == "dropdown_theme") overlayDropdown(dropdown, m, r);
    else if (key == "search_bar_theme") overlaySearchBar(searchBar, m, r);
    else if (key == "search_view_theme") overlaySearchView(searchView, m, r);
    else return false;
    // True means that the key was recognised, not that any field changed.
    return true;
}

}  // namespace qm
