// YUVPackedFrame against a raw-layout oracle written from each layout's
// byte description, region copies at every phase against cuts of the whole
// image, the re-layout rules and the fixed examples of the format.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "color/yuv_frames.h"
#include "yuv_test_support.h"

namespace {

using namespace yuv_test;

// A group as it lies in memory: Yi is the luma of pixel i of the group;
// Uk and Vk are the Cb and Cr that pixel k and the pixels after it share,
// up to the next U or V.
struct PackedDescription {
    const char* name;
    int layout;
    const char* group;
};

const PackedDescription kDescriptions[] = {
    {"YUYV", 0, "Y0 U0 Y1 V0"}, {"UYVY", 1, "U0 Y0 V0 Y1"},
    {"YVYU", 2, "Y0 V0 Y1 U0"}, {"UYYVYY", 3, "U0 Y0 Y1 V0 Y2 Y3"},
    {"UYV", 4, "U0 Y0 V0"},     {"Y41P", 5, "U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7"},
    {"UVY", 6, "U0 V0 Y0"},
};

// Test names and failure messages show the layout by name.
void PrintTo(const PackedDescription& d, std::ostream* os) {
    *os << d.name;
}

struct Token {
    char role;  // 'Y', 'U' or 'V'
    int pixel;
};

// The oracle: builds raw rows from the description, knows which pixels
// share chroma.
struct PackedOracle {
    std::vector<Token> tokens;
    int pixelsPerGroup = 0;

    explicit PackedOracle(const PackedDescription& d) {
        std::istringstream words(d.group);
        std::string word;
        while (words >> word) {
            tokens.push_back({word[0], std::stoi(word.substr(1))});
            if (word[0] == 'Y') ++pixelsPerGroup;
        }
    }
    int bytesPerGroup() const { return static_cast<int>(tokens.size()); }
    int groups(int width) const { return (width + pixelsPerGroup - 1) / pixelsPerGroup; }
    std::size_t rowBytes(int width) const {
        return std::size_t(groups(width)) * std::size_t(bytesPerGroup());
    }
    // First pixel of the chroma cell that holds pixel slot i of a group.
    int cellStart(int i) const {
        int start = 0;
        for (const Token& t : tokens)
            if (t.role == 'U' && t.pixel <= i && t.pixel > start) start = t.pixel;
        return start;
    }
    int cellOfColumn(int x) const {
        return x / pixelsPerGroup * pixelsPerGroup + cellStart(x % pixelsPerGroup);
    }

    // The known picture: Y per pixel, Cb and Cr per chroma cell.
    Bytes raw(int width, int height) const {
        Bytes bytes;
        bytes.reserve(rowBytes(width) * std::size_t(height));
        for (int y = 0; y < height; ++y)
            for (int g = 0; g < groups(width); ++g)
                for (const Token& t : tokens) {
                    const int x = g * pixelsPerGroup + t.pixel;
                    if (t.role == 'Y')
                        bytes.push_back(x < width ? pattern(x, y, 0) : 0xEE);
                    else
                        bytes.push_back(pattern(x, y, t.role == 'U' ? 1 : 2));
                }
        bytes.shrink_to_fit();
        return bytes;
    }
    Image picture(int width, int height) const {
        Image image(width, height);
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y) {
                image.at(0, x, y) = pattern(x, y, 0);
                image.at(1, x, y) = pattern(cellOfColumn(x), y, 1);
                image.at(2, x, y) = pattern(cellOfColumn(x), y, 2);
            }
        return image;
    }
};

class PackedLayoutTest : public ::testing::TestWithParam<PackedDescription> {
protected:
    PackedOracle oracle{GetParam()};
    int layout() const { return GetParam().layout; }
};

TEST_P(PackedLayoutTest, KnownPictureDeliversItsPlanesAndPreviewAtEverySize) {
    for (const Size& s : testSizes()) {
        SCOPED_TRACE(sizeName(s));
        YUVPackedFrame frame(s.width, s.height, layout());
        const Bytes raw = oracle.raw(s.width, s.height);
        ASSERT_EQ(frame.getDataSize(), raw.size());
        EXPECT_EQ(frame.groupsPerRow(), oracle.groups(s.width));
        frame.copyDataIn(raw.data());
        const Image expected = oracle.picture(s.width, s.height);
        EXPECT_TRUE(sameImage(expected, deliver(frame)));
        EXPECT_TRUE(sameImage(expected, deliverToThreeBuffers(frame)));
        EXPECT_TRUE(sameImage(expected, deliverScalar(frame)));
        EXPECT_TRUE(previewMatches(frame, expected));
    }
}

// One frame per region size takes copies at every phase and back, so each
// re-layout (and the buffer it gives up) is exercised from several others.
TEST_P(PackedLayoutTest, RegionCopiesAtEveryPhaseMatchTheCutOfTheWholeImage) {
    const int p = oracle.pixelsPerGroup;
    const int sourceWidth = 4 * p + 3;
    const int sourceHeight = 5;
    const Bytes source = randomBytes(oracle.rowBytes(sourceWidth) * sourceHeight, 7);
    YUVPackedFrame whole(sourceWidth, sourceHeight, layout());
    whole.copyDataIn(source.data());
    const Image wholeImage = deliver(whole);

    for (int width : {1, p, p + 1, 2 * p + 1, 3 * p}) {
        for (int height : {1, 2, 4}) {
            CountingLimiter limiter;
            YUVPackedFrame region(width, height, layout());
            region.setMemoryLimiter(&limiter);
            for (int left = 0; left <= 2 * p && left + width <= sourceWidth; ++left) {
                for (int top = 0; top + height <= sourceHeight; top += 1) {
                    SCOPED_TRACE(::testing::Message() << width << "x" << height << " at (" << left
                                                      << ", " << top << ")");
                    region.copyRegionIn(source.data(), sourceWidth, sourceHeight, left, top);
                    const int phase = left % p;
                    const int groups = (phase + width + p - 1) / p;
                    EXPECT_EQ(region.phase(), phase);
                    EXPECT_EQ(region.groupsPerRow(), groups);
                    EXPECT_EQ(region.rowBytes(), std::uint64_t(groups) * oracle.bytesPerGroup());
                    EXPECT_EQ(region.getDataSize(), region.rowBytes() * std::uint64_t(height));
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

TEST_P(PackedLayoutTest, WholeImageCopyAfterARegionCopyRestoresTheConstructionLayout) {
    const int p = oracle.pixelsPerGroup;
    const int width = p;  // one group at phase 0, two at any other phase
    const int height = 3;
    const int sourceWidth = 3 * p;
    const Bytes source = randomBytes(oracle.rowBytes(sourceWidth) * height, 11);
    const Bytes raw = oracle.raw(width, height);
    const Image expected = oracle.picture(width, height);

    using Fill = void (*)(YUVPackedFrame&, const Bytes&, int, int);
    const Fill fills[] = {
        [](YUVPackedFrame& f, const Bytes& b, int, int) { f.copyDataIn(b.data()); },
        [](YUVPackedFrame& f, const Bytes& b, int w, int h) {
            f.copyRegionIn(b.data(), w, h, 0, 0);
        },
    };
    for (Fill fill : fills) {
        CountingLimiter limiter;
        YUVPackedFrame frame(width, height, layout());
        frame.setMemoryLimiter(&limiter);
        const std::uint64_t constructionSize = frame.getDataSize();
        frame.copyRegionIn(source.data(), sourceWidth, height, p + p - 1, 0);
        if (p > 1) {
            EXPECT_NE(frame.getDataSize(), constructionSize);
        }
        fill(frame, raw, width, height);
        EXPECT_EQ(frame.phase(), 0);
        EXPECT_EQ(frame.groupsPerRow(), 1);
        EXPECT_EQ(frame.getDataSize(), constructionSize);
        EXPECT_EQ(limiter.getMemoryUsed(), constructionSize);
        EXPECT_TRUE(sameImage(expected, deliver(frame)));
    }
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, PackedLayoutTest, ::testing::ValuesIn(kDescriptions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Fixed examples.

TEST(PackedFrame, YuyvGroupDeliversTwoPixelsSharingChroma) {
    YUVPackedFrame frame(2, 1, 0);
    const Bytes raw{10, 20, 30, 40};
    frame.copyDataIn(raw.data());
    const Image image = deliver(frame);
    EXPECT_EQ(image.at(0, 0, 0), 10);
    EXPECT_EQ(image.at(1, 0, 0), 20);
    EXPECT_EQ(image.at(2, 0, 0), 40);
    EXPECT_EQ(image.at(0, 1, 0), 30);
    EXPECT_EQ(image.at(1, 1, 0), 20);
    EXPECT_EQ(image.at(2, 1, 0), 40);
}

TEST(PackedFrame, Y41pPixelsShareChromaByFours) {
    YUVPackedFrame frame(8, 1, 5);
    Bytes raw(12);
    for (int i = 0; i < 12; ++i) raw[i] = static_cast<std::uint8_t>(100 + i);
    frame.copyDataIn(raw.data());
    const Image image = deliver(frame);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(image.at(1, x, 0), x < 4 ? 100 : 104) << x;
        EXPECT_EQ(image.at(2, x, 0), x < 4 ? 102 : 106) << x;
    }
}

TEST(PackedFrame, WidthThreeRegionsStoreTwoGroupsAndReadOnlyTheGroupsTouched) {
    YUVPackedFrame frame(3, 1, 0);
    EXPECT_EQ(frame.groupsPerRow(), 2);

    // Source of width 6, two rows: groups g of row r hold Y = 10r + 2g,
    // 10r + 2g + 1 and chroma 100 + 10r + g, 200 + 10r + g.
    Bytes source;
    for (int r = 0; r < 2; ++r)
        for (int g = 0; g < 3; ++g)
            for (int v : {10 * r + 2 * g, 100 + 10 * r + g, 10 * r + 2 * g + 1, 200 + 10 * r + g})
                source.push_back(static_cast<std::uint8_t>(v));

    frame.copyRegionIn(source.data(), 6, 2, 1, 0);
    EXPECT_EQ(frame.phase(), 1);
    EXPECT_EQ(frame.groupsPerRow(), 2);  // slots 1, 2, 3
    Image image = deliver(frame);
    EXPECT_EQ(image.at(0, 0, 0), 1);
    EXPECT_EQ(image.at(0, 2, 0), 3);
    EXPECT_EQ(image.at(1, 0, 0), 100);
    EXPECT_EQ(image.at(1, 1, 0), 101);

    // left 3 on the last row: groups 1 and 2 are the row's last bytes and
    // the source buffer's last bytes; a read beyond them would be caught.
    frame.copyRegionIn(source.data(), 6, 2, 3, 1);
    EXPECT_EQ(frame.phase(), 1);
    image = deliver(frame);
    EXPECT_EQ(image.at(0, 0, 0), 13);
    EXPECT_EQ(image.at(0, 1, 0), 14);
    EXPECT_EQ(image.at(0, 2, 0), 15);
    EXPECT_EQ(image.at(1, 0, 0), 111);
    EXPECT_EQ(image.at(2, 2, 0), 212);
}

TEST(PackedFrame, RefusedBufferAfterAReLayoutLeavesNoDataAndCreditsTheLimiter) {
    // Width 2 in YUYV: one group at phase 0 (4 bytes a row), two at phase 1.
    CountingLimiter limiter(8);
    YUVPackedFrame frame(2, 2, 0);
    frame.setMemoryLimiter(&limiter);
    const Bytes source = randomBytes(3 * 4 * 2, 3);
    frame.copyRegionIn(source.data(), 6, 2, 2, 0);  // phase 0: 8 bytes, allowed
    ASSERT_TRUE(frame.hasData());
    EXPECT_EQ(limiter.getMemoryUsed(), 8u);
    frame.copyRegionIn(source.data(), 6, 2, 1, 0);  // phase 1 needs 16 bytes
    EXPECT_FALSE(frame.hasData());
    EXPECT_EQ(frame.getDataSize(), 16u);
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
}

}  // namespace
