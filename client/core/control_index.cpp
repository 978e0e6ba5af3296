/*
 * Erases an id's index entry only once its weak link has expired, logging it when debug printing
 * is on.
 */
#include "core/control_index.h"

#include "protocol/debug.h"

namespace qm {

void ControlIndex::forget(std::int64_t id) {
    auto it = map_.find(id);
    if (it == map_.end() || !it->second.expired()) return;
    map_.erase(it);
    if (debugPrintEnabled()) debugPrint("WeakValueMap.finalizer: " + std::to_string(id));
}

}  // namespace qm
