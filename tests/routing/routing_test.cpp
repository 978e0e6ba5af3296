/*
 * Checks how deep links turn into in-app routes: a URL is cut down to its path, query and
 * fragment, a repeated route is not reported again, and a route that comes before the router is
 * ready waits to be taken. The bootstrap is used through static calls and keeps its state between
 * them, so its test resets it at both ends.
 */
#include <gtest/gtest.h>

#include "routing/routing.h"

namespace qm {
namespace {

TEST(Routing, NormalizeKeepsPathQueryAndFragment) {
    // Scheme, user, host and port are dropped, and where nothing is left the route is a single
    // slash.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"myapp://user:pw@host:8080/store/2?tab=a&b=1#top", "/store/2?tab=a&b=1#top"},
        {"https://example.org", "/"},
        {"", "/"},
        {"/", "/"},
        {"/settings", "/settings"},
        {"/a?x=1", "/a?x=1"},
        {"/a#frag", "/a#frag"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeRoute(c.in), c.out) << c.in;
}

TEST(Routing, RouteStateNotifiesOnlyOnChange) {
    RouteState state;
    std::vector<std::string> seen;
    state.subscribe([&](const std::string& r) { seen.push_back(r); });
    state.set("/");
    state.set("/");
    state.set("/store");
    EXPECT_EQ(seen, (std::vector<std::string>{"/", "/store"}));
}

TEST(Routing, BootstrapKeepsFirstNonEmptyRouteUntilRouterIsReady) {
    RuvoDeepLinkingBootstrap::reset();
    EXPECT_FALSE(RuvoDeepLinkingBootstrap::pushRoute({"app://x/early", Value()}));  // not installed yet
    RuvoDeepLinkingBootstrap::install();
    EXPECT_FALSE(RuvoDeepLinkingBootstrap::pushRoute({"", Value()}));
    EXPECT_TRUE(RuvoDeepLinkingBootstrap::pushRoute({"app://x/first?q=1", Value()}));
    // The first route wins until it is taken, so this push is refused and does not replace it.
    EXPECT_FALSE(RuvoDeepLinkingBootstrap::pushRoute({"app://x/second", Value()}));

    auto provider = std::make_shared<RouteInformationProvider>(
        RuvoDeepLinkingBootstrap::takeCapturedRoute().value_or(RouteInformation{"/", Value()}), false);
    EXPECT_EQ(provider->value().uri, "/first?q=1");
    EXPECT_FALSE(RuvoDeepLinkingBootstrap::takeCapturedRoute());  // taken once

    std::vector<std::string> routed;
    provider->setListener([&](const RouteInformation& info) { routed.push_back(info.uri); });
    // The hand-over removes the bootstrap, yet a later push returns true because it now goes to
    // the provider's listener, set just above.
    RuvoDeepLinkingBootstrap::markRouterReady(provider);
    EXPECT_FALSE(RuvoDeepLinkingBootstrap::installed());
    EXPECT_TRUE(RuvoDeepLinkingBootstrap::pushRoute({"app://x/later#end", Value()}));
    EXPECT_EQ(routed, (std::vector<std::string>{"/later#end"}));
    RuvoDeepLinkingBootstrap::reset();
}

TEST(Routing, LocalProviderIgnoresTheSameRouteTwice) {
    RouteInformationProvider local({"/", Value()}, true);
    int notified = 0;
    local.setListener([&](const RouteInformation&) { ++notified; });
    EXPECT_TRUE(local.didPushRouteInformation({"/a", Value()}));
    EXPECT_TRUE(local.didPushRouteInformation({"host://h/a", Value()}));  // same after normalising
    EXPECT_TRUE(local.didPushRouteInformation({"/a", Value(1)}));         // a new state is a change
    EXPECT_EQ(notified, 2);
}

}  // namespace
}  // namespace qm
