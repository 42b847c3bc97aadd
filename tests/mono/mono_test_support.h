// Helpers of the monochrome tests: deterministic random bytes, an
// allocator and a memory limiter that count what they are asked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "qovaframekit/frame.h"
#include "qovaframekit/memory_limiter.h"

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

/// A byte budget that counts charges and credits, for watching what a
/// frame's buffer costs.
class CountingLimiter : public qovaframekit::IMemoryLimiter {
public:
    explicit CountingLimiter(std::uint64_t limit) : limit_(limit) {}
    std::uint64_t getMemoryUsed() const override { return used_; }
    void incMemoryUsed(std::uint64_t bytes) override { used_ += bytes; }
    void decMemoryUsed(std::uint64_t bytes) override {
        EXPECT_LE(bytes, used_) << "credited more than was charged";
        used_ -= bytes <= used_ ? bytes : used_;
    }
    std::uint64_t getMemoryLimit() const override { return limit_; }
    void setMemoryLimit(std::uint64_t limit) override { limit_ = limit; }
    void reset() override { used_ = 0; }

private:
    std::uint64_t used_ = 0;
    std::uint64_t limit_;
};

}  // namespace mono_test
