/*
 * Parses menu styles and turns menu item controls into popup entries that can be drawn and chosen.
 * An entry copies the item's properties when it is built, so later changes to the control need a
 * new build. Choosing an entry goes back to its control through a weak reference and sends a
 * click, with the payload taken from the copied check state.
 */
#include "parsers/style_menu.h"

#include "parsers/color.h"
#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"
#include "parsers/style_common.h"

namespace qm {

// Merging works on whole fields, not on single states: a background set in `over` replaces this
// one for all states, even those it does not name. A new field needs a line here as well as in
// parseMenuStyle, or merging would lose it.
MenuStyle MenuStyle::merged(const MenuStyle& over) const {
    MenuStyle out = *this;
    overlayField(out.backgroundColor, over.backgroundColor);
    overlayField(out.shadowColor, over.shadowColor);
    overlayField(out.elevation, over.elevation);
    overlayField(out.padding, over.padding);
    overlayField(out.side, over.side);
    overlayField(out.shape, over.shape);
    overlayField(out.mouseCursor, over.mouseCursor);
    overlayField(out.minimumSize, over.minimumSize);
    overlayField(out.maximumSize, over.maximumSize);
    overlayField(out.fixedSize, over.fixedSize);
    overlayField(out.alignment, over.alignment);
    overlayField(out.visualDensity, over.visualDensity);
    return out;
}

std::optional<MenuStyle> parseMenuStyle(const Value& value, const ThemeColors* theme) {
    const Map* map = expectMap(value, "menu style");
    // An empty map still gives a style, unlike an absent one.
    if (!map) return std::nullopt;
    MenuStyle s;
    s.backgroundColor = parseWidgetStateColor(map->get("bgcolor"), theme);
    s.shadowColor = parseWidgetStateColor(map->get("shadow_color"), theme);
    s.elevation = parseWidgetStateDouble(map->get("elevation"));
    s.padding = parseWidgetStateEdgeInsets(map->get("padding"));
    s.side = getWidgetStateProperty<BorderSide>(
        map->get("side"), [&](const Value& raw) { return parseBorderSide(raw, theme, QColor(0, 0, 0)); });
    s.shape = parseWidgetStateOutlinedBorder(map->get("shape"), theme);
    s.mouseCursor = parseWidgetStateMouseCursor(map->get("mouse_cursor"));
    s.minimumSize = parseWidgetStateSize(map->get("min_size"));
    s.maximumSize = parseWidgetStateSize(map->get("max_size"));
    s.fixedSize = parseWidgetStateSize(map->get("fixed_size"));
    s.alignment = parseAlignment(map->get("alignment"));
    s.visualDensity = parseVisualDensity(map->get("visual_density"), std::nullopt);
    return s;
}

std::optional<MenuStyle> getMenuStyle(const Control& c, std::string_view name, const ThemeColors* theme) {
    return parseMenuStyle(c.get(name), theme);
}

// Sends the state the item should change to: a checked entry sends false, an unchecked one true,
// and one without a check state null. The entry itself is not toggled.
Value PopupMenuEntry::clickPayload() const { return checked ? Value(!*checked) : Value(); }

std::vector<PopupMenuEntry> buildPopupMenuEntries(const std::vector<ControlPtr>& items, const ThemeColors* theme) {
    std::vector<PopupMenuEntry> out;
    for (const ControlPtr& item : items) {
        // Null items and other control types are skipped, so positions in the result may not match
        // those in `items`.
        if (!item || item->type() != "PopupMenuItem") continue;
        PopupMenuEntry e;
        e.control = item;
        e.value = std::to_string(item->id());
        e.content = item->get("content");
        e.icon = item->get("icon");
        // An item with neither content nor icon is a divider. It is finished here, so its key,
        // disabled flag and own height are not read.
        if (e.content.isNull() && e.icon.isNull()) {
            e.kind = PopupMenuEntry::Kind::Divider;
            e.height = PopupMenuEntry::kDividerHeight;
            out.push_back(std::move(e));
            continue;
        }
        // Read without a default because unset means the item can't be checked, which is not the
        // same as false.
        e.checked = parseBool(item->get("checked"));
        e.height = parseDouble(item->get("height"), 48.0);
        e.padding = parseEdgeInsets(item->get("padding"));
        e.mouseCursor = parseMouseCursor(item->get("mouse_cursor"));
        e.labelTextStyle = parseWidgetStateTextStyle(item->get("label_text_style"), theme);
        e.disabled = item->disabled();
        // Scroll keys are left out, so such an item has no key.
        if (std::optional<ControlKey> key = parseKey(item->get("key")); key && !key->isScrollKey()) e.key = key;
        out.push_back(std::move(e));
    }
    return out;
}

void choosePopupMenuEntry(const PopupMenuEntry& entry) {
    if (entry.kind != PopupMenuEntry::Kind::Item || entry.disabled) return;
    // The control may have been destroyed since the entries were built; the click is then dropped.
    if (ControlPtr c = entry.control.lock()) c->triggerEvent("click", entry.clickPayload());
}

}  // namespace qm
