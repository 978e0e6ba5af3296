/*
 * Decides whether this process was started to run Python instead of the GUI. A scan of the
 * arguments comes first; only when it matches is the bridge library loaded and asked for its own
 * verdict, and only a yes from it hands argv to the interpreter.
 */
#include "app/mp_launcher.h"

#include "bridge/vane_bridge.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <filesystem>

namespace qm {

namespace {

// Cheap pre-check so an ordinary start never loads the interpreter's library.
bool mayBeChild(int argc, char** argv) {
    // Starts at 1 to skip the program name: `app -c code` matches at i = 1, `app --debug` matches
    // nowhere.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && (std::strcmp(argv[i], "-c") == 0 || std::strcmp(argv[i], "--multiprocessing-fork") == 0)) {
            return true;
        }
    }
    return false;
}

std::string defaultLibraryPath() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path beside = exe.parent_path() / "libvane_bridge.so";
        // If this finds nothing, the bare file name returned below leaves the search to the
        // dynamic loader.
        if (std::filesystem::exists(beside, ec)) return beside.string();
    }
    return "libvane_bridge.so";
}

}  // namespace

bool routeMultiprocessingChild(int argc, char** argv, int& exitCode, const char* libraryPath) {
    if (argv == nullptr || !mayBeChild(argc, argv)) return false;
    const std::string path = libraryPath != nullptr ? std::string(libraryPath) : defaultLibraryPath();
    // Global, so the interpreter's extension modules resolve its symbols.
    void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (library == nullptr) {
        const char* error = dlerror();
        std::fprintf(stderr, "Failed to load %s: %s\n", path.c_str(), error != nullptr ? error : "unknown dlopen error");
        return false;
    }
    auto isChild = reinterpret_cast<brindle_python_is_mp_invocation_fn>(dlsym(library, "brindle_python_is_mp_invocation"));
    auto runMain = reinterpret_cast<brindle_python_main_fn>(dlsym(library, "brindle_python_main"));
    // The null checks come before the call, so a library lacking either symbol counts as a no.
    if (isChild == nullptr || runMain == nullptr || isChild(argc, argv) != 1) {
        dlclose(library);
        return false;
    }
    exitCode = runMain(argc, argv);
    return true;  // the library stays loaded: the interpreter may have left threads behind
}

}  // namespace qm
