// An OutputAllocator for tests: every buffer is a std::vector it keeps
// until deallocate, so a test can inspect what it got and check that
// nothing is lost or freed twice.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "qovaframekit/frame.h"

namespace qfk_test {

class VectorAllocator : public qovaframekit::OutputAllocator {
public:
    // Throws std::bad_alloc from allocate once `throwOnAllocate` is set.
    bool throwOnAllocate = false;

    void* allocate(std::uint64_t bytes) override {
        if (throwOnAllocate) throw std::bad_alloc();
        // One spare byte so that a zero-byte request still has an address.
        auto buffer = std::make_unique<std::vector<std::uint64_t>>(bytes / 8 + 1);
        void* address = buffer->data();
        live_.emplace(address, std::move(buffer));
        allocated.push_back(bytes);
        return address;
    }
    void deallocate(void* buffer) override {
        if (live_.erase(buffer) != 1) throw std::logic_error("deallocate of an unknown buffer");
        ++deallocations;
    }

    std::size_t liveBuffers() const { return live_.size(); }

    // Takes the returned buffer back (the caller's duty in real code).
    void release(void* buffer) { deallocate(buffer); }

    std::vector<std::uint64_t> allocated;
    int deallocations = 0;

private:
    std::map<void*, std::unique_ptr<std::vector<std::uint64_t>>> live_;
};

}  // namespace qfk_test
