#include "mono/mono_wide_transpose.h"

#include <cstddef>
#include <cstring>

#include "mono/mono_wide_walk.h"
#include "platform/simd.h"
#include "platform/transpose_lanes.h"

namespace qovaframekit::mono {
namespace {

template <typename Bits, bool Swap, RowOrder Rows>
void scalarBody(const WideImage& image) {
    WideWalk<Bits, Swap, Rows>(image).plain(0, image.width, 0, image.height);
}

// Columns x .. x + 8 x Tiles - 1 of every row, 2-byte samples.
template <bool Swap, RowOrder Rows, int Tiles>
[[gnu::always_inline]] inline void strip16(const WideWalk<std::uint16_t, Swap, Rows>& walk,
                                           std::int64_t x) {
    const std::int64_t height = walk.image.height;
    std::uint8_t* out = walk.column(x);
    const std::ptrdiff_t columnBytes = static_cast<std::ptrdiff_t>(height) * 2;
    // Rows kPrefetchRows further down, the bytes of this strip: a column
    // walk gives the hardware prefetcher nothing to follow.
    constexpr std::int64_t kPrefetchRows = 24;
    const std::int64_t prefetchEnd = height - kPrefetchRows - 8;
    constexpr std::int64_t kOutAhead = 128;
    std::int64_t y = 0;
    for (; y + 8 <= height; y += 8) {
        const std::uint8_t* in = walk.row(y) + x * 2;
        if constexpr (Tiles >= 8) {
            if (y <= prefetchEnd) {
                for (int k = 0; k < 8; ++k) {
                    const std::uint8_t* ahead = walk.row(y + kPrefetchRows + k) + x * 2;
                    for (int line = 0; line < Tiles / 2; ++line)
                        __builtin_prefetch(ahead + 64 * line);
                }
            }
            // And the lines the strip's columns are written into next,
            // kOutAhead samples (four lines) on, a quarter of the columns
            // per step: 128 output streams are more than the hardware
            // prefetcher follows.
            if (y + kOutAhead < height) {
                const int phase = static_cast<int>((y / 8) & 3);
                for (int j = phase; j < 8 * Tiles; j += 4)
                    __builtin_prefetch(out + j * columnBytes + (y + kOutAhead) * 2);
            }
        }
        for (int t = 0; t < Tiles; ++t) {
            __m128i r[8];
            for (int k = 0; k < 8; ++k)
                r[k] = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(in + k * walk.rowStep + 16 * t));
            simd::sse2::transpose8x8Words(r);
            std::uint8_t* o = out + (8 * t) * columnBytes + y * 2;
            for (int k = 0; k < 8; ++k) {
                const __m128i v = Swap ? simd::sse2::swapBytes16(r[k]) : r[k];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k * columnBytes), v);
            }
        }
    }
    walk.plain(x, x + 8 * Tiles, y, height);
}

// Columns x .. x + Columns - 1 of every row, eight rows per step, any
// sample size; the compiler keeps the 8 x Columns block in the loop nest.
template <typename Bits, bool Swap, RowOrder Rows, int Columns>
void stripGeneric(const WideWalk<Bits, Swap, Rows>& walk, std::int64_t x) {
    const std::int64_t height = walk.image.height;
    std::int64_t y = 0;
    for (; y + 8 <= height; y += 8) {
        const std::uint8_t* in = walk.row(y) + x * static_cast<std::int64_t>(sizeof(Bits));
        for (int c = 0; c < Columns; ++c) {
            std::uint8_t* out = walk.column(x + c) + y * static_cast<std::int64_t>(sizeof(Bits));
            for (int k = 0; k < 8; ++k)
                wideStore(out + k * sizeof(Bits),
                          wideLoad<Bits, Swap>(in + k * walk.rowStep + c * sizeof(Bits)));
        }
    }
    walk.plain(x, x + Columns, y, height);
}

constexpr std::int64_t kWideStripBytes = std::int64_t{16} << 20;

// The 128-column strips of a large image, kept out of line so that the
// body the smaller images run stays as it was. Returns the first column
// left over.
template <bool Swap, RowOrder Rows>
[[gnu::noinline]] std::int64_t wideStrips16(const WideWalk<std::uint16_t, Swap, Rows>& walk) {
    std::int64_t x = 0;
    for (; x + 128 <= walk.image.width; x += 128) strip16<Swap, Rows, 16>(walk, x);
    return x;
}

template <typename Bits, bool Swap, RowOrder Rows>
void fastBody(const WideImage& image) {
    const WideWalk<Bits, Swap, Rows> walk(image);
    constexpr int lineSamples = static_cast<int>(64 / sizeof(Bits));
    std::int64_t x = 0;
    if constexpr (sizeof(Bits) == 2) {
        // Images far beyond the level-2 cache: 128 columns, 256 bytes of a
        // row, so that every visit to a stored row (its own page when rows
        // are long) takes four lines, not one, with the rows further down
        // prefetched. Smaller ones keep to 32 columns, whose 32 output
        // streams the caches hold better.
        if (image.width * image.height * 2 >= kWideStripBytes) x = wideStrips16(walk);
        for (; x + 32 <= image.width; x += 32) strip16<Swap, Rows, 4>(walk, x);
        for (; x + 8 <= image.width; x += 8) strip16<Swap, Rows, 1>(walk, x);
    } else {
        for (; x + lineSamples <= image.width; x += lineSamples)
            stripGeneric<Bits, Swap, Rows, lineSamples>(walk, x);
    }
    walk.plain(x, image.width, 0, image.height);
}

template <typename Bits, bool Swap, RowOrder Rows>
struct ScalarBody {
    static void run(const WideImage& image) { scalarBody<Bits, Swap, Rows>(image); }
};
template <typename Bits, bool Swap, RowOrder Rows>
struct FastBody {
    static void run(const WideImage& image) { fastBody<Bits, Swap, Rows>(image); }
};

}  // namespace

void transposeWideScalar(const WideImage& image) {
    dispatchWide<ScalarBody>(image);
}

void transposeWideFast(const WideImage& image, simd::KernelSet set) {
    if (image.width <= 0 || image.height <= 0) return;
#if QFK_X86_64
    if (set == simd::KernelSet::Avx2 && transposeWideAvx2(image)) return;
#else
    (void)set;
#endif
    dispatchWide<FastBody>(image);
}

void transposeWideFast(const WideImage& image) {
    transposeWideFast(image, simd::kernelSet());
}

}  // namespace qovaframekit::mono
