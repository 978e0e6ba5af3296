#pragma once
// Internal: in-place access to a control's properties for the merge and patch code.
// Not for renderers, which change properties through update/updateProperties.

#include "core/control.h"

namespace qm {

struct ControlAccess {
    static Map& props(Control& c) { return c.props_; }
};

}  // namespace qm
