// A stand-in for the client's main(): first the multiprocessing-child check,
// then (as the parent) a packaged-style program that uses a process pool.
// argv[1]: a directory to put first on sys.path.

#include "app/mp_launcher.h"
#include "bridge/vane_bridge.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    int exitCode = 0;
    if (qm::routeMultiprocessingChild(argc, argv, exitCode)) return exitCode;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODULE_DIR\n", argv[0]);
        return 2;
    }
    void* library = dlopen("libvane_bridge.so", RTLD_LAZY | RTLD_GLOBAL);
    if (library == nullptr) {
        std::fprintf(stderr, "Failed to load libvane_bridge.so: %s\n", dlerror());
        return 2;
    }
    auto run = reinterpret_cast<brindle_python_run_fn>(dlsym(library, "brindle_python_run"));

    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (run == nullptr || n <= 0) return 2;
    exe[n] = '\0';
    // Children come back through this executable, as they do through the client.
    const std::string script = std::string("import sys\nsys.executable = sys._base_executable = ") + "'" + exe +
                               "'\nimport mp_program\nmp_program.main()\n";
    const char* paths[] = {argv[1], nullptr};
    const char* keys[] = {"PYTHONHOME", nullptr};
    const char* values[] = {"/usr", nullptr};
    SpRunConfig config{};
    config.mode = 1;
    config.script = script.c_str();
    config.module_paths = paths;
    config.env_keys = keys;
    config.env_values = values;
    config.sync = 1;
    return run(&config);
}
