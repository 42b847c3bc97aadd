// The fused RGB delivery of the packed 4:2:2 layouts (YUYV, UYVY, YVYU):
// stored lines straight into the column-major R, G, B planes, converting in
// column order so that nothing is transposed after the arithmetic. Every
// pixel is one 16-bit unit of its line, its Y and one chroma byte; Cb sits
// at even columns and Cr at odd ones (YVYU the other way round):
//
//   YUYV  | Y0 Cb | Y1 Cr | Y2 Cb | Y3 Cr | ...   (UYVY: | Cb Y0 | Cr Y1 |)
//          unit 0  unit 1  unit 2  unit 3
//
// A tile transposes its units (8 x 8 transposes inside the 128-bit halves),
// so a column's Y and chroma byte are a mask away in 16-bit lanes, and
// stores column pieces straight into the planes: a tall tile of 32 rows x 8
// pixels for images of 32 rows or more, a square one of 16 x 16 for 16 to 31
// rows. What no tile covers goes through ycbcrToRgb (deliverRgbPackedPairs).
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "color/ycbcr.h"
#include "color/ycbcr_kernels.h"
#include "color/yuv_frames.h"
#include "platform/transpose_lanes.h"

namespace qovaframekit::yuv {
namespace {

// Strips of four tall tiles side by side (64 bytes of every line): the
// pieces of 96 column lines are in flight at once. Where the planes outgrow
// the last-level cache, a walk down a whole strip touches a new page of the
// stored lines with every row (a row of 4096 pixels is 8 KiB), so the
// strips go block by block of 512 rows instead: a block's lines stay in the
// TLB while its strips pass.
constexpr int kStripPixels = 32;
constexpr int kBlockRows = 512;
constexpr std::uint64_t kBlocksFromBytes = std::uint64_t{16} << 20;

// Which byte of a unit is Y (the chroma byte is the other one) and which
// column parity holds Cb.
template <bool kLumaHigh, bool kCbOdd>
struct UnitLayout {
    // A = 149 Y - 8192, the luma term of YcbcrToRgbScaledLumaAvx2
    __attribute__((target("avx2"), always_inline)) static __m256i scaledLuma(
        const YcbcrToRgbScaledLumaAvx2& convert, __m256i units) {
        if constexpr (kLumaHigh) return convert.scaledLumaOfHighByte(units);
        return convert.scaledLuma(_mm256_and_si256(units, _mm256_set1_epi16(0xFF)));
    }
    // the chroma byte in the high byte of its lane, the low byte zero
    __attribute__((target("avx2"), always_inline)) static __m256i chromaHigh(__m256i units) {
        if constexpr (kLumaHigh) return _mm256_slli_epi16(units, 8);
        return _mm256_and_si256(units, _mm256_set1_epi16(static_cast<short>(0xFF00)));
    }
    static constexpr int kCbColumn = kCbOdd ? 1 : 0;  // within a column pair
};

// The 8 x 8 transposes of 16-bit units run in two parts
// (simd::avx2::wordQuads, then wordColumnPair for one pair of columns at a
// time), so fewer vectors are alive at once.

// The stored lines, equally spaced (as a packed frame keeps them): row y
// at base + y * stride, no pointer to load per row.
struct Rows {
    const std::uint8_t* base;
    std::size_t stride;
    const std::uint8_t* operator[](int y) const { return base + std::size_t(y) * stride; }
};

// The two tile shapes. Both hand the transposes eight rows of 16 units
// each for the top and the bottom half and take back column pieces.
//   Square: 16 rows x 16 pixels; halves hold pixels 0-7 and 8-15 of one
//           row, so a result is | col c rows 0-15 | col 8+c rows 0-15 |.
//   Tall:   32 rows x 8 pixels; halves hold pixels 0-7 of rows i and
//           16 + i, so a result is | col c rows 0-15 | col c rows 16-31 |,
//           one 32-byte piece of one column.
struct SquareTile {
    static constexpr int kRows = 16;
    static constexpr int kPixels = 16;
    // row i of the tile at line + i * stride
    __attribute__((target("avx2"), always_inline)) static __m256i load(const std::uint8_t* line,
                                                                       std::size_t) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line));
    }
};
struct TallTile {
    static constexpr int kRows = 32;
    static constexpr int kPixels = 8;
    // rows i and 16 + i of the tile at line and line + 16 * stride
    __attribute__((target("avx2"), always_inline)) static __m256i load(const std::uint8_t* line,
                                                                       std::size_t stride16) {
        return simd::avx2::loadHalves(line, line + stride16);
    }
};

// The pieces of a tile into the planes: a tall tile's 32 bytes are one
// column piece, a square tile's two (columns c and 8 + c).
template <class Shape>
struct PlaneStores {
    std::uint8_t* const* planes;
    std::size_t columnStep;
    __attribute__((target("avx2"), always_inline)) void put(int plane, int x, int y,
                                                            __m256i piece) const {
        std::uint8_t* const column = planes[plane] + std::size_t(x) * columnStep + std::size_t(y);
        if constexpr (Shape::kRows == 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(column), piece);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(column), _mm256_castsi256_si128(piece));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(column + 8 * columnStep),
                             _mm256_extracti128_si256(piece, 1));
        }
    }
};
// One tile: two 8 x 8 transposes of 16-bit units, eight vectors each (a
// top and a bottom half of its rows), give for k = 0..7
//
//   tall tile, 32 rows x 8 pixels (a vector: pixels 0-7 of rows i, 16+i)
//     top[k] = | col k, rows 0-7  | col k, rows 16-23 |
//     bot[k] = | col k, rows 8-15 | col k, rows 24-31 |
//   square tile, 16 rows x 16 pixels (a vector: pixels 0-15 of row i)
//     top[k] = | col k, rows 0-7  | col 8+k, rows 0-7 |
//     bot[k] = | col k, rows 8-15 | col 8+k, rows 8-15 |
//
// Y is then a mask away, already in a 16-bit lane (149 Y - 8192 one
// multiply and one subtraction later), and so is the chroma byte in the
// high byte of its lane (the form the arithmetic of
// YcbcrToRgbScaledLumaAvx2 takes); the Cb of column k and the Cr of column
// k + 1 (k even) share lanes: one set of chroma terms serves both columns.
// The saturating pack of top[k]'s and bot[k]'s results is 32 bytes of
// column pieces: one piece of rows 0-31 (tall), or two of rows 0-15
// (square).
template <class Units, class Shape, class Out>
__attribute__((target("avx2"), always_inline)) inline void convertTile(
    const Rows& rows, int y0, int x0, const YcbcrToRgbScaledLumaAvx2& convert, const Out& out) {
    // One pointer step per row.
    const std::uint8_t* line = rows[y0] + 2 * std::size_t(x0);
    const std::size_t stride16 = 16 * rows.stride;
    __m256i topQuads[8], bottomQuads[8];
    {
        __m256i row[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i, line += rows.stride) row[i] = Shape::load(line, stride16);
        simd::avx2::wordQuads(row, topQuads);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i, line += rows.stride) row[i] = Shape::load(line, stride16);
        simd::avx2::wordQuads(row, bottomQuads);
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        __m256i top[2], bottom[2];
        simd::avx2::wordColumnPair(topQuads, j, top[0], top[1]);
        simd::avx2::wordColumnPair(bottomQuads, j, bottom[0], bottom[1]);
        const YcbcrToRgbScaledLumaAvx2::Terms topTerms = convert.terms(
            Units::chromaHigh(top[Units::kCbColumn]), Units::chromaHigh(top[1 - Units::kCbColumn]));
        const YcbcrToRgbScaledLumaAvx2::Terms bottomTerms =
            convert.terms(Units::chromaHigh(bottom[Units::kCbColumn]),
                          Units::chromaHigh(bottom[1 - Units::kCbColumn]));
#pragma GCC unroll 2
        for (int c = 0; c < 2; ++c) {
            const __m256i aTop = Units::scaledLuma(convert, top[c]);
            const __m256i aBottom = Units::scaledLuma(convert, bottom[c]);
#pragma GCC unroll 3
            for (int p = 0; p < 3; ++p)
                out.put(p, x0 + 2 * j + c, y0,
                        _mm256_packus_epi16(
                            YcbcrToRgbScaledLumaAvx2::channel(p, aTop, topTerms),
                            YcbcrToRgbScaledLumaAvx2::channel(p, aBottom, bottomTerms)));
        }
    }
}

void convertPixel(const RgbSource& source, const RgbPlanes& rgb, int x, int y, std::size_t at) {
    const std::uint8_t* group = source.luma[y] + 4 * std::size_t(x / 2);
    const Rgb8 c = ycbcrToRgb(group[source.ySlot[x % 2]], group[source.cbSlot[x % 2]],
                              group[source.crSlot[x % 2]]);
    rgb.r[at] = c.r;
    rgb.g[at] = c.g;
    rgb.b[at] = c.b;
}

void convertColumns(const RgbSource& source, const RgbPlanes& rgb, int firstColumn, int width,
                    int height) {
    for (int x = firstColumn; x < width; ++x) {
        std::size_t at = std::size_t(x) * std::size_t(height);
        for (int y = 0; y < height; ++y, ++at) convertPixel(source, rgb, x, y, at);
    }
}

// Tiles walk down strips of kStripPixels columns, block by block of rows:
// within a block the pieces of a column follow one another in memory, and
// the strips of a block revisit the same pages of the stored lines. Tile
// rows start at `shift` + 32 k (alignedTileShift), after a first one at
// row 0 when the shift is not 0. A right edge that is not a whole tile is
// served by a last tile overlapping the one before it (it starts at an even
// column, so chroma pairs stay whole); a last band shorter than the tile is
// taken as the tile's height of last rows. Both re-write a few samples with
// the same values.
template <class Units, class Shape>
__attribute__((target("avx2"))) void tiles(const Rows& rows, std::uint8_t* const* planes,
                                           int tiledWidth, int height, int blockRows, int shift) {
    const PlaneStores<Shape> out{planes, std::size_t(height)};
    const YcbcrToRgbScaledLumaAvx2 convert;
    for (int block = shift; block < height; block += blockRows) {
        const int blockEnd = std::min(height, block + blockRows);
        for (int strip = 0; strip < tiledWidth; strip += kStripPixels) {
            const int stripEnd = std::min(tiledWidth, strip + kStripPixels);
            // the first block starts at row 0, then goes on at `shift`
            for (int y0 = block == shift ? 0 : block; y0 < blockEnd;
                 y0 = y0 < block ? block : y0 + Shape::kRows) {
                const int top = std::min(y0, height - Shape::kRows);  // rows already written
                for (int x0 = strip; x0 < stripEnd; x0 += Shape::kPixels)
                    convertTile<Units, Shape>(rows, top, std::min(x0, tiledWidth - Shape::kPixels),
                                              convert, out);
            }
        }
    }
}

template <class Units>
void packedTiles(const RgbSource& source, const RgbPlanes& rgb, int width, int height) {
    std::uint8_t* const planes[3] = {rgb.r, rgb.g, rgb.b};
    // Tiles cover the columns below the even width; their starts stay even.
    int tiledWidth = width & ~1;
    const Rows rows{source.luma[0], height > 1
                                        ? reinterpret_cast<std::uintptr_t>(source.luma[1]) -
                                              reinterpret_cast<std::uintptr_t>(source.luma[0])
                                        : 0};
    if (height >= TallTile::kRows && tiledWidth >= TallTile::kPixels) {
        const bool large =
            3 * std::uint64_t(height) * std::uint64_t(std::max(tiledWidth, source.deliveryWidth)) >=
            kBlocksFromBytes;
        tiles<Units, TallTile>(rows, planes, tiledWidth, height, large ? kBlockRows : height,
                               alignedTileShift(rgb, height));
    } else if (height >= SquareTile::kRows && tiledWidth >= SquareTile::kPixels) {
        tiles<Units, SquareTile>(rows, planes, tiledWidth, height, height, 0);
    } else {
        tiledWidth = 0;
    }
    convertColumns(source, rgb, tiledWidth, width, height);
}

// Line y of the source at luma[0] + y * (luma[1] - luma[0]) for every y,
// top line first.
bool equallySpaced(const RgbSource& source, int height) {
    if (height < 2) return true;
    const auto first = reinterpret_cast<std::uintptr_t>(source.luma[0]);
    if (reinterpret_cast<std::uintptr_t>(source.luma[1]) < first) return false;
    const std::uintptr_t stride = reinterpret_cast<std::uintptr_t>(source.luma[1]) - first;
    for (int y = 2; y < height; ++y)
        if (reinterpret_cast<std::uintptr_t>(source.luma[y]) != first + std::uintptr_t(y) * stride)
            return false;
    return true;
}

}  // namespace

// The last column of an odd width, and every pixel of an image too small
// for a tile, go through ycbcrToRgb; so does every pixel of a source whose
// lines are not equally spaced or whose slots are not one unit per pixel
// (neither comes from a frame, which stores whole rows one after another in
// one of the three layouts).
void deliverRgbPackedPairs(const RgbSource& source, const RgbPlanes& rgb, int width, int height) {
    if (width <= 0 || height <= 0) return;
    // The tiles read a pixel as one 16-bit unit: Y in one byte, its chroma
    // in the other, Cb and Cr at alternate units of a group.
    const int lumaByte = source.ySlot[0];
    const bool units =
        lumaByte <= 1 && source.ySlot[1] == lumaByte + 2 && source.cbSlot[0] == source.cbSlot[1] &&
        source.crSlot[0] == source.crSlot[1] && source.cbSlot[0] % 2 == 1 - lumaByte &&
        source.crSlot[0] % 2 == 1 - lumaByte && source.cbSlot[0] / 2 != source.crSlot[0] / 2;
    if (!units || !equallySpaced(source, height)) {
        convertColumns(source, rgb, 0, width, height);
        return;
    }
    const bool cbOdd = source.cbSlot[0] >= 2;
    if (lumaByte == 0) {
        if (cbOdd)
            packedTiles<UnitLayout<false, true>>(source, rgb, width, height);
        else
            packedTiles<UnitLayout<false, false>>(source, rgb, width, height);
    } else {
        if (cbOdd)
            packedTiles<UnitLayout<true, true>>(source, rgb, width, height);
        else
            packedTiles<UnitLayout<true, false>>(source, rgb, width, height);
    }
}

}  // namespace qovaframekit::yuv
