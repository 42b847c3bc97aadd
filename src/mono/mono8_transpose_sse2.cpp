#include "mono/mono8_transpose.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace qovaframekit::mono {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the 8 x 8 tiles read byte j of a 64-bit word as column j");

// Stored row that holds image row `row`.
template <RowOrder Rows>
inline const std::uint8_t* imageRow(const Mono8Strip& strip, std::int64_t row) {
    const std::int64_t storedRow = Rows == RowOrder::BottomUp ? strip.height - 1 - row : row;
    return strip.storedRows + storedRow * strip.width;
}

template <RowOrder Rows, bool Invert>
void transposeStripScalar(const Mono8Strip& strip) {
    const std::uint8_t flip = Invert ? 0xFF : 0x00;  // 255 - v == ~v for a byte
    const std::int64_t height = strip.height;
    const std::int64_t lastColumn = std::min(strip.width, strip.firstColumn + strip.blockColumns);
    for (std::int64_t rowStart = 0; rowStart < height; rowStart += strip.blockRows) {
        const std::int64_t rowEnd = std::min(height, rowStart + strip.blockRows);
        for (std::int64_t column = strip.firstColumn; column < lastColumn; ++column) {
            std::uint8_t* out = strip.columnMajor + column * height;
            for (std::int64_t row = rowStart; row < rowEnd; ++row)
                out[row] = static_cast<std::uint8_t>(imageRow<Rows>(strip, row)[column] ^ flip);
        }
    }
}

// One round of the 8 x 8 byte transpose: swaps the `Shift`-bit elements
// that lie across the diagonal between words lo and hi = lo + distance.
template <int Shift, std::uint64_t Mask>
[[gnu::always_inline]] inline void swapAcrossDiagonal(std::uint64_t& lo, std::uint64_t& hi) {
    const std::uint64_t t = ((lo >> Shift) ^ hi) & Mask;
    hi ^= t;
    lo ^= t << Shift;
}

// Word i holds row i, its byte j (least significant first) column j; after
// the call word j holds column j, its byte i row i:
//
//   a0 a1 a2 .. a7        a0 b0 c0 .. h0
//   b0 b1 b2 .. b7   ->   a1 b1 c1 .. h1
//   ..                    ..
//   h0 h1 h2 .. h7        a7 b7 c7 .. h7
//
// Three rounds swap the off-diagonal quarters of ever larger squares:
// single bytes inside each 2 x 2, 2 x 2 squares inside each 4 x 4, and the
// two 4 x 4 squares.
[[gnu::always_inline]] inline void transpose8x8(std::uint64_t (&words)[8]) {
    constexpr std::uint64_t bytes = 0x00FF00FF00FF00FFull;
    constexpr std::uint64_t pairs = 0x0000FFFF0000FFFFull;
    constexpr std::uint64_t quads = 0x00000000FFFFFFFFull;
    // Written out rather than looped, so that the eight words stay in
    // registers.
    swapAcrossDiagonal<8, bytes>(words[0], words[1]);
    swapAcrossDiagonal<8, bytes>(words[2], words[3]);
    swapAcrossDiagonal<8, bytes>(words[4], words[5]);
    swapAcrossDiagonal<8, bytes>(words[6], words[7]);
    swapAcrossDiagonal<16, pairs>(words[0], words[2]);
    swapAcrossDiagonal<16, pairs>(words[1], words[3]);
    swapAcrossDiagonal<16, pairs>(words[4], words[6]);
    swapAcrossDiagonal<16, pairs>(words[5], words[7]);
    swapAcrossDiagonal<32, quads>(words[0], words[4]);
    swapAcrossDiagonal<32, quads>(words[1], words[5]);
    swapAcrossDiagonal<32, quads>(words[2], words[6]);
    swapAcrossDiagonal<32, quads>(words[3], words[7]);
}

inline std::uint64_t load64(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

inline void store64(std::uint8_t* bytes, std::uint64_t word) {
    std::memcpy(bytes, &word, 8);
}

// Eight bytes of eight consecutive image rows, `rowStep` bytes apart (a
// negative step walks a bottom-up frame up through its stored rows).
[[gnu::always_inline]] inline void loadTile(std::uint64_t (&words)[8], const std::uint8_t* first,
                                            std::ptrdiff_t rowStep) {
    words[0] = load64(first);
    words[1] = load64(first + rowStep);
    words[2] = load64(first + 2 * rowStep);
    words[3] = load64(first + 3 * rowStep);
    words[4] = load64(first + 4 * rowStep);
    words[5] = load64(first + 5 * rowStep);
    words[6] = load64(first + 6 * rowStep);
    words[7] = load64(first + 7 * rowStep);
}

// Eight bytes into each of eight consecutive output columns.
[[gnu::always_inline]] inline void storeTile(std::uint8_t* first, std::ptrdiff_t columnStep,
                                             const std::uint64_t (&words)[8], std::uint64_t flip) {
    store64(first, words[0] ^ flip);
    store64(first + columnStep, words[1] ^ flip);
    store64(first + 2 * columnStep, words[2] ^ flip);
    store64(first + 3 * columnStep, words[3] ^ flip);
    store64(first + 4 * columnStep, words[4] ^ flip);
    store64(first + 5 * columnStep, words[5] ^ flip);
    store64(first + 6 * columnStep, words[6] ^ flip);
    store64(first + 7 * columnStep, words[7] ^ flip);
}

// Columns column .. column + 8 x Tiles - 1 of the rows rowStart .. rowEnd - 1:
// for each group of 8 rows, `Tiles` 8 x 8 tiles side by side. With 8 tiles
// the group reads whole 64-byte lines of 8 rows, so every source line is
// used up while it is in the cache, whatever the row stride (a stride of
// 4096 bytes maps every row of a column to the same cache set).
template <RowOrder Rows, bool Invert, int Tiles>
[[gnu::always_inline]] inline void transposeColumnGroup(const Mono8Strip& strip,
                                                        std::int64_t column, std::int64_t rowStart,
                                                        std::int64_t rowEnd) {
    const std::uint64_t flip = Invert ? ~std::uint64_t{0} : 0;
    const std::uint8_t flipByte = Invert ? 0xFF : 0x00;
    const std::int64_t height = strip.height;
    const std::ptrdiff_t rowStep = Rows == RowOrder::BottomUp ? -strip.width : strip.width;
    std::uint8_t* out = strip.columnMajor + column * height;
    std::int64_t row = rowStart;
    for (; row + 8 <= rowEnd; row += 8) {
        const std::uint8_t* in = imageRow<Rows>(strip, row) + column;
        for (int tile = 0; tile < Tiles; ++tile) {
            std::uint64_t words[8];
            loadTile(words, in + 8 * tile, rowStep);
            transpose8x8(words);
            storeTile(out + 8 * tile * height + row, height, words, flip);
        }
    }
    // The block's last rows when blockRows (or the image) is not a
    // multiple of 8.
    for (; row < rowEnd; ++row) {
        const std::uint8_t* in = imageRow<Rows>(strip, row) + column;
        for (int k = 0; k < 8 * Tiles; ++k)
            out[k * height + row] = static_cast<std::uint8_t>(in[k] ^ flipByte);
    }
}

// Eight rows of 16 bytes in, sixteen columns of 8 bytes out, in SSE2
// registers (the x86-64 baseline). Three rounds of interleaving:
//   bytes of row pairs   a = r0[0] r1[0] r0[1] r1[1] ..      (columns 0..7)
//   pairs of row pairs   b = rows 0..3 of columns 0..3, 4 bytes each
//   quads                c = rows 0..7 of columns 2k, 2k + 1, 8 bytes each
[[gnu::always_inline]] inline void transposeTile16(const std::uint8_t* in, std::ptrdiff_t rowStep,
                                                   std::uint8_t* out, std::ptrdiff_t columnStep,
                                                   __m128i flip) {
    auto row = [&](int k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k * rowStep));
    };
    const __m128i r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    const __m128i r4 = row(4), r5 = row(5), r6 = row(6), r7 = row(7);
    const __m128i a0 = _mm_unpacklo_epi8(r0, r1), a1 = _mm_unpackhi_epi8(r0, r1);
    const __m128i a2 = _mm_unpacklo_epi8(r2, r3), a3 = _mm_unpackhi_epi8(r2, r3);
    const __m128i a4 = _mm_unpacklo_epi8(r4, r5), a5 = _mm_unpackhi_epi8(r4, r5);
    const __m128i a6 = _mm_unpacklo_epi8(r6, r7), a7 = _mm_unpackhi_epi8(r6, r7);
    const __m128i b0 = _mm_unpacklo_epi16(a0, a2), b1 = _mm_unpackhi_epi16(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi16(a1, a3), b3 = _mm_unpackhi_epi16(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi16(a4, a6), b5 = _mm_unpackhi_epi16(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi16(a5, a7), b7 = _mm_unpackhi_epi16(a5, a7);
    const __m128i c[8] = {_mm_unpacklo_epi32(b0, b4), _mm_unpackhi_epi32(b0, b4),
                          _mm_unpacklo_epi32(b1, b5), _mm_unpackhi_epi32(b1, b5),
                          _mm_unpacklo_epi32(b2, b6), _mm_unpackhi_epi32(b2, b6),
                          _mm_unpacklo_epi32(b3, b7), _mm_unpackhi_epi32(b3, b7)};
    for (int k = 0; k < 8; ++k) {
        const __m128i v = _mm_xor_si128(c[k], flip);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (2 * k) * columnStep), v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (2 * k + 1) * columnStep),
                         _mm_unpackhi_epi64(v, v));
    }
}

// Columns column .. column + 63 of rows rowStart .. rowEnd - 1 with the
// 16-column SSE2 tiles: each group of 8 rows reads whole 64-byte lines, as
// transposeColumnGroup<.., 8> does.
template <RowOrder Rows, bool Invert, bool PrefetchSource, bool PrefetchTarget>
[[gnu::always_inline]] inline void transposeColumnGroup64(const Mono8Strip& strip,
                                                          std::int64_t column,
                                                          std::int64_t rowStart,
                                                          std::int64_t rowEnd, std::ptrdiff_t ahead,
                                                          std::ptrdiff_t outAhead) {
    const __m128i flip = Invert ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    const std::uint8_t flipByte = Invert ? 0xFF : 0x00;
    const std::int64_t height = strip.height;
    const std::ptrdiff_t rowStep = Rows == RowOrder::BottomUp ? -strip.width : strip.width;
    std::uint8_t* out = strip.columnMajor + column * height;
    std::int64_t row = rowStart;
    for (; row + 8 <= rowEnd; row += 8) {
        const std::uint8_t* in = imageRow<Rows>(strip, row) + column;
        if constexpr (PrefetchSource) {
            // As integers: the prefetched rows lie outside the strip.
            const auto next =
                reinterpret_cast<std::uintptr_t>(in) + static_cast<std::uintptr_t>(ahead);
            for (int k = 0; k < 8; ++k)
                __builtin_prefetch(
                    reinterpret_cast<const void*>(next + static_cast<std::uintptr_t>(k * rowStep)),
                    0, 2);
        }
        if constexpr (PrefetchTarget) {
            // Four of the 64 columns per step: the lines the next block
            // writes into them, so that they are owned before the stores.
            const std::int64_t step = (row - rowStart) / 8;
            for (int j = 0; j < 4; ++j) {
                const std::int64_t c = (4 * step + j) & 63;
                const auto next = reinterpret_cast<std::uintptr_t>(out + c * height + rowStart) +
                                  static_cast<std::uintptr_t>(outAhead);
                for (std::int64_t b = 0; b < strip.blockRows; b += 64)
                    __builtin_prefetch(
                        reinterpret_cast<const void*>(next + static_cast<std::uintptr_t>(b)), 0, 2);
                __builtin_prefetch(reinterpret_cast<const void*>(
                                       next + static_cast<std::uintptr_t>(strip.blockRows - 1)),
                                   0, 2);
            }
        }
        for (int tile = 0; tile < 4; ++tile)
            transposeTile16(in + 16 * tile, rowStep, out + 16 * tile * height + row, height, flip);
    }
    for (; row < rowEnd; ++row) {
        const std::uint8_t* in = imageRow<Rows>(strip, row) + column;
        for (int k = 0; k < 64; ++k)
            out[k * height + row] = static_cast<std::uint8_t>(in[k] ^ flipByte);
    }
}

// Images from which the blocked walk also prefetches the lines it will
// write (4096 x 2048 and up); smaller ones keep them in the caches anyway.
constexpr std::int64_t kPrefetchTargetBytes = std::int64_t{8} << 20;

template <RowOrder Rows, bool Invert>
void transposeStripTiled(const Mono8Strip& strip) {
    const std::uint8_t flipByte = Invert ? 0xFF : 0x00;
    const std::int64_t height = strip.height;
    const std::int64_t lastColumn = std::min(strip.width, strip.firstColumn + strip.blockColumns);
    for (std::int64_t rowStart = 0; rowStart < height; rowStart += strip.blockRows) {
        const std::int64_t rowEnd = std::min(height, rowStart + strip.blockRows);
        // While a block is transposed, the same place of the next block
        // (the block below, or the first block of the next strip) is
        // prefetched into the level-2 cache: a block reads four lines from
        // each of blockRows pages, a walk the hardware prefetcher does not
        // follow, so without it every line of a 4096-wide image arrives
        // from memory only when it is needed. The lines the next block
        // will write are fetched as well, so that the stores find them in
        // the cache, for images too large for the caches to hold. `ahead`
        // (source) and `outAhead` (destination) are 0, nothing to fetch,
        // for an unblocked image and before a shorter last block.
        const std::ptrdiff_t rowStep = Rows == RowOrder::BottomUp ? -strip.width : strip.width;
        std::ptrdiff_t ahead = 0, outAhead = 0;
        if (rowStart + 2 * strip.blockRows <= height) {
            ahead = strip.blockRows * rowStep;
            outAhead = strip.blockRows;
        } else if (rowEnd >= height && lastColumn + strip.blockColumns <= strip.width) {
            ahead = strip.blockColumns - rowStart * rowStep;
            outAhead = strip.blockColumns * height - rowStart;
        }
        // Columns left to right: 64 at a time, then 8, then one by one.
        std::int64_t column = strip.firstColumn;
        if (ahead != 0 && strip.width * height >= kPrefetchTargetBytes) {
            for (; column + 64 <= lastColumn; column += 64)
                transposeColumnGroup64<Rows, Invert, true, true>(strip, column, rowStart, rowEnd,
                                                                 ahead, outAhead);
        } else if (ahead != 0) {
            for (; column + 64 <= lastColumn; column += 64)
                transposeColumnGroup64<Rows, Invert, true, false>(strip, column, rowStart, rowEnd,
                                                                  ahead, 0);
        }
        for (; column + 64 <= lastColumn; column += 64)
            transposeColumnGroup64<Rows, Invert, false, false>(strip, column, rowStart, rowEnd, 0,
                                                               0);
        for (; column + 8 <= lastColumn; column += 8)
            transposeColumnGroup<Rows, Invert, 1>(strip, column, rowStart, rowEnd);
        for (; column < lastColumn; ++column) {
            std::uint8_t* out = strip.columnMajor + column * height;
            for (std::int64_t row = rowStart; row < rowEnd; ++row)
                out[row] = static_cast<std::uint8_t>(imageRow<Rows>(strip, row)[column] ^ flipByte);
        }
    }
}

template <template <RowOrder, bool> class Kernel>
void dispatch(const Mono8Strip& strip) {
    if (strip.rowOrder == RowOrder::BottomUp) {
        strip.invert ? Kernel<RowOrder::BottomUp, true>::run(strip)
                     : Kernel<RowOrder::BottomUp, false>::run(strip);
    } else {
        strip.invert ? Kernel<RowOrder::TopDown, true>::run(strip)
                     : Kernel<RowOrder::TopDown, false>::run(strip);
    }
}

template <RowOrder Rows, bool Invert>
struct ScalarKernel {
    static void run(const Mono8Strip& strip) { transposeStripScalar<Rows, Invert>(strip); }
};
template <RowOrder Rows, bool Invert>
struct TiledKernel {
    static void run(const Mono8Strip& strip) { transposeStripTiled<Rows, Invert>(strip); }
};

}  // namespace

void transposeStrip8Scalar(const Mono8Strip& strip) {
    dispatch<ScalarKernel>(strip);
}
void transposeStrip8Fast(const Mono8Strip& strip) {
    dispatch<TiledKernel>(strip);
}

}  // namespace qovaframekit::mono
