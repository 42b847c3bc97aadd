// Demosaicing: the fast kernels against the double-precision reference bit
// for bit, both against a slow oracle that works straight from the written
// rules (mirror on the mosaic itself, no padded copy, no task split), and
// hand-computed values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "color/bayer_util.h"

// Array new of this test program, watched on the thread that asks for it:
// requests of one given size (the padded copy's) are counted and can be
// refused; of all others the largest is kept. oneTBB may make small array
// allocations of its own on the calling thread, never of the image's size.
namespace arraynew {
thread_local bool watching = false;
thread_local std::size_t paddedBytes = 0;
thread_local bool refusePadded = false;
thread_local int paddedRequests = 0;
thread_local std::size_t largestOther = 0;

void watch(std::size_t bytes, bool refuse) {
    paddedBytes = bytes;
    refusePadded = refuse;
    paddedRequests = 0;
    largestOther = 0;
    watching = true;
}
}  // namespace arraynew

void* operator new[](std::size_t size) {
    if (arraynew::watching) {
        if (size == arraynew::paddedBytes) {
            ++arraynew::paddedRequests;
            if (arraynew::refusePadded) throw std::bad_alloc();
        } else {
            arraynew::largestOther = std::max(arraynew::largestOther, size);
        }
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using BayerUtil::Geometry;

struct Planes {
    std::vector<std::uint16_t> red, green, blue;
};

// ---------------------------------------------------------------------------
// Oracle

// Filter cell, row by row, for each code: 'R', 'G' or 'B'; 'r'/'b' mark a
// green whose left and right neighbours are red/blue.
char siteKind(int code, std::int64_t x, std::int64_t y) {
    const char* cell = nullptr;
    switch (code) {
        case 0:
            cell = "GRBG";
            break;
        case 1:
            cell = "GBRG";
            break;
        case 2:
            cell = "BGGR";
            break;
        case 4:
            cell = "RGGB";
            break;
        default:
            return '?';
    }
    const char own = cell[(y & 1) * 2 + (x & 1)];
    if (own != 'G') return own;
    return cell[(y & 1) * 2 + ((x + 1) & 1)] == 'R' ? 'r' : 'b';
}

// The mirrored border, written case by case.
std::int64_t mirror(std::int64_t c, std::int64_t n) {
    if (c >= 0 && c < n) return c;
    if (n == 1) return 0;
    if (n == 2) return (c == -2 || c == 2) ? 0 : 1;
    if (c == -1) return 1;
    if (c == -2) return 2;
    if (c == n) return n - 2;
    return n - 3;  // n + 1
}

template <typename T>
Planes oracle(const std::vector<T>& mosaic, std::int64_t width, std::int64_t height, int code,
              int bits) {
    const int sampleBits = sizeof(T) * 8;
    const double maximum = static_cast<double>((1u << sampleBits) - 1) /
                           static_cast<double>(1u << (sampleBits - bits));
    const auto p = [&](std::int64_t x, std::int64_t y) {
        return static_cast<double>(mosaic[mirror(y, height) + height * mirror(x, width)]);
    };
    const auto store = [&](double v) -> std::uint16_t {
        if (v >= maximum) return static_cast<std::uint16_t>(maximum);
        return static_cast<std::uint16_t>(v < 0.0 ? 0.0 : v);
    };
    Planes out;
    out.red.resize(mosaic.size());
    out.green.resize(mosaic.size());
    out.blue.resize(mosaic.size());
    for (std::int64_t x = 0; x < width; ++x) {
        for (std::int64_t y = 0; y < height; ++y) {
            const double c = p(x, y);
            const double h1 = p(x - 1, y) + p(x + 1, y);
            const double v1 = p(x, y - 1) + p(x, y + 1);
            const double h2 = p(x - 2, y) + p(x + 2, y);
            const double v2 = p(x, y - 2) + p(x, y + 2);
            const double d = p(x - 1, y - 1) + p(x + 1, y - 1) + p(x - 1, y + 1) + p(x + 1, y + 1);
            const std::size_t i = y + height * x;
            const std::uint16_t own = mosaic[i];
            std::uint16_t r = 0, g = 0, b = 0;
            switch (siteKind(code, x, y)) {
                case 'r':
                    r = store((5 * c + 4 * h1 - h2 - d + 0.5 * v2) / 8);
                    g = own;
                    b = store((5 * c + 4 * v1 - v2 - d + 0.5 * h2) / 8);
                    break;
                case 'b':
                    r = store((5 * c + 4 * v1 - v2 - d + 0.5 * h2) / 8);
                    g = own;
                    b = store((5 * c + 4 * h1 - h2 - d + 0.5 * v2) / 8);
                    break;
                case 'R':
                    r = own;
                    g = store((4 * c + 2 * (h1 + v1) - (h2 + v2)) / 8);
                    b = store((6 * c + 2 * d - 1.5 * (h2 + v2)) / 8);
                    break;
                case 'B':
                    r = store((6 * c + 2 * d - 1.5 * (h2 + v2)) / 8);
                    g = store((4 * c + 2 * (h1 + v1) - (h2 + v2)) / 8);
                    b = own;
                    break;
            }
            out.red[i] = r;
            out.green[i] = g;
            out.blue[i] = b;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Running the code under test

enum class Path { Fast, Reference };

constexpr std::uint16_t kUnwritten = 0xA5A5;

template <typename T>
Planes run(Path path, const std::vector<T>& mosaic, std::int64_t width, std::int64_t height,
           int code, int bits, std::uint64_t n) {
    std::vector<T> red(mosaic.size(), static_cast<T>(kUnwritten));
    std::vector<T> green(red), blue(red);
    const Geometry geometry{height, width, 1};
    const auto fn = [&](auto f) {
        f(mosaic.data(), red.data(), green.data(), blue.data(), n, &geometry, code,
          static_cast<std::uint8_t>(bits));
    };
    using Fn = void (*)(const T*, T*, T*, T*, std::uint64_t, const Geometry*, int, std::uint8_t);
    if (path == Path::Fast) {
        fn(static_cast<Fn>(BayerUtil::demosaic));
    } else {
        fn(static_cast<Fn>(BayerUtil::demosaicScalar));
    }
    return {{red.begin(), red.end()}, {green.begin(), green.end()}, {blue.begin(), blue.end()}};
}

template <typename T>
Planes run(Path path, const std::vector<T>& mosaic, std::int64_t width, std::int64_t height,
           int code, int bits) {
    return run(path, mosaic, width, height, code, bits, static_cast<std::uint64_t>(width * height));
}

// First differing element, or -1.
std::int64_t firstDifference(const std::vector<std::uint16_t>& a,
                             const std::vector<std::uint16_t>& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return static_cast<std::int64_t>(i);
    }
    return -1;
}

void expectSamePlanes(const Planes& actual, const Planes& expected, std::int64_t height) {
    const char* names[] = {"red", "green", "blue"};
    const std::vector<std::uint16_t>* a[] = {&actual.red, &actual.green, &actual.blue};
    const std::vector<std::uint16_t>* e[] = {&expected.red, &expected.green, &expected.blue};
    for (int k = 0; k < 3; ++k) {
        const std::int64_t i = firstDifference(*a[k], *e[k]);
        if (i >= 0) {
            ADD_FAILURE() << names[k] << " differs first at x " << i / height << " y " << i % height
                          << ": " << (*a[k])[i] << " instead of " << (*e[k])[i];
        }
    }
}

template <typename T>
std::vector<T> randomMosaic(std::mt19937& rng, std::int64_t width, std::int64_t height,
                            unsigned valueMask) {
    std::vector<T> mosaic(static_cast<std::size_t>(width * height));
    for (T& v : mosaic) v = static_cast<T>(rng() & valueMask);
    return mosaic;
}

const int kCodes[] = {0, 1, 2, 4};

// ---------------------------------------------------------------------------
// Random mosaics: fast == reference == oracle

struct Size {
    std::int64_t width, height;
};

class RandomMosaic : public ::testing::TestWithParam<Size> {};

TEST_P(RandomMosaic, EightBitPathsAgreeWithOracle) {
    const auto [width, height] = GetParam();
    std::mt19937 rng(static_cast<unsigned>(width * 7919 + height));
    for (int round = 0; round < 3; ++round) {
        const auto mosaic = randomMosaic<std::uint8_t>(rng, width, height, 0xFF);
        for (int code : kCodes) {
            SCOPED_TRACE("code " + std::to_string(code) + " round " + std::to_string(round));
            const Planes expected = oracle(mosaic, width, height, code, 8);
            expectSamePlanes(run(Path::Reference, mosaic, width, height, code, 8), expected,
                             height);
            expectSamePlanes(run(Path::Fast, mosaic, width, height, code, 8), expected, height);
        }
    }
}

TEST_P(RandomMosaic, SixteenBitPathsAgreeWithOracle) {
    const auto [width, height] = GetParam();
    std::mt19937 rng(static_cast<unsigned>(width * 104729 + height));
    for (int bits = 9; bits <= 16; ++bits) {
        // Values within the bits, and full-range values with bits above
        // `bits` set, which the clamp has to handle.
        for (unsigned mask : {(1u << bits) - 1, 0xFFFFu}) {
            const auto mosaic = randomMosaic<std::uint16_t>(rng, width, height, mask);
            for (int code : kCodes) {
                SCOPED_TRACE("bits " + std::to_string(bits) + " mask " + std::to_string(mask) +
                             " code " + std::to_string(code));
                const Planes expected = oracle(mosaic, width, height, code, bits);
                expectSamePlanes(run(Path::Reference, mosaic, width, height, code, bits), expected,
                                 height);
                expectSamePlanes(run(Path::Fast, mosaic, width, height, code, bits), expected,
                                 height);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RandomMosaic,
    ::testing::Values(Size{1, 1}, Size{1, 2}, Size{2, 1}, Size{2, 2}, Size{1, 3}, Size{3, 1},
                      Size{2, 3}, Size{3, 2}, Size{1, 9}, Size{9, 1}, Size{2, 8}, Size{7, 2},
                      Size{3, 3}, Size{4, 4}, Size{5, 7}, Size{6, 5}, Size{77, 20}, Size{107, 16},
                      Size{16, 107}, Size{33, 65}),
    [](const auto& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

// One full HD frame per sample width, fast against reference only (the
// oracle agrees with the reference on all smaller sizes).
TEST(DemosaicFullHd, FastEqualsReference) {
    constexpr std::int64_t width = 1920, height = 1080;
    std::mt19937 rng(1080);
    const auto mosaic8 = randomMosaic<std::uint8_t>(rng, width, height, 0xFF);
    expectSamePlanes(run(Path::Fast, mosaic8, width, height, 4, 8),
                     run(Path::Reference, mosaic8, width, height, 4, 8), height);
    const auto mosaic16 = randomMosaic<std::uint16_t>(rng, width, height, 0xFFFF);
    expectSamePlanes(run(Path::Fast, mosaic16, width, height, 0, 12),
                     run(Path::Reference, mosaic16, width, height, 0, 12), height);
}

// Bits outside the documented ranges: wider than the sample type counts as
// the sample width, narrower ones follow the same clamp.
TEST(DemosaicBits, OutOfRangeBitsFollowTheClampedWidth) {
    std::mt19937 rng(17);
    const auto mosaic8 = randomMosaic<std::uint8_t>(rng, 23, 18, 0xFF);
    const auto mosaic16 = randomMosaic<std::uint16_t>(rng, 23, 18, 0xFFFF);
    for (int code : kCodes) {
        for (int bits : {0, 1, 7, 9, 16, 255}) {
            SCOPED_TRACE("8-bit, bits " + std::to_string(bits) + " code " + std::to_string(code));
            const Planes expected = oracle(mosaic8, 23, 18, code, std::min(bits, 8));
            expectSamePlanes(run(Path::Reference, mosaic8, 23, 18, code, bits), expected, 18);
            expectSamePlanes(run(Path::Fast, mosaic8, 23, 18, code, bits), expected, 18);
        }
        for (int bits : {0, 1, 8, 17, 255}) {
            SCOPED_TRACE("16-bit, bits " + std::to_string(bits) + " code " + std::to_string(code));
            const Planes expected = oracle(mosaic16, 23, 18, code, std::min(bits, 16));
            expectSamePlanes(run(Path::Reference, mosaic16, 23, 18, code, bits), expected, 18);
            expectSamePlanes(run(Path::Fast, mosaic16, 23, 18, code, bits), expected, 18);
        }
    }
}

// ---------------------------------------------------------------------------
// Hand-computed values

class BothPaths : public ::testing::TestWithParam<Path> {};

TEST_P(BothPaths, UniformMosaicStaysUniformBordersIncluded) {
    const struct {
        std::int64_t width, height;
        int bits;
        std::uint16_t value;
    } cases[] = {{1, 1, 8, 200},   {2, 2, 8, 17},    {3, 3, 8, 255},      {5, 7, 8, 1},
                 {6, 4, 12, 4095}, {9, 2, 10, 1000}, {77, 20, 16, 65535}, {4, 5, 14, 0}};
    for (const auto& c : cases) {
        for (int code : kCodes) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " code " +
                         std::to_string(code));
            const std::size_t n = static_cast<std::size_t>(c.width * c.height);
            const Planes planes = c.bits == 8
                                      ? run(GetParam(), std::vector<std::uint8_t>(n, c.value),
                                            c.width, c.height, code, 8)
                                      : run(GetParam(), std::vector<std::uint16_t>(n, c.value),
                                            c.width, c.height, code, c.bits);
            const std::vector<std::uint16_t> uniform(n, c.value);
            expectSamePlanes(planes, {uniform, uniform, uniform}, c.height);
        }
    }
}

TEST_P(BothPaths, TopLeftPixelKeepsItsSampleInItsOwnPlane) {
    std::mt19937 rng(5);
    const auto mosaic = randomMosaic<std::uint8_t>(rng, 6, 5, 0xFF);
    const std::uint16_t first = mosaic[0];
    EXPECT_EQ(run(GetParam(), mosaic, 6, 5, 4, 8).red[0], first);    // RGGB
    EXPECT_EQ(run(GetParam(), mosaic, 6, 5, 2, 8).blue[0], first);   // BGGR
    EXPECT_EQ(run(GetParam(), mosaic, 6, 5, 0, 8).green[0], first);  // GRBG
    EXPECT_EQ(run(GetParam(), mosaic, 6, 5, 1, 8).green[0], first);  // GBRG
}

// A 5 x 5 RGGB 12-bit mosaic of zeros with a few samples set; the center
// (2, 2) is a red site, so G = (4C + 2(H1 + V1) - (H2 + V2)) / 8 and
// B = (6C + 2D - 1.5(H2 + V2)) / 8 there.
TEST_P(BothPaths, TwelveBitClampAndTruncation) {
    struct Sample {
        std::int64_t x, y;
        std::uint16_t value;
    };
    const struct {
        const char* what;
        std::vector<Sample> samples;
        std::uint16_t green, blue;
    } cases[] = {
        // H1 + V1 = 12, H2 + V2 = 1: G = 23/8 = 2.875 -> 2; B = -1.5/8 -> 0.
        {"2.875 and a small negative", {{1, 2, 12}, {0, 2, 1}}, 2, 0},
        // C = 0, H2 + V2 = 4000 + 4095: G = -8095/8, B = -1.5 * 8095/8 -> 0, 0.
        {"large negatives", {{0, 2, 4000}, {2, 4, 4095}}, 0, 0},
        // C = 4095, H1 = V1 = 2 * 4095: G = 12 * 4095 / 8 -> 4095;
        // D = 4 * 4095: B = (6 + 8) * 4095 / 8 -> 4095.
        {"above the maximum",
         {{2, 2, 4095},
          {1, 2, 4095},
          {3, 2, 4095},
          {2, 1, 4095},
          {2, 3, 4095},
          {1, 1, 4095},
          {3, 1, 4095},
          {1, 3, 4095},
          {3, 3, 4095}},
         4095,
         4095},
        // C = 4095, H1 = 4095, V1 = 4095: G = (4 + 4) * 4095 / 8 = 4095 exactly.
        {"exactly 4095", {{2, 2, 4095}, {1, 2, 4095}, {2, 3, 4095}}, 4095, 3071},
        // Bits above 12 set: C = 65535 is stored as it is; G = 4 * 65535 / 8
        // and B = 6 * 65535 / 8 lie above the maximum.
        {"full-range sample", {{2, 2, 65535}}, 4095, 4095},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint16_t> mosaic(25, 0);
        for (const Sample& s : c.samples) mosaic[s.y + 5 * s.x] = s.value;
        const Planes planes = run(GetParam(), mosaic, 5, 5, 4, 12);
        EXPECT_EQ(planes.red[12], mosaic[12]);
        EXPECT_EQ(planes.green[12], c.green);
        EXPECT_EQ(planes.blue[12], c.blue);
    }
}

// 2 x 2 RGGB mosaic a b / c d: the fold maps -2 and 2 to 0, -1 and 3 to 1,
// so at (0, 0) H1 = 2b, V1 = 2c, H2 = V2 = 2a, D = 4d: R = a,
// G = (b + c) / 2 truncated, B = d; and so on around the cell.
TEST_P(BothPaths, TwoByTwoMosaicFoldsItsBorder) {
    const std::vector<std::uint16_t> mosaic = {100, 31, 40, 7};  // a, c, b, d column-major
    const Planes planes = run(GetParam(), mosaic, 2, 2, 4, 10);
    const std::uint16_t a = 100, c = 31, b = 40, d = 7;
    EXPECT_EQ(planes.red[0], a);
    EXPECT_EQ(planes.green[0], (b + c) / 2);
    EXPECT_EQ(planes.blue[0], d);
    EXPECT_EQ(planes.blue[3], d);
    EXPECT_EQ(planes.green[3], (b + c) / 2);
    EXPECT_EQ(planes.red[3], a);
}

TEST_P(BothPaths, OtherCodesAndEmptyOrInconsistentExtentsWriteNothing) {
    std::mt19937 rng(3);
    const auto mosaic = randomMosaic<std::uint16_t>(rng, 5, 4, 0xFFF);
    const std::vector<std::uint16_t> unwritten(20, kUnwritten);
    for (int code : {3, -1, 5, 8, 255}) {
        SCOPED_TRACE(code);
        expectSamePlanes(run(GetParam(), mosaic, 5, 4, code, 12), {unwritten, unwritten, unwritten},
                         4);
    }
    // n that is not width * height
    expectSamePlanes(run(GetParam(), mosaic, 5, 4, 4, 12, 19), {unwritten, unwritten, unwritten},
                     4);
    // width or height 0
    expectSamePlanes(run(GetParam(), mosaic, 0, 4, 4, 12, 0), {unwritten, unwritten, unwritten}, 4);
    expectSamePlanes(run(GetParam(), mosaic, 5, 0, 4, 12, 0), {unwritten, unwritten, unwritten}, 4);
}

// A padded copy whose sample count overflows 64 bits is refused with
// std::bad_alloc before anything is read or written.
TEST_P(BothPaths, UnrepresentablePaddedCopyThrowsBadAlloc) {
    const std::int64_t side = 0xFFFFFFFF;
    const Geometry geometry{side, side, 1};
    const std::uint64_t n = static_cast<std::uint64_t>(side) * static_cast<std::uint64_t>(side);
    std::uint16_t mosaic = 0, red = kUnwritten, green = kUnwritten, blue = kUnwritten;
    const auto call = [&] {
        if (GetParam() == Path::Fast) {
            BayerUtil::demosaic(&mosaic, &red, &green, &blue, n, &geometry, 4, 12);
        } else {
            BayerUtil::demosaicScalar(&mosaic, &red, &green, &blue, n, &geometry, 4, 12);
        }
    };
    EXPECT_THROW(call(), std::bad_alloc);
    EXPECT_EQ(red, kUnwritten);
    EXPECT_EQ(green, kUnwritten);
    EXPECT_EQ(blue, kUnwritten);
}

// Beyond input and output the demosaic allocates the padded copy only
// ((width + 4) x (height + 4) samples, once), and a failure to get it
// propagates as std::bad_alloc with the planes as they were (the leak
// checker of the sanitizer build sees anything left behind).
TEST_P(BothPaths, PaddedCopyIsTheOnlyAllocationAndItsFailurePropagates) {
    std::mt19937 rng(11);
    const auto mosaic8 = randomMosaic<std::uint8_t>(rng, 77, 20, 0xFF);
    const auto mosaic16 = randomMosaic<std::uint16_t>(rng, 77, 20, 0x3FF);
    std::vector<std::uint8_t> planes8(3 * 77 * 20, 0xA5);
    std::vector<std::uint16_t> planes16(3 * 77 * 20, kUnwritten);
    const Geometry geometry{20, 77, 1};
    using Fn8 = void (*)(const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*,
                         std::uint64_t, const Geometry*, int, std::uint8_t);
    using Fn16 = void (*)(const std::uint16_t*, std::uint16_t*, std::uint16_t*, std::uint16_t*,
                          std::uint64_t, const Geometry*, int, std::uint8_t);
    const bool fast = GetParam() == Path::Fast;
    const Fn8 fn8 = fast ? Fn8{BayerUtil::demosaic} : Fn8{BayerUtil::demosaicScalar};
    const Fn16 fn16 = fast ? Fn16{BayerUtil::demosaic} : Fn16{BayerUtil::demosaicScalar};
    const auto demosaic8 = [&] {
        std::uint8_t* r = planes8.data();
        fn8(mosaic8.data(), r, r + 77 * 20, r + 2 * 77 * 20, 77 * 20, &geometry, 4, 8);
    };
    const auto demosaic16 = [&] {
        std::uint16_t* r = planes16.data();
        fn16(mosaic16.data(), r, r + 77 * 20, r + 2 * 77 * 20, 77 * 20, &geometry, 1, 10);
    };
    const std::size_t padded = 81 * 24;

    for (bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "refused" : "granted");
        arraynew::watch(padded, refuse);
        if (refuse) {
            EXPECT_THROW(demosaic8(), std::bad_alloc);
        } else {
            demosaic8();
        }
        arraynew::watching = false;
        EXPECT_EQ(arraynew::paddedRequests, 1);
        EXPECT_LT(arraynew::largestOther, 1024u);

        arraynew::watch(padded * 2, refuse);
        if (refuse) {
            EXPECT_THROW(demosaic16(), std::bad_alloc);
        } else {
            demosaic16();
        }
        arraynew::watching = false;
        EXPECT_EQ(arraynew::paddedRequests, 1);
        EXPECT_LT(arraynew::largestOther, 1024u);

        if (refuse) {  // refused first: nothing written yet
            EXPECT_EQ(std::count(planes8.begin(), planes8.end(), 0xA5), 3 * 77 * 20);
            EXPECT_EQ(std::count(planes16.begin(), planes16.end(), kUnwritten), 3 * 77 * 20);
        } else {
            EXPECT_EQ(planes8[0], mosaic8[0]);          // RGGB: red at (0, 0)
            EXPECT_EQ(planes16[77 * 20], mosaic16[0]);  // GBRG: green at (0, 0)
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, BothPaths, ::testing::Values(Path::Fast, Path::Reference),
                         [](const auto& info) {
                             return info.param == Path::Fast ? "Fast" : "Reference";
                         });

}  // namespace
