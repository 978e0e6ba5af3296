#pragma once
// What the navigation tests read back: the events sent, and the error box's red.

#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "tests/render/render_harness.h"

namespace qm {

using Sent = std::vector<std::tuple<std::int64_t, std::string, Value>>;

// The events sent so far as (target, name, data), only those named when names are given.
inline Sent sent(const RenderHarness& h, std::initializer_list<const char*> names = {}) {
    Sent out;
    for (const auto& e : h.events()) {
        bool wanted = names.size() == 0;
        for (const char* n : names) wanted = wanted || e.name == n;
        if (wanted) out.emplace_back(e.target, e.name, e.data);
    }
    return out;
}

inline bool isErrorRed(QColor c) {
    return std::abs(c.red() - 0xF4) <= 4 && std::abs(c.green() - 0x43) <= 4 && std::abs(c.blue() - 0x36) <= 4;
}

}  // namespace qm
