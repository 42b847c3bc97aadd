// 8 x 8 tiles of 16-bit samples in SSE2 registers (the x86-64 baseline),
// shared by the wide-sample and the packed 12-bit column-major deliveries.
#pragma once

#include <emmintrin.h>

namespace qovaframekit::mono {

// 16-bit lanes with their two bytes exchanged: 0x1234 -> 0x3412.
inline __m128i swap16(__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Rows r0..r7 of eight 16-bit samples each in, columns out:
//   r0 = a0 a1 .. a7          c0 = a0 b0 .. h0
//   r1 = b0 b1 .. b7   ->     c1 = a1 b1 .. h1
//   ..                        ..
// in three rounds of interleaving (16-bit, 32-bit, 64-bit units).
inline void transpose8x16(__m128i (&r)[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);  // a0 b0 a1 b1 a2 b2 a3 b3
    const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);  // a4 b4 .. a7 b7
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);  // a0 b0 c0 d0 a1 b1 c1 d1
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);  // a2 b2 c2 d2 a3 b3 c3 d3
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);  // a4 .. d5
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);  // a6 .. d7
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);  // e0 f0 g0 h0 e1 f1 g1 h1
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);  // a0 .. h0
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace qovaframekit::mono
