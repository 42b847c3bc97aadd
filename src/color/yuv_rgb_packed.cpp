// The fused RGB delivery of the packed 4:2:2 layouts (YUYV, UYVY, YVYU):
// stored lines straight into the column-major R, G, B planes, converting in
// column order so that nothing is transposed after the arithmetic.
//
// Every pixel of these layouts is one 16-bit unit of its line, its Y and
// one chroma byte; Cb sits at even columns and Cr at odd ones (YVYU the
// other way round), so a group of two pixels shares one Cb and one Cr:
//
//   YUYV  | Y0 Cb | Y1 Cr | Y2 Cb | Y3 Cr | ...   (UYVY: | Cb Y0 | Cr Y1 |)
//          unit 0  unit 1  unit 2  unit 3
//
// A tile hands two 8 x 8 transposes of 16-bit units eight vectors each
// (a top and a bottom half of its rows); the transposes work inside each
// 128-bit half (unpacks of 16, 32 and 64 bits, none crossing the halves)
// and give, for k = 0..7,
//
//   tall tile, 32 rows x 8 pixels (a vector: pixels 0-7 of rows i, 16+i)
//     top[k] = | col k, rows 0-7  | col k, rows 16-23 |
//     bot[k] = | col k, rows 8-15 | col k, rows 24-31 |
//   square tile, 16 rows x 16 pixels (a vector: pixels 0-15 of row i)
//     top[k] = | col k, rows 0-7  | col 8+k, rows 0-7 |
//     bot[k] = | col k, rows 8-15 | col 8+k, rows 8-15 |
//
// Y and chroma are then a mask and a shift away, already in 16-bit lanes,
// and the Cb of column k and the Cr of column k + 1 (k even) share lanes:
// one set of chroma terms serves both columns. The saturating pack of
// top[k]'s and bot[k]'s results is 32 bytes of column pieces, stored
// straight into the planes: one piece of rows 0-31 (tall), or two of rows
// 0-15 (square). The tall tile serves images of 32 rows or more; the
// square one those of 16 to 31 rows.
//
// Tiles walk down strips of columns, so the pieces of a column follow one
// another in memory. A right edge that is not a whole tile is served by a
// last tile overlapping the one before it (it starts at an even column, so
// chroma pairs stay whole); a last band shorter than the tile is taken as
// the tile's height of last rows. Both re-write a few samples with the same
// values. The last column of an odd width, and every pixel of an image too
// small for a tile, go through ycbcrToRgb.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "color/yuv_frames.h"
#include "convert/color_kernels.h"
#include "convert/color_space.h"
#include "convert/column_lines.h"

namespace qovaframekit::yuv {
namespace {

// Strips of four tall tiles side by side (64 bytes of every line): the
// pieces of 96 column lines are in flight at once.
constexpr int kStripPixels = 32;

// Which byte of a unit is Y (the chroma byte is the other one) and which
// column parity holds Cb.
template <bool kLumaHigh, bool kCbOdd>
struct UnitLayout {
    __attribute__((target("avx2"), always_inline)) static __m256i luma(__m256i units) {
        if constexpr (kLumaHigh) return _mm256_srli_epi16(units, 8);
        return _mm256_and_si256(units, _mm256_set1_epi16(0xFF));
    }
    __attribute__((target("avx2"), always_inline)) static __m256i chroma(__m256i units) {
        if constexpr (kLumaHigh) return _mm256_and_si256(units, _mm256_set1_epi16(0xFF));
        return _mm256_srli_epi16(units, 8);
    }
    static constexpr int kCbColumn = kCbOdd ? 1 : 0;  // within a column pair
};

// Rows `row[0..7]` of 16 units (8 per half) in, columns out: column[k] holds
// unit k of rows 0-7 in each half.
__attribute__((target("avx2"), always_inline)) inline void transposeUnits(const __m256i* row,
                                                                          __m256i* column) {
    // rows 2i, 2i+1 interleaved: units 0-3 (lo) and 4-7 (hi)
    __m256i pairs[8];
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        pairs[2 * i] = _mm256_unpacklo_epi16(row[2 * i], row[2 * i + 1]);
        pairs[2 * i + 1] = _mm256_unpackhi_epi16(row[2 * i], row[2 * i + 1]);
    }
    // rows 0-3 / 4-7 of units 2j, 2j+1
    __m256i quads[8];
#pragma GCC unroll 8
    for (int h = 0; h < 2; ++h) {
        const __m256i* p = pairs + 4 * h;
        quads[4 * h + 0] = _mm256_unpacklo_epi32(p[0], p[2]);  // units 0, 1
        quads[4 * h + 1] = _mm256_unpackhi_epi32(p[0], p[2]);  // units 2, 3
        quads[4 * h + 2] = _mm256_unpacklo_epi32(p[1], p[3]);  // units 4, 5
        quads[4 * h + 3] = _mm256_unpackhi_epi32(p[1], p[3]);  // units 6, 7
    }
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
        column[2 * j] = _mm256_unpacklo_epi64(quads[j], quads[4 + j]);
        column[2 * j + 1] = _mm256_unpackhi_epi64(quads[j], quads[4 + j]);
    }
}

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
    __attribute__((target("avx2"), always_inline)) static __m256i load(const Rows& rows, int y,
                                                                       std::size_t offset) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[y] + offset));
    }
};
struct TallTile {
    static constexpr int kRows = 32;
    static constexpr int kPixels = 8;
    __attribute__((target("avx2"), always_inline)) static __m256i load(const Rows& rows, int y,
                                                                       std::size_t offset) {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[y] + offset))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[y + 16] + offset)), 1);
    }
};

// Where the pieces go: straight into the planes, or (large planes, tall
// tiles) through ColumnLines, which streams whole lines of a strip.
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
template <int kColumns>
struct StreamedStores {
    ColumnLines<3, kColumns>& lines;
    int firstColumn;
    __attribute__((target("avx2"), always_inline)) void put(int plane, int x, int y,
                                                            __m256i piece) const {
        lines.put(plane, x - firstColumn, y, piece);
    }
};

template <class Units, class Shape, class Out>
__attribute__((target("avx2"), always_inline)) inline void convertTile(
    const Rows& rows, int y0, int x0, const YcbcrToRgbSharedChromaAvx2& convert, const Out& out) {
    const std::size_t offset = 2 * std::size_t(x0);
    __m256i top[8], bottom[8];
    {
        __m256i row[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) row[i] = Shape::load(rows, y0 + i, offset);
        transposeUnits(row, top);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) row[i] = Shape::load(rows, y0 + 8 + i, offset);
        transposeUnits(row, bottom);
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; k += 2) {
        const YcbcrToRgbSharedChromaAvx2::Terms topTerms = convert.terms(
            Units::chroma(top[k + Units::kCbColumn]), Units::chroma(top[k + 1 - Units::kCbColumn]));
        const YcbcrToRgbSharedChromaAvx2::Terms bottomTerms =
            convert.terms(Units::chroma(bottom[k + Units::kCbColumn]),
                          Units::chroma(bottom[k + 1 - Units::kCbColumn]));
#pragma GCC unroll 8
        for (int c = k; c < k + 2; ++c) {
            __m256i r0, g0, b0, r1, g1, b1;
            convert.convert16(Units::luma(top[c]), topTerms, r0, g0, b0);
            convert.convert16(Units::luma(bottom[c]), bottomTerms, r1, g1, b1);
            out.put(0, x0 + c, y0, _mm256_packus_epi16(r0, r1));
            out.put(1, x0 + c, y0, _mm256_packus_epi16(g0, g1));
            out.put(2, x0 + c, y0, _mm256_packus_epi16(b0, b1));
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

template <class Units, class Shape>
__attribute__((target("avx2"))) void tiles(const Rows& rows, std::uint8_t* const* planes,
                                           int tiledWidth, int height) {
    const PlaneStores<Shape> out{planes, std::size_t(height)};
    const YcbcrToRgbSharedChromaAvx2 convert;
    for (int strip = 0; strip < tiledWidth; strip += kStripPixels) {
        const int stripEnd = std::min(tiledWidth, strip + kStripPixels);
        for (int y0 = 0; y0 < height; y0 += Shape::kRows) {
            if (height - y0 < Shape::kRows) y0 = height - Shape::kRows;  // rows already written
            for (int x0 = strip; x0 < stripEnd; x0 += Shape::kPixels)
                convertTile<Units, Shape>(rows, y0, std::min(x0, tiledWidth - Shape::kPixels),
                                          convert, out);
        }
    }
}

// Large planes: tall tiles down strips of kStreamedColumns, every line of a
// strip's columns written whole by ColumnLines (bands of 64 rows: two
// tiles). A last strip narrower than a tile starts at the tile before it,
// re-writing a few columns with the same values.
constexpr int kStreamedColumns = 32;
constexpr std::uint64_t kStreamedFromBytes = std::uint64_t{16} << 20;

template <class Units>
__attribute__((target("avx2"))) void streamedTiles(const Rows& rows, std::uint8_t* const* planes,
                                                   int tiledWidth, int height) {
    using Lines = ColumnLines<3, kStreamedColumns>;
    static_assert(Lines::kBandRows == 2 * TallTile::kRows);
    const YcbcrToRgbSharedChromaAvx2 convert;
    for (int strip = 0; strip < tiledWidth; strip += kStreamedColumns) {
        const int stripEnd = std::min(tiledWidth, strip + kStreamedColumns);
        const int first = std::min(strip, tiledWidth - TallTile::kPixels);
        Lines lines(planes, std::size_t(height), std::size_t(first), stripEnd - first);
        const StreamedStores<kStreamedColumns> out{lines, first};
        for (int band = 0; band < height; band += Lines::kBandRows) {
            for (int y0 = band; y0 < band + Lines::kBandRows && y0 < height;
                 y0 += TallTile::kRows) {
                const int top = std::min(y0, height - TallTile::kRows);  // rows already given
                for (int x0 = first; x0 < stripEnd; x0 += TallTile::kPixels)
                    convertTile<Units, TallTile>(
                        rows, top, std::min(x0, stripEnd - TallTile::kPixels), convert, out);
            }
            if (band + Lines::kBandRows < height) lines.endBand();
        }
        lines.finish();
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
        if (3 * std::uint64_t(height) * std::uint64_t(tiledWidth) >= kStreamedFromBytes)
            streamedTiles<Units>(rows, planes, tiledWidth, height);
        else
            tiles<Units, TallTile>(rows, planes, tiledWidth, height);
    } else if (height >= SquareTile::kRows && tiledWidth >= SquareTile::kPixels) {
        tiles<Units, SquareTile>(rows, planes, tiledWidth, height);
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
