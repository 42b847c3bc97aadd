// The plan of a request on frames from the factory: which layout step,
// color rule and type step it picks, the working buffer it sizes, and that
// making it leaves the frame as it was.
#include "convert/request_plan.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/qova_frame.h"
#include "support/frame_holder.h"

namespace {

using qovaframekit::ColorRule;
using qovaframekit::LayoutStep;
using qovaframekit::RequestPlan;
using qovaframekit::colorspaces::CS_BAYER;
using qovaframekit::colorspaces::CS_GRAYSCALE;
using qovaframekit::colorspaces::CS_RGB;
using qovaframekit::colorspaces::CS_YCBCR;
namespace ft = qovaframekit::frametypes;

// A request passes its data type by pointer, with null for no conversion. At namespace scope this
// constant has static storage, so the addresses kept in kCases stay valid for the whole run.
constexpr int kDouble = qovaframekit::DT_DOUBLE;
// Must match the 6 x 4 extent given to holdFrame below, since the expected byte counts are
// multiples of it.
constexpr std::uint64_t kPixels = 6 * 4;

// One request and the plan expected for it. The bands and bytes describe the working buffer as the
// layout step leaves it, before the color step, so a mono frame asked for RGB still has one band
// here.
struct Case {
    const char* what;
    std::uint32_t code;
    int colorSpaces;
    const int* dataType;
    LayoutStep layout;  // FusedRgb: where the frame offers it, else Frame
    ColorRule rule;
    std::uint32_t bands;
    std::uint64_t workingBytes;
    bool layoutIsTheFrame;  // Frame layout: the frame itself, not one it holds
    bool wordRows;          // Mosaic layout: read from the stored rows
};

// Bytes are pixels * bands * whole bytes per sample: a 12-bit Bayer frame as RGB needs 24 * 3 * 2
// = 144. A mosaic layout already yields three RGB bands, so an RGB request then keeps them and a
// gray one still needs RgbToGray. Flags may be combined: a mono or YCbCr frame whose own space is
// among them is kept, while a Bayer frame is read raw only when gray is asked for alone.
const Case kCases[] = {
    {"mono kept", ft::MONO8_TOPDOWN, CS_GRAYSCALE, nullptr, LayoutStep::Frame, ColorRule::Keep, 1,
     kPixels, true, false},
    {"mono to rgb", ft::MONO8_TOPDOWN, CS_RGB, nullptr, LayoutStep::Frame, ColorRule::GrayToRgb, 1,
     kPixels, true, false},
    {"mono demosaiced", ft::MONO12_LE_TOPDOWN, CS_BAYER, nullptr, LayoutStep::Frame,
     ColorRule::Demosaic, 1, 2 * kPixels, true, false},
    {"mono bayer and gray", ft::MONO8_TOPDOWN, CS_BAYER | CS_GRAYSCALE, nullptr, LayoutStep::Frame,
     ColorRule::Keep, 1, kPixels, true, false},
    {"mono as double", ft::MONO8_TOPDOWN, CS_GRAYSCALE, &kDouble, LayoutStep::Frame,
     ColorRule::Keep, 1, kPixels, true, false},
    {"bayer raw", ft::BAYER12_GRBG, CS_GRAYSCALE, nullptr, LayoutStep::Frame, ColorRule::Keep, 1,
     2 * kPixels, false, false},
    {"bayer rgb", ft::BAYER12_BGGR, CS_RGB, nullptr, LayoutStep::Mosaic, ColorRule::Keep, 3,
     6 * kPixels, false, true},
    {"bayer packed rgb", ft::BAYER10_PACKED_RGGB, CS_RGB, nullptr, LayoutStep::Mosaic,
     ColorRule::Keep, 3, 6 * kPixels, false, false},
    {"bayer 8-bit ycbcr", ft::BAYER8_GBRG, CS_YCBCR, nullptr, LayoutStep::Mosaic,
     ColorRule::RgbToYcbcr, 3, 3 * kPixels, false, false},
    {"bayer 16-bit ycbcr", ft::BAYER16_GRBG, CS_YCBCR, nullptr, LayoutStep::Mosaic,
     ColorRule::Refuse, 3, 6 * kPixels, false, true},
    {"bayer gray among others", ft::BAYER8_RGGB, CS_GRAYSCALE | CS_BAYER, nullptr,
     LayoutStep::Mosaic, ColorRule::RgbToGray, 3, 3 * kPixels, false, false},
    {"yuv to rgb", ft::YUVPACKED_YUYV, CS_RGB, nullptr, LayoutStep::FusedRgb, ColorRule::YcbcrToRgb,
     3, 3 * kPixels, true, false},
    {"yuv to rgb as double", ft::YUVPACKED_UYVY, CS_RGB | CS_GRAYSCALE, &kDouble,
     LayoutStep::FusedRgb, ColorRule::YcbcrToRgb, 3, 3 * kPixels, true, false},
    {"yuv kept", ft::YUVPACKED_YUYV, CS_RGB | CS_YCBCR, nullptr, LayoutStep::Frame, ColorRule::Keep,
     3, 3 * kPixels, true, false},
    {"yuv to gray", ft::YUVPACKED_YUYV, CS_GRAYSCALE, nullptr, LayoutStep::Frame,
     ColorRule::YcbcrToGray, 3, 3 * kPixels, true, false},
};

TEST(RequestPlan, FollowsTheFrameAndTheRequest) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const qfk_test::HeldFrame held = qfk_test::holdFrame(c.code, 6, 4);
        ASSERT_NE(held, nullptr);
        // The cast is to a reference, so a frame of another class throws std::bad_cast and fails
        // the test instead of yielding a null pointer.
        auto& frame = dynamic_cast<QOVAFrame&>(*held);
        const int colorBefore = frame.getColorSpace();
        // A copy, not the pointer: getDims gives access to the frame's own record, so a kept
        // pointer would show any change on both sides of the comparison.
        const qovaframekit::FrameDims dimsBefore = *frame.getDims();

        const RequestPlan plan = qovaframekit::planRequest(frame, c.colorSpaces, c.dataType, 0,
                                                           qovaframekit::simd::kernelSet());

        LayoutStep layout = c.layout;
        // Whether a frame can go straight to RGB is asked of the frame itself, so the table holds
        // for both answers. The color rule is YcbcrToRgb either way; only the layout step differs.
        if (layout == LayoutStep::FusedRgb && !frame.offersFusedRgb()) layout = LayoutStep::Frame;
        EXPECT_EQ(plan.layout, layout);
        EXPECT_EQ(plan.color.rule, c.rule);
        EXPECT_EQ(plan.record.width, 6u);
        EXPECT_EQ(plan.record.height, 4u);
        EXPECT_EQ(plan.record.bands, c.bands);
        EXPECT_TRUE(plan.workingFits);
        EXPECT_EQ(plan.workingBytes, c.workingBytes);
        // The color step works in the frame's own sample type, even when the request names
        // another. Conversion comes last, so the type step below also starts from the frame's type
        // and bit depth.
        EXPECT_EQ(plan.color.dataType, frame.getDataType());
        EXPECT_EQ(plan.type.converts, c.dataType != nullptr);
        EXPECT_EQ(plan.type.sourceType, frame.getDataType());
        EXPECT_EQ(plan.type.bits, frame.getBitsPerSample());
        if (plan.layout == LayoutStep::Mosaic) {
            // The mosaic description is present just when the layout step is a mosaic. This must
            // be an ASSERT, because the lines after it dereference the optional.
            ASSERT_TRUE(plan.color.mosaic.has_value());
            EXPECT_EQ(plan.color.mosaic->bits, frame.getBitsPerSample());
            EXPECT_EQ(plan.color.mosaic->storesLittleEndianWordRows, c.wordRows);
            EXPECT_NE(plan.color.mosaic->samples, held.get());
        } else {
            EXPECT_FALSE(plan.color.mosaic.has_value());
            ASSERT_NE(plan.layoutFrame, nullptr);
            // For a raw Bayer delivery the layout is read from a frame held inside the requested
            // one, so the pointers differ there. For the mono and YUV rows they are equal.
            EXPECT_EQ(plan.layoutFrame == held.get(), c.layoutIsTheFrame);
        }
        // Planning reads the frame and changes nothing of what it shows.
        EXPECT_EQ(frame.getColorSpace(), colorBefore);
        EXPECT_EQ(frame.getDims()->bands, dimsBefore.bands);
    }
}

TEST(RequestPlan, ATooLargeWorkingBufferIsMarked) {
    const qfk_test::HeldFrame held = qfk_test::holdFrame(ft::MONO16_LE_TOPDOWN, 6, 4);
    ASSERT_NE(held, nullptr);
    auto& frame = dynamic_cast<QOVAFrame&>(*held);
    // This points at the frame's own record, so the writes below are what planRequest sees. No
    // memory of that size is needed, because planning only computes the size.
    qovaframekit::FrameDims* dims = frame.getDims();
    const qovaframekit::FrameDims saved = *dims;
    // Only the record's extents matter to the size: 2^32-1 squared times
    // 2 bytes passes 64 bits.
    dims->width = 0xFFFFFFFFu;
    // The pixel count alone, 2^64 - 2^33 + 1, still fits 64 bits; only the factor of 2 bytes per
    // sample overflows. A check on width times height would therefore miss this case.
    dims->height = 0xFFFFFFFFu;
    // The true extents are put back right after the plan is made, before any check runs and before
    // the held frame is released.
    const RequestPlan plan =
        qovaframekit::planRequest(frame, CS_GRAYSCALE, nullptr, 0, qovaframekit::simd::kernelSet());
    *dims = saved;
    EXPECT_FALSE(plan.workingFits);
}

}  // namespace
