// Worked examples of the monochrome frames, and the behaviour at the edges:
// regions of bottom-up frames, row-major copies, preview padding, frames
// without pixels, the int32 edge of the floating preview.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "mono/mono_samples.h"
#include "mono/monochrome_frame.h"
#include "mono_test_support.h"
#include "qovaframekit/memory_limiter.h"

namespace {

using mono_test::kUntouched;
using qovaframekit::BitmapInfoHeader;

std::vector<std::uint8_t> columnMajor(MonochromeFrame& frame) {
    std::vector<std::uint8_t> out(frame.getDataSize(), kUntouched);
    std::vector<void*> buffers{out.data()};
    frame.fillWorkingBuffer(buffers);
    return out;
}

std::vector<std::uint8_t> rowMajor(MonochromeFrame& frame) {
    std::vector<std::uint8_t> out(frame.getDataSize(), kUntouched);
    std::vector<void*> buffers{out.data()};
    frame.fillWorkingBufferFrom(buffers, frame.getData(), 1);
    return out;
}

std::vector<std::uint8_t> preview(IFrame& frame) {
    BitmapInfoHeader header;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(frame.getDIBSize()), kUntouched);
    frame.writeDIB(&header, pixels.data());
    return pixels;
}

template <typename T>
std::vector<T> samplesOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

template <typename T>
std::vector<std::uint8_t> littleEndianBytes(std::initializer_list<T> values) {
    std::vector<std::uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// Preview bytes of one row of samples: width 4 keeps the DIB stride equal
// to the width, so a one-row frame's preview is exactly its samples'.

TEST(MonoExamples, TwelveBitPreviewKeepsTheTopEightSignificantBits) {
    MonochromeFrame12bitLETopDown frame(4, 1);
    const auto stored = littleEndianBytes<std::uint16_t>({0x0FFF, 0x1000, 0x0800, 0x0010});
    frame.copyDataIn(stored.data());
    EXPECT_EQ(preview(frame), (std::vector<std::uint8_t>{255, 0, 128, 1}));
    EXPECT_EQ(samplesOf<std::uint16_t>(columnMajor(frame)),
              (std::vector<std::uint16_t>{0x0FFF, 0x1000, 0x0800, 0x0010}))
        << "delivered as stored, bits above 12 included";
}

TEST(MonoExamples, BigEndianWordIsSwappedOnlyOnTheWayOut) {
    MonochromeFrame16bitBETopDown frame(1, 1);
    const std::uint8_t stored[] = {0x12, 0x34};
    frame.copyDataIn(stored);
    EXPECT_EQ(columnMajor(frame), (std::vector<std::uint8_t>{0x34, 0x12})) << "value 0x1234";
    EXPECT_EQ(preview(frame)[0], 0x12);
    EXPECT_EQ(rowMajor(frame), (std::vector<std::uint8_t>{0x12, 0x34})) << "stored byte order";
    EXPECT_EQ(0, std::memcmp(frame.getData(), stored, 2)) << "the pixel buffer is untouched";
}

TEST(MonoExamples, SignedPreviewsMoveTheRangeToUnsigned) {
    MonochromeFrameINTLETopDown<short, unsigned short> words(4, 1);
    const auto stored = littleEndianBytes<std::int16_t>({-32768, 0, 32767, -1});
    words.copyDataIn(stored.data());
    EXPECT_EQ(preview(words), (std::vector<std::uint8_t>{0, 128, 255, 127}));

    MonochromeFrameINTLEBottomUp<signed char, unsigned char> bytes(4, 1);
    const std::int8_t small[] = {-1, -128, 127, 0};
    bytes.copyDataIn(small);
    EXPECT_EQ(preview(bytes), (std::vector<std::uint8_t>{127, 0, 255, 128}));

    MonochromeFrameINTBETopDown<int, unsigned int> longs(4, 1);
    const std::uint8_t big[] = {0x80, 0,    0,    0,    0,    0,    0,    0,
                                0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    longs.copyDataIn(big);
    EXPECT_EQ(preview(longs), (std::vector<std::uint8_t>{0, 128, 255, 127}));
    EXPECT_EQ(samplesOf<std::int32_t>(columnMajor(longs)),
              (std::vector<std::int32_t>{INT32_MIN, 0, INT32_MAX, -1}));
}

TEST(MonoExamples, FloatingPreviewTruncatesTimes255AndWraps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MonochromeFrameFloatLETopDown<float> frame(12, 1);
    const auto stored = littleEndianBytes<float>({1.0f, 0.5f, 0.0f, 1.5f, -0.5f, nan, 1e10f, -1e10f,
                                                  std::numeric_limits<float>::infinity(),
                                                  8421504.0f, 8421505.0f, -0.001f});
    frame.copyDataIn(stored.data());
    // 382 wraps to 126, -127 to 129; NaN and products beyond int32 give
    // INT32_MIN, low byte 0; 8421504 x 255 = 2147483520 still fits
    // (0x7FFFFF80, low byte 0x80); -0.255 truncates to 0.
    EXPECT_EQ(preview(frame),
              (std::vector<std::uint8_t>{255, 127, 0, 126, 129, 0, 0, 0, 0, 0x80, 0, 0}));

    MonochromeFrameFloatLEBottomUp<double> doubles(4, 1);
    const auto wide = littleEndianBytes<double>({1.5, -0.5, std::nan(""), 8421505.0});
    doubles.copyDataIn(wide.data());
    EXPECT_EQ(preview(doubles), (std::vector<std::uint8_t>{126, 129, 0, 0}));
}

TEST(MonoExamples, BigEndianFloatsAreReversedAsBitPatterns) {
    MonochromeFrameFloatBETopDown<float> single(1, 1);
    const std::uint8_t one[] = {0x3F, 0x80, 0x00, 0x00};
    single.copyDataIn(one);
    EXPECT_EQ(samplesOf<float>(columnMajor(single)), std::vector<float>{1.0f});
    EXPECT_EQ(preview(single)[0], 255);

    MonochromeFrameFloatBEBottomUp<double> wide(1, 1);
    const std::uint8_t oneDouble[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    wide.copyDataIn(oneDouble);
    EXPECT_EQ(samplesOf<double>(columnMajor(wide)), std::vector<double>{1.0});
    EXPECT_EQ(preview(wide)[0], 255);

    // A signalling NaN pattern keeps its exact bits on the way through.
    MonochromeFrameFloatBETopDown<float> nan(1, 1);
    const std::uint8_t signalling[] = {0x7F, 0x80, 0x00, 0x01};
    nan.copyDataIn(signalling);
    EXPECT_EQ(columnMajor(nan), (std::vector<std::uint8_t>{0x01, 0x00, 0x80, 0x7F}));
}

TEST(MonoExamples, TruncationIntoInt32IsDefinedAtTheEdges) {
    using qovaframekit::mono::truncateToInt32;
    EXPECT_EQ(truncateToInt32(2147483647.0), INT32_MAX);
    EXPECT_EQ(truncateToInt32(2147483647.9), INT32_MAX);
    EXPECT_EQ(truncateToInt32(2147483648.0), INT32_MIN);
    EXPECT_EQ(truncateToInt32(-2147483648.9), INT32_MIN);  // truncates to -2^31, which fits
    EXPECT_EQ(truncateToInt32(-2147483647.9), -2147483647);
    EXPECT_EQ(truncateToInt32(-2147483649.0), INT32_MIN);
    EXPECT_EQ(truncateToInt32(2147483520.0f), 2147483520);  // largest float below 2^31
    EXPECT_EQ(truncateToInt32(2147483648.0f), INT32_MIN);
    EXPECT_EQ(truncateToInt32(-382.9f), -382);
    EXPECT_EQ(truncateToInt32(std::numeric_limits<double>::infinity()), INT32_MIN);
    EXPECT_EQ(truncateToInt32(-std::numeric_limits<float>::infinity()), INT32_MIN);
    EXPECT_EQ(truncateToInt32(std::numeric_limits<double>::quiet_NaN()), INT32_MIN);
}

TEST(MonoExamples, InvertedFrameStoresAsGivenAndComplementsEveryRoad) {
    MonochromeFrame8bitInv frame(4, 1);
    const std::uint8_t stored[] = {0, 255, 1, 0x5A};
    frame.copyDataIn(stored);
    EXPECT_EQ(0, std::memcmp(frame.getData(), stored, 4));
    const std::vector<std::uint8_t> complement{255, 0, 254, 0xA5};
    EXPECT_EQ(columnMajor(frame), complement);
    EXPECT_EQ(rowMajor(frame), complement);
    EXPECT_EQ(preview(frame), complement);
}

// The complementing row-major copy goes 64 bytes at a time when source and
// destination are apart and byte by byte when they overlap; both give the
// complement of the source as it was, in either direction of overlap.
TEST(MonoExamples, InvertedRowMajorCopyIsTheSameWhetherBuffersOverlapOrNot) {
    const int width = 67;
    const int height = 5;  // 335 bytes: five 64-byte runs and a tail
    const std::size_t count = static_cast<std::size_t>(width) * height;
    mono_test::Bits bits(99);
    const auto original = bits.bytes(count);
    std::vector<std::uint8_t> expected(count);
    for (std::size_t i = 0; i < count; ++i) expected[i] = static_cast<std::uint8_t>(~original[i]);

    MonochromeFrame8bitInv frame(width, height);
    std::vector<std::uint8_t> apart(count, kUntouched);
    frame.copyRaw(apart.data(), original.data());
    EXPECT_EQ(apart, expected);

    for (const std::ptrdiff_t shift : {-100, -1, 0, 1, 63, 100}) {
        // One buffer with room on both sides; the destination sits `shift`
        // bytes after the source.
        std::vector<std::uint8_t> arena(count + 400, kUntouched);
        std::uint8_t* source = arena.data() + 200;
        std::memcpy(source, original.data(), count);
        std::uint8_t* dest = source + shift;
        frame.copyRaw(dest, source);
        EXPECT_EQ(std::vector<std::uint8_t>(dest, dest + count), expected) << "shift " << shift;
    }
}

TEST(MonoExamples, BottomUpRegionAtTopZeroTakesTheLastStoredRows) {
    // A 3 x 4 bottom-up source: stored rows hold image rows 3, 2, 1, 0.
    const std::uint8_t source[] = {30, 31, 32,  // image row 3 (bottom)
                                   20, 21, 22,  // image row 2
                                   10, 11, 12,  // image row 1
                                   0,  1,  2};  // image row 0 (top)
    MonochromeFrame8bitBottomUp frame(2, 2);
    frame.copyRegionIn(source, 3, 4, 1, 0);
    // Stored rows of the frame keep the source's order: image row 1 first.
    EXPECT_EQ(std::vector<std::uint8_t>(frame.getData(), frame.getData() + 4),
              (std::vector<std::uint8_t>{11, 12, 1, 2}));
    EXPECT_EQ(columnMajor(frame), (std::vector<std::uint8_t>{1, 11, 2, 12}));

    MonochromeFrame8bitTopDown topDown(2, 2);
    topDown.copyRegionIn(source, 3, 4, 0, 1);  // stored rows 1 and 2
    EXPECT_EQ(columnMajor(topDown), (std::vector<std::uint8_t>{20, 10, 21, 11}));

    // The same for a multi-byte bottom-up frame, region in the middle.
    std::vector<std::uint8_t> words;
    for (int v = 0; v < 12; ++v) words.insert(words.end(), {std::uint8_t(v), std::uint8_t(0x80)});
    MonochromeFrame12bitLEBottomUp wide(1, 2);
    wide.copyRegionIn(words.data(), 3, 4, 2, 1);  // image rows 1, 2: stored rows 2, 1
    EXPECT_EQ(samplesOf<std::uint16_t>(columnMajor(wide)),
              (std::vector<std::uint16_t>{0x8008, 0x8005}));
}

TEST(MonoExamples, BottomUpRowMajorIsTopRowFirst) {
    // Stored [bottom .. top]: rows 7 8 9 / 4 5 6 / 1 2 3.
    const std::uint8_t stored[] = {7, 8, 9, 4, 5, 6, 1, 2, 3};
    MonochromeFrame8bitBottomUp frame(3, 3);
    frame.copyDataIn(stored);
    EXPECT_EQ(rowMajor(frame), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(columnMajor(frame), (std::vector<std::uint8_t>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
    // The preview writes the stored rows in stored order (bottom first).
    MonochromeFrame8bitBottomUp wide4(4, 2);
    const std::uint8_t four[] = {5, 6, 7, 8, 1, 2, 3, 4};
    wide4.copyDataIn(four);
    EXPECT_EQ(preview(wide4), (std::vector<std::uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));

    MonochromeFrame8bitBottomUp single(3, 1);
    single.copyDataIn(stored);
    EXPECT_EQ(rowMajor(single), (std::vector<std::uint8_t>{7, 8, 9})) << "one row: nothing swapped";
}

TEST(MonoExamples, PreviewRowsArePaddedToFourBytesAndPadsAreLeftAlone) {
    // Width 5: stride 8; bytes 5 to 7 of each row keep what was there.
    MonochromeFrame8bitTopDown frame(5, 2);
    const std::uint8_t stored[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    frame.copyDataIn(stored);
    ASSERT_EQ(frame.getDIBSize(), 16);
    EXPECT_EQ(preview(frame),
              (std::vector<std::uint8_t>{6, 7, 8, 9, 10, kUntouched, kUntouched, kUntouched, 1, 2,
                                         3, 4, 5, kUntouched, kUntouched, kUntouched}));
    MonochromeFrame14bitBEBottomUp words(3, 1);
    EXPECT_EQ(words.getDIBSize(), 4);
}

// A frame whose buffer never came (or was refused) writes nothing, on any
// road, header included.
TEST(MonoExamples, FramesWithoutPixelsWriteNothing) {
    qovaframekit::MemoryLimiter refusing(0, 10);
    MonochromeFrame8bitTopDown frame(4, 4);  // 16 bytes: more than the limit
    frame.setMemoryLimiter(&refusing);
    const std::uint8_t stored[16] = {};
    frame.copyDataIn(stored);
    frame.copyRegionIn(stored, 4, 4, 0, 0);
    EXPECT_FALSE(frame.hasData());
    EXPECT_EQ(refusing.getMemoryUsed(), 0u);
    EXPECT_EQ(columnMajor(frame), std::vector<std::uint8_t>(16, kUntouched));
    BitmapInfoHeader header;
    std::memset(&header, kUntouched, sizeof header);
    std::vector<std::uint8_t> pixels(16, kUntouched);
    frame.writeDIB(&header, pixels.data());
    EXPECT_EQ(header.biSize, 0xCDCDCDCDu);
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(16, kUntouched));

    MonochromeFrameFloatBEBottomUp<double> wide(2, 2);
    EXPECT_EQ(columnMajor(wide), std::vector<std::uint8_t>(32, kUntouched));
    EXPECT_FALSE(wide.hasData());
}

TEST(MonoExamples, RowMajorFromACallersBufferNeedsNoPixels) {
    const std::uint8_t raw[] = {1, 2, 3, 4, 5, 6};
    MonochromeFrame8bitBottomUp frame(3, 2);
    std::vector<std::uint8_t> out(6, kUntouched);
    std::vector<void*> buffers{out.data()};
    frame.fillWorkingBufferFrom(buffers, raw, 7);  // any non-zero flag
    EXPECT_EQ(out, (std::vector<std::uint8_t>{4, 5, 6, 1, 2, 3}));
    frame.fillWorkingBufferFrom(buffers, raw, 0);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{4, 1, 5, 2, 6, 3}));
    EXPECT_FALSE(frame.hasData());
}

TEST(MonoExamples, PreviewTooLargeForInt32ReportsZeroBytes) {
    // 46344 x 46344 rounds to a stride of 46344: 2147766336 bytes > INT32_MAX.
    MonochromeFrame8bitTopDown frame(46344, 46344);
    EXPECT_EQ(frame.getDIBSize(), 0);
    EXPECT_EQ(frame.getDataSize(), 46344ull * 46344ull) << "sizes are 64-bit";
    MonochromeFrame8bitTopDown fits(46340, 46340);  // 2147395600 bytes
    EXPECT_EQ(fits.getDIBSize(), 2147395600);
}

}  // namespace
