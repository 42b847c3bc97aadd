// Pieces the benchmark files share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "qovaframekit/frame.h"

namespace qfk_bench {

/// The plain allocator a user would pass: every buffer from malloc, back to
/// free.
class MallocAllocator : public qovaframekit::OutputAllocator {
public:
    void* allocate(std::uint64_t bytes) override { return std::malloc(bytes); }
    void deallocate(void* buffer) override { std::free(buffer); }
};

/// `count` pseudo-random bytes, the same on every run.
inline std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::mt19937_64 engine(99);
    std::vector<std::uint8_t> bytes(count + 8);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = engine();
        std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, bytes.size() - i));
    }
    bytes.resize(count);
    return bytes;
}

}  // namespace qfk_bench
