/*
 * Turns an integer property value into an icon by asking a list of factories. The overloads and
 * the state-dependent form all end in the same loop.
 */
#include "parsers/image_icon.h"

#include "parsers/literals.h"

namespace qm {

std::optional<IconGlyph> builtinIconData(std::int64_t code) { return iconGlyph(code); }

std::optional<IconGlyph> parseIconData(const Value& value, const std::vector<IconFactory>& factories) {
    // Booleans are turned away before parseInt, so true or false is not offered to the factories
    // as a code.
    if (value.isNull() || value.isBool()) return std::nullopt;
    const std::optional<std::int64_t> code = parseInt(value);
    if (!code) return std::nullopt;
    // Order decides when two factories know the same code. An empty std::function is skipped
    // because calling one throws.
    for (const IconFactory& factory : factories)
        if (factory)
            if (std::optional<IconGlyph> icon = factory(*code)) return icon;
    return std::nullopt;
}

std::optional<IconGlyph> parseIconData(const Value& value) {
    static const std::vector<IconFactory> builtin{&builtinIconData};
    return parseIconData(value, builtin);
}

std::optional<WidgetStateValue<IconGlyph>> parseWidgetStateIcon(const Value& value,
                                                                const std::vector<IconFactory>& factories) {
    // The lambda refers to the caller's list, so it must not be kept beyond this call.
    return getWidgetStateProperty<IconGlyph>(value,
                                             [&factories](const Value& raw) { return parseIconData(raw, factories); });
}

std::optional<IconGlyph> getIconData(const Control& c, std::string_view name,
                                     const std::vector<IconFactory>& factories) {
    return parseIconData(c.get(name), factories);
}

}  // namespace qm
