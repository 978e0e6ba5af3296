/*
 * Keeps a control and the state of its host's window in step, in both directions. Changes to the
 * control are compared with a mirror of the last known values, and only the differences go to the
 * host as a "set" request; method calls are passed on under their own names. Host state comes in
 * through apply(), which updates the mirror and the control and then raises the matching window
 * events. The mirror is what stops a value from bouncing back to the side it came from.
 */
#include "services/embedded_window.h"

namespace qm {

const std::vector<std::string>& EmbeddedWindowService::trackedKeys() {
    static const std::vector<std::string> keys = {
        "width",     "height",       "top",       "left",      "maximized",        "minimized",
        "full_screen", "focused",    "minimizable", "maximizable", "resizable",    "movable",
        "frameless", "title_bar_hidden", "title_bar_buttons_hidden", "prevent_close", "visible",
        "min_width", "min_height",   "max_width", "max_height"};
    return keys;
}

EmbeddedWindowService::EmbeddedWindowService(const ControlPtr& control, RequestCallback request)
    : control_(control), request_(std::move(request)) {
    methodListener_ = control->addInvokeMethodListener([this](const std::string& name, const Value& args, MethodReply reply) {
        // Every method is the host's business; none is refused here.
        if (request_) request_(name, args.ifMap() ? *args.ifMap() : Map{});
        reply.resolve(Value());
    });
    changeListener_ = control->addListener([this] { onControlChanged(); });
}

EmbeddedWindowService::~EmbeddedWindowService() { dispose(); }

// Both listeners capture a raw this, so they must be removed before the object dies. The ids are
// zeroed afterwards, which makes a second call, such as the destructor's, do nothing.
void EmbeddedWindowService::dispose() {
    if (auto c = control_.lock()) {
        if (methodListener_) c->removeInvokeMethodListener(methodListener_);
        if (changeListener_) c->removeListener(changeListener_);
    }
    methodListener_ = changeListener_ = 0;
}

void EmbeddedWindowService::onControlChanged() {
    auto c = control_.lock();
    // While apply() writes host values into the control, a change notification must not send them
    // back to the host.
    if (!c || applying_) return;
    Map changed;
    for (const std::string& key : trackedKeys()) {
        const Value v = c->get(key);
        // A null property is skipped, so clearing one on the control sends nothing and leaves the
        // mirrored value in place.
        if (v.isNull() || v == mirror_.get(key)) continue;
        mirror_.set(key, v);
        changed.set(key, v);
    }
    if (!changed.empty() && request_) request_("set", changed);
}

void EmbeddedWindowService::apply(const Value& hostState) {
    const Map* host = hostState.ifMap();
    auto c = control_.lock();
    if (!host || !c) return;
    // 1. A close request: the first value seen is the baseline, a later change is a request.
    if (host->contains("close_request")) {
        const Value& request = host->get("close_request");
        if (!(request == mirror_.get("close_request"))) {
            // For example, a first value of 1 is only stored; a later 2 differs from it and raises
            // "close", while a repeated 2 does nothing.
            const bool known = mirror_.contains("close_request");
            mirror_.set("close_request", request);
            if (known) c->triggerEvent("event", Map{{"type", "close"}});
        }
    }
    // 2. The window keys that changed on the host's side.
    Map collected;
    for (const std::string& key : trackedKeys())
        if (host->contains(key) && !(host->get(key) == mirror_.get(key))) collected.set(key, host->get(key));
    if (collected.empty()) return;
    applying_ = true;
    try {
        // The mirror is updated before the control, so a listener that compares the two already
        // finds them equal.
        for (const auto& [key, value] : collected) mirror_.set(std::string(key), value);
        c->updateProperties(collected);
    } catch (...) {
        applying_ = false;
        throw;
    }
    applying_ = false;
    // 3. The events the host's change amounts to.
    auto flag = [&](const char* key) { return collected.get(key).ifBool() && *collected.get(key).ifBool(); };
    // Events are raised after the guard is lifted, so a property that a handler changes is
    // forwarded to the host. A new width and height together give a single "resize".
    std::vector<std::string> events;
    if (collected.contains("width") || collected.contains("height")) events.push_back("resize");
    if (collected.contains("top") || collected.contains("left")) events.push_back("move");
    if (collected.contains("maximized")) events.push_back(flag("maximized") ? "maximize" : "unmaximize");
    if (collected.contains("minimized")) events.push_back(flag("minimized") ? "minimize" : "restore");
    if (collected.contains("full_screen")) events.push_back(flag("full_screen") ? "enter-full-screen" : "leave-full-screen");
    if (collected.contains("focused")) events.push_back(flag("focused") ? "focus" : "blur");
    if (collected.contains("visible")) events.push_back(flag("visible") ? "show" : "hide");
    for (const std::string& type : events) c->triggerEvent("event", Map{{"type", type}});
}

}  // namespace qm
