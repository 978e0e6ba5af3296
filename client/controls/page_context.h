#pragma once
// What the page tells every renderer of its session: the theme mode in effect, the
// platform brightness and the design family. Renderers read it while building;
// the page rebuilds every control when any of the three changes.

#include <optional>

#include "parsers/theme_enums.h"

namespace qm {

class RenderSession;

enum class PageDesign { material, cupertino };

struct PageContext {
    std::optional<ThemeMode> themeMode;
    Brightness brightness = Brightness::Light;
    PageDesign design = PageDesign::material;
    bool operator==(const PageContext&) const = default;
};

// The page's context for the session's controls; null before the page has built.
const PageContext* pageContext(const RenderSession& session);

}  // namespace qm
