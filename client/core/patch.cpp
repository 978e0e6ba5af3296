// Patch application: a tree index of numbered nodes, then operations on the
// containers those nodes name. Paths are resolved as each operation runs, so list
// positions always refer to the state the previous operations left.

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "core/backend.h"
#include "core/control.h"
#include "core/control_access.h"
#include "protocol/debug.h"

namespace qm {
namespace {

using Path = std::vector<std::string>;
using PathIndex = std::unordered_map<std::int64_t, Path>;

enum class OperationType : int { unknown = -1, replace = 0, add = 1, remove = 2, move = 3 };

// Where an operation lands: a container, the control that owns it, and the top-level
// property of that control through which it was reached (none for its own map).
struct PatchTarget {
    ControlPtr nearest;
    std::optional<std::string> propertyName;
    Map* map = nullptr;
    List* list = nullptr;
    int stepsBelowNearest = 0;  // plain maps and lists between the nearest control and the container
    // Identities of every value walked through, to refuse moves into themselves.
    std::vector<const void*> visited;
};

const void* identityOf(const Value& v) {
    if (auto c = Control::controlOf(v)) return c.get();
    if (auto* m = v.ifMap()) return m;
    if (auto* l = v.ifList()) return l;
    return nullptr;
}

void walkIndex(const Value& subtree, Path& path, PathIndex& index, int depth) {
    if (depth > Control::kMaxNesting) throw ControlError("Patch tree index is too deep");
    const List& node = subtree.asList();
    if (node.empty()) throw ControlError("Patch tree index node is empty");
    index[node[0].asInt()] = path;  // a later duplicate number wins
    if (node.size() < 2 || !node[1].isMap()) return;
    for (const auto& [key, child] : *node[1].ifMap()) {
        path.push_back(key);
        walkIndex(child, path, index, depth + 1);
        path.pop_back();
    }
}

PathIndex buildPathIndex(const Value& treeIndex) {
    PathIndex index;
    Path path;
    walkIndex(treeIndex, path, index, 0);
    return index;
}

std::size_t listPosition(std::string_view key, std::size_t size, bool allowEnd) {
    std::int64_t pos = -1;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), pos);
    if (ec != std::errc() || end != key.data() + key.size())
        throw ControlError("List position is not an integer: " + std::string(key));
    if (pos < 0 || static_cast<std::size_t>(pos) > size || (!allowEnd && static_cast<std::size_t>(pos) == size))
        throw ControlError("List position " + std::to_string(pos) + " is out of range (length " +
                           std::to_string(size) + ")");
    return static_cast<std::size_t>(pos);
}

std::string keyText(const Value& key) {
    if (auto* s = key.ifString()) return *s;
    if (key.isInt()) return key.toString();
    throw TypeError(std::string("type '") + Value::kindName(key.kind()) + "' is not a valid patch key");
}

PatchTarget getPatchTarget(const ControlPtr& root, const PathIndex& index, const Value& nodeNumber) {
    const auto it = index.find(nodeNumber.asInt());
    if (it == index.end()) throw ControlError("Patch node " + nodeNumber.toString() + " is not in the tree index");
    PatchTarget t;
    t.nearest = root;
    ControlPtr currentControl = root;
    Value* current = nullptr;
    for (const auto& step : it->second) {
        Value* next = nullptr;
        if (currentControl) {
            next = ControlAccess::props(*currentControl).find(step);
            t.propertyName = step;
        } else if (current->isMap()) {
            next = current->mutableMap().find(step);
        } else if (current->isList()) {
            List& list = current->mutableList();
            next = &list[listPosition(step, list.size(), false)];
        } else {
            throw ControlError("Patch path passes through a value that is not a control, map or list: " + step);
        }
        if (!next) throw ControlError("Patch path not found: " + step);
        current = next;
        currentControl = Control::controlOf(*current);
        t.visited.push_back(identityOf(*current));
        ++t.stepsBelowNearest;
        if (currentControl) {
            t.nearest = currentControl;
            t.propertyName.reset();
            t.stepsBelowNearest = 0;
        }
    }
    if (currentControl) {
        t.map = &ControlAccess::props(*currentControl);
    } else if (current->isMap()) {
        t.map = &current->mutableMap();
    } else if (current->isList()) {
        t.list = &current->mutableList();
    }
    return t;
}

class PatchApplier {
public:
    PatchApplier(ControlPtr root, const List& patch) : root_(std::move(root)), patch_(patch) {}

    void run() {
        // 1. Shape check.
        if (patch_.size() < 2) throw ControlError("Patch must be a list with at least 2 elements: tree_index, operation");
        // 2. Node number → path, once per patch.
        index_ = buildPathIndex(patch_[0]);
        // 3. Operations in order; a failure leaves the earlier ones applied.
        for (std::size_t i = 1; i < patch_.size(); ++i) apply(patch_[i]);
    }

private:
    static OperationType typeOf(std::int64_t code) {
        return code >= 0 && code <= 3 ? static_cast<OperationType>(code) : OperationType::unknown;
    }

    void apply(const Value& opValue) {
        const List& op = opValue.asList();
        if (op.empty()) throw ControlError("Unknown patch operation: null");
        const std::int64_t code = op[0].asInt();
        switch (typeOf(code)) {
        case OperationType::replace: return replaceOrAdd(op, opValue, false);
        case OperationType::add: return replaceOrAdd(op, opValue, true);
        case OperationType::remove: return remove(op, opValue);
        case OperationType::move: return move(op, opValue);
        case OperationType::unknown: break;
        }
        throw ControlError("Unknown patch operation: " + std::to_string(code));
    }

    static const Value& arg(const List& op, std::size_t i, const Value& opValue) {
        if (i >= op.size()) throw ControlError("Patch operation is missing elements: " + opValue.toString());
        return op[i];
    }

    // The level below the tree's root at which the container's values sit.
    static int levelOf(const PatchTarget& t) {
        return ControlAccess::depth(*t.nearest) + t.stepsBelowNearest + 1;
    }

    Value recognise(const Value& value, const PatchTarget& t) const {
        return ControlAccess::transformAt(value, root_->backendOrNull(), t.nearest, levelOf(t));
    }

    // 8. A changed "visible" or "col" also rebuilds the parent's layout.
    static void notifyParentFor(const PatchTarget& t, const Value& key) {
        if (t.propertyName) {
            t.nearest->notifyParentIfPropertyChanged(*t.propertyName);
        } else if (auto* s = key.ifString()) {
            t.nearest->notifyParentIfPropertyChanged(*s);
        }
    }

    // 5./6. replace sets, add inserts (lists) or sets (maps); then the owner rebuilds.
    void replaceOrAdd(const List& op, const Value& opValue, bool add) {
        const Value& key = arg(op, 2, opValue);
        const Value& raw = arg(op, 3, opValue);
        PatchTarget t = getPatchTarget(root_, index_, arg(op, 1, opValue));
        if (t.map) {
            t.map->set(keyText(key), recognise(raw, t));
        } else if (t.list) {
            const std::size_t pos = listPosition(keyText(key), t.list->size(), add);
            Value v = recognise(raw, t);
            if (add)
                t.list->insert(t.list->begin() + static_cast<std::ptrdiff_t>(pos), std::move(v));
            else
                (*t.list)[pos] = std::move(v);
        } else {
            throw ControlError(std::string(add ? "Add" : "Replace") +
                               " operation can be applied to lists or maps: " + opValue.toString());
        }
        t.nearest->notify();
        notifyParentFor(t, key);
    }

    // 7. remove drops a list element or a map key; then the owner rebuilds.
    void remove(const List& op, const Value& opValue) {
        const Value& key = arg(op, 2, opValue);
        PatchTarget t = getPatchTarget(root_, index_, arg(op, 1, opValue));
        Value removed;  // destroyed after the notification, outside the container
        if (t.list) {
            const std::size_t pos = listPosition(keyText(key), t.list->size(), false);
            removed = std::move((*t.list)[pos]);
            t.list->erase(t.list->begin() + static_cast<std::ptrdiff_t>(pos));
        } else if (t.map) {
            const std::string k = keyText(key);
            if (Value* v = t.map->find(k)) removed = std::move(*v);
            t.map->erase(k);
        } else {
            throw ControlError("Remove operation can be applied to lists or maps: " + opValue.toString());
        }
        t.nearest->notify();
        notifyParentFor(t, key);
    }

    // 9. move keeps the value's object (a moved control keeps its id, state and parent link).
    void move(const List& op, const Value& opValue) {
        const Value& fromNode = arg(op, 1, opValue);
        const Value& fromKey = arg(op, 2, opValue);
        const Value& toNode = arg(op, 3, opValue);
        const Value& toKey = arg(op, 4, opValue);

        // Resolving one path may copy a shared container on the other; resolve again
        // until both land on containers that nothing else holds.
        PatchTarget from = getPatchTarget(root_, index_, fromNode);
        PatchTarget to = getPatchTarget(root_, index_, toNode);
        for (int round = 0;; ++round) {
            PatchTarget from2 = getPatchTarget(root_, index_, fromNode);
            PatchTarget to2 = getPatchTarget(root_, index_, toNode);
            const bool stable = from2.map == from.map && from2.list == from.list && to2.map == to.map &&
                                to2.list == to.list;
            from = std::move(from2);
            to = std::move(to2);
            if (stable) break;
            if (round == 3) throw ControlError("Move operation targets keep changing: " + opValue.toString());
        }

        if (from.list && to.list) {
            const std::size_t fromPos = listPosition(keyText(fromKey), from.list->size(), false);
            refuseMoveIntoItself((*from.list)[fromPos], to, opValue);
            refuseTooDeep((*from.list)[fromPos], to);
            Value moved = std::move((*from.list)[fromPos]);
            restamp(moved, levelOf(to));
            from.list->erase(from.list->begin() + static_cast<std::ptrdiff_t>(fromPos));
            // Positions count after the removal when both lists are the same.
            const std::size_t toPos = listPosition(keyText(toKey), to.list->size(), true);
            to.list->insert(to.list->begin() + static_cast<std::ptrdiff_t>(toPos), std::move(moved));
        } else if (from.map && to.map) {
            const std::string fk = keyText(fromKey);
            Value moved;
            if (Value* v = from.map->find(fk)) {
                refuseMoveIntoItself(*v, to, opValue);
                refuseTooDeep(*v, to);
                moved = std::move(*v);
                restamp(moved, levelOf(to));
            }
            from.map->erase(fk);
            to.map->set(keyText(toKey), std::move(moved));
        } else {
            throw ControlError("Move operation can only be applied to lists or maps: " + opValue.toString());
        }
        if (from.nearest->id() != to.nearest->id()) from.nearest->notify();
        to.nearest->notify();
        notifyParentFor(from, fromKey);
        notifyParentFor(to, toKey);
    }

    // A value moved into its own subtree would own itself: it could never be freed and
    // every walk over it would loop.
    static void refuseMoveIntoItself(const Value& moved, const PatchTarget& to, const Value& opValue) {
        const void* id = identityOf(moved);
        if (id && std::find(to.visited.begin(), to.visited.end(), id) != to.visited.end())
            throw ControlError("Move operation cannot put a value inside itself: " + opValue.toString());
    }

    // Levels below `v`, itself included.
    static int heightOf(const Value& v) {
        int below = 0;
        if (auto c = Control::controlOf(v)) {
            for (const auto& [k, e] : c->properties()) below = std::max(below, heightOf(e));
        } else if (auto* m = v.ifMap()) {
            for (const auto& [k, e] : *m) below = std::max(below, heightOf(e));
        } else if (auto* l = v.ifList()) {
            for (const auto& e : *l) below = std::max(below, heightOf(e));
        }
        return below + 1;
    }

    static void refuseTooDeep(const Value& moved, const PatchTarget& to) {
        if (levelOf(to) + heightOf(moved) - 1 > Control::kMaxTreeDepth)
            throw ControlError("Value nesting is deeper than " + std::to_string(Control::kMaxTreeDepth) + " levels");
    }

    // A moved subtree now sits at another level; later inserts below it measure from there.
    static void restamp(const Value& v, int level) {
        if (auto c = Control::controlOf(v)) {
            ControlAccess::depth(*c) = level;
            for (const auto& [k, e] : c->properties()) restamp(e, level + 1);
        } else if (auto* m = v.ifMap()) {
            for (const auto& [k, e] : *m) restamp(e, level + 1);
        } else if (auto* l = v.ifList()) {
            for (const auto& e : *l) restamp(e, level + 1);
        }
    }

    ControlPtr root_;
    const List& patch_;
    PathIndex index_;
};

}  // namespace

void Control::applyPatch(const List& patch) {
    if (debugPrintEnabled())
        debugPrint("Control(" + std::to_string(id_) + ").applyPatch: " + Value(patch).toString() +
                   ", shouldNotify = true");
    PatchApplier(shared_from_this(), patch).run();
}

}  // namespace qm
