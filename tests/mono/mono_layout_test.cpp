// Every monochrome layout against one oracle: the test writes a known
// picture in the layout's raw form from its description (sample width, byte
// order, row order) and checks what each road delivers: column-major in the
// machine's byte order, row-major in stored byte order, and the 8-bit
// preview.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "mono/monochrome_frame.h"
#include "mono_test_support.h"

namespace {

using mono_test::Bits;
using mono_test::kUntouched;
using qovaframekit::BitmapInfoHeader;

// What a stored sample means.
enum class Kind {
    Byte,          // 8-bit, delivered as stored
    InvertedByte,  // 8-bit, delivered as 255 - v
    Word,          // unsigned, `bits` significant bits in 16-bit words
    Signed,        // two's complement of 8 x bytes bits
    Float,         // IEEE single or double
};

// One row of the table the tests run over. It describes the raw format in plain terms, and the
// oracle works from these fields without asking the frame, so the two can disagree.
struct Layout {
    std::string name;
    // A plain function pointer lets the table name a concrete class while the tests handle
    // MonochromeFrame alone; each call makes a new frame.
    std::unique_ptr<MonochromeFrame> (*make)(int width, int height);
    Kind kind;
    // Storage width, as opposed to the significant bits below: a 12-bit layout has bytes 2 and
    // bits 12. For signed and floating layouts bits is 8 x bytes.
    int bytes;  // per stored sample
    int bits;   // getBitsPerSample
    bool bigEndian;
    // True when the first stored row is the bottom row of the image.
    bool bottomUp;
    int dataType;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Layout's namespace.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const Layout& layout, std::ostream* os) {
    *os << layout.name;
}

// Its address, once Frame is given, fits Layout::make. The returned pointer converts to the base
// class.
template <class Frame>
std::unique_ptr<MonochromeFrame> make(int width, int height) {
    return std::make_unique<Frame>(width, height);
}

// Fills in what the 9- to 16-bit unsigned layouts share: two bytes per sample and DT_UINT16,
// however few of the bits are significant.
template <class Frame>
Layout word(const char* name, int bits, bool bigEndian, bool bottomUp) {
    return {name, make<Frame>, Kind::Word, 2, bits, bigEndian, bottomUp, qovaframekit::DT_UINT16};
}

// Feeds both the parameterised suite and the agreement test, so a new entry is checked by both.
// Its name becomes part of a test name and must be unique and free of characters other than
// letters, digits and underscores.
std::vector<Layout> allLayouts() {
    using namespace qovaframekit;
    // Entries are filled by position, and the two flags in a row are bigEndian, then bottomUp;
    // swapping them compiles without complaint. One-byte samples have no byte order and are
    // entered as not big-endian.
    return {
        {"8bitTopDown", make<MonochromeFrame8bitTopDown>, Kind::Byte, 1, 8, false, false, DT_UINT8},
        {"8bitBottomUp", make<MonochromeFrame8bitBottomUp>, Kind::Byte, 1, 8, false, true,
         DT_UINT8},
        {"8bitInv", make<MonochromeFrame8bitInv>, Kind::InvertedByte, 1, 8, false, false, DT_UINT8},
        word<MonochromeFrame9bitLETopDown>("9bitLETopDown", 9, false, false),
        word<MonochromeFrame10bitLETopDown>("10bitLETopDown", 10, false, false),
        word<MonochromeFrame11bitLETopDown>("11bitLETopDown", 11, false, false),
        word<MonochromeFrame12bitLETopDown>("12bitLETopDown", 12, false, false),
        word<MonochromeFrame13bitLETopDown>("13bitLETopDown", 13, false, false),
        word<MonochromeFrame14bitLETopDown>("14bitLETopDown", 14, false, false),
        word<MonochromeFrame15bitLETopDown>("15bitLETopDown", 15, false, false),
        word<MonochromeFrame16bitLETopDown>("16bitLETopDown", 16, false, false),
        word<MonochromeFrame9bitLEBottomUp>("9bitLEBottomUp", 9, false, true),
        word<MonochromeFrame10bitLEBottomUp>("10bitLEBottomUp", 10, false, true),
        word<MonochromeFrame11bitLEBottomUp>("11bitLEBottomUp", 11, false, true),
        word<MonochromeFrame12bitLEBottomUp>("12bitLEBottomUp", 12, false, true),
        word<MonochromeFrame13bitLEBottomUp>("13bitLEBottomUp", 13, false, true),
        word<MonochromeFrame14bitLEBottomUp>("14bitLEBottomUp", 14, false, true),
        word<MonochromeFrame15bitLEBottomUp>("15bitLEBottomUp", 15, false, true),
        word<MonochromeFrame16bitLEBottomUp>("16bitLEBottomUp", 16, false, true),
        word<MonochromeFrame9bitBETopDown>("9bitBETopDown", 9, true, false),
        word<MonochromeFrame10bitBETopDown>("10bitBETopDown", 10, true, false),
        word<MonochromeFrame11bitBETopDown>("11bitBETopDown", 11, true, false),
        word<MonochromeFrame12bitBETopDown>("12bitBETopDown", 12, true, false),
        word<MonochromeFrame13bitBETopDown>("13bitBETopDown", 13, true, false),
        word<MonochromeFrame14bitBETopDown>("14bitBETopDown", 14, true, false),
        word<MonochromeFrame15bitBETopDown>("15bitBETopDown", 15, true, false),
        word<MonochromeFrame16bitBETopDown>("16bitBETopDown", 16, true, false),
        word<MonochromeFrame9bitBEBottomUp>("9bitBEBottomUp", 9, true, true),
        word<MonochromeFrame10bitBEBottomUp>("10bitBEBottomUp", 10, true, true),
        word<MonochromeFrame11bitBEBottomUp>("11bitBEBottomUp", 11, true, true),
        word<MonochromeFrame12bitBEBottomUp>("12bitBEBottomUp", 12, true, true),
        word<MonochromeFrame13bitBEBottomUp>("13bitBEBottomUp", 13, true, true),
        word<MonochromeFrame14bitBEBottomUp>("14bitBEBottomUp", 14, true, true),
        word<MonochromeFrame15bitBEBottomUp>("15bitBEBottomUp", 15, true, true),
        word<MonochromeFrame16bitBEBottomUp>("16bitBEBottomUp", 16, true, true),
        {"INT8LETopDown", make<MonochromeFrameINTLETopDown<signed char, unsigned char>>,
         Kind::Signed, 1, 8, false, false, DT_INT8},
        {"INT8LEBottomUp", make<MonochromeFrameINTLEBottomUp<signed char, unsigned char>>,
         Kind::Signed, 1, 8, false, true, DT_INT8},
        {"INT16LETopDown", make<MonochromeFrameINTLETopDown<short, unsigned short>>, Kind::Signed,
         2, 16, false, false, DT_INT16},
        {"INT16LEBottomUp", make<MonochromeFrameINTLEBottomUp<short, unsigned short>>, Kind::Signed,
         2, 16, false, true, DT_INT16},
        {"INT16BETopDown", make<MonochromeFrameINTBETopDown<short, unsigned short>>, Kind::Signed,
         2, 16, true, false, DT_INT16},
        {"INT16BEBottomUp", make<MonochromeFrameINTBEBottomUp<short, unsigned short>>, Kind::Signed,
         2, 16, true, true, DT_INT16},
        {"INT32LETopDown", make<MonochromeFrameINTLETopDown<int, unsigned int>>, Kind::Signed, 4,
         32, false, false, DT_INT32},
        {"INT32LEBottomUp", make<MonochromeFrameINTLEBottomUp<int, unsigned int>>, Kind::Signed, 4,
         32, false, true, DT_INT32},
        {"INT32BETopDown", make<MonochromeFrameINTBETopDown<int, unsigned int>>, Kind::Signed, 4,
         32, true, false, DT_INT32},
        {"INT32BEBottomUp", make<MonochromeFrameINTBEBottomUp<int, unsigned int>>, Kind::Signed, 4,
         32, true, true, DT_INT32},
        {"SingleLETopDown", make<MonochromeFrameFloatLETopDown<float>>, Kind::Float, 4, 32, false,
         false, DT_SINGLE},
        {"SingleLEBottomUp", make<MonochromeFrameFloatLEBottomUp<float>>, Kind::Float, 4, 32, false,
         true, DT_SINGLE},
        {"SingleBETopDown", make<MonochromeFrameFloatBETopDown<float>>, Kind::Float, 4, 32, true,
         false, DT_SINGLE},
        {"SingleBEBottomUp", make<MonochromeFrameFloatBEBottomUp<float>>, Kind::Float, 4, 32, true,
         true, DT_SINGLE},
        {"DoubleLETopDown", make<MonochromeFrameFloatLETopDown<double>>, Kind::Float, 8, 64, false,
         false, DT_DOUBLE},
        {"DoubleLEBottomUp", make<MonochromeFrameFloatLEBottomUp<double>>, Kind::Float, 8, 64,
         false, true, DT_DOUBLE},
        {"DoubleBETopDown", make<MonochromeFrameFloatBETopDown<double>>, Kind::Float, 8, 64, true,
         false, DT_DOUBLE},
        {"DoubleBEBottomUp", make<MonochromeFrameFloatBEBottomUp<double>>, Kind::Float, 8, 64, true,
         true, DT_DOUBLE},
    };
}

// ---------------------------------------------------------------------------
// The oracle: pictures as bit patterns of one sample each, written out from
// the layout's description.

// Floating-point values whose preview is worth pinning: exact products,
// wrap-arounds, the int32 edge, NaN and infinities.
template <typename Float>
std::vector<Float> specialValues() {
    // In the preview 1.5 gives 382.5, cut to 382, low byte 126; -0.5 gives -127, low byte 129.
    // 2147483520 is 0x7FFFFF80, so 8421504 gives 0x80.
    return {Float(1),
            Float(0.5),
            Float(0),
            Float(-0.0),
            Float(1.5),
            Float(-0.5),
            Float(1e10),
            Float(-1e10),
            std::numeric_limits<Float>::quiet_NaN(),
            std::numeric_limits<Float>::infinity(),
            -std::numeric_limits<Float>::infinity(),
            Float(8421504),    // x 255 = 2147483520, just inside int32
            Float(8421505),    // x 255 = 2147483775, just outside
            Float(-8421504)};  // x 255 = -2147483520
}

// Copies the pattern instead of converting the value, which keeps NaN bits as they are. On a
// little-endian machine a float lands in the low 32 bits with zeros above: 1.0f becomes
// 0x3F800000.
template <typename Float>
std::uint64_t floatBits(Float value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
}

// Bit pattern of one sample of `layout`, drawn from `bits`; every so often
// a value with a special meaning.
std::uint64_t drawSample(const Layout& layout, Bits& bits, std::size_t index) {
    // Eight bytes need their own case because shifting a 64-bit value by 64 is undefined. Two
    // bytes give 0xFFFF.
    const std::uint64_t widthMask =
        layout.bytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * layout.bytes)) - 1;
    switch (layout.kind) {
        case Kind::Byte:
        case Kind::InvertedByte:
            return bits.next() & 0xFF;
        case Kind::Word: {
            // Mostly in range; one in eight with bits set above the
            // significant ones, which are delivered as stored and wrap in
            // the preview.
            const std::uint64_t raw = bits.next() & 0xFFFF;
            // For 12 bits the mask is 0x0FFF, and samples 3, 11, 19 and so on keep the raw 16
            // bits. For 16 bits both branches give the same value.
            return (index % 8 == 3) ? raw : raw & ((1u << layout.bits) - 1);
        }
        case Kind::Signed: {
            // Samples 0, 7, 14 and 21 take these in turn; in a 16-bit layout they are 0x8000,
            // 0x7FFF, 0 and 0xFFFF.
            const std::uint64_t extremes[] = {std::uint64_t{1} << (8 * layout.bytes - 1),  // min
                                              widthMask >> 1,                              // max
                                              0, widthMask};                               // 0, -1
            if (index % 7 == 0) return extremes[(index / 7) % 4];
            return bits.next64() & widthMask;
        }
        case Kind::Float:
            if (layout.bytes == 4) {
                const auto special = specialValues<float>();
                // Every third sample is a special one: index 0 gives 1, index 3 gives 0.5. The
                // list has 14 entries, so a picture needs 40 samples to hold them all.
                if (index % 3 == 0) return floatBits(special[(index / 3) % special.size()]);
                // Dividing by 2^32 and applying x 6 - 3 spreads the draws over -3 to 3. Times 255
                // that reaches beyond both 0 and 255, so the wrap into a byte is exercised by
                // ordinary values too.
                return floatBits(static_cast<float>(bits.next()) / 4294967296.0f * 6.0f - 3.0f);
            } else {
                const auto special = specialValues<double>();
                if (index % 3 == 0) return floatBits(special[(index / 3) % special.size()]);
                // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is
                // 2^53. The result covers the same -3 to 3 as the float branch.
                return floatBits(
                    static_cast<double>(bits.next64() >> 11) / 9007199254740992.0 * 6.0 - 3.0);
            }
    }
    // Each Kind returns inside the switch; this gives the function a value for a kind outside the
    // enumeration.
    return 0;
}

// Image samples, row 0 the top row, row after row.
std::vector<std::uint64_t> makePicture(const Layout& layout, int width, int height,
                                       std::uint32_t seed) {
    // The same layout, size and seed give the same picture again, so a failure can be reproduced.
    Bits bits(seed);
    std::vector<std::uint64_t> picture(static_cast<std::size_t>(width) * height);
    // The index goes along with the random source because it decides which samples become special
    // values.
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = drawSample(layout, bits, i);
    return picture;
}

// The sample's bytes in memory order: most significant first in a
// big-endian layout, least significant first otherwise.
void putSample(std::uint8_t* out, std::uint64_t bits, int bytes, bool bigEndian) {
    for (int i = 0; i < bytes; ++i) {
        // For the value 0x1234 in two bytes, big-endian takes byte 1 first and writes 0x12, 0x34;
        // little-endian writes 0x34, 0x12.
        const int byteOfValue = bigEndian ? bytes - 1 - i : i;
        // Shifting the value, rather than copying its memory, makes the result independent of the
        // byte order of the machine running the test.
        out[i] = static_cast<std::uint8_t>(bits >> (8 * byteOfValue));
    }
}

// The raw buffer a camera would deliver: stored row s is image row s, or
// image row height - 1 - s in a bottom-up layout.
std::vector<std::uint8_t> storeRaw(const Layout& layout, const std::vector<std::uint64_t>& picture,
                                   int width, int height) {
    std::vector<std::uint8_t> raw(picture.size() * layout.bytes);
    for (int s = 0; s < height; ++s) {
        // With height 4 and a bottom-up layout, stored row 0 holds image row 3. The formula is its
        // own inverse, so it maps in both directions.
        const int imageRow = layout.bottomUp ? height - 1 - s : s;
        // Only the rows change places; within a row the columns run left to right in either
        // layout.
        for (int c = 0; c < width; ++c)
            putSample(&raw[(static_cast<std::size_t>(s) * width + c) * layout.bytes],
                      picture[static_cast<std::size_t>(imageRow) * width + c], layout.bytes,
                      layout.bigEndian);
    }
    return raw;
}

// Applied to expected output and not in storeRaw, because the inverted frame keeps its bytes as
// sent and complements them on delivery.
std::uint64_t inverted(const Layout& layout, std::uint64_t bits) {
    return layout.kind == Kind::InvertedByte ? 255 - bits : bits;
}

// Column-major image samples in the machine's (little-endian) byte order.
std::vector<std::uint8_t> expectedColumnMajor(const Layout& layout,
                                              const std::vector<std::uint64_t>& picture, int width,
                                              int height) {
    std::vector<std::uint8_t> out(picture.size() * layout.bytes);
    // Columns follow one another, each from the top row down: with height 3, column 1 row 0 is
    // sample 3. The last argument is false whatever the layout, since this road delivers
    // little-endian samples.
    for (int c = 0; c < width; ++c)
        for (int r = 0; r < height; ++r)
            putSample(&out[(static_cast<std::size_t>(c) * height + r) * layout.bytes],
                      inverted(layout, picture[static_cast<std::size_t>(r) * width + c]),
                      layout.bytes, false);
    return out;
}

// Row-major, top row first, each sample in its stored byte order.
std::vector<std::uint8_t> expectedRowMajor(const Layout& layout,
                                           const std::vector<std::uint64_t>& picture) {
    std::vector<std::uint8_t> out(picture.size() * layout.bytes);
    // The picture is already row by row from the top, so no row order enters here. The layout's
    // own byte order is passed on, unlike in the column-major case.
    for (std::size_t i = 0; i < picture.size(); ++i)
        putSample(&out[i * layout.bytes], inverted(layout, picture[i]), layout.bytes,
                  layout.bigEndian);
    return out;
}

// The preview byte, straight from the description of each reduction.
std::uint8_t expectedPreview(const Layout& layout, std::uint64_t bits) {
    switch (layout.kind) {
        case Kind::Byte:
            return static_cast<std::uint8_t>(bits);
        case Kind::InvertedByte:
            return static_cast<std::uint8_t>(255 - bits);
        case Kind::Word:  // top 8 of the significant bits, higher bits wrap
            // With 12 bits 0x0FFF gives 255, and 0x1800 gives 0x180, which wraps to 0x80.
            return static_cast<std::uint8_t>((bits >> (layout.bits - 8)) % 256);
        case Kind::Signed: {  // range moved to 0 .. 2^B - 1, then the top 8 bits
            const int b = layout.bits;
            // Takes the sign from the top bit by arithmetic: in 16 bits 0xFFFF is at least 0x8000,
            // so it becomes 65535 - 65536 = -1.
            const std::int64_t value =
                bits >= (std::uint64_t{1} << (b - 1))
                    ? static_cast<std::int64_t>(bits) - (std::int64_t{1} << b)
                    : static_cast<std::int64_t>(bits);
            // Adding half the range makes the value non-negative, so the remainder is too: -1
            // becomes 32767, and -32768 becomes 0.
            const std::int64_t moved =
                (value + (std::int64_t{1} << (b - 1))) % (std::int64_t{1} << b);
            // For 16 bits 32767 >> 8 is 127. For 8 bits the shift is 0 and the moved value is the
            // preview itself.
            return static_cast<std::uint8_t>(moved >> (b - 8));
        }
        case Kind::Float: {
            // v x 255 in the sample's precision, then toward zero into
            // int32; anything that does not fit (NaN included) is INT32_MIN,
            // whose low byte is 0.
            long double product;
            // The product is formed in the sample's own type and only then widened. Multiplying in
            // long double would skip the rounding: as a float, 8421505 x 255 becomes 2147483648.
            if (layout.bytes == 4) {
                float v;
                // Picks the low 32 bits, where floatBits put the pattern of a float.
                const auto narrow = static_cast<std::uint32_t>(bits);
                std::memcpy(&v, &narrow, 4);
                product = v * 255.0f;
            } else {
                double v;
                std::memcpy(&v, &bits, 8);
                product = v * 255.0;
            }
            // NaN has to be caught before the range check, because comparisons with NaN are false
            // and it would go on to the integer conversion.
            if (std::isnan(product)) return 0;
            // Truncation comes before the range check, so a product such as -2147483648.5 still
            // counts as fitting.
            const long double truncated = std::trunc(product);
            if (truncated < -2147483648.0L || truncated > 2147483647.0L) return 0;
            // The step through a 64-bit integer keeps the low byte of negative values well
            // defined: -127 gives 129, and 382 gives 126.
            return static_cast<std::uint8_t>(
                static_cast<std::uint64_t>(static_cast<std::int64_t>(truncated)));
        }
    }
    return 0;
}

struct Size {
    int width;
    int height;
};

void PrintTo(const Size& size, std::ostream* os) {
    *os << size.width << "x" << size.height;
}

// None of these widths is a multiple of 4, so each preview row has pad bytes to check: 5 is padded
// to 8, 77 to 80, 107 to 108. Heights are both odd and even, so a row flip is tried with and
// without a middle row.
const Size kSizes[] = {{1, 1}, {3, 3}, {5, 4}, {77, 20}, {107, 16}, {65, 7}};

class MonoLayoutTest : public testing::TestWithParam<std::tuple<Layout, Size>> {};

// Draws a source picture, cuts the expected region out of it in image coordinates, sends the raw
// source through copyRegionIn, and then compares each delivery with the oracle built from that
// region.
TEST_P(MonoLayoutTest, DeliversTheRegionOnEveryRoad) {
    const auto& [layout, size] = GetParam();
    const int width = size.width;
    const int height = size.height;
    // The frame takes the region at column 2, image row 1 of a larger
    // source stored in its own format and row order.
    const int sourceWidth = width + 3;
    // With left 2 and top 1 the source extends beyond the region on each side: two columns to the
    // left, one to the right, one row above and one below.
    const int sourceHeight = height + 2;
    const int left = 2;
    const int top = 1;
    const auto source = makePicture(layout, sourceWidth, sourceHeight,
                                    static_cast<std::uint32_t>(width * 1000 + height));
    // The region is cut before any raw format is applied, so a bottom-up layout needs no special
    // case here.
    std::vector<std::uint64_t> picture;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            picture.push_back(source[static_cast<std::size_t>(top + r) * sourceWidth + left + c]);

    auto frame = layout.make(width, height);
    EXPECT_EQ(frame->getDataType(), layout.dataType);
    EXPECT_EQ(frame->getBitsPerSample(), layout.bits);
    EXPECT_EQ(frame->getColorSpace(), qovaframekit::colorspaces::CS_GRAYSCALE);
    EXPECT_EQ(frame->getDataSize(), picture.size() * layout.bytes);
    EXPECT_EQ(frame->getBytesPerSample(), layout.bytes);
    EXPECT_EQ(frame->isBottomUp(), layout.bottomUp);
    const qovaframekit::FrameDims* dims = frame->getDims();
    EXPECT_EQ(dims->width, static_cast<std::uint32_t>(width));
    EXPECT_EQ(dims->height, static_cast<std::uint32_t>(height));
    EXPECT_EQ(dims->bands, 1u);
    // Building a frame sets its description but gives it no pixels; those come with the copy
    // below.
    EXPECT_FALSE(frame->hasData());

    const auto sourceRaw = storeRaw(layout, source, sourceWidth, sourceHeight);
    frame->copyRegionIn(sourceRaw.data(), sourceWidth, sourceHeight, left, top);
    // Stops the test here on failure, since the next lines read getData().
    ASSERT_TRUE(frame->hasData());
    // The region goes through the same storeRaw as the source, so this is what the frame should
    // hold if it had been sent alone, rows in stored order and bytes unswapped.
    const auto stored = storeRaw(layout, picture, width, height);
    ASSERT_EQ(0, std::memcmp(frame->getData(), stored.data(), stored.size()))
        << "copyRegionIn stores the region as the camera sent it";

    const std::size_t bytes = stored.size();
    const auto columnMajor = expectedColumnMajor(layout, picture, width, height);
    {
        std::vector<std::uint8_t> out(bytes, kUntouched);
        std::vector<void*> buffers{out.data()};
        frame->fillWorkingBuffer(buffers);
        EXPECT_EQ(out, columnMajor) << "column-major from the pixel buffer";
    }
    {
        std::vector<std::uint8_t> out(bytes, kUntouched);
        std::vector<void*> buffers{out.data()};
        // stored equals the frame's own pixels, as checked above, so flag 0 must give the same
        // bytes as fillWorkingBuffer did.
        frame->fillWorkingBufferFrom(buffers, stored.data(), 0);
        EXPECT_EQ(out, columnMajor) << "column-major from a caller's raw image";
    }
    {
        std::vector<std::uint8_t> out(bytes, kUntouched);
        std::vector<void*> buffers{out.data()};
        // A non-zero flag asks for rows instead of columns, with the samples left in their stored
        // byte order.
        frame->fillWorkingBufferFrom(buffers, stored.data(), 1);
        EXPECT_EQ(out, expectedRowMajor(layout, picture)) << "row-major, top row first";
    }
    {
        // Rounds the width up to a multiple of 4, one byte per preview pixel: 77 + 3 = 80 stays
        // 80, and 5 + 3 = 8 stays 8.
        const int stride = (width + 3) & ~3;
        // An assertion that stops the test, because the pixel buffer below is sized from this
        // stride and not from getDIBSize().
        ASSERT_EQ(frame->getDIBSize(), stride * height);
        BitmapInfoHeader header;
        // Filled with a non-zero pattern so that the fields expected to be 0 must really have been
        // written.
        std::memset(&header, kUntouched, sizeof header);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * height, kUntouched);
        frame->writeDIB(&header, pixels.data());
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, width);
        // In a Windows bitmap header a positive height means that the rows are stored bottom row
        // first, which matches the row order expected below.
        EXPECT_EQ(header.biHeight, height);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, 8);
        // 0 means uncompressed, and for that format biSizeImage may be 0 as well.
        EXPECT_EQ(header.biCompression, 0u);
        EXPECT_EQ(header.biSizeImage, 0u);
        EXPECT_EQ(header.biXPelsPerMeter, 0);
        EXPECT_EQ(header.biYPelsPerMeter, 0);
        EXPECT_EQ(header.biClrUsed, 0u);
        EXPECT_EQ(header.biClrImportant, 0u);
        // Starting from kUntouched leaves the pad bytes at that value, so the single comparison
        // below also catches a write into the padding.
        std::vector<std::uint8_t> expected(pixels.size(), kUntouched);
        // Row d = 0 of the preview takes image row height - 1. The layout's own row order plays no
        // part, as the picture is in image order.
        for (int d = 0; d < height; ++d)  // bottom image row first
            for (int c = 0; c < width; ++c)
                expected[static_cast<std::size_t>(d) * stride + c] = expectedPreview(
                    layout, picture[static_cast<std::size_t>(height - 1 - d) * width + c]);
        EXPECT_EQ(pixels, expected) << "preview rows bottom-up, pad bytes untouched";
    }
}

std::string caseName(const testing::TestParamInfo<std::tuple<Layout, Size>>& info) {
    const auto& [layout, size] = info.param;
    // GoogleTest accepts letters, digits and underscores here and needs each name to be unique;
    // layout and size together make it so, as in 12bitLETopDown_77x20.
    return layout.name + "_" + std::to_string(size.width) + "x" + std::to_string(size.height);
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, MonoLayoutTest,
                         testing::Combine(testing::ValuesIn(allLayouts()),
                                          testing::ValuesIn(kSizes)),
                         caseName);

// Layouts that differ only in byte order or row order deliver the same
// image from the same picture, on the column-major road and in the preview.
TEST(MonoLayoutAgreement, ByteOrderAndRowOrderDoNotChangeTheImage) {
    // Kept in one vector for the whole test, because entries are told apart by address further
    // down.
    const auto layouts = allLayouts();
    const int width = 77;
    const int height = 20;
    for (const Layout& reference : layouts) {
        // The little-endian, top-down entry of each sample type serves as the reference; the
        // others are met in the inner loop.
        if (reference.bigEndian || reference.bottomUp) continue;
        // Can be reused for the variants because drawSample looks at kind, bits and bytes, and a
        // variant shares all three with its reference.
        const auto picture = makePicture(reference, width, height, 4242);
        auto deliver = [&](const Layout& layout) {
            auto frame = layout.make(width, height);
            // The raw vector is a temporary that is gone after this statement, so the frame has to
            // have copied its bytes by then.
            frame->copyDataIn(storeRaw(layout, picture, width, height).data());
            std::vector<std::uint8_t> column(picture.size() * layout.bytes, kUntouched);
            std::vector<void*> buffers{column.data()};
            frame->fillWorkingBuffer(buffers);
            BitmapInfoHeader header;
            // Width 77 gives rows of 80 bytes. The three pad bytes hold kUntouched in both
            // previews, so whole buffers can be compared.
            std::vector<std::uint8_t> preview(static_cast<std::size_t>(frame->getDIBSize()),
                                              kUntouched);
            frame->writeDIB(&header, preview.data());
            return std::make_pair(column, preview);
        };
        const auto expected = deliver(reference);
        int variants = 0;
        for (const Layout& other : layouts) {
            // kind is needed beside the sizes: a 32-bit signed sample and a single have equal bits
            // and bytes but different previews. The address test skips the reference itself.
            if (other.kind != reference.kind || other.bits != reference.bits ||
                other.bytes != reference.bytes || &other == &reference)
                continue;
            ++variants;
            // The pair holds the column-major bytes and the preview, so one comparison covers
            // both.
            EXPECT_EQ(deliver(other), expected) << other.name << " vs " << reference.name;
        }
        // 8-bit and signed 8-bit have a row-order twin; the others three
        // byte-order or row-order twins; the inverted frame has none.
        if (reference.kind != Kind::InvertedByte) {
            // Makes sure that the inner loop compared something; with no matching entry the test
            // would otherwise pass without a check.
            EXPECT_GE(variants, 1) << reference.name;
        }
    }
}

}  // namespace
