// Helpers of the monochrome tests: deterministic random bytes and the byte
// fresh output starts as.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "qovaframekit/frame.h"

namespace mono_test {

/// Byte every output buffer starts as, so that a byte the code under test
/// did not write (or wrote where it should not) shows up.
constexpr unsigned char kUntouched = 0xCD;

/// Raw 32-bit draws from a fixed seed; the same on every standard library,
/// unlike the std distributions.
class Bits {
public:
    explicit Bits(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t next() { return static_cast<std::uint32_t>(engine_()); }
    std::uint64_t next64() { return (std::uint64_t{next()} << 32) | next(); }
    std::vector<std::uint8_t> bytes(std::size_t count) {
        std::vector<std::uint8_t> out(count);
        for (auto& b : out) b = static_cast<std::uint8_t>(next() >> 24);
        return out;
    }

private:
    std::mt19937 engine_;
};

}  // namespace mono_test
