#pragma once
// The one thing colour parsing needs from a theme: its colour roles by name.
// Kept apart from the theme itself so the parsers do not depend on it.

#include <QColor>

#include <optional>
#include <string_view>

namespace qm {

class ThemeColors {
public:
    virtual ~ThemeColors() = default;
    // The colour of a scheme role, named as the wire spells it ("primary",
    // "onsurfacevariant", ...; lower case). Empty when the name is no role.
    virtual std::optional<QColor> roleColor(std::string_view role) const = 0;
};

}  // namespace qm
