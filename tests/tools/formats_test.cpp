// The format registry against the frames the factory makes, against the
// format list the core tests keep, and its lookups and parsing.
#include "qovaframekit/formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "core/frame_type_table.h"
#include "qovaframekit/frame.h"
#include "support/frame_holder.h"

using namespace qovaframekit;

namespace {

using qfk_test::FramePtr;

// The code is cast unchecked, so the sweep below can pass values that are no enumerator; a code
// the factory refuses gives a null holder.
FramePtr make(std::int32_t code, int width, int height) {
    return FramePtr(frameFactory(static_cast<frametypes::FRAMETYPE>(code), width, height));
}

class RegistryRow : public ::testing::TestWithParam<FormatDescription> {};

// The raw size, bits, sample type and color space that the registry states
// are what a new frame of the code reports, at sizes that hit every
// rounding rule (odd widths and heights, sizes below a chroma cell).
TEST_P(RegistryRow, AgreesWithTheFactory) {
    const FormatDescription& f = GetParam();
    constexpr int kSizes[][2] = {{1, 1}, {2, 2},   {3, 3},    {5, 4},     {4, 5},
                                 {6, 7}, {77, 20}, {107, 16}, {640, 480}, {641, 481}};
    for (const auto& size : kSizes) {
        const FramePtr frame = make(f.code, size[0], size[1]);
        ASSERT_NE(frame, nullptr);
        // The registry works the size out from the description alone, the frame reports its own,
        // so a rounding rule changed on one side shows up here.
        EXPECT_EQ(rawFrameSize(f, size[0], size[1]), frame->getDataSize())
            << f.name << " at " << size[0] << "x" << size[1];
        EXPECT_EQ(f.bitsPerSample, frame->getBitsPerSample());
        EXPECT_EQ(f.sampleType, frame->getDataType());
        EXPECT_EQ(f.colorSpace, frame->getColorSpace());
        // The color space has a third source, the lookup by code, which must agree with the other
        // two.
        EXPECT_EQ(f.colorSpace, getFrameTypeColorSpace(f.code));
        // Everything but monochrome has three bands, Bayer and YUV included, however few bytes the
        // raw pixel takes.
        EXPECT_EQ(frame->getDims()->bands, f.family == FormatFamily::Monochrome ? 1u : 3u);
    }
}

// The format names become test names, so they have to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Registry, RegistryRow, ::testing::ValuesIn(allFormats()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatRegistry, MatchesTheCoreFormatList) {
    // Equal lengths, distinct registry names and a successful lookup of each expected code
    // together rule out a missing, extra or doubled row; no one of these checks does so alone.
    ASSERT_EQ(allFormats().size(), std::size(qfk_test::kAllFormats));
    std::set<std::string> names;
    for (const FormatDescription& f : allFormats()) names.insert(f.name);
    EXPECT_EQ(names.size(), std::size(qfk_test::kAllFormats));
    for (const qfk_test::ExpectedFormat& expected : qfk_test::kAllFormats) {
        const FormatDescription* f = findFormat(static_cast<std::int32_t>(expected.code));
        ASSERT_NE(f, nullptr) << expected.name;
        EXPECT_STREQ(f->name, expected.name);
        EXPECT_EQ(f->bitsPerSample, expected.bitsPerSample) << expected.name;
        EXPECT_EQ(f->sampleType, expected.dataType) << expected.name;
        EXPECT_EQ(f->packedSamples, expected.sizeRule == qfk_test::SizeRule::Packed)
            << expected.name;
        // Odd in both directions, so formats that group pixels across or down have to round up.
        EXPECT_EQ(rawFrameSize(*f, 77, 21), qfk_test::expectedDataSize(expected, 77, 21))
            << expected.name;
    }
}

// findFormat accepts exactly the codes the factory builds a frame for:
// every low byte with and without bits 8 and 9, a few higher patterns,
// and several values of the bits that the parametrised families ignore.
TEST(FormatRegistry, FindsExactlyTheCodesTheFactoryAccepts) {
    constexpr std::uint32_t kFamilyBytes[] = {0x11, 0x01, 0x02, 0x03, 0x04, 0x05,
                                              0x06, 0x07, 0x00, 0x08, 0x12, 0xFF};
    constexpr std::uint32_t kMiddles[] = {0x00, 0x01, 0x03, 0x80, 0xFF};
    constexpr std::uint32_t kHighLows[] = {0x0800, 0x1001, 0x8000, 0x8003, 0xFF00, 0xFFFF};
    int found = 0;
    for (const std::uint32_t family : kFamilyBytes)
        for (const std::uint32_t middle : kMiddles)
            for (std::uint32_t low = 0; low < 0x400 + std::size(kHighLows); ++low) {
                // Past 0x3FF the counter turns into an index: 0x400 picks 0x0800 and 0x405 picks
                // 0xFFFF. With 12 families and 5 middle bytes that makes 61800 codes.
                const std::uint32_t bits = low < 0x400 ? low : kHighLows[low - 0x400];
                // Family 0x03, middle 0x00 and bits 0x001 give 0x03000001, which is
                // YUVPACKED_UYVY. Family 0xFF sets the sign bit, so those codes are negative.
                const auto code = static_cast<std::int32_t>(family << 24 | middle << 16 | bits);
                const FormatDescription* f = findFormat(code);
                const FramePtr frame = make(code, 2, 2);
                // Fails both when the registry knows a code the factory refuses and when the
                // factory builds a frame the registry cannot describe.
                ASSERT_EQ(f != nullptr, frame != nullptr) << std::hex << code;
                if (f == nullptr) continue;
                ++found;
                // The description is that of the code with its ignored bits
                // cleared: the same format as the frame's.
                EXPECT_EQ(static_cast<std::uint32_t>(f->code) >> 24, family);
                EXPECT_EQ(f->bitsPerSample, frame->getBitsPerSample());
                EXPECT_EQ(rawFrameSize(*f, 2, 2), frame->getDataSize());
            }
    // Codes that differ only in ignored bits are each counted, so the total must exceed the number
    // of formats; it also shows that the sweep did not simply find nothing.
    EXPECT_GT(found, static_cast<int>(std::size(qfk_test::kAllFormats)));
}

TEST(FormatRegistry, IgnoredBitsFindTheSameFormat) {
    // In this family bits 16 to 23 are ignored, here 0xAB and 0xFF in the next line, while 0x100
    // still picks the bottom-up row.
    EXPECT_STREQ(findFormat(0x01AB0005)->name, "RGB24_XBGR8");
    EXPECT_STREQ(findFormat(0x01FF0105)->name, "RGB24_XBGR8_BOTTOMUP");
    EXPECT_STREQ(findFormat(0x05000108)->name, "RGB16_LBGR10_BOTTOMUP");
    EXPECT_STREQ(findFormat(0x02000105)->name, "RGB24PLANAR_10_LE");  // no row order bit
    // Both the 0xFF in the middle and the 0x100 bit are ignored here.
    EXPECT_STREQ(findFormat(0x07FF0101)->name, "YUVHYBRID_NV12");
    // From here on, bits that are not ignored have no matching row, so the lookup must give null
    // and not a nearby format.
    EXPECT_EQ(findFormat(0x11010118), nullptr);  // no bottom-up packed frame
    EXPECT_EQ(findFormat(0x1101000A), nullptr);
    EXPECT_EQ(findFormat(0x11010023), nullptr);
    EXPECT_EQ(findFormat(0x01000012), nullptr);
    EXPECT_EQ(findFormat(0x03000007), nullptr);
    EXPECT_EQ(findFormat(0x0603001C), nullptr);
    EXPECT_EQ(findFormat(0), nullptr);
}

TEST(FormatRegistry, ParsesNamesAndHexCodes) {
    struct Case {
        const char* text;
        const char* name;  // null: not a format
    };
    // Names match in any letter case but only as a whole, so a trailing space or letter fails. Hex
    // needs the 0x or 0X prefix and at least one digit; seven digits pass, nine do not. The
    // decimal entry equals 0x11010000.
    const Case cases[] = {
        {"BAYER12_PACKED_GRBG", "BAYER12_PACKED_GRBG"},
        {"mono12_packed", "MONO12_PACKED"},
        {"Rgb24_Bgr8_BottomUp", "RGB24_BGR8_BOTTOMUP"},
        {"0x06030018", "BAYER12_PACKED_GRBG"},
        {"0X01ab0005", "RGB24_XBGR8"},
        {"0x3000001", "YUVPACKED_UYVY"},
        {"0x11010023", nullptr},
        {"0x", nullptr},
        {"0xZZ", nullptr},
        {"0x123456789", nullptr},
        {"0x-1", nullptr},
        {"MONO8", nullptr},
        {"MONO8_TOPDOWN ", nullptr},
        {"MONO8_TOPDOWNX", nullptr},
        {"", nullptr},
        {"285278208", nullptr},  // decimal codes are not accepted
    };
    for (const Case& c : cases) {
        const FormatDescription* f = parseFormat(c.text);
        if (c.name == nullptr) {
            EXPECT_EQ(f, nullptr) << c.text;
        } else {
            // Has to stop the test, as the next line reads through the pointer.
            ASSERT_NE(f, nullptr) << c.text;
            EXPECT_STREQ(f->name, c.name);
        }
    }
    // Kept out of the table because there a null name means rejection and the text is printed on
    // failure.
    EXPECT_EQ(parseFormat(nullptr), nullptr);
}

// Sizes worked out by hand from the layouts.
TEST(FormatRegistry, RawSizesOfWorkedExamples) {
    // The parse result is used without a check, so each name below must be a registered one.
    const auto size = [](const char* name, int w, int h) {
        return rawFrameSize(*parseFormat(name), w, h);
    };
    // 10 rounds up to 12 in both directions: 144 luma bytes plus two chroma planes of 9.
    EXPECT_EQ(size("YUVPLANAR_YVU9", 10, 10), 162u);  // 12 x 12 luma, 3 x 3 chroma planes
    EXPECT_EQ(size("YUVPLANAR_I420", 640, 480), 640u * 480 * 3 / 2);
    // Five pixels round up to six, and each pair takes 3 bytes.
    EXPECT_EQ(size("MONO12_PACKED", 5, 1), 9u);  // three pairs
    EXPECT_EQ(size("BAYER10_PACKED_RGGB", 6, 2), 18u);
    // Nine pixels need two groups of eight, so 24 bytes a row.
    EXPECT_EQ(size("YUVPACKED_Y41P", 9, 2), 48u);  // two groups of 12 bytes a row
    // Six bytes hold four pixels, so three rows take 18.
    EXPECT_EQ(size("YUVPACKED_UYYVYY", 4, 3), 18u);
    EXPECT_EQ(size("YUVHYBRID_YYC", 5, 3), 6u * 6);  // two groups of three 6-byte lines
    EXPECT_EQ(size("YUVHYBRID_NV12", 640, 480), 640u * 480 * 3 / 2);
    // The pad byte counts: 4 bytes for each of 6 pixels.
    EXPECT_EQ(size("RGB24_XRGB8_BOTTOMUP", 3, 2), 24u);
    EXPECT_EQ(size("RGB16_LBGR10", 3, 2), 24u);
    // Three planes of 6 samples, 2 bytes each.
    EXPECT_EQ(size("RGB24PLANAR_16S_BE", 3, 2), 36u);
    EXPECT_EQ(size("MONO_DOUBLE_BE_BOTTOMUP", 3, 2), 48u);
    // A zero or negative dimension gives size 0, not a huge unsigned number.
    EXPECT_EQ(size("MONO8_TOPDOWN", 0, 5), 0u);
    EXPECT_EQ(size("MONO8_TOPDOWN", -3, 5), 0u);
    const std::int32_t huge = std::numeric_limits<std::int32_t>::max();
    // At 8 bytes a pixel the product is about 3.7e19, above the 64-bit limit of about 1.8e19, so
    // the size must stop at the maximum and not wrap to a small value.
    EXPECT_EQ(size("MONO_DOUBLE_LE_TOPDOWN", huge, huge),
              std::numeric_limits<std::uint64_t>::max());
    // One byte a pixel gives about 4.6e18, which still fits, so the exact product is expected even
    // at this extreme.
    EXPECT_EQ(size("MONO8_TOPDOWN", huge, huge), std::uint64_t{huge} * std::uint64_t{huge});
}

TEST(FormatRegistry, DescriptionsOfNotableCodes) {
    const FormatDescription& bayer = *parseFormat("BAYER12_PACKED_GRBG");
    EXPECT_EQ(bayer.family, FormatFamily::Bayer);
    // 0 is a real alignment, that of GRBG; formats without a Bayer pattern hold -1, as the
    // monochrome row below does.
    EXPECT_EQ(bayer.bayerAlignment, 0);
    EXPECT_STREQ(bayer.arrangement, "GRBG");
    EXPECT_TRUE(bayer.packedSamples);
    EXPECT_EQ(bayer.colorSpace, colorspaces::CS_RGB);

    const FormatDescription& mono = *parseFormat("MONO16_BE_BOTTOMUP");
    EXPECT_EQ(mono.rowOrder, RowOrder::BottomUp);
    EXPECT_EQ(mono.byteOrder, ByteOrder::BigEndian);
    EXPECT_EQ(mono.bayerAlignment, -1);

    const FormatDescription& rgb = *parseFormat("RGB24_BGR8_BOTTOMUP");
    EXPECT_EQ(rgb.code, 0x01000101);
    EXPECT_EQ(rgb.rowOrder, RowOrder::BottomUp);
    // One-byte samples have no byte order; RGB16_565 further down is made of 16-bit words and so
    // has one.
    EXPECT_EQ(rgb.byteOrder, ByteOrder::None);
    EXPECT_STREQ(rgb.arrangement, "B G R");

    EXPECT_TRUE(parseFormat("MONO8_INVERTED")->invertedSamples);
    EXPECT_EQ(parseFormat("RGB16_565")->byteOrder, ByteOrder::LittleEndian);
    // The number of pixels a row's width rounds up to, which is why 10 became 12 for this format
    // above and 9 became 16 for Y41P.
    EXPECT_EQ(parseFormat("YUVPLANAR_YVU9")->unitPixels, 4);
    EXPECT_EQ(parseFormat("YUVPACKED_Y41P")->unitPixels, 8);
}

}  // namespace
