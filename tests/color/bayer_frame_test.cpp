// The Bayer frame: raw mosaic on a grayscale request, demosaiced planes
// otherwise, a color preview, and the inner frame behind it.
#include "color/bayer_frame.h"

#include <gtest/gtest.h>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>

#include "color/bayer_util.h"
#include "convert/color_space.h"
#include "qovaframekit/frame.h"
#include "support/recording_allocator.h"
#include "support/vector_allocator.h"

using namespace qovaframekit;
using qovaframekit::colorspaces::CS_BAYER;
using qovaframekit::colorspaces::CS_GRAYSCALE;
using qovaframekit::colorspaces::CS_RGB;
using qovaframekit::colorspaces::CS_YCBCR;

namespace {

// A mosaic of random samples within `bits`, row-major top-down as a camera
// sends it, and its column-major twin.
struct Mosaic {
    int width, height, bits;
    // Both hold width * height samples: rowMajor at y * width + x, columnMajor at x * height + y.
    // In a 7 x 5 mosaic the sample at x 2, y 1 is rowMajor[9] and columnMajor[11].
    std::vector<std::uint16_t> rowMajor, columnMajor;

    // The samples depend on the seed and the size alone, so a failing case comes back with the
    // same values on the next run.
    Mosaic(int w, int h, int b, unsigned seed) : width(w), height(h), bits(b) {
        std::mt19937 random(seed);
        rowMajor.resize(static_cast<std::size_t>(w) * h);
        columnMajor.resize(rowMajor.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The mask keeps the sample below 2^b, 4095 at 12 bits. At b = 16 it is 65535,
                // still within the unsigned arithmetic, so the cast drops nothing.
                const auto v = static_cast<std::uint16_t>(random() & ((1u << b) - 1));
                rowMajor[static_cast<std::size_t>(y) * w + x] = v;
                columnMajor[static_cast<std::size_t>(x) * h + y] = v;
            }
    }

    // The raw bytes of the inner frame's format: bytes, LE words, or
    // two pixels in three bytes (high bytes first and last, low bits in the
    // middle byte), rows padded to an even pixel count.
    std::vector<unsigned char> raw(bool packed) const {
        std::vector<unsigned char> bytes;
        // Eight-bit samples take one byte each, and `packed` has no effect on them.
        if (bits == 8) {
            for (auto v : rowMajor) bytes.push_back(static_cast<unsigned char>(v));
        } else if (!packed) {
            // Low byte first whatever the host's byte order: 0x0ABC becomes BC 0A.
            for (auto v : rowMajor) {
                bytes.push_back(static_cast<unsigned char>(v));
                bytes.push_back(static_cast<unsigned char>(v >> 8));
            }
        } else {
            // The packed layout suits 10 and 12 bits, where 2 or 4 low bits per pixel fit into one
            // half of the shared middle byte. At 12 bits the pair 0xABC, 0x123 becomes AB 3C 12.
            const int lowBits = bits - 8;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; x += 2) {
                    const unsigned p0 = rowMajor[static_cast<std::size_t>(y) * width + x];
                    // With an odd width the last pixel of a row is paired with a zero. Width 7
                    // thus gives four groups, 12 bytes a row, and the next row starts on a fresh
                    // group.
                    const unsigned p1 =
                        x + 1 < width ? rowMajor[static_cast<std::size_t>(y) * width + x + 1] : 0;
                    const unsigned mask = (1u << lowBits) - 1;
                    bytes.push_back(static_cast<unsigned char>(p0 >> lowBits));
                    bytes.push_back(static_cast<unsigned char>((p0 & mask) | ((p1 & mask) << 4)));
                    bytes.push_back(static_cast<unsigned char>(p1 >> lowBits));
                }
        }
        return bytes;
    }
};

// Copy of what one request delivered, kept so that the buffer can go back to the allocator before
// the test looks at the bytes.
struct Result {
    std::vector<unsigned char> bytes;
    FrameDims dims{};
    bool null = true;
};

// Runs one request against a fresh allocator and returns a copy of the outcome. `dims` points into
// the result, so whatever the frame writes through it lands there directly.
Result request(IFrame& frame, int colorSpaces, const int* dataType = nullptr) {
    qfk_test::VectorAllocator allocator;
    Result result;
    FrameDims* dims = &result.dims;
    void* buffer = nullptr;
    frame.getReturnedData(&buffer, &dims, colorSpaces, dataType, 0, &allocator);
    if (buffer != nullptr) {
        result.null = false;
        // The frame reports no byte count, so the size of the last allocation is used. This holds
        // as long as the delivered buffer is the last one the request allocates.
        result.bytes.assign(static_cast<unsigned char*>(buffer),
                            static_cast<unsigned char*>(buffer) + allocator.allocated.back());
        allocator.release(buffer);
    }
    // With the delivered buffer released, anything still live is an intermediate buffer the
    // request kept. The check also runs when nothing was delivered.
    EXPECT_EQ(allocator.liveBuffers(), 0u);
    return result;
}

// Demosaiced planes computed directly from the column-major mosaic.
template <typename T>
std::vector<T> demosaiced(const Mosaic& mosaic, int alignment) {
    // One plane's sample count. The output is a single block of 3 * n samples with red first, then
    // green, then blue, the same layout the frame's RGB result is compared with.
    const std::size_t n = mosaic.columnMajor.size();
    std::vector<T> source(mosaic.columnMajor.begin(), mosaic.columnMajor.end());
    std::vector<T> planes(3 * n);
    // Height comes before width here, the reverse of the BayerFrame constructor's order.
    const BayerUtil::Geometry geometry{mosaic.height, mosaic.width, 3};
    BayerUtil::demosaic(source.data(), planes.data(), planes.data() + n, planes.data() + 2 * n, n,
                        &geometry, alignment, static_cast<std::uint8_t>(mosaic.bits));
    return planes;
}

template <typename T>
std::vector<T> asSamples(const std::vector<unsigned char>& bytes) {
    // Copies the bytes instead of casting the pointer, which avoids alignment and aliasing
    // trouble. Samples are read in the host's byte order, and a trailing partial sample is dropped
    // by the division.
    std::vector<T> samples(bytes.size() / sizeof(T));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(T));
    return samples;
}

TEST(BayerFrame, RefusesBitDepthsItCannotHold) {
    for (int bits : {0, 7, 9, 11, 13, 15, 17, 32}) {
        try {
            BayerFrame frame(4, 4, bits, 0, false);
            // Reached only if the constructor did not throw. The failure is non-fatal, so the
            // remaining depths are still tried; an exception of another type leaves the try block
            // and fails the test.
            ADD_FAILURE() << bits << " bits accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(),
                         "BayerFrame objects can only have 8, 10, or 12, 14 or 16 bits per band.");
        }
    }
}

struct Case {
    int bits;
    bool packed;
    // Filter layout code, handed to both the frame and the reference demosaic. Read row by row
    // from the top-left 2 x 2 cell: 0 is GRBG, 1 GBRG, 2 BGGR and 4 RGGB.
    int alignment;
};

class BayerDelivery : public ::testing::TestWithParam<Case> {};

TEST_P(BayerDelivery, GrayscaleIsTheRawMosaicAndRgbTheDemosaic) {
    const Case c = GetParam();
    // The odd widths 7 and 3 exercise the padding pixel of packed rows, and 3 x 3 is small enough
    // that all but its center pixel need mirrored neighbours right beside them.
    for (auto [width, height] : {std::pair{7, 5}, std::pair{8, 6}, std::pair{3, 3}}) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        const Mosaic mosaic(width, height, c.bits, 17u * width + height);
        BayerFrame frame(width, height, c.bits, c.alignment, c.packed);
        const auto raw = mosaic.raw(c.packed);
        // copyDataIn takes a bare pointer, so the sizes must agree before it reads from the
        // vector. For 7 x 5 that is 35 bytes at 8 bits, 70 as words and 60 packed.
        ASSERT_EQ(frame.getDataSize(), raw.size());
        frame.copyDataIn(raw.data());

        const Result gray = request(frame, CS_GRAYSCALE);
        ASSERT_FALSE(gray.null);
        EXPECT_EQ(gray.dims.bands, 1u);
        // Asked of the same frame after the grayscale request, so it also shows that the first
        // request left the stored mosaic intact.
        const Result rgb = request(frame, CS_RGB);
        ASSERT_FALSE(rgb.null);
        EXPECT_EQ(rgb.dims.bands, 3u);
        if (c.bits == 8) {
            EXPECT_EQ(
                asSamples<std::uint8_t>(gray.bytes),
                std::vector<std::uint8_t>(mosaic.columnMajor.begin(), mosaic.columnMajor.end()));
            EXPECT_EQ(asSamples<std::uint8_t>(rgb.bytes),
                      demosaiced<std::uint8_t>(mosaic, c.alignment));
        } else {
            EXPECT_EQ(asSamples<std::uint16_t>(gray.bytes), mosaic.columnMajor);
            EXPECT_EQ(asSamples<std::uint16_t>(rgb.bytes),
                      demosaiced<std::uint16_t>(mosaic, c.alignment));
        }
        EXPECT_EQ(frame.getColorSpace(), CS_RGB);
        EXPECT_EQ(frame.getDims()->bands, 3u);
    }
}

// The seven cases cover the five accepted depths and the four layout codes. Packing is combined
// with 10 and 12 bits only.
INSTANTIATE_TEST_SUITE_P(Depths, BayerDelivery,
                         ::testing::Values(Case{8, false, 4}, Case{10, false, 0}, Case{10, true, 1},
                                           Case{12, false, 2}, Case{12, true, 4},
                                           Case{14, false, 1}, Case{16, false, 0}));

TEST(BayerFrame, ColorAndBandsComeBackWhenThePipelineThrows) {
    const Mosaic mosaic(6, 4, 12, 3);
    BayerFrame frame(6, 4, 12, 4, false);
    // The vector from raw() is gone at the end of this statement, so the frame must hold its own
    // copy of the pixels for the request below.
    frame.copyDataIn(mosaic.raw(false).data());
    qfk_test::VectorAllocator allocator;
    allocator.throwOnAllocate = true;
    FrameDims dims{};
    FrameDims* dimsPointer = &dims;
    void* buffer = nullptr;
    EXPECT_THROW(frame.getReturnedData(&buffer, &dimsPointer, CS_GRAYSCALE, nullptr, 0, &allocator),
                 std::bad_alloc);
    EXPECT_EQ(frame.getColorSpace(), CS_RGB);
    EXPECT_EQ(frame.getDims()->bands, 3u);
}

// Whatever color space was set from outside, a grayscale request gets the
// raw mosaic and any other request works on the color space that was set;
// afterwards the frame shows RGB and three bands again.
TEST(BayerFrame, EveryRequestLeavesRgbAndThreeBands) {
    struct Request {
        int colorSpaceBefore;
        int request;
        bool delivered;
        std::uint32_t bands;
        std::uint64_t workingBytes;  // the first allocate; n = 24 here
        // False only skips the comparison; it does not claim that the first plane differs from the
        // mosaic.
        bool rawFirstPlane;          // the result starts with the raw mosaic
    };
    // A request equal to CS_GRAYSCALE works in one plane of 6 * 4 = 24 bytes, whatever was set
    // before. With another bit added, or without the grayscale bit, the working buffer has three
    // planes, 72 bytes.
    const Request table[] = {
        {CS_RGB, CS_GRAYSCALE, true, 1, 24, true},
        {CS_RGB, CS_RGB, true, 3, 72, false},
        {CS_RGB, CS_YCBCR, true, 3, 72, false},
        {CS_RGB, CS_GRAYSCALE | CS_RGB, true, 3, 72, false},
        {CS_GRAYSCALE, CS_GRAYSCALE, true, 1, 24, true},
        // Gray with three bands: the mosaic fills the first plane, and the
        // replication refuses a record of three bands.
        {CS_GRAYSCALE, CS_RGB, false, 3, 72, false},
        {CS_GRAYSCALE, CS_GRAYSCALE | CS_RGB, true, 3, 72, true},
        {CS_YCBCR, CS_GRAYSCALE, true, 1, 24, true},
        {CS_YCBCR, CS_YCBCR | CS_GRAYSCALE, true, 3, 72, true},
    };
    const Mosaic mosaic(6, 4, 8, 11);
    const std::size_t n = mosaic.columnMajor.size();
    const std::vector<std::uint8_t> raw(mosaic.columnMajor.begin(), mosaic.columnMajor.end());
    for (const Request& r : table) {
        SCOPED_TRACE(::testing::Message()
                     << "set " << r.colorSpaceBefore << ", asked " << r.request);
        // A new frame for each row, because a request puts the color space back to RGB and would
        // hide what the previous row had set.
        BayerFrame frame(6, 4, 8, 1, false);
        frame.copyDataIn(mosaic.raw(false).data());
        frame.setColorSpace(r.colorSpaceBefore);
        qfk_test::RecordingAllocator allocator;
        FrameDims dims{};
        FrameDims* dimsPointer = &dims;
        void* buffer = nullptr;
        frame.getReturnedData(&buffer, &dimsPointer, r.request, nullptr, 0, &allocator);
        EXPECT_EQ(buffer != nullptr, r.delivered);
        EXPECT_EQ(dims.bands, r.bands);
        // Fatal, since front() on an empty list is undefined. The refused row passes too: its
        // working buffer was allocated before the conversion gave up.
        ASSERT_FALSE(allocator.allocatedBytes().empty());
        EXPECT_EQ(allocator.allocatedBytes().front(), r.workingBytes);
        if (buffer != nullptr && r.rawFirstPlane) {
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + n), raw);
        }
        allocator.giveBack(buffer);
        EXPECT_EQ(frame.getColorSpace(), CS_RGB);
        EXPECT_EQ(frame.getDims()->bands, 3u);
    }
}

// The raw-or-demosaiced choice is the request's: the frame is not switched
// to grayscale for it, so what it shows while the request runs (here: when
// the allocator is called) is what it shows before and after.
TEST(BayerFrame, ShowsRgbAndThreeBandsWhileARequestRuns) {
    struct Watching : qfk_test::RecordingAllocator {
        BayerFrame* frame = nullptr;
        std::vector<std::pair<int, std::uint32_t>> seen;
        void* allocate(std::uint64_t bytes) override {
            // Notes the frame's state before forwarding, so the entry shows what an outside caller
            // would see in the middle of the request.
            seen.emplace_back(frame->getColorSpace(), frame->getDims()->bands);
            return RecordingAllocator::allocate(bytes);
        }
    };
    const Mosaic mosaic(6, 4, 12, 9);
    BayerFrame frame(6, 4, 12, 2, false);
    frame.copyDataIn(mosaic.raw(false).data());
    // Asking for doubles forces a type conversion of the 16-bit samples, which brings the second
    // allocation and so a second look at the frame, later in the pipeline.
    const int asDouble = DT_DOUBLE;
    // The braces make the single constants int like the OR-ed value, so the list has one element
    // type.
    for (int request : {int{CS_GRAYSCALE}, int{CS_RGB}, CS_GRAYSCALE | CS_RGB}) {
        SCOPED_TRACE(request);
        Watching allocator;
        allocator.frame = &frame;
        FrameDims dims{};
        FrameDims* dimsPointer = &dims;
        void* buffer = nullptr;
        frame.getReturnedData(&buffer, &dimsPointer, request, &asDouble, 0, &allocator);
        ASSERT_NE(buffer, nullptr);
        allocator.giveBack(buffer);
        // The working buffer, then the type step's result.
        ASSERT_EQ(allocator.seen.size(), 2u);
        for (const auto& [colorSpace, bands] : allocator.seen) {
            EXPECT_EQ(colorSpace, CS_RGB);
            EXPECT_EQ(bands, 3u);
        }
    }
}

TEST(BayerFrame, MixedRequestsAreDemosaicedThenConverted) {
    const Mosaic mosaic(6, 4, 8, 5);
    BayerFrame frame(6, 4, 8, 2, false);
    frame.copyDataIn(mosaic.raw(false).data());
    const auto planes = demosaiced<std::uint8_t>(mosaic, 2);
    const std::size_t n = mosaic.columnMajor.size();

    // An RGB frame asked for grayscale (with another bit that it cannot
    // meet) gets the luma weighting of its demosaiced planes.
    const Result gray = request(frame, CS_GRAYSCALE | CS_BAYER);
    ASSERT_FALSE(gray.null);
    ASSERT_EQ(gray.dims.bands, 1u);
    // The integer weights add up to 255, not 256, so white comes out as 255 * 255 >> 8 = 254. R
    // 200, G 100, B 50 gives 30000 >> 8 = 117.
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned expected =
            (54u * planes[i] + 183u * planes[n + i] + 18u * planes[2 * n + i]) >> 8;
        ASSERT_EQ(gray.bytes[i], expected) << i;
    }
    // With both bits set, an RGB frame is converted to YCbCr and not reduced to gray. Y is the
    // first plane and Cr the third.
    const Result ycbcr = request(frame, CS_GRAYSCALE | CS_YCBCR);
    ASSERT_FALSE(ycbcr.null);
    for (std::size_t i = 0; i < n; ++i) {
        const Ycbcr8 expected = rgbToYcbcr(planes[i], planes[n + i], planes[2 * n + i]);
        ASSERT_EQ(ycbcr.bytes[i], expected.y) << i;
        ASSERT_EQ(ycbcr.bytes[2 * n + i], expected.cr) << i;
    }
}

TEST(BayerFrame, PreviewShowsTheDemosaicedPlanesAsBgrRowsBottomFirst) {
    constexpr int kWidth = 5, kHeight = 4;
    for (int bits : {8, 12}) {
        SCOPED_TRACE(bits);
        const Mosaic mosaic(kWidth, kHeight, bits, 11);
        BayerFrame frame(kWidth, kHeight, bits, 4, false);
        // A row is 5 * 3 = 15 bytes, padded to a multiple of four: 16 bytes times 4 rows.
        EXPECT_EQ(frame.getDIBSize(), 64);
        // The fill value makes untouched bytes recognizable, both for the call without pixels and
        // for the pad bytes at the row ends.
        std::vector<unsigned char> pixels(64, 0xEE);
        BitmapInfoHeader header{};
        std::memset(&header, 0xEE, sizeof header);
        frame.writeDIB(&header, pixels.data());  // no pixels yet: nothing written
        EXPECT_EQ(header.biSize, 0xEEEEEEEEu);
        EXPECT_EQ(pixels, std::vector<unsigned char>(64, 0xEE));

        frame.copyDataIn(mosaic.raw(false).data());
        frame.writeDIB(&header, pixels.data());
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, kWidth);
        EXPECT_EQ(header.biHeight, kHeight);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, 24);
        EXPECT_EQ(header.biCompression, 0u);
        EXPECT_EQ(header.biClrImportant, 0u);
        const std::size_t n = kWidth * kHeight;
        // Expected values as 8-bit levels. Deeper samples lose their low bits - 8 bits, so at 12
        // bits 0xABC shows as 0xAB. Both lambdas return the same vector type, as the conditional
        // operator needs.
        const auto planes = bits == 8 ? [&] {
            auto p = demosaiced<std::uint8_t>(mosaic, 4);
            return std::vector<unsigned>(p.begin(), p.end());
        }()
                                      : [&] {
                                            auto p = demosaiced<std::uint16_t>(mosaic, 4);
                                            std::vector<unsigned> s;
                                            for (auto v : p) s.push_back(v >> (bits - 8));
                                            return s;
                                        }();
        for (int y = 0; y < kHeight; ++y) {
            // The bottom image row is stored first, so y = 0 starts at byte 48 and y = 3 at byte
            // 0.
            const unsigned char* row = pixels.data() + (kHeight - 1 - y) * 16;
            for (int x = 0; x < kWidth; ++x) {
                // The planes are column-major while the preview is row-major: x 2, y 1 reads plane
                // element 9 and lands at bytes 38 to 40.
                const std::size_t i = static_cast<std::size_t>(x) * kHeight + y;
                EXPECT_EQ(row[3 * x], planes[2 * n + i]);
                EXPECT_EQ(row[3 * x + 1], planes[n + i]);
                EXPECT_EQ(row[3 * x + 2], planes[i]);
            }
            EXPECT_EQ(row[15], 0xEE) << "pad byte written";
        }
    }
}

TEST(BayerFrame, PreviewRefusesRawSamplesAboveTheFramesBits) {
    BayerFrame frame(4, 4, 12, 4, false);
    std::vector<std::uint16_t> words(16, 100);
    // Computed samples are clamped to 4095, but a site's own sample is not. 0xF000 >> 4 is 3840,
    // which does not fit a byte, so the checked conversion throws.
    words[0] = 0xF000;  // R at (0, 0) keeps its raw value through the demosaic
    frame.copyDataIn(words.data());
    std::vector<unsigned char> pixels(frame.getDIBSize());
    BitmapInfoHeader header{};
    EXPECT_THROW(frame.writeDIB(&header, pixels.data()), boost::numeric::positive_overflow);
}

TEST(BayerFrame, InnerFrameTakesRegionsAndTheLimiter) {
    const Mosaic source(10, 8, 8, 9);
    MemoryLimiter limiter;  // outlives the frame, which credits it when it goes
    BayerFrame frame(4, 3, 8, 0, false);
    frame.setMemoryLimiter(&limiter);
    EXPECT_EQ(frame.innerFrame()->getMemoryLimiter(), &limiter);
    const auto raw = source.raw(false);
    // The source is 10 x 8 and the region starts at x 3, y 2. Its size is the frame's own 4 x 3,
    // which explains the 12 bytes charged below.
    frame.copyRegionIn(raw.data(), 10, 8, 3, 2);
    EXPECT_TRUE(frame.hasData());
    EXPECT_EQ(limiter.getMemoryUsed(), 12u);
    const Result gray = request(frame, CS_GRAYSCALE);
    // The result is column-major with 3 samples per column, the source row-major with 10 per row.
    // For x 1, y 2, element 5 must equal rowMajor[44].
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(gray.bytes[x * 3 + y], source.rowMajor[(2 + y) * 10 + 3 + x]);
}

TEST(BayerFrame, LimiterIsCreditedWhenTheFrameGoes) {
    MemoryLimiter limiter;
    {
        BayerFrame frame(6, 4, 10, 0, true);
        frame.setMemoryLimiter(&limiter);
        // Asking for the data pointer is enough to make the frame take its storage and charge the
        // limiter, with no pixels copied in. Packed 6 x 4 at 10 bits needs 9 bytes a row, 36 in
        // all.
        ASSERT_NE(frame.getData(), nullptr);
        EXPECT_EQ(limiter.getMemoryUsed(), frame.getDataSize());
    }
    // Checked after the inner scope has destroyed the frame; the limiter is declared outside it so
    // that it is still there to be credited.
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
}

TEST(BayerFrame, WithoutPixelsDeliversNothing) {
    BayerFrame frame(4, 4, 16, 4, false);
    qfk_test::VectorAllocator allocator;
    FrameDims dims{};
    FrameDims* dimsPointer = &dims;
    // Starts as a non-null address, so the null seen after the first request must have been
    // written by the call.
    void* buffer = &dims;
    for (int request : {CS_RGB, CS_GRAYSCALE}) {
        frame.getReturnedData(&buffer, &dimsPointer, request, nullptr, 0, &allocator);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(allocator.liveBuffers(), 0u);
        EXPECT_EQ(frame.getColorSpace(), CS_RGB);
        EXPECT_EQ(frame.getDims()->bands, 3u);
    }
}

}  // namespace
