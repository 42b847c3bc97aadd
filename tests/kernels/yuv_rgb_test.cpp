// The fused RGB delivery of the YCbCr frames against its plain twin
// (unpackRow and ycbcrToRgb per pixel) and against the two-pass delivery it
// replaces (Y, Cb, Cr planes, then the plain plane conversion), for every
// layout, on awkward sizes and after region copies that leave phases behind.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "color/ycbcr_kernels.h"
#include "color/yuv_frames.h"
#include "kernels/kernels_test_support.h"
#include "platform/simd.h"
#include "qovaframekit/frame_types.h"
#include "support/frame_holder.h"
#include "support/recording_allocator.h"

namespace {

namespace ft = qovaframekit::frametypes;
namespace cs = qovaframekit::colorspaces;
using qovaframekit::yuv::Planes;
using qovaframekit::yuv::RgbPlanes;

struct Layout {
    const char* name;
    ft::FRAMETYPE code;
    bool fused;  // served by the fused delivery at phase 0
};
constexpr Layout kLayouts[] = {
    {"YUYV", ft::YUVPACKED_YUYV, true}, {"UYVY", ft::YUVPACKED_UYVY, true},
    {"YVYU", ft::YUVPACKED_YVYU, true}, {"UYYVYY", ft::YUVPACKED_UYYVYY, false},
    {"UYV", ft::YUVPACKED_UYV, false},  {"Y41P", ft::YUVPACKED_Y41P, false},
    {"UVY", ft::YUVPACKED_UVY, false},  {"YVU9", ft::YUVPLANAR_YVU9, true},
    {"YV12", ft::YUVPLANAR_YV12, true}, {"I420", ft::YUVPLANAR_I420, true},
    {"YYC", ft::YUVHYBRID_YYC, true},   {"NV12", ft::YUVHYBRID_NV12, true},
};

constexpr kernel_test::Size kSizes[] = {{1, 1},     {3, 3},     {77, 20}, {107, 16}, {1281, 721},
                                        {4096, 17}, {4097, 18}, {32, 16}, {33, 15},  {64, 47}};

using qfk_test::HeldFrame;
using qfk_test::holdFrame;

// Three planes of n samples in one buffer, filled with a marker so that a
// sample nobody wrote shows.
struct Image {
    explicit Image(std::size_t n) : n(n), bytes(3 * n, 0xA5) {}
    RgbPlanes rgb() { return {bytes.data(), bytes.data() + n, bytes.data() + 2 * n}; }
    Planes ycc() { return {bytes.data(), bytes.data() + n, bytes.data() + 2 * n}; }
    std::size_t n;
    std::vector<std::uint8_t> bytes;
};

struct Results {
    bool fused = false;
    Image fast, plain, twoPass;
    explicit Results(std::size_t n) : fast(n), plain(n), twoPass(n) {}
};

Results deliverAllWays(YuvFrame& frame) {
    const std::size_t n = std::size_t(frame.width()) * frame.height();
    Results out(n);
    out.fused = frame.deliverRgbFast(out.fast.rgb());
    frame.deliverRgbScalar(out.plain.rgb());
    frame.deliverScalar(out.twoPass.ycc());
    auto* p = out.twoPass.bytes.data();
    qovaframekit::ycbcrToRgbPlanesScalar(p, p + n, p + 2 * n, n);
    return out;
}

class YuvRgb : public ::testing::TestWithParam<Layout> {
protected:
    void TearDown() override { qovaframekit::simd::forceScalar(false); }
};

TEST_P(YuvRgb, FusedPlainAndTwoPassDeliverTheSameBytes) {
    const Layout& layout = GetParam();
    for (const auto size : kSizes) {
        SCOPED_TRACE(::testing::Message()
                     << layout.name << " " << size.width << " x " << size.height);
        HeldFrame frame = holdFrame(layout.code, size.width, size.height);
        ASSERT_NE(frame, nullptr);
        const auto raw = kernel_test::randomBytes(frame->getDataSize(),
                                                  unsigned(layout.code) ^ unsigned(size.width));
        frame->copyDataIn(raw.data());
        auto& yuv = dynamic_cast<YuvFrame&>(*frame);
        const Results r = deliverAllWays(yuv);
        EXPECT_TRUE(r.plain.bytes == r.twoPass.bytes);
        EXPECT_EQ(r.fused, layout.fused && qovaframekit::simd::useAvx2() &&
                               qovaframekit::simd::cpuHasPrefetchW());
        if (r.fused) {
            ASSERT_TRUE(r.fast.bytes == r.plain.bytes);
        } else {
            // Declined: nothing written.
            EXPECT_TRUE(r.fast.bytes == std::vector<std::uint8_t>(r.fast.bytes.size(), 0xA5));
        }
    }
}

// Region copies leave column and row phases behind: a column phase that
// splits a chroma pair or group is declined, a row phase is served.
TEST_P(YuvRgb, RegionCopiesWithPhases) {
    const Layout& layout = GetParam();
    constexpr int kSourceWidth = 203, kSourceHeight = 61;
    HeldFrame source = holdFrame(layout.code, kSourceWidth, kSourceHeight);
    ASSERT_NE(source, nullptr);
    const auto raw = kernel_test::randomBytes(source->getDataSize(), unsigned(layout.code));
    struct Region {
        int left, top, width, height;
    };
    for (const Region region : {Region{0, 1, 99, 37}, Region{1, 0, 98, 36}, Region{3, 3, 130, 17},
                                Region{4, 2, 64, 40}, Region{2, 5, 33, 16}}) {
        SCOPED_TRACE(::testing::Message()
                     << layout.name << " region at " << region.left << ", " << region.top << " "
                     << region.width << " x " << region.height);
        HeldFrame frame = holdFrame(layout.code, region.width, region.height);
        ASSERT_NE(frame, nullptr);
        frame->copyRegionIn(raw.data(), kSourceWidth, kSourceHeight, region.left, region.top);
        auto& yuv = dynamic_cast<YuvFrame&>(*frame);
        const Results r = deliverAllWays(yuv);
        EXPECT_TRUE(r.plain.bytes == r.twoPass.bytes);
        if (r.fused) {
            EXPECT_TRUE(r.fast.bytes == r.plain.bytes);
        }
        if (layout.fused && qovaframekit::simd::useAvx2() &&
            qovaframekit::simd::cpuHasPrefetchW()) {
            // Served from the first column of a pair (4:2:2, 4:2:0) or block.
            const int cell = layout.code == ft::YUVPLANAR_YVU9 ? 4 : 2;
            EXPECT_EQ(r.fused, region.left % cell == 0);
        }
    }
}

// Through getReturnedData: an RGB request takes the fused delivery and the
// allocator sees what it saw before, one working buffer that comes back as
// the result; a request that allows YCbCr (the frame's own) keeps Y, Cb, Cr.
TEST_P(YuvRgb, ReturnedDataKeepsItsBuffers) {
    const Layout& layout = GetParam();
    constexpr int kWidth = 130, kHeight = 35;
    HeldFrame frame = holdFrame(layout.code, kWidth, kHeight);
    ASSERT_NE(frame, nullptr);
    const auto raw = kernel_test::randomBytes(frame->getDataSize(), 5u + unsigned(layout.code));
    frame->copyDataIn(raw.data());
    auto& yuv = dynamic_cast<YuvFrame&>(*frame);
    const std::size_t n = std::size_t{kWidth} * kHeight;

    struct Case {
        int colorSpaces;
        bool rgb;
    };
    for (const Case c : {Case{cs::CS_RGB, true}, Case{cs::CS_RGB | cs::CS_GRAYSCALE, true},
                         Case{cs::CS_RGB | cs::CS_YCBCR, false}}) {
        Image expected(n);
        if (c.rgb) {
            yuv.deliverRgbScalar(expected.rgb());
        } else {
            yuv.deliverScalar(expected.ycc());
        }
        for (const bool scalar : {false, true}) {
            SCOPED_TRACE(::testing::Message() << layout.name << " color spaces " << c.colorSpaces
                                              << (scalar ? " plain" : " fast"));
            qfk_test::RecordingAllocator allocator;
            qovaframekit::FrameDims dims{};
            qovaframekit::FrameDims* record = &dims;
            const int uint8 = qovaframekit::DT_UINT8;
            void* result = nullptr;
            qovaframekit::simd::forceScalar(scalar);
            frame->getReturnedData(&result, &record, c.colorSpaces, &uint8, 0, &allocator);
            qovaframekit::simd::forceScalar(false);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(allocator.liveCount(), 1u);
            EXPECT_EQ(allocator.sizeOf(result), 3 * n);
            EXPECT_EQ(dims.bands, 3u);
            const auto* p = static_cast<const std::uint8_t*>(result);
            EXPECT_TRUE(std::vector<std::uint8_t>(p, p + 3 * n) == expected.bytes);
            allocator.deallocate(result);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, YuvRgb, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
