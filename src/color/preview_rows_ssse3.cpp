/*
 * Builds B, G, R preview rows from separate 8-bit runs or from 4:2:2 data. The fast functions run
 * a vector loop over whole steps, get back the number of pixels done, and give the rest of the row
 * to scalar code that starts at that pixel. With AVX2 a row can go straight to pixels; otherwise
 * packed groups are unpacked into runs, converted there in place and then interleaved.
 */
#include "color/preview_rows.h"

#include <immintrin.h>

#include "color/ycbcr.h"
#include "color/ycbcr_kernels.h"

namespace qovaframekit::preview {

// Also finishes the tail for bgrFromRunsFast, so a count of 0 is normal and writes nothing.
void bgrFromRunsScalar(std::uint8_t* out, const std::uint8_t* red, const std::uint8_t* green,
                       const std::uint8_t* blue, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, out += 3) {
        out[0] = blue[i];
        out[1] = green[i];
        out[2] = red[i];
    }
}

namespace {

// Byte k of output block `block` (0..2) of 16 pixels is channel (k + 16
// block) mod 3 of pixel (k + 16 block) / 3, B first. The mask for channel c
// picks that pixel's byte of c's run where the channel matches, and zero
// (0x80) elsewhere.
constexpr std::array<std::uint8_t, 16> interleaveMask(int block, int channel) {
    std::array<std::uint8_t, 16> mask{};
    for (int k = 0; k < 16; ++k) {
        // Byte 2 of block 1 is output byte 18: 18 mod 3 = 0 makes it blue and 18 / 3 = 6 picks
        // pixel 6, while the green and red masks hold 0x80 there. The last position, 47, gives
        // pixel 15, so an index stays inside the 16 loaded bytes.
        const int at = k + 16 * block;
        mask[k] = at % 3 == channel ? static_cast<std::uint8_t>(at / 3) : std::uint8_t{0x80};
    }
    return mask;
}

template <int Block, int Channel>
__attribute__((target("ssse3"), always_inline)) inline __m128i pick(__m128i run) {
    static constexpr std::array<std::uint8_t, 16> mask = interleaveMask(Block, Channel);
    return _mm_shuffle_epi8(run, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask.data())));
}

template <int Block>
__attribute__((target("ssse3"), always_inline)) inline __m128i bgrBlock(__m128i b, __m128i g,
                                                                        __m128i r) {
    // In each output byte one shuffle carries a sample and the other two are zero, so OR merges
    // the channels without mixing them.
    return _mm_or_si128(_mm_or_si128(pick<Block, 0>(b), pick<Block, 1>(g)), pick<Block, 2>(r));
}

// Returns the pixels written, a multiple of 16 and 0 for a count below 16; the caller must resume
// from there.
__attribute__((target("ssse3"))) std::size_t bgrFromRunsSsse3(std::uint8_t* out,
                                                              const std::uint8_t* red,
                                                              const std::uint8_t* green,
                                                              const std::uint8_t* blue,
                                                              std::size_t count) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16, out += 48) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + i));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bgrBlock<0>(b, g, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), bgrBlock<1>(b, g, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), bgrBlock<2>(b, g, r));
    }
    return i;
}

// The bytes of 8 pixels (4 groups, 16 bytes) that hold one channel, in the
// low half; the high half zero (0x80 plus an offset below 4 keeps the top
// bit that zeroes a byte).
__attribute__((target("ssse3"))) inline __m128i pairMask(const std::array<std::uint8_t, 2>& at) {
    // The base holds the first byte of each group, twice because a group has two pixels; the added
    // word alternates the offsets of slots 0 and 1. Offsets {0, 2} give 0, 2, 4, 6, 8, 10, 12, 14
    // and {1, 1} give 1, 1, 5, 5, 9, 9, 13, 13.
    const __m128i base =
        _mm_setr_epi8(0, 0, 4, 4, 8, 8, 12, 12, -128, -128, -128, -128, -128, -128, -128, -128);
    return _mm_add_epi8(_mm_set1_epi16(static_cast<short>(at[0] | at[1] << 8)), base);
}

// 16 pixels of one channel: 8 from each 16 bytes of groups.
__attribute__((target("ssse3"), always_inline)) inline __m128i bothHalves(__m128i lo, __m128i hi,
                                                                          __m128i mask) {
    // Each shuffle leaves its 8 samples in the low half, so joining the low halves keeps the
    // pixels of lo before those of hi.
    return _mm_unpacklo_epi64(_mm_shuffle_epi8(lo, mask), _mm_shuffle_epi8(hi, mask));
}

__attribute__((target("ssse3"))) std::size_t unpackPairsSsse3(const std::uint8_t* groups,
                                                              const PairOffsets& at,
                                                              std::size_t count, std::uint8_t* y,
                                                              std::uint8_t* cb, std::uint8_t* cr) {
    const __m128i yMask = pairMask(at.y), cbMask = pairMask(at.cb), crMask = pairMask(at.cr);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16, groups += 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(groups));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(groups + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), bothHalves(lo, hi, yMask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + i), bothHalves(lo, hi, cbMask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + i), bothHalves(lo, hi, crMask));
    }
    return i;
}

}  // namespace

void bgrFromRunsFast(std::uint8_t* out, const std::uint8_t* red, const std::uint8_t* green,
                     const std::uint8_t* blue, std::size_t count, simd::KernelSet set) {
    std::size_t i = 0;
    // The comparison relies on KernelSet values rising with capability. A CPU with SSE4.1 also has
    // SSSE3, which the shuffles need; with a lower set i stays 0 and the scalar loop does the
    // whole row.
    if (set >= simd::KernelSet::Sse41) i = bgrFromRunsSsse3(out, red, green, blue, count);
    bgrFromRunsScalar(out + 3 * i, red + i, green + i, blue + i, count - i);
}

void unpackPairsScalar(const std::uint8_t* groups, const PairOffsets& at, std::size_t count,
                       std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr) {
    for (std::size_t x = 0; x < count; ++x) {
        // Pixel 5 is slot 1 of group 2, which starts at byte 8. With an odd count only slot 0 of
        // the last group is used.
        const std::uint8_t* group = groups + 4 * (x / 2);
        const std::size_t slot = x % 2;
        y[x] = group[at.y[slot]];
        cb[x] = group[at.cb[slot]];
        cr[x] = group[at.cr[slot]];
    }
}

void unpackPairsFast(const std::uint8_t* groups, const PairOffsets& at, std::size_t count,
                     std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, simd::KernelSet set) {
    std::size_t i = 0;
    if (set >= simd::KernelSet::Sse41 && count >= 16)
        i = unpackPairsSsse3(groups, at, count, y, cb, cr);
    // A pixel takes 2 bytes of groups, and i is a multiple of 16, so the tail starts at slot 0 of
    // a group as the scalar loop assumes: for 20 pixels it resumes at byte 32.
    unpackPairsScalar(groups + 2 * i, at, count - i, y + i, cb + i, cr + i);
}

void bgrFromYcbcrRunsScalar(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* cb,
                            const std::uint8_t* cr, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, out += 3) {
        const Rgb8 rgb = ycbcrToRgb(y[i], cb[i], cr[i]);
        out[0] = rgb.b;
        out[1] = rgb.g;
        out[2] = rgb.r;
    }
}

void bgrFromYcbcrRunsFast(std::uint8_t* out, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr,
                          std::size_t count, simd::KernelSet set) {
    if (set == simd::KernelSet::Avx2) {
        const std::size_t done = bgrFromYcbcrRunsAvx2(out, y, cb, cr, count);
        bgrFromYcbcrRunsScalar(out + 3 * done, y + done, cb + done, cr + done, count - done);
        return;
    }
    ycbcrToRgbPlanesFast(y, cb, cr, count, set);  // now R, G, B
    // The runs now hold the colours in the order of this function's red, green and blue
    // parameters.
    bgrFromRunsFast(out, y, cb, cr, count, set);
}

void bgrFromPairsFast(std::uint8_t* out, const std::uint8_t* groups, const PairOffsets& at,
                      std::size_t count, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr,
                      simd::KernelSet set) {
    std::size_t done = 0;
    if (set == simd::KernelSet::Avx2 && at.cb[0] == at.cb[1] && at.cr[0] == at.cr[1]) {
        done = bgrFromPairsAvx2(out, groups, at, count);
        if (done == count) return;
    }
    // The rest from its first pair (done is even).
    unpackPairsFast(groups + 2 * done, at, count - done, y, cb, cr, set);
    // The scratch runs were filled from their start, so they take no offset while out skips the
    // finished pixels. With 50 pixels and 32 done, 18 are unpacked and converted here.
    bgrFromYcbcrRunsFast(out + 3 * done, y, cb, cr, count - done, set);
}

namespace {

void storeBgr(std::uint8_t* out, const Rgb8& rgb) {
    out[0] = rgb.b;
    out[1] = rgb.g;
    out[2] = rgb.r;
}

}  // namespace

void bgrFromHalfChromaFast(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* cb,
                           const std::uint8_t* cr, std::size_t count, simd::KernelSet set) {
    std::size_t x = sharedChromaFast(set) ? bgrFromHalfChromaAvx2(out, y, cb, cr, count) : 0;
    // The loop starts at an even x, the first pixel of a chroma sample. Pixels 0 to 4 use samples
    // 0, 0, 1, 1, 2, so an odd count needs (count + 1) / 2 samples in each chroma run.
    for (; x < count; ++x) storeBgr(out + 3 * x, ycbcrToRgb(y[x], cb[x / 2], cr[x / 2]));
}

void bgrFromChromaPairsFast(std::uint8_t* out, const std::uint8_t* y, const std::uint8_t* pairs,
                            std::size_t count, simd::KernelSet set) {
    std::size_t x = sharedChromaFast(set) ? bgrFromChromaPairsAvx2(out, y, pairs, count) : 0;
    for (; x < count; ++x) {
        // Pixel 5 uses pair 2, which starts at byte 4, Cb before Cr.
        const std::uint8_t* pair = pairs + 2 * (x / 2);
        storeBgr(out + 3 * x, ycbcrToRgb(y[x], pair[0], pair[1]));
    }
}

}  // namespace qovaframekit::preview
