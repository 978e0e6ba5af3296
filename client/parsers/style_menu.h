#pragma once
// Menu styles (menu bars, submenus, dropdown menus) and the entries of popup menus.

#include "core/control.h"
#include "parsers/decoration.h"
#include "parsers/geometry.h"
#include "parsers/misc_values.h"
#include "parsers/text_style.h"
#include "parsers/theme_basics.h"
#include "parsers/theme_colors.h"
#include "parsers/widget_state.h"
#include "protocol/value.h"

#include <QColor>
#include <QSizeF>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct MenuStyle {
    std::optional<WidgetStateValue<QColor>> backgroundColor;  // "bgcolor"
    std::optional<WidgetStateValue<QColor>> shadowColor;
    std::optional<WidgetStateValue<double>> elevation;
    std::optional<WidgetStateValue<EdgeInsets>> padding;
    std::optional<WidgetStateValue<BorderSide>> side;  // black where no colour is given
    std::optional<WidgetStateValue<OutlinedBorder>> shape;
    std::optional<WidgetStateValue<Qt::CursorShape>> mouseCursor;
    std::optional<WidgetStateValue<QSizeF>> minimumSize;
    std::optional<WidgetStateValue<QSizeF>> maximumSize;
    std::optional<WidgetStateValue<QSizeF>> fixedSize;
    std::optional<Alignment> alignment;
    std::optional<VisualDensity> visualDensity;

    MenuStyle merged(const MenuStyle& over) const;
    bool operator==(const MenuStyle&) const = default;
};

// Null gives nothing; a map the style; another kind throws TypeError.
std::optional<MenuStyle> parseMenuStyle(const Value& value, const ThemeColors* theme);
std::optional<MenuStyle> getMenuStyle(const Control& c, std::string_view name, const ThemeColors* theme);

struct PopupMenuEntry {
    enum class Kind { Item, Divider };
    Kind kind = Kind::Item;
    static constexpr double kDividerHeight = 16.0;
    static constexpr double kIconGap = 8.0;  // between the icon and the label

    std::string value;  // the item control's id as text
    Value content;      // text or control
    Value icon;         // icon code or control
    std::optional<bool> checked;  // empty: a plain item
    double height = 48.0;
    std::optional<EdgeInsets> padding;
    std::optional<Qt::CursorShape> mouseCursor;
    std::optional<WidgetStateValue<TextStyle>> labelTextStyle;
    bool disabled = false;
    std::optional<ControlKey> key;  // only a value key is used as the entry's key
    std::weak_ptr<Control> control;

    bool isCheckable() const { return checked.has_value(); }
    // The payload of the "click" sent when the entry is chosen: nothing for a plain item,
    // the state a checkable item should take for one with a check mark. The client never
    // changes "checked" itself.
    Value clickPayload() const;
};

// Entries for the "PopupMenuItem" controls among `items`; other controls are skipped.
std::vector<PopupMenuEntry> buildPopupMenuEntries(const std::vector<ControlPtr>& items, const ThemeColors* theme);

// Sends "click" with the entry's payload to the chosen item's control.
void choosePopupMenuEntry(const PopupMenuEntry& entry);

}  // namespace qm
