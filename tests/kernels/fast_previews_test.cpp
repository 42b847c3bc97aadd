// Every frame type's preview written twice, once with the fast kernels and
// once with the plain ones forced: the same header and the same bytes,
// pad bytes left as the caller had them, at sizes around the vector widths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "core/frame_type_table.h"
#include "kernels/kernels_test_support.h"
#include "platform/simd.h"
#include "qovaframekit/dib.h"
#include "qovaframekit/frame.h"
#include "qovaframekit/frame_types.h"

namespace {

// Width 1, odd widths, widths around 8, 16, 32 and 64 pixels (and twice
// that for a mosaic's pairs); heights 1, 2 and odd.
constexpr kernel_test::Size kPreviewSizes[] = {
    {1, 1},  {1, 2},  {2, 1},  {2, 2},  {3, 1},   {5, 3},   {7, 2},   {8, 1},   {9, 2},
    {15, 3}, {16, 2}, {17, 1}, {31, 2}, {32, 3},  {33, 5},  {47, 2},  {63, 1},  {64, 2},
    {65, 3}, {95, 2}, {96, 1}, {97, 4}, {127, 2}, {128, 3}, {129, 2}, {258, 7}, {301, 9}};

constexpr std::uint8_t kUntouched = 0xA5;

struct Preview {
    qovaframekit::BitmapInfoHeader header{};
    std::vector<std::uint8_t> pixels;
    bool threw = false;
};

Preview writePreview(IFrame& frame, bool scalar) {
    Preview out;
    std::memset(&out.header, kUntouched, sizeof out.header);
    out.pixels.assign(static_cast<std::size_t>(frame.getDIBSize()), kUntouched);
    qovaframekit::simd::forceScalar(scalar);
    try {
        frame.writeDIB(&out.header, out.pixels.data());
    } catch (const std::exception&) {
        out.threw = true;
    }
    qovaframekit::simd::forceScalar(false);
    return out;
}

class FastPreviews : public ::testing::TestWithParam<qfk_test::ExpectedFormat> {
protected:
    void TearDown() override { qovaframekit::simd::forceScalar(false); }
};

TEST_P(FastPreviews, FastAndPlainKernelsWriteTheSameBytes) {
    const auto& format = GetParam();
    const auto code = static_cast<qovaframekit::frametypes::FRAMETYPE>(format.code);
    for (const auto size : kPreviewSizes) {
        IFrame* frame = frameFactory(code, size.width, size.height);
        if (frame == nullptr) continue;  // a size the layout cannot hold
        frame->addRef();
        // Two fillings: random bytes, and the same with every sample's top
        // bits cleared, so the frames that refuse samples above their bits
        // still write a whole preview.
        auto raw =
            kernel_test::randomBytes(frame->getDataSize(), format.code ^ unsigned(size.width));
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(::testing::Message() << format.name << " " << size.width << " x "
                                              << size.height << " pass " << pass);
            if (pass == 1)
                for (std::size_t i = 1; i < raw.size(); i += 2) raw[i] &= 0x0F;
            frame->copyDataIn(raw.data());
            const Preview fast = writePreview(*frame, false);
            const Preview plain = writePreview(*frame, true);
            ASSERT_EQ(fast.threw, plain.threw);
            if (fast.threw) continue;
            EXPECT_EQ(std::memcmp(&fast.header, &plain.header, sizeof fast.header), 0);
            ASSERT_EQ(fast.pixels.size(), plain.pixels.size());
            ASSERT_TRUE(fast.pixels == plain.pixels);
        }
        frame->release();
    }
}

// A region at an odd column or row leaves the stored layout at another
// phase (a pixel group or chroma cell entered part way): the fast road
// must still read it as the plain one does.
TEST_P(FastPreviews, RegionsAtOddStartsWriteTheSameBytes) {
    const auto& format = GetParam();
    const auto code = static_cast<qovaframekit::frametypes::FRAMETYPE>(format.code);
    constexpr kernel_test::Size kRegionSizes[] = {{1, 1}, {5, 2}, {33, 3}, {64, 2}, {97, 5}};
    for (const auto size : kRegionSizes) {
        for (const int left : {1, 2, 3}) {
            for (const int top : {0, 1}) {
                SCOPED_TRACE(::testing::Message() << format.name << " " << size.width << " x "
                                                  << size.height << " at " << left << ", " << top);
                const int sourceWidth = size.width + 4;
                const int sourceHeight = size.height + 2;
                IFrame* whole = frameFactory(code, sourceWidth, sourceHeight);
                IFrame* frame = frameFactory(code, size.width, size.height);
                if (whole != nullptr) whole->addRef();
                if (frame != nullptr) frame->addRef();
                if (whole == nullptr || frame == nullptr) {  // a size the layout cannot hold
                    if (whole != nullptr) whole->release();
                    if (frame != nullptr) frame->release();
                    continue;
                }
                auto source =
                    kernel_test::randomBytes(whole->getDataSize(), format.code + 97u * left);
                whole->release();
                for (std::size_t i = 1; i < source.size(); i += 2) source[i] &= 0x0F;
                frame->copyRegionIn(source.data(), sourceWidth, sourceHeight, left, top);
                const Preview fast = writePreview(*frame, false);
                const Preview plain = writePreview(*frame, true);
                frame->release();
                ASSERT_EQ(fast.threw, plain.threw);
                ASSERT_TRUE(fast.pixels == plain.pixels);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFrameType, FastPreviews, ::testing::ValuesIn(qfk_test::kAllFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// The 8-bit previews against the picture itself: DIB row d is image row
// height - 1 - d, byte for byte (complemented for the inverted layout),
// and the pad bytes up to the 4-byte row stride keep the caller's value.
struct Mono8Case {
    const char* name;
    qovaframekit::frametypes::FRAMETYPE code;
    bool bottomUp;
    std::uint8_t flip;
};
constexpr Mono8Case kMono8Cases[] = {
    {"TopDown", qovaframekit::frametypes::MONO8_TOPDOWN, false, 0x00},
    {"BottomUp", qovaframekit::frametypes::MONO8_BOTTOMUP, true, 0x00},
    {"Inverted", qovaframekit::frametypes::MONO8_INVERTED, false, 0xFF}};

TEST(Mono8Previews, RowsAreTheStoredRowsFlippedWithPadsUntouched) {
    for (const Mono8Case& c : kMono8Cases) {
        for (const auto size : kPreviewSizes) {
            for (const bool scalar : {false, true}) {
                SCOPED_TRACE(::testing::Message() << c.name << " " << size.width << " x "
                                                  << size.height << (scalar ? " plain" : " fast"));
                IFrame* frame = frameFactory(c.code, size.width, size.height);
                ASSERT_NE(frame, nullptr);
                frame->addRef();
                const auto raw = kernel_test::randomBytes(frame->getDataSize(), 5u + size.width);
                frame->copyDataIn(raw.data());
                const Preview got = writePreview(*frame, scalar);
                frame->release();
                const std::size_t stride = (std::size_t(size.width) + 3) & ~std::size_t{3};
                ASSERT_EQ(got.pixels.size(), stride * size.height);
                for (int d = 0; d < size.height; ++d) {
                    const int stored = c.bottomUp ? d : size.height - 1 - d;
                    for (std::size_t x = 0; x < stride; ++x) {
                        const std::uint8_t want =
                            x < std::size_t(size.width)
                                ? static_cast<std::uint8_t>(raw[stored * size.width + x] ^ c.flip)
                                : kUntouched;
                        ASSERT_EQ(got.pixels[d * stride + x], want) << "row " << d << " x " << x;
                    }
                }
            }
        }
    }
}

// The two-pixel 4:2:2 orders hold every Y, Cb, Cr triple, in both pixel
// slots of a group (the fast road works the two slots differently): the
// fast preview writes the plain one's bytes for every input it can see.
struct PairOrderCase {
    const char* name;
    qovaframekit::frametypes::FRAMETYPE code;
    int y0, y1, cb, cr;  // byte offsets within a group
};
constexpr PairOrderCase kPairOrders[] = {
    {"YUYV", qovaframekit::frametypes::YUVPACKED_YUYV, 0, 2, 1, 3},
    {"UYVY", qovaframekit::frametypes::YUVPACKED_UYVY, 1, 3, 0, 2},
    {"YVYU", qovaframekit::frametypes::YUVPACKED_YVYU, 0, 2, 3, 1}};

TEST(PairOrderPreviews, EveryTripleInEitherSlotMatchesThePlainRoad) {
    // Group k: Cb = k mod 256, Cr = (k / 256) mod 256, and a luma pair
    // j = k / 65536 of (2j, 2j + 1), swapped on the second pass.
    constexpr int kWidth = 4096, kHeight = 2048;
    for (const PairOrderCase& c : kPairOrders) {
        IFrame* frame = frameFactory(c.code, kWidth, kHeight);
        ASSERT_NE(frame, nullptr);
        frame->addRef();
        ASSERT_EQ(frame->getDataSize(), std::uint64_t{4} * kWidth / 2 * kHeight);
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(frame->getDataSize()));
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (swapped ? " odd Y first" : ""));
            for (std::size_t k = 0; k < raw.size() / 4; ++k) {
                std::uint8_t* group = raw.data() + 4 * k;
                const auto even = static_cast<std::uint8_t>(2 * (k >> 16));
                group[c.cb] = static_cast<std::uint8_t>(k);
                group[c.cr] = static_cast<std::uint8_t>(k >> 8);
                group[c.y0] = swapped ? even + 1 : even;
                group[c.y1] = swapped ? even : even + 1;
            }
            frame->copyDataIn(raw.data());
            const Preview fast = writePreview(*frame, false);
            const Preview plain = writePreview(*frame, true);
            ASSERT_FALSE(fast.threw);
            ASSERT_FALSE(plain.threw);
            ASSERT_TRUE(fast.pixels == plain.pixels);
        }
        frame->release();
    }
}

}  // namespace
