#pragma once
// Reads a fuzzer's input from the front, a byte or a run of bytes at a time; past the end
// it gives zeros and empty runs, so every input is a whole program.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qm {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Up to `n` bytes, fewer at the end.
    std::span<const std::uint8_t> bytes(std::size_t n) {
        n = std::min(n, size_ - pos_);
        const std::span<const std::uint8_t> out(data_ + pos_, n);
        pos_ += n;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace qm
