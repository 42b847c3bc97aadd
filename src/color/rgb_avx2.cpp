// AVX2 delivery of the interleaved RGB layouts: 8-bit samples in 3- and
// 4-byte pixels, 16-bit samples in 6-byte pixels, channels at any bytes.
// Built for the x86-64 baseline; these functions carry their own target
// and run only when the CPU has AVX2.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <utility>

#include "color/rgb_kernels.h"
#include "platform/transpose_lanes.h"

#if QFK_X86_64

#define QFK_AVX2 __attribute__((target("avx2")))
#define QFK_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace qovaframekit::color {

namespace {

// Rows of the staged strip: 16 pixels (64 or 48 bytes) of 32 image rows.
constexpr int kStageStride = 64;
constexpr int kTileRows = 32;
constexpr int kStripPixels = 16;
// The tile whose lines are asked for runs this many tiles ahead.
constexpr int kPrefetchTiles = 2;
using simd::avx2::loadHalves;
using simd::avx2::store32;

// After the transpose, the vector holding byte `Offset` of pixel `j`.
//   4-byte pixels are transposed as stored: byte 4j + Offset.
//   3-byte pixels are first regrouped by byte offset (see gatherOffsets):
//   byte 4 * Offset + j; bytes 12..15 are zero and never stored.
template <int PixelBytes>
constexpr int sampleVector(int j, int offset) {
    return PixelBytes == 4 ? 4 * j + offset : 4 * offset + j;
}

// 4 pixels of 3 bytes (12 of the 16 loaded) regrouped as
//   p0b0 p1b0 p2b0 p3b0 | p0b1 .. p3b1 | p0b2 .. p3b2 | 0 0 0 0
QFK_AVX2_INLINE __m256i gatherOffsets(__m256i v) {
    const __m256i order = _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1,  //
                                           0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
    return _mm256_shuffle_epi8(v, order);
}

// 4 columns by 32 image rows: rows i and i + 16 share a vector (low and
// high lane), so after the transpose each vector is 32 consecutive rows of
// one column, stored with one 32-byte write per column and plane. Reads 16
// bytes at each row (with 3-byte pixels 4 past the tile's last pixel).
template <int PixelBytes, int R, int G, int B>
QFK_AVX2_INLINE void tile4x32(const unsigned char* firstRow, std::ptrdiff_t stride,
                              unsigned char* red, unsigned char* green, unsigned char* blue,
                              std::int64_t columnStep) {
    __m256i v[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        v[i] = loadHalves(firstRow + i * stride, firstRow + (i + 16) * stride);
        if constexpr (PixelBytes == 3) v[i] = gatherOffsets(v[i]);
    }
    simd::avx2::transpose16x16Bytes(v);
#pragma GCC unroll 16
    for (int j = 0; j < 4; ++j) {
        store32(red + j * columnStep, v[sampleVector<PixelBytes>(j, R)]);
        store32(green + j * columnStep, v[sampleVector<PixelBytes>(j, G)]);
        store32(blue + j * columnStep, v[sampleVector<PixelBytes>(j, B)]);
    }
}

// 16 columns by 32 image rows. The strip's bytes of each row (one cache
// line for 4-byte pixels) are first copied into a contiguous block on the
// stack: rows of power-of-two-ish strides all fall into the same few
// level-1 sets, and reading each line whole, once, keeps the four 4-column
// tiles from fetching it four times. The copy reads exactly the strip's
// bytes; the 3-byte tiles' extra 4 bytes come from the block.
template <int PixelBytes, int R, int G, int B>
QFK_AVX2_INLINE void strip16x32(const RowWalk& rows, std::int64_t x, std::int64_t y,
                                unsigned char* red, unsigned char* green, unsigned char* blue,
                                std::int64_t columnStep) {
    alignas(32) unsigned char stage[kTileRows * kStageStride];
    const unsigned char* first = rows.row(y) + x * PixelBytes;
#pragma GCC unroll 16
    for (int r = 0; r < kTileRows; ++r) {
        const unsigned char* row = first + r * rows.stride;
        unsigned char* to = stage + r * kStageStride;
        _mm256_store_si256(reinterpret_cast<__m256i*>(to),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)));
        if constexpr (PixelBytes == 4)
            _mm256_store_si256(reinterpret_cast<__m256i*>(to + 32),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32)));
        else
            _mm_store_si128(reinterpret_cast<__m128i*>(to + 32),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 32)));
    }
#pragma GCC unroll 16
    for (int s = 0; s < 4; ++s) {
        const std::int64_t at = 4 * s * columnStep;
        tile4x32<PixelBytes, R, G, B>(stage + 4 * s * PixelBytes, kStageStride, red + at,
                                      green + at, blue + at, columnStep);
    }
}

// 16 columns by 32 rows of 4-byte pixels straight from the rows, for row
// strides that spread a tile's rows over the level-1 sets (see
// rowsSpreadOverL1): the four 4-column tiles each read 16 bytes of
// every row's line, so the line stays in the cache between them and no
// staging copy (64 loads and 64 stores a strip) is needed. Reads exactly
// the strip's bytes.
template <int R, int G, int B>
QFK_AVX2_INLINE void strip16x32Rows(const RowWalk& rows, std::int64_t x, std::int64_t y,
                                    unsigned char* red, unsigned char* green, unsigned char* blue,
                                    std::int64_t columnStep) {
    const unsigned char* first = rows.row(y) + x * 4;
#pragma GCC unroll 4
    for (int s = 0; s < 4; ++s) {
        const std::int64_t at = 4 * s * columnStep;
        tile4x32<4, R, G, B>(first + 16 * s, rows.stride, red + at, green + at, blue + at,
                             columnStep);
    }
}

// Whether the 32 rows of a strip tile fall into at least 8 of the 64
// level-1 sets (at most 4 lines a set in an 8-way cache), so that a row's
// line read by the first 4-column tile is still there for the other three.
// Rows of 640 or 1920 pixels do; power-of-two strides put every row into
// one set and are staged instead.
inline bool rowsSpreadOverL1(std::ptrdiff_t stride) {
    std::uint64_t sets = 0;
    const std::uint64_t step = static_cast<std::uint64_t>(stride < 0 ? -stride : stride);
    for (std::uint64_t r = 0; r < kTileRows; ++r)
        sets |= std::uint64_t{1} << ((r * step >> 6) & 63);
    return __builtin_popcountll(sets) >= 8;
}

// Asks for the lines a strip tile will read (T0: it reads them soon and
// whole) and, for frames held in memory, the line where each of its 48
// column pieces ends (T1; the line where it starts mostly holds the end of
// the tile above). A blocked walk jumps between rows far apart and between
// columns of the planes far apart, which the hardware prefetchers do not
// follow; without this every tile of a large frame waits on memory. The
// unblocked walk of a small frame runs straight down and needs no help.
template <int PixelBytes>
QFK_AVX2_INLINE void prefetchStrip(const RowWalk& rows, std::int64_t x, std::int64_t y,
                                   unsigned char* const (&planes)[3], std::int64_t at,
                                   std::int64_t columnStep, bool output) {
    const unsigned char* first = rows.row(y) + x * PixelBytes;
#pragma GCC unroll 32
    for (int r = 0; r < kTileRows; ++r) {
        const char* row = reinterpret_cast<const char*>(first + r * rows.stride);
        _mm_prefetch(row, _MM_HINT_T0);
        if constexpr (PixelBytes == 3) _mm_prefetch(row + 3 * kStripPixels - 1, _MM_HINT_T0);
    }
    if (!output) return;
#pragma GCC unroll 16
    for (int j = 0; j < kStripPixels; ++j) {
        for (unsigned char* plane : planes)
            _mm_prefetch(reinterpret_cast<const char*>(plane + at + j * columnStep + kTileRows - 1),
                         _MM_HINT_T1);
    }
}

// The strips of a block, left to right, each strip's row tiles top to
// bottom; in the blocked walk the lines of the tile kPrefetchTiles ahead
// are asked for. One loop for each kind of strip (straight or staged), so
// that neither carries the other's registers.
template <int PixelBytes, int R, int G, int B, bool Straight>
QFK_AVX2_INLINE void walkStrips(const RowWalk& rows, unsigned char* const (&planes)[3],
                                const BlockArea& area, const BlockRange& range,
                                std::int64_t stripsEnd, bool blocked, bool prefetchOutput) {
    TilePosition ahead{range.x0, range.y0};
    for (int i = 0; i < kPrefetchTiles; ++i)
        ahead = nextTile<kTileRows, kStripPixels>(ahead, range);
    for (TilePosition t{range.x0, range.y0}; t.x < stripsEnd;
         t = nextTile<kTileRows, kStripPixels>(t, range)) {
        if (blocked && ahead.x < stripsEnd) {
            prefetchStrip<PixelBytes>(rows, ahead.x, ahead.y, planes,
                                      ahead.x * area.height + ahead.y, area.height, prefetchOutput);
            ahead = nextTile<kTileRows, kStripPixels>(ahead, range);
        }
        const std::int64_t at = t.x * area.height + t.y;
        if constexpr (Straight)
            strip16x32Rows<R, G, B>(rows, t.x, t.y, planes[0] + at, planes[1] + at, planes[2] + at,
                                    area.height);
        else
            strip16x32<PixelBytes, R, G, B>(rows, t.x, t.y, planes[0] + at, planes[1] + at,
                                            planes[2] + at, area.height);
    }
}

}  // namespace

template <int PixelBytes, int R, int G, int B>
QFK_AVX2 void interleaved8Avx2(const RowWalk& rows, const PlaneTargets& targets,
                               const BlockArea& area, const BlockRange& range) {
    std::int64_t x = range.x0;
    if (range.y1 - range.y0 >= kTileRows) {
        unsigned char* const planes[3] = {targets.plane[0], targets.plane[1], targets.plane[2]};
        const std::int64_t stripsEnd =
            range.x0 + (range.x1 - range.x0) / kStripPixels * kStripPixels;
        const bool blocked = range.x1 - range.x0 < area.width || range.y1 - range.y0 < area.height;
        const bool prefetchOutput = 3 * area.width * area.height > kPrefetchOutputBytes;
        // Straight reads pay in the blocked walk, whose prefetch has the
        // tile's lines in the level-1 cache; the unblocked walk of a small
        // frame gains nothing from them and keeps the staged strips.
        const bool straight = PixelBytes == 4 && blocked && rowsSpreadOverL1(rows.stride);
        if (PixelBytes == 4 && straight)
            walkStrips<PixelBytes, R, G, B, PixelBytes == 4>(rows, planes, area, range, stripsEnd,
                                                             blocked, prefetchOutput);
        else
            walkStrips<PixelBytes, R, G, B, false>(rows, planes, area, range, stripsEnd, blocked,
                                                   prefetchOutput);
        x = stripsEnd;
        unsigned char* const red = planes[0];
        unsigned char* const green = planes[1];
        unsigned char* const blue = planes[2];
        // Narrower than a strip: 4-column tiles straight from the rows. A
        // 3-byte tile reads 4 bytes past its last pixel, so it stays two
        // pixels clear of the image's right edge.
        const std::int64_t tileEnd =
            PixelBytes == 4 ? range.x1 : std::min(range.x1, area.width - 2);
        for (; x + 4 <= tileEnd; x += 4) {
            for (std::int64_t y = range.y0; y < range.y1; y = nextRowTile<kTileRows>(y, range.y1)) {
                const std::int64_t at = x * area.height + y;
                tile4x32<PixelBytes, R, G, B>(rows.row(y) + x * PixelBytes, rows.stride, red + at,
                                              green + at, blue + at, area.height);
            }
        }
    }
    if (x < range.x1)
        interleaved8Best<PixelBytes, R, G, B>(rows, targets, area,
                                              {x, range.x1, range.y0, range.y1});
}

namespace {

// 16-bit samples in 6-byte pixels: tiles of 8 columns by 16 rows. A row's
// 8 pixels are 48 bytes, three 16-byte chunks; rows i and i + 8 share a
// vector (low and high half). Each channel's 8 samples are picked out of
// the chunks with one byte shuffle per chunk, in little-endian order
// whatever the stored one, then an 8 x 8 word transpose per half gives
// each column's 16 rows in order: one 32-byte store per column and plane.
constexpr int kWideTileRows = 16;
constexpr int kWideTileColumns = 8;

// The shuffle that moves chunk `Chunk`'s bytes of 8 samples (least
// significant byte at pixel byte Lsb, most at Msb) to their little-endian
// places; -1 (zero) for bytes in other chunks. The same in both halves.
template <int Lsb, int Msb, int Chunk>
struct SampleShuffle {
    static constexpr std::array<signed char, 32> bytes = [] {
        std::array<signed char, 32> m{};
        for (int k = 0; k < 16; ++k) {
            const int stored = 6 * (k / 2) + (k % 2 == 0 ? Lsb : Msb);
            const auto at = static_cast<signed char>(stored / 16 == Chunk ? stored % 16 : -1);
            m[static_cast<std::size_t>(k)] = at;
            m[static_cast<std::size_t>(k + 16)] = at;
        }
        return m;
    }();
};

template <int Lsb, int Msb, int Chunk>
QFK_AVX2_INLINE __m256i pickChunk(__m256i chunk) {
    return _mm256_shuffle_epi8(chunk, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                          SampleShuffle<Lsb, Msb, Chunk>::bytes.data())));
}

// One channel of the tile at `first` into the column at `out`.
template <int Lsb, int Msb>
QFK_AVX2_INLINE void wideChannel(const unsigned char* first, std::ptrdiff_t stride,
                                 unsigned char* out, std::int64_t columnBytes) {
    __m256i v[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const unsigned char* low = first + i * stride;
        const unsigned char* high = low + 8 * stride;
        v[i] = _mm256_or_si256(
            _mm256_or_si256(pickChunk<Lsb, Msb, 0>(loadHalves(low, high)),
                            pickChunk<Lsb, Msb, 1>(loadHalves(low + 16, high + 16))),
            pickChunk<Lsb, Msb, 2>(loadHalves(low + 32, high + 32)));
    }
    simd::avx2::transpose8x8Words(v);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) store32(out + j * columnBytes, v[j]);
}

template <int RLsb, int RMsb, int GLsb, int GMsb, int BLsb, int BMsb>
QFK_AVX2_INLINE void wideTile(const RowWalk& rows, const PlaneTargets& targets,
                              const BlockArea& area, std::int64_t x, std::int64_t y) {
    const unsigned char* first = rows.row(y) + x * 6;
    const std::int64_t at = 2 * (x * area.height + y);
    const std::int64_t columnBytes = 2 * area.height;
    wideChannel<RLsb, RMsb>(first, rows.stride, targets.plane[0] + at, columnBytes);
    wideChannel<GLsb, GMsb>(first, rows.stride, targets.plane[1] + at, columnBytes);
    wideChannel<BLsb, BMsb>(first, rows.stride, targets.plane[2] + at, columnBytes);
}

}  // namespace

template <int PixelBytes, int RLsb, int RMsb, int GLsb, int GMsb, int BLsb, int BMsb>
QFK_AVX2 void interleaved16Avx2(const RowWalk& rows, const PlaneTargets& targets,
                                const BlockArea& area, const BlockRange& range) {
    static_assert(PixelBytes == 6);
    std::int64_t x = range.x0;
    if (range.y1 - range.y0 >= kWideTileRows) {
        // Tiles column by column down the block; the stored lines of the
        // tile two ahead are asked for (the blocked walk jumps between rows
        // far apart).
        const std::int64_t tilesEnd = x + (range.x1 - x) / kWideTileColumns * kWideTileColumns;
        TilePosition ahead{x, range.y0};
        ahead = nextTile<kWideTileRows, kWideTileColumns>(
            nextTile<kWideTileRows, kWideTileColumns>(ahead, range), range);
        for (TilePosition t{x, range.y0}; t.x < tilesEnd;
             t = nextTile<kWideTileRows, kWideTileColumns>(t, range)) {
            if (ahead.x < tilesEnd) {
                const unsigned char* first = rows.row(ahead.y) + ahead.x * 6;
#pragma GCC unroll 16
                for (int r = 0; r < kWideTileRows; ++r) {
                    const char* row = reinterpret_cast<const char*>(first + r * rows.stride);
                    _mm_prefetch(row, _MM_HINT_T0);
                    _mm_prefetch(row + 47, _MM_HINT_T0);
                }
                ahead = nextTile<kWideTileRows, kWideTileColumns>(ahead, range);
            }
            wideTile<RLsb, RMsb, GLsb, GMsb, BLsb, BMsb>(rows, targets, area, t.x, t.y);
        }
        x = tilesEnd;
    }
    if (x < range.x1)
        interleaved16Best<PixelBytes, RLsb, RMsb, GLsb, GMsb, BLsb, BMsb>(
            rows, targets, area, {x, range.x1, range.y0, range.y1});
}

namespace {

template <std::size_t Layout>
constexpr RgbBlockKernel wideAvx2KernelFor() {
    constexpr Rgb24Layout l = rgb24::layouts[Layout];
    if constexpr (l.sampleBytes == 2 && l.pixelBytes == 6)
        return &interleaved16Avx2<l.pixelBytes, l.bytes.rLsb, l.bytes.rMsb, l.bytes.gLsb,
                                  l.bytes.gMsb, l.bytes.bLsb, l.bytes.bMsb>;
    else
        return nullptr;
}

template <std::size_t... Layout>
constexpr std::array<RgbBlockKernel, sizeof...(Layout)> wideAvx2Kernels(
    std::index_sequence<Layout...>) {
    return {wideAvx2KernelFor<Layout>()...};
}

constexpr auto kWideAvx2Kernels =
    wideAvx2Kernels(std::make_index_sequence<rgb24::layouts.size()>{});

// The kernel of each interleaved layout with 1-byte samples, its byte
// offsets read from the table row; null for the other layouts.
template <std::size_t Layout>
constexpr RgbBlockKernel avx2KernelFor() {
    constexpr Rgb24Layout l = rgb24::layouts[Layout];
    if constexpr (l.sampleBytes == 1)
        return &interleaved8Avx2<l.pixelBytes, l.bytes.rMsb, l.bytes.gMsb, l.bytes.bMsb>;
    else
        return nullptr;
}

template <std::size_t... Layout>
constexpr std::array<RgbBlockKernel, sizeof...(Layout)> avx2Kernels(
    std::index_sequence<Layout...>) {
    return {avx2KernelFor<Layout>()...};
}

constexpr auto kAvx2Kernels = avx2Kernels(std::make_index_sequence<rgb24::layouts.size()>{});

}  // namespace

RgbBlockKernel interleaved16Avx2Kernel(int layout) {
    if (layout < 0 || layout >= static_cast<int>(kWideAvx2Kernels.size())) return nullptr;
    return kWideAvx2Kernels[static_cast<std::size_t>(layout)];
}

RgbBlockKernel interleaved8Avx2Kernel(int layout) {
    if (layout < 0 || layout >= static_cast<int>(kAvx2Kernels.size())) return nullptr;
    return kAvx2Kernels[static_cast<std::size_t>(layout)];
}

}  // namespace qovaframekit::color

#endif  // QFK_X86_64
