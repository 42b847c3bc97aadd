// Pieces the benchmark files share.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "qovaframekit/frame.h"

namespace qfk_bench {

/// The plain allocator a user would pass: every buffer from malloc, back to
/// free.
class MallocAllocator : public qovaframekit::OutputAllocator {
public:
    void* allocate(std::uint64_t bytes) override { return std::malloc(bytes); }
    void deallocate(void* buffer) override { std::free(buffer); }
};

}  // namespace qfk_bench
