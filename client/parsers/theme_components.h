/*
 * Holds component styling as plain value types whose optionals record what was set, and gathers
 * one of each in a single aggregate. That aggregate's overlay method chooses a member by wire key
 * and fills in what a map supplies, so it is called on an object already holding the base values.
 * Equality is defaulted at each level, which makes comparing two complete sets a comparison of all
 * their fields.
 */
#pragma once
// Typed component themes: the parts of a theme that style one kind of control. Each is
// parsed once with the theme; a renderer reads the fields it needs from the theme in
// effect for its control. Every field is optional: absent means the control's own
// default. A component map overrides single fields of the base theme's component theme.

#include "parsers/animation.h"
#include "parsers/decoration.h"
#include "parsers/enums.h"
#include "parsers/geometry.h"
#include "parsers/misc_values.h"
#include "parsers/style_button.h"
#include "parsers/style_menu.h"
#include "parsers/style_tab.h"
#include "parsers/text_style.h"
#include "parsers/theme_basics.h"
#include "parsers/theme_colors.h"
#include "parsers/theme_enums.h"
#include "parsers/widget_state.h"
#include "protocol/value.h"

#include <QColor>

#include <optional>
#include <string_view>

namespace qm {

// "button_theme" (elevated buttons), "filled_button_theme", "outlined_button_theme",
// "text_button_theme" and "icon_button_theme": one button style each, laid under the
// control's own "style".
struct ButtonThemeData {
    // One optional for the entire style, so the overlay can only keep it or replace it; finer
    // merging would have to happen inside ButtonStyle.
    std::optional<ButtonStyle> style;
    bool operator==(const ButtonThemeData&) const = default;
};

// Absent and zero are different states: an elevation of 0 is a chosen value and compares unequal
// to an absent one. A reader should test the optional before falling back, not test the number.
// The same holds for the numeric fields in the structs below.
struct FloatingActionButtonThemeData {
    std::optional<QColor> backgroundColor, hoverColor, focusColor, foregroundColor, splashColor;
    std::optional<double> elevation, focusElevation, hoverElevation, highlightElevation, disabledElevation;
    std::optional<double> iconLabelSpacing, iconSize;
    std::optional<OutlinedBorder> shape;
    std::optional<bool> enableFeedback;
    std::optional<EdgeInsets> extendedPadding;
    std::optional<TextStyle> extendedTextStyle;
    std::optional<WidgetStateValue<Qt::CursorShape>> mouseCursor;
    std::optional<SizeLimits> extendedSizeConstraints, sizeConstraints;
    bool operator==(const FloatingActionButtonThemeData&) const = default;
};

// `color` and `backgroundColor` are distinct fields with distinct keys, and only the first is a
// widget-state value. Nothing here ranks them, so that choice belongs to the reader of the theme.
struct ChipThemeData {
    std::optional<WidgetStateValue<QColor>> color;
    std::optional<QColor> backgroundColor, shadowColor, disabledColor, selectedColor, checkmarkColor,
        deleteIconColor, selectedShadowColor;
    std::optional<double> elevation, pressElevation;
    std::optional<OutlinedBorder> shape;
    std::optional<EdgeInsets> padding, labelPadding;
    std::optional<TextStyle> labelStyle;
    std::optional<BorderSide> side;
    std::optional<Brightness> brightness;
    std::optional<bool> showCheckmark;
    std::optional<SizeLimits> avatarBoxConstraints, deleteIconBoxConstraints;
    bool operator==(const ChipThemeData&) const = default;
};

// The defaulted comparison takes in each member, so a field added here joins it without further
// edits, provided that its type has an == of its own. This applies to the other component structs
// too.
struct CardThemeData {
    std::optional<QColor> color, shadowColor;
    std::optional<double> elevation;
    std::optional<OutlinedBorder> shape;
    std::optional<Clip> clipBehavior;
    std::optional<EdgeInsets> margin;
    bool operator==(const CardThemeData&) const = default;
};

// `space` and `thickness` are separate numbers: setting one does not derive or change the other.
struct DividerThemeData {
    std::optional<QColor> color;
    std::optional<double> space, thickness, indent, endIndent;
    bool operator==(const DividerThemeData&) const = default;
};

// The optional flags have three states: absent, false and true. Testing one with a bare `if
// (theme.dense)` asks whether it was set, not whether it is true; the value needs a dereference.
struct ListTileThemeData {
    std::optional<QColor> iconColor, textColor, tileColor, selectedColor, selectedTileColor;
    std::optional<OutlinedBorder> shape;
    std::optional<EdgeInsets> contentPadding;
    std::optional<bool> isThreeLine, enableFeedback, dense;
    std::optional<VisualDensity> visualDensity;
    std::optional<TextStyle> titleTextStyle, subtitleTextStyle, leadingAndTrailingTextStyle;
    std::optional<double> minVerticalPadding, horizontalTitleGap, minLeadingWidth, minTileHeight;
    std::optional<WidgetStateValue<Qt::CursorShape>> mouseCursor;
    bool operator==(const ListTileThemeData&) const = default;
};

// labelTextStyle can be empty at two levels: the optional tells whether the theme gives any label
// style, and the widget-state value inside decides what applies in a given state.
struct PopupMenuThemeData {
    std::optional<QColor> color, shadowColor, iconColor;
    std::optional<WidgetStateValue<TextStyle>> labelTextStyle;
    std::optional<bool> enableFeedback;
    std::optional<double> elevation, iconSize;
    std::optional<WidgetStateValue<Qt::CursorShape>> mouseCursor;
    std::optional<OutlinedBorder> shape;
    std::optional<EdgeInsets> menuPadding;
    bool operator==(const PopupMenuThemeData&) const = default;
};

// Serves circular and linear indicators from one struct, so some fields concern just one form,
// such as circularTrackPadding and linearMinHeight, and can be set without affecting the other.
struct ProgressIndicatorThemeData {
    std::optional<QColor> color, circularTrackColor, linearTrackColor, refreshBackgroundColor, stopIndicatorColor;
    std::optional<double> linearMinHeight, trackGap, stopIndicatorRadius, strokeAlign, strokeWidth;
    std::optional<BorderRadius> borderRadius;
    std::optional<EdgeInsets> circularTrackPadding;
    std::optional<SizeLimits> constraints;
    std::optional<bool> year2023;
    bool operator==(const ProgressIndicatorThemeData&) const = default;
};

// The border side is a plain BorderSide, so it cannot vary by state as the three colours can.
// Making it do so would mean changing this type and its reader together.
struct CheckboxThemeData {
    std::optional<WidgetStateValue<QColor>> fillColor, overlayColor, checkColor;
    std::optional<double> splashRadius;
    std::optional<VisualDensity> visualDensity;
    std::optional<BorderSide> side;
    std::optional<OutlinedBorder> shape;
    std::optional<WidgetStateValue<Qt::CursorShape>> mouseCursor;
    bool operator==(const CheckboxThemeData&) const = default;
};

// Has the checkbox's fields less the check colour, side and shape. The two are separate types, so
// a field added to one does not appear in the other.
struct RadioThemeData {
    std::optional<WidgetStateValue<QColor>> fillColor, overlayColor;
    std::optional<double> splashRadius;
    std::optional<VisualDensity> visualDensity;
    std::optional<WidgetStateValue<Qt::CursorShape>> mouseCursor;
    bool operator==(const RadioThemeData&) const = default;
};

// The outline width is a widget-state number, not a plain double; a reader has to resolve it for
// the current state before using it.
struct SwitchThemeData {
    std::optional<WidgetStateValue<QColor>> thumbColor, trackColor, overlayColor, trackOutlineColor;
    std::optional<double> splashRadius;
    std::optional<WidgetStateValue<double>> trackOutlineWidth;
    std::optional<WidgetStateValue<Qt::CursorShape>> mouseCursor;
    std::optional<EdgeInsets> padding;
    bool operator==(const SwitchThemeData&) const = default;
};

// The colours are single values, with the disabled variants as fields of their own instead of one
// widget-state value. They must keep the type std::optional<QColor>, because the overlay reaches
// them through pointers to members of that type.
struct SliderThemeData {
    std::optional<QColor> activeTrackColor, inactiveTrackColor, thumbColor, overlayColor, valueIndicatorColor,
        disabledThumbColor, activeTickMarkColor, disabledActiveTickMarkColor, disabledActiveTrackColor,
        disabledInactiveTickMarkColor, disabledInactiveTrackColor, disabledSecondaryActiveTrackColor,
        inactiveTickMarkColor, overlappingShapeStrokeColor, secondaryActiveTrackColor, valueIndicatorStrokeColor;
    std::optional<TextStyle> valueIndicatorTextStyle;
    std::optional<WidgetStateValue<Qt::CursorShape>> mouseCursor;
    std::optional<double> minThumbSeparation, trackHeight, trackGap;
    std::optional<EdgeInsets> padding;
    std::optional<WidgetStateValue<QSizeF>> thumbSize;
    std::optional<bool> year2023;
    bool operator==(const SliderThemeData&) const = default;
};

// The durations are optional as well, so an absent wait can be told apart from a wait of zero.
struct TooltipThemeData {
    std::optional<bool> enableFeedback, excludeFromSemantics, preferBelow;
    std::optional<SizeLimits> constraints;
    std::optional<TextStyle> textStyle;
    std::optional<double> verticalOffset;
    std::optional<EdgeInsets> padding, margin;
    std::optional<Duration> waitDuration, exitDuration, showDuration;
    std::optional<TextAlign> textAlign;
    std::optional<BoxDecoration> decoration;
    bool operator==(const TooltipThemeData&) const = default;
};

// The list of shadows sits inside an optional: absent means that the theme says nothing about
// shadows, while an empty list says that there are none. The two compare unequal.
struct IconThemeData {
    std::optional<QColor> color;
    std::optional<bool> applyTextScaling;
    std::optional<double> fill, opacity, size, opticalSize, grade, weight;
    std::optional<std::vector<BoxShadow>> shadows;
    bool operator==(const IconThemeData&) const = default;
};

// The resting elevation and the scrolled one are independent. With elevation 0 and
// scrolledUnderElevation 3, both are stored, and setting the first alone leaves the second absent.
struct AppBarThemeData {
    std::optional<QColor> backgroundColor, shadowColor, foregroundColor;
    std::optional<TextStyle> titleTextStyle, toolbarTextStyle;
    std::optional<OutlinedBorder> shape;
    std::optional<double> elevation, titleSpacing, scrolledUnderElevation, toolbarHeight;
    std::optional<bool> centerTitle;
    std::optional<EdgeInsets> actionsPadding;
    bool operator==(const AppBarThemeData&) const = default;
};

// Its shape type is NotchedShape, so the value cannot be exchanged with the `shape` of the other
// components, which is an OutlinedBorder or a widget-state value of one.
struct BottomAppBarThemeData {
    std::optional<QColor> backgroundColor, shadowColor;
    std::optional<double> elevation, height;
    std::optional<EdgeInsets> padding;
    std::optional<NotchedShape> shape;
    bool operator==(const BottomAppBarThemeData&) const = default;
};

// `indicatorShape` and `indicatorColor` are set apart from each other, so either may be absent
// while the other is given.
struct NavigationBarThemeData {
    std::optional<QColor> backgroundColor, shadowColor, indicatorColor;
    std::optional<WidgetStateValue<QColor>> overlayColor;
    std::optional<double> elevation, height;
    std::optional<WidgetStateValue<TextStyle>> labelTextStyle;
    std::optional<OutlinedBorder> indicatorShape;
    std::optional<NavigationDestinationLabelBehavior> labelBehavior;
    std::optional<EdgeInsets> labelPadding;
    bool operator==(const NavigationBarThemeData&) const = default;
};

// Two minimum widths are kept, minWidth and minExtendedWidth. Neither is computed from the other:
// a theme giving 72 for the first leaves the second absent.
struct NavigationRailThemeData {
    std::optional<QColor> backgroundColor, indicatorColor;
    std::optional<double> elevation, minWidth, groupAlignment, minExtendedWidth;
    std::optional<TextStyle> unselectedLabelTextStyle, selectedLabelTextStyle;
    std::optional<NavigationRailLabelType> labelType;
    std::optional<OutlinedBorder> indicatorShape;
    std::optional<bool> useIndicator;
    bool operator==(const NavigationRailThemeData&) const = default;
};

struct NavigationDrawerThemeData {
    std::optional<QColor> backgroundColor, shadowColor, indicatorColor;
    std::optional<double> elevation, tileHeight;
    // QSizeF compares approximately, so two drawers whose indicator sizes differ by a rounding
    // error count as equal here, whereas the double fields above are compared exactly.
    std::optional<QSizeF> indicatorSize;
    std::optional<WidgetStateValue<TextStyle>> labelTextStyle;
    std::optional<OutlinedBorder> indicatorShape;
    bool operator==(const NavigationDrawerThemeData&) const = default;
};

// The selected and unselected looks are pairs of plain fields, labelColor with
// unselectedLabelColor and likewise for the text styles. Either half may be absent, which leaves
// its fallback to the reader.
struct TabBarThemeData {
    std::optional<QColor> indicatorColor, dividerColor, labelColor, unselectedLabelColor;
    std::optional<TabBarIndicatorSize> indicatorSize;
    std::optional<UnderlineTabIndicator> indicator;
    std::optional<TabIndicatorAnimation> indicatorAnimation;
    std::optional<BorderRadius> splashBorderRadius;
    std::optional<TabAlignment> tabAlignment;
    std::optional<WidgetStateValue<QColor>> overlayColor;
    std::optional<WidgetStateValue<Qt::CursorShape>> mouseCursor;
    std::optional<double> dividerHeight;
    std::optional<EdgeInsets> labelPadding;
    std::optional<TextStyle> labelTextStyle, unselectedLabelTextStyle;
    bool operator==(const TabBarThemeData&) const = default;
};

// Rows and headings are styled by parallel sets of fields with nothing shared between them, so a
// heading style does not carry over to the data rows.
struct DataTableThemeData {
    std::optional<double> checkboxHorizontalMargin, columnSpacing, dataRowMaxHeight, dataRowMinHeight,
        dividerThickness, horizontalMargin, headingRowHeight;
    std::optional<WidgetStateValue<QColor>> dataRowColor, headingRowColor;
    std::optional<TextStyle> dataTextStyle, headingTextStyle;
    std::optional<WidgetStateValue<Qt::CursorShape>> dataRowCursor, headingCellCursor;
    std::optional<BoxDecoration> decoration;
    std::optional<MainAxisAlignment> headingRowAlignment;
    bool operator==(const DataTableThemeData&) const = default;
};

// "dropdown_theme": the menu and the field text of dropdown menus.
struct DropdownThemeData {
    // Keeps the menu's look apart from the field's text, so a theme can give either one without
    // the other.
    std::optional<MenuStyle> menuStyle;
    std::optional<TextStyle> textStyle;
    bool operator==(const DropdownThemeData&) const = default;
};

// Holds widget-state values where the search view below holds plain ones, so the two structs are
// not interchangeable despite their similar field names.
struct SearchBarThemeData {
    std::optional<WidgetStateValue<QColor>> shadowColor, backgroundColor, overlayColor;
    std::optional<WidgetStateValue<double>> elevation;
    std::optional<WidgetStateValue<TextStyle>> textStyle, hintStyle;
    std::optional<WidgetStateValue<OutlinedBorder>> shape;
    std::optional<TextCapitalization> textCapitalization;
    std::optional<WidgetStateValue<EdgeInsets>> padding;
    std::optional<SizeLimits> sizeConstraints;
    std::optional<WidgetStateValue<BorderSide>> side;
    bool operator==(const SearchBarThemeData&) const = default;
};

// `padding` and `barPadding` have separate keys and are not combined here; a map that sets one
// leaves the other as it was.
struct SearchViewThemeData {
    std::optional<QColor> backgroundColor, dividerColor;
    std::optional<double> elevation, headerHeight;
    std::optional<TextStyle> headerHintTextStyle, headerTextStyle;
    std::optional<OutlinedBorder> shape;
    std::optional<BorderSide> side;
    std::optional<SizeLimits> sizeConstraints;
    std::optional<EdgeInsets> padding, barPadding;
    std::optional<bool> shrinkWrap;
    bool operator==(const SearchViewThemeData&) const = default;
};

// The typed component themes of a theme.
struct TypedComponentThemes {
    // Five members of one type, which lets the overlay address them through one kind of member
    // pointer. They are independent: a style set for elevatedButton is not passed on to the other
    // buttons.
    ButtonThemeData elevatedButton, filledButton, outlinedButton, textButton, iconButton;
    FloatingActionButtonThemeData floatingActionButton;
    ChipThemeData chip;
    CardThemeData card;
    DividerThemeData divider;
    ListTileThemeData listTile;
    PopupMenuThemeData popupMenu;
    ProgressIndicatorThemeData progressIndicator;
    CheckboxThemeData checkbox;
    RadioThemeData radio;
    // Not named `switch`, which is a C++ keyword.
    SwitchThemeData switchTheme;
    SliderThemeData slider;
    TooltipThemeData tooltip;
    IconThemeData icon;
    AppBarThemeData appBar;
    BottomAppBarThemeData bottomAppBar;
    NavigationBarThemeData navigationBar;
    NavigationRailThemeData navigationRail;
    NavigationDrawerThemeData navigationDrawer;
    TabBarThemeData tabBar;
    DataTableThemeData dataTable;
    DropdownThemeData dropdown;
    SearchBarThemeData searchBar;
    SearchViewThemeData searchView;

    // Lays the map of component theme `key` over the matching component, field by field;
    // colours resolve against `colors` (the base theme's). False when `key` is not one of
    // the typed components (the caller keeps it as an override map).
    bool overlay(std::string_view key, const Map& fields, const ThemeColors* colors);

    // Compares by content through all the components and stops at the first difference. A
    // component added as a member is included without further edits.
    bool operator==(const TypedComponentThemes&) const = default;
};

}  // namespace qm
