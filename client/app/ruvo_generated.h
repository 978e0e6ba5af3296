#pragma once
// Settings fixed when the application is built.

#include <string_view>

#include "protocol/value.h"
#include "render/extension.h"

namespace qm::ruvo_generated {

// True for "true" in any letter case; false for "false" and anything else.
bool parseHideWindowOnStart(std::string_view text);
bool hideWindowOnStart();

// The application's own extensions, in registration order.
ExtensionList extensions();

// Boot-screen options: Base64, then UTF-8, then JSON, which must be an object.
// Throws std::runtime_error on text that is not.
Map decodeBootScreenOptions(std::string_view base64);
const Map& bootScreenOptions();

}  // namespace qm::ruvo_generated
