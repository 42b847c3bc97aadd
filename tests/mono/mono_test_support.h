// Helpers of the monochrome tests: deterministic random bytes and an
// allocator that counts what it is asked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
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

/// Records every allocate; buffers come from malloc at the exact size and
/// are filled with kUntouched. Fails the test on a foreign deallocate and on
/// a buffer still out at the end.
class CountingAllocator : public qovaframekit::OutputAllocator {
public:
    ~CountingAllocator() override {
        for (auto& [buffer, bytes] : live_) {
            ADD_FAILURE() << "buffer of " << bytes << " bytes never given back";
            std::free(buffer);
        }
    }
    void* allocate(std::uint64_t bytes) override {
        requested.push_back(bytes);
        void* buffer = std::malloc(bytes == 0 ? 1 : bytes);
        std::memset(buffer, kUntouched, bytes);
        live_[buffer] = bytes;
        return buffer;
    }
    void deallocate(void* buffer) override {
        ++deallocations;
        if (live_.erase(buffer) == 0) {
            ADD_FAILURE() << "deallocate of a buffer that is not out";
            return;
        }
        std::free(buffer);
    }
    /// The caller's side: the test hands the result back when done.
    void giveBack(void* buffer) {
        if (buffer == nullptr) return;
        live_.erase(buffer);
        std::free(buffer);
    }

    std::vector<std::uint64_t> requested;
    int deallocations = 0;

private:
    std::map<void*, std::uint64_t> live_;
};

}  // namespace mono_test
