#include "color/ycbcr_kernels.h"

#include <immintrin.h>

#include <algorithm>

#include "color/ycbcr.h"
#include "platform/simd.h"

namespace qovaframekit {

void ycbcrToRgbPlanesScalar(std::uint8_t* plane0, std::uint8_t* plane1, std::uint8_t* plane2,
                            std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
        const Rgb8 rgb = ycbcrToRgb(plane0[i], plane1[i], plane2[i]);
        plane0[i] = rgb.r;
        plane1[i] = rgb.g;
        plane2[i] = rgb.b;
    }
}

// The vectoriser already keeps this one in 16-bit lanes (every sum fits),
// so the formula loop is the one the step runs.
void rgbToYcbcrPlanes(std::uint8_t* plane0, std::uint8_t* plane1, std::uint8_t* plane2,
                      std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
        const Ycbcr8 ycc = rgbToYcbcr(plane0[i], plane1[i], plane2[i]);
        plane0[i] = ycc.y;
        plane1[i] = ycc.cb;
        plane2[i] = ycc.cr;
    }
}

// YCbCr to RGB in 16-bit lanes. Taking the multiples of 256 out of the
// coefficients leaves a remainder whose floor-shift is exact because the
// multiple adds whole units after the shift:
//
//   (298 Y + 409 Cr - 56992) >> 8 = Y + Cr + ((42 Y + 153 Cr + 96) >> 8) - 223
//   (298 Y - 100 Cb - 208 Cr + 34784) >> 8
//                                 = Y - Cr + ((42 Y + 48 Cr - 100 Cb + 34784) >> 8)
//   (298 Y + 516 Cb - 70688) >> 8 = Y + 2 Cb + ((42 Y + 4 Cb + 224) >> 8) - 277
//
// (56992 = 223 * 256 - 96, 70688 = 277 * 256 - 224.) Over 0..255 the
// shifted terms stay within 0..49821, 9284..57734 and 224..11954: unsigned
// 16 bits; the sums within -277..534: signed 16 bits. Clamped as before.
//
// Sixteen pixels a step in SSE2 (the x86-64 baseline): the three parts
// wrap in 16-bit lanes exactly as the casts below do, a logical shift
// takes their high bytes, and the signed-to-unsigned saturating pack is
// the clamp to 0..255.
namespace {

// The same arithmetic in AVX2 (YcbcrToRgbAvx2), 32 pixels a step.
__attribute__((target("avx2"))) std::uint64_t ycbcrToRgbPlanesAvx2(std::uint8_t* plane0,
                                                                   std::uint8_t* plane1,
                                                                   std::uint8_t* plane2,
                                                                   std::uint64_t n) {
    const YcbcrToRgbAvx2 convert;
    std::uint64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane0 + i));
        const __m256i cb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane1 + i));
        const __m256i cr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane2 + i));
        __m256i r, g, b;
        convert.convert32(y, cb, cr, r, g, b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane0 + i), r);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane1 + i), g);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane2 + i), b);
    }
    return i;
}

}  // namespace

void ycbcrToRgbPlanesFast(std::uint8_t* plane0, std::uint8_t* plane1, std::uint8_t* plane2,
                          std::uint64_t n, simd::KernelSet set) {
    std::uint64_t i = 0;
    if (set == simd::KernelSet::Avx2) i = ycbcrToRgbPlanesAvx2(plane0, plane1, plane2, n);
    const __m128i zero = _mm_setzero_si128();
    const __m128i k42 = _mm_set1_epi16(42), k153 = _mm_set1_epi16(153);
    const __m128i k48 = _mm_set1_epi16(48), k100 = _mm_set1_epi16(100);
    const __m128i k4 = _mm_set1_epi16(4);
    const __m128i k96 = _mm_set1_epi16(96), k34784 = _mm_set1_epi16(static_cast<short>(34784));
    const __m128i k224 = _mm_set1_epi16(224), k223 = _mm_set1_epi16(223);
    const __m128i k277 = _mm_set1_epi16(277);
    // Eight pixels in 16-bit lanes: R, G, B before the clamp.
    const auto convert8 = [&](__m128i y, __m128i cb, __m128i cr, __m128i& r, __m128i& g,
                              __m128i& b) {
        const __m128i y42 = _mm_mullo_epi16(y, k42);
        const __m128i redPart = _mm_add_epi16(_mm_add_epi16(y42, _mm_mullo_epi16(cr, k153)), k96);
        const __m128i greenPart = _mm_add_epi16(
            _mm_sub_epi16(_mm_add_epi16(y42, _mm_mullo_epi16(cr, k48)), _mm_mullo_epi16(cb, k100)),
            k34784);
        const __m128i bluePart = _mm_add_epi16(_mm_add_epi16(y42, _mm_mullo_epi16(cb, k4)), k224);
        r = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(y, cr), _mm_srli_epi16(redPart, 8)), k223);
        g = _mm_add_epi16(_mm_sub_epi16(y, cr), _mm_srli_epi16(greenPart, 8));
        b = _mm_sub_epi16(
            _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(cb, cb)), _mm_srli_epi16(bluePart, 8)),
            k277);
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane0 + i));
        const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane1 + i));
        const __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane2 + i));
        __m128i rLo, gLo, bLo, rHi, gHi, bHi;
        convert8(_mm_unpacklo_epi8(y, zero), _mm_unpacklo_epi8(cb, zero),
                 _mm_unpacklo_epi8(cr, zero), rLo, gLo, bLo);
        convert8(_mm_unpackhi_epi8(y, zero), _mm_unpackhi_epi8(cb, zero),
                 _mm_unpackhi_epi8(cr, zero), rHi, gHi, bHi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane0 + i), _mm_packus_epi16(rLo, rHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane1 + i), _mm_packus_epi16(gLo, gHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plane2 + i), _mm_packus_epi16(bLo, bHi));
    }
    const auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    for (; i < n; ++i) {
        const int y = plane0[i];
        const int cb = plane1[i];
        const int cr = plane2[i];
        const auto redPart = static_cast<std::uint16_t>(42 * y + 153 * cr + 96);
        const auto greenPart = static_cast<std::uint16_t>(42 * y + 48 * cr - 100 * cb + 34784);
        const auto bluePart = static_cast<std::uint16_t>(42 * y + 4 * cb + 224);
        plane0[i] = clamp(static_cast<std::int16_t>(y + cr + (redPart >> 8) - 223));
        plane1[i] = clamp(static_cast<std::int16_t>(y - cr + (greenPart >> 8)));
        plane2[i] = clamp(static_cast<std::int16_t>(y + 2 * cb + (bluePart >> 8) - 277));
    }
}

}  // namespace qovaframekit
