// The returned-data pipeline end to end on a fixture frame: the record, the
// working buffer size, the ownership table row by row with the exact
// allocator traffic, and every failure on the way.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "convert_fixtures.h"

namespace {

using namespace convert_test;
using qovaframekit::DT_DOUBLE;
using qovaframekit::DT_INT32;
using qovaframekit::DT_SINGLE;
using qovaframekit::DT_UINT16;
using qovaframekit::DT_UINT8;
using qovaframekit::colorspaces::CS_BAYER;
using qovaframekit::colorspaces::CS_GRAYSCALE;
using qovaframekit::colorspaces::CS_RGB;
using qovaframekit::colorspaces::CS_YCBCR;
using Trace = std::vector<std::pair<bool, std::uint64_t>>;

// The result pointer and the record as the call left them. Tests compare the pointer with the
// allocator's events to tell which allocation was handed out.
struct Delivery {
    void* result;
    FrameDims dims;
};

// Calls getReturnedData with a caller record that starts out as garbage.
Delivery deliver(IFrame& frame, RecordingAllocator& allocator, int colorSpaces, const int* dataType,
                 int alignment = 0) {
    // Neither starting value is one a test expects. A null result therefore proves that the
    // pipeline stored null, and the right extents prove that it wrote the record; zeroed fields
    // would hide a missing write.
    Delivery delivery{reinterpret_cast<void*>(0x1), {0xDEAD, 0xBEEF, 0xF00D}};
    FrameDims* record = &delivery.dims;
    frame.getReturnedData(&delivery.result, &record, colorSpaces, dataType, alignment, &allocator);
    return delivery;
}

// A 3 x 2 gray picture 1 2 3 / 4 5 6, column-major.
FixtureFrame grayFrame() {
    // Extents 3 x 2 with one band, 8-bit samples. The bytes are listed in delivery order, column
    // by column, so an unconverted delivery returns exactly this list.
    return FixtureFrame({3, 2, 1}, CS_GRAYSCALE, DT_UINT8, 8, {1, 4, 2, 5, 3, 6});
}

// --- the ownership table, row by row -----------------------------------------

TEST(Pipeline, SameThenSameIsTheWorkingBufferItself) {
    // "Same" means that a step leaves its result in the buffer it was given, and "new" that it
    // allocates another; the first word is for the color step, the second for the type step. With
    // neither allocating, the working buffer goes straight to the caller.
    FixtureFrame frame = grayFrame();
    RecordingAllocator allocator;
    const Delivery d = deliver(frame, allocator, CS_GRAYSCALE, nullptr);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 6}}));
    ASSERT_NE(d.result, nullptr);
    EXPECT_EQ(d.result, allocator.events[0].buffer);
    EXPECT_EQ(samplesOf<std::uint8_t>(d.result, 6), (std::vector<std::uint8_t>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(d.dims.width, 3u);
    EXPECT_EQ(d.dims.height, 2u);
    EXPECT_EQ(d.dims.bands, 1u);
    // The layout step runs once per request; a second fill would leave the picture right but do
    // the work twice.
    EXPECT_EQ(frame.fillCalls, 1);
    allocator.giveBack(d.result);
}

TEST(Pipeline, SameThenNewGivesTheWorkingBufferBack) {
    FixtureFrame frame = grayFrame();
    RecordingAllocator allocator;
    const int type = DT_DOUBLE;
    const Delivery d = deliver(frame, allocator, CS_GRAYSCALE, &type);
    // The 48 byte buffer holds 6 doubles. It is taken while the 6 byte one is still out, because
    // the samples are read from the old buffer as they are converted.
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 6}, {kAlloc, 48}, {kFree, 6}}));
    ASSERT_NE(d.result, nullptr);
    EXPECT_EQ(d.result, allocator.events[1].buffer);
    EXPECT_EQ(
        samplesOf<double>(d.result, 6),
        (std::vector<double>{1 / 256.0, 4 / 256.0, 2 / 256.0, 5 / 256.0, 3 / 256.0, 6 / 256.0}));
    allocator.giveBack(d.result);
}

// The request names a type, but it is the frame's own, so the type step must hand its input on. A
// needless copy would show as a third allocation in the trace.
TEST(Pipeline, NewThenSameGivesTheWorkingBufferBack) {
    FixtureFrame frame = grayFrame();
    RecordingAllocator allocator;
    const int own = DT_UINT8;
    const Delivery d = deliver(frame, allocator, CS_RGB, &own);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 6}, {kAlloc, 18}, {kFree, 6}}));
    ASSERT_NE(d.result, nullptr);
    // Event 1 is the 18 byte allocation, 6 pixels * 3 planes, made by the color step. The working
    // buffer is released once those planes exist.
    EXPECT_EQ(d.result, allocator.events[1].buffer);
    EXPECT_EQ(d.dims.bands, 3u);
    EXPECT_EQ(samplesOf<std::uint8_t>(d.result, 18),
              (std::vector<std::uint8_t>{1, 4, 2, 5, 3, 6, 1, 4, 2, 5, 3, 6, 1, 4, 2, 5, 3, 6}));
    allocator.giveBack(d.result);
}

// Both steps allocate: 6 bytes of gray, 18 of RGB, then 18 * 4 = 72 of float. The gray buffer goes
// back before the float one is requested, so the order of the trace matters as well as its
// contents.
TEST(Pipeline, NewThenNewGivesBothIntermediatesBackInOrder) {
    FixtureFrame frame = grayFrame();
    RecordingAllocator allocator;
    const int type = DT_SINGLE;
    const Delivery d = deliver(frame, allocator, CS_RGB, &type);
    EXPECT_EQ(trace(allocator),
              (Trace{{kAlloc, 6}, {kAlloc, 18}, {kFree, 6}, {kAlloc, 72}, {kFree, 18}}));
    ASSERT_NE(d.result, nullptr);
    EXPECT_EQ(d.result, allocator.events[3].buffer);
    // The last release must be of the color step's buffer. Comparing addresses catches a mix-up
    // that sizes alone would not prove.
    EXPECT_EQ(allocator.events[4].buffer, allocator.events[1].buffer);
    // Three buffers are used in all, but at most two at once. Holding the working buffer until the
    // end would raise this to three.
    EXPECT_EQ(allocator.maxLive(), 2u);
    EXPECT_EQ(d.dims.bands, 3u);
    const auto planes = samplesOf<float>(d.result, 18);
    // Index 17 is the last sample of the third plane and index 6 the first of the second, so the
    // two checks cover the order within a plane and the plane stride of 6.
    EXPECT_EQ(planes[17], 6 / 256.0f);
    EXPECT_EQ(planes[6], 1 / 256.0f);
    allocator.giveBack(d.result);
}

// Single-precision gray has no conversion to RGB here. The type step must not run after the
// refusal: the trace has no third entry, though the request also asks for 8-bit samples.
TEST(Pipeline, RefusedColorGivesTheWorkingBufferBackAndNull) {
    FixtureFrame frame({3, 2, 1}, CS_GRAYSCALE, DT_SINGLE, 32, std::vector<unsigned char>(24));
    RecordingAllocator allocator;
    const int type = DT_UINT8;
    const Delivery d = deliver(frame, allocator, CS_RGB, &type);
    EXPECT_EQ(d.result, nullptr);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 24}, {kFree, 24}}));
}

// When the frame's own space is among the requested ones, it wins over a conversion to another.
// The six bytes are the planes Y 16 235, Cb 128 128 and Cr 128 128, and they come back untouched.
TEST(Pipeline, YcbcrFrameAskedRgbOrYcbcrIsDeliveredAsIs) {
    const std::vector<unsigned char> picture{16, 235, 128, 128, 128, 128};
    FixtureFrame frame({2, 1, 3}, CS_YCBCR, DT_UINT8, 8, picture);
    RecordingAllocator allocator;
    const Delivery d = deliver(frame, allocator, CS_RGB | CS_YCBCR, nullptr);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 6}}));
    EXPECT_EQ(samplesOf<unsigned char>(d.result, 6), picture);
    allocator.giveBack(d.result);
}

TEST(Pipeline, DemosaicRequestWithTypeChange) {
    FixtureFrame frame({4, 4, 1}, CS_GRAYSCALE, DT_UINT16, 12,
                       bytesOf(std::vector<std::uint16_t>(16, 0x800)));
    RecordingAllocator allocator;
    const int type = DT_UINT8;
    // The demosaic works on the 12-bit samples and the type change follows. The sizes are 16
    // pixels * 2 bytes = 32, then three planes for 96, then one byte per sample for 48.
    const Delivery d = deliver(frame, allocator, CS_BAYER, &type, 4);
    EXPECT_EQ(trace(allocator),
              (Trace{{kAlloc, 32}, {kAlloc, 96}, {kFree, 32}, {kAlloc, 48}, {kFree, 96}}));
    EXPECT_EQ(d.dims.bands, 3u);
    // A uniform 12-bit mosaic: every plane 0x800, aligned to 8 bits 0x80.
    EXPECT_EQ(samplesOf<std::uint8_t>(d.result, 48), std::vector<std::uint8_t>(48, 0x80));
    allocator.giveBack(d.result);
}

// --- working buffer size -------------------------------------------------------

struct SizeCase {
    int dataType;
    // The significant bits of a sample, which may be fewer than its storage holds; 9 and 12 bits
    // both occupy a 16-bit type.
    int bits;
    std::uint32_t bands;
    int colorSpace;
    // The expected storage size, written out by hand instead of computed from bits, so the test
    // does not repeat the rounding it checks.
    std::uint64_t bytesPerSample;
};

class PipelineWorkingSize : public testing::TestWithParam<SizeCase> {};

TEST_P(PipelineWorkingSize, IsWidthHeightBandsAndWholeBytesPerSample) {
    const SizeCase c = GetParam();
    // For example, 12-bit gray gives 5 * 3 * 1 * 2 = 30 and 16-bit RGB gives 5 * 3 * 3 * 2 = 90.
    const std::uint64_t bytes = 5 * 3 * c.bands * c.bytesPerSample;
    FixtureFrame frame({5, 3, c.bands}, c.colorSpace, c.dataType, c.bits,
                       std::vector<unsigned char>(bytes, 0x11));
    RecordingAllocator allocator;
    // The request repeats the frame's own color space and names no type, so neither later step
    // allocates and the single trace entry is the working buffer.
    const Delivery d = deliver(frame, allocator, c.colorSpace, nullptr);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, bytes}}));
    EXPECT_EQ(d.dims.bands, c.bands);
    allocator.giveBack(d.result);
}

// The 9-bit case is the smallest depth here that needs a second byte: dividing the bits by 8
// without rounding up would give 1. The three-band cases show that the bands are counted too.
INSTANTIATE_TEST_SUITE_P(Depths, PipelineWorkingSize,
                         testing::Values(SizeCase{DT_UINT8, 8, 1, CS_GRAYSCALE, 1},
                                         SizeCase{DT_UINT16, 9, 1, CS_GRAYSCALE, 2},
                                         SizeCase{DT_UINT16, 12, 1, CS_GRAYSCALE, 2},
                                         SizeCase{DT_UINT16, 16, 3, CS_RGB, 2},
                                         SizeCase{DT_INT32, 32, 1, CS_GRAYSCALE, 4},
                                         SizeCase{DT_DOUBLE, 64, 1, CS_GRAYSCALE, 8},
                                         SizeCase{DT_UINT8, 8, 3, CS_YCBCR, 1}));

// --- failures ----------------------------------------------------------------

TEST(Pipeline, NullWorkingBufferStopsBeforeTheLayoutStep) {
    FixtureFrame frame = grayFrame();
    RecordingAllocator allocator;
    // Allocations are counted from 1, so this refuses the working buffer. A refused request is
    // still recorded, which is why the trace below has an entry but no matching release.
    allocator.failAllocation(1);
    const Delivery d = deliver(frame, allocator, CS_RGB, nullptr);
    EXPECT_EQ(d.result, nullptr);
    EXPECT_EQ(frame.fillCalls, 0);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 6}}));
    // The record already holds the frame's extent.
    EXPECT_EQ(d.dims.width, 3u);
    EXPECT_EQ(d.dims.height, 2u);
    // One band, although RGB was asked for: the record starts from the frame's own extents, and
    // the color step that would raise it to three is not reached.
    EXPECT_EQ(d.dims.bands, 1u);
}

TEST(Pipeline, WorkingSizePast64BitsIsNeverAskedFor) {
    // 2^32 - 1 squared, 3 bands, 8 bytes: the byte count does not fit 64
    // bits, and a wrapped count would under-size the working buffer.
    FixtureFrame frame({0xFFFFFFFFu, 0xFFFFFFFFu, 3}, CS_RGB, DT_DOUBLE, 64, {});
    RecordingAllocator allocator;
    const Delivery d = deliver(frame, allocator, CS_RGB, nullptr);
    EXPECT_EQ(d.result, nullptr);
    // A null result alone would not prove the point, since an allocator that refuses a huge
    // request also leads to null. The empty event list shows that the size was rejected before the
    // allocator was called.
    EXPECT_TRUE(allocator.events.empty());
    EXPECT_EQ(frame.fillCalls, 0);
}

// A null from any allocate: nothing leaks, the result is null.
class PipelineNullAllocation : public testing::TestWithParam<int> {};

// Gray to YCbCr as INT32 makes three allocations: the working buffer, the color planes and the
// converted samples. The parameter picks which one returns null, so each step's own failure path
// is taken once.
TEST_P(PipelineNullAllocation, LeavesNothingOutAndReturnsNull) {
    FixtureFrame frame = grayFrame();
    RecordingAllocator allocator;
    allocator.failAllocation(GetParam());
    const int type = DT_INT32;
    const Delivery d = deliver(frame, allocator, CS_YCBCR, &type);
    EXPECT_EQ(d.result, nullptr);
    EXPECT_EQ(allocator.liveCount(), 0u);
    // The refused request counts as well, so the total equals its position. A larger total would
    // mean that a later step went on after the failure.
    EXPECT_EQ(allocator.allocations(), static_cast<std::size_t>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(EachAllocation, PipelineNullAllocation, testing::Values(1, 2, 3));

// An exception from any allocate: every buffer went back before it arrives.
class PipelineThrowingAllocation : public testing::TestWithParam<int> {};

TEST_P(PipelineThrowingAllocation, GivesEveryBufferBackBeforeTheExceptionArrives) {
    FixtureFrame frame = grayFrame();
    RecordingAllocator allocator;
    allocator.throwOnAllocation(GetParam());
    const int type = DT_INT32;
    // The call is made directly, not through deliver, because a thrown exception would discard the
    // Delivery that deliver builds. These locals outlive the call and can still be inspected.
    void* result = nullptr;
    FrameDims dims{};
    FrameDims* record = &dims;
    EXPECT_THROW(frame.getReturnedData(&result, &record, CS_YCBCR, &type, 0, &allocator),
                 std::bad_alloc);
    // The pointer must not be left naming a buffer that was already given back, or a caller that
    // catches the exception could use or free it again.
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(allocator.liveCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EachAllocation, PipelineThrowingAllocation, testing::Values(1, 2, 3));

// The failure comes from the frame, not the allocator, and strikes while only the working buffer
// is out. It must be released during unwinding, as the alloc and free pair shows.
TEST(Pipeline, ExceptionFromTheLayoutStepGivesTheWorkingBufferBack) {
    FixtureFrame frame = grayFrame();
    frame.throwInFill = true;
    RecordingAllocator allocator;
    void* result = nullptr;
    FrameDims dims{};
    FrameDims* record = &dims;
    EXPECT_THROW(frame.getReturnedData(&result, &record, CS_GRAYSCALE, nullptr, 0, &allocator),
                 std::bad_alloc);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 6}, {kFree, 6}}));
}

// A type code outside 0..7 used to hand back an unwritten buffer as if it
// were converted; now the request yields null and nothing stays out.
class PipelineUnknownType : public testing::TestWithParam<int> {};

// The type is turned down only after the color step has run, so both buffers have been taken by
// then. The 18 byte planes must be released too, and no third buffer is requested for a type of
// unknown size.
TEST_P(PipelineUnknownType, YieldsNullWithNothingOut) {
    FixtureFrame frame = grayFrame();
    RecordingAllocator allocator;
    const int type = GetParam();
    const Delivery d = deliver(frame, allocator, CS_RGB, &type);
    EXPECT_EQ(d.result, nullptr);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 6}, {kAlloc, 18}, {kFree, 6}, {kFree, 18}}));
}

// The first two values lie just past either end of the valid range, and INT_MAX lies far beyond
// it.
INSTANTIATE_TEST_SUITE_P(Codes, PipelineUnknownType, testing::Values(8, -1, INT_MAX));

// With nothing written, the sample values are not defined by this test, so it checks only the
// pointer and the traffic: 6 bytes, then 6 * 2 = 12 for the 16-bit result.
TEST(Pipeline, LayoutStepThatWritesNothingStillDeliversABufferOfTheRightSize) {
    FixtureFrame frame({3, 2, 1}, CS_GRAYSCALE, DT_UINT8, 8, {});  // writes nothing
    RecordingAllocator allocator;
    const int type = DT_UINT16;
    const Delivery d = deliver(frame, allocator, CS_GRAYSCALE, &type);
    ASSERT_NE(d.result, nullptr);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 6}, {kAlloc, 12}, {kFree, 6}}));
    allocator.giveBack(d.result);
}

TEST(Pipeline, FrameWithoutPixelsDeliversNullAndAsksForNoBuffer) {
    FixtureFrame frame({3, 2, 1}, CS_GRAYSCALE, DT_UINT8, 8, {1, 4, 2, 5, 3, 6});
    // The fixture still holds sample bytes but reports that it has no pixels, so it is the report
    // that must stop the request, before any allocation or fill.
    frame.pixels = false;
    RecordingAllocator allocator;
    const int type = DT_UINT16;
    const Delivery d = deliver(frame, allocator, CS_GRAYSCALE, &type);
    EXPECT_EQ(d.result, nullptr);
    EXPECT_TRUE(trace(allocator).empty());
    EXPECT_EQ(frame.fillCalls, 0);
}

// The three bands belong to the caller's record alone. If the color step updated the frame's own
// record or color space, the next request on the same frame would start from a wrong description.
TEST(Pipeline, DoesNotChangeTheFrame) {
    FixtureFrame frame({2, 2, 1}, CS_GRAYSCALE, DT_UINT8, 8, {10, 20, 30, 40});
    RecordingAllocator allocator;
    const int type = DT_UINT16;
    const Delivery d = deliver(frame, allocator, CS_RGB, &type);
    EXPECT_EQ(d.dims.bands, 3u);
    EXPECT_EQ(frame.getDims()->bands, 1u);
    EXPECT_EQ(frame.getColorSpace(), CS_GRAYSCALE);
    allocator.giveBack(d.result);
}

}  // namespace
