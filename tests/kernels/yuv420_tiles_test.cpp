// The column-order 4:2:0 kernel (16 columns x 32 rows, chroma lines paired
// or one per row) against the plain per-pixel delivery: through the frames
// on the sizes around its tile edges and after region copies with row and
// column phases, and directly on line tables whose rows pick their chroma
// lines freely, against a slow reader of the line tables. (The arithmetic,
// shared with the packed 4:2:2 tiles, is checked for every input in
// yuv422_tiles_test.)
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "color/ycbcr.h"
#include "color/ycbcr_kernels.h"
#include "color/yuv_frames.h"
#include "kernels/kernels_test_support.h"
#include "platform/simd.h"
#include "qovaframekit/frame_types.h"
#include "support/frame_holder.h"

namespace {

namespace ft = qovaframekit::frametypes;
using qovaframekit::yuv::RgbPlanes;
using qovaframekit::yuv::RgbSource;
using qovaframekit::yuv::RgbSourceKind;

struct Layout {
    const char* name;
    ft::FRAMETYPE code;
    int cell;  // columns per chroma sample
};
constexpr Layout kLayouts[] = {
    {"NV12", ft::YUVHYBRID_NV12, 2}, {"YYC", ft::YUVHYBRID_YYC, 2},
    {"I420", ft::YUVPLANAR_I420, 2}, {"YV12", ft::YUVPLANAR_YV12, 2},
    {"YVU9", ft::YUVPLANAR_YVU9, 4},
};

bool fusedRuns() {
    return qovaframekit::simd::useAvx2() && qovaframekit::simd::cpuHasPrefetchW();
}

using qfk_test::HeldFrame;
using qfk_test::holdFrame;

struct Delivered {
    bool fused;
    std::vector<std::uint8_t> fast, plain;
};

// Both deliveries into buffers pre-filled with different markers, so a
// sample either one leaves unwritten shows as a difference. planeOffset
// >= 0: the planes start that many bytes past a 32-byte boundary, with
// guard bytes around them that neither delivery may touch.
Delivered deliverBothWays(YuvFrame& frame, int planeOffset = -1) {
    const std::size_t n = std::size_t(frame.width()) * frame.height();
    const std::size_t slack = planeOffset < 0 ? 0 : 64;
    Delivered d{false, std::vector<std::uint8_t>(3 * n + slack, 0xA5),
                std::vector<std::uint8_t>(3 * n + slack, 0x5A)};
    std::uint8_t* starts[2];
    for (int i = 0; i < 2; ++i) {
        auto& buffer = i == 0 ? d.fast : d.plain;
        starts[i] = buffer.data();
        if (planeOffset < 0) continue;
        starts[i] = kernel_test::pastBoundary(buffer.data(), planeOffset);
        std::fill(buffer.data(), starts[i], std::uint8_t{0});
        std::fill(starts[i] + 3 * n, buffer.data() + buffer.size(), std::uint8_t{0});
    }
    d.fused = frame.deliverRgbFast({starts[0], starts[0] + n, starts[0] + 2 * n});
    frame.deliverRgbScalar({starts[1], starts[1] + n, starts[1] + 2 * n});
    if (planeOffset < 0) return d;
    for (int i = 0; i < 2; ++i) {
        auto& buffer = i == 0 ? d.fast : d.plain;
        const bool guardsKept =
            std::all_of(buffer.data(), starts[i], [](std::uint8_t b) { return b == 0; }) &&
            std::all_of(starts[i] + 3 * n, buffer.data() + buffer.size(),
                        [](std::uint8_t b) { return b == 0; });
        EXPECT_TRUE(guardsKept) << (i == 0 ? "fast" : "plain") << " delivery wrote outside";
        buffer = std::vector<std::uint8_t>(starts[i], starts[i] + 3 * n);
    }
    return d;
}

class Yuv420Tiles : public ::testing::TestWithParam<Layout> {};

// Around the tile: under 32 rows (the 16-row kernel), exactly one tile, a
// column past it, a band that overlaps the one above by every amount of
// rows (odd ones break the pairing of chroma lines), a right edge of every
// width modulo 16, and the awkward sizes.
TEST_P(Yuv420Tiles, WholeFramesMatchThePlainDelivery) {
    const Layout& layout = GetParam();
    constexpr kernel_test::Size kSizes[] = {
        {1, 1},   {3, 3},      {77, 20},   {107, 16},  {16, 31},  {16, 32},   {17, 32},
        {15, 33}, {32, 33},    {48, 63},   {33, 64},   {130, 65}, {144, 95},  {31, 97},
        {64, 34}, {1281, 721}, {4096, 34}, {4097, 35}, {2, 40},   {140, 127}, {272, 66}};
    for (const auto size : kSizes) {
        SCOPED_TRACE(::testing::Message()
                     << layout.name << " " << size.width << " x " << size.height);
        HeldFrame frame = holdFrame(layout.code, size.width, size.height);
        ASSERT_NE(frame, nullptr);
        const auto raw = kernel_test::randomBytes(
            frame->getDataSize(), 977u * unsigned(size.width) + unsigned(size.height));
        frame->copyDataIn(raw.data());
        const Delivered d = deliverBothWays(dynamic_cast<YuvFrame&>(*frame));
        EXPECT_EQ(d.fused, fusedRuns());
        if (d.fused) {
            ASSERT_TRUE(d.fast == d.plain);
        }
    }
}

// Heights of whole 32-row pieces into planes off a 32-byte boundary: the
// bands after the first move down to aligned rows (not at offset 0, nor
// where the columns differ in phase, as at 65 rows).
TEST_P(Yuv420Tiles, PlanesOffABoundaryMatchThePlainDelivery) {
    const Layout& layout = GetParam();
    constexpr kernel_test::Size kSizes[] = {{40, 64}, {33, 96}, {130, 128}, {16, 32}, {48, 65}};
    for (const auto size : kSizes) {
        HeldFrame frame = holdFrame(layout.code, size.width, size.height);
        ASSERT_NE(frame, nullptr);
        const auto raw =
            kernel_test::randomBytes(frame->getDataSize(), 31u * unsigned(size.height));
        frame->copyDataIn(raw.data());
        for (const int offset : {0, 1, 8, 16, 31}) {
            SCOPED_TRACE(::testing::Message() << layout.name << " " << size.width << " x "
                                              << size.height << " planes at " << offset);
            const Delivered d = deliverBothWays(dynamic_cast<YuvFrame&>(*frame), offset);
            EXPECT_EQ(d.fused, fusedRuns());
            if (d.fused) {
                ASSERT_TRUE(d.fast == d.plain);
            }
        }
    }
}

// Region copies store the rows from an odd (or, for 4 x 4 blocks, any)
// row phase, so no band pairs its rows the way a frame filled whole does.
TEST_P(Yuv420Tiles, RegionsWithRowPhasesMatchThePlainDelivery) {
    const Layout& layout = GetParam();
    constexpr int kSourceWidth = 300, kSourceHeight = 150;
    HeldFrame source = holdFrame(layout.code, kSourceWidth, kSourceHeight);
    ASSERT_NE(source, nullptr);
    const auto raw = kernel_test::randomBytes(source->getDataSize(), 31u + unsigned(layout.code));
    struct Region {
        int left, top, width, height;
    };
    for (const Region region : {Region{0, 1, 96, 64}, Region{4, 3, 131, 77}, Region{8, 2, 49, 33},
                                Region{0, 5, 288, 140}, Region{4, 1, 32, 35}}) {
        SCOPED_TRACE(::testing::Message()
                     << layout.name << " region at " << region.left << ", " << region.top << " "
                     << region.width << " x " << region.height);
        HeldFrame frame = holdFrame(layout.code, region.width, region.height);
        ASSERT_NE(frame, nullptr);
        frame->copyRegionIn(raw.data(), kSourceWidth, kSourceHeight, region.left, region.top);
        const Delivered d = deliverBothWays(dynamic_cast<YuvFrame&>(*frame));
        EXPECT_EQ(d.fused, fusedRuns());
        if (d.fused) {
            EXPECT_TRUE(d.fast == d.plain);
        }
    }
}

// Planes of 16 MiB and more also fetch the columns two tiles below for
// writing; the bytes stay the plain delivery's, up to the last band (a
// height that is no multiple of 32 overlaps it).
TEST(Yuv420TilesLarge, PlanarFrameMatchesThePlainDelivery) {
    constexpr int kWidth = 2402, kHeight = 2339;
    HeldFrame frame = holdFrame(ft::YUVPLANAR_I420, kWidth, kHeight);
    ASSERT_NE(frame, nullptr);
    const auto raw = kernel_test::randomBytes(frame->getDataSize(), 4242u);
    frame->copyDataIn(raw.data());
    const Delivered d = deliverBothWays(dynamic_cast<YuvFrame&>(*frame));
    EXPECT_EQ(d.fused, fusedRuns());
    if (d.fused) {
        EXPECT_TRUE(d.fast == d.plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts420, Yuv420Tiles, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return std::string(info.param.name);
                         });

// The per-plane form of the arithmetic over every (Y, Cb, Cr): lane i of
// Cb, Cr and Y is its own pixel; after the clamp each channel must be
// ycbcrToRgb's.
__attribute__((target("avx2"))) void channelsOf(const std::uint16_t (&y)[16],
                                                const std::uint16_t (&cb)[16],
                                                const std::uint16_t (&cr)[16],
                                                std::int16_t (&out)[3][16]) {
    const qovaframekit::YcbcrToRgbSharedChromaAvx2 convert;
    const auto terms = convert.terms(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb)),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr)));
    const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    const __m256i luma42 = _mm256_mullo_epi16(luma, _mm256_set1_epi16(42));
    for (int plane = 0; plane < 3; ++plane)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out[plane]),
            qovaframekit::YcbcrToRgbSharedChromaAvx2::channel(plane, luma, luma42, terms));
}

TEST(Yuv420TilesArithmetic, ChannelsMatchYcbcrToRgbForEveryInput) {
    if (!qovaframekit::simd::useAvx2()) GTEST_SKIP() << "no AVX2";
    std::uint16_t y[16], cb[16], cr[16];
    std::int16_t out[3][16];
    const auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    std::uint64_t wrong = 0;
    for (int cbValue = 0; cbValue < 256; ++cbValue) {
        for (int crValue = 0; crValue < 256; ++crValue) {
            for (int y0 = 0; y0 < 256; y0 += 16) {
                for (int i = 0; i < 16; ++i) {
                    y[i] = static_cast<std::uint16_t>(y0 + i);
                    cb[i] = static_cast<std::uint16_t>(cbValue);
                    cr[i] = static_cast<std::uint16_t>(crValue);
                }
                channelsOf(y, cb, cr, out);
                for (int i = 0; i < 16; ++i) {
                    const auto want = qovaframekit::ycbcrToRgb(static_cast<std::uint8_t>(y0 + i),
                                                               static_cast<std::uint8_t>(cbValue),
                                                               static_cast<std::uint8_t>(crValue));
                    wrong += (clamp(out[0][i]) != want.r) + (clamp(out[1][i]) != want.g) +
                             (clamp(out[2][i]) != want.b);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// Line tables built here: every row takes its luma line and a chroma line
// drawn at random from a small pool (rows that share a line, rows that do
// not, lines repeated far apart), so every band of the kernel sees a row
// pattern of its own. Luma lines are separate blocks, or lines 4 KiB apart
// in one block, which the kernel copies strip by strip before reading (two
// whole strips of 128 columns, a part strip and a pixel-wise rest). The
// oracle reads the samples from the table as the source kinds describe
// them: Y of column x at byte x; interleaved | Cb | Cr | pairs at bytes
// 2 (x / 2) and 2 (x / 2) + 1; planar Cb and Cr at byte x / factor of their
// lines. The row-major 16-row tiles (deliverRgbRowTiles, which
// deliverRgbTiles keeps for short images) take the same tables at full
// height.
struct Route {
    const char* name;
    void (*deliver)(const RgbSource&, const RgbPlanes&, int, int);
};
constexpr Route kRoutes[] = {{"column tiles", qovaframekit::yuv::deliverRgbTiles},
                             {"row tiles", qovaframekit::yuv::deliverRgbRowTiles}};

struct Case {
    const char* name;
    RgbSourceKind kind;
    int factor;
};

TEST(Yuv420TilesDirect, FreeChromaLinePatternsMatchASlowReader) {
    if (!qovaframekit::simd::useAvx2()) GTEST_SKIP() << "no AVX2";
    constexpr int kHeight = 101, kPool = 7;
    constexpr std::size_t kSpacing = 4096;
    std::mt19937 engine(2024);
    for (const bool spaced : {false, true}) {
        const int width = spaced ? 300 : 83;
        std::vector<std::vector<std::uint8_t>> lumaLines(kHeight), chromaPool(kPool), crPool(kPool);
        for (auto& line : lumaLines) line = kernel_test::randomBytes(width, engine());
        for (int i = 0; i < kPool; ++i) {
            chromaPool[i] = kernel_test::randomBytes(width + 1, engine());
            crPool[i] = kernel_test::randomBytes(width + 1, engine());
        }
        std::vector<std::uint8_t> block(spaced ? kHeight * kSpacing : 0);
        for (int y = 0; spaced && y < kHeight; ++y)
            std::copy(lumaLines[y].begin(), lumaLines[y].end(), block.begin() + y * kSpacing);
        for (const Case c : {Case{"interleaved", RgbSourceKind::InterleavedChroma, 2},
                             Case{"planar 2", RgbSourceKind::PlanarChroma, 2},
                             Case{"planar 4", RgbSourceKind::PlanarChroma, 4}}) {
            for (int pattern = 0; pattern < 3; ++pattern) {
                std::vector<const std::uint8_t*> luma(kHeight), chroma(kHeight), cr(kHeight);
                std::vector<int> pick(kHeight);
                for (int y = 0; y < kHeight; ++y) {
                    // 0: random per row; 1: pairs from an odd first row; 2: runs
                    // of three rows.
                    pick[y] = pattern == 0   ? int(engine() % kPool)
                              : pattern == 1 ? ((y + 1) / 2) % kPool
                                             : (y / 3) % kPool;
                    luma[y] = spaced ? block.data() + y * kSpacing : lumaLines[y].data();
                    chroma[y] = chromaPool[pick[y]].data();
                    cr[y] = crPool[pick[y]].data();
                }
                RgbSource source{};
                source.kind = c.kind;
                source.luma = luma.data();
                source.chroma = chroma.data();
                source.cr = cr.data();
                source.factor = c.factor;
                for (const Route& route : kRoutes) {
                    SCOPED_TRACE(::testing::Message()
                                 << route.name << ", " << c.name << " pattern " << pattern
                                 << " width " << width << (spaced ? ", lines 4 KiB apart" : ""));
                    const std::size_t n = std::size_t(width) * kHeight;
                    std::vector<std::uint8_t> got(3 * n, 0xA5);
                    const RgbPlanes planes{got.data(), got.data() + n, got.data() + 2 * n};
                    route.deliver(source, planes, width, kHeight);
                    std::uint64_t wrong = 0;
                    for (int x = 0; x < width; ++x) {
                        for (int y = 0; y < kHeight; ++y) {
                            std::uint8_t cb, crValue;
                            if (c.kind == RgbSourceKind::InterleavedChroma) {
                                cb = chromaPool[pick[y]][2 * (x / 2)];
                                crValue = chromaPool[pick[y]][2 * (x / 2) + 1];
                            } else {
                                cb = chromaPool[pick[y]][x / c.factor];
                                crValue = crPool[pick[y]][x / c.factor];
                            }
                            const auto want =
                                qovaframekit::ycbcrToRgb(lumaLines[y][x], cb, crValue);
                            const std::size_t at = std::size_t(x) * kHeight + y;
                            wrong += (got[at] != want.r) + (got[n + at] != want.g) +
                                     (got[2 * n + at] != want.b);
                        }
                    }
                    EXPECT_EQ(wrong, 0u);
                }
            }
        }
    }
}

}  // namespace
