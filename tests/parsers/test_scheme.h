#pragma once
// The light colour scheme the style tests resolve against.

#include <QColor>

#include "parsers/color_scheme.h"

namespace qm::test {

inline const ColorScheme& scheme() {
    static const ColorScheme s = ColorScheme::fromSeed(QColor(0x21, 0x96, 0xF3), Brightness::Light);
    return s;
}

}  // namespace qm::test
