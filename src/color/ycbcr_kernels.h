// Plane kernels of the color space step, pixel by pixel with the formulas
// of color/ycbcr.h. YCbCr to RGB also comes rearranged (...Fast: every
// intermediate fits a 16-bit lane, eight pixels per vector instead of four)
// beside its plain reference (...Scalar); both give the same bytes for
// every input, and the tests hold them to it.
//
// All kernels read the three samples of pixel i before writing any of its
// outputs, so they work in place on the working buffer's planes.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "platform/simd.h"

namespace qovaframekit {

void ycbcrToRgbPlanesScalar(std::uint8_t* plane0, std::uint8_t* plane1, std::uint8_t* plane2,
                            std::uint64_t n);
/// AVX2 for the bulk when `set` has it, SSE2 otherwise.
void ycbcrToRgbPlanesFast(std::uint8_t* plane0, std::uint8_t* plane1, std::uint8_t* plane2,
                          std::uint64_t n, simd::KernelSet set = simd::kernelSet());
void rgbToYcbcrPlanes(std::uint8_t* plane0, std::uint8_t* plane1, std::uint8_t* plane2,
                      std::uint64_t n);

// The AVX2 arithmetic of ycbcrToRgbPlanesFast, for kernels that produce Y,
// Cb, Cr in registers (the fused YCbCr deliveries). The multiples of 256
// come out of the coefficients; the remainder's floor-shift is exact
// because the multiple adds whole units after the shift:
//
//   (298 Y + 409 Cr - 56992) >> 8 = Y + Cr + ((42 Y + 153 Cr + 96) >> 8) - 223
//   (298 Y - 100 Cb - 208 Cr + 34784) >> 8
//                                 = Y - Cr + ((42 Y + 48 Cr - 100 Cb + 34784) >> 8)
//   (298 Y + 516 Cb - 70688) >> 8 = Y + 2 Cb + ((42 Y + 4 Cb + 224) >> 8) - 277
//
// Over 0..255 the shifted terms stay within 0..49821, 9284..57734 and
// 224..11954 (unsigned 16 bits, taken by a logical shift); the sums within
// -277..534 (signed 16 bits); the saturating pack is the clamp to 0..255.

/// The constants of the AVX2 conversions, in registers. GCC turns a 16-bit
/// multiply by a known constant into chains of shifts and adds (five to
/// seven instructions for 42 or 153 instead of one vpmullw); the empty asm
/// statements hide the values, so every product stays one multiply.
struct YcbcrToRgbConstantsAvx2 {
    __m256i k42, k153, k48, k100, k96, k34784, k224, k223, k277;

    __attribute__((target("avx2"), always_inline)) YcbcrToRgbConstantsAvx2()
        : k42(_mm256_set1_epi16(42)),
          k153(_mm256_set1_epi16(153)),
          k48(_mm256_set1_epi16(48)),
          k100(_mm256_set1_epi16(100)),
          k96(_mm256_set1_epi16(96)),
          k34784(_mm256_set1_epi16(static_cast<short>(34784))),
          k224(_mm256_set1_epi16(224)),
          k223(_mm256_set1_epi16(223)),
          k277(_mm256_set1_epi16(277)) {
        __asm__("" : "+x"(k42), "+x"(k153), "+x"(k48), "+x"(k100));
    }
};

/// The conversion, pixel by pixel. Construct once outside the loop.
struct YcbcrToRgbAvx2 : YcbcrToRgbConstantsAvx2 {
    __attribute__((target("avx2"), always_inline)) YcbcrToRgbAvx2() : YcbcrToRgbConstantsAvx2() {}

    /// Sixteen pixels in 16-bit lanes: R, G, B before the clamp.
    __attribute__((target("avx2"), always_inline)) void convert16(const __m256i& y,
                                                                  const __m256i& cb,
                                                                  const __m256i& cr, __m256i& r,
                                                                  __m256i& g, __m256i& b) const {
        const __m256i y42 = _mm256_mullo_epi16(y, k42);
        const __m256i redPart =
            _mm256_add_epi16(_mm256_add_epi16(y42, _mm256_mullo_epi16(cr, k153)), k96);
        const __m256i greenPart =
            _mm256_add_epi16(_mm256_sub_epi16(_mm256_add_epi16(y42, _mm256_mullo_epi16(cr, k48)),
                                              _mm256_mullo_epi16(cb, k100)),
                             k34784);
        const __m256i bluePart =
            _mm256_add_epi16(_mm256_add_epi16(y42, _mm256_slli_epi16(cb, 2)), k224);
        r = _mm256_sub_epi16(
            _mm256_add_epi16(_mm256_add_epi16(y, cr), _mm256_srli_epi16(redPart, 8)), k223);
        g = _mm256_add_epi16(_mm256_sub_epi16(y, cr), _mm256_srli_epi16(greenPart, 8));
        b = _mm256_sub_epi16(_mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(cb, cb)),
                                              _mm256_srli_epi16(bluePart, 8)),
                             k277);
    }

    /// 32 pixels of 8-bit Y, Cb, Cr into 8-bit R, G, B, byte i of each
    /// output being pixel i. Unpacking and packing both work within each
    /// 128-bit half, so the pack puts every pixel back in its place.
    __attribute__((target("avx2"), always_inline)) void convert32(const __m256i& y,
                                                                  const __m256i& cb,
                                                                  const __m256i& cr, __m256i& r,
                                                                  __m256i& g, __m256i& b) const {
        const __m256i zero = _mm256_setzero_si256();
        __m256i rLo, gLo, bLo, rHi, gHi, bHi;
        convert16(_mm256_unpacklo_epi8(y, zero), _mm256_unpacklo_epi8(cb, zero),
                  _mm256_unpacklo_epi8(cr, zero), rLo, gLo, bLo);
        convert16(_mm256_unpackhi_epi8(y, zero), _mm256_unpackhi_epi8(cb, zero),
                  _mm256_unpackhi_epi8(cr, zero), rHi, gHi, bHi);
        r = _mm256_packus_epi16(rLo, rHi);
        g = _mm256_packus_epi16(gLo, gHi);
        b = _mm256_packus_epi16(bLo, bHi);
    }
};

/// The same arithmetic split at the chroma: everything that depends on Cb
/// and Cr alone is worked out once per chroma sample (Terms) and serves
/// every pixel that shares it, two or four in a row and the row below in
/// 4:2:0. Per pixel, with the terms t (additions wrap in 16 bits exactly
/// as in YcbcrToRgbAvx2, whose sums they regroup):
///
///   R = Y + (Cr - 223)  + ((42 Y + (153 Cr + 96)) >> 8)
///   G = Y - Cr          + ((42 Y + (48 Cr - 100 Cb + 34784)) >> 8)
///   B = Y + (2 Cb - 277) + ((42 Y + (4 Cb + 224)) >> 8)
struct YcbcrToRgbSharedChromaAvx2 : YcbcrToRgbConstantsAvx2 {
    struct Terms {
        __m256i red, redBase, green, cr, blue, blueBase;
    };

    __attribute__((target("avx2"), always_inline)) YcbcrToRgbSharedChromaAvx2()
        : YcbcrToRgbConstantsAvx2() {}

    /// Cb and Cr in 16-bit lanes (0..255), one lane per chroma sample.
    __attribute__((target("avx2"), always_inline)) Terms terms(const __m256i& cb,
                                                               const __m256i& cr) const {
        Terms t;
        t.red = _mm256_add_epi16(_mm256_mullo_epi16(cr, k153), k96);
        t.redBase = _mm256_sub_epi16(cr, k223);
        t.green = _mm256_add_epi16(
            _mm256_sub_epi16(_mm256_mullo_epi16(cr, k48), _mm256_mullo_epi16(cb, k100)), k34784);
        t.cr = cr;
        t.blue = _mm256_add_epi16(_mm256_slli_epi16(cb, 2), k224);
        t.blueBase = _mm256_sub_epi16(_mm256_add_epi16(cb, cb), k277);
        return t;
    }

    /// One plane of the conversion (0 R, 1 G, 2 B) from Y and 42 Y in
    /// 16-bit lanes, before the clamp; kernels that finish one output plane
    /// before they start the next call it directly.
    __attribute__((target("avx2"), always_inline)) static __m256i channel(int plane,
                                                                          const __m256i& y,
                                                                          const __m256i& y42,
                                                                          const Terms& t) {
        switch (plane) {
            case 0:
                return _mm256_add_epi16(_mm256_add_epi16(y, t.redBase),
                                        _mm256_srli_epi16(_mm256_add_epi16(y42, t.red), 8));
            case 1:
                return _mm256_add_epi16(_mm256_sub_epi16(y, t.cr),
                                        _mm256_srli_epi16(_mm256_add_epi16(y42, t.green), 8));
            default:
                return _mm256_add_epi16(_mm256_add_epi16(y, t.blueBase),
                                        _mm256_srli_epi16(_mm256_add_epi16(y42, t.blue), 8));
        }
    }

    /// Sixteen pixels of Y in 16-bit lanes, lane i using the chroma of
    /// lane i of `t`: R, G, B before the clamp.
    __attribute__((target("avx2"), always_inline)) void convert16(const __m256i& y, const Terms& t,
                                                                  __m256i& r, __m256i& g,
                                                                  __m256i& b) const {
        const __m256i y42 = _mm256_mullo_epi16(y, k42);
        r = channel(0, y, y42, t);
        g = channel(1, y, y42, t);
        b = channel(2, y, y42, t);
    }

    /// 32 bytes of Y whose 16-bit lane i holds the two pixels of chroma
    /// lane i of `t` (low byte first). Out: R, G, B bytes, in each 128-bit
    /// half the eight first pixels of its lanes, then the eight second ones.
    __attribute__((target("avx2"), always_inline)) void convertPairs(const __m256i& yPairs,
                                                                     const Terms& t, __m256i& r,
                                                                     __m256i& g, __m256i& b) const {
        __m256i r0, g0, b0, r1, g1, b1;
        convert16(_mm256_and_si256(yPairs, _mm256_set1_epi16(0xFF)), t, r0, g0, b0);
        convert16(_mm256_srli_epi16(yPairs, 8), t, r1, g1, b1);
        r = _mm256_packus_epi16(r0, r1);
        g = _mm256_packus_epi16(g0, g1);
        b = _mm256_packus_epi16(b0, b1);
    }
};

/// Sixteen 16-bit lanes of one value (value taken modulo 2^16), for
/// vector constants kept in memory.
struct Lanes16 {
    alignas(32) std::int16_t lane[16];
};
constexpr Lanes16 lanes16(int value) {
    Lanes16 l{};
    for (auto& each : l.lane) each = static_cast<std::int16_t>(value);
    return l;
}

/// The same conversion for kernels that hold chroma in the high byte of a
/// 16-bit lane (Cb << 8, Cr << 8: a packed 4:2:2 unit after one mask or
/// shift) and finish one output plane before the next. Each numerator
/// 298 Y + K is even or only its floor over 2 matters, so it is halved:
///
///   floor((298 Y + K) / 256) = floor((149 Y + floor(K / 2)) / 128)
///
/// and the luma term is worked out once per pixel as A = 149 Y - 8192:
///
///   R = sat16(A + kR) >> 7         kR = floor(409 Cr / 2) - 20304
///   G = sat16(A + kG) >> 7         kG = 25584 - 50 Cb - 104 Cr
///   B = ((A + (2 Cb - 18960)) >> 7) + (2 Cb - 64)
///
/// with arithmetic shifts. A lies in -8192..29803, kR in -20304..31843 and
/// kG in -13686..25584, all signed 16 bits. The true sums A + kR = 149 Y +
/// floor(409 Cr / 2) - 28496 and A + kG = 149 Y - 50 Cb - 104 Cr + 17392
/// never fall below -32768 but may pass 32767; the saturating addition
/// stops them at 32767, whose shift (255) the saturating pack clamps like
/// any larger value. B keeps the multiple of 128 in 258 Cb outside the
/// shift: floor((149 Y + 258 Cb - 35344) / 128) = floor((149 Y + 2 Cb -
/// 27152) / 128) + 2 Cb - 64, where 149 Y + 2 Cb - 27152 lies in
/// -27152..11353. The results before the pack stay within -277..534.
///
/// The chroma products come from the high multiply of Cb << 8 or Cr << 8:
/// floor(409 Cr / 2) by 52352 (409 * 128), 104 Cr by 26624, 50 Cb by 12800,
/// and 2 Cb is (Cb << 8) >> 7. Per pixel: one multiply, one subtraction,
/// then an addition and a shift per plane and one addition more for B,
/// eight operations where Y + ((21 Y + k) >> 7) per plane takes ten.
struct YcbcrToRgbScaledLumaAvx2 {
    struct Terms {
        __m256i red, green, blueInner, blueOuter;
    };

    /// The constants stay in memory behind a pointer the compiler cannot
    /// see through: every use is a memory operand (no register held for
    /// it), and no multiply by a known constant turns into shifts and adds.
    __attribute__((target("avx2"), always_inline)) YcbcrToRgbScaledLumaAvx2() : k_(kConstants) {
        __asm__("" : "+r"(k_));
    }

    /// Cb << 8 and Cr << 8 in 16-bit lanes, one lane per chroma sample.
    __attribute__((target("avx2"), always_inline)) Terms terms(const __m256i& cbHigh,
                                                               const __m256i& crHigh) const {
        Terms t;
        t.red = _mm256_sub_epi16(_mm256_mulhi_epu16(crHigh, k(k409Half)), k(k20304));
        t.green = _mm256_sub_epi16(_mm256_sub_epi16(k(k25584), _mm256_mulhi_epu16(cbHigh, k(k50))),
                                   _mm256_mulhi_epu16(crHigh, k(k104)));
        const __m256i twoCb = _mm256_srli_epi16(cbHigh, 7);
        t.blueInner = _mm256_sub_epi16(twoCb, k(k18960));
        t.blueOuter = _mm256_sub_epi16(twoCb, k(k64));
        return t;
    }

    /// A = 149 Y - 8192 from Y in 16-bit lanes.
    __attribute__((target("avx2"), always_inline)) __m256i scaledLuma(const __m256i& y) const {
        return _mm256_sub_epi16(_mm256_mullo_epi16(y, k(k149)), k(k8192));
    }
    /// The same from Y in the high byte of each lane (the low byte any
    /// other sample): the high multiply of Y << 8 by 149 << 8 is 149 Y, and
    /// the mask takes no shift unit.
    __attribute__((target("avx2"), always_inline)) __m256i scaledLumaOfHighByte(
        const __m256i& lanes) const {
        const __m256i yHigh =
            _mm256_and_si256(lanes, _mm256_set1_epi16(static_cast<short>(0xFF00)));
        return _mm256_sub_epi16(_mm256_mulhi_epu16(yHigh, k(k149High)), k(k8192));
    }

    /// One plane (0 R, 1 G, 2 B) from A, before the clamp.
    __attribute__((target("avx2"), always_inline)) static __m256i channel(int plane,
                                                                          const __m256i& a,
                                                                          const Terms& t) {
        switch (plane) {
            case 0:
                return _mm256_srai_epi16(_mm256_adds_epi16(a, t.red), 7);
            case 1:
                return _mm256_srai_epi16(_mm256_adds_epi16(a, t.green), 7);
            default:
                return _mm256_add_epi16(_mm256_srai_epi16(_mm256_add_epi16(a, t.blueInner), 7),
                                        t.blueOuter);
        }
    }

private:
    enum Constant {
        k149,
        k149High,
        k8192,
        k409Half,
        k20304,
        k25584,
        k50,
        k104,
        k18960,
        k64,
        kCount
    };
    static constexpr Lanes16 kConstants[kCount] = {
        lanes16(149),   lanes16(149 << 8), lanes16(8192),  lanes16(52352), lanes16(20304),
        lanes16(25584), lanes16(12800),    lanes16(26624), lanes16(18960), lanes16(64)};
    __attribute__((target("avx2"), always_inline)) __m256i k(Constant c) const {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(k_[c].lane));
    }
    const Lanes16* k_;
};

}  // namespace qovaframekit
