#pragma once
// The page's questions to its session, kept in a file of their own: the session's
// brightness type and the theme's share a name, so no file sees both headers.

#include <string>

#include "core/control.h"

namespace qm {

struct PageBackendInfo {
    std::string platform = "linux";  // lower case
    bool platformDark = false;
    bool embedded = false;
    std::string assetsDir;
};

PageBackendInfo pageBackendInfo(const Control& page);
// A new route of the page's router: the session registers with the first one and
// reports the later ones.
void reportRoute(const Control& page, const std::string& route);

}  // namespace qm
