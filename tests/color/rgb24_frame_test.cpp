// RGB24Frame: every interleaved layout, both row orders, against an oracle
// that builds the raw pixels from the layout's name alone (sample order in
// memory with X for a pad byte, sample width, S for signed, LE/BE byte
// order; 10- and 12-bit samples in the low bits of a little-endian word).
#include "color/rgb24_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/simd.h"
#include "rgb_test_support.h"
#include "support/recording_allocator.h"

using namespace qovaframekit;
using namespace qovaframekit::color;
using rgbtest::Bytes;

namespace {

// ---------------------------------------------------------------------------
// The oracle

struct InterleavedFormat {
    // Everything the oracle knows about a layout is read from this name. "BGR16S_BE" means the
    // samples B, G, R in memory, 16 bits each, signed, high byte first.
    const char* name;  // the layout part of the enumerator: RGB24_<name>
    frametypes::FRAMETYPE code;

    // Takes the capitals up to the first other character, so the S and the LE or BE after the
    // digits do not count as channels.
    std::string order() const {  // "BGRX"
        std::string s;
        for (const char* p = name; *p >= 'A' && *p <= 'Z'; ++p) s += *p;
        return s;
    }
    // Parses what follows the channel letters; stoi stops at the first character that is not a
    // digit, so "16S_BE" gives 16.
    int bits() const { return std::stoi(std::string(name).substr(order().size())); }
    // The underscore is part of the search because a signed name continues with its byte order, as
    // in "RGB16S_LE".
    bool isSigned() const { return std::string(name).find("S_") != std::string::npos; }
    bool bigEndian() const { return std::string(name).ends_with("_BE"); }
    // Samples of 10 and 12 bits occupy two bytes, just like those of 16 bits.
    int sampleBytes() const { return bits() == 8 ? 1 : 2; }
    // A pad takes one byte whatever the sample width: BGRX8 has 4 bytes per pixel, RGB16_LE has 6.
    int pixelBytes() const {
        int bytes = 0;
        for (char c : order()) bytes += c == 'X' ? 1 : sampleBytes();
        return bytes;
    }
    int layout() const { return code & 0xFF; }
    // What the returned data is made of.
    int dataType() const {
        // The sign is looked at for two-byte samples only; none of the 8-bit interleaved layouts
        // in the list is signed.
        if (sampleBytes() == 1) return DT_UINT8;
        return isSigned() ? DT_INT16 : DT_UINT16;
    }
    // BGRX8 previews as a 32-bit DIB, everything else as 24-bit.
    int dibBits() const { return std::string(name) == "BGRX8" ? 32 : 24; }
    bool previewCopiesRows() const {
        return std::string(name) == "BGRX8" || std::string(name) == "BGR8";
    }
};

// A single list that lives until the program ends. The test of equivalent layouts keeps pointers
// to its elements, which a list returned by value would leave dangling.
const std::vector<InterleavedFormat>& interleavedFormats() {
    using namespace frametypes;
    static const std::vector<InterleavedFormat> formats = {
        {"RGB8", RGB24_RGB8},           {"BGR8", RGB24_BGR8},
        {"RGBX8", RGB24_RGBX8},         {"BGRX8", RGB24_BGRX8},
        {"XRGB8", RGB24_XRGB8},         {"XBGR8", RGB24_XBGR8},
        {"RGB16_LE", RGB24_RGB16_LE},   {"BGR16_LE", RGB24_BGR16_LE},
        {"RGB16_BE", RGB24_RGB16_BE},   {"BGR16_BE", RGB24_BGR16_BE},
        {"RGB16S_LE", RGB24_RGB16S_LE}, {"BGR16S_LE", RGB24_BGR16S_LE},
        {"RGB16S_BE", RGB24_RGB16S_BE}, {"BGR16S_BE", RGB24_BGR16S_BE},
        {"RGB10_LE", RGB24_RGB10_LE},   {"BGR10_LE", RGB24_BGR10_LE},
        {"RGB12_LE", RGB24_RGB12_LE},   {"BGR12_LE", RGB24_BGR12_LE},
    };
    return formats;
}

// A picture: sample of channel c (0 R, 1 G, 2 B) at column x, image row y.
using Picture = std::uint32_t (*)(int c, int x, int y, int bits);

// Distinct values per channel and pixel that use every byte of the sample.
std::uint32_t knownPicture(int c, int x, int y, int bits) {
    // The 16-bit factors put something into both bytes of a sample, so a missed byte swap changes
    // the value. Channel 1 at (0, 0) gives 67 + 7 = 74 for 8 bits and 0x3A71 + 0x107 = 0x3B78 for
    // 16 bits; a 10-bit layout keeps 0x378 of that.
    const std::uint32_t v = bits == 8 ? 67u * c + 29u * y + 11u * x + 7u
                                      : 0x3A71u * c + 0x1235u * y + 0x4D3u * x + 0x107u;
    return v & ((1u << bits) - 1);
}

constexpr unsigned char kPad = 0xA5;  // the X bytes: never delivered

// The stored bytes of `format` for a width x height picture whose top-left
// pixel is picture pixel (left, top).
Bytes encode(const InterleavedFormat& format, int width, int height, bool bottomUp, Picture picture,
             int left = 0, int top = 0) {
    const int pixelBytes = format.pixelBytes();
    const int sampleBytes = format.sampleBytes();
    const std::string order = format.order();
    // Rows follow each other without padding, so the image is exactly width x height x pixelBytes
    // long.
    Bytes raw(static_cast<std::size_t>(width) * height * pixelBytes);
    for (int y = 0; y < height; ++y) {
        // y is the picture row from the top. For a bottom-up image, row 0 goes to the last stored
        // row.
        const int stored = bottomUp ? height - 1 - y : y;
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &raw[(static_cast<std::size_t>(stored) * width + x) * pixelBytes];
            // Walks the letters in memory order, with p always at the next byte to write. Pads and
            // samples advance it by different amounts, so the position of a sample never has to be
            // calculated.
            for (char name : order) {
                if (name == 'X') {
                    *p++ = kPad;
                    continue;
                }
                // The position of the letter in "RGB" is the channel number, so B is 2 wherever it
                // lies in the pixel.
                const int c = static_cast<int>(std::string("RGB").find(name));
                const std::uint32_t v = picture(c, x + left, y + top, format.bits());
                if (sampleBytes == 1) {
                    p[0] = static_cast<unsigned char>(v);
                } else if (format.bigEndian()) {
                    p[0] = static_cast<unsigned char>(v >> 8);
                    p[1] = static_cast<unsigned char>(v);
                } else {
                    p[0] = static_cast<unsigned char>(v);
                    p[1] = static_cast<unsigned char>(v >> 8);
                }
                p += sampleBytes;
            }
        }
    }
    return raw;
}

// Column-major R, G, B planes, little-endian samples, top row first.
Bytes expectedPlanes(const InterleavedFormat& format, int width, int height, Picture picture,
                     int left = 0, int top = 0) {
    // Works from the picture alone and ignores channel order, padding, byte order and row order of
    // the format, because none of them may show in the planes. Sample (x, y) of a plane has index
    // x * height + y.
    const int sampleBytes = format.sampleBytes();
    const std::size_t planeBytes = static_cast<std::size_t>(width) * height * sampleBytes;
    Bytes planes(3 * planeBytes);
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
                rgbtest::putLittleEndian(
                    &planes[c * planeBytes +
                            (static_cast<std::size_t>(x) * height + y) * sampleBytes],
                    picture(c, x + left, y + top, format.bits()), sampleBytes);
    return planes;
}

// The byte a preview shows for a sample.
unsigned char previewOf(const InterleavedFormat& format, std::uint32_t sample) {
    // Takes the top 8 bits of the sample. A 10-bit value is shifted by 2, an 8-bit value not at
    // all.
    unsigned value = (sample >> (format.bits() - 8)) & 0xFF;
    // Signed samples are moved up by half the range, so the most negative one is black: 0x8000
    // gives 0x80 + 128 = 256, which wraps to 0, while 0 becomes 128 and 0x7FFF becomes 255.
    if (format.isSigned()) value = (value + 128) & 0xFF;
    return static_cast<unsigned char>(value);
}

// Builds a frame that has gone through copyDataIn and is ready for delivery and preview. Tests of
// the state before that construct RGB24Frame directly.
std::unique_ptr<RGB24Frame> frameWith(const InterleavedFormat& format, int width, int height,
                                      bool bottomUp, const Bytes& raw) {
    auto frame = std::make_unique<RGB24Frame>(width, height, format.layout(), bottomUp);
    frame->copyDataIn(raw.data());
    return frame;
}

// Hands over one buffer for all three planes; bytes the frame does not reach stay 0xEE.
Bytes deliver(IFrame& frame, std::size_t bytes) {
    Bytes out(bytes, 0xEE);
    std::vector<void*> buffers{out.data()};
    frame.fillWorkingBuffer(buffers);
    return out;
}

// ---------------------------------------------------------------------------
// Every layout, both row orders

class Rgb24Layouts : public ::testing::TestWithParam<std::tuple<InterleavedFormat, bool>> {
protected:
    const InterleavedFormat& format() const { return std::get<0>(GetParam()); }
    bool bottomUp() const { return std::get<1>(GetParam()); }
};

// Checks the description of the frame first, then three ways to the same planes: from the frame's
// stored data, from a caller's image, and through the scalar reference. With a picture of 5 x 3 a
// mix-up of width and height cannot go unnoticed.
TEST_P(Rgb24Layouts, DeliversTheKnownPictureAsColumnMajorPlanes) {
    const int width = 5, height = 3;
    const Bytes raw = encode(format(), width, height, bottomUp(), knownPicture);
    const Bytes expected = expectedPlanes(format(), width, height, knownPicture);
    auto frame = frameWith(format(), width, height, bottomUp(), raw);

    EXPECT_EQ(frame->getColorSpace(), colorspaces::CS_RGB);
    EXPECT_EQ(frame->getDataType(), format().dataType());
    EXPECT_EQ(frame->getBitsPerSample(), format().bits());
    EXPECT_EQ(frame->getDataSize(), raw.size());
    EXPECT_EQ(frame->getDims()->width, 5u);
    EXPECT_EQ(frame->getDims()->height, 3u);
    EXPECT_EQ(frame->getDims()->bands, 3u);

    EXPECT_EQ(deliver(*frame, expected.size()), expected);

    // The same through the caller's-buffer entry and through the reference.
    Bytes fromSource(expected.size());
    std::vector<void*> one{fromSource.data()};
    RGB24Frame empty(width, height, format().layout(), bottomUp());
    // Last argument 0 asks for column-major planes. The frame has no data of its own and must read
    // `raw` directly without keeping it, which is why hasData is still false afterwards.
    empty.fillWorkingBufferFrom(one, raw.data(), 0);
    EXPECT_EQ(fromSource, expected);
    EXPECT_FALSE(empty.hasData());

    Bytes reference(expected.size());
    const std::size_t planeBytes = expected.size() / 3;
    // Ties the reference to the oracle, so the tests on random images, which have no known
    // picture, can compare against the reference.
    deliverRgb24Scalar(
        rgb24::layouts[static_cast<std::size_t>(format().layout())],
        {raw.data(), width, height, bottomUp()},
        {{reference.data(), reference.data() + planeBytes, reference.data() + 2 * planeBytes}});
    EXPECT_EQ(reference, expected);
}

TEST_P(Rgb24Layouts, ThreeBufferListGetsOnePlaneEach) {
    const int width = 5, height = 3;
    const Bytes raw = encode(format(), width, height, bottomUp(), knownPicture);
    const Bytes expected = expectedPlanes(format(), width, height, knownPicture);
    const std::size_t planeBytes = expected.size() / 3;
    auto frame = frameWith(format(), width, height, bottomUp(), raw);

    // Four bytes more than a plane needs. They must still be 0xEE afterwards, which shows that no
    // plane is written past its end.
    Bytes r(planeBytes + 4, 0xEE), g(planeBytes + 4, 0xEE), b(planeBytes + 4, 0xEE);
    std::vector<void*> three{r.data(), g.data(), b.data()};
    frame->fillWorkingBuffer(three);
    const Bytes* planes[3] = {&r, &g, &b};
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(std::equal(planes[c]->begin(), planes[c]->begin() + planeBytes,
                               expected.begin() + c * planeBytes))
            << "plane " << c;
        for (std::size_t i = planeBytes; i < planeBytes + 4; ++i) EXPECT_EQ((*planes[c])[i], 0xEE);
    }
}

// A frame with pixels given a list it cannot write into (empty, or a null
// where a plane would go) writes nothing, through either entry, rather than
// write through a null pointer or into some of the planes only.
TEST_P(Rgb24Layouts, ListWithoutAUsablePlaneIsIgnored) {
    const int width = 5, height = 3;
    const Bytes raw = encode(format(), width, height, bottomUp(), knownPicture);
    const std::size_t planeBytes = expectedPlanes(format(), width, height, knownPicture).size() / 3;
    auto frame = frameWith(format(), width, height, bottomUp(), raw);
    ASSERT_TRUE(frame->hasData());

    // All three buffers start like this and are compared with it after each list, so a write into
    // just one of the planes is found as well. Each is large enough for all three planes.
    const Bytes untouched(3 * planeBytes, 0xEE);
    Bytes a = untouched, b = untouched, c = untouched;
    // Lists of one or two elements need a usable first pointer, longer ones three usable pointers
    // at the front. The last list shows that a fourth pointer does not make up for a null in third
    // place.
    const std::vector<std::vector<void*>> lists = {
        {},
        {nullptr},
        {nullptr, a.data()},
        {a.data(), nullptr, c.data()},
        {nullptr, b.data(), c.data()},
        {a.data(), b.data(), nullptr, c.data()},
    };
    for (std::size_t i = 0; i < lists.size(); ++i) {
        std::vector<void*> list = lists[i];
        frame->fillWorkingBuffer(list);
        // The list is set afresh before each call, so that whatever one call might do to it cannot
        // change the input of the next.
        list = lists[i];
        frame->fillWorkingBufferFrom(list, raw.data(), 0);
        // Row-major delivery needs just the first buffer. A list such as {a, null, c} is therefore
        // usable for it and would rightly be written to, so only lists without a first buffer are
        // tried.
        if (list.empty() || list[0] == nullptr) {
            list = lists[i];
            frame->fillWorkingBufferFrom(list, raw.data(), 1);
        }
        EXPECT_EQ(a, untouched) << "list " << i;
        EXPECT_EQ(b, untouched) << "list " << i;
        EXPECT_EQ(c, untouched) << "list " << i;
    }
}

// Row-major output keeps the stored byte order of the samples, unlike the planes, which are always
// little-endian. Channel order, pad bytes and row order are still evened out: each pixel is R, G,
// B and the top row comes first.
TEST_P(Rgb24Layouts, RowMajorDeliveryIsRgbPerPixelTopDown) {
    const int width = 5, height = 3;
    const Bytes raw = encode(format(), width, height, bottomUp(), knownPicture);
    const int sampleBytes = format().sampleBytes();
    // R, G, B per pixel, each sample in its stored byte order, rows top-down.
    Bytes expected;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t v = knownPicture(c, x, y, format().bits());
                if (sampleBytes == 1) {
                    expected.push_back(static_cast<unsigned char>(v));
                } else if (format().bigEndian()) {
                    expected.push_back(static_cast<unsigned char>(v >> 8));
                    expected.push_back(static_cast<unsigned char>(v));
                } else {
                    expected.push_back(static_cast<unsigned char>(v));
                    expected.push_back(static_cast<unsigned char>(v >> 8));
                }
            }
    // This frame never receives data; the pixels come from `raw` in the call, and the 1 as last
    // argument selects row-major order.
    RGB24Frame frame(width, height, format().layout(), bottomUp());
    // The eight extra bytes catch a write past the last pixel, for example by a kernel that stores
    // whole registers.
    Bytes out(expected.size() + 8, 0xEE);
    std::vector<void*> buffers{out.data()};
    frame.fillWorkingBufferFrom(buffers, raw.data(), 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    for (std::size_t i = expected.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
}

// The DIB shows the top 8 bits of each sample in B, G, R order, with signed samples shifted to
// unsigned. Its rows run from the bottom of the picture upwards for both stored row orders.
TEST_P(Rgb24Layouts, PreviewWritesBgrRowsBottomFirstAndLeavesPadBytes) {
    const int width = 5, height = 3;
    const Bytes raw = encode(format(), width, height, bottomUp(), knownPicture);
    auto frame = frameWith(format(), width, height, bottomUp(), raw);
    const int bits = format().dibBits();
    // A 32-bit row of 5 pixels has 20 bytes and needs no padding; a 24-bit row has 15 and is
    // rounded up to a multiple of 4.
    const int stride = bits == 32 ? 4 * width : 16;  // 15 bytes of pixels and one pad byte
    ASSERT_EQ(frame->getDIBSize(), stride * height);

    BitmapInfoHeader header;
    // With a nonzero pattern in the header, the checks for zero below fail for a field that was
    // left alone.
    std::memset(&header, 0x77, sizeof header);
    Bytes dib(static_cast<std::size_t>(stride) * height, 0xCD);
    frame->writeDIB(&header, dib.data());
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, width);
    EXPECT_EQ(header.biHeight, height);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, bits);
    EXPECT_EQ(header.biCompression, 0u);
    EXPECT_EQ(header.biSizeImage, 0u);
    EXPECT_EQ(header.biXPelsPerMeter, 0);
    EXPECT_EQ(header.biYPelsPerMeter, 0);
    EXPECT_EQ(header.biClrUsed, 0u);
    EXPECT_EQ(header.biClrImportant, 0u);

    for (int k = 0; k < height; ++k) {
        const int y = height - 1 - k;  // DIB row 0 is the bottom of the picture
        const unsigned char* row = &dib[static_cast<std::size_t>(k) * stride];
        for (int x = 0; x < width; ++x) {
            const std::uint32_t r = knownPicture(0, x, y, format().bits());
            const std::uint32_t g = knownPicture(1, x, y, format().bits());
            const std::uint32_t b = knownPicture(2, x, y, format().bits());
            const unsigned char* px = row + x * (bits / 8);
            EXPECT_EQ(px[0], previewOf(format(), b)) << "B at " << x << "," << y;
            EXPECT_EQ(px[1], previewOf(format(), g)) << "G at " << x << "," << y;
            EXPECT_EQ(px[2], previewOf(format(), r)) << "R at " << x << "," << y;
            if (bits == 32) {
                EXPECT_EQ(px[3], kPad);  // the row is copied as stored
            }
        }
        // Runs once for 24-bit rows, for byte 15, and not at all for 32-bit rows, where the pixels
        // fill the stride.
        for (int i = width * bits / 8; i < stride; ++i) EXPECT_EQ(row[i], 0xCD) << "pad " << i;
    }
}

// The 5 x 3 region starts at column 3 and row 2 of an 11 x 9 picture. At 3 bytes per pixel its
// first pixel is 9 bytes into a row, so nothing is aligned. `top` counts from the top of the
// picture even if the source is stored bottom-up.
TEST_P(Rgb24Layouts, RegionAtOddOffsetsComesFromThePictureThere) {
    const int sourceWidth = 11, sourceHeight = 9, left = 3, top = 2;
    const Bytes source = encode(format(), sourceWidth, sourceHeight, bottomUp(), knownPicture);
    RGB24Frame frame(5, 3, format().layout(), bottomUp());
    frame.copyRegionIn(source.data(), sourceWidth, sourceHeight, left, top);
    // A region counts as data just as a full copy does. Without it the delivery below would write
    // nothing.
    ASSERT_TRUE(frame.hasData());
    EXPECT_EQ(deliver(frame, expectedPlanes(format(), 5, 3, knownPicture).size()),
              expectedPlanes(format(), 5, 3, knownPicture, left, top));
}

// Each size gets one random image and one reference result, which is then compared with the fast
// delivery for each kernel set and each blocking. The scalar kernel set runs through the fast
// entry too, so its blocked walk is checked as well.
TEST_P(Rgb24Layouts, FastPathsMatchTheReferenceOnRandomImages) {
    const Rgb24Layout& layout = rgb24::layouts[static_cast<std::size_t>(format().layout())];
    // No blocking, a block size that fits no vector width, one that matches small tiles, and the
    // 256 by 64 blocks of a large frame. The small ones force many block edges even in small
    // images.
    const ColorBlocking blockings[] = {ColorBlocking{}, forcedColorBlocking(7, 5),
                                       forcedColorBlocking(16, 16), forcedColorBlocking(256, 64)};
    std::vector<rgbtest::Size> sizes = rgbtest::awkwardSizes();
    // Around the 16-bit tiles (8 columns by 16 rows) and the tiles asked
    // for two ahead across a strip's end.
    for (const rgbtest::Size size : {rgbtest::Size{8, 16}, rgbtest::Size{9, 17},
                                     rgbtest::Size{15, 31}, rgbtest::Size{65, 130}})
        sizes.push_back(size);
    // Each image has its own seed, counted up from a fixed start, so a failure can be repeated.
    std::uint32_t seed = 1;
    for (const rgbtest::Size& size : sizes) {
        const rgbtest::GuardedBuffer raw(rgbtest::randomBytes(
            static_cast<std::size_t>(size.width) * size.height * layout.pixelBytes, seed++));
        const std::size_t planeBytes =
            static_cast<std::size_t>(size.width) * size.height * layout.sampleBytes;
        const InterleavedImage image{raw.data(), size.width, size.height, bottomUp()};
        Bytes reference(3 * planeBytes);
        deliverRgb24Scalar(
            layout, image,
            {{reference.data(), reference.data() + planeBytes, reference.data() + 2 * planeBytes}});
        for (const KernelSet kernel : {KernelSet::Scalar, KernelSet::Sse2, KernelSet::Avx2}) {
            // Skipped where AVX2 is not in use; its instructions would stop the program on a
            // processor that lacks them.
            if (kernel == KernelSet::Avx2 && !qovaframekit::simd::useAvx2()) continue;
            for (const ColorBlocking& blocking : blockings) {
                // Made anew for each run, so samples that a kernel fails to write cannot be
                // covered by those of the run before.
                rgbtest::GuardedPlanes fast(planeBytes);
                deliverRgb24Fast(format().layout(), image, {fast.pointers()}, blocking, kernel);
                // Stops at the first difference and names size, kernel and block size, which is
                // enough to repeat the one failing case.
                ASSERT_EQ(fast.joined(), reference)
                    << rgbtest::sizeName(size) << " kernel " << static_cast<int>(kernel)
                    << " blocks " << blocking.blockColumns << "x" << blocking.blockRows;
            }
        }
    }
}

// The largest frames are blocked; blocked and unblocked deliveries agree,
// and both agree with the reference, also for a width that leaves a
// narrow last column block and a height that leaves a short row block.
TEST_P(Rgb24Layouts, BlockedAndUnblockedLargeFramesAgree) {
    const Rgb24Layout& layout = rgb24::layouts[static_cast<std::size_t>(format().layout())];
    // The cache below gives blocks of 256 columns by 64 rows at 1024 x 768, which divide that size
    // evenly. 1061 x 773 leaves 1061 - 4 * 256 = 37 columns and 773 - 12 * 64 = 5 rows.
    for (const auto& [width, height] : {std::pair{1024, 768}, {1024 + 37, 768 + 5}}) {
        const Bytes raw =
            rgbtest::randomBytes(static_cast<std::size_t>(width) * height * layout.pixelBytes, 99);
        auto frame = std::make_unique<RGB24Frame>(width, height, format().layout(), bottomUp());
        frame->copyDataIn(raw.data());
        const std::size_t bytes = 3 * static_cast<std::size_t>(width) * height * layout.sampleBytes;

        frame->setBlocking(chooseColorBlocking(width, height, L1Cache{64, 32768}));
        // Makes sure that the first delivery really is the blocked one; otherwise the comparison
        // would prove nothing.
        ASSERT_TRUE(frame->blocking().blocked);
        const Bytes blocked = deliver(*frame, bytes);
        frame->setBlocking(ColorBlocking{});
        const Bytes unblocked = deliver(*frame, bytes);
        EXPECT_EQ(blocked, unblocked) << width << "x" << height;

        Bytes reference(bytes);
        const std::size_t planeBytes = bytes / 3;
        deliverRgb24Scalar(
            layout, {raw.data(), width, height, bottomUp()},
            {{reference.data(), reference.data() + planeBytes, reference.data() + 2 * planeBytes}});
        // Agreement between the two deliveries alone would not reveal an error they share, so the
        // result is also held against the reference.
        EXPECT_EQ(blocked, reference) << width << "x" << height;
    }
}

// Gives names such as BGR16S_LE_TopDown; the layout names already consist of the letters, digits
// and underscores that test names may contain.
std::string formatName(const ::testing::TestParamInfo<std::tuple<InterleavedFormat, bool>>& info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) ? "_BottomUp" : "_TopDown");
}

// Eighteen layouts in two row orders, so each test above runs 36 times.
INSTANTIATE_TEST_SUITE_P(AllLayouts, Rgb24Layouts,
                         ::testing::Combine(::testing::ValuesIn(interleavedFormats()),
                                            ::testing::Bool()),
                         formatName);

// ---------------------------------------------------------------------------
// Across layouts

// Layouts that differ only in channel order, byte order, padding or row
// order deliver the same planes for the same picture.
TEST(Rgb24Frame, EquivalentLayoutsDeliverIdenticalPlanes) {
    const int width = 6, height = 4;
    // Layouts with the same sample width and sign must give the same planes. The 18 layouts fall
    // into five groups: six with 8 bits, four unsigned and four signed with 16 bits, two with 10
    // and two with 12.
    std::map<std::pair<int, bool>, std::vector<const InterleavedFormat*>> groups;
    for (const InterleavedFormat& format : interleavedFormats())
        groups[{format.bits(), format.isSigned()}].push_back(&format);
    for (const auto& [kind, members] : groups) {
        // A group of one would only be compared with itself.
        ASSERT_GE(members.size(), 2u);
        // The first member, stored top-down, sets the planes for its group. The temporary frame
        // lives until the end of this statement, long enough for the delivery.
        const Bytes first =
            deliver(*frameWith(*members[0], width, height, false,
                               encode(*members[0], width, height, false, knownPicture)),
                    expectedPlanes(*members[0], width, height, knownPicture).size());
        for (const InterleavedFormat* format : members) {
            for (const bool bottomUp : {false, true}) {
                auto frame = frameWith(*format, width, height, bottomUp,
                                       encode(*format, width, height, bottomUp, knownPicture));
                EXPECT_EQ(deliver(*frame, first.size()), first)
                    << format->name << (bottomUp ? " bottom-up" : " top-down");
            }
        }
    }
}

// Input and answer are written out by hand, so an error in the oracle's reading of the layout
// names cannot hide here. Layout 1 is BGR8. With a height of 1 each plane is simply the two pixels
// from left to right: R = 30, 60, then G = 20, 50, then B = 10, 40.
TEST(Rgb24Frame, Bgr8TakesRedFromByteTwoAndBlueFromByteZero) {
    const Bytes raw = {10, 20, 30, 40, 50, 60};  // two pixels, B G R each
    RGB24Frame frame(2, 1, 1, false);
    frame.copyDataIn(raw.data());
    EXPECT_EQ(deliver(frame, 6), (Bytes{30, 60, 20, 50, 10, 40}));
}

TEST(Rgb24Frame, RowMajorXbgrSkipsByteZeroAndRgbBottomUpSwapsOuterRows) {
    {
        const Bytes raw = {0, 1, 2, 3, 4, 5, 6, 7};  // two XBGR8 pixels
        // Layout 5, XBGR8: the first pixel is pad 0, B 1, G 2, R 3 and comes out as 3, 2, 1. The
        // pads 0 and 4 must not appear.
        RGB24Frame frame(2, 1, 5, false);
        Bytes out(6);
        std::vector<void*> buffers{out.data()};
        frame.fillWorkingBufferFrom(buffers, raw.data(), 1);
        EXPECT_EQ(out, (Bytes{3, 2, 1, 7, 6, 5}));
    }
    {
        const Bytes raw = {1, 1, 1, 2, 2, 2, 3, 3, 3};  // 1 x 3 RGB8, stored rows 1, 2, 3
        // Layout 0, RGB8, stored bottom-up. The last stored row is the top of the picture and
        // comes first; with an odd height the middle row keeps its place.
        RGB24Frame frame(1, 3, 0, true);
        Bytes out(9);
        std::vector<void*> buffers{out.data()};
        frame.fillWorkingBufferFrom(buffers, raw.data(), 1);
        EXPECT_EQ(out, (Bytes{3, 3, 3, 2, 2, 2, 1, 1, 1}));
    }
    {
        const Bytes raw = {1, 1, 1, 2, 2, 2};  // height 1: nothing to swap
        // With a single row both row orders are the same, so the output equals the input.
        RGB24Frame frame(2, 1, 0, true);
        Bytes out(6);
        std::vector<void*> buffers{out.data()};
        frame.fillWorkingBufferFrom(buffers, raw.data(), 1);
        EXPECT_EQ(out, raw);
    }
}

// A bottom-up image and a DIB both start with the bottom row, so the stored rows go out unchanged.
// In BGRX8 the pad bytes 4 and 8 are copied along, and rows of 4-byte pixels need no padding,
// which makes the DIB equal to the raw bytes.
TEST(Rgb24Frame, BottomUpPreviewCopiesStoredRowsInStoredOrder) {
    const Bytes raw = {1, 2, 3, 4, 5, 6, 7, 8};  // BGRX8 1 x 2, stored rows (1 2 3 4), (5 6 7 8)
    RGB24Frame frame(1, 2, 3, true);
    frame.copyDataIn(raw.data());
    BitmapInfoHeader header;
    Bytes dib(8, 0);
    frame.writeDIB(&header, dib.data());
    EXPECT_EQ(dib, raw);
    EXPECT_EQ(header.biBitCount, 32);
}

// Nothing may be written until the frame has data: not the planes, not the preview, not even the
// header. Trying must not change the state of the frame either, so hasData is asked again at the
// end.
TEST(Rgb24Frame, FrameWithoutDataWritesNothing) {
    RGB24Frame frame(4, 3, 3, false);
    ASSERT_FALSE(frame.hasData());
    Bytes out(3 * 12, 0xEE);
    std::vector<void*> one{out.data()};
    frame.fillWorkingBuffer(one);
    EXPECT_EQ(out, Bytes(3 * 12, 0xEE));
    BitmapInfoHeader header;
    std::memset(&header, 0x77, sizeof header);
    // Larger than the 4 x 4 x 3 = 48 bytes of a BGRX8 preview of this frame, so a write beyond its
    // end would be seen too.
    Bytes dib(64, 0xCD);
    frame.writeDIB(&header, dib.data());
    EXPECT_EQ(dib, Bytes(64, 0xCD));
    EXPECT_EQ(header.biSize, 0x77777777u);
    EXPECT_FALSE(frame.hasData());
}

TEST(Rgb24Frame, EmptyBufferListReceivesNothingAndTwoElementsActLikeOne) {
    const Bytes raw = rgbtest::randomBytes(3 * 4 * 2, 5);
    RGB24Frame frame(4, 2, 0, false);
    frame.copyDataIn(raw.data());
    // An empty list has no buffer to check afterwards; the two calls pass if they return without
    // reading a first element.
    std::vector<void*> none;
    frame.fillWorkingBuffer(none);
    frame.fillWorkingBufferFrom(none, raw.data(), 1);

    const Bytes one = deliver(frame, raw.size());
    Bytes two(raw.size(), 0xEE), unused(4, 0xEE);
    // Only a list of three or more is split into one plane per buffer. With two elements all
    // planes go into the first, and the second stays untouched.
    std::vector<void*> pair{two.data(), unused.data()};
    frame.fillWorkingBuffer(pair);
    EXPECT_EQ(two, one);
    EXPECT_EQ(unused, Bytes(4, 0xEE));
}

// Valid numbers are 0 to 17 for the interleaved layouts and 0 to 8 for the planar ones. The
// constructor throws, so no frame with an unknown layout can come into being.
TEST(Rgb24Frame, UnknownLayoutIsRejected) {
    EXPECT_THROW(RGB24Frame(4, 4, 18, false), std::invalid_argument);
    EXPECT_THROW(RGB24Frame(4, 4, -1, false), std::invalid_argument);
    EXPECT_THROW(RGB24Planar(4, 4, 9), std::invalid_argument);
}

// A negative width counts as 0. Left as it is, it would turn into a huge unsigned width and data
// size. The preview size is 0 as well, although the height is valid.
TEST(Rgb24Frame, NegativeExtentsMakeAnEmptyFrame) {
    RGB24Frame frame(-4, 3, 0, false);
    EXPECT_EQ(frame.getDataSize(), 0u);
    EXPECT_EQ(frame.getDims()->width, 0u);
    EXPECT_EQ(frame.getDIBSize(), 0);
    // The frame has no bytes to take, so a null source must do no harm here.
    frame.copyDataIn(nullptr);
    Bytes out(4, 0xEE);
    std::vector<void*> one{out.data()};
    frame.fillWorkingBuffer(one);
    EXPECT_EQ(out, Bytes(4, 0xEE));
}

// ---------------------------------------------------------------------------
// Blocking set-up

TEST(ColorBlocking, LargeFramesBlockByTheLevel1Cache) {
    // Line size, then total size: 32768 / 64 = 512 lines. The 256 columns expected below are half
    // that number.
    const L1Cache typical{64, 32768};
    const ColorBlocking blocked = chooseColorBlocking(1024, 768, typical);
    EXPECT_TRUE(blocked.blocked);
    EXPECT_EQ(blocked.blockColumns, 256);
    EXPECT_EQ(blocked.blockRows, 64);
    EXPECT_TRUE(chooseColorBlocking(1920, 1080, typical).blocked);

    // Both limits have to be met: one column or one row short of 1024 x 768 is enough to stay
    // unblocked, and the block sizes are then 0.
    for (const auto& [width, height] : {std::pair{1023, 768}, {1024, 767}, {640, 480}}) {
        const ColorBlocking b = chooseColorBlocking(width, height, typical);
        EXPECT_FALSE(b.blocked) << width << "x" << height;
        EXPECT_EQ(b.blockColumns, 0);
        EXPECT_EQ(b.blockRows, 0);
    }
    // an unknown cache leaves every frame unblocked
    EXPECT_FALSE(chooseColorBlocking(2048, 2048, L1Cache{0, 0}).blocked);
    // Either value missing is enough. The frame is far above the size limit, so the cache alone
    // decides.
    EXPECT_FALSE(chooseColorBlocking(2048, 2048, L1Cache{64, 0}).blocked);
    EXPECT_FALSE(chooseColorBlocking(2048, 2048, L1Cache{0, 32768}).blocked);
    // a cache of less than two lines still walks one column per block
    EXPECT_EQ(chooseColorBlocking(2048, 2048, L1Cache{64, 64}).blockColumns, 1);
}

// Compares with the rule applied to the cache of the machine at hand, not with fixed numbers, so
// it passes on any processor. The planar frame has to follow the same rule as the interleaved one.
TEST(ColorBlocking, FramesTakeTheRuleWithTheMachineCache) {
    const L1Cache machine = queryL1Cache();
    RGB24Frame large(1024, 768, 1, false);
    const ColorBlocking expected = chooseColorBlocking(1024, 768, machine);
    EXPECT_EQ(large.blocking().blocked, expected.blocked);
    EXPECT_EQ(large.blocking().blockColumns, expected.blockColumns);
    EXPECT_EQ(large.blocking().blockRows, expected.blockRows);
    EXPECT_FALSE(RGB24Frame(1023, 768, 1, false).blocking().blocked);
    EXPECT_FALSE(RGB24Planar(1023, 768, 0).blocking().blocked);
    EXPECT_EQ(RGB24Planar(1024, 768, 0).blocking().blocked, expected.blocked);
}

// A zero or negative size on either side gives no blocking at all, so a block loop never gets a
// step that does not advance.
TEST(ColorBlocking, ForcedGeometryNeedsBothSizes) {
    EXPECT_TRUE(forcedColorBlocking(3, 2).blocked);
    EXPECT_FALSE(forcedColorBlocking(0, 2).blocked);
    EXPECT_FALSE(forcedColorBlocking(3, -1).blocked);
}

// ---------------------------------------------------------------------------
// RGB24Planar

struct PlanarFormat {
    // Like InterleavedFormat, but the name starts with the digits, as there is no channel order to
    // spell out: the planes are always R, G, B. "16S_BE" is 16 bits, signed, high byte first.
    const char* name;  // RGB24PLANAR_<name>
    frametypes::FRAMETYPE code;

    int bits() const { return std::stoi(name); }
    // Looks for the letter alone, because "8S" has no byte order after it and so no underscore.
    bool isSigned() const { return std::string(name).find('S') != std::string::npos; }
    bool bigEndian() const { return std::string(name).ends_with("_BE"); }
    int sampleBytes() const { return bits() == 8 ? 1 : 2; }
    int layout() const { return code & 0xFF; }
    // Unlike the interleaved layouts, the planar ones include a signed 8-bit type, so the sign
    // matters for both sample sizes.
    int dataType() const {
        if (sampleBytes() == 1) return isSigned() ? DT_INT8 : DT_UINT8;
        return isSigned() ? DT_INT16 : DT_UINT16;
    }
};

// The entry 8S is the last of the nine, in the order of the list and not of the widths; its layout
// number comes from the code, as for the others.
const std::vector<PlanarFormat>& planarFormats() {
    using namespace frametypes;
    static const std::vector<PlanarFormat> formats = {
        {"8", RGB24PLANAR_8},           {"16_LE", RGB24PLANAR_16_LE},
        {"16_BE", RGB24PLANAR_16_BE},   {"16S_LE", RGB24PLANAR_16S_LE},
        {"16S_BE", RGB24PLANAR_16S_BE}, {"10_LE", RGB24PLANAR_10_LE},
        {"12_LE", RGB24PLANAR_12_LE},   {"14_LE", RGB24PLANAR_14_LE},
        {"8S", RGB24PLANAR_8S},
    };
    return formats;
}

// Three planes R, G, B, each row-major top-down.
Bytes encodePlanar(const PlanarFormat& format, int width, int height, Picture picture) {
    // Stored planes are row-major, delivered ones column-major: sample (x, y) is stored at y *
    // width + x and must come out at x * height + y. There is no row order to choose, as planar
    // images are top-down.
    const int sampleBytes = format.sampleBytes();
    const std::size_t planeBytes = static_cast<std::size_t>(width) * height * sampleBytes;
    Bytes raw(3 * planeBytes);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned char* p =
                    &raw[c * planeBytes + (static_cast<std::size_t>(y) * width + x) * sampleBytes];
                const std::uint32_t v = picture(c, x, y, format.bits());
                if (sampleBytes == 1) {
                    p[0] = static_cast<unsigned char>(v);
                } else if (format.bigEndian()) {
                    p[0] = static_cast<unsigned char>(v >> 8);
                    p[1] = static_cast<unsigned char>(v);
                } else {
                    p[0] = static_cast<unsigned char>(v);
                    p[1] = static_cast<unsigned char>(v >> 8);
                }
            }
    return raw;
}

// The same planes as for the interleaved layouts, but from a planar format: little-endian samples,
// column by column, whatever the stored byte order.
Bytes expectedPlanarPlanes(const PlanarFormat& format, int width, int height, Picture picture,
                           int left = 0, int top = 0) {
    const int sampleBytes = format.sampleBytes();
    const std::size_t planeBytes = static_cast<std::size_t>(width) * height * sampleBytes;
    Bytes planes(3 * planeBytes);
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
                rgbtest::putLittleEndian(
                    &planes[c * planeBytes +
                            (static_cast<std::size_t>(x) * height + y) * sampleBytes],
                    picture(c, x + left, y + top, format.bits()), sampleBytes);
    return planes;
}

// The format is the only parameter, since RGB24Planar takes no row order.
class Rgb24PlanarLayouts : public ::testing::TestWithParam<PlanarFormat> {};

// Goes through one buffer, three buffers and the scalar reference, as for the interleaved layouts.
// Here the test mainly shows that each plane is transposed and, for big-endian layouts,
// byte-swapped.
TEST_P(Rgb24PlanarLayouts, DeliversTheKnownPicture) {
    const PlanarFormat& format = GetParam();
    const int width = 5, height = 3;
    const Bytes raw = encodePlanar(format, width, height, knownPicture);
    const Bytes expected = expectedPlanarPlanes(format, width, height, knownPicture);
    RGB24Planar frame(width, height, format.layout());
    frame.copyDataIn(raw.data());
    EXPECT_EQ(frame.getColorSpace(), colorspaces::CS_RGB);
    EXPECT_EQ(frame.getDataType(), format.dataType());
    EXPECT_EQ(frame.getBitsPerSample(), format.bits());
    EXPECT_EQ(frame.getDataSize(), raw.size());
    EXPECT_EQ(frame.getDims()->bands, 3u);
    EXPECT_EQ(deliver(frame, expected.size()), expected);

    const std::size_t planeBytes = expected.size() / 3;
    Bytes r(planeBytes), g(planeBytes), b(planeBytes);
    std::vector<void*> three{r.data(), g.data(), b.data()};
    frame.fillWorkingBuffer(three);
    Bytes joined = r;
    joined.insert(joined.end(), g.begin(), g.end());
    joined.insert(joined.end(), b.begin(), b.end());
    EXPECT_EQ(joined, expected);

    Bytes reference(expected.size());
    deliverRgb24PlanarScalar(
        rgb24planar::layouts[static_cast<std::size_t>(format.layout())],
        {raw.data(), width, height},
        {{reference.data(), reference.data() + planeBytes, reference.data() + 2 * planeBytes}});
    EXPECT_EQ(reference, expected);
}

// Gathers the three samples of a pixel from the three planes, rows top-down. The bytes of a sample
// keep their stored order, so big-endian data stays big-endian.
TEST_P(Rgb24PlanarLayouts, RowMajorInterleavesSamplesAsStored) {
    const PlanarFormat& format = GetParam();
    const int width = 5, height = 3;
    const Bytes raw = encodePlanar(format, width, height, knownPicture);
    const std::size_t sampleBytes = static_cast<std::size_t>(format.sampleBytes());
    const std::size_t planeBytes = raw.size() / 3;
    Bytes expected;
    // i counts pixels in stored order, which is also the order of the output, so one index serves
    // source and result.
    for (std::size_t i = 0; i < static_cast<std::size_t>(width * height); ++i)
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t k = 0; k < sampleBytes; ++k)
                expected.push_back(raw[c * planeBytes + i * sampleBytes + k]);
    RGB24Planar frame(width, height, format.layout());
    Bytes out(expected.size(), 0xEE);
    std::vector<void*> buffers{out.data()};
    // A 7 asks for row-major order just as a 1 does for the interleaved frames: the argument is
    // not limited to 0 and 1.
    frame.fillWorkingBufferFrom(buffers, raw.data(), 7);
    EXPECT_EQ(out, expected);
}

TEST_P(Rgb24PlanarLayouts, PreviewIsTopEightBitsAsBgr) {
    const PlanarFormat& format = GetParam();
    const int width = 5, height = 3, stride = 16;
    RGB24Planar frame(width, height, format.layout());
    // The encoded bytes are gone when this statement ends, so the preview below relies on the
    // frame holding a copy.
    frame.copyDataIn(encodePlanar(format, width, height, knownPicture).data());
    ASSERT_EQ(frame.getDIBSize(), stride * height);
    BitmapInfoHeader header;
    Bytes dib(stride * height, 0xCD);
    frame.writeDIB(&header, dib.data());
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biHeight, height);
    for (int k = 0; k < height; ++k) {
        const int y = height - 1 - k;
        for (int x = 0; x < width; ++x)
            for (int i = 0; i < 3; ++i) {
                // Byte i of a DIB pixel is channel 2 - i, so byte 0 is blue. The shift keeps the
                // top 8 bits: 2 places for 10-bit samples, 6 for 14-bit ones.
                unsigned v =
                    (knownPicture(2 - i, x, y, format.bits()) >> (format.bits() - 8)) & 0xFF;
                // Puts the signed zero at mid-grey, 128, the same rule as for the interleaved
                // previews.
                if (format.isSigned()) v = (v + 128) & 0xFF;
                EXPECT_EQ(dib[k * stride + 3 * x + i], v) << x << "," << y << " byte " << i;
            }
        EXPECT_EQ(dib[k * stride + 15], 0xCD);
    }
}

// The region has to be cut out of each plane separately. It starts at sample 2 * 11 + 3 = 25 of a
// plane, and the planes of the source lie 99 samples apart, not the 15 of the frame.
TEST_P(Rgb24PlanarLayouts, RegionAtOddOffsetsComesFromEachPlane) {
    const PlanarFormat& format = GetParam();
    const int sourceWidth = 11, sourceHeight = 9, left = 3, top = 2;
    const Bytes source = encodePlanar(format, sourceWidth, sourceHeight, knownPicture);
    RGB24Planar frame(5, 3, format.layout());
    frame.copyRegionIn(source.data(), sourceWidth, sourceHeight, left, top);
    EXPECT_EQ(deliver(frame, expectedPlanarPlanes(format, 5, 3, knownPicture).size()),
              expectedPlanarPlanes(format, 5, 3, knownPicture, left, top));
}

TEST_P(Rgb24PlanarLayouts, FastPathsMatchTheReferenceOnRandomImages) {
    const PlanarFormat& format = GetParam();
    const Rgb24PlanarLayout& layout =
        rgb24planar::layouts[static_cast<std::size_t>(format.layout())];
    std::vector<rgbtest::Size> sizes = rgbtest::awkwardSizes();
    // 1045 x 771, so neither side is a multiple of 8 or of the forced block sizes.
    sizes.push_back({1024 + 21, 768 + 3});
    std::uint32_t seed = 11;
    for (const rgbtest::Size& size : sizes) {
        const std::size_t planeBytes =
            static_cast<std::size_t>(size.width) * size.height * layout.sampleBytes;
        // The three source planes lie in one buffer without gaps, so reading past the first or
        // second plane lands in the next one and shows up as wrong samples.
        const rgbtest::GuardedBuffer raw(rgbtest::randomBytes(3 * planeBytes, seed++));
        const PlanarImage image{raw.data(), size.width, size.height};
        Bytes reference(3 * planeBytes);
        deliverRgb24PlanarScalar(
            layout, image,
            {{reference.data(), reference.data() + planeBytes, reference.data() + 2 * planeBytes}});
        // The planar delivery is tested with these two kernel sets; neither needs a question to
        // the processor, as SSE2 belongs to every x86-64.
        for (const KernelSet kernel : {KernelSet::Scalar, KernelSet::Sse2}) {
            for (const ColorBlocking& blocking :
                 {ColorBlocking{}, forcedColorBlocking(7, 5), forcedColorBlocking(256, 64)}) {
                rgbtest::GuardedPlanes fast(planeBytes);
                deliverRgb24PlanarFast(format.layout(), image, {fast.pointers()}, blocking, kernel);
                ASSERT_EQ(fast.joined(), reference)
                    << rgbtest::sizeName(size) << " kernel " << static_cast<int>(kernel)
                    << " blocks " << blocking.blockColumns;
            }
        }
    }
}

// Names such as Planar16S_BE; the prefix keeps a name from starting with a digit.
INSTANTIATE_TEST_SUITE_P(AllLayouts, Rgb24PlanarLayouts, ::testing::ValuesIn(planarFormats()),
                         [](const ::testing::TestParamInfo<PlanarFormat>& info) {
                             return "Planar" + std::string(info.param.name);
                         });

TEST(Rgb24Planar, BigEndianRegionStartsAtTheNamedSample) {
    // 16_BE, source 6 x 4, region 2 x 1 at (3, 2): source sample 2 * 6 + 3
    // of each plane, byte 30 within the plane.
    const int sourceWidth = 6, sourceHeight = 4;
    const std::size_t planeBytes = sourceWidth * sourceHeight * 2;
    // Everything but the named samples is zero, so an offset that is wrong by even one sample
    // brings zeros into the result.
    Bytes source(3 * planeBytes, 0);
    for (std::size_t c = 0; c < 3; ++c) {
        // Sample 15 of the plane is at byte 30, its right neighbour at byte 32. Adding c gives
        // each plane its own values, so planes taken in the wrong order are noticed too.
        source[c * planeBytes + 30] = static_cast<unsigned char>(0x10 + c);  // msb
        source[c * planeBytes + 31] = static_cast<unsigned char>(0x20 + c);  // lsb
        source[c * planeBytes + 32] = static_cast<unsigned char>(0x30 + c);
        source[c * planeBytes + 33] = static_cast<unsigned char>(0x40 + c);
    }
    // Layout 2 is 16_BE. The stored bytes 0x10, 0x20 must come out as 0x20, 0x10, since delivered
    // samples are little-endian.
    RGB24Planar frame(2, 1, 2);
    frame.copyRegionIn(source.data(), sourceWidth, sourceHeight, 3, 2);
    EXPECT_EQ(deliver(frame, 12),
              (Bytes{0x20, 0x10, 0x40, 0x30, 0x21, 0x11, 0x41, 0x31, 0x22, 0x12, 0x42, 0x32}));
}

TEST(Rgb24Planar, BlockedAndUnblockedAgree) {
    const int width = 1024, height = 768;
    for (const PlanarFormat& format : planarFormats()) {
        const std::size_t bytes =
            3 * static_cast<std::size_t>(width) * height * format.sampleBytes();
        const Bytes raw = rgbtest::randomBytes(bytes, 3);
        RGB24Planar frame(width, height, format.layout());
        frame.copyDataIn(raw.data());
        // The cache is given by hand, so the first delivery uses the blocks for 1024 x 768
        // independently of the machine. The second one replaces them by an unblocked walk over the
        // same data.
        frame.setBlocking(chooseColorBlocking(width, height, L1Cache{64, 32768}));
        const Bytes blocked = deliver(frame, bytes);
        frame.setBlocking(ColorBlocking{});
        EXPECT_EQ(deliver(frame, bytes), blocked) << format.name;
    }
}

TEST(Rgb24Planar, FrameWithoutDataWritesNothing) {
    RGB24Planar frame(4, 3, 1);
    // 4 x 3 pixels with three two-byte samples each, as layout 1 is 16_LE.
    Bytes out(72, 0xEE);
    std::vector<void*> one{out.data()};
    frame.fillWorkingBuffer(one);
    BitmapInfoHeader header;
    std::memset(&header, 0x77, sizeof header);
    Bytes dib(48, 0xCD);
    frame.writeDIB(&header, dib.data());
    EXPECT_EQ(out, Bytes(72, 0xEE));
    EXPECT_EQ(dib, Bytes(48, 0xCD));
    // The 0x77 pattern is still in the header, so writeDIB returned before filling it in.
    EXPECT_EQ(header.biBitCount, 0x7777);
}

// The pipeline asked for the frame's own color space and type returns the
// delivery itself, in one buffer of width x height x 3 x ceil(bits / 8).
TEST(Rgb24Frame, ReturnedDataInItsOwnTypeIsTheDelivery) {
    const int width = 5, height = 3;
    for (const InterleavedFormat& format : interleavedFormats()) {
        // Stored bottom-up, so the returned data also shows that the row order has been evened
        // out. The raw bytes are a temporary; the frame works from its own copy.
        auto frame = frameWith(format, width, height, true,
                               encode(format, width, height, true, knownPicture));
        qfk_test::RecordingAllocator allocator;
        FrameDims record{0, 0, 0};
        FrameDims* dims = &record;
        void* result = nullptr;
        // Dimensions go into the record that `dims` points to; it starts as zeros, so the 5, 3 and
        // 3 checked below come from this call.
        frame->getReturnedData(&result, &dims, colorspaces::CS_RGB, nullptr, 0, &allocator);
        const Bytes expected = expectedPlanes(format, width, height, knownPicture);
        ASSERT_NE(result, nullptr) << format.name;
        // One request, of the exact size: 45 bytes for the 8-bit layouts and 90 for the others,
        // the 10- and 12-bit samples taking two whole bytes each.
        EXPECT_EQ(allocator.allocatedBytes(), std::vector<std::uint64_t>{expected.size()})
            << format.name;
        EXPECT_EQ(allocator.deallocations(), 0u);
        EXPECT_EQ(record.width, 5u);
        EXPECT_EQ(record.height, 3u);
        EXPECT_EQ(record.bands, 3u);
        const auto* bytes = static_cast<const unsigned char*>(result);
        EXPECT_EQ(Bytes(bytes, bytes + expected.size()), expected) << format.name;
        // The buffer now belongs to the caller and is returned to the allocator it came from. This
        // comes after the comparison, which still reads it.
        allocator.giveBack(result);
    }
    // The planar frames are asked in the same way, which shows that the returned data does not
    // depend on how the pixels were stored.
    for (const PlanarFormat& format : planarFormats()) {
        RGB24Planar frame(width, height, format.layout());
        frame.copyDataIn(encodePlanar(format, width, height, knownPicture).data());
        qfk_test::RecordingAllocator allocator;
        FrameDims record{0, 0, 0};
        FrameDims* dims = &record;
        void* result = nullptr;
        frame.getReturnedData(&result, &dims, colorspaces::CS_RGB, nullptr, 0, &allocator);
        const Bytes expected = expectedPlanarPlanes(format, width, height, knownPicture);
        ASSERT_NE(result, nullptr) << format.name;
        EXPECT_EQ(allocator.allocatedBytes(), std::vector<std::uint64_t>{expected.size()})
            << format.name;
        const auto* bytes = static_cast<const unsigned char*>(result);
        EXPECT_EQ(Bytes(bytes, bytes + expected.size()), expected) << format.name;
        allocator.giveBack(result);
    }
}

}  // namespace
