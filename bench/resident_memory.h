#pragma once
// The resident memory of this process, for benchmarks that report what a scene holds.

#include <fstream>
#include <string>

namespace qm::bench {

// Resident memory in kilobytes, from the kernel's view of this process.
inline long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

}  // namespace qm::bench
