// RGB16Frame: every packed-pixel layout, both row orders, against an oracle
// that packs the channels into words from the written bit positions of
// each layout (not from the frame's own masks).
#include "color/rgb16_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rgb_test_support.h"
#include "support/recording_allocator.h"

using namespace qovaframekit;
using namespace qovaframekit::color;
using rgbtest::Bytes;

namespace {

// ---------------------------------------------------------------------------
// The oracle

// A field of the word: channel (0 R, 1 G, 2 B), its highest bit, its width
// and which part of the channel value it holds (in the split layouts the
// upper 8 and the lower 2 bits of a 10-bit value lie apart).
enum class Part { Whole, Upper8, Lower2 };

// Bits are counted from bit 0 of the word as a little-endian number, so the lowest bit of a field
// is highestBit - width + 1. Green of 565, {1, 10, 6}, covers bits 10..5.
struct Field {
    int channel;
    int highestBit;
    int width;
    Part part;
};

struct PackedFormat {
    const char* name;
    frametypes::FRAMETYPE code;
    int wordBytes;
    std::vector<Field> fields;  // the bits of no field are unused

    // The low byte of the frame type code is the layout number. The same number goes to the
    // RGB16Frame constructor and indexes rgb16::layouts, so a table entry with the wrong code
    // would test another layout.
    int layout() const { return code & 0xFF; }
    // Bits of a delivered sample, not of the stored channel: the 4, 5 and 6 bit channels of 16-bit
    // words all come out as 8-bit samples, those of 32-bit words as 10-bit ones.
    int bitsPerSample() const { return wordBytes == 2 ? 8 : 10; }
    int sampleBytes() const { return wordBytes / 2; }
    // Adds up the fields of the channel, so a split channel counts as 8 + 2 = 10 bits and green of
    // 565 as 6.
    int widthOf(int channel) const {
        int bits = 0;
        for (const Field& f : fields)
            if (f.channel == channel) bits += f.width;
        return bits;
    }
};

Field whole(int channel, int highestBit, int width) {
    return {channel, highestBit, width, Part::Whole};
}
Field upper8(int channel, int highestBit) {
    return {channel, highestBit, 8, Part::Upper8};
}
Field lower2(int channel, int highestBit) {
    return {channel, highestBit, 2, Part::Lower2};
}

// Built once on the first call and kept until the program ends, so the reference stays valid. The
// suite further down is instantiated from this list, and the tests that loop over all formats read
// it too; a layout added here is covered by both.
const std::vector<PackedFormat>& packedFormats() {
    using namespace frametypes;
    static const std::vector<PackedFormat> formats = {
        // 16-bit words, named from the most significant used bit down
        {"555", RGB16_555, 2, {whole(0, 14, 5), whole(1, 9, 5), whole(2, 4, 5)}},
        {"565", RGB16_565, 2, {whole(0, 15, 5), whole(1, 10, 6), whole(2, 4, 5)}},
        {"444", RGB16_444, 2, {whole(0, 11, 4), whole(1, 7, 4), whole(2, 3, 4)}},
        // 32-bit words, fields listed from bit 31 down
        {"X2R10G10B10",
         RGB16_X2R10G10B10,
         4,
         {whole(0, 29, 10), whole(1, 19, 10), whole(2, 9, 10)}},
        {"X2B10G10R10",
         RGB16_X2B10G10R10,
         4,
         {whole(2, 29, 10), whole(1, 19, 10), whole(0, 9, 10)}},
        {"R10G10B10X2",
         RGB16_R10G10B10X2,
         4,
         {whole(0, 31, 10), whole(1, 21, 10), whole(2, 11, 10)}},
        {"B10G10R10X2",
         RGB16_B10G10R10X2,
         4,
         {whole(2, 31, 10), whole(1, 21, 10), whole(0, 11, 10)}},
        // bytes 0, 1, 2 the upper bits of R, G, B; bits 31..26 their low bits
        {"RGBL10",
         RGB16_RGBL10,
         4,
         {upper8(0, 7), upper8(1, 15), upper8(2, 23), lower2(0, 31), lower2(1, 29), lower2(2, 27)}},
        // byte 0 bits 1..0, 3..2, 5..4 the low bits of R, G, B; bytes 1, 2, 3
        // the upper bits of B, G, R
        {"LBGR10",
         RGB16_LBGR10,
         4,
         {lower2(0, 1), lower2(1, 3), lower2(2, 5), upper8(2, 15), upper8(1, 23), upper8(0, 31)}},
    };
    return formats;
}

// The word holding the channel values (each at its channel's width); the
// unused bits are taken from `junk`.
std::uint32_t pack(const PackedFormat& format, const std::uint32_t (&value)[3],
                   std::uint32_t junk) {
    // `used` gathers the bits that belong to some field while the word is built, so that the junk
    // can go into exactly the remaining ones.
    std::uint32_t used = 0, word = 0;
    for (const Field& f : format.fields) {
        std::uint32_t part = value[f.channel];
        // Only the upper part needs a shift, because the mask below already cuts Lower2 down to
        // the two lowest bits. The 10-bit value 0x2A5 splits into the upper part 0xA9 and the
        // lower part 1.
        if (f.part == Part::Upper8) part >>= 2;
        const std::uint32_t ones = (1u << f.width) - 1;
        const int lowestBit = f.highestBit - f.width + 1;
        word |= (part & ones) << lowestBit;
        used |= ones << lowestBit;
    }
    // Keeps the junk of a 16-bit word within 16 bits. The preview test compares the returned value
    // itself with a stored 555 word, and junk above bit 15 would make the two differ.
    const std::uint32_t wordMask = format.wordBytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    return word | (junk & ~used & wordMask);
}

// What a channel value delivers: 16-bit words put it at the top of a byte.
std::uint32_t delivered(const PackedFormat& format, int channel, std::uint32_t value) {
    // The bits below the channel are zero, not a repetition of its top bits: a full 5-bit channel
    // gives 31 << 3 = 248, a full 6-bit one 63 << 2 = 252 and a full 4-bit one 15 << 4 = 240.
    // Ten-bit values pass unchanged.
    return format.wordBytes == 2 ? value << (8 - format.widthOf(channel)) : value;
}

// The different factors for channel, row and column make a swapped channel or a transposed picture
// visible. Without the 0x155 term the values of a 5 x 3 picture would stay below 120 and leave the
// top bits of a 10-bit channel at zero. Channel 1 at x = 2, y = 1 gives 37 + 11 + 10 + 3 = 61 in
// 565 and 61 + 341 = 402 in a 10-bit layout.
std::uint32_t knownValue(const PackedFormat& format, int c, int x, int y) {
    const int bits = format.widthOf(c);
    return (37u * c + 11u * y + 5u * x + 3u + (bits == 10 ? 0x155u * c : 0u)) & ((1u << bits) - 1);
}

constexpr std::uint32_t kJunk = 0xFFFFFFFF;  // unused bits set: never delivered

// Stores the part of the endless known picture whose top-left pixel is (left, top). Rows are
// packed without padding between them, and the unused bits of each word are set.
Bytes encode(const PackedFormat& format, int width, int height, bool bottomUp, int left = 0,
             int top = 0) {
    Bytes raw(static_cast<std::size_t>(width) * height * format.wordBytes);
    for (int y = 0; y < height; ++y) {
        // y counts picture rows from the top. In a bottom-up image of height 3, picture row 0 is
        // stored as row 2.
        const int stored = bottomUp ? height - 1 - y : y;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v[3] = {knownValue(format, 0, x + left, y + top),
                                        knownValue(format, 1, x + left, y + top),
                                        knownValue(format, 2, x + left, y + top)};
            rgbtest::putLittleEndian(
                &raw[(static_cast<std::size_t>(stored) * width + x) * format.wordBytes],
                pack(format, v, kJunk), format.wordBytes);
        }
    }
    return raw;
}

// Builds the planes R, G, B one after the other, each column by column from the top: sample (x, y)
// has index x * height + y, so with height 3 the pixel (2, 1) is sample 7 of its plane. The row
// order of the stored image plays no part, since both orders must deliver the same planes.
Bytes expectedPlanes(const PackedFormat& format, int width, int height, int left = 0, int top = 0) {
    const int sampleBytes = format.sampleBytes();
    const std::size_t planeBytes = static_cast<std::size_t>(width) * height * sampleBytes;
    Bytes planes(3 * planeBytes);
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
                rgbtest::putLittleEndian(
                    &planes[c * planeBytes +
                            (static_cast<std::size_t>(x) * height + y) * sampleBytes],
                    delivered(format, c, knownValue(format, c, x + left, y + top)), sampleBytes);
    return planes;
}

// Passes a list of one buffer, which receives the three planes back to back. The buffer starts as
// 0xEE, so a delivery that writes nothing or stops short leaves those bytes to be seen in the
// comparison.
Bytes deliver(IFrame& frame, std::size_t bytes) {
    Bytes out(bytes, 0xEE);
    std::vector<void*> buffers{out.data()};
    frame.fillWorkingBuffer(buffers);
    return out;
}

std::unique_ptr<RGB16Frame> frameWith(const PackedFormat& format, int width, int height,
                                      bool bottomUp, const Bytes& raw) {
    auto frame = std::make_unique<RGB16Frame>(width, height, format.layout(), bottomUp);
    frame->copyDataIn(raw.data());
    return frame;
}

// ---------------------------------------------------------------------------

class Rgb16Layouts : public ::testing::TestWithParam<std::tuple<PackedFormat, bool>> {
protected:
    const PackedFormat& format() const { return std::get<0>(GetParam()); }
    bool bottomUp() const { return std::get<1>(GetParam()); }
};

// Checks the same picture by three routes: one buffer for all planes, one buffer per plane, and
// the scalar reference called directly. Width and height are odd and unequal, so mixing them up
// changes the result.
TEST_P(Rgb16Layouts, DeliversTheKnownPicture) {
    const int width = 5, height = 3;
    const Bytes raw = encode(format(), width, height, bottomUp());
    const Bytes expected = expectedPlanes(format(), width, height);
    auto frame = frameWith(format(), width, height, bottomUp(), raw);
    EXPECT_EQ(frame->getColorSpace(), colorspaces::CS_RGB);
    EXPECT_EQ(frame->getDataType(), format().wordBytes == 2 ? DT_UINT8 : DT_UINT16);
    EXPECT_EQ(frame->getBitsPerSample(), format().bitsPerSample());
    EXPECT_EQ(frame->getDataSize(), raw.size());
    EXPECT_EQ(frame->getDims()->width, 5u);
    EXPECT_EQ(frame->getDims()->height, 3u);
    EXPECT_EQ(frame->getDims()->bands, 3u);
    EXPECT_EQ(deliver(*frame, expected.size()), expected);

    // Each plane is a third of the expected bytes: 15 for 16-bit words, 30 for 32-bit words in
    // this 5 x 3 picture.
    const std::size_t planeBytes = expected.size() / 3;
    Bytes r(planeBytes), g(planeBytes), b(planeBytes);
    std::vector<void*> three{r.data(), g.data(), b.data()};
    frame->fillWorkingBuffer(three);
    Bytes joined = r;
    joined.insert(joined.end(), g.begin(), g.end());
    joined.insert(joined.end(), b.begin(), b.end());
    EXPECT_EQ(joined, expected);

    // The reference is checked against the oracle here because the random-image test further down
    // trusts it as the expected result.
    Bytes reference(expected.size());
    deliverRgb16Scalar(
        rgb16::layouts[static_cast<std::size_t>(format().layout())],
        {raw.data(), width, height, bottomUp()},
        {{reference.data(), reference.data() + planeBytes, reference.data() + 2 * planeBytes}});
    EXPECT_EQ(reference, expected);
}

// 16-bit words preview as a 16-bit DIB in 5-5-5, 32-bit words as a 24-bit DIB in B, G, R order.
// Rows are padded to a multiple of 4 bytes, and the pad bytes must keep what the caller had in
// them.
TEST_P(Rgb16Layouts, PreviewRowsBottomFirst) {
    const int width = 5, height = 3;
    const Bytes raw = encode(format(), width, height, bottomUp());
    auto frame = frameWith(format(), width, height, bottomUp(), raw);
    const bool sixteen = format().wordBytes == 2;
    const int stride = sixteen ? 12 : 16;  // 10 + 2 pad bytes, 15 + 1
    ASSERT_EQ(frame->getDIBSize(), stride * height);
    BitmapInfoHeader header;
    // Filled with a nonzero pattern so that a header field left unset fails the checks for zero
    // below.
    std::memset(&header, 0x77, sizeof header);
    Bytes dib(static_cast<std::size_t>(stride) * height, 0xCD);
    frame->writeDIB(&header, dib.data());
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, width);
    EXPECT_EQ(header.biHeight, height);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, sixteen ? 16 : 24);
    EXPECT_EQ(header.biCompression, 0u);
    EXPECT_EQ(header.biClrImportant, 0u);

    for (int k = 0; k < height; ++k) {
        // Row 0 of the DIB is the bottom row of the picture, whichever way the frame was stored.
        const int y = height - 1 - k;
        const unsigned char* row = &dib[static_cast<std::size_t>(k) * stride];
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v[3] = {knownValue(format(), 0, x, y),
                                        knownValue(format(), 1, x, y),
                                        knownValue(format(), 2, x, y)};
            if (sixteen) {
                // 5-5-5: 555 as stored (bit 15 too), 565 without green's
                // lowest bit, 444 each channel one bit up
                std::uint32_t expected;
                if (std::string(format().name) == "555") {
                    expected = pack(format(), v, kJunk);
                } else {
                    // Brings a channel to 5 bits: the 6-bit green of 565 loses its lowest bit (63
                    // becomes 31), a 4-bit channel moves up by one (15 becomes 30).
                    const auto to5 = [&](int c) {
                        const int bits = format().widthOf(c);
                        return bits >= 5 ? v[c] >> (bits - 5) : v[c] << (5 - bits);
                    };
                    expected = to5(0) << 10 | to5(1) << 5 | to5(2);
                }
                EXPECT_EQ(rgbtest::getLittleEndian(row + 2 * x, 2), expected) << x << "," << y;
            } else {
                // B, G, R: the upper 8 bits of each 10-bit channel
                EXPECT_EQ(row[3 * x], v[2] >> 2) << x << "," << y;
                EXPECT_EQ(row[3 * x + 1], v[1] >> 2) << x << "," << y;
                EXPECT_EQ(row[3 * x + 2], v[0] >> 2) << x << "," << y;
            }
        }
        // The bytes from the last pixel to the end of the row: two for 16-bit pixels (10 and 11),
        // one for 24-bit pixels (15).
        for (int i = width * (sixteen ? 2 : 3); i < stride; ++i) EXPECT_EQ(row[i], 0xCD);
    }
}

// Cuts columns 3..7 and rows 2..4 out of an 11 x 9 picture. The offset counts from the top of the
// picture in both row orders: bottom-up, picture rows 2..4 are the stored rows 6..4, so the copy
// has to convert `top` before it picks rows.
TEST_P(Rgb16Layouts, RegionAtOddOffsetsComesFromThePictureThere) {
    const int sourceWidth = 11, sourceHeight = 9, left = 3, top = 2;
    const Bytes source = encode(format(), sourceWidth, sourceHeight, bottomUp());
    RGB16Frame frame(5, 3, format().layout(), bottomUp());
    frame.copyRegionIn(source.data(), sourceWidth, sourceHeight, left, top);
    EXPECT_EQ(deliver(frame, expectedPlanes(format(), 5, 3).size()),
              expectedPlanes(format(), 5, 3, left, top));
}

// Compares the fast delivery with the scalar reference for each combination of size, kernel set
// and blocking. Random words also fill the unused bits, so a kernel that lets them through is
// caught.
TEST_P(Rgb16Layouts, FastPathsMatchTheReferenceOnRandomImages) {
    const Rgb16Layout& layout = rgb16::layouts[static_cast<std::size_t>(format().layout())];
    std::vector<rgbtest::Size> sizes = rgbtest::awkwardSizes();
    sizes.push_back({1024 + 13, 768 + 7});
    // Around the AVX2 strips (64 stored bytes) and their tiles (8 columns
    // by 32 or 16 rows), and past the rows they ask for ahead.
    for (const rgbtest::Size size :
         {rgbtest::Size{32, 32}, rgbtest::Size{31, 97}, rgbtest::Size{33, 64},
          rgbtest::Size{65, 31}, rgbtest::Size{47, 15}, rgbtest::Size{40, 131}})
        sizes.push_back(size);
    std::vector<KernelSet> kernels{KernelSet::Scalar, KernelSet::Sse2};
#if QFK_X86_64
    // Running AVX2 instructions on a processor without them would end the program, so this kernel
    // set joins the list only after asking the processor. Elsewhere the test still covers the
    // other two sets.
    if (__builtin_cpu_supports("avx2")) kernels.push_back(KernelSet::Avx2);
#endif
    // Fixed start and one step per size: each image differs from the others, yet a failing one
    // comes out the same on the next run.
    std::uint32_t seed = 21;
    for (const rgbtest::Size& size : sizes) {
        const std::size_t pixels = static_cast<std::size_t>(size.width) * size.height;
        const rgbtest::GuardedBuffer raw(rgbtest::randomBytes(pixels * layout.wordBytes, seed++));
        const std::size_t planeBytes = pixels * static_cast<std::size_t>(layout.sampleBytes());
        const PackedImage image{raw.data(), size.width, size.height, bottomUp()};
        // Worked out once per size, as neither the kernel nor the blocking may change the result.
        Bytes reference(3 * planeBytes);
        deliverRgb16Scalar(
            layout, image,
            {{reference.data(), reference.data() + planeBytes, reference.data() + 2 * planeBytes}});
        for (const KernelSet kernel : kernels) {
            for (const ColorBlocking& blocking :
                 {ColorBlocking{}, forcedColorBlocking(7, 5), forcedColorBlocking(256, 64)}) {
                // New planes for each combination, so correct bytes left by an earlier run cannot
                // hide samples that this one skips.
                rgbtest::GuardedPlanes fast(planeBytes);
                deliverRgb16Fast(format().layout(), image, {fast.pointers()}, blocking, kernel);
                ASSERT_EQ(fast.joined(), reference)
                    << rgbtest::sizeName(size) << " kernel " << static_cast<int>(kernel)
                    << " blocks " << blocking.blockColumns;
            }
        }
    }
}

// Sets the cache sizes by hand, so the frame is blocked whatever the processor running the test
// has. Both deliveries come from the same frame and the same stored data; only the order of the
// walk differs.
TEST_P(Rgb16Layouts, BlockedAndUnblockedAgreeAt1024x768) {
    const int width = 1024, height = 768;
    const Bytes raw =
        rgbtest::randomBytes(static_cast<std::size_t>(width) * height * format().wordBytes, 77);
    auto frame = frameWith(format(), width, height, bottomUp(), raw);
    const std::size_t bytes = 3 * static_cast<std::size_t>(width) * height * format().sampleBytes();
    frame->setBlocking(chooseColorBlocking(width, height, L1Cache{64, 32768}));
    // Without this check the test could compare an unblocked delivery with itself and pass.
    ASSERT_TRUE(frame->blocking().blocked);
    const Bytes blocked = deliver(*frame, bytes);
    frame->setBlocking(ColorBlocking{});
    EXPECT_EQ(deliver(*frame, bytes), blocked);
}

// Nine layouts in two row orders make 18 instances of each test above.
INSTANTIATE_TEST_SUITE_P(AllLayouts, Rgb16Layouts,
                         ::testing::Combine(::testing::ValuesIn(packedFormats()),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<PackedFormat, bool>>& info) {
                             // Builds names such as L565_BottomUp. They must be unique and consist
                             // of letters, digits and underscores.
                             return std::string("L") + std::get<0>(info.param).name +
                                    (std::get<1>(info.param) ? "_BottomUp" : "_TopDown");
                         });

// ---------------------------------------------------------------------------
// Single words with known answers

struct Rgb {
    unsigned r, g, b;
    // Lets EXPECT_EQ compare all three samples at once.
    bool operator==(const Rgb&) const = default;
};

// Sends one word through a 1 x 1 frame, where each plane is a single sample and the row order
// makes no difference. Layouts 0 to 2 are the 16-bit ones, the later ones have 32-bit words.
Rgb deliverWord(int layout, std::uint32_t word) {
    const int wordBytes = layout <= 2 ? 2 : 4;
    Bytes raw(static_cast<std::size_t>(wordBytes));
    rgbtest::putLittleEndian(raw.data(), word, wordBytes);
    RGB16Frame frame(1, 1, layout, false);
    frame.copyDataIn(raw.data());
    const int sampleBytes = wordBytes / 2;
    const Bytes out = deliver(frame, 3 * static_cast<std::size_t>(sampleBytes));
    return {rgbtest::getLittleEndian(&out[0], sampleBytes),
            rgbtest::getLittleEndian(&out[sampleBytes], sampleBytes),
            rgbtest::getLittleEndian(&out[2 * sampleBytes], sampleBytes)};
}

// Words and answers written out by hand, so they also check what the oracle above takes for
// granted. Samples of 16-bit words sit at the top of a byte, so full channels read 248, 252 or 240
// and not 255.
TEST(Rgb16Frame, KnownWordsDeliverKnownSamples) {
    EXPECT_EQ(deliverWord(1, 0xFFFF), (Rgb{248, 252, 248}));  // 565
    EXPECT_EQ(deliverWord(1, 0xF800), (Rgb{248, 0, 0}));
    EXPECT_EQ(deliverWord(0, 0x8000), (Rgb{0, 0, 0}));  // 555 ignores bit 15
    EXPECT_EQ(deliverWord(0, 0x7FFF), (Rgb{248, 248, 248}));
    EXPECT_EQ(deliverWord(2, 0x0FFF), (Rgb{240, 240, 240}));         // 444
    EXPECT_EQ(deliverWord(3, 0x3FFFFFFF), (Rgb{1023, 1023, 1023}));  // X2R10G10B10
    EXPECT_EQ(deliverWord(3, 0xC0000000), (Rgb{0, 0, 0}));
    EXPECT_EQ(deliverWord(5, 0x00000003), (Rgb{0, 0, 0}));  // R10G10B10X2 ignores 1..0
    EXPECT_EQ(deliverWord(5, 0xFFFFFFFC), (Rgb{1023, 1023, 1023}));
    EXPECT_EQ(deliverWord(4, 0x000003FF), (Rgb{1023, 0, 0}));  // X2B10G10R10: R lowest
    EXPECT_EQ(deliverWord(6, 0x00000FFC), (Rgb{1023, 0, 0}));  // B10G10R10X2
    // RGBL10 bytes (FF, 00, 00, C0): R = 1023; LBGR10 bytes (03, 00, 00, FF): R = 1023
    EXPECT_EQ(deliverWord(7, 0xC00000FF), (Rgb{1023, 0, 0}));
    // Byte 3 holds the upper bits of R and byte 0 its lower two: 0xFF << 2 | 3 = 1023.
    EXPECT_EQ(deliverWord(8, 0xFF000003), (Rgb{1023, 0, 0}));
    // the low bits alone: RGBL10 bits 29..28 are G's, LBGR10 bits 5..4 are B's
    EXPECT_EQ(deliverWord(7, 0x30000000), (Rgb{0, 3, 0}));
    EXPECT_EQ(deliverWord(8, 0x00000030), (Rgb{0, 0, 3}));
}

// Returns the whole preview of a one-row frame that repeats the word, pad bytes included; those
// still hold 0xCD if the frame left them alone.
Bytes previewOfWord(int layout, std::uint32_t word, int width = 1) {
    const int wordBytes = layout <= 2 ? 2 : 4;
    Bytes raw(static_cast<std::size_t>(wordBytes) * width);
    for (int x = 0; x < width; ++x) rgbtest::putLittleEndian(&raw[x * wordBytes], word, wordBytes);
    RGB16Frame frame(width, 1, layout, false);
    frame.copyDataIn(raw.data());
    BitmapInfoHeader header;
    Bytes dib(static_cast<std::size_t>(frame.getDIBSize()), 0xCD);
    frame.writeDIB(&header, dib.data());
    return dib;
}

TEST(Rgb16Frame, KnownWordsPreviewAsKnownPixels) {
    EXPECT_EQ(previewOfWord(1, 0xFFFF), (Bytes{0xFF, 0x7F, 0xCD, 0xCD}));  // 565 -> 0x7FFF
    EXPECT_EQ(previewOfWord(0, 0x8001), (Bytes{0x01, 0x80, 0xCD, 0xCD}));  // 555 as stored
    // Each channel is 15 << 1 = 30, and 30 << 10 | 30 << 5 | 30 = 0x7BDE, stored low byte first.
    EXPECT_EQ(previewOfWord(2, 0x0FFF), (Bytes{0xDE, 0x7B, 0xCD, 0xCD}));  // 444: 11110 each
    // width 3 of 16-bit words: rows of 8 bytes, the last two left alone
    EXPECT_EQ(previewOfWord(1, 0x0000, 3), (Bytes{0, 0, 0, 0, 0, 0, 0xCD, 0xCD}));
    // width 5 of 32-bit words: rows of 16 bytes, 15 of pixels
    const Bytes wide = previewOfWord(3, 0x3FF00000, 5);  // R = 1023 only
    // Stops here if the row is not 16 bytes long, since the checks below read up to byte 15.
    ASSERT_EQ(wide.size(), 16u);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ((Bytes{wide[3 * x], wide[3 * x + 1], wide[3 * x + 2]}), (Bytes{0, 0, 0xFF}));
    EXPECT_EQ(wide[15], 0xCD);
    // RGBL10: bytes 2, 1, 0 as B, G, R
    EXPECT_EQ(previewOfWord(7, 0xFF332211), (Bytes{0x33, 0x22, 0x11, 0xCD}));
    // LBGR10: bytes 1, 2, 3 as B, G, R (the pixels are written, mirroring RGBL10)
    EXPECT_EQ(previewOfWord(8, 0x332211FF), (Bytes{0x11, 0x22, 0x33, 0xCD}));
}

TEST(Rgb16Frame, BottomUpFrameDeliversLastStoredRowFirstAndPreviewsInStoredOrder) {
    // 1 x 2 RGB16_555, stored rows: 0x001F (blue, the bottom row), 0x7C00 (red, the top row)
    const Bytes raw = {0x1F, 0x00, 0x00, 0x7C};
    RGB16Frame frame(1, 2, 0, true);
    frame.copyDataIn(raw.data());
    // column 0: R (top, bottom), G, B
    EXPECT_EQ(deliver(frame, 6), (Bytes{248, 0, 0, 0, 0, 248}));
    BitmapInfoHeader header;
    // Two rows of 4 bytes, each one 16-bit pixel and two pad bytes.
    Bytes dib(8, 0xCD);
    frame.writeDIB(&header, dib.data());
    EXPECT_EQ(dib, (Bytes{0x1F, 0x00, 0xCD, 0xCD, 0x00, 0x7C, 0xCD, 0xCD}));
}

// Before copyDataIn, neither delivery nor preview may touch the caller's memory, and that includes
// the header. The buffers have the size a filled frame would need: 3 x 2 x 3 samples of one byte,
// and two preview rows of 8 bytes.
TEST(Rgb16Frame, FrameWithoutDataWritesNothing) {
    RGB16Frame frame(3, 2, 1, false);
    Bytes out(18, 0xEE);
    std::vector<void*> one{out.data()};
    frame.fillWorkingBuffer(one);
    BitmapInfoHeader header;
    std::memset(&header, 0x77, sizeof header);
    Bytes dib(16, 0xCD);
    frame.writeDIB(&header, dib.data());
    EXPECT_EQ(out, Bytes(18, 0xEE));
    EXPECT_EQ(dib, Bytes(16, 0xCD));
    EXPECT_EQ(header.biSize, 0x77777777u);
}

// Delivery straight from a caller's image leaves the buffer alone for both values of the last
// argument. RGB24Frame differs: there 0 gives column-major planes and 1 gives row-major pixels.
TEST(Rgb16Frame, RowMajorRequestWritesNothing) {
    RGB16Frame frame(2, 2, 1, false);
    const Bytes raw(8, 0xFF);
    Bytes out(12, 0xEE);
    std::vector<void*> one{out.data()};
    frame.fillWorkingBufferFrom(one, raw.data(), 1);
    frame.fillWorkingBufferFrom(one, raw.data(), 0);
    EXPECT_EQ(out, Bytes(12, 0xEE));
}

// The layouts run from 0 to 8, so 9 is the first number past the end and -1 the last one before
// the start.
TEST(Rgb16Frame, UnknownLayoutIsRejected) {
    EXPECT_THROW(RGB16Frame(2, 2, 9, false), std::invalid_argument);
    EXPECT_THROW(RGB16Frame(2, 2, -1, true), std::invalid_argument);
}

// Applies the same rule to the same machine's cache, so the test holds on any processor, also
// where no cache size is reported. A width of 1023 falls below the limit and stays unblocked with
// any cache.
TEST(Rgb16Frame, TakesBlockingFromTheMachineCache) {
    const ColorBlocking expected = chooseColorBlocking(1024, 768, queryL1Cache());
    EXPECT_EQ(RGB16Frame(1024, 768, 1, false).blocking().blocked, expected.blocked);
    EXPECT_EQ(RGB16Frame(1024, 768, 1, false).blocking().blockColumns, expected.blockColumns);
    EXPECT_FALSE(RGB16Frame(1023, 768, 1, false).blocking().blocked);
}

TEST(Rgb16Frame, ReturnedDataInItsOwnTypeIsTheDelivery) {
    const int width = 5, height = 3;
    for (const PackedFormat& format : packedFormats()) {
        // The encoded bytes are a temporary that is gone after this statement, so the delivery
        // below depends on copyDataIn having taken its own copy.
        auto frame = frameWith(format, width, height, false, encode(format, width, height, false));
        qfk_test::RecordingAllocator allocator;
        FrameDims record{0, 0, 0};
        FrameDims* dims = &record;
        void* result = nullptr;
        // The result and the dimensions come back through the two pointers. The record starts at
        // zero, so a band count of 3 can only have been written by the call.
        frame->getReturnedData(&result, &dims, colorspaces::CS_RGB, nullptr, 0, &allocator);
        const Bytes expected = expectedPlanes(format, width, height);
        ASSERT_NE(result, nullptr) << format.name;
        // Exactly one allocation, of the size of the three planes: a scratch buffer taken from the
        // caller's allocator would show up here.
        EXPECT_EQ(allocator.allocatedBytes(), std::vector<std::uint64_t>{expected.size()})
            << format.name;
        // The frame must not release the result itself; it belongs to the caller, who gives it
        // back at the end of the loop.
        EXPECT_EQ(allocator.deallocations(), 0u);
        EXPECT_EQ(record.bands, 3u);
        const auto* bytes = static_cast<const unsigned char*>(result);
        EXPECT_EQ(Bytes(bytes, bytes + expected.size()), expected) << format.name;
        allocator.giveBack(result);
    }
}

}  // namespace
