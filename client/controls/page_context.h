#pragma once
// What the page tells every renderer of its session: the theme mode in effect, the
// platform brightness, the design family and whether the platform is Apple's. Renderers
// read it while building; the page rebuilds every control when any of them changes.

#include <optional>

#include "parsers/theme_enums.h"

namespace qm {

class RenderSession;

enum class PageDesign { material, cupertino };

struct PageContext {
    std::optional<ThemeMode> themeMode;
    Brightness brightness = Brightness::Light;
    PageDesign design = PageDesign::material;
    // iOS or macOS: adaptive controls take their iOS-style form there.
    bool applePlatform = false;
    bool operator==(const PageContext&) const = default;
};

// The page's context for the session's controls; null before the page has built.
const PageContext* pageContext(const RenderSession& session);

}  // namespace qm
