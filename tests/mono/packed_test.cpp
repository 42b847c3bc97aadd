// The packed 10- and 12-bit frame against an oracle that packs pixel values
// by the written layout (high byte, shared middle byte, high byte), plus
// the worked examples, region pads and the buffer-size rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mono/packed_monochrome_frame.h"
#include "mono_test_support.h"
#include "qovaframekit/memory_limiter.h"

namespace {

using mono_test::Bits;
using mono_test::kUntouched;
using qovaframekit::BitmapInfoHeader;

std::vector<std::uint16_t> unpacked(PackedMonochromeFrame& frame) {
    const auto* dims = frame.getDims();
    std::vector<std::uint16_t> out(std::size_t{dims->width} * dims->height, 0xCDCD);
    std::vector<void*> buffers{out.data()};
    frame.fillWorkingBuffer(buffers);
    return out;
}

std::vector<std::uint8_t> preview(PackedMonochromeFrame& frame, BitmapInfoHeader* header) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(frame.getDIBSize()), kUntouched);
    frame.writeDIB(header, pixels.data());
    return pixels;
}

// Packs one row of `pixels` (even count) of `bits` bits:
//   byte 3j     = p[2j] >> (bits - 8)
//   byte 3j + 1 = low bits of p[2j] in bits 0.., low bits of p[2j+1] in bits 4..
//   byte 3j + 2 = p[2j+1] >> (bits - 8)
// `noise` fills the middle-byte bits the 10-bit layout does not use
// (3..2 and 7..6), which must be ignored.
std::vector<std::uint8_t> packRow(const std::vector<std::uint16_t>& pixels, int bits,
                                  std::uint8_t noise) {
    const int lowBits = bits - 8;
    const unsigned lowMask = (1u << lowBits) - 1;
    const std::uint8_t unused = bits == 10 ? 0xCC : 0x00;
    std::vector<std::uint8_t> row;
    for (std::size_t j = 0; j + 1 < pixels.size(); j += 2) {
        const unsigned even = pixels[j];
        const unsigned odd = pixels[j + 1];
        row.push_back(static_cast<std::uint8_t>(even >> lowBits));
        row.push_back(static_cast<std::uint8_t>((even & lowMask) | ((odd & lowMask) << 4) |
                                                (noise & unused)));
        row.push_back(static_cast<std::uint8_t>(odd >> lowBits));
    }
    return row;
}

// A packed source image of `width` (even) by `height` random pixels.
struct PackedImage {
    int width, height, bits;
    std::vector<std::uint16_t> pixels;  // row-major values
    std::vector<std::uint8_t> bytes;    // rows of width x 3 / 2 bytes
};

PackedImage makeImage(int width, int height, int bits, std::uint32_t seed) {
    Bits random(seed);
    PackedImage image{width, height, bits, {}, {}};
    for (int r = 0; r < height; ++r) {
        std::vector<std::uint16_t> row;
        for (int c = 0; c < width; ++c)
            row.push_back(static_cast<std::uint16_t>(random.next() & ((1u << bits) - 1)));
        const auto packed = packRow(row, bits, static_cast<std::uint8_t>(random.next()));
        image.pixels.insert(image.pixels.end(), row.begin(), row.end());
        image.bytes.insert(image.bytes.end(), packed.begin(), packed.end());
    }
    return image;
}

TEST(PackedExamples, TwelveBitPair) {
    PackedMonochromeFrame frame(2, 1, 12);
    EXPECT_EQ(frame.getDataSize(), 3u);
    const std::uint8_t bytes[] = {0xAB, 0xDC, 0xEF};
    frame.copyDataIn(bytes);
    EXPECT_EQ(unpacked(frame), (std::vector<std::uint16_t>{0xABC, 0xEFD}));
    BitmapInfoHeader header;
    EXPECT_EQ(preview(frame, &header),
              (std::vector<std::uint8_t>{0xAB, 0xEF, kUntouched, kUntouched}));
    EXPECT_EQ(frame.getBitsPerSample(), 12);
    EXPECT_EQ(frame.getDataType(), qovaframekit::DT_UINT16);
    EXPECT_EQ(frame.getColorSpace(), qovaframekit::colorspaces::CS_GRAYSCALE);
}

TEST(PackedExamples, TenBitPairIgnoresTheUnusedMiddleBits) {
    PackedMonochromeFrame frame(2, 1, 10);
    const std::uint8_t bytes[] = {0xFF, 0x31, 0x80};
    frame.copyDataIn(bytes);
    EXPECT_EQ(unpacked(frame), (std::vector<std::uint16_t>{1021, 515}));
    const std::uint8_t noisy[] = {0xFF, 0x31 | 0xCC, 0x80};
    frame.copyDataIn(noisy);
    EXPECT_EQ(unpacked(frame), (std::vector<std::uint16_t>{1021, 515}));
    BitmapInfoHeader header;
    EXPECT_EQ(preview(frame, &header)[0], 0xFF);
}

TEST(PackedExamples, OddWidthStoresATrailingPadFromTheStart) {
    // Width 5: P = 6, rows of 9 bytes; copyDataIn expects exactly that.
    PackedMonochromeFrame frame(5, 2, 12);
    EXPECT_FALSE(frame.hasLeadingPad());
    EXPECT_TRUE(frame.hasTrailingPad());
    EXPECT_EQ(frame.rowPitch(), 9);
    EXPECT_EQ(frame.getDataSize(), 18u);
    const PackedImage image = makeImage(6, 2, 12, 5);
    frame.copyDataIn(image.bytes.data());
    const std::vector<std::uint16_t> expected{
        image.pixels[0], image.pixels[6], image.pixels[1], image.pixels[7], image.pixels[2],
        image.pixels[8], image.pixels[3], image.pixels[9], image.pixels[4], image.pixels[10]};
    EXPECT_EQ(unpacked(frame), expected);
}

// Regions at every column parity and width parity of a packed source:
// pads, pitch, the bytes copied and every road out, against the oracle.
struct RegionCase {
    int width, height, left, top;
    bool leadingPad, trailingPad;
    int pitch;
};

class PackedRegionTest : public testing::TestWithParam<std::tuple<RegionCase, int>> {};

TEST_P(PackedRegionTest, DeliversTheRegion) {
    const RegionCase& c = std::get<0>(GetParam());
    const int bits = std::get<1>(GetParam());
    const PackedImage source =
        makeImage(16, 9, bits, static_cast<std::uint32_t>(c.left * 7 + c.width));
    PackedMonochromeFrame frame(c.width, c.height, bits);
    frame.copyRegionIn(source.bytes.data(), source.width, source.height, c.left, c.top);
    ASSERT_TRUE(frame.hasData());
    EXPECT_EQ(frame.hasLeadingPad(), c.leadingPad);
    EXPECT_EQ(frame.hasTrailingPad(), c.trailingPad);
    EXPECT_EQ(frame.rowPitch(), c.pitch);
    EXPECT_EQ(frame.getDataSize(), static_cast<std::uint64_t>(c.pitch) * c.height);

    // The stored rows are whole pairs of the source, from the pair that
    // holds column `left`.
    const int sourcePitch = source.width * 3 / 2;
    const int firstByte = (c.left - (c.leadingPad ? 1 : 0)) * 3 / 2;
    for (int r = 0; r < c.height; ++r)
        EXPECT_EQ(0, std::memcmp(frame.getData() + r * c.pitch,
                                 source.bytes.data() + (c.top + r) * sourcePitch + firstByte,
                                 static_cast<std::size_t>(c.pitch)))
            << "row " << r;

    auto pixel = [&](int r, int col) {
        return source.pixels[static_cast<std::size_t>(c.top + r) * source.width + c.left + col];
    };
    std::vector<std::uint16_t> expected;
    for (int col = 0; col < c.width; ++col)
        for (int r = 0; r < c.height; ++r) expected.push_back(pixel(r, col));
    EXPECT_EQ(unpacked(frame), expected);

    const int stride = (c.width + 3) & ~3;
    ASSERT_EQ(frame.getDIBSize(), stride * c.height);
    BitmapInfoHeader header;
    std::memset(&header, kUntouched, sizeof header);
    const auto pixels = preview(frame, &header);
    std::vector<std::uint8_t> expectedPreview(pixels.size(), kUntouched);
    for (int d = 0; d < c.height; ++d)
        for (int col = 0; col < c.width; ++col)
            expectedPreview[static_cast<std::size_t>(d) * stride + col] =
                static_cast<std::uint8_t>(pixel(c.height - 1 - d, col) >> (bits - 8));
    EXPECT_EQ(pixels, expectedPreview) << "bottom row first, high bytes, pads untouched";
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, c.width);
    EXPECT_EQ(header.biHeight, c.height);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 8);
    EXPECT_EQ(header.biCompression, 0u);
    EXPECT_EQ(header.biSizeImage, 0u);
    EXPECT_EQ(header.biClrUsed, 0u);
    EXPECT_EQ(header.biClrImportant, 0u);
}

std::string regionName(const testing::TestParamInfo<std::tuple<RegionCase, int>>& info) {
    const RegionCase& c = std::get<0>(info.param);
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_at" +
           std::to_string(c.left) + "_" + std::to_string(c.top) + "_" +
           std::to_string(std::get<1>(info.param)) + "bit";
}

INSTANTIATE_TEST_SUITE_P(
    Regions, PackedRegionTest,
    testing::Combine(testing::Values(RegionCase{4, 3, 3, 2, true, true, 9},     // pads both sides
                                     RegionCase{5, 3, 3, 2, true, false, 9},    // leading only
                                     RegionCase{5, 4, 2, 1, false, true, 9},    // trailing only
                                     RegionCase{6, 2, 4, 0, false, false, 9},   // none
                                     RegionCase{1, 1, 7, 8, true, false, 3},    // one odd pixel
                                     RegionCase{1, 2, 0, 3, false, true, 3},    // one even pixel
                                     RegionCase{15, 9, 1, 0, true, false, 24},  // right to the edge
                                     RegionCase{16, 9, 0, 0, false, false, 24}),
                     testing::Values(10, 12)),
    regionName);

// A region that needs longer rows than the buffer holds gets a new buffer
// (the limiter asked again); one that needs the same or shorter rows keeps
// the buffer and its charge. The limiter always holds the size of the
// buffer that exists.
TEST(PackedBuffer, LongerRowsReallocateThroughTheLimiter) {
    const PackedImage source = makeImage(16, 4, 12, 11);
    qovaframekit::MemoryLimiter limiter(0, 1000);
    {
        PackedMonochromeFrame frame(6, 4, 12);
        frame.setMemoryLimiter(&limiter);
        frame.copyRegionIn(source.bytes.data(), 16, 4, 0, 0);  // P = 6, pitch 9
        ASSERT_TRUE(frame.hasData());
        EXPECT_EQ(limiter.getMemoryUsed(), 36u);

        frame.copyRegionIn(source.bytes.data(), 16, 4, 1, 0);  // P = 8, pitch 12: longer
        ASSERT_TRUE(frame.hasData());
        EXPECT_EQ(frame.rowPitch(), 12);
        EXPECT_EQ(limiter.getMemoryUsed(), 48u) << "old buffer credited, new one charged";
        std::vector<std::uint16_t> expected;
        for (int col = 0; col < 6; ++col)
            for (int r = 0; r < 4; ++r) expected.push_back(source.pixels[r * 16 + 1 + col]);
        EXPECT_EQ(unpacked(frame), expected);

        frame.copyRegionIn(source.bytes.data(), 16, 4, 2, 0);  // pitch 9 again: shorter
        EXPECT_EQ(frame.rowPitch(), 9);
        EXPECT_EQ(frame.getDataSize(), 36u);
        EXPECT_EQ(limiter.getMemoryUsed(), 48u) << "the larger buffer is kept";
        expected.clear();
        for (int col = 0; col < 6; ++col)
            for (int r = 0; r < 4; ++r) expected.push_back(source.pixels[r * 16 + 2 + col]);
        EXPECT_EQ(unpacked(frame), expected);

        frame.copyRegionIn(source.bytes.data(), 16, 4, 3, 0);  // pitch 12: fits the buffer
        EXPECT_EQ(limiter.getMemoryUsed(), 48u);
    }
    EXPECT_EQ(limiter.getMemoryUsed(), 0u) << "destruction credits the buffer it had";
}

TEST(PackedBuffer, RefusedReallocationLeavesTheFrameWithoutPixels) {
    const PackedImage source = makeImage(16, 4, 10, 12);
    qovaframekit::MemoryLimiter limiter(0, 40);  // room for pitch 9 (36 bytes), not 12 (48)
    PackedMonochromeFrame frame(6, 4, 10);
    frame.setMemoryLimiter(&limiter);
    frame.copyRegionIn(source.bytes.data(), 16, 4, 0, 0);
    ASSERT_TRUE(frame.hasData());
    frame.copyRegionIn(source.bytes.data(), 16, 4, 1, 0);
    EXPECT_FALSE(frame.hasData());
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
    std::vector<std::uint16_t> out(24, 0xCDCD);
    std::vector<void*> buffers{out.data()};
    frame.fillWorkingBuffer(buffers);
    EXPECT_EQ(out, std::vector<std::uint16_t>(24, 0xCDCD));
    BitmapInfoHeader header;
    std::memset(&header, kUntouched, sizeof header);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(frame.getDIBSize()), kUntouched);
    frame.writeDIB(&header, pixels.data());
    EXPECT_EQ(header.biSize, 0xCDCDCDCDu);
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(pixels.size(), kUntouched));

    // Back to a pitch the limiter allows: the frame has pixels again.
    frame.copyRegionIn(source.bytes.data(), 16, 4, 2, 0);
    EXPECT_TRUE(frame.hasData());
    EXPECT_EQ(limiter.getMemoryUsed(), 36u);
}

TEST(PackedBuffer, BufferAllocatedThroughGetDataCountsItsLayout) {
    // Allocated before any region (pitch 9): a region of pitch 12 must not
    // write past it.
    const PackedImage source = makeImage(16, 3, 12, 13);
    qovaframekit::MemoryLimiter limiter(0, 1000);
    PackedMonochromeFrame frame(6, 3, 12);
    frame.setMemoryLimiter(&limiter);
    ASSERT_NE(frame.getData(), nullptr);
    EXPECT_EQ(limiter.getMemoryUsed(), 27u);
    frame.copyRegionIn(source.bytes.data(), 16, 3, 5, 0);
    EXPECT_EQ(limiter.getMemoryUsed(), 36u);
    EXPECT_EQ(frame.getDataSize(), 36u);
}

}  // namespace
