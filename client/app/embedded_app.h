#pragma once
// What an embedded app's page shares with the "RuvoApp" control that embeds it:
// the route and window state the host asks for, and the callbacks through which
// the embedded side reports back (route, title, window actions).

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/control.h"
#include "protocol/value.h"

namespace qm {

class RuvoBackend;

class EmbeddedAppScope {
public:
    struct Callbacks {
        std::function<void(const std::string& route)> routeChanged;
        std::function<void(const std::string& title)> titleChanged;
        std::function<void(const std::string& action, const Map& data)> windowEvent;
    };

    explicit EmbeddedAppScope(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}
    EmbeddedAppScope(const EmbeddedAppScope&) = delete;
    EmbeddedAppScope& operator=(const EmbeddedAppScope&) = delete;

    // The host's route for the embedded page (none when it asks for none).
    const std::optional<std::string>& route() const { return route_; }
    // The host's window state, as the embedded window service sees it.
    const Map& windowState() const { return windowState_; }

    // Takes the host's current values. Dependants hear of it only when the route
    // differs or the window state differs by content; returns whether they did.
    bool update(std::optional<std::string> route, Map windowState);
    ListenerId subscribe(std::function<void()> onChange);
    void unsubscribe(ListenerId id);

    // The embedded side reports back.
    void routeChanged(const std::string& route) const;
    void titleChanged(const std::string& title) const;
    void windowEvent(const std::string& action, const Map& data) const;

    // The scope of the embedded session `backend`, while its app is on screen.
    static EmbeddedAppScope* of(const RuvoBackend* backend);
    // Called by the embedding control for the session it creates and drops.
    static void attach(const RuvoBackend* backend, EmbeddedAppScope* scope);
    static void detach(const RuvoBackend* backend);

private:
    Callbacks callbacks_;
    std::optional<std::string> route_;
    Map windowState_;
    std::map<ListenerId, std::function<void()>> dependants_;
    ListenerId nextId_ = 1;
};

}  // namespace qm
