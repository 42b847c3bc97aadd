// Monochrome frames on the whole returned-data road: the caller's
// allocator, the dimensions record and the column-major result.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mono/monochrome_frame.h"
#include "mono/packed_monochrome_frame.h"
#include "mono_test_support.h"
#include "support/recording_allocator.h"

namespace {

using qfk_test::RecordingAllocator;
using qovaframekit::FrameDims;

struct Delivery {
    std::vector<std::uint8_t> bytes;
    FrameDims dims;
    std::size_t freedByTheFrame;  // deallocates before the result went back
};

// Runs one getReturnedData call and copies the result into a vector, so the checks can run after
// the buffer has gone back. resultBytes is the caller's own count and must not exceed what the
// frame allocated, since that many bytes are read. A null result leaves bytes empty.
Delivery deliver(IFrame& frame, RecordingAllocator& allocator, std::uint64_t resultBytes,
                 const int* dataType = nullptr) {
    FrameDims record{0, 0, 0};
    FrameDims* recordPointer = &record;
    void* result = nullptr;
    frame.getReturnedData(&result, &recordPointer, qovaframekit::colorspaces::CS_GRAYSCALE,
                          dataType, 0, &allocator);
    // The count is taken before giveBack below, so the test's own return of the buffer is not
    // mistaken for a free made by the frame.
    Delivery out{{}, record, allocator.deallocations()};
    if (result != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(result);
        out.bytes.assign(bytes, bytes + resultBytes);
        allocator.giveBack(result);
    }
    return out;
}

TEST(MonoPipeline, EightBitFrameComesOutColumnMajor) {
    const std::uint8_t topDown[] = {1, 2, 3, 4, 5, 6};
    // The same picture as topDown with its last row stored first, so both frames must deliver
    // identical bytes.
    const std::uint8_t bottomUp[] = {4, 5, 6, 1, 2, 3};
    MonochromeFrame8bitTopDown first(3, 2);
    first.copyDataIn(topDown);
    MonochromeFrame8bitBottomUp second(3, 2);
    second.copyDataIn(bottomUp);
    for (IFrame* frame : {static_cast<IFrame*>(&first), static_cast<IFrame*>(&second)}) {
        // A fresh allocator for each frame keeps the recorded sizes and counts from adding up
        // across the loop.
        RecordingAllocator allocator;
        const Delivery d = deliver(*frame, allocator, 6);
        // Rows 1 2 3 and 4 5 6 read column by column give the pairs 1 4, 2 5 and 3 6.
        EXPECT_EQ(d.bytes, (std::vector<std::uint8_t>{1, 4, 2, 5, 3, 6}));
        EXPECT_EQ(allocator.allocatedBytes(), std::vector<std::uint64_t>{6});
        EXPECT_EQ(d.freedByTheFrame, 0u);
        EXPECT_EQ(d.dims.width, 3u);
        EXPECT_EQ(d.dims.height, 2u);
        EXPECT_EQ(d.dims.bands, 1u);
    }
}

TEST(MonoPipeline, TwelveBitFrameAsksForTwoBytesPerSample) {
    MonochromeFrame12bitBETopDown frame(3, 2);
    // Each sample is stored high byte first: 0x01, 0x23 is 0x0123. Six samples of two bytes make
    // the 12 bytes requested.
    const std::uint8_t stored[] = {0x01, 0x23, 0x04, 0x56, 0x07, 0x89,
                                   0x0A, 0xBC, 0x0D, 0xEF, 0x0F, 0xFF};
    frame.copyDataIn(stored);
    RecordingAllocator allocator;
    const Delivery d = deliver(frame, allocator, 12);
    EXPECT_EQ(allocator.allocatedBytes(), std::vector<std::uint64_t>{12});
    std::vector<std::uint16_t> samples(6);
    std::memcpy(samples.data(), d.bytes.data(), 12);
    EXPECT_EQ(samples,
              (std::vector<std::uint16_t>{0x0123, 0x0ABC, 0x0456, 0x0DEF, 0x0789, 0x0FFF}));
}

TEST(MonoPipeline, PackedFrameComesOutAsSixteenBitSamples) {
    PackedMonochromeFrame frame(2, 2, 12);
    // Two rows of three bytes. In AB DC EF the middle byte's low nibble completes the first pixel
    // (0xABC) and its high nibble the second (0xEFD); 12 43 56 gives 0x123 and 0x564 likewise.
    const std::uint8_t stored[] = {0xAB, 0xDC, 0xEF, 0x12, 0x43, 0x56};
    frame.copyDataIn(stored);
    RecordingAllocator allocator;
    const Delivery d = deliver(frame, allocator, 8);
    EXPECT_EQ(allocator.allocatedBytes(), std::vector<std::uint64_t>{8});
    std::vector<std::uint16_t> samples(4);
    std::memcpy(samples.data(), d.bytes.data(), 8);
    EXPECT_EQ(samples, (std::vector<std::uint16_t>{0xABC, 0x123, 0xEFD, 0x564}));
}

TEST(MonoPipeline, DoubleRequestGoesThroughTheTypeStep) {
    // The sample type step gets the frame's own 8-bit column-major samples.
    MonochromeFrame8bitInv frame(2, 1);
    const std::uint8_t stored[] = {255, 0};
    frame.copyDataIn(stored);
    RecordingAllocator allocator;
    const int wanted = qovaframekit::DT_DOUBLE;
    const Delivery d = deliver(frame, allocator, 16, &wanted);
    // Two allocations in order: 2 bytes for the 8-bit samples, then 16 for two doubles. The single
    // free counted below is the intermediate buffer.
    EXPECT_EQ(allocator.allocatedBytes(), (std::vector<std::uint64_t>{2, 16}));
    EXPECT_EQ(d.freedByTheFrame, 1u);
    double values[2];
    std::memcpy(values, d.bytes.data(), 16);
    EXPECT_LT(values[0], values[1]) << "inverted: stored 255 is dark, stored 0 bright";
}

}  // namespace
