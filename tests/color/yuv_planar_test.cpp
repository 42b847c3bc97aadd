// YUVPlanarFrame against a raw-layout oracle written from each layout's
// plane description, region copies at every phase of the f x f blocks
// against cuts of the whole image, and the fixed examples of the format.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "color/yuv_frames.h"
#include "yuv_test_support.h"

namespace {

using namespace yuv_test;

// One row per layout under test. `layout` is the number handed to the YUVPlanarFrame constructor,
// while `factor` and `planeOrder` feed PlanarOracle, so a row that disagrees with the frame shows
// up as a mismatch.
struct PlanarDescription {
    const char* name;
    int layout;
    int factor;              // chroma subsampling in both directions
    const char* planeOrder;  // planes in memory order
};

// Order matters: the test that compares YV12 with I420 picks rows 1 and 2 by index, so a new
// layout belongs at the end.
const PlanarDescription kDescriptions[] = {
    {"YVU9", 0, 4, "Y V U"},
    {"YV12", 1, 2, "Y V U"},
    {"I420", 2, 2, "Y U V"},
};

// Test names and failure messages show the layout by name.
void PrintTo(const PlanarDescription& d, std::ostream* os) {
    *os << d.name;
}

// Rounds up to a multiple of f by integer division: with f = 4, 10 gives 13 / 4 * 4 = 12 and 12
// gives 15 / 4 * 4 = 12, so exact multiples stay put. Expects extent >= 0 and f > 0.
int roundUp(int extent, int f) {
    return (extent + f - 1) / f * f;
}

struct PlanarOracle {
    int f;
    std::vector<char> order;

    explicit PlanarOracle(const PlanarDescription& d) : f(d.factor) {
        std::istringstream words(d.planeOrder);
        std::string word;
        while (words >> word) order.push_back(word[0]);
    }
    // A planar image padded to whole blocks: luma then two chroma planes.
    std::size_t size(int width, int height) const {
        // The padded luma area is a multiple of f * f, so the division below is exact. For 10 x 10
        // with f = 4 that is 144 luma bytes plus 2 * 144 / 16 = 18 chroma bytes, 162 in all.
        const std::size_t luma = std::size_t(roundUp(width, f)) * std::size_t(roundUp(height, f));
        return luma + 2 * luma / std::size_t(f * f);
    }
    // Y per pixel, Cb and Cr per block; padding samples are 0xEE.
    Bytes raw(int width, int height) const {
        const int paddedWidth = roundUp(width, f);
        const int paddedHeight = roundUp(height, f);
        Bytes bytes;
        for (char plane : order) {
            if (plane == 'Y') {
                // Raw planes are stored row by row, unlike Image, which is column-major; swapping
                // these loops would transpose the source.
                for (int y = 0; y < paddedHeight; ++y)
                    for (int x = 0; x < paddedWidth; ++x)
                        bytes.push_back(x < width && y < height ? pattern(x, y, 0) : 0xEE);
            } else {
                // Chroma samples are keyed by block index, which picture() reproduces with x / f
                // and y / f. The padded sides divide evenly, so a partly covered edge block still
                // gets its sample.
                for (int cy = 0; cy < paddedHeight / f; ++cy)
                    for (int cx = 0; cx < paddedWidth / f; ++cx)
                        bytes.push_back(pattern(cx, cy, plane == 'U' ? 1 : 2));
            }
        }
        // Asks for the spare capacity left by push_back to be dropped, so that a read past the
        // last sample leaves the heap block and AddressSanitizer can report it.
        bytes.shrink_to_fit();
        return bytes;
    }
    Image picture(int width, int height) const {
        Image image(width, height);
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y) {
                image.at(0, x, y) = pattern(x, y, 0);
                // With f = 4, pixel (5, 3) takes its chroma from block (1, 0), as do the other
                // fifteen pixels of that block.
                image.at(1, x, y) = pattern(x / f, y / f, 1);
                image.at(2, x, y) = pattern(x / f, y / f, 2);
            }
        return image;
    }
};

class PlanarLayoutTest : public ::testing::TestWithParam<PlanarDescription> {
protected:
    PlanarOracle oracle{GetParam()};
    int layout() const { return GetParam().layout; }
};

TEST_P(PlanarLayoutTest, KnownPictureDeliversItsPlanesAndPreviewAtEverySize) {
    for (const Size& s : testSizes()) {
        SCOPED_TRACE(sizeName(s));
        YUVPlanarFrame frame(s.width, s.height, layout());
        const Bytes raw = oracle.raw(s.width, s.height);
        // Fatal on a mismatch, because copyDataIn gets a bare pointer and no length: a frame
        // larger than the oracle's image would read past the end of raw.
        ASSERT_EQ(frame.getDataSize(), raw.size());
        EXPECT_EQ(frame.paddedWidth(), roundUp(s.width, oracle.f));
        EXPECT_EQ(frame.paddedHeight(), roundUp(s.height, oracle.f));
        frame.copyDataIn(raw.data());
        const Image expected = oracle.picture(s.width, s.height);
        EXPECT_TRUE(sameImage(expected, deliver(frame)));
        EXPECT_TRUE(sameImage(expected, deliverToThreeBuffers(frame)));
        EXPECT_TRUE(sameImage(expected, deliverScalar(frame)));
        EXPECT_TRUE(previewMatches(frame, expected));
    }
}

// Sources whose sides are and are not multiples of f; regions at every
// phase of the block in both directions, one frame per region size.
TEST_P(PlanarLayoutTest, RegionCopiesAtEveryPhaseMatchTheCutOfTheWholeImage) {
    const int f = oracle.f;
    for (Size source : {Size{4 * f, 3 * f}, Size{4 * f + 3, 3 * f + 1}}) {
        const Bytes raw = randomBytes(oracle.size(source.width, source.height), 5);
        YUVPlanarFrame whole(source.width, source.height, layout());
        ASSERT_EQ(whole.getDataSize(), raw.size());
        whole.copyDataIn(raw.data());
        const Image wholeImage = deliver(whole);

        for (int width : {1, f - 1, f, f + 1, 2 * f + 1}) {
            for (int height : {1, f, f + 1, 2 * f - 1}) {
                CountingLimiter limiter;
                YUVPlanarFrame region(width, height, layout());
                region.setMemoryLimiter(&limiter);
                // Lefts 0 to 2f - 1 reach each horizontal phase twice. Even the widest region, 2f
                // + 1, fits at the last of them in a source 4f wide.
                for (int left = 0; left < 2 * f && left + width <= source.width; ++left) {
                    for (int top = 0; top < 2 * f && top + height <= source.height; ++top) {
                        SCOPED_TRACE(::testing::Message()
                                     << "source " << sizeName(source) << ", " << width << "x"
                                     << height << " at (" << left << ", " << top << ")");
                        region.copyRegionIn(raw.data(), source.width, source.height, left, top);
                        const bool whole = left == 0 && top == 0 &&
                                           roundUp(width, f) == roundUp(source.width, f) &&
                                           roundUp(height, f) == roundUp(source.height, f);
                        const int xPhase = whole ? 0 : left % f;
                        const int yPhase = whole ? 0 : top % f;
                        EXPECT_EQ(region.xPhase(), xPhase);
                        EXPECT_EQ(region.yPhase(), yPhase);
                        // The phase counts towards the padding: with f = 4, a width of 4 needs 4
                        // luma columns at left 0 but 8 at left 3, since 3 + 4 = 7 rounds up.
                        EXPECT_EQ(region.paddedWidth(), roundUp(xPhase + width, f));
                        EXPECT_EQ(region.paddedHeight(), roundUp(yPhase + height, f));
                        EXPECT_EQ(region.getDataSize(),
                                  region.lumaBytes() + 2 * region.chromaBytes());
                        // One region frame serves all positions and its size changes with the
                        // phase, so equality here shows that the charge for each replaced buffer
                        // was credited back.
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

TEST_P(PlanarLayoutTest, WholeImageCopyAfterARegionCopyRestoresTheConstructionLayout) {
    const int f = oracle.f;
    const int width = f;
    const int height = f;
    const Bytes source = randomBytes(oracle.size(3 * f, 3 * f), 9);
    const Bytes raw = oracle.raw(width, height);
    CountingLimiter limiter;
    YUVPlanarFrame frame(width, height, layout());
    frame.setMemoryLimiter(&limiter);
    // At phase 1 each side spans 1 + f samples, which rounds up to 2f. One block becomes four,
    // hence a size of 4 * raw.size().
    frame.copyRegionIn(source.data(), 3 * f, 3 * f, 1, 1);  // 2 x 2 blocks
    EXPECT_EQ(frame.getDataSize(), 4 * raw.size());
    frame.copyDataIn(raw.data());
    // The whole-image copy must drop the phases left by the region copy; keeping them would shift
    // the picture and leave the larger buffer charged to the limiter.
    EXPECT_EQ(frame.xPhase(), 0);
    EXPECT_EQ(frame.yPhase(), 0);
    EXPECT_EQ(frame.getDataSize(), raw.size());
    EXPECT_EQ(limiter.getMemoryUsed(), raw.size());
    EXPECT_TRUE(sameImage(oracle.picture(width, height), deliver(frame)));
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, PlanarLayoutTest, ::testing::ValuesIn(kDescriptions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Fixed examples.

TEST(PlanarFrame, Yvu9TenByTenPadsToTwelveAndSharesChromaPerFourByFourBlock) {
    YUVPlanarFrame frame(10, 10, 0);
    EXPECT_EQ(frame.paddedWidth(), 12);
    EXPECT_EQ(frame.paddedHeight(), 12);
    EXPECT_EQ(frame.chromaBytes(), 9u);
    EXPECT_EQ(frame.getDataSize(), 162u);

    // Chroma planes Cr then Cb: block (bx, by) holds 10 * by + bx (Cr)
    // and 100 + 10 * by + bx (Cb).
    Bytes raw(162, 0);
    // The planes start where the previous one ends: Cr at 144, after the luma, and Cb at 144 + 9 =
    // 153. Block b = 5 is column 2 of row 1, so it stores 12 and 112.
    for (int b = 0; b < 9; ++b) {
        raw[144 + b] = static_cast<std::uint8_t>(10 * (b / 3) + b % 3);
        raw[153 + b] = static_cast<std::uint8_t>(100 + 10 * (b / 3) + b % 3);
    }
    frame.copyDataIn(raw.data());
    const Image image = deliver(frame);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y) {
            // Band 2 is Cr and band 1 is Cb, whatever their order in memory. Pixel (9, 5) lies in
            // block (2, 1) and so expects 12 and 112.
            EXPECT_EQ(image.at(2, x, y), 10 * (y / 4) + x / 4);
            EXPECT_EQ(image.at(1, x, y), 100 + 10 * (y / 4) + x / 4);
        }
}

TEST(PlanarFrame, Yv12AndI420HoldingTheSamePictureDeliverIdenticalPlanes) {
    for (Size s : {Size{6, 4}, Size{77, 20}, Size{5, 3}}) {
        YUVPlanarFrame yv12(s.width, s.height, 1);
        YUVPlanarFrame i420(s.width, s.height, 2);
        const Bytes yv12Raw = PlanarOracle(kDescriptions[1]).raw(s.width, s.height);
        const Bytes i420Raw = PlanarOracle(kDescriptions[2]).raw(s.width, s.height);
        // Guards the comparison below: if both raw buffers were equal, identical deliveries would
        // prove nothing about the plane order.
        ASSERT_NE(yv12Raw, i420Raw);
        yv12.copyDataIn(yv12Raw.data());
        i420.copyDataIn(i420Raw.data());
        EXPECT_TRUE(sameImage(deliver(yv12), deliver(i420)));
    }
}

TEST(PlanarFrame, SourceOfThePaddedSizeAtTheOriginIsAWholeImageCopy) {
    // 10 x 10 YVU9 from 12 x 12 and from 11 x 10 sources: both pad to the
    // frame's own 12 x 12 planes, so the bytes are taken as they are.
    for (Size source : {Size{12, 12}, Size{11, 10}}) {
        YUVPlanarFrame frame(10, 10, 0);
        const Bytes raw = randomBytes(162, 13);
        frame.copyRegionIn(raw.data(), source.width, source.height, 0, 0);
        ASSERT_TRUE(frame.hasData());
        EXPECT_EQ(frame.getDataSize(), 162u);
        // Compares the stored bytes rather than a delivery, so the padding samples, which
        // deliver() does not show, must match too.
        EXPECT_EQ(0, std::memcmp(frame.getData(), raw.data(), raw.size()));
    }
}

}  // namespace
