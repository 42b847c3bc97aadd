// The factory over every frame type code: the right family, the format's
// properties, and null for every code that names no format.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "color/bayer_frame.h"
#include "color/rgb16_frame.h"
#include "color/rgb24_frame.h"
#include "color/yuv_frames.h"
#include "core/frame_type_table.h"
#include "mono/monochrome_frame.h"
#include "mono/packed_monochrome_frame.h"
#include "support/frame_holder.h"
#include "support/vector_allocator.h"

using namespace qovaframekit;
using qfk_test::ExpectedFormat;
using qfk_test::Family;

namespace {

using qfk_test::FramePtr;

// Takes a plain integer so that tests can also ask for codes no enumerator names. The returned
// holder takes the factory's raw pointer, so a refused code shows up as a holder equal to nullptr.
FramePtr make(std::uint32_t code, int width, int height) {
    return FramePtr(frameFactory(static_cast<frametypes::FRAMETYPE>(code), width, height));
}

// Tells the family by the frame's run-time class, so a class derived from the one named also
// counts. A null frame gives false, because dynamic_cast of a null pointer is null.
bool isOfFamily(IFrame* frame, Family family) {
    switch (family) {
        case Family::Mono:
            return dynamic_cast<MonochromeFrame*>(frame) != nullptr;
        case Family::Packed:
            return dynamic_cast<PackedMonochromeFrame*>(frame) != nullptr;
        case Family::Bayer:
            return dynamic_cast<BayerFrame*>(frame) != nullptr;
        case Family::Rgb24:
            return dynamic_cast<RGB24Frame*>(frame) != nullptr;
        case Family::Rgb24Planar:
            return dynamic_cast<RGB24Planar*>(frame) != nullptr;
        case Family::Rgb16:
            return dynamic_cast<RGB16Frame*>(frame) != nullptr;
        case Family::YuvPacked:
            return dynamic_cast<YUVPackedFrame*>(frame) != nullptr;
        case Family::YuvPlanar:
            return dynamic_cast<YUVPlanarFrame*>(frame) != nullptr;
        case Family::YuvHybrid:
            return dynamic_cast<YUVHybridFrame*>(frame) != nullptr;
    }
    return false;
}

// Each parameter is one row of the format table, so a fatal failure in one format still lets the
// others run.
class EveryFormat : public ::testing::TestWithParam<ExpectedFormat> {};

TEST_P(EveryFormat, BuildsTheFamilysFrameWithTheFormatsProperties) {
    const ExpectedFormat& format = GetParam();
    // The odd widths and heights catch sizes that must round up: a packed row of 5 pixels is
    // stored as three pairs of 3 bytes, 9 bytes, not 7 or 8.
    for (auto [width, height] : {std::pair{1, 1}, std::pair{5, 3}, std::pair{77, 20}}) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        FramePtr frame = make(format.code, width, height);
        // Fatal, because every check below dereferences the frame.
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(isOfFamily(frame.get(), format.family));
        EXPECT_EQ(static_cast<std::uint32_t>(frame->getFrameType()), format.code);
        EXPECT_EQ(frame->getColorSpace(),
                  getFrameTypeColorSpace(static_cast<frametypes::FRAMETYPE>(format.code)));
        EXPECT_EQ(frame->getBitsPerSample(), format.bitsPerSample);
        EXPECT_EQ(frame->getDataType(), format.dataType);
        // Bits rounded up to whole bytes must match the sample type: 8 bits give 15 / 8 = 1 byte,
        // 12 bits give 19 / 8 = 2.
        EXPECT_EQ((frame->getBitsPerSample() + 7) / 8,
                  static_cast<int>(dataTypeBytes(frame->getDataType())));
        EXPECT_EQ(frame->getDataSize(), qfk_test::expectedDataSize(format, width, height));
        EXPECT_EQ(frame->getDims()->width, static_cast<std::uint32_t>(width));
        EXPECT_EQ(frame->getDims()->height, static_cast<std::uint32_t>(height));
        // Only the two monochrome families report one band; Bayer frames report three although
        // their raw data holds one sample per pixel.
        const bool gray = format.family == Family::Mono || format.family == Family::Packed;
        EXPECT_EQ(frame->getDims()->bands, gray ? 1u : 3u);
        // Nothing has been copied in yet, so the type, size and dimensions above must be known
        // without pixels.
        EXPECT_FALSE(frame->hasData());
        EXPECT_EQ(frame->getOwnerPool(), nullptr);
        EXPECT_EQ(frame->getMemoryLimiter(), nullptr);
        EXPECT_EQ(frame->getMetaDataCount(), 0u);
        // every family keeps its pixels in the one buffer, on 64 bytes
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(frame->getData()) % 64, 0u);
    }
}

// The format's name becomes part of the test name, so names in the table must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllCodes, EveryFormat, ::testing::ValuesIn(qfk_test::kAllFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameFactory, RefusesCodesThatNameNoFormat) {
    const std::uint32_t invalid[] = {
        0x1101000A, 0x1101000B, 0x1101000C, 0x1101000D, 0x1101000E, 0x1101000F, 0x11010023,
        0x11010118, 0x11010119, 0x1101011A, 0x11010200, 0x11020000, 0x11010123, 0x06030020,
        0x0603001C, 0x06030100, 0x06040000, 0x08000000, 0x00000000, 0x12010000, 0xFF000000,
        0x01000012, 0x010001FF, 0x02000009, 0x03000007, 0x04000003, 0x05000009, 0x07000002,
    };
    for (std::uint32_t code : invalid) {
        SCOPED_TRACE(::testing::Message() << std::hex << code);
        // Not fatal, so one accepted code does not hide the codes after it; the trace names the
        // code in hex.
        EXPECT_EQ(make(code, 4, 4), nullptr);
    }
}

TEST(FrameFactory, Mono8FrameOfTheOverview) {
    FramePtr frame = make(frametypes::MONO8_TOPDOWN, 640, 480);
    // Asks for the concrete class, which is stricter than the family check. A null frame fails
    // here too, before it is dereferenced.
    ASSERT_NE(dynamic_cast<MonochromeFrame8bitTopDown*>(frame.get()), nullptr);
    EXPECT_EQ(frame->getColorSpace(), colorspaces::CS_GRAYSCALE);
    // 640 * 480 pixels at one byte each.
    EXPECT_EQ(frame->getDataSize(), 307200u);
}

// Two frames filled with the same random bytes, asked for the same data and
// preview, must agree byte for byte when their codes name the same format.
void expectSameFormat(std::uint32_t code, std::uint32_t reference) {
    SCOPED_TRACE(::testing::Message() << std::hex << code << " vs " << reference);
    // An odd width brings row padding into play: a 24-bit preview row of 9 pixels has 27 bytes and
    // is padded to 28. With six random rows, a wrong row order shows as well.
    constexpr int kWidth = 9, kHeight = 6;
    FramePtr frame = make(code, kWidth, kHeight);
    FramePtr expected = make(reference, kWidth, kHeight);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(expected, nullptr);
    // The frame reports the code it was asked for, ignored bits included, not the reference code.
    EXPECT_EQ(static_cast<std::uint32_t>(frame->getFrameType()), code);
    std::vector<unsigned char> raw(expected->getDataSize());
    // Seeding with the code makes the bytes repeatable from run to run.
    std::mt19937 random(code);
    for (auto& byte : raw) byte = static_cast<unsigned char>(random());
    // Must come before the copies: copyDataIn is given no length, so raw has to be as large as the
    // frame expects.
    ASSERT_EQ(frame->getDataSize(), raw.size());
    frame->copyDataIn(raw.data());
    expected->copyDataIn(raw.data());

    qfk_test::VectorAllocator allocator;
    // Both frames are asked for the first one's color space, so a difference in their own color
    // spaces cannot go unnoticed as two different requests.
    const int native = frame->getColorSpace();
    void* got = nullptr;
    void* want = nullptr;
    FrameDims dims{}, expectedDims{};
    // getReturnedData takes the address of a pointer to the dimensions, so each record needs a
    // named pointer variable.
    FrameDims* dimsPointer = &dims;
    FrameDims* expectedDimsPointer = &expectedDims;
    frame->getReturnedData(&got, &dimsPointer, native, nullptr, 0, &allocator);
    expected->getReturnedData(&want, &expectedDimsPointer, native, nullptr, 0, &allocator);
    ASSERT_NE(got, nullptr);
    ASSERT_NE(want, nullptr);
    // One allocator serves both calls, so the front entry is the first allocation made for the
    // first frame. The asserts above return before this point if either delivery is null.
    const std::size_t bytes = allocator.allocated.front();
    EXPECT_EQ(std::memcmp(got, want, bytes), 0);
    allocator.release(got);
    allocator.release(want);

    // The second buffer takes its size from the first. Both start zeroed, as do the headers, so
    // bytes that writeDIB leaves alone compare equal.
    std::vector<unsigned char> preview(frame->getDIBSize()), expectedPreview(preview.size());
    BitmapInfoHeader header{}, expectedHeader{};
    frame->writeDIB(&header, preview.data());
    expected->writeDIB(&expectedHeader, expectedPreview.data());
    EXPECT_EQ(std::memcmp(&header, &expectedHeader, sizeof header), 0);
    EXPECT_EQ(preview, expectedPreview);
}

// The order of the arguments matters: the seed, the expected type code and the preview size come
// from the first code. A fatal failure leaves only the helper, so the remaining pairs are still
// compared.
TEST(FrameFactory, IgnoredBitsNameTheSameFormat) {
    expectSameFormat(0x01AB0105, frametypes::RGB24_XBGR8_BOTTOMUP);
    expectSameFormat(0x01FF0000, frametypes::RGB24_RGB8);
    expectSameFormat(0x02000100, frametypes::RGB24PLANAR_8);
    expectSameFormat(0x03FFFF01, frametypes::YUVPACKED_UYVY);
    expectSameFormat(0x04000102, frametypes::YUVPLANAR_I420);
    expectSameFormat(0x05FE0003, frametypes::RGB16_X2R10G10B10);
    expectSameFormat(0x05FE0101, frametypes::RGB16_565_BOTTOMUP);
    expectSameFormat(0x07C00101, frametypes::YUVHYBRID_NV12);
}

}  // namespace
