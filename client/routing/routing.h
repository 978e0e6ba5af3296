#pragma once
// The application's route: one string (path, optional query and fragment) that the
// backend maps to views. The client never maps routes itself; it keeps the current
// one in a RouteState, feeds it from the platform and from the backend, and the page
// reports each change to the session.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/observable.h"
#include "protocol/value.h"

namespace qm {

// The current route; empty until the router takes its first value. Setting the same
// value again notifies nobody.
using RouteState = Observable<std::string>;

// A route as the platform hands it over: a URI text and an opaque state.
struct RouteInformation {
    std::string uri;
    Value state;
    bool operator==(const RouteInformation&) const = default;
};

// Keeps only the path ("/" when empty), the query and the fragment: scheme, authority
// and user information of a deep link mean nothing to the backend.
RouteInformation normalizeRouteInformation(const RouteInformation& info);
std::string normalizeRoute(const std::string& uri);

// Route information <-> route string.
struct RouteParser {
    static std::string parseRouteInformation(const RouteInformation& info) { return info.uri; }
    static RouteInformation restoreRouteInformation(const std::string& route) { return {route, Value()}; }
};

// Where routes arrive for a page: the provider normalises pushes and hands the new
// value to the router (one listener, the page's).
class RouteInformationProvider {
public:
    // `embedded`: a local provider, which ignores unchanged pushes; the platform one takes every push.
    RouteInformationProvider(RouteInformation initial, bool embedded);
    const RouteInformation& value() const { return value_; }
    void setListener(std::function<void(const RouteInformation&)> listener) { listener_ = std::move(listener); }
    // Returns whether the push was handled (always, for both kinds).
    bool didPushRouteInformation(const RouteInformation& info);
    bool embedded() const { return embedded_; }

private:
    RouteInformation value_;
    bool embedded_;
    std::function<void(const RouteInformation&)> listener_;
};

// Program-wide catcher of routes the platform delivers before any page has a router.
// On the desktop, the platform's deliveries are calls to pushRoute (a deep link given
// at start, or handed over by another instance).
class RuvoDeepLinkingBootstrap {
public:
    static void install();
    // The page's router exists: later pushes go to the router's provider.
    static void markRouterReady(std::weak_ptr<RouteInformationProvider> provider);
    static bool installed();
    // The captured route, cleared by reading it.
    static std::optional<RouteInformation> takeCapturedRoute();
    // A route delivered by the platform. Returns whether anyone handled it.
    static bool pushRoute(const RouteInformation& info);
    // Back to the state at program start; for tests.
    static void reset();
};

}  // namespace qm
