// AVX2 delivery of the packed RGB layouts (16- and 32-bit words). Built for
// the x86-64 baseline; these functions carry their own target and run only
// when the CPU has AVX2.
//
// A strip is 64 bytes of each stored row (32 words of 2 bytes, 16 of 4),
// walked down the block a tile at a time; the lines of the tile two ahead
// in that walk (the next strip's first tiles at the bottom of the block)
// are asked for: the blocked walk jumps between rows far apart, which the
// hardware prefetcher does not follow. Inside a strip, tiles of 8 columns:
//   16-bit words: 32 rows, rows i and i + 16 in the two halves of a vector,
//                 two 8 x 8 word transposes, each channel masked, shifted
//                 and packed to 32 bytes down the column
//   32-bit words: 16 rows, two 8 x 8 dword transposes, each channel packed
//                 to 16 little-endian 16-bit samples down the column
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "color/rgb16_frame.h"
#include "color/rgb_kernels.h"
#include "platform/transpose_lanes.h"

#if QFK_X86_64

#define QFK_AVX2 __attribute__((target("avx2")))
#define QFK_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace qovaframekit::color {
namespace {

// One bit field of every 16- or 32-bit lane.
template <int LaneBits, BitField F>
QFK_AVX2_INLINE __m256i fieldOf(__m256i v) {
    if constexpr (F.mask == 0) {
        return _mm256_setzero_si256();
    } else {
        const __m256i bits =
            LaneBits == 16 ? _mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(F.mask)))
                           : _mm256_and_si256(v, _mm256_set1_epi32(static_cast<int>(F.mask)));
        if constexpr (F.shift > 0)
            return LaneBits == 16 ? _mm256_srli_epi16(bits, F.shift)
                                  : _mm256_srli_epi32(bits, F.shift);
        else if constexpr (F.shift < 0)
            return LaneBits == 16 ? _mm256_slli_epi16(bits, -F.shift)
                                  : _mm256_slli_epi32(bits, -F.shift);
        else
            return bits;
    }
}

template <int LaneBits, ChannelBits C>
QFK_AVX2_INLINE __m256i channelOf(__m256i v) {
    if constexpr (C.low.mask == 0)
        return fieldOf<LaneBits, C.high>(v);
    else
        return _mm256_or_si256(fieldOf<LaneBits, C.high>(v), fieldOf<LaneBits, C.low>(v));
}

using simd::avx2::loadHalves;
using simd::avx2::store32;

// 8 columns by 32 rows of 16-bit words. After the per-half word transposes
// upper[j] is column j of rows 0-7 | 16-23 and lower[j] of rows 8-15 |
// 24-31, so the per-half pack puts the 32 rows in order.
template <std::size_t Layout>
QFK_AVX2_INLINE void tile16(const unsigned char* first, std::ptrdiff_t stride,
                            unsigned char* const (&planes)[3], std::int64_t columnStep) {
    constexpr Rgb16Layout l = rgb16::layouts[Layout];
    __m256i upper[8], lower[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        upper[i] = loadHalves(first + i * stride, first + (i + 16) * stride);
        lower[i] = loadHalves(first + (i + 8) * stride, first + (i + 24) * stride);
    }
    simd::avx2::transpose8x8Words(upper);
    simd::avx2::transpose8x8Words(lower);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        const std::int64_t at = j * columnStep;
        store32(planes[0] + at,
                _mm256_packus_epi16(channelOf<16, l.r>(upper[j]), channelOf<16, l.r>(lower[j])));
        store32(planes[1] + at,
                _mm256_packus_epi16(channelOf<16, l.g>(upper[j]), channelOf<16, l.g>(lower[j])));
        store32(planes[2] + at,
                _mm256_packus_epi16(channelOf<16, l.b>(upper[j]), channelOf<16, l.b>(lower[j])));
    }
}

QFK_AVX2_INLINE __m256i samples(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
}

// 8 columns by 16 rows of 32-bit words. The per-half pack of rows 0-7 and
// 8-15 gives rows 0-3 8-11 | 4-7 12-15; one 64-bit permute puts them in
// order. The 10-bit values fit a signed 16-bit lane, so packs keeps them.
template <std::size_t Layout>
QFK_AVX2_INLINE void tile32(const unsigned char* first, std::ptrdiff_t stride,
                            unsigned char* const (&planes)[3], std::int64_t columnStep) {
    constexpr Rgb16Layout l = rgb16::layouts[Layout];
    __m256i upper[8], lower[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        upper[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + i * stride));
        lower[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + (i + 8) * stride));
    }
    simd::avx2::transpose8x8Dwords(upper);
    simd::avx2::transpose8x8Dwords(lower);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        const std::int64_t at = 2 * j * columnStep;
        store32(planes[0] + at,
                samples(channelOf<32, l.r>(upper[j]), channelOf<32, l.r>(lower[j])));
        store32(planes[1] + at,
                samples(channelOf<32, l.g>(upper[j]), channelOf<32, l.g>(lower[j])));
        store32(planes[2] + at,
                samples(channelOf<32, l.b>(upper[j]), channelOf<32, l.b>(lower[j])));
    }
}

// The tile at column x, image row y, its stored rows read from `first` on
// at `stride` bytes apart.
template <std::size_t Layout>
QFK_AVX2_INLINE void tileAt(const unsigned char* first, std::ptrdiff_t stride,
                            const PlaneTargets& targets, const BlockArea& area, std::int64_t x,
                            std::int64_t y) {
    constexpr Rgb16Layout l = rgb16::layouts[Layout];
    const std::int64_t at = (x * area.height + y) * l.sampleBytes();
    unsigned char* const planes[3] = {targets.plane[0] + at, targets.plane[1] + at,
                                      targets.plane[2] + at};
    if constexpr (l.wordBytes == 2)
        tile16<Layout>(first, stride, planes, area.height);
    else
        tile32<Layout>(first, stride, planes, area.height);
}

// Asks for the stored lines of the strip tile at `t` and, for frames held
// in memory, the output line each of its column pieces starts in.
template <std::size_t Layout>
QFK_AVX2_INLINE void prefetchTile(const RowWalk& rows, const PlaneTargets& targets,
                                  const BlockArea& area, TilePosition t, bool output) {
    constexpr Rgb16Layout l = rgb16::layouts[Layout];
    constexpr std::int64_t tileRows = l.wordBytes == 2 ? 32 : 16;
    constexpr std::int64_t stripColumns = 64 / l.wordBytes;
    const unsigned char* first = rows.row(t.y) + t.x * l.wordBytes;
#pragma GCC unroll 32
    for (std::int64_t r = 0; r < tileRows; ++r) {
        const char* row = reinterpret_cast<const char*>(first + r * rows.stride);
        _mm_prefetch(row, _MM_HINT_T0);
        _mm_prefetch(row + 63, _MM_HINT_T0);
    }
    if (!output) return;
    const std::int64_t at = (t.x * area.height + t.y) * l.sampleBytes();
#pragma GCC unroll 32
    for (std::int64_t c = 0; c < stripColumns; ++c) {
        const std::int64_t column = at + c * area.height * l.sampleBytes();
        for (unsigned char* plane : targets.plane)
            _mm_prefetch(reinterpret_cast<const char*>(plane + column), _MM_HINT_T1);
    }
}

template <std::size_t Layout>
QFK_AVX2 std::int64_t packedStrips(const RowWalk& rows, const PlaneTargets& targets,
                                   const BlockArea& area, const BlockRange& range) {
    constexpr Rgb16Layout l = rgb16::layouts[Layout];
    constexpr std::int64_t tileRows = l.wordBytes == 2 ? 32 : 16;
    constexpr std::int64_t tileColumns = 8;
    constexpr std::int64_t stripColumns = 64 / l.wordBytes;
    constexpr int kAheadTiles = 2;
    std::int64_t x = range.x0;
    if (range.y1 - range.y0 < tileRows) return x;
    const std::int64_t stripsEnd = x + (range.x1 - x) / stripColumns * stripColumns;
    const bool prefetchOutput =
        3 * area.width * area.height * l.sampleBytes() > kPrefetchOutputBytes;
    TilePosition ahead{x, range.y0};
    for (int i = 0; i < kAheadTiles; ++i) ahead = nextTile<tileRows, stripColumns>(ahead, range);
    for (TilePosition t{x, range.y0}; t.x < stripsEnd;
         t = nextTile<tileRows, stripColumns>(t, range)) {
        if (ahead.x < stripsEnd) {
            prefetchTile<Layout>(rows, targets, area, ahead, prefetchOutput);
            ahead = nextTile<tileRows, stripColumns>(ahead, range);
        }
        const unsigned char* first = rows.row(t.y) + t.x * l.wordBytes;
#pragma GCC unroll 4
        for (std::int64_t c = 0; c < stripColumns; c += tileColumns)
            tileAt<Layout>(first + c * l.wordBytes, rows.stride, targets, area, t.x + c, t.y);
    }
    x = stripsEnd;
    for (; x + tileColumns <= range.x1; x += tileColumns)
        for (std::int64_t y = range.y0; y < range.y1; y = nextRowTile<tileRows>(y, range.y1))
            tileAt<Layout>(rows.row(y) + x * l.wordBytes, rows.stride, targets, area, x, y);
    return x;
}

using StripWalk = std::int64_t (*)(const RowWalk&, const PlaneTargets&, const BlockArea&,
                                   const BlockRange&);

template <std::size_t... Layout>
constexpr std::array<StripWalk, sizeof...(Layout)> stripWalks(std::index_sequence<Layout...>) {
    return {&packedStrips<Layout>...};
}

constexpr auto kStripWalks = stripWalks(std::make_index_sequence<rgb16::layouts.size()>{});

}  // namespace

std::int64_t packedAvx2Strips(int layout, const RowWalk& rows, const PlaneTargets& targets,
                              const BlockArea& area, const BlockRange& range) {
    return kStripWalks[static_cast<std::size_t>(layout)](rows, targets, area, range);
}

}  // namespace qovaframekit::color

#endif  // QFK_X86_64
