// What the three YCbCr frame classes share: their descriptive answers,
// the preview examples, frames without data, the returned-data pipeline
// end to end, and the fast delivery against the per-pixel reference (and
// the column gather against its plain loop) on random images of awkward
// sizes and every phase.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "color/yuv_frames.h"
#include "support/recording_allocator.h"
#include "yuv_test_support.h"

namespace {

using namespace yuv_test;
using qovaframekit::yuv::ColumnMap;

// Picks the frame class that makeFrame builds. Each family numbers its layouts from 0, so a layout
// number means nothing without its family: 0 is YUYV when packed, YVU9 when planar and YYC when
// hybrid.
enum class Family { Packed, Planar, Hybrid };

// The name also becomes the suffix of the generated test names, so it must be unique in the table
// and hold only characters GoogleTest accepts there: letters, digits and underscores.
struct LayoutCase {
    const char* name;
    Family family;
    int layout;
};

// Feeds both the EveryLayout suite and the loops in the YuvFrames tests below, so a row added here
// reaches all of them. The third value goes unchanged to the constructor, which throws for a
// number it does not know.
const LayoutCase kLayouts[] = {
    {"YUYV", Family::Packed, 0},   {"UYVY", Family::Packed, 1}, {"YVYU", Family::Packed, 2},
    {"UYYVYY", Family::Packed, 3}, {"UYV", Family::Packed, 4},  {"Y41P", Family::Packed, 5},
    {"UVY", Family::Packed, 6},    {"YVU9", Family::Planar, 0}, {"YV12", Family::Planar, 1},
    {"I420", Family::Planar, 2},   {"YYC", Family::Hybrid, 0},  {"NV12", Family::Hybrid, 1},
};

// Test names and failure messages show the layout by name.
void PrintTo(const LayoutCase& d, std::ostream* os) {
    *os << d.name;
}

// The caller owns the frame, which holds no pixel data until one of the copy methods has run.
std::unique_ptr<YuvFrame> makeFrame(const LayoutCase& c, int width, int height) {
    switch (c.family) {
        case Family::Packed:
            return std::make_unique<YUVPackedFrame>(width, height, c.layout);
        case Family::Planar:
            return std::make_unique<YUVPlanarFrame>(width, height, c.layout);
        case Family::Hybrid:
            return std::make_unique<YUVHybridFrame>(width, height, c.layout);
    }
    // Reached only by a value outside the three enumerators, since each case above returns.
    return nullptr;
}

// Holds no state of its own: each TEST_P body runs once per row of kLayouts and builds its own
// frames.
class EveryLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(EveryLayout, DescribesItselfAsAnEightBitThreeBandYcbcrFrame) {
    auto frame = makeFrame(GetParam(), 7, 5);
    EXPECT_EQ(frame->getDataType(), qovaframekit::DT_UINT8);
    EXPECT_EQ(frame->getBitsPerSample(), 8);
    EXPECT_EQ(frame->getColorSpace(), qovaframekit::colorspaces::CS_YCBCR);
    const qovaframekit::FrameDims* dims = frame->getDims();
    // A second call must give the same address, so getDims may not hand out a new object each
    // time.
    EXPECT_EQ(dims, frame->getDims());
    EXPECT_EQ(dims->width, 7u);
    EXPECT_EQ(dims->height, 5u);
    EXPECT_EQ(dims->bands, 3u);
    EXPECT_FALSE(frame->hasData());
    EXPECT_EQ(frame->layout(), GetParam().layout);
}

TEST_P(EveryLayout, DibSizeRoundsEachRowOfThreeBytesAPixelUpToFour) {
    // Each case is width, height, expected bytes. For 7 x 2 a row takes 21 bytes, rounds up to 24,
    // and two rows make 48.
    const int cases[][3] = {{1, 2, 8}, {2, 1, 8}, {3, 1, 12}, {4, 3, 36}, {5, 1, 16}, {7, 2, 48}};
    for (const auto& c : cases) EXPECT_EQ(makeFrame(GetParam(), c[0], c[1])->getDIBSize(), c[2]);
}

TEST_P(EveryLayout, WithoutDataDeliveryAndPreviewWriteNothing) {
    auto frame = makeFrame(GetParam(), 5, 4);
    const Bytes untouched(3 * 5 * 4, 0x77);
    Bytes one = untouched, a = untouched, b = untouched, c = untouched;
    // The length of the list selects the form of delivery: one buffer takes the three planes one
    // after another, three buffers take a plane each. The empty list must be accepted too.
    std::vector<void*> single{one.data()};
    std::vector<void*> three{a.data(), b.data(), c.data()};
    std::vector<void*> none;
    frame->fillWorkingBuffer(single);
    frame->fillWorkingBuffer(three);
    frame->fillWorkingBuffer(none);
    EXPECT_EQ(one, untouched);
    EXPECT_EQ(a, untouched);
    EXPECT_EQ(b, untouched);
    EXPECT_EQ(c, untouched);

    Bytes pixels(std::size_t(frame->getDIBSize()), 0x77);
    const Bytes pixelsBefore = pixels;
    qovaframekit::BitmapInfoHeader header;
    // A recognisable fill instead of zeros, so that a header written despite the missing data
    // shows up in biSize.
    std::memset(&header, 0x77, sizeof header);
    frame->writeDIB(&header, pixels.data());
    EXPECT_EQ(pixels, pixelsBefore);
    EXPECT_EQ(header.biSize, 0x77777777u);
}

TEST_P(EveryLayout, RefusedBufferMakesCopiesDoNothing) {
    // Declared before the frame so that it is destroyed after it; the frame consults the limiter
    // through a plain pointer on later copies.
    CountingLimiter limiter(0);
    auto frame = makeFrame(GetParam(), 4, 4);
    frame->setMemoryLimiter(&limiter);
    const Bytes source = randomBytes(4096, 1);
    frame->copyDataIn(source.data());
    EXPECT_FALSE(frame->hasData());
    // The three copies cover a whole image, a region at an odd offset, and a region equal to its
    // source at the origin. None may leave the frame claiming data, nor leave bytes charged to the
    // limiter.
    frame->copyRegionIn(source.data(), 16, 16, 1, 1);
    EXPECT_FALSE(frame->hasData());
    frame->copyRegionIn(source.data(), 4, 4, 0, 0);
    EXPECT_FALSE(frame->hasData());
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
}

TEST_P(EveryLayout, FastDeliveryMatchesTheReferenceOnRandomImagesAtEveryPhase) {
    const Size sizes[] = {{1, 1},    {3, 3},    {16, 16},  {17, 16}, {16, 17}, {77, 20},
                          {107, 16}, {108, 15}, {65, 130}, {31, 64}, {2, 33}};
    for (const Size& s : sizes) {
        // A source a little larger than the frame, so regions reach every
        // phase of the layout's chroma cell (at most 8 pixels wide).
        const int sourceWidth = s.width + 9;
        const int sourceHeight = s.height + 5;
        // Built only to ask how many bytes a source of this size takes in this layout; it never
        // receives data.
        auto whole = makeFrame(GetParam(), sourceWidth, sourceHeight);
        const Bytes source =
            randomBytes(whole->getDataSize(), std::uint32_t(s.width * 131 + s.height));
        auto frame = makeFrame(GetParam(), s.width, s.height);
        const Bytes raw = randomBytes(frame->getDataSize(), std::uint32_t(s.width + 7 * s.height));
        // The whole-image copy comes first, so delivery is checked in the construction layout
        // before any region copy changes the phase.
        frame->copyDataIn(raw.data());
        SCOPED_TRACE(sizeName(s));
        EXPECT_TRUE(sameImage(deliverScalar(*frame), deliverFast(*frame)));
        // Offsets 0 to 8 pass through eight column phases and return to the first. The largest
        // region ends at s.width + 8 and s.height + 4, inside the source in both directions.
        for (int left = 0; left < 9; ++left)
            for (int top = 0; top < 5; ++top) {
                SCOPED_TRACE(::testing::Message() << "at (" << left << ", " << top << ")");
                // The same frame takes all 45 regions in turn, so a stride, phase or buffer left
                // over from the previous region would show as a mismatch.
                frame->copyRegionIn(source.data(), sourceWidth, sourceHeight, left, top);
                EXPECT_TRUE(sameImage(deliverScalar(*frame), deliverFast(*frame)));
            }
    }
}

TEST_P(EveryLayout, FastDeliveryMatchesTheReferenceAtFullHd) {
    auto frame = makeFrame(GetParam(), 1920, 1080);
    // 1920 divides by 16 but 1080 is 67 * 16 + 8, so a large image with leftover rows is covered
    // as well.
    const Bytes raw = randomBytes(frame->getDataSize(), 23);
    frame->copyDataIn(raw.data());
    EXPECT_TRUE(sameImage(deliverScalar(*frame), deliverFast(*frame)));
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, EveryLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(YuvFrames, ConstructorsRefuseLayoutsWithoutATableRow) {
    // Layouts 0 to 6 exist for packed frames, 0 to 2 for planar and 0 to 1 for hybrid. The numbers
    // tried are the first one past each range, and one below zero.
    EXPECT_THROW(YUVPackedFrame(4, 4, 7), std::invalid_argument);
    EXPECT_THROW(YUVPackedFrame(4, 4, -1), std::invalid_argument);
    EXPECT_THROW(YUVPlanarFrame(4, 4, 3), std::invalid_argument);
    EXPECT_THROW(YUVHybridFrame(4, 4, 2), std::invalid_argument);
}

// UYV, one column: studio black above studio white. The first preview row
// written is the bottom image row: white, then one pad byte left alone.
TEST(YuvFrames, PreviewOfStudioWhiteIsWhiteAndTheBottomRowComesFirst) {
    YUVPackedFrame frame(1, 2, 4);
    const Bytes raw{128, 16, 128, 128, 235, 128};
    frame.copyDataIn(raw.data());
    // One pixel is three bytes, padded to four per row, so two rows need 8 bytes. The fill makes a
    // write to a pad byte visible.
    Bytes pixels(8, 0x33);
    qovaframekit::BitmapInfoHeader header{};
    frame.writeDIB(&header, pixels.data());
    EXPECT_EQ(pixels, (Bytes{255, 255, 255, 0x33, 0, 0, 0, 0x33}));
    // A positive height is the DIB convention for rows stored bottom up, which matches the pixel
    // order checked above.
    EXPECT_EQ(header.biHeight, 2);
    EXPECT_EQ(header.biBitCount, 24);
}

TEST(YuvFrames, EmptyImagesDeliverAndPreviewNothing) {
    for (const LayoutCase& c : kLayouts) {
        for (Size s : {Size{0, 4}, Size{4, 0}, Size{0, 0}}) {
            auto frame = makeFrame(c, s.width, s.height);
            // The extra byte keeps the vector from being empty, so data() points at real storage
            // even when the frame needs no bytes.
            const Bytes raw(frame->getDataSize() + 1, 1);
            frame->copyDataIn(raw.data());
            // hasData reports that a copy succeeded, not that there are pixels, so code that
            // relies on it must still cope with a zero width or height.
            EXPECT_TRUE(frame->hasData());
            std::uint8_t sentinel = 0x44;
            std::vector<void*> buffers{&sentinel};
            frame->fillWorkingBuffer(buffers);
            EXPECT_EQ(sentinel, 0x44);
            EXPECT_EQ(frame->getDIBSize(), 0);
            qovaframekit::BitmapInfoHeader header{};
            frame->writeDIB(&header, &sentinel);
            EXPECT_EQ(sentinel, 0x44);
        }
    }
}

// ---------------------------------------------------------------------------
// The pipeline end to end: native planes, and RGB through the color step.

TEST(YuvFrames, ReturnedDataHoldsTheDeliveredPlanesOrTheirRgb) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        auto frame = makeFrame(c, 19, 11);
        const Bytes raw = randomBytes(frame->getDataSize(), 29);
        frame->copyDataIn(raw.data());
        // Taken from the same stored bytes before any returned data is requested; both results
        // below are judged against it.
        const Image planes = deliverScalar(*frame);

        qfk_test::RecordingAllocator allocator;
        qovaframekit::FrameDims dims{};
        qovaframekit::FrameDims* dimsPointer = &dims;
        void* result = nullptr;
        frame->getReturnedData(&result, &dimsPointer, qovaframekit::colorspaces::CS_YCBCR, nullptr,
                               0, &allocator);
        ASSERT_NE(result, nullptr);
        // Exactly one allocation of 627 bytes is expected, so a temporary buffer drawn from this
        // allocator would fail the test.
        EXPECT_EQ(allocator.allocatedBytes(), (std::vector<std::uint64_t>{19 * 11 * 3}));
        EXPECT_EQ(dims.bands, 3u);
        EXPECT_EQ(0, std::memcmp(result, planes.planes.data(), planes.planes.size()));
        allocator.giveBack(result);

        qfk_test::RecordingAllocator rgbAllocator;
        // Cleared so that the check after the second call cannot pass on the pointer already given
        // back.
        result = nullptr;
        frame->getReturnedData(&result, &dimsPointer, qovaframekit::colorspaces::CS_RGB, nullptr, 0,
                               &rgbAllocator);
        ASSERT_NE(result, nullptr);
        const auto* rgb = static_cast<const std::uint8_t*>(result);
        const std::size_t n = 19 * 11;
        for (int x = 0; x < 19; ++x)
            for (int y = 0; y < 11; ++y) {
                // Planes are stored column by column. Pixel (2, 3) is at 2 * 11 + 3 = 25, so its
                // red is byte 25, its green 209 + 25 = 234 and its blue 418 + 25 = 443.
                const std::size_t at = std::size_t(x) * 11 + std::size_t(y);
                const Bgr want =
                    previewOracle(planes.at(0, x, y), planes.at(1, x, y), planes.at(2, x, y));
                ASSERT_EQ(rgb[at], want.r);
                ASSERT_EQ(rgb[n + at], want.g);
                ASSERT_EQ(rgb[2 * n + at], want.b);
            }
        rgbAllocator.giveBack(result);
    }
}

// ---------------------------------------------------------------------------
// The column gather on its own: random lines and random non-decreasing
// offsets, lines of exactly lineBytes bytes so a read past one is caught.

TEST(ColumnGather, FastMatchesScalarOnRandomLinesAndMaps) {
    // One generator with a fixed seed supplies every draw, so failures repeat; adding or removing
    // a draw changes all the cases after it.
    std::mt19937 generator(31);
    for (int height : {1, 15, 16, 17, 31, 47, 64, 65, 100, 129}) {
        for (std::size_t lineBytes : {std::size_t(1), std::size_t(15), std::size_t(16),
                                      std::size_t(17), std::size_t(40), std::size_t(333)}) {
            for (int mapCount = 1; mapCount <= 3; ++mapCount) {
                const int width = int(generator() % 90) + 1;
                // Runs of rows share a line, as chroma rows do.
                std::vector<Bytes> lineStore;
                std::vector<const std::uint8_t*> lines;
                for (int y = 0; y < height; ++y) {
                    // Row 0 always adds a line, so the store is never empty; later rows add one
                    // about two times in three.
                    if (y == 0 || generator() % 3 != 0)
                        lineStore.push_back(randomBytes(lineBytes, generator()));
                    lines.push_back(nullptr);
                }
                // Pointers are taken only once lineStore has stopped growing. The walk moves
                // forward by at most one line per row and stays on the last one, so several rows
                // can share a line.
                for (std::size_t y = 0, line = 0; y < lines.size(); ++y) {
                    lines[y] = lineStore[line].data();
                    if (line + 1 < lineStore.size() && generator() % 2 == 0) ++line;
                }
                std::vector<std::vector<std::size_t>> offsets(static_cast<std::size_t>(mapCount));
                for (auto& column : offsets) {
                    std::size_t at = generator() % lineBytes;
                    for (int x = 0; x < width; ++x) {
                        column.push_back(at);
                        // Steps of 0 to 3 are capped at the last byte, keeping offsets in range
                        // and non-decreasing: with 17 bytes, 15 plus 3 becomes 16. With one byte
                        // every offset is 0.
                        if (generator() % 2 == 0)
                            at = std::min(lineBytes - 1, at + generator() % 4);
                    }
                }
                const std::size_t n = std::size_t(width) * std::size_t(height);
                // Always room for three planes, even with fewer maps. Planes without a map should
                // stay zero, so a stray write by one gather makes the buffers differ.
                Bytes expected(3 * n, 0), actual(3 * n, 0);
                std::vector<ColumnMap> expectedMaps, actualMaps;
                for (int m = 0; m < mapCount; ++m) {
                    // Map m writes its own plane of n bytes starting at m * n; both sets share the
                    // offsets and differ only in the output buffer.
                    expectedMaps.push_back(
                        {offsets[std::size_t(m)].data(), expected.data() + m * n});
                    actualMaps.push_back({offsets[std::size_t(m)].data(), actual.data() + m * n});
                }
                qovaframekit::yuv::gatherColumnsScalar(lines.data(), expectedMaps.data(), mapCount,
                                                       width, height);
                // Only the fast gather is told lineBytes, the limit its reads must respect; the
                // scalar one touches just the offsets it is given.
                qovaframekit::yuv::gatherColumnsFast(lines.data(), lineBytes, actualMaps.data(),
                                                     mapCount, width, height);
                ASSERT_EQ(expected, actual) << height << " rows, " << lineBytes << " bytes, "
                                            << mapCount << " maps, width " << width;
            }
        }
    }
}

}  // namespace
