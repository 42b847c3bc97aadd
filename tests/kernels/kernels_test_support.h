// Frames held by a reference, random images of awkward sizes and a malloc allocator that remembers
// the size of every buffer it hands out, for the fast-against-plain tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "qovaframekit/frame.h"

namespace kernel_test {

struct FrameDeleter {
    void operator()(IFrame* frame) const { frame->release(); }
};
using FramePtr = std::unique_ptr<IFrame, FrameDeleter>;

// A frame of `code` holding one reference, null when the factory refuses.
inline FramePtr makeFrame(qovaframekit::frametypes::FRAMETYPE code, int width, int height) {
    IFrame* frame = frameFactory(code, width, height);
    if (frame != nullptr) frame->addRef();
    return FramePtr(frame);
}

// The first address at or after `p` that lies `offset` bytes past a
// 32-byte boundary; the buffer needs 31 + offset bytes to spare.
inline std::uint8_t* pastBoundary(std::uint8_t* p, int offset) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    return p + (32 - at % 32) % 32 + offset;
}

struct Size {
    int width;
    int height;
};

// 1 x 1 and 3 x 3 (a single tile edge), odd sizes, one just past the 8-bit
// blocking threshold, and power-of-two widths with their neighbour.
inline constexpr Size kAwkwardSizes[] = {{1, 1},      {3, 3},    {77, 20},   {107, 16},
                                         {1281, 721}, {4096, 9}, {4097, 11}, {64, 4096}};

inline std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(engine() >> 24);
    return bytes;
}

class SizedAllocator : public qovaframekit::OutputAllocator {
public:
    void* allocate(std::uint64_t bytes) override {
        void* p = std::malloc(bytes == 0 ? 1 : bytes);
        std::memset(p, 0xCD, bytes);
        sizes_[p] = bytes;
        return p;
    }
    void deallocate(void* buffer) override {
        sizes_.erase(buffer);
        std::free(buffer);
    }
    std::uint64_t sizeOf(void* buffer) const {
        const auto it = sizes_.find(buffer);
        return it == sizes_.end() ? 0 : it->second;
    }
    std::size_t live() const { return sizes_.size(); }

private:
    std::map<void*, std::uint64_t> sizes_;
};

}  // namespace kernel_test
