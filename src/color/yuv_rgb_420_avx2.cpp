// The fused RGB delivery of the 4:2:0 (and 4:1:0) frames, converting in
// column-major order: the stored lines are transposed instead of the
// output (1.5 bytes per pixel through the shuffles instead of 3, and no
// staging tile). A tile is 16 columns x 32 rows; a byte unpack of rows 2m
// and 2m + 1 makes 16-bit vertical pairs, and an 8 x 8 transpose of those
// inside each 128-bit half gives one vector per column:
//
//   luma[k]     | column k: unit m = (row 2m, row 2m+1) | rows 16.. |
//                  low byte = even row, high byte = odd row
//   chroma[j]   unit m = | Cb | Cr | of unit m of luma[2j] and luma[2j + 1]
//
// The arithmetic is that of YcbcrToRgbScaledLumaAvx2, and each column and
// plane leaves as one 32-byte store of rows 0..31. Tiles walk down strips
// of 128 columns; columns past the last whole 16 go through ycbcrToRgb, and
// images under 32 rows stay with the row-major 16-row tiles.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "color/ycbcr.h"
#include "color/ycbcr_kernels.h"
#include "color/yuv_frames.h"
#include "platform/transpose_lanes.h"

// The fixed loops of a tile are unrolled whole, so that the arrays of
// vectors below live in registers. Sanitizer builds keep them rolled: once
// instrumented for both ASan and UBSan, clang 14 spends many minutes on
// the unrolled tiles, and the rolled loops run the same arithmetic.
#ifdef QOVAFRAMEKIT_SANITIZED
#define QFK_UNROLL(n)
#else
#define QFK_PRAGMA(text) _Pragma(#text)
#define QFK_UNROLL(n) QFK_PRAGMA(GCC unroll n)
#endif

namespace qovaframekit::yuv {
namespace {

constexpr int kColumns = 16;
constexpr int kRows = 32;
constexpr int kStripColumns = 8 * kColumns;
constexpr std::uint64_t kAskAheadFromBytes = std::uint64_t{16} << 20;
constexpr std::uintptr_t kStagedSpacing = 4096;
using Convert = YcbcrToRgbScaledLumaAvx2;

__attribute__((target("avx2"), always_inline)) inline __m256i halves(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// n bytes, n at most kWhole: a whole strip's row (kWhole) is a copy of
// known size, inlined; only a narrower last strip calls memcpy.
template <std::size_t kWhole>
inline void copyPart(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n == kWhole)
        std::memcpy(to, from, kWhole);
    else
        std::memcpy(to, from, n);
}

__attribute__((target("avx2"), always_inline)) inline __m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// | Cb Cr | pairs already: 16 bytes at x0 are the 8 pairs of 16 columns.
struct InterleavedChroma {
    struct Line {
        const std::uint8_t* pairs;
        bool operator==(const Line&) const = default;
    };
    static Line line(const RgbSource& source, int y) { return {source.chroma[y]}; }
    __attribute__((target("avx2"), always_inline)) static __m256i pairs(Line a, Line b, int x0) {
        return halves(load16(a.pairs + x0), load16(b.pairs + x0));
    }
    static void prefetch(Line line, int x0) { __builtin_prefetch(line.pairs + x0); }
    // The pairs of columns first .. end - 1 into `to` (at most 128 bytes).
    static Line copy(Line line, int first, int end, std::uint8_t* to) {
        copyPart<kStripColumns>(to, line.pairs + first, static_cast<std::size_t>(end - first));
        return {to};
    }
    static void pixel(Line line, int x, std::uint8_t& cb, std::uint8_t& cr) {
        cb = line.pairs[x & ~1];
        cr = line.pairs[(x & ~1) + 1];
    }
};

// Cb and Cr lines subsampled by kFactor: 16 / kFactor bytes of each per 16
// columns, interleaved into | Cb Cr | units (factor 4: each unit twice, for
// the two pairs of columns of its sample).
template <int kFactor>
struct PlanarChroma {
    static_assert(kFactor == 2 || kFactor == 4);
    struct Line {
        const std::uint8_t* cb;
        const std::uint8_t* cr;
        // Cb and Cr lines go together: one comparison serves both.
        bool operator==(const Line& other) const { return cb == other.cb; }
    };
    static Line line(const RgbSource& source, int y) { return {source.chroma[y], source.cr[y]}; }

    __attribute__((target("avx2"), always_inline)) static __m128i bytes(const std::uint8_t* p) {
        if constexpr (kFactor == 2) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        } else {
            std::int32_t word;
            std::memcpy(&word, p, sizeof word);
            return _mm_cvtsi32_si128(word);
        }
    }
    __attribute__((target("avx2"), always_inline)) static __m256i pairs(Line a, Line b, int x0) {
        const int at = x0 / kFactor;
        const __m256i cb = halves(bytes(a.cb + at), bytes(b.cb + at));
        const __m256i cr = halves(bytes(a.cr + at), bytes(b.cr + at));
        const __m256i units = _mm256_unpacklo_epi8(cb, cr);
        if constexpr (kFactor == 2) {
            return units;
        } else {
            return _mm256_unpacklo_epi16(units, units);
        }
    }
    static void prefetch(Line line, int x0) {
        __builtin_prefetch(line.cb + x0 / kFactor);
        __builtin_prefetch(line.cr + x0 / kFactor);
    }
    // The Cb and Cr bytes of columns first .. end - 1 (first a multiple of
    // kFactor) into `to`, Cb first (at most 64 bytes each).
    static Line copy(Line line, int first, int end, std::uint8_t* to) {
        const auto bytes = static_cast<std::size_t>((end - first + kFactor - 1) / kFactor);
        copyPart<kStripColumns / kFactor>(to, line.cb + first / kFactor, bytes);
        copyPart<kStripColumns / kFactor>(to + kStripColumns / 2, line.cr + first / kFactor, bytes);
        return {to, to + kStripColumns / 2};
    }
    static void pixel(Line line, int x, std::uint8_t& cb, std::uint8_t& cr) {
        cb = line.cb[x / kFactor];
        cr = line.cr[x / kFactor];
    }
};

// Eight vectors of eight 16-bit units per half go through
// simd::avx2::transpose8x8Words: out[j] holds unit j of in[0..7] in each
// half. Each luma load holds 16 pixels of two rows, one per 128-bit half, so
// for luma:
//
//   row vector  | row i, columns 0..15   | row 16 + i, columns 0..15  |
//   pairs[m]    | (row 2m, row 2m+1) of columns 0..7 | of rows 16+2m.. |
//   luma[k]     | column k: unit m = (row 2m, row 2m+1) | rows 16.. |

// The line tables of one band of 32 rows and the 32 after it (for the
// prefetches), copied: the compiler cannot tell the vector stores into the
// planes from writes to the caller's tables.
template <class Chroma>
struct Band {
    using Line = typename Chroma::Line;
    const std::uint8_t* luma[2 * kRows];
    Line chroma[2 * kRows];
    int y0;
    int lines;        // rows of the tables that exist (32 at least)
    bool pairedRows;  // rows 2m and 2m + 1 read one chroma line
    // Column x of the band's own 32 rows is at x - readShift of their
    // lines: 0, or the strip's first column once the strip is copied.
    int readShift = 0;

    Band(const RgbSource& source, int first, int height) : y0(first) {
        lines = std::min(2 * kRows, height - first);
        for (int i = 0; i < lines; ++i) {
            luma[i] = source.luma[first + i];
            chroma[i] = Chroma::line(source, first + i);
        }
        pairedRows = true;
        for (int m = 0; m < kRows; m += 2) pairedRows = pairedRows && chroma[m] == chroma[m + 1];
    }

    // The band's own rows, columns first .. end - 1, into `stage`, and their
    // lines pointed at it; a chroma line shared with the row above stays
    // shared. The next band's lines (for prefetchNext) stay the stored ones.
    void copyStrip(int first, int end, std::uint8_t (&stage)[2 * kRows][kStripColumns]) {
        const auto bytes = static_cast<std::size_t>(end - first);
        Line above{};
        for (int i = 0; i < kRows; ++i) {
            copyPart<kStripColumns>(stage[i], luma[i] + first, bytes);
            luma[i] = stage[i];
            const Line own = chroma[i];
            chroma[i] = i > 0 && own == above ? chroma[i - 1]
                                              : Chroma::copy(own, first, end, stage[kRows + i]);
            above = own;
        }
        readShift = first;
    }

    // A cache line of each row of the next band at x0.
    void prefetchNext(int x0) const {
        if (lines < 2 * kRows) return;
        for (int i = kRows; i < 2 * kRows; ++i) __builtin_prefetch(luma[i] + x0);
        for (int i = kRows; i < 2 * kRows; ++i)
            if (i % 2 == 0 || !pairedRows) Chroma::prefetch(chroma[i], x0);
    }
};

// Column pieces straight into the planes: at(x0, y0) is the tile's corner
// in each plane. Planes past the last-level cache (askAhead) have each
// tile's columns fetched for writing two tiles below: 48 write misses per
// tile are more than the hardware prefetchers follow. Where the planes
// stay in the cache the asks cost more than they save, hence the threshold.
struct PlaneStores {
    std::uint8_t* planes[3];
    std::size_t columnStep;
    bool askAhead;
    static constexpr int kAheadRows = 2 * kRows;

    struct Tile {
        std::uint8_t* corner[3];
        std::size_t columnStep;
        __attribute__((target("avx2"), always_inline)) void put(int plane, int column,
                                                                __m256i piece) const {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(
                                    corner[plane] + static_cast<std::size_t>(column) * columnStep),
                                piece);
        }
    };
    Tile at(int x0, int y0) const {
        const std::size_t offset =
            static_cast<std::size_t>(x0) * columnStep + static_cast<std::size_t>(y0);
        return {{planes[0] + offset, planes[1] + offset, planes[2] + offset}, columnStep};
    }
    __attribute__((target("avx2,prfchw"), always_inline)) void tileDone(int x0, int y0) const {
        if (!askAhead || y0 + kRows + kAheadRows > static_cast<int>(columnStep)) return;
        const Tile below = at(x0, y0 + kAheadRows);
        for (int p = 0; p < 3; ++p)
            for (int c = 0; c < kColumns; ++c)
                __builtin_prefetch(below.corner[p] + static_cast<std::size_t>(c) * columnStep, 1);
    }
};

// One tile: columns x0 .. x0 + 15, rows band.y0 .. band.y0 + 31;
// kPaired: band.pairedRows.
//
// Chroma comes as | Cb | Cr | 16-bit units, unit j serving columns 2j and
// 2j + 1 (planar Cb, Cr bytes are interleaved into that form; 4:1:0 repeats
// each unit for its two pairs of columns), one line per row pair, through
// the same 16-bit transpose as luma. Where rows 2m and 2m + 1 read one
// chroma line (the usual 4:2:0 band) one set of terms serves the even and
// the odd rows of both columns, 64 pixels; any other pattern (an odd first
// row, 4:1:0 blocks off the band's phase, the band that overlaps the one
// above it) transposes the chroma of the odd rows separately.
//
// The even and odd rows go through the exact arithmetic of
// YcbcrToRgbScaledLumaAvx2 (halved numerators, shift 7): a chroma unit
// gives Cb << 8 by one shift and Cr << 8 by one mask, paid once per 64
// pixels, and 149 Y - 8192 of each row comes from a mask of the pair, a
// multiply and a subtraction (the odd row's by the high multiply, so the
// split takes no shift). Per plane, packus of columns 2j and 2j + 1 gives
// | even rows of 2j | even rows of 2j + 1 | per half, and the byte unpacks
// of the even and odd packs put the rows back in order: column 2j, rows
// 0..31, one 32-byte store per column and plane straight into the plane.
template <bool kPaired, class Chroma, class Sink>
__attribute__((target("avx2"), always_inline)) inline void convertTile(const Band<Chroma>& band,
                                                                       int x0,
                                                                       const Convert& convert,
                                                                       const Sink& sink) {
    const auto out = sink.at(x0, band.y0);
    const int rx = x0 - band.readShift;  // x0 in the band's lines
    const __m256i lowBytes = _mm256_set1_epi16(0xFF);
    const __m256i highBytes = _mm256_set1_epi16(static_cast<short>(0xFF00));
    // verticalPairs[g][m]: 16-bit unit u = rows 2m, 2m + 1 of column 8g + u
    // (low half), rows 16 + 2m, 17 + 2m (high half).
    __m256i verticalPairs[2][8];
    QFK_UNROLL(8)
    for (int m = 0; m < 8; ++m) {
        const __m256i even =
            halves(load16(band.luma[2 * m] + rx), load16(band.luma[16 + 2 * m] + rx));
        const __m256i odd =
            halves(load16(band.luma[2 * m + 1] + rx), load16(band.luma[17 + 2 * m] + rx));
        verticalPairs[0][m] = _mm256_unpacklo_epi8(even, odd);
        verticalPairs[1][m] = _mm256_unpackhi_epi8(even, odd);
    }
    // chromaOf[0]: the chroma of the even rows, [1] of the odd ones; unit m
    // of chromaOf[.][j] serves unit m of the luma of columns 2j, 2j + 1.
    __m256i chromaOf[2][8];
    QFK_UNROLL(2)
    for (int parity = 0; parity < 2; ++parity) {
        if (parity == 1 && kPaired) break;
        __m256i lines[8];
        QFK_UNROLL(8)
        for (int m = 0; m < 8; ++m)
            lines[m] =
                Chroma::pairs(band.chroma[2 * m + parity], band.chroma[16 + 2 * m + parity], rx);
        simd::avx2::transpose8x8Words(lines, chromaOf[parity]);
    }
    QFK_UNROLL(2)
    for (int group = 0; group < 2; ++group) {
        // luma[u]: column 8 group + u, unit m = rows 2m, 2m + 1 (low half)
        // and 16 + 2m, 17 + 2m (high half).
        __m256i luma[8];
        simd::avx2::transpose8x8Words(verticalPairs[group], luma);
        QFK_UNROLL(4)
        for (int j = 4 * group; j < 4 * group + 4; ++j) {
            Convert::Terms terms[2];
            terms[0] = convert.terms(_mm256_slli_epi16(chromaOf[0][j], 8),
                                     _mm256_and_si256(chromaOf[0][j], highBytes));
            if constexpr (kPaired) {
                terms[1] = terms[0];
            } else {
                terms[1] = convert.terms(_mm256_slli_epi16(chromaOf[1][j], 8),
                                         _mm256_and_si256(chromaOf[1][j], highBytes));
            }
            // [column][parity]: 149 Y - 8192 of columns 2j, 2j + 1, even
            // and odd rows.
            __m256i a[2][2];
            QFK_UNROLL(2)
            for (int c = 0; c < 2; ++c) {
                const __m256i both = luma[2 * (j - 4 * group) + c];
                a[c][0] = convert.scaledLuma(_mm256_and_si256(both, lowBytes));
                a[c][1] = convert.scaledLumaOfHighByte(both);
            }
            // One plane at a time keeps a few registers live.
            QFK_UNROLL(3)
            for (int p = 0; p < 3; ++p) {
                __m256i v[2][2];
                QFK_UNROLL(2)
                for (int c = 0; c < 2; ++c) QFK_UNROLL(2)
                for (int parity = 0; parity < 2; ++parity)
                    v[c][parity] = Convert::channel(p, a[c][parity], terms[parity]);
                // | even rows of column 2j | of 2j + 1 | per half; the
                // byte unpacks put the rows back in order.
                const __m256i even = _mm256_packus_epi16(v[0][0], v[1][0]);
                const __m256i odd = _mm256_packus_epi16(v[0][1], v[1][1]);
                out.put(p, 2 * j, _mm256_unpacklo_epi8(even, odd));
                out.put(p, 2 * j + 1, _mm256_unpackhi_epi8(even, odd));
            }
        }
    }
}

// The tiles of one band from column `first` to `end`. The chroma pattern
// is decided once per band, and each loop holds one variant of the tile
// (both in one loop run markedly slower).
template <bool kPaired, class Chroma, class Sink>
__attribute__((target("avx2,prfchw"), noinline)) void convertBandOf(const Band<Chroma>& band,
                                                                    int first, int end,
                                                                    const Convert& convert,
                                                                    const Sink& sink) {
    for (int x0 = first; x0 < end; x0 += kColumns) {
        // The next band's lines, one cache line per four tiles.
        if ((x0 - first) % 64 == 0) band.prefetchNext(x0);
        convertTile<kPaired>(band, x0, convert, sink);
        sink.tileDone(x0, band.y0);
    }
}

template <class Chroma, class Sink>
__attribute__((target("avx2"))) void convertBand(const Band<Chroma>& band, int first, int end,
                                                 const Convert& convert, const Sink& sink) {
    if (band.pairedRows)
        convertBandOf<true>(band, first, end, convert, sink);
    else
        convertBandOf<false>(band, first, end, convert, sink);
}

// Columns past the last whole tile, pixel by pixel.
template <class Chroma>
void convertColumns(const RgbSource& source, const RgbPlanes& rgb, int firstColumn, int width,
                    int height) {
    const auto columnStep = static_cast<std::size_t>(height);
    for (int x = firstColumn; x < width; ++x) {
        std::size_t at = static_cast<std::size_t>(x) * columnStep;
        for (int y = 0; y < height; ++y, ++at) {
            std::uint8_t cb, cr;
            Chroma::pixel(Chroma::line(source, y), x, cb, cr);
            const Rgb8 c = ycbcrToRgb(source.luma[y][x], cb, cr);
            rgb.r[at] = c.r;
            rgb.g[at] = c.g;
            rgb.b[at] = c.b;
        }
    }
}

// Planes that stay in the last-level cache: tiles down strips of 128
// columns, pieces stored in place. A last band shorter than 32 rows is the
// last 32 rows.
// Luma lines a multiple of 4 KiB apart (rows of 4096 pixels or a multiple)
// fall into few sets of the L1 and L2 caches, and each line is fetched
// again by each of the four tiles that read it. There each band's strip of
// its lines (luma, and chroma where it has lines of its own) is first copied
// into an 8 KiB stack tile, and the tiles read that; at other spacings the
// copy costs more than it saves, so only such lines are copied. A last band
// shorter than 32 rows is taken as the last 32 rows (re-writing samples with
// the same values), and planes whose columns all start off a 32-byte
// boundary by the same amount have the bands after the first moved down to
// aligned rows. Stack: the line tables of a band and the next (1 KiB,
// 1.5 KiB for planar chroma), the tile loops' spills (0.6 to 1.5 KiB) and,
// for lines a multiple of 4 KiB apart, the copied strip (8 KiB).
template <class Chroma>
__attribute__((target("avx2"))) void rgbColumnTiles(const RgbSource& source, const RgbPlanes& rgb,
                                                    int tiledWidth, int height) {
    const Convert convert;
    const PlaneStores sink{
        {rgb.r, rgb.g, rgb.b},
        static_cast<std::size_t>(height),
        3 * static_cast<std::uint64_t>(std::max(tiledWidth, source.deliveryWidth)) * height >=
            kAskAheadFromBytes};
    // Bands at 0, then at `shift` + 32 k (alignedTileShift).
    const int shift = alignedTileShift(rgb, height);
    const std::uintptr_t spacing = reinterpret_cast<std::uintptr_t>(source.luma[1]) -
                                   reinterpret_cast<std::uintptr_t>(source.luma[0]);
    const bool copied = spacing != 0 && spacing % kStagedSpacing == 0;
    alignas(64) std::uint8_t stage[2 * kRows][kStripColumns];
    for (int strip = 0; strip < tiledWidth; strip += kStripColumns) {
        const int stripEnd = std::min(tiledWidth, strip + kStripColumns);
        for (int y0 = 0; y0 < height; y0 = y0 < shift ? shift : y0 + kRows) {
            Band<Chroma> band(source, std::min(y0, height - kRows), height);
            if (copied) band.copyStrip(strip, stripEnd, stage);
            convertBand(band, strip, stripEnd, convert, sink);
        }
    }
}

template <class Chroma>
void deliver(const RgbSource& source, const RgbPlanes& rgb, int width, int height) {
    const int tiledWidth = width / kColumns * kColumns;
    rgbColumnTiles<Chroma>(source, rgb, tiledWidth, height);
    convertColumns<Chroma>(source, rgb, tiledWidth, width, height);
}

}  // namespace

bool deliverRgb420Tiles(const RgbSource& source, const RgbPlanes& rgb, int width, int height) {
    if (height < kRows) return false;
    if (width <= 0) return true;
    switch (source.kind) {
        case RgbSourceKind::InterleavedChroma:
            deliver<InterleavedChroma>(source, rgb, width, height);
            return true;
        case RgbSourceKind::PlanarChroma:
            if (source.factor == 4)
                deliver<PlanarChroma<4>>(source, rgb, width, height);
            else
                deliver<PlanarChroma<2>>(source, rgb, width, height);
            return true;
        case RgbSourceKind::PackedPairs:
            break;
    }
    return false;
}

}  // namespace qovaframekit::yuv
