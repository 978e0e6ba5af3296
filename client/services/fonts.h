#pragma once
// Fonts the page names by family, loaded from files or URLs into the application's
// font database. Each (family, source) pair is loaded once per run.

#include <functional>
#include <string>

namespace qm {

// `source` is a URL (http, https) or a path; a relative path is taken under `assetsDir`.
// `done` gets an empty text on success, else the failure. Runs on the Qt loop.
void loadFont(const std::string& family, const std::string& source, const std::string& assetsDir,
              std::function<void(const std::string& error)> done = {});

}  // namespace qm
