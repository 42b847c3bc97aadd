// The row-major tiles of the fused RGB delivery of the YCbCr frames: one
// pass from the stored lines to the column-major R, G, B planes, instead
// of gathering Y, Cb, Cr planes and converting them in a second pass over
// the working buffer. The packed 4:2:2 layouts (yuv_rgb_packed_avx2.cpp) and
// 4:2:0 images of 32 rows or more (yuv_rgb_420_avx2.cpp) have kernels of their
// own that transpose the stored samples before the arithmetic; the tiles
// here serve the 4:2:0 images of 16 to 31 rows, and deliverRgbTiles picks.
//
// A tile is 16 rows x 32 pixels, read row-major, converted by the AVX2
// arithmetic of ycbcrToRgbPlanesFast (so every byte is the one the two-pass
// delivery writes) into a scratch tile, then transposed into column pieces.
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "color/ycbcr.h"
#include "color/ycbcr_kernels.h"
#include "color/yuv_frames.h"
#include "platform/transpose_lanes.h"

namespace qovaframekit::yuv {
namespace {

constexpr int kRows = 16;
constexpr int kPixels = 32;
// Tiles of a strip, side by side: a band of 16 rows reads 128 pixels of
// every line.
constexpr int kStripPixels = 4 * kPixels;

// Every loader hands out, for 32 pixels at x0, a Y vector whose 16-bit lane
// i holds the two pixels of chroma lane i (low byte first) and Cb, Cr in
// 16-bit lanes. The converted bytes come out as, in each 128-bit half h,
// the first pixels of lanes 8h..8h+7, then their second pixels; pixelAt(p)
// is the pixel (from x0) at byte p of the R, G, B vectors.
constexpr int pairLane(int p) {
    return 8 * (p / 16) + p % 8;
}
constexpr int secondOfPair(int p) {
    return p % 16 / 8;
}

template <class Loader>
constexpr bool coversEveryPixel() {
    bool seen[kPixels] = {};
    for (int p = 0; p < kPixels; ++p) {
        const int x = Loader::pixelAt(p);
        if (x < 0 || x >= kPixels || seen[x]) return false;
        seen[x] = true;
    }
    return true;
}

// Y line and | Cb Cr | pair line: the 32 chroma bytes at x0 are the 16
// pairs of the 32 pixels, already one per 16-bit lane.
struct InterleavedChromaLoader {
    const RgbSource& source;

    static constexpr int pixelAt(int p) { return 2 * pairLane(p) + secondOfPair(p); }
    __attribute__((target("avx2"), always_inline)) __m256i luma(int y, int x0) const {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source.luma[y] + x0));
    }
    __attribute__((target("avx2"), always_inline)) void chroma(int y, int x0, __m256i& cb,
                                                               __m256i& cr) const {
        const __m256i pairs =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source.chroma[y] + x0));
        cb = _mm256_and_si256(pairs, _mm256_set1_epi16(0xFF));
        cr = _mm256_srli_epi16(pairs, 8);
    }
    // Row y reads the chroma line of row y - 1 (4:2:0).
    bool sharesChroma(int y) const { return source.chroma[y] == source.chroma[y - 1]; }
    void pixel(int x, int y, std::uint8_t& luma, std::uint8_t& cb, std::uint8_t& cr) const {
        luma = source.luma[y][x];
        cb = source.chroma[y][x & ~1];
        cr = source.chroma[y][(x & ~1) + 1];
    }
};

// Y line and Cb, Cr lines subsampled by kFactor (2: 16 chroma bytes per 32
// pixels, widened to 16-bit lanes; 4: 8 bytes, each widened into the two
// lanes of its four pixels).
template <int kFactor>
struct PlanarChromaLoader {
    static_assert(kFactor == 2 || kFactor == 4);
    const RgbSource& source;

    static constexpr int pixelAt(int p) { return 2 * pairLane(p) + secondOfPair(p); }
    __attribute__((target("avx2"), always_inline)) static __m256i widen(const std::uint8_t* c) {
        if constexpr (kFactor == 2) {
            return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
        } else {
            long long word;
            std::memcpy(&word, c, sizeof word);
            constexpr char z = -1;
            return _mm256_shuffle_epi8(
                _mm256_set1_epi64x(word),
                _mm256_setr_epi8(0, z, 0, z, 1, z, 1, z, 2, z, 2, z, 3, z, 3, z, 4, z, 4, z, 5, z,
                                 5, z, 6, z, 6, z, 7, z, 7, z));
        }
    }
    __attribute__((target("avx2"), always_inline)) __m256i luma(int y, int x0) const {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source.luma[y] + x0));
    }
    __attribute__((target("avx2"), always_inline)) void chroma(int y, int x0, __m256i& cb,
                                                               __m256i& cr) const {
        cb = widen(source.chroma[y] + x0 / kFactor);
        cr = widen(source.cr[y] + x0 / kFactor);
    }
    // Cb and Cr lines go together: one comparison serves both.
    bool sharesChroma(int y) const { return source.chroma[y] == source.chroma[y - 1]; }
    void pixel(int x, int y, std::uint8_t& luma, std::uint8_t& cb, std::uint8_t& cr) const {
        luma = source.luma[y][x];
        cb = source.chroma[y][x / kFactor];
        cr = source.cr[y][x / kFactor];
    }
};

// rows[i][p] is pixel pixelAt(p) of row i; column x0 + c of the plane gets
// its 16 rows at out + c * columnStep. After the transpose, v[p] holds byte
// p of the 16 rows in its low half and byte 16 + p in its high half.
template <class Loader>
__attribute__((target("avx2"), always_inline)) inline void transposeTile(
    const std::uint8_t (*rows)[kPixels], std::uint8_t* out, std::size_t columnStep) {
    __m256i v[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        v[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows[i]));
    simd::avx2::transpose16x16Bytes(v);
    const auto store = [out, columnStep](int position, __m128i column) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(Loader::pixelAt(position)) *
                                                 columnStep),
            column);
    };
#pragma GCC unroll 16
    for (int p = 0; p < 16; ++p) {
        store(p, _mm256_castsi256_si128(v[p]));
        store(16 + p, _mm256_extracti128_si256(v[p], 1));
    }
}

// Each row of a tile is read with one or two vector loads per line, chroma
// is repeated to full resolution with byte shuffles, and the 32 pixels go
// through YcbcrToRgbAvx2. The R, G and B rows go to a 1.5 KiB scratch tile;
// each plane's 16 x 32 bytes are then transposed (four rounds of unpacks
// inside each 128-bit half) and stored as 32 column pieces of 16
// consecutive samples. Tiles walk down strips of 128 columns, so the pieces
// of a column follow one another in memory. A last tile shorter than 16
// rows is taken as the last 16 rows (re-writing a few samples with the same
// values); columns past the last whole 32 (and every column of an image
// under 16 rows) are converted pixel by pixel with ycbcrToRgb.
template <class Loader>
__attribute__((target("avx2"))) void rgbTiles(const Loader& loader, const RgbPlanes& rgb, int width,
                                              int height) {
    static_assert(coversEveryPixel<Loader>());
    const auto columnStep = static_cast<std::size_t>(height);
    std::uint8_t* const planes[3] = {rgb.r, rgb.g, rgb.b};
    alignas(32) std::uint8_t tile[3][kRows][kPixels];
    const YcbcrToRgbSharedChromaAvx2 convert;
    const int tiledWidth = height >= kRows ? width / kPixels * kPixels : 0;
    for (int strip = 0; strip < tiledWidth; strip += kStripPixels) {
        const int stripEnd = std::min(tiledWidth, strip + kStripPixels);
        for (int y0 = 0; y0 < height; y0 += kRows) {
            if (height - y0 < kRows) y0 = height - kRows;  // overlap rows already written
            for (int x0 = strip; x0 < stripEnd; x0 += kPixels) {
                YcbcrToRgbSharedChromaAvx2::Terms terms;
                for (int i = 0; i < kRows; ++i) {
                    __m256i luma, r, g, b;
                    // 4:2:0 rows that read the chroma line of the row
                    // above keep its terms.
                    if (i == 0 || !loader.sharesChroma(y0 + i)) {
                        __m256i cb, cr;
                        loader.chroma(y0 + i, x0, cb, cr);
                        terms = convert.terms(cb, cr);
                    }
                    luma = loader.luma(y0 + i, x0);
                    convert.convertPairs(luma, terms, r, g, b);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(tile[0][i]), r);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(tile[1][i]), g);
                    _mm256_store_si256(reinterpret_cast<__m256i*>(tile[2][i]), b);
                }
                const std::size_t at =
                    static_cast<std::size_t>(x0) * columnStep + static_cast<std::size_t>(y0);
                for (int p = 0; p < 3; ++p)
                    transposeTile<Loader>(tile[p], planes[p] + at, columnStep);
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

void deliverRgbRowTiles(const RgbSource& source, const RgbPlanes& rgb, int width, int height) {
    if (width <= 0 || height <= 0) return;
    switch (source.kind) {
        case RgbSourceKind::PackedPairs:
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

void deliverRgbTiles(const RgbSource& source, const RgbPlanes& rgb, int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (source.kind == RgbSourceKind::PackedPairs) {
        deliverRgbPackedPairs(source, rgb, width, height);
        return;
    }
    if (deliverRgb420Tiles(source, rgb, width, height)) return;
    deliverRgbRowTiles(source, rgb, width, height);
}

}  // namespace qovaframekit::yuv
