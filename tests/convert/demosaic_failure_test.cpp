// Out of memory inside a demosaic: the padded copy's allocation fails, and
// every buffer the pipeline took from the caller's allocator must be back
// before std::bad_alloc reaches the caller. This program replaces the
// global operator new so that one allocation of at least a given size can
// be made to fail on the calling thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "convert/color_space.h"
#include "convert_fixtures.h"

namespace {

thread_local std::size_t failFromBytes = 0;  // 0: never fail
thread_local int injectedFailures = 0;

void* allocateOrThrow(std::size_t size) {
    if (failFromBytes != 0 && size >= failFromBytes) {
        failFromBytes = 0;
        ++injectedFailures;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

// The replacements pair malloc with free. All of them stay out of line:
// once malloc or free is inlined into a caller of the standard new or delete
// (a std::map node, say), g++ takes the pair for a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
__attribute__((noinline)) void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace convert_test;
using qovaframekit::DT_UINT16;
using qovaframekit::DT_UINT8;
using qovaframekit::colorspaces::CS_BAYER;
using qovaframekit::colorspaces::CS_GRAYSCALE;
using Trace = std::vector<std::pair<bool, std::uint64_t>>;

constexpr std::uint32_t kSide = 512;
constexpr std::uint64_t kPixels = std::uint64_t{kSide} * kSide;
// The padded copy holds (width + 4) x (height + 4) samples; nothing else
// the calling thread allocates in the step comes near that.
constexpr std::size_t kPaddedSamples = std::size_t{kSide + 4} * (kSide + 4);

TEST(DemosaicOutOfMemory, PipelineGivesEveryBufferBack) {
    FixtureFrame frame({kSide, kSide, 1}, CS_GRAYSCALE, DT_UINT8, 8,
                       std::vector<unsigned char>(kPixels, 9));
    RecordingAllocator allocator;
    void* result = nullptr;
    FrameDims dims{};
    FrameDims* record = &dims;
    failFromBytes = kPaddedSamples;
    injectedFailures = 0;
    EXPECT_THROW(frame.getReturnedData(&result, &record, CS_BAYER, nullptr, 4, &allocator),
                 std::bad_alloc);
    failFromBytes = 0;
    EXPECT_EQ(injectedFailures, 1);
    EXPECT_EQ(result, nullptr);
    // The new planes go back first, then the working buffer.
    EXPECT_EQ(
        trace(allocator),
        (Trace{{kAlloc, kPixels}, {kAlloc, 3 * kPixels}, {kFree, 3 * kPixels}, {kFree, kPixels}}));
}

TEST(DemosaicOutOfMemory, ColorStepGivesBothBuffersBack16bit) {
    FixtureFrame frame({kSide, kSide, 1}, CS_GRAYSCALE, DT_UINT16, 12,
                       std::vector<unsigned char>(2 * kPixels, 1));
    RecordingAllocator allocator;
    FrameDims dims = *frame.getDims();
    void* working = allocator.allocate(2 * kPixels);
    failFromBytes = 2 * kPaddedSamples;
    injectedFailures = 0;
    EXPECT_THROW(qovaframekit::convertColorSpace(frame, working, CS_BAYER, 0, &allocator, &dims),
                 std::bad_alloc);
    failFromBytes = 0;
    EXPECT_EQ(injectedFailures, 1);
    EXPECT_EQ(allocator.liveCount(), 0u);
    EXPECT_EQ(allocator.deallocations(), 2u);
}

}  // namespace
