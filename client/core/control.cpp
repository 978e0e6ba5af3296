/*
 * Turns decoded maps into a tree of controls, merges later updates into that tree, and carries
 * changes, events and method calls between a control and its listeners. A map with a "_c" key
 * becomes a control that is entered in the backend's index on creation and taken out by its
 * destructor; its other entries become props. An update is merged in full before a change listener
 * runs, so listeners see the finished state. Links to the parent and the backend are weak and are
 * locked at the point of use, so a control may outlive both. A method call goes through the
 * listeners one after another and ends in a single answer, even when nobody replies.
 */
#include "core/control.h"

#include <algorithm>

#include "core/backend.h"
#include "core/control_access.h"
#include "core/event_loop.h"
#include "protocol/debug.h"

namespace qm {

// ---- MethodReply --------------------------------------------------------------

struct MethodReply::State {
    // Shared by all copies of one reply, so the first copy to answer settles it, and the
    // destructor below runs only when the last copy is gone.
    std::function<void(MethodResult)> done;
    bool finished = false;

    ~State() {
        if (finished || !done) return;
        // Every holder let go without answering: fail the call rather than leave the
        // backend waiting. Posted, since this can run in the middle of a tree change.
        postToLoop([done = std::move(done)]() { done(MethodResult::fail("Method call was not answered")); });
    }
};

MethodReply::MethodReply(std::function<void(MethodResult)> done) : state_(std::make_shared<State>()) {
    state_->done = std::move(done);
}

// The first answer wins and later ones are dropped. The flag is set and the callback moved out
// before the call, so a callback that answers again returns at once, and whatever it captured is
// released when it ends.
void MethodReply::complete(MethodResult result) const {
    if (state_->finished) return;
    state_->finished = true;
    auto done = std::move(state_->done);
    if (done) done(std::move(result));
}

void MethodReply::resolve(Value value) const { complete(MethodResult::ok(std::move(value))); }
void MethodReply::reject(std::string error) const { complete(MethodResult::fail(std::move(error))); }
bool MethodReply::done() const { return state_->finished; }

// ---- construction ---------------------------------------------------------------


namespace {

std::string idText(const Control& c) { return c.type() + "(" + std::to_string(c.id()) + ")"; }

// The limit itself is still allowed; only a depth above it throws. This bounds the recursion of
// building and merging, where the nesting is decided by incoming data.
void refuseDeepNesting(int depth) {
    if (depth > Control::kMaxTreeDepth)
        throw ControlError("Value nesting is deeper than " + std::to_string(Control::kMaxTreeDepth) + " levels");
}

// Control recognition. Returns nothing when the value can be stored as it is, so
// data without control maps is shared rather than copied.
std::optional<Value> transformValue(const Value& value, const std::shared_ptr<RuvoBackend>& backend,
                                    const ControlPtr& owner, int depth);

ControlPtr buildControl(const Map& map, const std::shared_ptr<RuvoBackend>& backend, const ControlPtr& parent,
                        int depth);

// Copies on the first change only. For the list [1, 2, {"_c": ...}, 4] the first two elements give
// nothing; at index 2 a new list is started with 1 and 2 copied in, the built control is added,
// and 4 follows as it is. Plain maps and lists add a level of depth but keep the same owner, so a
// control inside them gets the nearest enclosing control as its parent.
std::optional<Value> transformValue(const Value& value, const std::shared_ptr<RuvoBackend>& backend,
                                    const ControlPtr& owner, int depth) {
    if (const Map* m = value.ifMap()) {
        refuseDeepNesting(depth);
        // The control takes over the level of the map it replaces, so the depth is passed on
        // without adding one.
        if (m->contains("_c")) return Value(std::shared_ptr<ValueObject>(buildControl(*m, backend, owner, depth)));
        std::optional<Map> out;
        std::size_t i = 0;
        for (const auto& [k, v] : *m) {
            auto t = transformValue(v, backend, owner, depth + 1);
            if (t && !out) {
                out.emplace();
                out->reserve(m->size());
                std::size_t j = 0;
                // Catches up on the i entries that came before the first changed one, which keeps
                // the original key order.
                for (const auto& [k2, v2] : *m) {
                    if (j++ == i) break;
                    out->append(k2, v2);
                }
            }
            if (out) out->append(k, t ? std::move(*t) : v);
            ++i;
        }
        if (out) return Value(std::move(*out));
        return std::nullopt;
    }
    if (const List* l = value.ifList()) {
        refuseDeepNesting(depth);
        std::optional<List> out;
        for (std::size_t i = 0; i < l->size(); ++i) {
            auto t = transformValue((*l)[i], backend, owner, depth + 1);
            if (t && !out) {
                out.emplace();
                out->reserve(l->size());
                out->insert(out->end(), l->begin(), l->begin() + static_cast<std::ptrdiff_t>(i));
            }
            if (out) out->push_back(t ? std::move(*t) : (*l)[i]);
        }
        if (out) return Value(std::move(*out));
        return std::nullopt;
    }
    return std::nullopt;  // byte arrays and scalars pass through
}

// The new control is passed on as the owner of its own props, which is how nested controls get
// their parent link. If a nested value throws, the half-built control is released with the stack
// and its destructor takes it out of the index again.
ControlPtr buildControl(const Map& map, const std::shared_ptr<RuvoBackend>& backend, const ControlPtr& parent,
                        int depth) {
    refuseDeepNesting(depth);
    const Value* c = map.find("_c");
    if (!c) throw ControlError("Missing _c field in data: " + Value(map).toString());
    std::string type = c->asString();
    const std::int64_t id = map.get("_i").asInt();
    auto control = Control::create(id, std::move(type), backend, parent);
    // Replaces the depth set by create(), which counts controls only. Here plain lists and maps
    // count too: under a parent at depth 0, a list prop is level 1 and a control in that list is
    // level 2, where create() would have set 1.
    ControlAccess::depth(*control) = depth;
    // Children are built (and registered) after their parent.
    for (const auto& [key, value] : map) {
        // These two are already held as the id and the type, so they stay out of the props.
        if (key == "_i" || key == "_c") continue;
        auto t = transformValue(value, backend, control, depth + 1);
        ControlAccess::props(*control).append(key, t ? std::move(*t) : value);
    }
    // From now on notify() on a component goes to its parent instead of its own listeners. Readers
    // look through components, so the parent is the one that has to react.
    if (control->isComponent()) control->setNotifyParent(true);
    return control;
}

}  // namespace

Control::Control(Key, std::int64_t id, std::string type, std::weak_ptr<RuvoBackend> backend,
                 std::weak_ptr<Control> parent)
    : id_(id), type_(std::move(type)), parent_(std::move(parent)), backend_(std::move(backend)) {
    // Remembers whether a live backend was given. If not, setBackend() may supply one later, once.
    backendSet_ = !backend_.expired();
}

Control::~Control() {
    // When the backend itself is being destroyed the lock fails, so controls that go down with it
    // do not touch its index.
    if (auto b = backend_.lock()) b->controlsIndex().forget(id_);
}

ControlPtr Control::create(std::int64_t id, std::string type, const std::shared_ptr<RuvoBackend>& backend,
                           const ControlPtr& parent) {
    auto control = std::make_shared<Control>(Key{}, id, std::move(type), backend, parent);
    // Counts from the direct parent, component or not. The control is indexed below while its
    // props are still empty; buildControl fills them afterwards.
    control->depth_ = parent ? parent->depth_ + 1 : 0;
    if (backend) backend->controlsIndex().add(id, control);
    return control;
}

// Without a parent the control is a root at depth 0.
ControlPtr Control::fromMap(const Map& map, const std::shared_ptr<RuvoBackend>& backend, const ControlPtr& parent) {
    return buildControl(map, backend, parent, parent ? ControlAccess::depth(*parent) + 1 : 0);
}

Value Control::transformIfControl(const Value& value, const std::shared_ptr<RuvoBackend>& backend,
                                  const ControlPtr& owner) {
    return ControlAccess::transformAt(value, backend, owner, owner ? owner->depth_ + 1 : 0);
}

// The level comes from the caller because a value may sit several maps below its owner, which the
// owner's own depth does not show.
Value ControlAccess::transformAt(const Value& value, const std::shared_ptr<RuvoBackend>& backend,
                                 const ControlPtr& owner, int level) {
    auto t = transformValue(value, backend, owner, level);
    return t ? std::move(*t) : value;
}

ControlPtr Control::controlOf(const Value& value) {
    if (!value.isObject()) return nullptr;
    return value.objectAs<Control>();
}

// Follows "_b" from one component to the next and gives null when the chain ends in something
// other than a control. The guard allows kMaxNesting + 1 steps, so a chain that loops back on
// itself still ends, with the component reached by then.
ControlPtr Control::unwrapComponent(const Value& value) {
    auto c = controlOf(value);
    for (int guard = 0; c && c->isComponent() && guard <= kMaxNesting; ++guard) c = controlOf(c->raw("_b"));
    return c;
}

// ---- links ------------------------------------------------------------------------

ControlPtr Control::parent() const {
    // Steps over components, so a control asks its nearest real ancestor for inherited settings.
    // Notification uses parent_ directly instead, because there each component has to pass the
    // change on.
    auto p = parent_.lock();
    while (p && p->isComponent()) p = p->parent_.lock();
    return p;
}

std::shared_ptr<RuvoBackend> Control::backend() const {
    auto b = backend_.lock();
    if (!b) throw ControlError("Backend of " + idText(*this) + " is not available");
    return b;
}

// The flag stays set even after the backend is gone, so a control is tied to one session for its
// whole life.
void Control::setBackend(const std::shared_ptr<RuvoBackend>& backend) {
    if (backendSet_) throw ControlError("Backend of " + idText(*this) + " is already set");
    backend_ = backend;
    backendSet_ = true;
}

// ---- reading ------------------------------------------------------------------------

Value Control::get(std::string_view name) const {
    Value v = props_.get(name);
    // Components are transparent: read through to the control they render.
    for (int guard = 0; guard <= kMaxNesting; ++guard) {
        // A component whose "_b" is null ends the loop with a null value, so it reads as if the
        // property were not set.
        auto c = controlOf(v);
        if (!c || !c->isComponent()) break;
        v = c->raw("_b");
    }
    return v;
}

namespace detail {

// In this group of conversions null means "not set" and gives an empty optional, which is
// different from a value of the wrong type.
template <>
std::optional<Value> convertProperty<Value>(const Value& v) {
    if (v.isNull()) return std::nullopt;
    return v;
}
template <>
std::optional<bool> convertProperty<bool>(const Value& v) {
    if (v.isNull()) return std::nullopt;
    return v.asBool();
}
template <>
std::optional<std::int64_t> convertProperty<std::int64_t>(const Value& v) {
    if (v.isNull()) return std::nullopt;
    return v.asInt();
}
template <>
std::optional<double> convertProperty<double>(const Value& v) {
    if (v.isNull()) return std::nullopt;
    return v.asDouble();
}
// More lenient than its neighbours: a value that is not a string is turned into its text.
template <>
std::optional<std::string> convertProperty<std::string>(const Value& v) {
    if (v.isNull()) return std::nullopt;
    if (auto* s = v.ifString()) return *s;
    return v.toString();
}
template <>
std::optional<Map> convertProperty<Map>(const Value& v) {
    if (v.isNull()) return std::nullopt;
    return v.asMap();
}
template <>
std::optional<List> convertProperty<List>(const Value& v) {
    if (v.isNull()) return std::nullopt;
    return v.asList();
}
template <>
std::optional<Bytes> convertProperty<Bytes>(const Value& v) {
    if (v.isNull()) return std::nullopt;
    return v.asBytes();
}
template <>
std::optional<ControlPtr> convertProperty<ControlPtr>(const Value& v) {
    if (v.isNull()) return std::nullopt;
    auto c = Control::controlOf(v);
    if (!c) throw TypeError(std::string("type '") + Value::kindName(v.kind()) + "' is not a subtype of type 'Control'");
    return c;
}

}  // namespace detail

// get() has already looked through components, so the visibility tested here is that of the
// rendered control. A value that is not a control gives null rather than an error, unlike in
// children().
ControlPtr Control::child(std::string_view name, bool visibleOnly) const {
    auto c = controlOf(get(name));
    if (!c || (visibleOnly && !c->visible())) return nullptr;
    return c;
}

// Accepts a list or a single control; an unset property gives an empty result, because take()
// skips null. An element that is neither null nor a control throws.
std::vector<ControlPtr> Control::children(std::string_view name) const {
    const Value v = get(name);
    std::vector<ControlPtr> out;
    auto take = [&](const Value& e) {
        if (e.isNull()) return;
        if (!e.isObject() || !controlOf(e))
            throw TypeError(std::string("type '") + Value::kindName(e.kind()) + "' is not a subtype of type 'Control'");
        // get() looks through a component only when it is the whole property value, so list
        // elements are unwrapped here. A component that renders nothing is left out, and
        // visibility is that of the rendered control.
        auto c = unwrapComponent(e);
        if (c && c->visible()) out.push_back(std::move(c));
    };
    if (const List* l = v.ifList()) {
        out.reserve(l->size());
        for (const auto& e : *l) take(e);
    } else {
        take(v);
    }
    return out;
}

bool Control::visible() const { return get<bool>("visible", true); }

// One disabled ancestor is enough, and an own "disabled" of false does not lift it.
bool Control::disabled() const {
    if (get<bool>("disabled", false)) return true;
    for (ControlPtr p = parent(); p; p = p->parent())
        if (p->get<bool>("disabled", false)) return true;
    return false;
}

// The nearest explicit value wins, own value first. With false on the parent and true on the
// grandparent the result is false, unlike disabled(), where any true up the tree decides.
std::optional<bool> Control::adaptive() const {
    if (auto own = getOptional<bool>("adaptive")) return own;
    for (ControlPtr p = parent(); p; p = p->parent())
        if (auto own = p->getOptional<bool>("adaptive")) return own;
    return std::nullopt;
}

namespace {
// Recurses through lists and maps, because controls may sit at any level inside a prop, and
// together with toMap() replaces each by a plain map.
Value toWire(const Value& v) {
    if (auto c = Control::controlOf(v)) return Value(c->toMap());
    if (const List* l = v.ifList()) {
        List out;
        out.reserve(l->size());
        for (const auto& e : *l) out.push_back(toWire(e));
        return Value(std::move(out));
    }
    if (const Map* m = v.ifMap()) {
        Map out;
        out.reserve(m->size());
        for (const auto& [k, e] : *m) out.append(k, toWire(e));
        return Value(std::move(out));
    }
    return v;
}
}  // namespace

// Drops only props that are null themselves; nulls inside a nested list or map are kept. The id
// and type are not in the result, since buildControl does not store them as props.
Map Control::toMap() const {
    Map out;
    out.reserve(props_.size());
    for (const auto& [k, v] : props_) {
        if (v.isNull()) continue;
        out.append(k, toWire(v));
    }
    return out;
}

std::optional<Map> Control::internals() const {
    const Value v = get("_internals");
    if (const Map* m = v.ifMap()) return *m;
    return std::nullopt;
}

// Read leniently: a missing or wrongly typed flag or list leaves the default, and entries of
// "skip_properties" that are not strings are passed over.
InternalConfiguration Control::internalConfiguration() const {
    InternalConfiguration cfg;
    auto m = internals();
    if (!m) return cfg;
    if (auto* b = m->get("skip_inherited_notifier").ifBool()) cfg.skipInheritedNotifier = *b;
    if (auto* l = m->get("skip_properties").ifList())
        for (const auto& e : *l)
            if (auto* s = e.ifString()) cfg.skipProperties.push_back(*s);
    cfg.hostExpanded = m->get("host_expanded");
    cfg.hostPositioned = m->get("host_positioned");
    cfg.uid = m->get("uid");
    return cfg;
}

// ---- changing and notifying ------------------------------------------------------------

namespace {

// Value equality as the merge sees it: scalars by value; lists, maps, byte arrays and
// controls arriving with an update are new objects and never equal what is stored.
bool mergeEqual(const Value& stored, const Value& incoming) {
    switch (incoming.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::Double:
    case Value::Kind::String:
    case Value::Kind::DateTime:
    case Value::Kind::TimeOfDay:
    // The default branch below means that sending a list with the same content again still counts
    // as a change and notifies.
    case Value::Kind::Duration: return stored == incoming;
    default: return false;
    }
}

// The paths start at the control being updated, while the controls are those whose own props
// changed. They are held strongly, so one that the same update removes from the tree lives until
// it has been notified.
struct MergeState {
    std::vector<std::string> changedPaths;
    std::vector<ControlPtr> changedControls;
};

// Overlays source on target: keys that source does not mention keep their value. target is either
// the props of control or a map nested in them, and control is the one recorded as changed in both
// cases.
void mergeMaps(Control& control, Map& target, const Map& source, MergeState& state, const std::string& prefix,
               int depth) {
    refuseDeepNesting(depth);
    for (const auto& [key, value] : source) {
        // 1. The change's path, dotted from the updated control.
        const std::string path = prefix.empty() ? key : prefix + "." + key;
        // Null for a key that is new here. A null arriving for such a key then counts as
        // unchanged, so no empty entry is added.
        Value* old = target.find(key);
        // 2. Map into map: merge key by key.
        if (old && old->isMap() && value.isMap()) {
            // Updating {"style": {"color": "red"}} changes only that inner key and records the
            // path "style.color"; other keys in the stored map remain.
            mergeMaps(control, old->mutableMap(), *value.ifMap(), state, path, depth + 1);
            continue;
        }
        // 3. The same control again (same "_i"): merge into it rather than rebuild it.
        if (auto oc = old ? Control::controlOf(*old) : nullptr) {
            if (const Map* vm = value.ifMap(); vm && vm->get("_i").isInt() && *vm->get("_i").ifInt() == oc->id()) {
                // From here the nested control is the one recorded as changed, and the depth
                // restarts from its own. Keeping the object keeps its listeners and every pointer
                // to it valid, which a rebuild would lose.
                mergeMaps(*oc, ControlAccess::props(*oc), *vm, state, path, ControlAccess::depth(*oc) + 1);
                continue;
            }
        }
        // 4. Unchanged scalar.
        if (mergeEqual(old ? *old : Value::null(), value)) continue;
        // 5. Identity keys never change.
        if (key == "_i" || key == "_c") continue;
        // 6. Store the recognised value and record the change.
        auto self = control.shared_from_this();
        // New controls in the value get this control as parent. Without a backend they are still
        // built, only not indexed. The old pointer must not be used after this line, since the
        // entry has been replaced.
        target.set(key, ControlAccess::transformAt(value, control.backendOrNull(), self, depth));
        state.changedPaths.push_back(path);
        // Compared by id, so a control is notified once however many of its keys changed, in the
        // order of first change.
        const bool known = std::any_of(state.changedControls.begin(), state.changedControls.end(),
                                       [&](const ControlPtr& c) { return c->id() == control.id(); });
        if (!known) state.changedControls.push_back(std::move(self));
    }
}

}  // namespace

bool Control::update(const Map& props, bool notify) {
    MergeState state;
    mergeMaps(*this, props_, props, state, "", depth_ + 1);
    if (notify)
        for (const auto& c : state.changedControls) c->notify();
    // Happens even when notify is false, because the parent depends on some props of its child.
    // The whole dotted path is compared, so a change to "style.color" does not match an entry
    // named "color".
    for (const auto& path : state.changedPaths) notifyParentIfPropertyChanged(path);
    return !state.changedPaths.empty();
}

void Control::updateProperties(const Map& props, bool notify, bool python) {
    if (auto b = backend_.lock()) b->updateControl(id_, props, notify, python);
}

void Control::notify() {
    if (debugPrintEnabled()) debugPrint("Notify " + idText(*this));
    // Goes to the direct parent, which forwards again if it is a component too, until a control
    // with listeners of its own is reached. If the parent is gone, nobody is told.
    if (notifyParent_) {
        if (auto p = parent_.lock()) p->notify();
        return;
    }
    auto self = shared_from_this();  // a listener may drop the last outside reference
    // Listeners may add or remove others while they run. Those added now wait for the next change,
    // and those removed in this round are skipped by the check below.
    const auto snapshot = listeners_;
    for (const auto& [id, fn] : snapshot) {
        const bool stillThere = std::any_of(listeners_.begin(), listeners_.end(),
                                            [id = id](const auto& e) { return e.first == id; });
        if (stillThere) fn();
    }
}

void Control::notifyParentIfPropertyChanged(std::string_view name) {
    if (std::find(std::begin(kParentNotifyingProperties), std::end(kParentNotifyingProperties), name) ==
        std::end(kParentNotifyingProperties))
        return;
    if (debugPrintEnabled()) debugPrint("notifyParentIfPropertyChanged: " + idText(*this) + "." + std::string(name));
    if (auto p = parent_.lock()) p->notify();
}

ListenerId Control::addListener(ChangeListener listener) {
    // Change listeners and method listeners draw from the same counter, so one id does not occur
    // in both lists.
    const auto id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void Control::removeListener(ListenerId id) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const auto& e) { return e.first == id; });
    if (it != listeners_.end()) listeners_.erase(it);
}

// ---- events ------------------------------------------------------------------------------

bool Control::hasEventHandler(std::string_view name) const {
    // Accepts both forms: "click" and "on_click" look up the same key.
    const std::string key = name.starts_with("on_") ? std::string(name) : "on_" + std::string(name);
    // Read leniently: this runs inside input handling, where a throw would end the program.
    const Value& v = props_.get(key);
    // Only a stored boolean true counts; a missing key or another type means no handler.
    return v.ifBool() && *v.ifBool();
}

void Control::triggerEvent(const std::string& name, const Value& data) {
    if (auto b = backend_.lock()) b->triggerControlEvent(*this, name, data);
}

void Control::triggerEventWithoutSubscribers(const std::string& name, const Value& data) {
    if (auto b = backend_.lock()) b->triggerControlEventById(id_, name, data);
}

// ---- method calls ------------------------------------------------------------------------------

// The one-shot completion that calls made before any listener wait on.
struct Control::ListenerWaiter {
    // One entry for each call that is waiting, in the order the calls were made.
    std::vector<std::function<void()>> waiting;
};

namespace {
struct PendingCall {
    explicit PendingCall(MethodReply r) : reply(std::move(r)) {}
    MethodReply reply;
    LoopTimer timeout;
    // Set by whichever comes first, the timeout or the first listener. It also keeps the method
    // from running after the caller has been told that it timed out.
    bool settled = false;
};
}  // namespace

ListenerId Control::addInvokeMethodListener(InvokeMethodListener listener) {
    const auto id = nextListenerId_++;
    methodListeners_.emplace_back(id, std::move(listener));
    if (waiter_) {
        // Taken out before the callbacks run, so the list is used only once. The listener is
        // already stored at this point, because the posted turns look it up.
        auto waiter = std::move(waiter_);
        for (auto& fn : waiter->waiting) fn();
    }
    return id;
}

void Control::removeInvokeMethodListener(ListenerId id) {
    auto it = std::find_if(methodListeners_.begin(), methodListeners_.end(),
                           [&](const auto& e) { return e.first == id; });
    if (it != methodListeners_.end()) methodListeners_.erase(it);
}

void Control::invokeMethod(const std::string& method, const Value& args, std::chrono::milliseconds timeout,
                           std::function<void(MethodResult)> done) {
    if (debugPrintEnabled()) debugPrint(idText(*this) + "." + method + "(" + args.toString() + ")");
    MethodReply reply(std::move(done));
    // With a listener present the call starts at once and the timeout is not used; it limits the
    // wait for a listener, not the work the listener does.
    if (!methodListeners_.empty()) {
        runListeners(method, args, reply);
        return;
    }
    // The backend may call a method in the same batch that creates the control,
    // before its renderer has registered: wait for the first listener, within the timeout.
    if (!waiter_) waiter_ = std::make_shared<ListenerWaiter>();
    auto pending = std::make_shared<PendingCall>(reply);
    std::weak_ptr<Control> weakSelf = weak_from_this();
    const std::string timeoutText = "Timeout waiting for invoke method listener for " + idText(*this) + "." + method;
    // The timer belongs to the pending call, so its callback holds only a weak link; a strong one
    // would be a cycle that keeps the call alive. If the control goes away first, its waiter and
    // the pending call go with it, and the reply fails as unanswered.
    pending->timeout.start(timeout, [weakPending = std::weak_ptr<PendingCall>(pending), timeoutText]() {
        auto p = weakPending.lock();
        if (!p || p->settled) return;
        p->settled = true;
        p->reply.reject(timeoutText);
    });
    waiter_->waiting.push_back([pending, weakSelf, method, args]() {
        if (pending->settled) return;
        pending->settled = true;
        pending->timeout.cancel();
        // Continue on a later turn, as a completed future would, not inside addInvokeMethodListener.
        postToLoop([pending, weakSelf, method, args]() {
            auto self = weakSelf.lock();
            if (!self) {
                pending->reply.reject("Control was removed before its method could run");
                return;
            }
            // The listener that ended the wait may have been removed again before this turn.
            if (self->methodListeners_.empty()) {
                pending->reply.reject("No invoke method listeners registered.");
                return;
            }
            self->runListeners(method, args, pending->reply);
        });
    });
}

// Needs at least one listener, since the chain reads index 0 unchecked. It works on a copy, so
// removing a listener halfway does not shift the indexes; unlike in notify(), a removed one is
// still called.
void Control::runListeners(const std::string& method, const Value& args, MethodReply reply) {
    auto listeners = std::make_shared<std::vector<InvokeMethodListener>>();
    for (const auto& [id, fn] : methodListeners_) listeners->push_back(fn);
    callListenersFrom(0, std::move(listeners), method, args, std::make_shared<List>(), std::move(reply));
}

// Starts a listener only when the one before it has answered, and stops at the first error. One
// listener answering 5 gives 5; three answering 1, 2 and 3 give the list [1, 2, 3]. A listener
// that lets go of its reply unanswered fails its step, and that error reaches the caller.
void Control::callListenersFrom(std::size_t index, std::shared_ptr<std::vector<InvokeMethodListener>> listeners,
                                std::string method, Value args, std::shared_ptr<List> results, MethodReply reply) {
    const auto& listener = (*listeners)[index];
    std::weak_ptr<Control> weakSelf = weak_from_this();
    MethodReply step([=](MethodResult r) {
        if (r.isError()) {
            reply.complete(std::move(r));
            return;
        }
        results->push_back(std::move(r.value));
        if (index + 1 < listeners->size()) {
            auto self = weakSelf.lock();
            if (!self) {
                reply.reject("Control was removed during a method call");
                return;
            }
            self->callListenersFrom(index + 1, listeners, method, args, results, reply);
            return;
        }
        reply.resolve(results->size() == 1 ? (*results)[0] : Value(*results));
    });
    try {
        listener(method, args, step);
    } catch (const std::exception& e) {
        // Has no effect if the listener had already answered before it threw, since a reply is
        // settled once.
        step.reject(std::string("Exception: ") + e.what());
    }
}

// ---- client actions ----------------------------------------------------------------------------

void Control::runClientActions(const std::function<void(const Value& url)>& openUrl) {
    // 1. A link opens in the browser.
    if (const Value& url = props_.get("url"); !url.isNull() && openUrl) openUrl(url);
    // 2. Service calls, without a round trip to the backend.
    const Value action = get("action");
    if (action.isNull()) return;
    const List single{action};
    // Lets a single action and a list of actions share the loop below. Both refer to local values,
    // so the elements stay valid even if a called service changes this control.
    const List& elements = action.isList() ? *action.ifList() : single;
    auto backend = backend_.lock();
    for (const auto& element : elements) {
        const Map* m = element.ifMap();
        if (!m) continue;
        // 3. Leniently: a malformed action is skipped, since this runs inside a click.
        const std::int64_t serviceId = m->get("service_id").ifInt() ? *m->get("service_id").ifInt() : -1;
        const std::string method = m->get("method").ifString() ? *m->get("method").ifString() : std::string();
        auto target = backend ? backend->findControl(serviceId) : nullptr;
        // Checked first because invokeMethod would otherwise wait for a listener, here for up to
        // an hour, and the action could run long after the click.
        if (!target || !target->hasInvokeMethodListeners() || method.empty()) {
            debugPrint("Client action target is not available: " + method + " on service " +
                       std::to_string(serviceId));
            continue;
        }
        // 4. Fire and forget; the service can tell gesture-driven calls apart.
        Map args = m->get("args").ifMap() ? *m->get("args").ifMap() : Map();
        // Set after the arguments are copied, so it overrides an entry of that name in the action.
        // Arguments that are not a map are replaced by an empty one.
        args.set("_from_gesture", true);
        target->invokeMethod(method, Value(std::move(args)), std::chrono::seconds(3600), [method](MethodResult r) {
            if (r.isError()) debugPrint("Client action " + method + " failed: " + *r.error);
        });
    }
}

// ---- ValueObject ----------------------------------------------------------------------------------

bool Control::equals(const ValueObject& other) const {
    auto* o = dynamic_cast<const Control*>(&other);
    return o && o->id_ == id_ && o->type_ == type_ && o->props_ == props_;
}

// Mixes the same three fields that equals() compares, so equal controls hash alike. The hash
// changes with the props, so a control used as a key in a hash container must not be updated while
// it is there.
std::size_t Control::hash() const {
    std::size_t h = std::hash<std::int64_t>{}(id_);
    h ^= std::hash<std::string>{}(type_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= props_.hash() + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

std::string Control::toString() const { return Value(toMap()).toString(); }

}  // namespace qm
