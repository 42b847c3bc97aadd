// Fixtures of the conversion tests: an allocator that records every call
// and tracks the buffers it has out, and a frame whose layout step writes a
// given picture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "core/qova_frame.h"
#include "qovaframekit/frame.h"

namespace convert_test {

using qovaframekit::FrameDims;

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

template <typename T>
std::vector<unsigned char> bytesOf(const std::vector<T>& samples) {
    std::vector<unsigned char> bytes(samples.size() * sizeof(T));
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

template <typename T>
std::vector<T> samplesOf(const void* buffer, std::size_t count) {
    std::vector<T> samples(count);
    if (count != 0) std::memcpy(samples.data(), buffer, count * sizeof(T));
    return samples;
}

/// A frame whose layout step copies `picture` (already column-major, band
/// after band, in `dataType` samples) into the working buffer. It reports
/// the color space, data type, bits and extent it was given.
class FixtureFrame : public QOVAFrame {
public:
    FixtureFrame(FrameDims dims, int colorSpace, int dataType, int bits,
                 std::vector<unsigned char> picture)
        : QOVAFrame(picture.size(), colorSpace),
          dims_(dims),
          dataType_(dataType),
          bits_(bits),
          picture_(std::move(picture)) {}

    void copyRegionIn(const void*, int, int, int, int) override {}
    // The picture stands for the pixel buffer; `pixels` false plays a frame
    // whose limiter refused it.
    bool hasData() override { return pixels; }
    void fillWorkingBuffer(std::vector<void*>& buffers) override {
        ++fillCalls;
        if (throwInFill) throw std::bad_alloc();
        if (!picture_.empty()) std::memcpy(buffers.at(0), picture_.data(), picture_.size());
    }
    int getDataType() override { return dataType_; }
    int getDIBSize() override { return 0; }
    void writeDIB(qovaframekit::BitmapInfoHeader*, unsigned char*) override {}
    int getBitsPerSample() override { return bits_; }
    FrameDims* getDims() override { return &dims_; }

    int fillCalls = 0;
    bool throwInFill = false;
    bool pixels = true;

private:
    FrameDims dims_;
    int dataType_;
    int bits_;
    std::vector<unsigned char> picture_;
};

}  // namespace convert_test
