// The packed 4:2:2 tiles (deliverRgbPackedPairs) against a slow oracle that
// writes each stored line from the layout's description: a group of four
// bytes per two pixels holding Y of each pixel and the Cb and Cr they share
// at the given byte offsets. Every pixel must come out as ycbcrToRgb of its
// samples, for each byte order the tiles read as 16-bit units (the three
// frame layouts and the fourth, Cr-first, order), for one that is no unit
// order (the per-pixel road), at the tile edges of both tile shapes (16 x 16
// and 32 x 8) and the column strips, for lines one after another (with and
// without padding) and scattered ones (the per-pixel road), and nothing
// outside the planes may be written. The arithmetic the tiles use is checked
// against ycbcrToRgb for every input.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "color/ycbcr.h"
#include "color/ycbcr_kernels.h"
#include "color/yuv_frames.h"
#include "kernels/kernels_test_support.h"
#include "platform/simd.h"

namespace {

using qovaframekit::yuv::RgbPlanes;
using qovaframekit::yuv::RgbSource;
using qovaframekit::yuv::RgbSourceKind;

// The arithmetic with chroma in the high byte, over every (Y, Cb, Cr):
// lane i sees Cb = cb ^ i and Cr = crBase + i, so each pair comes up once
// per walk; the saturating pack is the clamp, as in the tiles. Y comes in
// either byte of its lane, the other byte holding a different sample.
template <bool kLumaHigh>
__attribute__((target("avx2"))) std::uint64_t wrongScaledLumaResults() {
    const qovaframekit::YcbcrToRgbScaledLumaAvx2 convert;
    std::uint64_t wrong = 0;
    alignas(32) std::uint16_t cbHigh[16], crHigh[16];
    alignas(32) std::uint8_t out[3][32];
    for (int cb = 0; cb < 256; ++cb) {
        for (int crBase = 0; crBase < 256; crBase += 16) {
            for (int i = 0; i < 16; ++i) {
                cbHigh[i] = static_cast<std::uint16_t>((cb ^ i) << 8);
                crHigh[i] = static_cast<std::uint16_t>((crBase + i) << 8);
            }
            const auto t =
                convert.terms(_mm256_load_si256(reinterpret_cast<const __m256i*>(cbHigh)),
                              _mm256_load_si256(reinterpret_cast<const __m256i*>(crHigh)));
            for (int y = 0; y < 256; ++y) {
                const int other = (255 - y + cb) & 0xFF;
                const __m256i a = kLumaHigh
                                      ? convert.scaledLumaOfHighByte(
                                            _mm256_set1_epi16(static_cast<short>(y << 8 | other)))
                                      : convert.scaledLuma(_mm256_and_si256(
                                            _mm256_set1_epi16(static_cast<short>(other << 8 | y)),
                                            _mm256_set1_epi16(0xFF)));
                for (int p = 0; p < 3; ++p) {
                    const __m256i v = qovaframekit::YcbcrToRgbScaledLumaAvx2::channel(p, a, t);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(out[p]),
                                       _mm256_packus_epi16(v, v));
                }
                for (int i = 0; i < 16; ++i) {
                    // lanes 0-7 at bytes 0-7, lanes 8-15 at bytes 16-23
                    const int at = i < 8 ? i : 8 + i;
                    const auto want = qovaframekit::ycbcrToRgb(
                        static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(cb ^ i),
                        static_cast<std::uint8_t>(crBase + i));
                    wrong +=
                        (out[0][at] != want.r) + (out[1][at] != want.g) + (out[2][at] != want.b);
                }
            }
        }
    }
    return wrong;
}

TEST(ScaledLumaArithmetic, MatchesYcbcrToRgbForEveryInput) {
    if (!qovaframekit::simd::useAvx2()) GTEST_SKIP() << "AVX2 code";
    EXPECT_EQ(wrongScaledLumaResults<false>(), 0u) << "Y in the low byte";
    EXPECT_EQ(wrongScaledLumaResults<true>(), 0u) << "Y in the high byte";
}

struct GroupLayout {
    const char* name;
    std::array<std::uint8_t, 2> y;  // byte of Y of pixels 0 and 1 of a group
    std::uint8_t cb, cr;            // the shared chroma bytes
};
constexpr GroupLayout kGroupLayouts[] = {
    {"YUYV", {0, 2}, 1, 3},
    {"UYVY", {1, 3}, 0, 2},
    {"YVYU", {0, 2}, 3, 1},
    {"VYUY", {1, 3}, 2, 0},
    // Y of both pixels first: not one 16-bit unit per pixel
    {"YYUV", {0, 1}, 2, 3},
};

void PrintTo(const GroupLayout& layout, std::ostream* out) {
    *out << layout.name;
}

struct Picture {
    std::vector<std::uint8_t> y, cb, cr;  // per pixel, row-major; chroma per pixel too
};

// Guard bytes around every plane show a write outside it.
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xA5;

// How the stored lines lie: one after another in one buffer (as a frame
// keeps them), with pad bytes after each, or each in its own allocation
// (not equally spaced: the per-pixel road).
enum class Lines { Packed, Padded, Scattered };

struct Case {
    int width, height;
    Lines lines = Lines::Packed;
    // Where the planes start past a 32-byte boundary (-1: where the vector
    // puts them); the G plane 8 bytes further on where `unlikePlanes`.
    int planeOffset = -1;
    bool unlikePlanes = false;
};

class PackedTiles : public ::testing::TestWithParam<GroupLayout> {};

// The image: Y random per pixel, Cb and Cr random per group; lines of
// ceil(width / 2) groups. The last line ends where its allocation ends, so
// a read past it shows under AddressSanitizer.
struct Stored {
    Picture picture;
    std::vector<std::vector<std::uint8_t>> buffers;
    std::vector<const std::uint8_t*> pointers;
};

Stored store(const GroupLayout& layout, int width, int height, Lines lines, std::uint32_t seed) {
    std::mt19937 engine(seed);
    const auto byte = [&engine] { return static_cast<std::uint8_t>(engine() >> 24); };
    Stored s;
    const std::size_t n = std::size_t(width) * height;
    s.picture = {std::vector<std::uint8_t>(n), std::vector<std::uint8_t>(n),
                 std::vector<std::uint8_t>(n)};
    const int groups = (width + 1) / 2;
    const std::size_t lineBytes = 4 * std::size_t(groups);
    const std::size_t stride = lineBytes + (lines == Lines::Padded ? 12 : 0);
    if (lines == Lines::Scattered) {
        for (int row = 0; row < height; ++row) s.buffers.emplace_back(lineBytes);
        for (const auto& line : s.buffers) s.pointers.push_back(line.data());
    } else {
        s.buffers.emplace_back(stride * (height - 1) + lineBytes, std::uint8_t{0x5A});
        for (int row = 0; row < height; ++row)
            s.pointers.push_back(s.buffers[0].data() + stride * row);
    }
    for (int row = 0; row < height; ++row) {
        auto* line = const_cast<std::uint8_t*>(s.pointers[row]);
        for (int g = 0; g < groups; ++g) {
            std::uint8_t* group = line + 4 * g;
            group[layout.cb] = byte();
            group[layout.cr] = byte();
            for (int i = 0; i < 2; ++i) {
                group[layout.y[i]] = byte();
                const int x = 2 * g + i;
                if (x >= width) continue;
                const std::size_t at = std::size_t(row) * width + x;
                s.picture.y[at] = group[layout.y[i]];
                s.picture.cb[at] = group[layout.cb];
                s.picture.cr[at] = group[layout.cr];
            }
        }
    }
    return s;
}

void expectDeliveredExactly(const GroupLayout& layout, const Case c) {
    const int width = c.width, height = c.height;
    SCOPED_TRACE(::testing::Message()
                 << layout.name << " " << width << " x " << height << " lines " << int(c.lines)
                 << " planes at " << c.planeOffset << (c.unlikePlanes ? " unlike" : ""));
    const Stored stored =
        store(layout, width, height, c.lines, std::uint32_t(width) * 7919u + std::uint32_t(height));
    RgbSource source{};
    source.kind = RgbSourceKind::PackedPairs;
    source.luma = stored.pointers.data();
    source.ySlot = layout.y;
    source.cbSlot = {layout.cb, layout.cb};
    source.crSlot = {layout.cr, layout.cr};

    const std::size_t n = std::size_t(width) * height;
    std::vector<std::uint8_t> planes[3];
    std::uint8_t* starts[3];
    for (int p = 0; p < 3; ++p) {
        planes[p].assign(n + 2 * kGuard + 64, kGuardByte);
        starts[p] = planes[p].data() + kGuard;
        if (c.planeOffset >= 0)
            starts[p] = kernel_test::pastBoundary(
                starts[p], c.planeOffset + (c.unlikePlanes && p == 1 ? 8 : 0));
    }
    const RgbPlanes rgb{starts[0], starts[1], starts[2]};
    qovaframekit::yuv::deliverRgbPackedPairs(source, rgb, width, height);

    std::uint64_t wrong = 0;
    for (int x = 0; x < width; ++x) {
        for (int row = 0; row < height; ++row) {
            const std::size_t pixel = std::size_t(row) * width + x;
            const auto want = qovaframekit::ycbcrToRgb(
                stored.picture.y[pixel], stored.picture.cb[pixel], stored.picture.cr[pixel]);
            const std::size_t at = std::size_t(x) * height + row;
            const bool ok = rgb.r[at] == want.r && rgb.g[at] == want.g && rgb.b[at] == want.b;
            if (!ok && wrong == 0)
                ADD_FAILURE() << "first wrong pixel: column " << x << ", row " << row;
            wrong += !ok;
        }
    }
    EXPECT_EQ(wrong, 0u);
    for (int p = 0; p < 3; ++p) {
        for (const std::uint8_t* b = planes[p].data(); b < starts[p]; ++b)
            ASSERT_EQ(*b, kGuardByte) << "written before a plane";
        for (const std::uint8_t* b = starts[p] + n; b < planes[p].data() + planes[p].size(); ++b)
            ASSERT_EQ(*b, kGuardByte) << "written after a plane";
    }
}

// Heights around both tile heights and a last band that overlaps the one
// above; widths around the tile widths (8 and 16 pixels, odd widths leave
// a last column to the per-pixel road) and the 32-pixel strips; images too
// small for any tile; padded lines; lines that are not equally spaced.
constexpr Case kCases[] = {
    {1, 1},
    {3, 3},
    {2, 40},
    {7, 40},
    {8, 32},
    {9, 33},
    {10, 31},
    {15, 16},
    {16, 15},
    {16, 16},
    {17, 17},
    {18, 31},
    {33, 64},
    {34, 65},
    {40, 63},
    {77, 20},
    {107, 16},
    {64, 95},
    {255, 47},
    {257, 97},
    {513, 40},
    {4096, 33},
    {4097, 34},
    {31, 130},
    {77, 20, Lines::Padded},
    {98, 50, Lines::Padded},
    {33, 17, Lines::Padded},
    {77, 40, Lines::Scattered},
    {1, 33, Lines::Scattered},
    // Heights of whole 32-row pieces into planes off a 32-byte boundary:
    // tiles move down to aligned rows after a first one at row 0; planes
    // unlike each other, or already aligned, keep the tiles at 0, 32, ...
    {40, 64, Lines::Packed, 16},
    {33, 96, Lines::Packed, 8},
    {16, 128, Lines::Packed, 31},
    {64, 96, Lines::Packed, 1},
    {40, 64, Lines::Packed, 0},
    {40, 96, Lines::Packed, 16, true},
    {48, 32, Lines::Packed, 16},
    {640, 480, Lines::Packed, 16},
};

TEST_P(PackedTiles, EveryPixelIsYcbcrToRgbOfItsSamples) {
    if (!qovaframekit::simd::useAvx2()) GTEST_SKIP() << "the tiles run AVX2 code";
    for (const Case c : kCases) expectDeliveredExactly(GetParam(), c);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, PackedTiles, ::testing::ValuesIn(kGroupLayouts),
                         [](const ::testing::TestParamInfo<GroupLayout>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
