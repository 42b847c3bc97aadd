// The color space step: the per-pixel conversions against integer oracles,
// each rule with its values and allocator traffic, refusals, mixed
// requests, allocator failures and empty images.
#include "convert/color_space.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "color/bayer_util.h"
#include "color/ycbcr_kernels.h"
#include "convert_fixtures.h"

namespace {

using namespace convert_test;
using qovaframekit::convertColorSpace;
using qovaframekit::DT_DOUBLE;
using qovaframekit::DT_INT16;
using qovaframekit::DT_SINGLE;
using qovaframekit::DT_UINT16;
using qovaframekit::DT_UINT8;
using qovaframekit::rgbToYcbcr;
using qovaframekit::ycbcrToRgb;
using qovaframekit::colorspaces::CS_BAYER;
using qovaframekit::colorspaces::CS_GRAYSCALE;
using qovaframekit::colorspaces::CS_NONE;
using qovaframekit::colorspaces::CS_RGB;
using qovaframekit::colorspaces::CS_YCBCR;
using Trace = std::vector<std::pair<bool, std::uint64_t>>;

// ---------------------------------------------------------------------------
// Integer oracles of the per-pixel formulas: floor division spelled out,
// clamping and byte wrap done by hand (no shifts of negative values, no
// floating point).

int floorDiv256(int numerator) {
    // C++ division truncates towards zero, so negative numerators are negated, rounded up and
    // negated back: -1 gives -(256 / 256) = -1 and -257 gives -(512 / 256) = -2, where plain
    // division would give 0 and -1.
    return numerator >= 0 ? numerator / 256 : -((-numerator + 255) / 256);
}
int clampByte(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
// The remainder of a negative number is negative or zero in C++, so 256 is added before the second
// remainder: -1 becomes 255, and 256 becomes 0.
int wrapByte(int v) {
    return ((v % 256) + 256) % 256;
}

// Holds R, G, B or Y, Cb, Cr, depending on the direction tested. The defaulted comparison also
// supplies the != used by the exhaustive loops.
struct Triple {
    int a, b, c;
    bool operator==(const Triple&) const = default;
};

// Returns R, G, B. The constants absorb the offsets of the inputs: (16, 128, 128) gives 4768 +
// 52352 - 56992 = 128 for R, and 128 / 256 floors to 0. Results outside 0..255 are clamped, not
// wrapped.
Triple ycbcrOracle(int y, int cb, int cr) {
    return {clampByte(floorDiv256(298 * y + 409 * cr - 56992)),
            clampByte(floorDiv256(298 * y - 100 * cb - 208 * cr + 34784)),
            clampByte(floorDiv256(298 * y + 516 * cb - 70688))};
}

// Returns Y, Cb, Cr. For pure red, Y is 16958 / 256 = 66 plus 16 = 82. Cb shows why the division
// must floor: -9562 / 256 becomes -38, not -37, so the result is 90.
Triple rgbOracle(int r, int g, int b) {
    return {wrapByte(floorDiv256(66 * r + 129 * g + 25 * b + 128) + 16),
            wrapByte(floorDiv256(-38 * r - 74 * g + 112 * b + 128) + 128),
            wrapByte(floorDiv256(112 * r - 94 * g - 18 * b + 128) + 128)};
}

// The weights add up to 255, not 256, so white comes out as 65025 / 256 = 254.
// RgbToGrayWeightsTheBands pins that value.
int grayOracle(int r, int g, int b) {
    const int v = (54 * r + 183 * g + 18 * b) / 256;
    return v > 255 ? 255 : v;
}

TEST(PixelConversion, YcbcrToRgbMatchesTheOracleForEveryInput) {
    int mismatches = 0;
    for (int y = 0; y < 256; ++y) {
        for (int cb = 0; cb < 256; ++cb) {
            for (int cr = 0; cr < 256; ++cr) {
                const auto rgb =
                    ycbcrToRgb(static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(cb),
                               static_cast<std::uint8_t>(cr));
                // The && increments the counter on a mismatch alone, and the limit keeps the log
                // to the first four failures while counting goes on, so the final check still
                // reports the total.
                if (Triple{rgb.r, rgb.g, rgb.b} != ycbcrOracle(y, cb, cr) && ++mismatches < 5) {
                    ADD_FAILURE() << "ycbcrToRgb(" << y << ", " << cb << ", " << cr << ")";
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(PixelConversion, RgbToYcbcrMatchesTheOracleForEveryInput) {
    int mismatches = 0;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const auto ycc =
                    rgbToYcbcr(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                               static_cast<std::uint8_t>(b));
                // Two checks share one counter here: equality with the oracle, then the studio
                // range. A wrong value that is also out of range therefore counts twice.
                const Triple got{ycc.y, ycc.cb, ycc.cr};
                if (got != rgbOracle(r, g, b) && ++mismatches < 5) {
                    ADD_FAILURE() << "rgbToYcbcr(" << r << ", " << g << ", " << b << ")";
                }
                // Studio range holds for every input: no wrap is ever taken.
                if ((got.a < 16 || got.a > 235 || got.b < 16 || got.b > 240 || got.c < 16 ||
                     got.c > 240) &&
                    ++mismatches < 5) {
                    ADD_FAILURE() << "out of studio range at " << r << ", " << g << ", " << b;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Literal results, independent of the oracles, so that a mistake made in both an oracle and the
// code under test still has a chance to show.
TEST(PixelConversion, WorkedValues) {
    const auto rgb = [](int y, int cb, int cr) {
        const auto p = ycbcrToRgb(static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(cb),
                                  static_cast<std::uint8_t>(cr));
        return Triple{p.r, p.g, p.b};
    };
    EXPECT_EQ(rgb(16, 128, 128), (Triple{0, 0, 0}));
    EXPECT_EQ(rgb(235, 128, 128), (Triple{255, 255, 255}));
    // Luma outside 16..235 exercises the clamps: 255 yields 71350 / 256 = 278, cut to 255, and the
    // 0 below yields -4640 / 256 = -19, raised to 0.
    EXPECT_EQ(rgb(255, 128, 128), (Triple{255, 255, 255}));
    EXPECT_EQ(rgb(0, 128, 128), (Triple{0, 0, 0}));
    const auto ycc = [](int r, int g, int b) {
        const auto p = rgbToYcbcr(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                  static_cast<std::uint8_t>(b));
        return Triple{p.y, p.cb, p.cr};
    };
    EXPECT_EQ(ycc(255, 255, 255), (Triple{235, 128, 128}));
    EXPECT_EQ(ycc(0, 0, 0), (Triple{16, 128, 128}));
    EXPECT_EQ(ycc(255, 0, 0), (Triple{82, 90, 240}));
    EXPECT_EQ(ycc(0, 0, 255), (Triple{41, 240, 110}));
    // Fails at compile time rather than at run time if ycbcrToRgb stops being constexpr.
    static_assert(ycbcrToRgb(16, 128, 128).r == 0, "usable in constant expressions");
}

// The same seed gives the same bytes on each run, since the mt19937 sequence is fixed by the C++
// standard; a failure can be reproduced. Each byte is the low eight bits of one draw.
std::vector<unsigned char> randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(count);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

// The rearranged YCbCr-to-RGB loop against its plain reference: every one
// of the 2^24 inputs (a 4096 x 4096 image), then random images of awkward
// sizes whose planes start off any vector alignment.
TEST(PlaneKernels, FastYcbcrToRgbEqualsScalarForEveryInput) {
    // The index itself encodes the input: bits 16 to 23 are Y, 8 to 15 Cb and 0 to 7 Cr. Index
    // 0x108080 is thus the triple (16, 128, 128), and counting to 2^24 visits each triple once.
    const std::uint64_t n = std::uint64_t{1} << 24;
    std::vector<std::uint8_t> fast(3 * n);
    for (std::uint64_t i = 0; i < n; ++i) {
        fast[i] = static_cast<std::uint8_t>(i >> 16);
        fast[n + i] = static_cast<std::uint8_t>(i >> 8);
        fast[2 * n + i] = static_cast<std::uint8_t>(i);
    }
    // Both kernels overwrite their planes, so the copy has to be taken before either runs.
    std::vector<std::uint8_t> scalar = fast;
    qovaframekit::ycbcrToRgbPlanesFast(fast.data(), fast.data() + n, fast.data() + 2 * n, n);
    qovaframekit::ycbcrToRgbPlanesScalar(scalar.data(), scalar.data() + n, scalar.data() + 2 * n,
                                         n);
    EXPECT_TRUE(fast == scalar);
}

TEST(PlaneKernels, FastYcbcrToRgbEqualsScalarAtAwkwardSizes) {
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 3}, {77, 20}, {107, 16}, {1921, 3}, {0, 5}};
    unsigned seed = 1;
    for (const auto& [width, height] : sizes) {
        // An odd offset shifts the first plane, and odd pixel counts such as 3 x 3 = 9 shift the
        // following ones again, so the three planes can differ in alignment. The 0 x 5 entry
        // checks a count of zero.
        for (std::size_t offset : {0, 1, 7}) {
            const std::uint64_t n = std::uint64_t(width) * height;
            std::vector<std::uint8_t> fast = randomBytes(3 * n + offset, seed++);
            std::vector<std::uint8_t> scalar = fast;
            std::uint8_t* f = fast.data() + offset;
            std::uint8_t* s = scalar.data() + offset;
            qovaframekit::ycbcrToRgbPlanesFast(f, f + n, f + 2 * n, n);
            qovaframekit::ycbcrToRgbPlanesScalar(s, s + n, s + 2 * n, n);
            // The whole vectors are compared, including the `offset` bytes ahead of the first
            // plane, so a write in front of the planes by one kernel shows as well.
            EXPECT_TRUE(fast == scalar) << width << " x " << height << " at offset " << offset;
        }
    }
}

// ---------------------------------------------------------------------------
// Running the step on a fixture frame.

struct Outcome {
    // Kept for address comparison. When the step refuses or returns another buffer, this one has
    // been given back, so it must not be dereferenced or released again.
    void* working;
    void* result;
    FrameDims dims;
};

// GoogleTest builds a new fixture for each test, so the allocator's event list starts empty and
// the traces below can be compared in full.
class ColorStep : public testing::Test {
protected:
    // Runs convertColorSpace on a working buffer holding `picture`, with
    // the frame's own record as the caller's copy.
    Outcome run(FixtureFrame& frame, const std::vector<unsigned char>& picture, int request,
                int alignment = 0) {
        Outcome outcome{};
        // A copy of the record: the step reports the new band count through this copy, which the
        // tests then read from the outcome.
        outcome.dims = *frame.getDims();
        outcome.working = allocator.allocate(picture.size());
        // An empty vector may return a null data(), which memcpy does not accept even for a length
        // of zero.
        if (!picture.empty()) std::memcpy(outcome.working, picture.data(), picture.size());
        // Ownership of the working buffer passes to the step. Afterwards the caller holds `result`
        // alone: the same buffer, a replacement, or null when nothing is left to release.
        outcome.result = convertColorSpace(frame, outcome.working, request, alignment, &allocator,
                                           &outcome.dims);
        return outcome;
    }

    RecordingAllocator allocator;
};

// --- rule 1 and refusals, as one table --------------------------------------

struct UnchangedOrRefused {
    // One row of the decision table. `request` is a set of color space bits, of which several may
    // be set, and `bands` may deliberately disagree with `colorSpace`.
    const char* name;
    int colorSpace;
    int dataType;
    std::uint32_t bands;
    int request;
    int alignment;
    bool unchanged;  // false: refused
};

class ColorDecision : public ColorStep, public testing::WithParamInterface<UnchangedOrRefused> {};

TEST_P(ColorDecision, ReturnsTheBufferUntouchedOrRefusesIt) {
    const UnchangedOrRefused& c = GetParam();
    const std::uint64_t sampleBytes = c.dataType == DT_UINT16 || c.dataType == DT_INT16 ? 2 : 1;
    const FrameDims frameDims{5, 3, c.bands};
    const auto picture = randomBytes(5 * 3 * c.bands * sampleBytes, 7);
    FixtureFrame frame(frameDims, c.colorSpace, c.dataType, 8 * static_cast<int>(sampleBytes),
                       picture);
    const Outcome out = run(frame, picture, c.request, c.alignment);
    // The band count must stay as it was in both outcomes: neither an untouched buffer nor a
    // refusal may leave a changed record behind.
    EXPECT_EQ(out.dims.bands, c.bands);
    if (c.unchanged) {
        EXPECT_EQ(out.result, out.working);
        // The single event is the allocation made by run() itself, so the step neither allocated
        // nor released anything.
        EXPECT_EQ(allocator.events.size(), 1u);
        EXPECT_EQ(samplesOf<unsigned char>(out.result, picture.size()), picture);
        allocator.giveBack(out.result);
    } else {
        EXPECT_EQ(out.result, nullptr);
        // A refusal releases the working buffer exactly once and makes no allocation of its own,
        // which is why null leaves the caller with nothing to clean up.
        EXPECT_EQ(trace(allocator), (Trace{{kAlloc, picture.size()}, {kFree, picture.size()}}));
    }
}

// The rows are grouped by the reason for the outcome. Where several bits are requested, the row
// pins the precedence: the first rule that matches decides, even if it refuses and a later one
// could have served.
INSTANTIATE_TEST_SUITE_P(
    Rules, ColorDecision,
    testing::Values(
        // Rule 1: a bit of the frame's own color space is requested.
        UnchangedOrRefused{"RgbAskedRgbOrGray", CS_RGB, DT_UINT8, 3, CS_RGB | CS_GRAYSCALE, 0,
                           true},
        UnchangedOrRefused{"YcbcrAskedRgbOrYcbcr", CS_YCBCR, DT_UINT8, 3, CS_RGB | CS_YCBCR, 0,
                           true},
        UnchangedOrRefused{"GrayAskedBayerOrGray", CS_GRAYSCALE, DT_UINT8, 1,
                           CS_BAYER | CS_GRAYSCALE, 0, true},
        UnchangedOrRefused{"Rgb16AskedRgb", CS_RGB, DT_UINT16, 3, CS_RGB, 0, true},
        UnchangedOrRefused{"Int16GrayAskedGray", CS_GRAYSCALE, DT_INT16, 1, CS_GRAYSCALE, 0, true},
        UnchangedOrRefused{"AllBitsOnYcbcr", CS_YCBCR, DT_UINT8, 3, -1, 0, true},
        // A sample type the matching rule does not handle.
        UnchangedOrRefused{"Rgb16AskedYcbcr", CS_RGB, DT_UINT16, 3, CS_YCBCR, 0, false},
        UnchangedOrRefused{"Ycbcr16AskedRgb", CS_YCBCR, DT_UINT16, 3, CS_RGB, 0, false},
        UnchangedOrRefused{"Int16GrayAskedRgb", CS_GRAYSCALE, DT_INT16, 1, CS_RGB, 0, false},
        UnchangedOrRefused{"Int16GrayAskedYcbcr", CS_GRAYSCALE, DT_INT16, 1, CS_YCBCR, 0, false},
        UnchangedOrRefused{"Int16GrayAskedBayer", CS_GRAYSCALE, DT_INT16, 1, CS_BAYER, 0, false},
        UnchangedOrRefused{"Ycbcr16AskedGray", CS_YCBCR, DT_UINT16, 3, CS_GRAYSCALE, 0, false},
        UnchangedOrRefused{"Rgb16AskedGray", CS_RGB, DT_UINT16, 3, CS_GRAYSCALE, 0, false},
        // The first matching rule decides: rule 2 refuses, rule 7 is not tried.
        UnchangedOrRefused{"Ycbcr16AskedRgbOrGray", CS_YCBCR, DT_UINT16, 3, CS_RGB | CS_GRAYSCALE,
                           0, false},
        // Rule 9: nothing reachable.
        UnchangedOrRefused{"NoneFrame", CS_NONE, DT_UINT8, 1, CS_GRAYSCALE | CS_RGB | CS_YCBCR, 0,
                           false},
        UnchangedOrRefused{"RequestZero", CS_GRAYSCALE, DT_UINT8, 1, 0, 0, false},
        UnchangedOrRefused{"RgbAskedBayer", CS_RGB, DT_UINT8, 3, CS_BAYER, 0, false},
        UnchangedOrRefused{"YcbcrAskedBayer", CS_YCBCR, DT_UINT8, 3, CS_BAYER, 4, false},
        UnchangedOrRefused{"GrayAskedBayerWithAnotherBit", CS_GRAYSCALE, DT_UINT8, 1,
                           CS_BAYER | CS_NONE | 16, 0, false},
        // An alignment code that names no filter layout.
        UnchangedOrRefused{"BayerAlignment3", CS_GRAYSCALE, DT_UINT8, 1, CS_BAYER, 3, false},
        UnchangedOrRefused{"BayerAlignmentMinus1", CS_GRAYSCALE, DT_UINT16, 1, CS_BAYER, -1, false},
        // A record whose band count does not fit its color space.
        UnchangedOrRefused{"ThreeBandGrayAskedRgb", CS_GRAYSCALE, DT_UINT8, 3, CS_RGB, 0, false},
        UnchangedOrRefused{"OneBandYcbcrAskedRgb", CS_YCBCR, DT_UINT8, 1, CS_RGB, 0, false},
        UnchangedOrRefused{"OneBandRgbAskedGray", CS_RGB, DT_UINT8, 1, CS_GRAYSCALE, 0, false}),
    [](const testing::TestParamInfo<UnchangedOrRefused>& info) { return info.param.name; });

// --- rules 2 and 3, in place ------------------------------------------------

TEST_F(ColorStep, YcbcrToRgbInPlace) {
    // Column-major 4 x 2 image; the first pixels are the worked values.
    const std::vector<unsigned char> y{16, 235, 255, 0, 81, 145, 41, 200};
    const std::vector<unsigned char> cb{128, 128, 128, 128, 90, 54, 240, 10};
    const std::vector<unsigned char> cr{128, 128, 128, 128, 240, 34, 110, 250};
    // Planes lie one after another without gaps, so pixel i of this 4 x 2 image has its samples at
    // i, 8 + i and 16 + i, before and after the conversion.
    std::vector<unsigned char> picture = y;
    picture.insert(picture.end(), cb.begin(), cb.end());
    picture.insert(picture.end(), cr.begin(), cr.end());
    FixtureFrame frame({4, 2, 3}, CS_YCBCR, DT_UINT8, 8, picture);
    const Outcome out = run(frame, picture, CS_RGB);
    ASSERT_EQ(out.result, out.working);
    EXPECT_EQ(out.dims.bands, 3u);
    // Converting in place means no second buffer: run()'s own allocation remains the only event.
    EXPECT_EQ(allocator.events.size(), 1u);
    const auto planes = samplesOf<unsigned char>(out.result, 24);
    for (int i = 0; i < 8; ++i) {
        const Triple expected = ycbcrOracle(y[i], cb[i], cr[i]);
        EXPECT_EQ((Triple{planes[i], planes[8 + i], planes[16 + i]}), expected) << "pixel " << i;
    }
    EXPECT_EQ((Triple{planes[0], planes[8], planes[16]}), (Triple{0, 0, 0}));
    EXPECT_EQ((Triple{planes[1], planes[9], planes[17]}), (Triple{255, 255, 255}));
    allocator.giveBack(out.result);
}

TEST_F(ColorStep, RgbToYcbcrInPlaceEqualsConvertingACopy) {
    const std::size_t n = 77 * 20;
    auto picture = randomBytes(3 * n, 11);
    // Worked values in the first columns.
    const unsigned char worked[4][3] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 0, 255}};
    // Pixels 0 to 3 are overwritten with the known colors; the rest stays random. Sample i of a
    // band sits at band * n + i.
    for (int i = 0; i < 4; ++i) {
        for (int band = 0; band < 3; ++band) picture[band * n + i] = worked[i][band];
    }
    FixtureFrame frame({77, 20, 3}, CS_RGB, DT_UINT8, 8, picture);
    const Outcome out = run(frame, picture, CS_YCBCR | CS_GRAYSCALE);  // rule 3 before rule 8
    ASSERT_EQ(out.result, out.working);
    EXPECT_EQ(out.dims.bands, 3u);
    const auto planes = samplesOf<unsigned char>(out.result, 3 * n);
    // The expected values come from `picture`, which the step never touches. A conversion that
    // stored Y over R before computing Cb and Cr would fail here.
    for (std::size_t i = 0; i < n; ++i) {
        const Triple expected = rgbOracle(picture[i], picture[n + i], picture[2 * n + i]);
        ASSERT_EQ((Triple{planes[i], planes[n + i], planes[2 * n + i]}), expected) << i;
    }
    EXPECT_EQ((Triple{planes[0], planes[n], planes[2 * n]}), (Triple{235, 128, 128}));
    EXPECT_EQ((Triple{planes[2], planes[n + 2], planes[2 * n + 2]}), (Triple{82, 90, 240}));
    EXPECT_EQ((Triple{planes[3], planes[n + 3], planes[2 * n + 3]}), (Triple{41, 240, 110}));
    allocator.giveBack(out.result);
}

// With both bits set the result must be three RGB planes; choosing gray instead would return a
// different buffer with one band.
TEST_F(ColorStep, MixedRequestOnYcbcrPrefersRgb) {
    const auto picture = randomBytes(3 * 6, 3);
    FixtureFrame frame({3, 2, 3}, CS_YCBCR, DT_UINT8, 8, picture);
    const Outcome out = run(frame, picture, CS_RGB | CS_GRAYSCALE);
    ASSERT_EQ(out.result, out.working);
    EXPECT_EQ(out.dims.bands, 3u);
    const auto planes = samplesOf<unsigned char>(out.result, 18);
    EXPECT_EQ((Triple{planes[0], planes[6], planes[12]}),
              ycbcrOracle(picture[0], picture[6], picture[12]));
    allocator.giveBack(out.result);
}

// --- rules 4 and 5, one band to three ----------------------------------------

TEST_F(ColorStep, GrayToRgbReplicatesThePlane) {
    for (int dataType : {DT_UINT8, DT_UINT16}) {
        // A separate allocator per sample type keeps each trace free of the other round's events.
        // run() is bypassed because it is tied to the fixture's allocator.
        RecordingAllocator local;
        const std::uint64_t sampleBytes = dataType == DT_UINT8 ? 1 : 2;
        const std::uint64_t planeBytes = 7 * 5 * sampleBytes;
        const auto picture = randomBytes(planeBytes, 5);
        FixtureFrame frame({7, 5, 1}, CS_GRAYSCALE, dataType, 8 * static_cast<int>(sampleBytes),
                           picture);
        FrameDims dims = *frame.getDims();
        void* working = local.allocate(planeBytes);
        std::memcpy(working, picture.data(), planeBytes);
        // RGB | YCbCr | Bayer: rule 4 comes first.
        void* result =
            convertColorSpace(frame, working, CS_RGB | CS_YCBCR | CS_BAYER, 0, &local, &dims);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(dims.bands, 3u);
        // The order is part of the contract: the new buffer is obtained while the old one is still
        // alive, since the plane is copied from it, and the old one is released last. With 16-bit
        // samples the sizes are 70, 210 and 70 bytes.
        EXPECT_EQ(trace(local),
                  (Trace{{kAlloc, planeBytes}, {kAlloc, 3 * planeBytes}, {kFree, planeBytes}}));
        const auto planes = samplesOf<unsigned char>(result, 3 * planeBytes);
        for (int band = 0; band < 3; ++band) {
            EXPECT_TRUE(std::equal(picture.begin(), picture.end(),
                                   planes.begin() + band * static_cast<long>(planeBytes)))
                << "band " << band;
        }
        local.giveBack(result);
    }
}

TEST_F(ColorStep, GrayToYcbcr8) {
    std::vector<unsigned char> gray(256);
    // A 16 x 16 image holds each 8-bit gray level once, with the level equal to its index.
    for (int g = 0; g < 256; ++g) gray[g] = static_cast<unsigned char>(g);
    FixtureFrame frame({16, 16, 1}, CS_GRAYSCALE, DT_UINT8, 8, gray);
    const Outcome ycc = run(frame, gray, CS_YCBCR);
    ASSERT_NE(ycc.result, nullptr);
    EXPECT_EQ(ycc.dims.bands, 3u);
    const auto planes = samplesOf<unsigned char>(ycc.result, 768);
    for (int g = 0; g < 256; ++g) {
        // Equal R, G and B reduce the RGB formula to this one: 66 + 129 + 25 = 220, while the
        // chroma weights cancel and leave 128. Level 255 gives 56228 / 256 = 219 plus 16 = 235.
        EXPECT_EQ(planes[g], (g * 220 + 128) / 256 + 16) << g;
        EXPECT_EQ(planes[256 + g], 128);
        EXPECT_EQ(planes[512 + g], 128);
    }
    EXPECT_EQ(planes[0], 16);
    EXPECT_EQ(planes[255], 235);
    allocator.giveBack(ycc.result);
}

TEST_F(ColorStep, GrayToYcbcr16) {
    std::vector<std::uint16_t> gray(65536);
    // All 65536 levels, again with the level as the index. The 256 x 256 image takes 131072 bytes,
    // and its three planes take 393216.
    for (int g = 0; g < 65536; ++g) gray[g] = static_cast<std::uint16_t>(g);
    const auto picture = bytesOf(gray);
    FixtureFrame frame({256, 256, 1}, CS_GRAYSCALE, DT_UINT16, 16, picture);
    const Outcome out = run(frame, picture, CS_YCBCR);
    ASSERT_NE(out.result, nullptr);
    EXPECT_EQ(out.dims.bands, 3u);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 131072}, {kAlloc, 393216}, {kFree, 131072}}));
    const auto planes = samplesOf<std::uint16_t>(out.result, 3 * 65536);
    // The index is 64 bits wide because the product reaches 65535 * 56283 = 3688506405, beyond a
    // 32-bit int. That level gives 56282 + 4112 = 60394.
    for (std::uint64_t g = 0; g < 65536; ++g) {
        ASSERT_EQ(planes[g], (g * 56283 + 32768) / 65536 + 4112) << g;
        ASSERT_EQ(planes[65536 + g], 32896);
        ASSERT_EQ(planes[131072 + g], 32896);
    }
    EXPECT_EQ(planes[0], 4112);
    EXPECT_EQ(planes[65535], 60394);
    allocator.giveBack(out.result);
}

// --- rule 6, demosaicing ------------------------------------------------------

struct MosaicCase {
    // One demosaic call to reproduce. `bits` is the number of significant bits per sample and may
    // be smaller than the storage: 10, 12 and 14 travel in 16-bit words.
    int dataType;
    int bits;
    int alignment;
    std::uint32_t width;
    std::uint32_t height;
};

class ColorDemosaic : public ColorStep, public testing::WithParamInterface<MosaicCase> {};

// The step must hand the demosaic the mosaic, the three planes in order, N,
// the (height, width, bands) record, the alignment and the bits: compare
// with a direct call on the same mosaic. A non-square image catches a
// swapped extent, random 12-bit samples (whose interpolation overshoots)
// the bits.
TEST_P(ColorDemosaic, PassesTheMosaicGeometryAlignmentAndBits) {
    const MosaicCase c = GetParam();
    const std::uint64_t n = std::uint64_t{c.width} * c.height;
    const std::uint64_t sampleBytes = c.dataType == DT_UINT8 ? 1 : 2;
    std::vector<unsigned char> picture = randomBytes(n * sampleBytes, 13);
    if (c.dataType == DT_UINT16) {
        auto words = samplesOf<std::uint16_t>(picture.data(), n);
        // Shifts the random words down to the declared depth: with 12 bits, w >> 4 leaves 0 to
        // 4095. Both the step and the direct call then see samples that fit `bits`.
        for (auto& w : words) w = static_cast<std::uint16_t>(w >> (16 - c.bits));
        picture = bytesOf(words);
    }
    FixtureFrame frame({c.width, c.height, 1}, CS_GRAYSCALE, c.dataType, c.bits, picture);
    const Outcome out = run(frame, picture, CS_BAYER, c.alignment);
    ASSERT_NE(out.result, nullptr);
    EXPECT_EQ(out.dims.bands, 3u);
    EXPECT_EQ(out.dims.width, c.width);
    EXPECT_EQ(out.dims.height, c.height);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, n * sampleBytes},
                                       {kAlloc, 3 * n * sampleBytes},
                                       {kFree, n * sampleBytes}}));

    std::vector<unsigned char> expected(3 * n * sampleBytes, kUnwritten);
    // Height comes first here, whereas FrameDims starts with the width. Swapping them would go
    // unnoticed on a square image.
    const BayerUtil::Geometry geometry{c.height, c.width, 1};
    const auto bits = static_cast<std::uint8_t>(c.bits);
    if (c.dataType == DT_UINT8) {
        auto* planes = expected.data();
        BayerUtil::demosaic(picture.data(), planes, planes + n, planes + 2 * n, n, &geometry,
                            c.alignment, bits);
    } else {
        // The 16-bit overload needs typed, aligned storage, so the planes are built as words and
        // turned into bytes for the common comparison below.
        std::vector<std::uint16_t> words(3 * n);
        const auto mosaic = samplesOf<std::uint16_t>(picture.data(), n);
        BayerUtil::demosaic(mosaic.data(), words.data(), words.data() + n, words.data() + 2 * n, n,
                            &geometry, c.alignment, bits);
        expected = bytesOf(words);
    }
    EXPECT_EQ(samplesOf<unsigned char>(out.result, expected.size()), expected);
    allocator.giveBack(out.result);
}

// Alignment codes 0, 1, 2 and 4 each appear with 8-bit and with 16-bit storage, and the 16-bit
// rows use four different depths.
INSTANTIATE_TEST_SUITE_P(
    Mosaics, ColorDemosaic,
    testing::Values(MosaicCase{DT_UINT8, 8, 0, 9, 5}, MosaicCase{DT_UINT8, 8, 1, 5, 9},
                    MosaicCase{DT_UINT8, 8, 2, 3, 3}, MosaicCase{DT_UINT8, 8, 4, 107, 16},
                    MosaicCase{DT_UINT16, 12, 4, 77, 20}, MosaicCase{DT_UINT16, 10, 2, 20, 77},
                    MosaicCase{DT_UINT16, 16, 0, 6, 11}, MosaicCase{DT_UINT16, 14, 1, 4, 4}));

// Independent of the direct-call comparison above: averaging equal neighbours returns the same
// value, so all 3 * 24 = 72 output samples must be 77, borders included.
TEST_F(ColorStep, UniformMosaicDemosaicsToGray) {
    const std::vector<unsigned char> mosaic(6 * 4, 77);
    FixtureFrame frame({6, 4, 1}, CS_GRAYSCALE, DT_UINT8, 8, mosaic);
    const Outcome out = run(frame, mosaic, CS_BAYER, 4);
    ASSERT_NE(out.result, nullptr);
    EXPECT_EQ(samplesOf<unsigned char>(out.result, 72), std::vector<unsigned char>(72, 77));
    allocator.giveBack(out.result);
}

// --- rules 7 and 8, three bands to one ---------------------------------------

TEST_F(ColorStep, YcbcrToGrayKeepsTheLumaPlane) {
    const auto picture = randomBytes(3 * 35, 17);
    FixtureFrame frame({7, 5, 3}, CS_YCBCR, DT_UINT8, 8, picture);
    const Outcome out = run(frame, picture, CS_GRAYSCALE);
    ASSERT_NE(out.result, nullptr);
    EXPECT_EQ(out.dims.bands, 1u);
    // Dropping two bands still uses a new, smaller buffer: 35 bytes replace 105, and the large one
    // goes back to the allocator.
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 105}, {kAlloc, 35}, {kFree, 105}}));
    EXPECT_EQ(samplesOf<unsigned char>(out.result, 35),
              std::vector<unsigned char>(picture.begin(), picture.begin() + 35));
    allocator.giveBack(out.result);
}

TEST_F(ColorStep, RgbToGrayWeightsTheBands) {
    const std::size_t n = 107 * 16;
    auto picture = randomBytes(3 * n, 19);
    for (int band = 0; band < 3; ++band) {
        // Fixed extremes among the random pixels, so that both ends of the scale are checked
        // against literals as well as against the oracle.
        picture[band * n + 0] = 255;  // white
        picture[band * n + 1] = 0;    // black
    }
    FixtureFrame frame({107, 16, 3}, CS_RGB, DT_UINT8, 8, picture);
    // The Bayer bit has no effect on an RGB frame, so the gray rule must still be reached.
    const Outcome out = run(frame, picture, CS_GRAYSCALE | CS_BAYER);
    ASSERT_NE(out.result, nullptr);
    EXPECT_EQ(out.dims.bands, 1u);
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 3 * n}, {kAlloc, n}, {kFree, 3 * n}}));
    const auto gray = samplesOf<unsigned char>(out.result, n);
    EXPECT_EQ(gray[0], 254);
    EXPECT_EQ(gray[1], 0);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(gray[i], grayOracle(picture[i], picture[n + i], picture[2 * n + i])) << i;
    }
    allocator.giveBack(out.result);
}

// --- allocator failures in the allocating rules -------------------------------

struct AllocatingRule {
    // The rules that need a second buffer, one row per sample type they accept. Each row goes
    // through the null, exception and zero-pixel tests.
    const char* name;
    int colorSpace;
    int dataType;
    std::uint32_t bands;
    int request;
};

class ColorAllocationFailure : public ColorStep,
                               public testing::WithParamInterface<AllocatingRule> {
protected:
    // Fills the caller's `picture` as well as the frame, because run() needs the same bytes for
    // the working buffer.
    FixtureFrame makeFrame(std::vector<unsigned char>& picture) {
        const AllocatingRule& c = GetParam();
        const std::uint64_t sampleBytes = c.dataType == DT_UINT16 ? 2 : 1;
        picture = randomBytes(4 * 3 * c.bands * sampleBytes, 23);
        return FixtureFrame({4, 3, c.bands}, c.colorSpace, c.dataType,
                            8 * static_cast<int>(sampleBytes), picture);
    }
};

TEST_P(ColorAllocationFailure, NullFromAllocateGivesTheWorkingBufferBack) {
    std::vector<unsigned char> picture;
    FixtureFrame frame = makeFrame(picture);
    // Allocation 1 is the working buffer made in run(), so number 2 is the first one requested by
    // the step itself.
    allocator.failAllocation(2);
    const Outcome out = run(frame, picture, GetParam().request, 4);
    EXPECT_EQ(out.result, nullptr);
    EXPECT_EQ(out.dims.bands, GetParam().bands);
    // Three events: the working buffer, the failed request, which is recorded too, and the
    // release. The checks below require the release to name the working buffer and nothing to stay
    // live.
    ASSERT_EQ(allocator.events.size(), 3u);
    EXPECT_FALSE(allocator.events[2].allocate);
    EXPECT_EQ(allocator.events[2].buffer, out.working);
    EXPECT_EQ(allocator.liveCount(), 0u);
}

TEST_P(ColorAllocationFailure, ExceptionFromAllocateGivesTheWorkingBufferBack) {
    std::vector<unsigned char> picture;
    FixtureFrame frame = makeFrame(picture);
    allocator.throwOnAllocation(2);
    // The exception must reach the caller, so no Outcome comes back and the allocator's counts are
    // the evidence: one release and nothing live, hence neither a leak nor a double release.
    EXPECT_THROW(run(frame, picture, GetParam().request, 4), std::bad_alloc);
    EXPECT_EQ(allocator.liveCount(), 0u);
    EXPECT_EQ(allocator.deallocations(), 1u);
}

TEST_P(ColorAllocationFailure, ZeroPixelsAllocateZeroLengthPlanes) {
    const AllocatingRule& c = GetParam();
    FixtureFrame frame({0, 3, c.bands}, c.colorSpace, c.dataType, 8, {});
    const Outcome out = run(frame, {}, c.request, 4);
    // Null means refusal or failure, so an empty image that converts successfully must still
    // return a non-null buffer, with the band count updated as usual.
    ASSERT_NE(out.result, nullptr);
    EXPECT_NE(out.result, out.working);
    EXPECT_EQ(out.dims.bands, c.bands == 1 ? 3u : 1u);
    // The usual allocate-then-release sequence holds even when all lengths are zero; no shortcut
    // returns the working buffer.
    EXPECT_EQ(trace(allocator), (Trace{{kAlloc, 0}, {kAlloc, 0}, {kFree, 0}}));
    allocator.giveBack(out.result);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ColorAllocationFailure,
    testing::Values(AllocatingRule{"GrayToRgb8", CS_GRAYSCALE, DT_UINT8, 1, CS_RGB},
                    AllocatingRule{"GrayToRgb16", CS_GRAYSCALE, DT_UINT16, 1, CS_RGB},
                    AllocatingRule{"GrayToYcbcr8", CS_GRAYSCALE, DT_UINT8, 1, CS_YCBCR},
                    AllocatingRule{"GrayToYcbcr16", CS_GRAYSCALE, DT_UINT16, 1, CS_YCBCR},
                    AllocatingRule{"Demosaic8", CS_GRAYSCALE, DT_UINT8, 1, CS_BAYER},
                    AllocatingRule{"Demosaic16", CS_GRAYSCALE, DT_UINT16, 1, CS_BAYER},
                    AllocatingRule{"YcbcrToGray", CS_YCBCR, DT_UINT8, 3, CS_GRAYSCALE},
                    AllocatingRule{"RgbToGray", CS_RGB, DT_UINT8, 3, CS_GRAYSCALE}),
    [](const testing::TestParamInfo<AllocatingRule>& info) { return info.param.name; });

TEST_F(ColorStep, ZeroPixelsInPlaceReturnTheBufferUntouched) {
    for (int cs : {CS_YCBCR, CS_RGB}) {
        FixtureFrame frame({5, 0, 3}, cs, DT_UINT8, 8, {});
        // Requests the other of the two color spaces, so the conversion rule is reached instead of
        // the one that returns a matching frame unchanged.
        const Outcome out = run(frame, {}, cs == CS_YCBCR ? CS_RGB : CS_YCBCR);
        EXPECT_EQ(out.result, out.working);
        EXPECT_EQ(out.dims.bands, 3u);
        allocator.giveBack(out.result);
    }
    // Two rounds with one allocation by run() and one release by the test each; the in-place rules
    // add no events.
    EXPECT_EQ(allocator.events.size(), 4u);
}

}  // namespace
