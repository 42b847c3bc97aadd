// Frame sizes at every extent a caller can pass. A frame reports the bytes
// of its raw layout counted in 64 bits, the same as rawFrameSize; no frame
// is made for a negative extent or for bytes no buffer could span; a
// preview whose byte count does not fit an int32 is reported as 0 bytes
// and never written. Nothing here fills a pixel buffer: the sizes are
// asked, and where a test needs pixels it only reserves them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/format_previews.h"
#include "qovaframekit/dib.h"
#include "qovaframekit/formats.h"
#include "qovaframekit/frame.h"
#include "qovaframekit/memory_limiter.h"
#include "support/frame_holder.h"

using namespace qovaframekit;
using qfk_test::expectedDibSize;

namespace {

using qfk_test::FramePtr;

FramePtr make(const char* name, int width, int height) {
    const FormatDescription* format = parseFormat(name);
    if (format == nullptr) throw std::invalid_argument(name);
    return FramePtr(frameFactory(format->code, width, height));
}

constexpr std::int32_t kMaxExtent = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinExtent = std::numeric_limits<std::int32_t>::min();

// Sizes worked out by hand from the layouts.
struct Extreme {
    const char* format;
    std::int32_t width;
    std::int32_t height;
    bool made;
    std::uint64_t dataSize;
    std::int32_t dibSize;
};

constexpr Extreme kExtremes[] = {
    // previews of 5e9 and 4295491584 bytes: an int32 count wrapped to
    // 705032704 and 524288
    {"RGB16_565", 50000, 50000, true, 5000000000, 0},
    {"RGB24_BGR8", 21848, 65536, true, 4295491584, 0},
    // 2^64 + 2^34 - 2^33 - 8 bytes: wrapped, 8589934584
    {"MONO_DOUBLE_LE_TOPDOWN", kMaxExtent, 1073741825, false, 0, 0},
    // 4 x (2^31 - 1)^2 bytes: fits 64 bits, but no buffer spans 2^63 bytes
    {"RGB24_BGRX8", kMaxExtent, kMaxExtent, false, 0, 0},
    // luma 2^31 x 954437176, chroma 1/16 of it twice; an int32 padded
    // width gave 2 GiB
    {"YUVPLANAR_YVU9", kMaxExtent, 954437176, true, 2305843007066210304, 0},
    // lines of 2^31 bytes: 1000 luma and 500 chroma
    {"YUVHYBRID_NV12", kMaxExtent, 1000, true, 3221225472000, 0},
    // 2 x (2^31 - 1)^2 bytes: just under 2^63
    {"MONO16_LE_TOPDOWN", kMaxExtent, kMaxExtent, true, 9223372028264841218, 0},
    {"MONO16_LE_TOPDOWN", 65536, 65536, true, 8589934592, 0},
    {"MONO8_TOPDOWN", 46340, 46340, true, 2147395600, 2147395600},
    {"BAYER16_RGGB", 26754, 26754, true, 1431553032, 2147383056},
    {"MONO8_TOPDOWN", 0, 5, true, 0, 0},
    {"YUVHYBRID_YYC", 5, 0, true, 0, 0},
    {"MONO8_TOPDOWN", -2, -3, false, 0, 0},
    {"MONO8_TOPDOWN", -2, 3, false, 0, 0},
    {"RGB24_RGB8", 3, -1, false, 0, 0},
    {"BAYER8_GRBG", kMinExtent, 1, false, 0, 0},
    {"YUVPLANAR_I420", 4, kMinExtent, false, 0, 0},
};

TEST(FrameSizes, ExtremeExtentsGiveTheLayoutsBytesOrNoFrame) {
    for (const Extreme& c : kExtremes) {
        SCOPED_TRACE(::testing::Message() << c.format << " " << c.width << "x" << c.height);
        const FramePtr frame = make(c.format, c.width, c.height);
        if (!c.made) {
            EXPECT_EQ(frame, nullptr);
            continue;
        }
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getDataSize(), c.dataSize);
        EXPECT_EQ(frame->getDataSize(), rawFrameSize(*parseFormat(c.format), c.width, c.height));
        EXPECT_EQ(frame->getDIBSize(), c.dibSize);
        EXPECT_EQ(frame->getDims()->width, static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(frame->getDims()->height, static_cast<std::uint32_t>(c.height));
        EXPECT_FALSE(frame->hasData());
    }
}

// Every code at extents that reach each limit: negative, zero, previews
// just past an int32, byte counts past 2^63 and past 2^64.
class EveryCode : public ::testing::TestWithParam<FormatDescription> {};

TEST_P(EveryCode, ReportsTheRawSizeAndAPreviewThatFitsOrNone) {
    const FormatDescription& format = GetParam();
    constexpr std::int32_t kExtents[][2] = {{0, 0},
                                            {0, 7},
                                            {7, 0},
                                            {1, 1},
                                            {77, 20},
                                            {46341, 46341},
                                            {65536, 65536},
                                            {715827883, 1},
                                            {kMaxExtent, 1},
                                            {1, kMaxExtent},
                                            {kMaxExtent, 2},
                                            {1073741824, 1073741824},
                                            {kMaxExtent, kMaxExtent},
                                            {-1, 5},
                                            {5, -1},
                                            {kMinExtent, kMinExtent},
                                            {-2, -3}};
    for (const auto& extent : kExtents) {
        const std::int32_t width = extent[0], height = extent[1];
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        const FramePtr frame(frameFactory(format.code, width, height));
        const std::uint64_t rawSize = rawFrameSize(format, width, height);
        if (width < 0 || height < 0 || rawSize > kMaxFrameBytes) {
            EXPECT_EQ(frame, nullptr);
            continue;
        }
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getDataSize(), rawSize);
        EXPECT_EQ(frame->getDIBSize(), expectedDibSize(format, width, height));
    }
}

// A region copy may store an extra chroma cell or pixel pair each way. At
// the largest extents, every such layout a frame takes is still one a
// buffer can span, and none is a wrapped count (each stores at least a
// byte a pixel). The limiter refuses the pixels, so only sizes are asked.
TEST_P(EveryCode, RegionLayoutsAtTheLargestExtentsStayAddressable) {
    const FormatDescription& format = GetParam();
    constexpr std::int32_t kEdge = kMaxExtent - 8;  // room for the region's offset
    constexpr std::int32_t kExtents[][2] = {
        {kEdge, kEdge}, {kEdge, 3}, {3, kEdge}, {kEdge, 1 << 30}, {1 << 30, kEdge}};
    const unsigned char unread[1] = {};
    for (const auto& extent : kExtents) {
        const std::int32_t width = extent[0], height = extent[1];
        const FramePtr frame(frameFactory(format.code, width, height));
        if (frame == nullptr) continue;  // past kMaxFrameBytes, checked above
        MemoryLimiter refusing(0, 0);
        frame->setMemoryLimiter(&refusing);
        for (int left = 0; left < 8; ++left) {
            for (int top = 0; top < 8; top += 3) {
                SCOPED_TRACE(::testing::Message()
                             << width << "x" << height << " at " << left << "," << top);
                frame->copyRegionIn(unread, width + left, height + top, left, top);
                EXPECT_FALSE(frame->hasData());
                EXPECT_LE(frame->getDataSize(), kMaxFrameBytes);
                EXPECT_GE(frame->getDataSize(), std::uint64_t{1} * width * height);
            }
        }
        EXPECT_EQ(refusing.getMemoryUsed(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(AllCodes, EveryCode, ::testing::ValuesIn(allFormats()),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame of each class whose preview is just past an int32 count, with
// its pixel buffer: writeDIB touches neither the header nor the rows. The
// buffers are reserved, never written, so they take address space only.
TEST(FrameSizes, APreviewThatDoesNotFitIsNeverWritten) {
    struct Case {
        const char* format;
        int width;
        int height;
    };
    constexpr Case kCases[] = {
        // 8-bit rows of 46344 bytes
        {"MONO8_TOPDOWN", 46344, 46344},
        {"MONO10_PACKED", 46344, 46344},
        // 16-bit rows of 65540 bytes
        {"RGB16_565", 32769, 32769},
        // 24-bit rows of 80268 bytes
        {"RGB24_BGR8", 26755, 26755},
        {"RGB24PLANAR_8", 26755, 26755},
        {"YUVPACKED_YUYV", 26755, 26755},
        {"YUVPLANAR_YVU9", 26755, 26755},
        {"YUVHYBRID_NV12", 26755, 26755},
        {"BAYER8_GRBG", 26755, 26755},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.format);
        const FramePtr frame = make(c.format, c.width, c.height);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->getDIBSize(), 0);
        try {
            ASSERT_NE(frame->getData(), nullptr);
        } catch (const std::bad_alloc&) {
            GTEST_SKIP() << "no address space for " << frame->getDataSize() << " bytes";
        }
        constexpr unsigned char kUntouched = 0xA5;
        BitmapInfoHeader header;
        std::memset(&header, kUntouched, sizeof header);
        std::vector<unsigned char> rows(64, kUntouched);
        frame->writeDIB(&header, rows.data());
        const auto* headerBytes = reinterpret_cast<const unsigned char*>(&header);
        EXPECT_EQ(std::vector<unsigned char>(headerBytes, headerBytes + sizeof header),
                  std::vector<unsigned char>(sizeof header, kUntouched));
        EXPECT_EQ(rows, std::vector<unsigned char>(64, kUntouched));
    }
}

// A region copy that stores an extra chroma cell widens the stored lines
// past an int32 while the frame's own width still fits one. The limiter
// refuses the buffer, so only the new layout's size is asked.
TEST(FrameSizes, RegionLayoutsPastInt32LinesKeepTheirSize) {
    struct Case {
        const char* format;
        int width;
        int height;
        int left;
        std::uint64_t dataSize;
    };
    constexpr Case kCases[] = {
        // a luma plane 2^31 wide (phase 1 of 4 columns), 4 rows, two
        // chroma planes of 2^29 x 1
        {"YUVPLANAR_YVU9", 2147483644, 4, 1, 9663676416},
        // lines of 2^31 bytes (phase 1 plus a pair for the last column):
        // two luma lines and one chroma line
        {"YUVHYBRID_NV12", 2147483646, 2, 1, 6442450944},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.format);
        MemoryLimiter refusing(0, 0);
        const FramePtr frame = make(c.format, c.width, c.height);
        ASSERT_NE(frame, nullptr);
        frame->setMemoryLimiter(&refusing);
        const unsigned char unread[1] = {};
        frame->copyRegionIn(unread, c.width + c.left, c.height, c.left, 0);
        EXPECT_FALSE(frame->hasData());
        EXPECT_EQ(frame->getDataSize(), c.dataSize);
        EXPECT_EQ(refusing.getMemoryUsed(), 0u);
    }
}

TEST(FrameSizes, PoolGivesNoFrameWhereTheFactoryMakesNone) {
    FramePool* pool = createFramePool(nullptr);
    EXPECT_EQ(pool->getFrame(frametypes::MONO8_TOPDOWN, -2, -3), nullptr);
    EXPECT_EQ(pool->getFrame(frametypes::MONO8_TOPDOWN, 640, -1), nullptr);
    EXPECT_EQ(pool->getFrame(frametypes::MONO_DOUBLE_LE_TOPDOWN, kMaxExtent, 1073741825), nullptr);
    IFrame* frame = pool->getFrame(frametypes::MONO16_LE_TOPDOWN, 65536, 65536);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getDataSize(), 8589934592u);
    frame->release();
    pool->destroy();
}

}  // namespace
