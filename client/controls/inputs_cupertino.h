#pragma once
// The iOS system colours the iOS-style inputs are drawn in when the control gives none.

#include <QColor>

namespace qm {

struct IosInputColors {
    QColor blue;       // selected boxes, the slider's filled track
    QColor green;      // a switch that is on
    QColor fill;       // a switch that is off, the slider's empty track
    QColor border;     // unselected boxes and rings
    QColor surface;    // inside unselected boxes, thumbs
};

inline IosInputColors iosInputColors(bool dark) {
    if (dark) return {QColor(0xFF0A84FF), QColor(0xFF30D158), QColor(0x52787880), QColor(0xFF636366), QColor(0xFF1C1C1E)};
    return {QColor(0xFF007AFF), QColor(0xFF34C759), QColor(0x28787880), QColor(0xFFD1D1D6), QColor(Qt::white)};
}

}  // namespace qm
