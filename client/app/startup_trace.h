#pragma once
// Start-up timing for measurements. With QUILLMOSS_STARTUP_TRACE set to a
// CLOCK_MONOTONIC time in nanoseconds (the moment the launcher started us), each
// mark prints "startup-trace <label> <ms>" to standard error, in milliseconds since
// that moment; set to anything else, since the first mark. Unset, marks cost a
// pointer test.

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qm {

inline long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline void startupMark(const char* label) {
    static const char* const setting = std::getenv("QUILLMOSS_STARTUP_TRACE");
    if (setting == nullptr) return;
    static const long long origin = [] {
        char* end = nullptr;
        const long long given = std::strtoll(setting, &end, 10);
        return end != setting && *end == '\0' && given > 1 ? given : monotonicNs();
    }();
    std::fprintf(stderr, "startup-trace %s %.1f\n", label, static_cast<double>(monotonicNs() - origin) / 1e6);
}

}  // namespace qm
