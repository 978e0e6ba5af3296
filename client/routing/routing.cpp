/*
 * Reduces platform routes to path, query and fragment and passes them to whoever can take them at
 * that moment. While the bootstrap is installed it stores the first non-empty route; once a router
 * is marked ready, pushes go to its provider, which updates its value and then calls its listener.
 * The bootstrap's static methods share one function-local record, so the order of install,
 * markRouterReady and pushRoute decides where a route ends up.
 */
#include "routing/routing.h"

#include <QUrl>

#include "protocol/debug.h"

namespace qm {

RouteInformation normalizeRouteInformation(const RouteInformation& info) {
    return {normalizeRoute(info.uri), info.state};
}

std::string normalizeRoute(const std::string& uri) {
    const QUrl url(QString::fromStdString(uri));
    QString path = url.isValid() ? url.path(QUrl::FullyEncoded) : QString();
    if (path.isEmpty()) path = QStringLiteral("/");
    QString out = path;
    if (url.hasQuery()) out += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    if (url.hasFragment()) out += QLatin1Char('#') + url.fragment(QUrl::FullyEncoded);
    return out.toStdString();
}

RouteInformationProvider::RouteInformationProvider(RouteInformation initial, bool embedded)
    : value_(normalizeRouteInformation(initial)), embedded_(embedded) {}

bool RouteInformationProvider::didPushRouteInformation(const RouteInformation& info) {
    RouteInformation normal = normalizeRouteInformation(info);
    if (embedded_) {
        if (normal == value_) return true;
    } else {
        debugPrint("RuvoRouteInformationProvider.didPushRouteInformation: " + info.uri + " -> " + normal.uri);
    }
    // Stored before the listener runs, so a listener that reads value() already sees the new
    // route.
    value_ = std::move(normal);
    if (listener_) listener_(value_);
    return true;
}

namespace {
struct BootstrapState {
    bool installed = false;
    std::optional<RouteInformation> captured;
    std::weak_ptr<RouteInformationProvider> router;
};
BootstrapState& bootstrap() {
    static BootstrapState state;
    return state;
}
}  // namespace

void RuvoDeepLinkingBootstrap::install() { bootstrap().installed = true; }

void RuvoDeepLinkingBootstrap::markRouterReady(std::weak_ptr<RouteInformationProvider> provider) {
    bootstrap().installed = false;
    // Held weakly: once the page drops its provider, pushRoute can no longer lock it and returns
    // false.
    bootstrap().router = std::move(provider);
}

bool RuvoDeepLinkingBootstrap::installed() { return bootstrap().installed; }

std::optional<RouteInformation> RuvoDeepLinkingBootstrap::takeCapturedRoute() {
    return std::exchange(bootstrap().captured, std::nullopt);
}

bool RuvoDeepLinkingBootstrap::pushRoute(const RouteInformation& info) {
    BootstrapState& s = bootstrap();
    if (s.installed) {
        // Only the first non-empty route before the page exists counts.
        if (s.captured || info.uri.empty()) return false;
        s.captured = info;
        return true;
    }
    if (auto router = s.router.lock()) return router->didPushRouteInformation(info);
    return false;
}

void RuvoDeepLinkingBootstrap::reset() { bootstrap() = BootstrapState{}; }

}  // namespace qm
