// An OutputAllocator for tests that records every call: buffers come from
// malloc at the exact size, so the address sanitizer sees any access past
// the bytes asked for, and a foreign deallocate or a buffer never given back
// fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "qovaframekit/frame.h"

namespace qfk_test {

// Byte every fresh buffer is filled with, so that a sample the code under
// test did not write shows up.
constexpr unsigned char kUnwritten = 0xCD;

/// Records sizes and order of every allocate / deallocate. Fails the test
/// on a deallocate of a buffer it does not have out (double free, foreign
/// pointer) and, on destruction, on any buffer still out (a leak). The
/// k-th allocate (counting from 1) can be made to return null or throw.
/// Memory comes from malloc at the exact size, so the address sanitizer
/// sees any access past the requested bytes.
class RecordingAllocator : public qovaframekit::OutputAllocator {
public:
    struct Event {
        bool allocate;
        std::uint64_t bytes;  // allocate: bytes asked for; deallocate: bytes of that buffer
        void* buffer;
    };

    ~RecordingAllocator() override {
        for (auto& [buffer, bytes] : live_) {
            ADD_FAILURE() << "buffer of " << bytes << " bytes never given back";
            std::free(buffer);
        }
    }

    void failAllocation(int k) { failAt_ = k; }
    void throwOnAllocation(int k) { throwAt_ = k; }

    void* allocate(std::uint64_t bytes) override {
        ++allocations_;
        events.push_back({true, bytes, nullptr});
        if (allocations_ == throwAt_) throw std::bad_alloc();
        if (allocations_ == failAt_) return nullptr;
        void* buffer = std::malloc(bytes == 0 ? 1 : bytes);
        if (buffer == nullptr) return nullptr;
        std::memset(buffer, kUnwritten, bytes);
        live_[buffer] = bytes;
        if (live_.size() > maxLive_) maxLive_ = live_.size();
        events.back().buffer = buffer;
        return buffer;
    }

    void deallocate(void* buffer) override {
        const auto found = live_.find(buffer);
        if (found == live_.end()) {
            ADD_FAILURE() << "deallocate of a buffer that is not out (double free?)";
            events.push_back({false, 0, buffer});
            return;
        }
        events.push_back({false, found->second, buffer});
        live_.erase(found);
        std::free(buffer);
    }

    /// The caller's side of the contract: the test takes the result back.
    void giveBack(void* buffer) {
        if (buffer != nullptr) deallocate(buffer);
    }

    std::size_t liveCount() const { return live_.size(); }
    /// The most buffers that were out at one time.
    std::size_t maxLive() const { return maxLive_; }
    bool isLive(const void* buffer) const { return live_.count(const_cast<void*>(buffer)) != 0; }
    std::size_t allocations() const {
        std::size_t count = 0;
        for (const Event& e : events) count += e.allocate ? 1 : 0;
        return count;
    }
    std::size_t deallocations() const { return events.size() - allocations(); }
    /// Bytes of every allocate so far, in order.
    std::vector<std::uint64_t> allocatedBytes() const {
        std::vector<std::uint64_t> bytes;
        for (const Event& e : events)
            if (e.allocate) bytes.push_back(e.bytes);
        return bytes;
    }
    /// Size of a buffer that is out, 0 for any other pointer.
    std::uint64_t sizeOf(const void* buffer) const {
        const auto found = live_.find(const_cast<void*>(buffer));
        return found == live_.end() ? 0 : found->second;
    }

    std::vector<Event> events;

private:
    std::map<void*, std::uint64_t> live_;
    std::size_t maxLive_ = 0;
    int allocations_ = 0;
    int failAt_ = 0;
    int throwAt_ = 0;
};

/// The allocation trace as (allocate?, bytes) pairs, for exact comparison.
inline std::vector<std::pair<bool, std::uint64_t>> trace(const RecordingAllocator& allocator) {
    std::vector<std::pair<bool, std::uint64_t>> result;
    for (const auto& e : allocator.events) result.emplace_back(e.allocate, e.bytes);
    return result;
}
constexpr bool kAlloc = true;
constexpr bool kFree = false;

}  // namespace qfk_test
