// AVX2 strips for the 4- and 8-byte samples of transposeWideFast. Built for
// the x86-64 baseline; these functions carry their own target and run only
// when the CPU has AVX2.
//
// A tile is one vector per stored row, L x L samples (8 x 8 of 4 bytes,
// 4 x 4 of 8 bytes), turned in registers and stored as one vector down each
// of L output columns; byte swap (when asked) is one shuffle per row. A
// strip is Tiles tiles side by side, walked down Steps tiles at a time, and
// the stored rows 32 (4-byte) or 16 (8-byte) further down are asked for:
// rows of several KiB each start a new page, which the hardware prefetcher
// does not cross.
//   4-byte: strips of 32 columns (two lines of each row), 8 rows a step
//   8-byte: strips of 16 columns, 4 rows a step; images of 4 to 16 MiB
//           (past the level-2 cache, inside the shared one) take 4
//           columns, 8 rows a step instead (a whole output line per
//           column), whose four output streams the caches keep better
// Columns past the last whole tile and rows below the last whole step go to
// the plain walk.
#include "mono/mono_wide_transpose.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "mono/mono_wide_walk.h"
#include "platform/simd.h"
#include "platform/transpose_lanes.h"

#if QFK_X86_64

#define QFK_AVX2 __attribute__((target("avx2")))
#define QFK_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace qovaframekit::mono {
namespace {

// The byte order of every Bytes-byte unit reversed, in each 128-bit half.
template <int Bytes>
QFK_AVX2_INLINE __m256i reverseUnits(__m256i v) {
    if constexpr (Bytes == 4) {
        const __m256i order =
            _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                             3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
        return _mm256_shuffle_epi8(v, order);
    } else {
        const __m256i order =
            _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                             7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
        return _mm256_shuffle_epi8(v, order);
    }
}

// One L x L tile: rows at `in`, `in + rowStep`, ...; column j of the tile
// written at out + j x columnBytes.
template <typename Bits, bool Swap>
QFK_AVX2_INLINE void tile(const std::uint8_t* in, std::ptrdiff_t rowStep, std::uint8_t* out,
                          std::ptrdiff_t columnBytes) {
    constexpr int L = static_cast<int>(32 / sizeof(Bits));
    __m256i r[L];
#pragma GCC unroll 8
    for (int k = 0; k < L; ++k) {
        r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k * rowStep));
        if constexpr (Swap) r[k] = reverseUnits<static_cast<int>(sizeof(Bits))>(r[k]);
    }
    if constexpr (L == 8)
        simd::avx2::transpose8x8Dwords(r);
    else
        simd::avx2::transpose4x4Qwords(r);
#pragma GCC unroll 8
    for (int j = 0; j < L; ++j)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j * columnBytes), r[j]);
}

// Columns x .. x + Tiles x L - 1 of every row; the rows below the last
// whole step go to the plain walk.
template <typename Bits, bool Swap, RowOrder Rows, int Tiles, int Steps>
QFK_AVX2_INLINE void strip(const WideWalk<Bits, Swap, Rows>& walk, std::int64_t x) {
    constexpr int L = static_cast<int>(32 / sizeof(Bits));
    constexpr std::int64_t stepRows = std::int64_t{L} * Steps;
    constexpr int lines = (Tiles * 32 + 63) / 64;
    constexpr auto bytes = static_cast<std::int64_t>(sizeof(Bits));
    const std::int64_t height = walk.image.height;
    const std::ptrdiff_t columnBytes = static_cast<std::ptrdiff_t>(height * bytes);
    std::uint8_t* const first = walk.column(x);
    // Rows asked for ahead: 32 of 4-byte samples, 16 of 8-byte ones.
    constexpr std::int64_t prefetchRows = 128 / bytes;
    const std::int64_t prefetchEnd = height - prefetchRows - stepRows;
    std::int64_t y = 0;
    for (; y + stepRows <= height; y += stepRows) {
        const std::uint8_t* in = walk.row(y) + x * bytes;
        if (y <= prefetchEnd) {
#pragma GCC unroll 16
            for (std::int64_t k = 0; k < stepRows; ++k) {
                const std::uint8_t* ahead = in + (prefetchRows + k) * walk.rowStep;
                for (int line = 0; line < lines; ++line)
                    _mm_prefetch(reinterpret_cast<const char*>(ahead + 64 * line), _MM_HINT_T0);
            }
        }
#pragma GCC unroll 4
        for (int s = 0; s < Steps; ++s) {
#pragma GCC unroll 4
            for (int t = 0; t < Tiles; ++t)
                tile<Bits, Swap>(in + s * L * walk.rowStep + t * 32, walk.rowStep,
                                 first + t * L * columnBytes + (y + s * L) * bytes, columnBytes);
        }
    }
    walk.plain(x, x + std::int64_t{Tiles} * L, y, height);
}

// The 8-byte images that take the narrow strips (measured on a 1 MiB
// level-2, 32 MiB shared cache part: wide strips win below and above).
constexpr std::int64_t kNarrowFrom = std::int64_t{4} << 20;
constexpr std::int64_t kNarrowTo = std::int64_t{16} << 20;

template <typename Bits, bool Swap, RowOrder Rows>
QFK_AVX2 void avx2Body(const WideImage& image) {
    const WideWalk<Bits, Swap, Rows> walk(image);
    constexpr std::int64_t L = 32 / sizeof(Bits);
    std::int64_t x = 0;
    if constexpr (sizeof(Bits) == 4) {
        for (; x + 4 * L <= image.width; x += 4 * L) strip<Bits, Swap, Rows, 4, 1>(walk, x);
    } else {
        const std::int64_t bytes = image.width * image.height * 8;
        if (bytes < kNarrowFrom || bytes >= kNarrowTo)
            for (; x + 4 * L <= image.width; x += 4 * L) strip<Bits, Swap, Rows, 4, 1>(walk, x);
    }
    for (; x + L <= image.width; x += L) strip<Bits, Swap, Rows, 1, 2>(walk, x);
    walk.plain(x, image.width, 0, image.height);
}

// 2-byte samples have no tiles here (transposeWideAvx2 declines them).
template <typename Bits, bool Swap, RowOrder Rows>
struct Avx2Body {
    static void run(const WideImage& image) {
        if constexpr (sizeof(Bits) != 2) avx2Body<Bits, Swap, Rows>(image);
    }
};

}  // namespace

bool transposeWideAvx2(const WideImage& image) {
    if (image.sampleBytes != 4 && image.sampleBytes != 8) return false;
    dispatchWide<Avx2Body>(image);
    return true;
}

}  // namespace qovaframekit::mono

#endif  // QFK_X86_64
