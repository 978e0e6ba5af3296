#pragma once
// How renderers turn child properties into widgets. The core decides which controls
// are shown and how they are keyed and flagged; the rendering layer, which core must
// not depend on, supplies the widget kinds by implementing the hooks.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/control.h"

namespace qm {

// Keeps a child's widget state attached to its control id when lists are reordered.
struct ControlIdKey {
    std::int64_t id = 0;
    bool operator==(const ControlIdKey&) const = default;
};

// No key, a key given by the renderer, or a control-id key.
using WidgetKey = std::variant<std::monostate, Value, ControlIdKey>;

// Widget: the rendering layer's widget handle (null means "no widget").
// TextStyle and Color: whatever the renderer has parsed its style values into.
template <class Widget, class TextStyle = Value, class Color = Value>
class WidgetFromControl {
public:
    virtual ~WidgetFromControl() = default;

    // ---- hooks the rendering layer implements ----
    virtual Widget controlWidget(const ControlPtr& control, const WidgetKey& key) = 0;
    virtual Widget textWidget(const std::string& text, const TextStyle& style) = 0;
    virtual Widget iconWidget(std::int64_t iconCode, const Color& color) = 0;
    virtual Widget errorWidget(const std::string& message, const std::string& details) = 0;

    // The visible child control of `name` as a widget; null when there is none.
    Widget buildWidget(const Control& owner, std::string_view name, const WidgetKey& key = {},
                       bool notifyParent = false) {
        auto c = owner.child(name);
        if (!c) return Widget{};
        c->setNotifyParent(notifyParent);
        return controlWidget(c, key);
    }

    // One widget per visible child control, keyed by control id.
    std::vector<Widget> buildWidgets(const Control& owner, std::string_view name) {
        std::vector<Widget> out;
        for (auto& c : owner.children(name)) {
            c->setNotifyParent(false);
            out.push_back(controlWidget(c, ControlIdKey{c->id()}));
        }
        return out;
    }

    // A control gives its widget, a string gives text; otherwise the error widget when
    // required, else null.
    Widget buildTextOrWidget(const Control& owner, std::string_view name, const TextStyle& style,
                             bool required = false, std::optional<Widget> error = std::nullopt) {
        const Value v = owner.get(name);
        if (Control::controlOf(v)) return buildWidget(owner, name);
        if (auto* s = v.ifString()) return textWidget(*s, style);
        if (required && error) return *error;
        return Widget{};
    }

    // A control gives its widget, an integer gives an icon; otherwise, when required,
    // the given error widget or an error box naming the missing property.
    Widget buildIconOrWidget(const Control& owner, std::string_view name, const Color& color,
                             bool required = false, std::optional<Widget> error = std::nullopt) {
        const Value v = owner.get(name);
        if (Control::controlOf(v)) return buildWidget(owner, name);
        if (auto* i = v.ifInt()) return iconWidget(*i, color);
        if (!required) return Widget{};
        if (error) return *error;
        return errorWidget("Error displaying " + owner.type(), std::string(name) + " must be specified");
    }
};

}  // namespace qm
