#pragma once
// The small theme enums renderers read directly: brightness, theme mode and how a new
// theme colours its surfaces. Wire names match without regard to case.

#include "parsers/enum_parse.h"

namespace qm {

QM_PARSED_ENUM(Brightness, "light,dark", Light, Dark)
QM_PARSED_ENUM(ThemeMode, "system,light,dark", System, Light, Dark)
QM_PARSED_ENUM(ThemeSurfaces, "neutral,tonal", Neutral, Tonal)

}  // namespace qm
