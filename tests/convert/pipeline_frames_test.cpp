// The returned-data pipeline on real frames from the factory: the worked
// deliveries with their exact allocator traffic, and a color frame taken
// through a color conversion and a type conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "convert_fixtures.h"
#include "mono/monochrome_frame.h"
#include "support/frame_holder.h"

namespace {

using namespace convert_test;
using qovaframekit::DT_DOUBLE;
using qovaframekit::DT_UINT16;
using qovaframekit::DT_UINT8;
using qovaframekit::colorspaces::CS_GRAYSCALE;
using qovaframekit::colorspaces::CS_RGB;
using qovaframekit::colorspaces::CS_YCBCR;
namespace ft = qovaframekit::frametypes;
using Trace = std::vector<std::pair<bool, std::uint64_t>>;

using qfk_test::FramePtr;

// Holds the buffer the pipeline handed out and a copy of the record it filled in. The buffer still
// belongs to the recording allocator, so a test that receives one ends with giveBack.
struct Delivery {
    void* result;
    FrameDims dims;
};

Delivery deliver(IFrame& frame, RecordingAllocator& allocator, int colorSpaces,
                 const int* dataType) {
    Delivery delivery{nullptr, {0, 0, 0}};
    // getReturnedData takes the address of a record pointer. The tests read delivery.dims, so the
    // extents must be written through that pointer; a call that only pointed it elsewhere would
    // leave the zeros set above.
    FrameDims* record = &delivery.dims;
    frame.getReturnedData(&delivery.result, &record, colorSpaces, dataType, 0, &allocator);
    return delivery;
}

// The frame stores rows, 1 2 3 over 4 5 6, and the delivery runs down the columns: 1 4, then 2 5,
// then 3 6. Neither the color nor the type changes, so the 3 * 2 * 1 = 6 byte working buffer is
// the only allocation and becomes the result.
TEST(PipelineFrames, Mono8TopDownDeliversColumnsInOneAllocation) {
    MonochromeFrame8bitTopDown frame(3, 2);
    const std::uint8_t stored[6] = {1, 2, 3, 4, 5, 6};
    frame.copyDataIn(stored);
    RecordingAllocator allocator;
    const Delivery d = deliver(frame, allocator, CS_GRAYSCALE, nullptr);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 6}}));
    ASSERT_NE(d.result, nullptr);
    EXPECT_EQ(samplesOf<std::uint8_t>(d.result, 6), (std::vector<std::uint8_t>{1, 4, 2, 5, 3, 6}));
    EXPECT_EQ(d.dims.width, 3u);
    EXPECT_EQ(d.dims.height, 2u);
    EXPECT_EQ(d.dims.bands, 1u);
    allocator.giveBack(d.result);
}

TEST(PipelineFrames, Mono8BottomUpDeliversTheSamePicture) {
    MonochromeFrame8bitBottomUp frame(3, 2);
    // The bottom row comes first in memory here, so this is the same picture as in the top-down
    // test and must give the same column order. A missed row flip would deliver 4 1 5 2 6 3.
    const std::uint8_t stored[6] = {4, 5, 6, 1, 2, 3};
    frame.copyDataIn(stored);
    RecordingAllocator allocator;
    const Delivery d = deliver(frame, allocator, CS_GRAYSCALE, nullptr);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 6}}));
    ASSERT_NE(d.result, nullptr);
    EXPECT_EQ(samplesOf<std::uint8_t>(d.result, 6), (std::vector<std::uint8_t>{1, 4, 2, 5, 3, 6}));
    allocator.giveBack(d.result);
}

// The type step cannot widen in place: 6 one-byte samples need 6 * 8 = 48 bytes. It therefore
// takes a second buffer and the first goes back once the samples are converted.
TEST(PipelineFrames, GrayAsDoubleAllocatesTwiceAndGivesTheFirstBack) {
    MonochromeFrame8bitTopDown frame(3, 2);
    const std::uint8_t stored[6] = {0, 64, 128, 192, 255, 1};
    frame.copyDataIn(stored);
    RecordingAllocator allocator;
    const int type = DT_DOUBLE;
    const Delivery d = deliver(frame, allocator, CS_GRAYSCALE, &type);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 6}, {kAlloc, 48}, {kFree, 6}}));
    ASSERT_NE(d.result, nullptr);
    // Event 1 is the 48 byte allocation. Checking the address shows that the caller gets the new
    // buffer and not the one already given back.
    EXPECT_EQ(d.result, allocator.events[1].buffer);
    // The divisor is 256, not 255, so the full-scale sample 255 becomes 255 / 256 and stays below
    // 1.0. The order is by column again: the stored rows 0 64 128 and 192 255 1 start with 0, 192.
    EXPECT_EQ(
        samplesOf<double>(d.result, 6),
        (std::vector<double>{0.0, 192 / 256.0, 64 / 256.0, 255 / 256.0, 128 / 256.0, 1 / 256.0}));
    allocator.giveBack(d.result);
}

TEST(PipelineFrames, GrayAsRgbHasThreeEqualPlanes) {
    FramePtr frame(frameFactory(ft::MONO8_TOPDOWN, 2, 2));
    ASSERT_NE(frame, nullptr);
    const std::uint8_t stored[4] = {10, 20, 30, 40};
    frame->copyDataIn(stored);
    RecordingAllocator allocator;
    // The layout step fills a one-band buffer of 4 bytes, and the color step then writes three
    // planes into a new one of 12. The planes follow one another whole: 10 30 20 40 is repeated
    // three times, not interleaved per pixel.
    const Delivery d = deliver(*frame, allocator, CS_RGB, nullptr);
    EXPECT_EQ(d.dims.bands, 3u);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 4}, {kAlloc, 12}, {kFree, 4}}));
    EXPECT_EQ(samplesOf<std::uint8_t>(d.result, 12),
              (std::vector<std::uint8_t>{10, 30, 20, 40, 10, 30, 20, 40, 10, 30, 20, 40}));
    allocator.giveBack(d.result);
}

// Twelve bits take two whole bytes, so 15 samples need 30 bytes in the working buffer, while the
// 8-bit result needs 15.
TEST(PipelineFrames, Mono12WorkingBufferHoldsTwoBytesPerSample) {
    FramePtr frame(frameFactory(ft::MONO12_LE_TOPDOWN, 5, 3));
    ASSERT_NE(frame, nullptr);
    std::vector<std::uint16_t> stored(15);
    // 273 is 0x111, so sample i is the hex digit i three times over. All 15 values differ, also
    // after the shift to 8 bits, so a misplaced sample shows up. The largest, 14 * 273 = 3822,
    // still fits 12 bits.
    for (int i = 0; i < 15; ++i) stored[i] = static_cast<std::uint16_t>(i * 273);  // up to 3822
    frame->copyDataIn(stored.data());
    RecordingAllocator allocator;
    const int type = DT_UINT8;
    const Delivery d = deliver(*frame, allocator, CS_GRAYSCALE, &type);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 30}, {kAlloc, 15}, {kFree, 30}}));
    // Row y, column x is stored at y * 5 + x and delivered at x * 3 + y,
    // aligned from 12 to 8 bits.
    const auto out = samplesOf<std::uint8_t>(d.result, 15);
    for (int y = 0; y < 3; ++y) {
        // For y = 2, x = 1 the stored index is 11, with the value 0xBBB; it must arrive at index 1
        // * 3 + 2 = 5 as 0xBB.
        for (int x = 0; x < 5; ++x) EXPECT_EQ(out[x * 3 + y], stored[y * 5 + x] >> 4);
    }
    allocator.giveBack(d.result);
}

TEST(PipelineFrames, Rgb24AsYcbcrIsConvertedInPlaceThenRetyped) {
    FramePtr frame(frameFactory(ft::RGB24_RGB8, 2, 1));
    ASSERT_NE(frame, nullptr);
    // White, then pure red, as interleaved R G B.
    const std::uint8_t stored[6] = {255, 255, 255, 255, 0, 0};
    frame->copyDataIn(stored);
    RecordingAllocator allocator;
    const int type = DT_UINT16;
    const Delivery d = deliver(*frame, allocator, CS_YCBCR, &type);
    // The color conversion adds no entry to the trace, because three bands go in and three come
    // out at the same sample size. Only the type step allocates: 6 samples * 2 bytes = 12.
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 6}, {kAlloc, 12}, {kFree, 6}}));
    EXPECT_EQ(d.dims.bands, 3u);
    // (235, 128, 128) and (82, 90, 240), aligned to 16 bits.
    EXPECT_EQ(
        samplesOf<std::uint16_t>(d.result, 6),
        (std::vector<std::uint16_t>{235 << 8, 82 << 8, 128 << 8, 90 << 8, 128 << 8, 240 << 8}));
    allocator.giveBack(d.result);
}

// No copyDataIn happens here, so the frame has extents but no pixels. The pipeline must then ask
// for no buffer at all, yet still fill in the record.
TEST(PipelineFrames, FrameWithoutPixelsDeliversNull) {
    FramePtr frame(frameFactory(ft::MONO16_LE_TOPDOWN, 4, 4));
    ASSERT_NE(frame, nullptr);
    ASSERT_FALSE(frame->hasData());
    RecordingAllocator allocator;
    const Delivery d = deliver(*frame, allocator, CS_GRAYSCALE, nullptr);
    EXPECT_TRUE(trace(allocator).empty());
    EXPECT_EQ(d.result, nullptr);
    EXPECT_EQ(d.dims.width, 4u) << "the record still describes the frame";
}

}  // namespace
