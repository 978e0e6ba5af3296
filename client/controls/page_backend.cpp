/*
 * Copies what the page needs from its session's backend into a plain struct, with the defaults
 * standing when there is none, and hands route changes back to it.
 */
#include "controls/page_backend.h"

#include "core/backend.h"

namespace qm {

PageBackendInfo pageBackendInfo(const Control& page) {
    PageBackendInfo info;
    auto backend = page.backendOrNull();
    if (!backend) return info;
    info.platform = backend->platform();
    info.platformDark = backend->platformBrightness() == PlatformBrightness::dark;
    info.embedded = backend->embedded();
    info.assetsDir = backend->options().assetsDir;
    return info;
}

void reportRoute(const Control& page, const std::string& route) {
    // A route is dropped silently when the page has no backend or the backend is already disposed.
    if (auto backend = page.backendOrNull(); backend && !backend->disposed()) backend->onRouteUpdated(route);
}

}  // namespace qm
