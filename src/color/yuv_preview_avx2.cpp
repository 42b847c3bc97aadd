// The fused AVX2 rows of the YCbCr previews: samples in, B, G, R pixels out,
// 32 pixels a step with the arithmetic of YcbcrToRgbAvx2 or, where two
// pixels share their chroma, of YcbcrToRgbSharedChromaAvx2 (the 4:2:2
// pixel pairs: YcbcrToRgbScaledLumaAvx2), all the same bytes as
// ycbcrToRgb. The callers finish the tails with the plain loops.
#include <immintrin.h>

#include "color/preview_rows.h"
#include "color/ycbcr_kernels.h"
#include "platform/transpose_lanes.h"

namespace qovaframekit::preview {

namespace {

// Where pixel p (0..15) of a 128-bit lane sits in it: in order, or (Pairs)
// the first pixels of eight pairs and then their second ones, as
// YcbcrToRgbSharedChromaAvx2::convertPairs leaves them.
enum class LaneOrder { InOrder, Pairs };

constexpr int placeInLane(int pixel, LaneOrder order) {
    return order == LaneOrder::InOrder ? pixel : (pixel % 2) * 8 + pixel / 2;
}

// Byte k of output block `block` (0..2) of 16 pixels is channel
// (k + 16 block) mod 3 of pixel (k + 16 block) / 3, B first; the mask for
// channel c picks that pixel's byte where the channel matches and zero
// (0x80) elsewhere. Both 128-bit lanes alike.
constexpr std::array<std::uint8_t, 32> interleaveMask(int block, int channel, LaneOrder order) {
    std::array<std::uint8_t, 32> mask{};
    for (int k = 0; k < 32; ++k) {
        const int at = k % 16 + 16 * block;
        mask[k] = at % 3 == channel ? static_cast<std::uint8_t>(placeInLane(at / 3, order))
                                    : std::uint8_t{0x80};
    }
    return mask;
}

template <LaneOrder Order>
constexpr std::array<std::array<std::array<std::uint8_t, 32>, 3>, 3> kInterleave = {
    {{interleaveMask(0, 0, Order), interleaveMask(0, 1, Order), interleaveMask(0, 2, Order)},
     {interleaveMask(1, 0, Order), interleaveMask(1, 1, Order), interleaveMask(1, 2, Order)},
     {interleaveMask(2, 0, Order), interleaveMask(2, 1, Order), interleaveMask(2, 2, Order)}}};

template <LaneOrder Order, int Block, int Channel>
__attribute__((target("avx2"), always_inline)) inline __m256i interleave() {
    return _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kInterleave<Order>[Block][Channel].data()));
}

// Block `Block` of the output: the three channels' bytes picked and merged.
// The masks stay in memory (operands of the shuffles), leaving the
// registers to the conversion.
template <LaneOrder Order, int Block>
__attribute__((target("avx2"), always_inline)) inline __m256i bgrBlock(__m256i r, __m256i g,
                                                                       __m256i b) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, interleave<Order, Block, 0>()),
                                           _mm256_shuffle_epi8(g, interleave<Order, Block, 1>())),
                           _mm256_shuffle_epi8(r, interleave<Order, Block, 2>()));
}

// 32 pixels of 8-bit R, G, B (lane 0: pixels 0..15, lane 1: 16..31, each
// placed as Order says) to 96 bytes of B, G, R.
template <LaneOrder Order>
__attribute__((target("avx2"), always_inline)) inline void storeBgr32(std::uint8_t* out, __m256i r,
                                                                      __m256i g, __m256i b) {
    const __m256i block0 = bgrBlock<Order, 0>(r, g, b);
    const __m256i block1 = bgrBlock<Order, 1>(r, g, b);
    const __m256i block2 = bgrBlock<Order, 2>(r, g, b);
    // Pixels 0..15 are the low lanes of blocks 0, 1, 2; pixels 16..31 the
    // high lanes.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute2x128_si256(block0, block1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        _mm256_permute2x128_si256(block2, block0, 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64),
                        _mm256_permute2x128_si256(block1, block2, 0x31));
}

// 16 chroma samples, one per pixel pair, in 16-bit lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i widen16(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

using simd::avx2::loadHalves;

}  // namespace

__attribute__((target("avx2"))) std::size_t bgrFromYcbcrRunsAvx2(std::uint8_t* out,
                                                                 const std::uint8_t* y,
                                                                 const std::uint8_t* cb,
                                                                 const std::uint8_t* cr,
                                                                 std::size_t count) {
    const YcbcrToRgbAvx2 convert;
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32, out += 96) {
        const __m256i yv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i));
        const __m256i cbv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb + i));
        const __m256i crv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr + i));
        __m256i r, g, b;
        convert.convert32(yv, cbv, crv, r, g, b);
        storeBgr32<LaneOrder::InOrder>(out, r, g, b);
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t bgrFromPairsAvx2(std::uint8_t* out,
                                                             const std::uint8_t* groups,
                                                             const PairOffsets& at,
                                                             std::size_t count) {
    // The scaled-luma arithmetic: fewer operations per pixel than the
    // shared-chroma one, and it takes the chroma in the high byte of each
    // lane, where the gathering shuffle puts it for nothing.
    const YcbcrToRgbScaledLumaAvx2 convert;
    // Per 16 bytes (four groups): the eight Y bytes in order, then zeros;
    // the four Cb and the four Cr in the high bytes of 16-bit lanes. 0x80
    // plus an offset below 4 still zeroes its byte.
    const __m128i yBase =
        _mm_setr_epi8(0, 0, 4, 4, 8, 8, 12, 12, -128, -128, -128, -128, -128, -128, -128, -128);
    const __m128i chromaBase =
        _mm_setr_epi8(-128, 0, -128, 4, -128, 8, -128, 12, -128, 0, -128, 4, -128, 8, -128, 12);
    const __m256i yMask = _mm256_broadcastsi128_si256(
        _mm_add_epi8(_mm_set1_epi16(static_cast<short>(at.y[0] | at.y[1] << 8)), yBase));
    const short cb = static_cast<short>(at.cb[0] << 8), cr = static_cast<short>(at.cr[0] << 8);
    const __m256i chromaMask = _mm256_broadcastsi128_si256(
        _mm_add_epi8(_mm_setr_epi16(cb, cb, cb, cb, cr, cr, cr, cr), chromaBase));
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32, groups += 64, out += 96) {
        // Lanes of pixels 0..7, 16..23 and 8..15, 24..31: the unpacks then
        // give 0..15 | 16..31 (pixels, or their pairs) with no permute.
        const __m256i first = loadHalves(groups, groups + 32);
        const __m256i second = loadHalves(groups + 16, groups + 48);
        const __m256i yFirst = _mm256_shuffle_epi8(first, yMask);
        const __m256i ySecond = _mm256_shuffle_epi8(second, yMask);
        const __m256i cFirst = _mm256_shuffle_epi8(first, chromaMask);
        const __m256i cSecond = _mm256_shuffle_epi8(second, chromaMask);
        const __m256i yPairs = _mm256_unpacklo_epi64(yFirst, ySecond);
        const __m256i cbHigh = _mm256_unpacklo_epi64(cFirst, cSecond);
        const __m256i crHigh = _mm256_unpackhi_epi64(cFirst, cSecond);
        const YcbcrToRgbScaledLumaAvx2::Terms t = convert.terms(cbHigh, crHigh);
        // The first pixel of each pair is the low byte of its lane, the
        // second the high one.
        const __m256i a0 = convert.scaledLuma(_mm256_and_si256(yPairs, lowBytes));
        const __m256i a1 = convert.scaledLumaOfHighByte(yPairs);
        const __m256i r = _mm256_packus_epi16(YcbcrToRgbScaledLumaAvx2::channel(0, a0, t),
                                              YcbcrToRgbScaledLumaAvx2::channel(0, a1, t));
        const __m256i g = _mm256_packus_epi16(YcbcrToRgbScaledLumaAvx2::channel(1, a0, t),
                                              YcbcrToRgbScaledLumaAvx2::channel(1, a1, t));
        const __m256i b = _mm256_packus_epi16(YcbcrToRgbScaledLumaAvx2::channel(2, a0, t),
                                              YcbcrToRgbScaledLumaAvx2::channel(2, a1, t));
        storeBgr32<LaneOrder::Pairs>(out, r, g, b);
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t bgrFromHalfChromaAvx2(std::uint8_t* out,
                                                                  const std::uint8_t* y,
                                                                  const std::uint8_t* cb,
                                                                  const std::uint8_t* cr,
                                                                  std::size_t count) {
    const YcbcrToRgbSharedChromaAvx2 convert;
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32, out += 96) {
        const __m256i yPairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i));
        __m256i r, g, b;
        convert.convertPairs(yPairs, convert.terms(widen16(cb + i / 2), widen16(cr + i / 2)), r, g,
                             b);
        storeBgr32<LaneOrder::Pairs>(out, r, g, b);
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t bgrFromChromaPairsAvx2(std::uint8_t* out,
                                                                   const std::uint8_t* y,
                                                                   const std::uint8_t* pairs,
                                                                   std::size_t count) {
    const YcbcrToRgbSharedChromaAvx2 convert;
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32, out += 96) {
        const __m256i yPairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i));
        const __m256i cbcr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + i));
        __m256i r, g, b;
        convert.convertPairs(
            yPairs, convert.terms(_mm256_and_si256(cbcr, lowBytes), _mm256_srli_epi16(cbcr, 8)), r,
            g, b);
        storeBgr32<LaneOrder::Pairs>(out, r, g, b);
    }
    return i;
}

}  // namespace qovaframekit::preview
