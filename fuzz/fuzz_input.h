// Reads a fuzzer's input as a stream of small values; past the end every
// value is 0, so any input is a complete program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "core/frame_type_table.h"

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    int upTo(int n) { return byte() % (n + 1); }
    const qfk_test::ExpectedFormat& format() {
        const unsigned i = (unsigned{byte()} << 8 | byte()) % std::size(qfk_test::kAllFormats);
        return qfk_test::kAllFormats[i];
    }
    // The rest of the input, repeated to fill `n` bytes.
    void fill(unsigned char* out, std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i)
            out[i] =
                pos_ < size_ ? data_[pos_ + i % (size_ - pos_)] : static_cast<unsigned char>(i);
    }
    bool done() const { return pos_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};
