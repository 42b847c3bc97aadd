// The fused RGB delivery of the YCbCr frames: one pass from the stored
// lines to the column-major R, G, B planes, instead of gathering Y, Cb, Cr
// planes and converting them in a second pass over the working buffer.
//
// A tile is 16 rows x 32 pixels. Each of its rows is read row-major (one or
// two vector loads per line), chroma is separated and repeated to full
// resolution with byte shuffles, and the 32 pixels go through the AVX2
// arithmetic of ycbcrToRgbPlanesFast (YcbcrToRgbAvx2), so every byte is
// the one the two-pass delivery writes. The R, G and B rows go to a 1.5 KiB
// scratch tile; each plane's 16 x 32 bytes are then transposed (four rounds
// of unpacks inside each 128-bit half) and stored as 32 column pieces of
// 16 consecutive samples.
//
// Tiles walk down strips of 128 columns, so the pieces of a column follow
// one another in memory. A last tile shorter than 16 rows is taken as the
// last 16 rows (re-writing a few samples with the same values); columns
// past the last whole 32 (and every column of an image under 16 rows) are
// converted pixel by pixel with ycbcrToRgb.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "color/yuv_frames.h"
#include "convert/color_kernels.h"
#include "convert/color_space.h"

namespace qovaframekit::yuv {
namespace {

constexpr int kRows = 16;
constexpr int kPixels = 32;
// Tiles of a strip, side by side: each band of 16 rows reads 128 pixels of
// every line (256 bytes of a packed line), which keeps the prefetchers on
// the lines of large images; narrower strips run slower on 4096 x 3000.
constexpr int kStripPixels = 4 * kPixels;

// Byte position p of a loaded vector holds pixel x0 + pixelAt(p). The packed
// loader builds its vectors from two 64-bit halves per 128-bit lane:
//   positions  0..7   8..15   16..23  24..31
//   pixels     0..7   16..23  8..15   24..31
template <bool kSwappedQuarters>
constexpr int pixelAt(int p) {
    if (!kSwappedQuarters) return p;
    if (p >= 8 && p < 16) return p + 8;
    if (p >= 16 && p < 24) return p - 8;
    return p;
}

// The same 16-byte pattern in both halves of a vector.
__attribute__((target("avx2"), always_inline)) inline __m256i bothHalves(
    const std::uint8_t (&pattern)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern)));
}

// | Y0 Cb Y1 Cr | ... (slot offsets from the layout): a lane of 16 bytes is
// four groups, eight pixels.
struct PackedPairsLoader {
    static constexpr bool kSwappedQuarters = true;
    const RgbSource& source;
    std::uint8_t lumaAndCb[16];  // Y of pixels 0..7, then Cb of pixels 0..7
    std::uint8_t crTwice[16];    // Cr of pixels 0..7, twice

    explicit PackedPairsLoader(const RgbSource& s) : source(s) {
        for (int i = 0; i < 8; ++i) {
            const int group = (i / 2) * 4;
            lumaAndCb[i] = static_cast<std::uint8_t>(group + s.ySlot[i % 2]);
            lumaAndCb[8 + i] = static_cast<std::uint8_t>(group + s.cbSlot[i % 2]);
            crTwice[i] = crTwice[8 + i] = static_cast<std::uint8_t>(group + s.crSlot[i % 2]);
        }
    }
    __attribute__((target("avx2"), always_inline)) void load(int y, int x0, __m256i& luma,
                                                             __m256i& cb, __m256i& cr) const {
        const std::uint8_t* p = source.luma[y] + 2 * static_cast<std::size_t>(x0);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i first = bothHalves(lumaAndCb);
        const __m256i second = bothHalves(crTwice);
        const __m256i a1 = _mm256_shuffle_epi8(a, first);
        const __m256i b1 = _mm256_shuffle_epi8(b, first);
        luma = _mm256_unpacklo_epi64(a1, b1);
        cb = _mm256_unpackhi_epi64(a1, b1);
        cr = _mm256_unpacklo_epi64(_mm256_shuffle_epi8(a, second), _mm256_shuffle_epi8(b, second));
    }
    void pixel(int x, int y, std::uint8_t& luma, std::uint8_t& cb, std::uint8_t& cr) const {
        const std::uint8_t* group = source.luma[y] + 4 * static_cast<std::size_t>(x / 2);
        luma = group[source.ySlot[x % 2]];
        cb = group[source.cbSlot[x % 2]];
        cr = group[source.crSlot[x % 2]];
    }
};

// Y line and | Cb Cr | pair line: the 32 chroma bytes at x0 are 16 pairs,
// one per two pixels, in the same lane as their pixels.
struct InterleavedChromaLoader {
    static constexpr bool kSwappedQuarters = false;
    static constexpr std::uint8_t kCb[16] = {0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14};
    static constexpr std::uint8_t kCr[16] = {1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15};
    const RgbSource& source;

    __attribute__((target("avx2"), always_inline)) void load(int y, int x0, __m256i& luma,
                                                             __m256i& cb, __m256i& cr) const {
        luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source.luma[y] + x0));
        const __m256i pairs =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source.chroma[y] + x0));
        cb = _mm256_shuffle_epi8(pairs, bothHalves(kCb));
        cr = _mm256_shuffle_epi8(pairs, bothHalves(kCr));
    }
    void pixel(int x, int y, std::uint8_t& luma, std::uint8_t& cb, std::uint8_t& cr) const {
        luma = source.luma[y][x];
        cb = source.chroma[y][x & ~1];
        cr = source.chroma[y][(x & ~1) + 1];
    }
};

// Y line and Cb, Cr lines subsampled by kFactor (2: 16 chroma bytes per 32
// pixels, 4: 8). The chroma bytes go to both lanes, and each lane repeats
// the ones of its 16 pixels.
template <int kFactor>
struct PlanarChromaLoader {
    static_assert(kFactor == 2 || kFactor == 4);
    static constexpr bool kSwappedQuarters = false;
    const RgbSource& source;

    __attribute__((target("avx2"), always_inline)) static __m256i repeat(const std::uint8_t* c) {
        if constexpr (kFactor == 2) {
            const __m256i bytes =
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
            return _mm256_shuffle_epi8(
                bytes, _mm256_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9,
                                        10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15));
        } else {
            long long word;
            std::memcpy(&word, c, sizeof word);
            return _mm256_shuffle_epi8(
                _mm256_set1_epi64x(word),
                _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5,
                                 5, 5, 6, 6, 6, 6, 7, 7, 7, 7));
        }
    }
    __attribute__((target("avx2"), always_inline)) void load(int y, int x0, __m256i& luma,
                                                             __m256i& cb, __m256i& cr) const {
        luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source.luma[y] + x0));
        cb = repeat(source.chroma[y] + x0 / kFactor);
        cr = repeat(source.cr[y] + x0 / kFactor);
    }
    void pixel(int x, int y, std::uint8_t& luma, std::uint8_t& cb, std::uint8_t& cr) const {
        luma = source.luma[y][x];
        cb = source.chroma[y][x / kFactor];
        cr = source.cr[y][x / kFactor];
    }
};

// rows[i][p] is pixel pixelAt(p) of row i; column x0 + c of the plane gets
// its 16 rows at out + c * columnStep.
//   pairs[h*8 + i]   16-bit unit c = rows 2i, 2i+1 of position 8h + c
//   quads[q*4 + i]   32-bit unit c = rows 4i..4i+3 of position 4q + c
//   octets[e*2 + i]  64-bit unit c = rows 8i..8i+7 of position 2e + c
// (positions counted inside each 128-bit half; the high half adds 16).
template <bool kSwappedQuarters>
__attribute__((target("avx2"), always_inline)) inline void transposeTile(
    const std::uint8_t (*rows)[kPixels], std::uint8_t* out, std::size_t columnStep) {
    __m256i row[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        row[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows[i]));
    __m256i pairs[16];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        pairs[i] = _mm256_unpacklo_epi8(row[2 * i], row[2 * i + 1]);
        pairs[8 + i] = _mm256_unpackhi_epi8(row[2 * i], row[2 * i + 1]);
    }
    __m256i quads[16];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const __m256i a = pairs[h * 8 + 2 * i];
            const __m256i b = pairs[h * 8 + 2 * i + 1];
            quads[h * 8 + i] = _mm256_unpacklo_epi16(a, b);
            quads[h * 8 + 4 + i] = _mm256_unpackhi_epi16(a, b);
        }
    }
    __m256i octets[16];
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
#pragma GCC unroll 2
        for (int i = 0; i < 2; ++i) {
            const __m256i a = quads[q * 4 + 2 * i];
            const __m256i b = quads[q * 4 + 2 * i + 1];
            octets[q * 4 + i] = _mm256_unpacklo_epi32(a, b);
            octets[q * 4 + 2 + i] = _mm256_unpackhi_epi32(a, b);
        }
    }
    const auto store = [out, columnStep](int position, __m128i column) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(
                out + static_cast<std::size_t>(pixelAt<kSwappedQuarters>(position)) * columnStep),
            column);
    };
#pragma GCC unroll 8
    for (int e = 0; e < 8; ++e) {
        const __m256i even = _mm256_unpacklo_epi64(octets[2 * e], octets[2 * e + 1]);
        const __m256i odd = _mm256_unpackhi_epi64(octets[2 * e], octets[2 * e + 1]);
        store(2 * e, _mm256_castsi256_si128(even));
        store(16 + 2 * e, _mm256_extracti128_si256(even, 1));
        store(2 * e + 1, _mm256_castsi256_si128(odd));
        store(17 + 2 * e, _mm256_extracti128_si256(odd, 1));
    }
}

template <class Loader>
__attribute__((target("avx2"))) void rgbTiles(const Loader& loader, const RgbPlanes& rgb, int width,
                                              int height) {
    const auto columnStep = static_cast<std::size_t>(height);
    std::uint8_t* const planes[3] = {rgb.r, rgb.g, rgb.b};
    alignas(32) std::uint8_t tile[3][kRows][kPixels];
    const YcbcrToRgbAvx2 convert;
    const int tiledWidth = height >= kRows ? width / kPixels * kPixels : 0;
    for (int strip = 0; strip < tiledWidth; strip += kStripPixels) {
        const int stripEnd = std::min(tiledWidth, strip + kStripPixels);
        for (int y0 = 0; y0 < height; y0 += kRows) {
            if (height - y0 < kRows) y0 = height - kRows;  // overlap rows already written
            for (int x0 = strip; x0 < stripEnd; x0 += kPixels) {
                for (int i = 0; i < kRows; ++i) {
                    __m256i luma, cb, cr, r, g, b;
                    loader.load(y0 + i, x0, luma, cb, cr);
                    convert.convert32(luma, cb, cr, r, g, b);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(tile[0][i]), r);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(tile[1][i]), g);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(tile[2][i]), b);
                }
                const std::size_t at =
                    static_cast<std::size_t>(x0) * columnStep + static_cast<std::size_t>(y0);
                for (int p = 0; p < 3; ++p)
                    transposeTile<Loader::kSwappedQuarters>(tile[p], planes[p] + at, columnStep);
            }
        }
    }
    for (int x = tiledWidth; x < width; ++x) {
        std::size_t at = static_cast<std::size_t>(x) * columnStep;
        for (int y = 0; y < height; ++y, ++at) {
            std::uint8_t luma, cb, cr;
            loader.pixel(x, y, luma, cb, cr);
            const Rgb8 c = ycbcrToRgb(luma, cb, cr);
            rgb.r[at] = c.r;
            rgb.g[at] = c.g;
            rgb.b[at] = c.b;
        }
    }
}

}  // namespace

void deliverRgbTiles(const RgbSource& source, const RgbPlanes& rgb, int width, int height) {
    if (width <= 0 || height <= 0) return;
    switch (source.kind) {
        case RgbSourceKind::PackedPairs:
            rgbTiles(PackedPairsLoader(source), rgb, width, height);
            break;
        case RgbSourceKind::InterleavedChroma:
            rgbTiles(InterleavedChromaLoader{source}, rgb, width, height);
            break;
        case RgbSourceKind::PlanarChroma:
            if (source.factor == 4)
                rgbTiles(PlanarChromaLoader<4>{source}, rgb, width, height);
            else
                rgbTiles(PlanarChromaLoader<2>{source}, rgb, width, height);
            break;
    }
}

}  // namespace qovaframekit::yuv
