// Delivery kernels of the RGB frames: the blocked walk over the image and
// the loops that move one block of stored pixels into the column-major
// output planes. Each loop comes in a scalar form, specialised at compile
// time on the layout's pixel size and byte offsets, and, where it pays, an
// SSE2 form (part of every x86-64 processor) that handles the inner part of
// a block and leaves its ragged edges to the scalar loop. The plain
// per-pixel references that the tests hold these against are the
// deliver...Scalar functions next to the frames.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "color/rgb24_frame.h"
#include "platform/simd.h"
#include "platform/transpose_lanes.h"

namespace qovaframekit::color {

/// Three output planes larger than this live in memory rather than in the
/// last-level cache (common desktop and server parts have 8 to 32 MiB): the
/// AVX2 walks then ask for the output lines ahead; below it that costs more
/// than it saves.
constexpr std::int64_t kPrefetchOutputBytes = std::int64_t{16} << 20;

/// The whole image (output columns are `height` samples long).
struct BlockArea {
    std::int64_t width;
    std::int64_t height;
};

/// Columns x0..x1-1 and image rows y0..y1-1 of one block.
struct BlockRange {
    std::int64_t x0, x1, y0, y1;
};

/// Stored rows seen in image order: row(0) is the top of the picture. A
/// bottom-up image starts at its last stored row and walks upward.
struct RowWalk {
    const unsigned char* top;
    std::ptrdiff_t stride;
    const unsigned char* row(std::int64_t imageRow) const { return top + imageRow * stride; }
};

inline RowWalk rowWalk(const unsigned char* pixels, std::int64_t rowBytes, std::int64_t height,
                       bool bottomUp) {
    if (!bottomUp || height <= 0) return {pixels, static_cast<std::ptrdiff_t>(rowBytes)};
    return {pixels + (height - 1) * rowBytes, -static_cast<std::ptrdiff_t>(rowBytes)};
}

/// Calls `block` for each block of the traversal: column blocks left to
/// right, inside each the row blocks top to bottom; the whole image as one
/// block when unblocked.
template <class Block>
void forEachBlock(const BlockArea& area, const ColorBlocking& blocking, Block&& block) {
    if (!blocking.blocked || blocking.blockColumns <= 0 || blocking.blockRows <= 0) {
        block(BlockRange{0, area.width, 0, area.height});
        return;
    }
    for (std::int64_t x0 = 0; x0 < area.width; x0 += blocking.blockColumns) {
        const std::int64_t x1 = std::min<std::int64_t>(area.width, x0 + blocking.blockColumns);
        for (std::int64_t y0 = 0; y0 < area.height; y0 += blocking.blockRows) {
            const std::int64_t y1 = std::min<std::int64_t>(area.height, y0 + blocking.blockRows);
            block(BlockRange{x0, x1, y0, y1});
        }
    }
}

/// Moves one block of interleaved pixels into the three planes.
using RgbBlockKernel = void (*)(const RowWalk& rows, const PlaneTargets& targets,
                                const BlockArea& area, const BlockRange& range);

/// Moves one block of one plane (row-major in, column-major out).
using PlaneBlockKernel = void (*)(const unsigned char* plane, unsigned char* out,
                                  const BlockArea& area, const BlockRange& range);

// ---------------------------------------------------------------------------
// Scalar loops

/// 8-bit samples at bytes R, G, B of a PixelBytes-byte pixel; inside the
/// block column by column, each column top to bottom.
template <int PixelBytes, int R, int G, int B>
void interleaved8Scalar(const RowWalk& rows, const PlaneTargets& targets, const BlockArea& area,
                        const BlockRange& range) {
    unsigned char* const red = targets.plane[0];
    unsigned char* const green = targets.plane[1];
    unsigned char* const blue = targets.plane[2];
    for (std::int64_t x = range.x0; x < range.x1; ++x) {
        const std::int64_t column = x * area.height;
        for (std::int64_t y = range.y0; y < range.y1; ++y) {
            const unsigned char* pixel = rows.row(y) + x * PixelBytes;
            red[column + y] = pixel[R];
            green[column + y] = pixel[G];
            blue[column + y] = pixel[B];
        }
    }
}

/// 16-bit samples whose least and most significant bytes lie at the given
/// bytes of the pixel; written little-endian.
template <int PixelBytes, int RLsb, int RMsb, int GLsb, int GMsb, int BLsb, int BMsb>
void interleaved16Scalar(const RowWalk& rows, const PlaneTargets& targets, const BlockArea& area,
                         const BlockRange& range) {
    unsigned char* const red = targets.plane[0];
    unsigned char* const green = targets.plane[1];
    unsigned char* const blue = targets.plane[2];
    for (std::int64_t x = range.x0; x < range.x1; ++x) {
        const std::int64_t column = x * area.height;
        for (std::int64_t y = range.y0; y < range.y1; ++y) {
            const unsigned char* pixel = rows.row(y) + x * PixelBytes;
            const std::int64_t at = 2 * (column + y);
            red[at] = pixel[RLsb];
            red[at + 1] = pixel[RMsb];
            green[at] = pixel[GLsb];
            green[at + 1] = pixel[GMsb];
            blue[at] = pixel[BLsb];
            blue[at + 1] = pixel[BMsb];
        }
    }
}

/// One plane of 1-byte samples.
inline void plane8Scalar(const unsigned char* plane, unsigned char* out, const BlockArea& area,
                         const BlockRange& range) {
    for (std::int64_t x = range.x0; x < range.x1; ++x) {
        unsigned char* column = out + x * area.height;
        for (std::int64_t y = range.y0; y < range.y1; ++y) column[y] = plane[y * area.width + x];
    }
}

/// One plane of 2-byte samples, swapped to little-endian when BigEndian.
template <bool BigEndian>
void plane16Scalar(const unsigned char* plane, unsigned char* out, const BlockArea& area,
                   const BlockRange& range) {
    constexpr int lsb = BigEndian ? 1 : 0;
    for (std::int64_t x = range.x0; x < range.x1; ++x) {
        unsigned char* column = out + 2 * x * area.height;
        for (std::int64_t y = range.y0; y < range.y1; ++y) {
            const unsigned char* sample = plane + 2 * (y * area.width + x);
            column[2 * y] = sample[lsb];
            column[2 * y + 1] = sample[1 - lsb];
        }
    }
}

// ---------------------------------------------------------------------------
// SSE2 kernels

#if QFK_X86_64

namespace sse2 {

inline __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(unsigned char* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

/// One pixel in the low 32-bit lane (4 bytes read; with 3-byte pixels the
/// fourth is the next pixel's and is never used).
inline __m128i loadPixel(const unsigned char* p) {
    std::int32_t word;
    std::memcpy(&word, p, sizeof word);
    return _mm_cvtsi32_si128(word);
}

/// Four 32-bit pixels of four rows a, b, c, d (one vector per row) turned
/// so that each vector holds one column: out[j] = a_j b_j c_j d_j.
inline void transpose4x4Pixels(__m128i a, __m128i b, __m128i c, __m128i d, __m128i (&out)[4]) {
    const __m128i ab01 = _mm_unpacklo_epi32(a, b);  // a0 b0 a1 b1
    const __m128i cd01 = _mm_unpacklo_epi32(c, d);  // c0 d0 c1 d1
    const __m128i ab23 = _mm_unpackhi_epi32(a, b);  // a2 b2 a3 b3
    const __m128i cd23 = _mm_unpackhi_epi32(c, d);  // c2 d2 c3 d3
    out[0] = _mm_unpacklo_epi64(ab01, cd01);        // a0 b0 c0 d0
    out[1] = _mm_unpackhi_epi64(ab01, cd01);
    out[2] = _mm_unpacklo_epi64(ab23, cd23);
    out[3] = _mm_unpackhi_epi64(ab23, cd23);
}

/// Byte `Offset` (0..3) of 16 pixels, as 16 bytes in pixel order, from the
/// halves that splitPixels makes.
template <int Offset>
inline __m128i pickByte(__m128i even01, __m128i even23, __m128i odd01, __m128i odd23) {
    const __m128i first = Offset % 2 == 0 ? even01 : odd01;
    const __m128i second = Offset % 2 == 0 ? even23 : odd23;
    if constexpr (Offset / 2 == 0) {
        const __m128i low = _mm_set1_epi16(0x00FF);
        return _mm_packus_epi16(_mm_and_si128(first, low), _mm_and_si128(second, low));
    } else {
        return _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8));
    }
}

/// 16 pixels of one column (four vectors of four 32-bit pixels with bytes
/// p0 p1 p2 p3) to one 16-byte vector per channel, in two rounds of
/// 16-bit splitting and packing:
///   round 1: even = p0 p2 | p0 p2 | ...   odd = p1 p3 | p1 p3 | ...
///   round 2: the low or the high byte of each 16-bit pair, packed
/// A half that no channel needs is not computed.
template <int R, int G, int B>
inline void splitPixels(const __m128i (&pixels)[4], __m128i& red, __m128i& green, __m128i& blue) {
    constexpr bool needEven = R % 2 == 0 || G % 2 == 0 || B % 2 == 0;
    constexpr bool needOdd = R % 2 == 1 || G % 2 == 1 || B % 2 == 1;
    const __m128i low = _mm_set1_epi16(0x00FF);
    __m128i even01 = _mm_setzero_si128(), even23 = even01, odd01 = even01, odd23 = even01;
    if constexpr (needEven) {
        even01 = _mm_packus_epi16(_mm_and_si128(pixels[0], low), _mm_and_si128(pixels[1], low));
        even23 = _mm_packus_epi16(_mm_and_si128(pixels[2], low), _mm_and_si128(pixels[3], low));
    }
    if constexpr (needOdd) {
        odd01 = _mm_packus_epi16(_mm_srli_epi16(pixels[0], 8), _mm_srli_epi16(pixels[1], 8));
        odd23 = _mm_packus_epi16(_mm_srli_epi16(pixels[2], 8), _mm_srli_epi16(pixels[3], 8));
    }
    red = pickByte<R>(even01, even23, odd01, odd23);
    green = pickByte<G>(even01, even23, odd01, odd23);
    blue = pickByte<B>(even01, even23, odd01, odd23);
}

/// 16 image rows by 4 columns of 8-bit samples. Each column's 16 pixels
/// are gathered into four vectors (rows 0-3, 4-7, 8-11, 12-15), split into
/// channels and written as 16 bytes down the column of each plane.
///   4-byte pixels: one 16-byte load per row, then 4 x 4 transposes.
///   3-byte pixels: one 4-byte load per pixel, combined by column.
template <int PixelBytes, int R, int G, int B>
inline void interleaved8Tile(const unsigned char* firstRow, std::ptrdiff_t stride,
                             unsigned char* red, unsigned char* green, unsigned char* blue,
                             std::int64_t columnStep) {
    __m128i columns[4][4];  // [column of the tile][group of 4 rows]
    for (int group = 0; group < 4; ++group) {
        const unsigned char* p = firstRow + 4 * group * stride;
        if constexpr (PixelBytes == 4) {
            __m128i turned[4];
            transpose4x4Pixels(load(p), load(p + stride), load(p + 2 * stride),
                               load(p + 3 * stride), turned);
            for (int j = 0; j < 4; ++j) columns[j][group] = turned[j];
        } else {
            for (int j = 0; j < 4; ++j) {
                const unsigned char* q = p + j * PixelBytes;
                columns[j][group] = _mm_unpacklo_epi64(
                    _mm_unpacklo_epi32(loadPixel(q), loadPixel(q + stride)),
                    _mm_unpacklo_epi32(loadPixel(q + 2 * stride), loadPixel(q + 3 * stride)));
            }
        }
    }
    for (int j = 0; j < 4; ++j) {
        __m128i r, g, b;
        splitPixels<R, G, B>(columns[j], r, g, b);
        store(red + j * columnStep, r);
        store(green + j * columnStep, g);
        store(blue + j * columnStep, b);
    }
}

/// 8 image rows of one column of 16-bit samples in 6-byte pixels. Each
/// pixel is read as 8 bytes (words w0 w1 w2 and two bytes of the next
/// pixel), and the 8 x 4 words are turned so that one vector holds one
/// word of the pixel for all 8 rows:
///   q01 = a0 b0 a1 b1 a2 b2 . .    (rows a, b interleaved)
///   words 0,1 of rows a-d, words 2,3 of rows a-d, then across a-d, e-h
/// Big-endian samples have their two bytes swapped on the way.
template <int RWord, int GWord, int BWord, bool Swap>
inline void interleaved16Tile(const unsigned char* firstRow, std::ptrdiff_t stride,
                              unsigned char* red, unsigned char* green, unsigned char* blue) {
    const auto pixel = [&](int row) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(firstRow + row * stride));
    };
    const __m128i q01 = _mm_unpacklo_epi16(pixel(0), pixel(1));
    const __m128i q23 = _mm_unpacklo_epi16(pixel(2), pixel(3));
    const __m128i q45 = _mm_unpacklo_epi16(pixel(4), pixel(5));
    const __m128i q67 = _mm_unpacklo_epi16(pixel(6), pixel(7));
    const __m128i words01Low = _mm_unpacklo_epi32(q01, q23);   // w0 of rows 0-3, w1 of 0-3
    const __m128i words23Low = _mm_unpackhi_epi32(q01, q23);   // w2 of rows 0-3, ...
    const __m128i words01High = _mm_unpacklo_epi32(q45, q67);  // the same for rows 4-7
    const __m128i words23High = _mm_unpackhi_epi32(q45, q67);
    const __m128i word[3] = {_mm_unpacklo_epi64(words01Low, words01High),
                             _mm_unpackhi_epi64(words01Low, words01High),
                             _mm_unpacklo_epi64(words23Low, words23High)};
    const auto littleEndian = [](__m128i v) {
        if constexpr (Swap)
            return simd::sse2::swapBytes16(v);
        else
            return v;
    };
    store(red, littleEndian(word[RWord]));
    store(green, littleEndian(word[GWord]));
    store(blue, littleEndian(word[BWord]));
}

}  // namespace sse2

#endif  // QFK_X86_64

/// The row tile after the one at `y`, in tiles of `Rows` rows down
/// y0..y1-1 (y1 - y0 >= Rows); y1 after the last. A remainder gets one
/// more tile that ends at y1 and writes some bytes a second time, as in
/// forEachRowTile below.
template <std::int64_t Rows>
constexpr std::int64_t nextRowTile(std::int64_t y, std::int64_t y1) {
    if (y + Rows == y1) return y1;
    return y + 2 * Rows <= y1 ? y + Rows : y1 - Rows;
}

/// A tile of the AVX2 strip walks: strips left to right, each strip's row
/// tiles top to bottom.
struct TilePosition {
    std::int64_t x, y;
};

/// The tile after `t` in that walk, for strips of `StripColumns` columns.
template <std::int64_t Rows, std::int64_t StripColumns>
constexpr TilePosition nextTile(TilePosition t, const BlockRange& range) {
    const std::int64_t y = nextRowTile<Rows>(t.y, range.y1);
    if (y < range.y1) return {t.x, y};
    return {t.x + StripColumns, range.y0};
}

/// Runs `tile(y)` for tiles of `tileRows` image rows down y0..y1-1. A
/// remainder shorter than a tile gets one more tile that ends at y1 and
/// overlaps the one before (it writes the same bytes again); a block
/// shorter than one tile goes to `rest(y0)`.
template <class Tile, class Rest>
inline void forEachRowTile(std::int64_t y0, std::int64_t y1, std::int64_t tileRows, Tile&& tile,
                           Rest&& rest) {
    if (y1 - y0 < tileRows) {
        if (y1 > y0) rest(y0);
        return;
    }
    std::int64_t y = y0;
    for (; y + tileRows <= y1; y += tileRows) tile(y);
    if (y < y1) tile(y1 - tileRows);
}

/// The fastest form of interleaved8Scalar on this machine.
template <int PixelBytes, int R, int G, int B>
void interleaved8Best(const RowWalk& rows, const PlaneTargets& targets, const BlockArea& area,
                      const BlockRange& range) {
#if QFK_X86_64
    // With 3-byte pixels a tile reads 4 bytes at its last pixel, one past
    // the pixel: the image's last column is never inside a tile.
    const std::int64_t tileEnd = PixelBytes == 4 ? range.x1 : std::min(range.x1, area.width - 1);
    std::int64_t x = range.x0;
    for (; x + 4 <= tileEnd; x += 4) {
        forEachRowTile(
            range.y0, range.y1, 16,
            [&](std::int64_t y) {
                const std::int64_t at = x * area.height + y;
                sse2::interleaved8Tile<PixelBytes, R, G, B>(
                    rows.row(y) + x * PixelBytes, rows.stride, targets.plane[0] + at,
                    targets.plane[1] + at, targets.plane[2] + at, area.height);
            },
            [&](std::int64_t y) {
                interleaved8Scalar<PixelBytes, R, G, B>(rows, targets, area,
                                                        {x, x + 4, y, range.y1});
            });
    }
    if (x < range.x1)
        interleaved8Scalar<PixelBytes, R, G, B>(rows, targets, area,
                                                {x, range.x1, range.y0, range.y1});
#else
    interleaved8Scalar<PixelBytes, R, G, B>(rows, targets, area, range);
#endif
}

#if QFK_X86_64
/// interleaved8Best for a CPU with AVX2 (rgb_avx2.cpp), built for every
/// layout of rgb24::layouts with 1-byte samples: strips of 16 columns by 32
/// rows, each written as 32 bytes down every column of every plane;
/// narrower or shorter remainders go to interleaved8Best. Null for the
/// other layouts and for indexes without a row.
RgbBlockKernel interleaved8Avx2Kernel(int layout);

/// interleaved16Best for a CPU with AVX2 (rgb_avx2.cpp), built for every
/// layout with 2-byte samples in 6-byte pixels, any byte places: tiles of
/// 8 columns by 16 rows, each written as 32 bytes down every column of
/// every plane; remainders go to interleaved16Best. Null for the other
/// layouts and for indexes without a row.
RgbBlockKernel interleaved16Avx2Kernel(int layout);

/// The AVX2 strips of packed RGB layout `layout` of rgb16::layouts
/// (rgb16_avx2.cpp) over the columns of `range` that whole 8-column tiles
/// cover, every row of the range (none when it is shorter than a tile);
/// returns the first column left to the caller. Call only with AVX2.
std::int64_t packedAvx2Strips(int layout, const RowWalk& rows, const PlaneTargets& targets,
                              const BlockArea& area, const BlockRange& range);
#endif

/// The fastest form of interleaved16Scalar on this machine. The SIMD tile
/// needs each sample in a whole 16-bit word of a 6-byte pixel, with one
/// byte order for all three; every 16-bit layout is like that.
template <int PixelBytes, int RLsb, int RMsb, int GLsb, int GMsb, int BLsb, int BMsb>
void interleaved16Best(const RowWalk& rows, const PlaneTargets& targets, const BlockArea& area,
                       const BlockRange& range) {
    constexpr bool swap = RLsb > RMsb;
    constexpr bool wordAligned = PixelBytes == 6 && std::min(RLsb, RMsb) % 2 == 0 &&
                                 std::min(GLsb, GMsb) % 2 == 0 && std::min(BLsb, BMsb) % 2 == 0 &&
                                 (GLsb > GMsb) == swap && (BLsb > BMsb) == swap;
#if QFK_X86_64
    if constexpr (wordAligned) {
        // A tile reads 8 bytes at its pixel, two past it: the image's last
        // column is never inside a tile.
        const std::int64_t tileEnd = std::min(range.x1, area.width - 1);
        std::int64_t x = range.x0;
        for (; x < tileEnd; ++x) {
            forEachRowTile(
                range.y0, range.y1, 8,
                [&](std::int64_t y) {
                    const std::int64_t at = 2 * (x * area.height + y);
                    sse2::interleaved16Tile<std::min(RLsb, RMsb) / 2, std::min(GLsb, GMsb) / 2,
                                            std::min(BLsb, BMsb) / 2, swap>(
                        rows.row(y) + x * PixelBytes, rows.stride, targets.plane[0] + at,
                        targets.plane[1] + at, targets.plane[2] + at);
                },
                [&](std::int64_t y) {
                    interleaved16Scalar<PixelBytes, RLsb, RMsb, GLsb, GMsb, BLsb, BMsb>(
                        rows, targets, area, {x, x + 1, y, range.y1});
                });
        }
        if (x < range.x1)
            interleaved16Scalar<PixelBytes, RLsb, RMsb, GLsb, GMsb, BLsb, BMsb>(
                rows, targets, area, {x, range.x1, range.y0, range.y1});
        return;
    }
#endif
    interleaved16Scalar<PixelBytes, RLsb, RMsb, GLsb, GMsb, BLsb, BMsb>(rows, targets, area, range);
}

/// The fastest form of plane8Scalar on this machine.
inline void plane8Best(const unsigned char* plane, unsigned char* out, const BlockArea& area,
                       const BlockRange& range) {
#if QFK_X86_64
    std::int64_t x = range.x0;
    for (; x + 16 <= range.x1; x += 16) {
        forEachRowTile(
            range.y0, range.y1, 16,
            [&](std::int64_t y) {
                __m128i v[16];
                for (int i = 0; i < 16; ++i) v[i] = sse2::load(plane + (y + i) * area.width + x);
                simd::sse2::transpose16x16Bytes(v);
                for (int j = 0; j < 16; ++j) sse2::store(out + (x + j) * area.height + y, v[j]);
            },
            [&](std::int64_t y) {
                plane8Scalar(plane, out, area, {x, x + 16, y, range.y1});
            });
    }
    if (x < range.x1) plane8Scalar(plane, out, area, {x, range.x1, range.y0, range.y1});
#else
    plane8Scalar(plane, out, area, range);
#endif
}

/// The fastest form of plane16Scalar on this machine.
template <bool BigEndian>
void plane16Best(const unsigned char* plane, unsigned char* out, const BlockArea& area,
                 const BlockRange& range) {
#if QFK_X86_64
    std::int64_t x = range.x0;
    for (; x + 8 <= range.x1; x += 8) {
        forEachRowTile(
            range.y0, range.y1, 8,
            [&](std::int64_t y) {
                __m128i v[8];
                for (int i = 0; i < 8; ++i) {
                    v[i] = sse2::load(plane + 2 * ((y + i) * area.width + x));
                    if constexpr (BigEndian) v[i] = simd::sse2::swapBytes16(v[i]);
                }
                simd::sse2::transpose8x8Words(v);
                for (int j = 0; j < 8; ++j)
                    sse2::store(out + 2 * ((x + j) * area.height + y), v[j]);
            },
            [&](std::int64_t y) {
                plane16Scalar<BigEndian>(plane, out, area, {x, x + 8, y, range.y1});
            });
    }
    if (x < range.x1) plane16Scalar<BigEndian>(plane, out, area, {x, range.x1, range.y0, range.y1});
#else
    plane16Scalar<BigEndian>(plane, out, area, range);
#endif
}

}  // namespace qovaframekit::color
