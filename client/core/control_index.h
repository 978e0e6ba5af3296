#pragma once
// Id → control, holding weak links only: the tree owns controls, and an entry goes
// away by itself when its control is destroyed.

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace qm {

class Control;

class ControlIndex {
public:
    // Replaces any earlier entry for the id.
    void add(std::int64_t id, const std::shared_ptr<Control>& control) { map_[id] = control; }
    std::shared_ptr<Control> find(std::int64_t id) const {
        auto it = map_.find(id);
        return it == map_.end() ? nullptr : it->second.lock();
    }
    // Called by a dying control: drops the entry unless a live control took the id over.
    void forget(std::int64_t id);
    std::size_t size() const { return map_.size(); }

private:
    std::unordered_map<std::int64_t, std::weak_ptr<Control>> map_;
};

}  // namespace qm
