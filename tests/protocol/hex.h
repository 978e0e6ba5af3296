#pragma once
// Bytes as lowercase hex and back, for wire fixtures written as hex strings.

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/value.h"

namespace qm::test {

inline std::string hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

inline Bytes unhex(std::string_view s) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
    return b;
}

}  // namespace qm::test
