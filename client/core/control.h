#pragma once
// One node of the UI tree: a numbered, typed, ordered property map in which child
// controls are ordinary values. The tree owns its controls (a property value holds a
// shared_ptr); parent, backend and index links are weak, so dropping a subtree
// destroys it and its index entries go with it.
//
// Everything here runs on the UI event loop; nothing is thread-safe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/value.h"

namespace qm {

class RuvoBackend;
class Control;
using ControlPtr = std::shared_ptr<Control>;

// A failure of the tree model or of a patch; the message is shown to whoever applied it.
class ControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a method call produced: a value, or an error text.
struct MethodResult {
    Value value;
    std::optional<std::string> error;

    static MethodResult ok(Value v) { return {std::move(v), std::nullopt}; }
    static MethodResult fail(std::string text) { return {Value(), std::move(text)}; }
    bool isError() const { return error.has_value(); }
};

// The answer slot handed to an invoke-method listener. Copyable; the first
// resolve/reject wins. When every copy is dropped without an answer the call
// fails with "Method call was not answered", so a call is never left hanging.
class MethodReply {
public:
    explicit MethodReply(std::function<void(MethodResult)> done);
    void resolve(Value value) const;
    void reject(std::string error) const;
    void complete(MethodResult result) const;
    bool done() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Answers a method call now or later through `reply`. Throwing from the listener
// (synchronously) also fails the call with the exception's text.
using InvokeMethodListener = std::function<void(const std::string& method, const Value& args, MethodReply reply)>;
using ChangeListener = std::function<void()>;
using ListenerId = std::uint64_t;

// Client-only configuration from "_internals"; the client never changes it.
struct InternalConfiguration {
    bool skipInheritedNotifier = false;
    std::vector<std::string> skipProperties;
    Value hostExpanded;
    Value hostPositioned;
    Value uid;
};

class Control final : public ValueObject, public std::enable_shared_from_this<Control> {
    struct Key {};  // keeps construction going through fromMap/create

public:
    // Properties whose change also rebuilds the parent (they affect its layout).
    static constexpr std::string_view kParentNotifyingProperties[] = {"visible", "col"};
    // Deepest patch path accepted from the wire; deeper data is refused, not recursed into.
    static constexpr int kMaxNesting = 200;
    // Deepest value level a tree may reach from its root: bounds every walk over it.
    static constexpr int kMaxTreeDepth = 1000;

    Control(Key, std::int64_t id, std::string type, std::weak_ptr<RuvoBackend> backend, std::weak_ptr<Control> parent);
    ~Control() override;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // ---- construction -------------------------------------------------------

    // Builds a control (and its subtree) from a control map and registers each in the
    // backend's index, parents before children. Throws ControlError("Missing _c field
    // in data: ...") without "_c" and TypeError when "_c"/"_i" have the wrong kind.
    static ControlPtr fromMap(const Map& map, const std::shared_ptr<RuvoBackend>& backend,
                              const ControlPtr& parent = nullptr);
    // A control with no properties yet, registered in the backend's index.
    static ControlPtr create(std::int64_t id, std::string type, const std::shared_ptr<RuvoBackend>& backend,
                             const ControlPtr& parent = nullptr);
    // Control recognition for a value entering the tree: control maps become controls
    // owned by `owner`, plain maps and lists are rebuilt recursively, the rest is kept.
    static Value transformIfControl(const Value& value, const std::shared_ptr<RuvoBackend>& backend,
                                    const ControlPtr& owner);
    // The control stored in `value` (no unwrapping), or null.
    static ControlPtr controlOf(const Value& value);
    // Follows component "_b" links down to a non-component control; null for non-controls.
    static ControlPtr unwrapComponent(const Value& value);

    // ---- identity and links -------------------------------------------------

    std::int64_t id() const { return id_; }
    const std::string& type() const { return type_; }
    bool isComponent() const { return type_ == "C"; }
    const Map& properties() const { return props_; }

    // Nearest ancestor that is not a component; null at the root or when the parent is gone.
    ControlPtr parent() const;
    // The control whose properties hold this one, components included.
    ControlPtr directParent() const { return parent_.lock(); }
    // The owning backend; throws ControlError when it is gone or was never set.
    std::shared_ptr<RuvoBackend> backend() const;
    std::shared_ptr<RuvoBackend> backendOrNull() const { return backend_.lock(); }
    // May be set once; a second call throws ControlError.
    void setBackend(const std::shared_ptr<RuvoBackend>& backend);

    bool notifyParent() const { return notifyParent_; }
    void setNotifyParent(bool value) { notifyParent_ = value; }

    // ---- reading ------------------------------------------------------------

    // The stored value, without component unwrapping; null when absent.
    const Value& raw(std::string_view name) const { return props_.get(name); }
    // The value with components unwrapped to their "_b"; null when absent.
    Value get(std::string_view name) const;
    // Typed read: the default when absent or null; an integer is read as a real when a
    // real is asked for; any value reads as its text form when a string is asked for;
    // otherwise a value of another kind throws TypeError.
    // T: bool, std::int64_t, double, std::string, Map, List, Bytes, ControlPtr, Value.
    template <class T>
    T get(std::string_view name, T defaultValue) const;
    template <class T>
    std::optional<T> getOptional(std::string_view name) const;

    // The property as a control when it is one (and visible, if asked).
    ControlPtr child(std::string_view name, bool visibleOnly = true) const;
    // The property's visible controls, unwrapped from components, in order; a single
    // control counts as a one-element list. Throws TypeError on non-control elements.
    std::vector<ControlPtr> children(std::string_view name) const;

    bool visible() const;
    // Own "disabled", else inherited; false at the root.
    bool disabled() const;
    // Own "adaptive" when set, else inherited; empty at the root.
    std::optional<bool> adaptive() const;

    // Non-null properties with nested controls as maps; no "_i"/"_c". Sent to the backend.
    Map toMap() const;

    // "_internals" as a map, or empty.
    std::optional<Map> internals() const;
    InternalConfiguration internalConfiguration() const;

    // ---- changing and notifying ---------------------------------------------

    // Merges `props` into the properties. With notify, notifies every changed control in
    // order of first change; a changed top-level "visible"/"col" also notifies the parent.
    // Returns whether anything changed.
    bool update(const Map& props, bool notify);
    // For renderers recording a user change: merges locally through the backend and,
    // with python, sends the update to the backend.
    void updateProperties(const Map& props, bool notify = false, bool python = true);
    // Applies a patch list with this control as root. Operations before a failing one stay
    // applied (and notified); throws ControlError with the failure text.
    void applyPatch(const List& patch);

    // Rebuild request: forwarded to the parent when notifyParent is set, else the listeners run in order.
    void notify();
    // Notifies the parent when `name` is a parent-notifying property.
    void notifyParentIfPropertyChanged(std::string_view name);

    ListenerId addListener(ChangeListener listener);
    void removeListener(ListenerId id);
    bool hasListeners() const { return !listeners_.empty(); }

    // ---- events ---------------------------------------------------------------

    // Whether the backend handles `name` ("on_" is added when missing).
    bool hasEventHandler(std::string_view name) const;
    // Sent only when the backend has a handler for it.
    void triggerEvent(const std::string& name, const Value& data = Value());
    // Sent by id with no handler check, for events the backend must always see.
    void triggerEventWithoutSubscribers(const std::string& name, const Value& data = Value());

    // ---- method calls ---------------------------------------------------------

    ListenerId addInvokeMethodListener(InvokeMethodListener listener);
    void removeInvokeMethodListener(ListenerId id);
    bool hasInvokeMethodListeners() const { return !methodListeners_.empty(); }
    // Calls the listeners in order (waiting up to `timeout` for the first one to be
    // registered) and reports once through `done`, on a later event-loop turn or
    // directly from a listener's reply. One listener gives its result; several give
    // the list of results. Needs a running Qt event loop for the wait.
    void invokeMethod(const std::string& method, const Value& args, std::chrono::milliseconds timeout,
                      std::function<void(MethodResult)> done);

    // Runs the control's local actions ("url", then "action" service calls) before its
    // click is reported. `openUrl` receives the raw "url" value.
    void runClientActions(const std::function<void(const Value& url)>& openUrl = {});

    // ---- ValueObject ------------------------------------------------------------

    bool equals(const ValueObject& other) const override;
    std::size_t hash() const override;
    std::string toString() const override;

private:
    friend struct ControlAccess;  // the merge and patch code, which edit properties in place
    struct ListenerWaiter;

    void callListenersFrom(std::size_t index, std::shared_ptr<std::vector<InvokeMethodListener>> listeners,
                           std::string method, Value args, std::shared_ptr<List> results, MethodReply reply);
    void runListeners(const std::string& method, const Value& args, MethodReply reply);

    std::int64_t id_;
    std::string type_;
    Map props_;
    std::weak_ptr<Control> parent_;
    std::weak_ptr<RuvoBackend> backend_;
    int depth_ = 0;  // value level below the root of the tree it was built in
    bool notifyParent_ = false;
    bool backendSet_ = false;
    ListenerId nextListenerId_ = 1;
    std::vector<std::pair<ListenerId, ChangeListener>> listeners_;
    std::vector<std::pair<ListenerId, InvokeMethodListener>> methodListeners_;
    std::shared_ptr<ListenerWaiter> waiter_;
};

// ---- typed reads ----------------------------------------------------------------

namespace detail {
template <class T>
std::optional<T> convertProperty(const Value&) {
    static_assert(sizeof(T) == 0,
                  "Control::get reads bool, std::int64_t, double, std::string, Map, List, Bytes, ControlPtr or Value");
    return std::nullopt;
}
template <>
std::optional<bool> convertProperty<bool>(const Value& v);
template <>
std::optional<std::int64_t> convertProperty<std::int64_t>(const Value& v);
template <>
std::optional<double> convertProperty<double>(const Value& v);
template <>
std::optional<std::string> convertProperty<std::string>(const Value& v);
template <>
std::optional<Map> convertProperty<Map>(const Value& v);
template <>
std::optional<List> convertProperty<List>(const Value& v);
template <>
std::optional<Bytes> convertProperty<Bytes>(const Value& v);
template <>
std::optional<ControlPtr> convertProperty<ControlPtr>(const Value& v);
template <>
std::optional<Value> convertProperty<Value>(const Value& v);
}  // namespace detail

template <class T>
std::optional<T> Control::getOptional(std::string_view name) const {
    return detail::convertProperty<T>(get(name));
}

template <class T>
T Control::get(std::string_view name, T defaultValue) const {
    auto v = getOptional<T>(name);
    return v ? std::move(*v) : std::move(defaultValue);
}

}  // namespace qm
