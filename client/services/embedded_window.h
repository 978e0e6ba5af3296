#pragma once
// The window control of a nested app embedded in a host page: there is no desktop
// window of its own, so requests go to the host and the host's window state is
// mirrored into the control.

#include <functional>
#include <memory>
#include <string>

#include "core/control.h"

namespace qm {

class EmbeddedWindowService {
public:
    // (method or "set", argument map) handed to the host.
    using RequestCallback = std::function<void(const std::string& name, const Map& args)>;

    EmbeddedWindowService(const ControlPtr& control, RequestCallback request);
    ~EmbeddedWindowService();
    EmbeddedWindowService(const EmbeddedWindowService&) = delete;
    EmbeddedWindowService& operator=(const EmbeddedWindowService&) = delete;

    // Mirrors the host's window-state map into the control; null does nothing.
    void apply(const Value& hostState);
    void dispose();
    ControlPtr control() const { return control_.lock(); }

    // The window keys kept in step with the host, in order.
    static const std::vector<std::string>& trackedKeys();

private:
    void onControlChanged();

    std::weak_ptr<Control> control_;
    RequestCallback request_;
    Map mirror_;
    bool applying_ = false;
    ListenerId methodListener_ = 0;
    ListenerId changeListener_ = 0;
};

}  // namespace qm
