#pragma once
// Internal: in-place access to a control's properties for the merge and patch code.
// Not for renderers, which change properties through update/updateProperties.

#include "core/control.h"

namespace qm {

struct ControlAccess {
    static Map& props(Control& c) { return c.props_; }
    static int& depth(Control& c) { return c.depth_; }
    // Control recognition for a value stored `level` values below the tree's root.
    static Value transformAt(const Value& value, const std::shared_ptr<RuvoBackend>& backend, const ControlPtr& owner,
                             int level);
};

}  // namespace qm
