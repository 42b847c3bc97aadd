// Reproducible test bytes: xorshift64 from a given state, the byte taken
// from bits 24..31 of each step.
#pragma once

#include <cstdint>
#include <vector>

namespace qfk_test {

/// `count` bytes from `state` (0 counts as 1, which xorshift needs).
inline std::vector<unsigned char> xorshiftBytes(std::uint64_t count, std::uint64_t state) {
    if (state == 0) state = 1;
    std::vector<unsigned char> bytes(count);
    for (auto& b : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

}  // namespace qfk_test
