// YUVHybridFrame against a raw-layout oracle written from each layout's
// line description, odd sizes filled whole, region copies at every phase
// against cuts of the whole image, and the fixed examples of the format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color/yuv_frames.h"
#include "yuv_test_support.h"

namespace {

using namespace yuv_test;

struct HybridDescription {
    const char* name;
    int layout;
    bool chromaAfterEachLumaPair;  // YYC: Y Y C, Y Y C, ...; NV12: all Y lines, then all C
};

const HybridDescription kDescriptions[] = {
    {"YYC", 0, true},
    {"NV12", 1, false},
};

// Test names and failure messages show the layout by name.
void PrintTo(const HybridDescription& d, std::ostream* os) {
    *os << d.name;
}

// A whole image of w x h: lines of w rounded up to even bytes; a chroma
// line | Cb | Cr | ... per started pair of rows; an odd last row of YYC
// has a filler line in place of its missing partner.
struct HybridOracle {
    bool interleaved;

    explicit HybridOracle(const HybridDescription& d) : interleaved(d.chromaAfterEachLumaPair) {}
    static int stride(int width) { return (width + 1) / 2 * 2; }
    std::size_t lines(int height) const {
        const std::size_t pairs = std::size_t(height + 1) / 2;
        return interleaved ? 3 * pairs : std::size_t(height) + pairs;
    }
    std::size_t size(int width, int height) const {
        return std::size_t(stride(width)) * lines(height);
    }

    Bytes raw(int width, int height) const {
        Bytes bytes;
        const auto luma = [&](int y) {
            for (int x = 0; x < stride(width); ++x)
                bytes.push_back(x < width && y < height ? pattern(x, y, 0) : 0xEE);
        };
        const auto chroma = [&](int pair) {
            for (int j = 0; j < stride(width) / 2; ++j) {
                bytes.push_back(pattern(j, pair, 1));
                bytes.push_back(pattern(j, pair, 2));
            }
        };
        const int pairs = (height + 1) / 2;
        if (interleaved) {
            for (int k = 0; k < pairs; ++k) {
                luma(2 * k);
                luma(2 * k + 1);
                chroma(k);
            }
        } else {
            for (int y = 0; y < height; ++y) luma(y);
            for (int k = 0; k < pairs; ++k) chroma(k);
        }
        bytes.shrink_to_fit();
        return bytes;
    }
    Image picture(int width, int height) const {
        Image image(width, height);
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y) {
                image.at(0, x, y) = pattern(x, y, 0);
                image.at(1, x, y) = pattern(x / 2, y / 2, 1);
                image.at(2, x, y) = pattern(x / 2, y / 2, 2);
            }
        return image;
    }
};

class HybridLayoutTest : public ::testing::TestWithParam<HybridDescription> {
protected:
    HybridOracle oracle{GetParam()};
    int layout() const { return GetParam().layout; }
};

// Odd widths and heights included: the last column has its own pair and
// the last row its own chroma line, and nothing outside the
// getDataSize() bytes is read.
TEST_P(HybridLayoutTest, KnownPictureDeliversItsPlanesAndPreviewAtEverySize) {
    for (const Size& s : testSizes()) {
        SCOPED_TRACE(sizeName(s));
        YUVHybridFrame frame(s.width, s.height, layout());
        const Bytes raw = oracle.raw(s.width, s.height);
        ASSERT_EQ(frame.getDataSize(), raw.size());
        EXPECT_EQ(frame.stride(), HybridOracle::stride(s.width));
        frame.copyDataIn(raw.data());
        const Image expected = oracle.picture(s.width, s.height);
        EXPECT_TRUE(sameImage(expected, deliver(frame)));
        EXPECT_TRUE(sameImage(expected, deliverToThreeBuffers(frame)));
        EXPECT_TRUE(sameImage(expected, deliverScalar(frame)));
        EXPECT_TRUE(previewMatches(frame, expected));
    }
}

TEST_P(HybridLayoutTest, EvenSizesKeepWidthTimesHeightTimesThreeHalvesBytes) {
    for (Size s : {Size{2, 2}, Size{640, 480}, Size{6, 10}}) {
        YUVHybridFrame frame(s.width, s.height, layout());
        EXPECT_EQ(frame.getDataSize(), std::uint64_t(s.width) * s.height * 3 / 2);
        EXPECT_EQ(frame.stride(), s.width);
    }
}

// Sources of even and odd sides; regions at both phases in both
// directions, one frame per region size.
TEST_P(HybridLayoutTest, RegionCopiesAtEveryPhaseMatchTheCutOfTheWholeImage) {
    for (Size source : {Size{10, 8}, Size{9, 7}}) {
        const Bytes raw = randomBytes(oracle.size(source.width, source.height), 17);
        YUVHybridFrame whole(source.width, source.height, layout());
        ASSERT_EQ(whole.getDataSize(), raw.size());
        whole.copyDataIn(raw.data());
        const Image wholeImage = deliver(whole);

        for (int width : {1, 2, 3, 4, 5}) {
            for (int height : {1, 2, 3, 4}) {
                CountingLimiter limiter;
                YUVHybridFrame region(width, height, layout());
                region.setMemoryLimiter(&limiter);
                for (int left = 0; left < 4 && left + width <= source.width; ++left) {
                    for (int top = 0; top < 4 && top + height <= source.height; ++top) {
                        SCOPED_TRACE(::testing::Message()
                                     << "source " << sizeName(source) << ", " << width << "x"
                                     << height << " at (" << left << ", " << top << ")");
                        region.copyRegionIn(raw.data(), source.width, source.height, left, top);
                        const int xPhase = left % 2;
                        const int yPhase = top % 2;
                        const int stride = width + xPhase + (width + left) % 2;
                        const std::int64_t lines =
                            GetParam().chromaAfterEachLumaPair
                                ? (yPhase ? height / 2 * 2 * 3 / 2 + 2 : (height + 1) / 2 * 3)
                                : height + (yPhase ? height / 2 + 1 : (height + 1) / 2);
                        EXPECT_EQ(region.xPhase(), xPhase);
                        EXPECT_EQ(region.yPhase(), yPhase);
                        EXPECT_EQ(region.stride(), stride);
                        EXPECT_EQ(region.lineCount(), lines);
                        EXPECT_EQ(region.getDataSize(), std::uint64_t(stride) * lines);
                        EXPECT_EQ(limiter.getMemoryUsed(), region.getDataSize());
                        const Image expected = wholeImage.cut(left, top, width, height);
                        EXPECT_TRUE(sameImage(expected, deliver(region)));
                        EXPECT_TRUE(sameImage(expected, deliverScalar(region)));
                        EXPECT_TRUE(previewMatches(region, expected));
                    }
                }
            }
        }
    }
}

TEST_P(HybridLayoutTest, WholeImageCopyAfterARegionCopyRestoresTheConstructionLayout) {
    const int width = 4;
    const int height = 4;
    const Bytes source = randomBytes(oracle.size(8, 8), 19);
    const Bytes raw = oracle.raw(width, height);
    const Image expected = oracle.picture(width, height);
    for (bool throughRegionCopy : {false, true}) {
        CountingLimiter limiter;
        YUVHybridFrame frame(width, height, layout());
        frame.setMemoryLimiter(&limiter);
        frame.copyRegionIn(source.data(), 8, 8, 1, 1);
        EXPECT_GT(frame.getDataSize(), raw.size());
        if (throughRegionCopy)
            frame.copyRegionIn(raw.data(), width, height, 0, 0);
        else
            frame.copyDataIn(raw.data());
        EXPECT_EQ(frame.xPhase(), 0);
        EXPECT_EQ(frame.yPhase(), 0);
        EXPECT_EQ(frame.stride(), width);
        EXPECT_EQ(frame.getDataSize(), raw.size());
        EXPECT_EQ(limiter.getMemoryUsed(), raw.size());
        EXPECT_TRUE(sameImage(expected, deliver(frame)));
    }
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, HybridLayoutTest, ::testing::ValuesIn(kDescriptions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Fixed examples.

TEST(HybridFrame, RegionAtOneOneOfWidthFourStoresSensorColumnsZeroToFive) {
    // NV12 source 8 x 4: luma byte = 10 * row + column, chroma pair j of
    // chroma line k = (100 + 10k + j, 200 + 10k + j).
    Bytes source;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) source.push_back(static_cast<std::uint8_t>(10 * r + c));
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 4; ++j) {
            source.push_back(static_cast<std::uint8_t>(100 + 10 * k + j));
            source.push_back(static_cast<std::uint8_t>(200 + 10 * k + j));
        }
    YUVHybridFrame frame(4, 2, 1);
    frame.copyRegionIn(source.data(), 8, 4, 1, 1);
    EXPECT_EQ(frame.xPhase(), 1);
    EXPECT_EQ(frame.yPhase(), 1);
    EXPECT_EQ(frame.stride(), 6);
    ASSERT_TRUE(frame.hasData());
    const unsigned char* stored = frame.getData();
    for (int c = 0; c < 6; ++c) EXPECT_EQ(stored[c], 10 + c);  // sensor row 1, columns 0..5
    const Image image = deliver(frame);
    // Pixel (0, 0) is sensor (1, 1): luma byte 1, the pair at bytes 0, 1
    // of the chroma line of sensor rows 0 and 1.
    EXPECT_EQ(image.at(0, 0, 0), stored[1]);
    EXPECT_EQ(image.at(1, 0, 0), 100);
    EXPECT_EQ(image.at(2, 0, 0), 200);
    // Pixel (1, 1) is sensor (2, 2): next pair, next chroma line.
    EXPECT_EQ(image.at(0, 1, 1), 22);
    EXPECT_EQ(image.at(1, 1, 1), 111);
    EXPECT_EQ(image.at(2, 1, 1), 211);
}

TEST(HybridFrame, OddSizesFilledWholeHoldTheLastColumnsPairAndTheLastRowsChromaLine) {
    // 3 x 3: lines of 4 bytes. NV12: 3 luma lines and 2 chroma lines;
    // YYC: 2 groups of three lines.
    YUVHybridFrame nv12(3, 3, 1);
    YUVHybridFrame yyc(3, 3, 0);
    EXPECT_EQ(nv12.getDataSize(), 20u);
    EXPECT_EQ(yyc.getDataSize(), 24u);

    Bytes raw(20, 0);
    raw[12 + 2] = 51;  // chroma line 0, pair 1: Cb of columns 2 and 3 of rows 0, 1
    raw[12 + 3] = 52;
    raw[16 + 2] = 61;  // chroma line 1, pair 1: row 2, column 2
    raw[16 + 3] = 62;
    nv12.copyDataIn(raw.data());
    const Image image = deliver(nv12);
    EXPECT_EQ(image.at(1, 2, 1), 51);
    EXPECT_EQ(image.at(2, 2, 1), 52);
    EXPECT_EQ(image.at(1, 2, 2), 61);
    EXPECT_EQ(image.at(2, 2, 2), 62);
}

}  // namespace
