// The byte and 16-bit transposes of the fast kernels, written once
// (transpose_steps.inc) over the lanes of two instruction sets:
//   simd::sse2   __m128i, the x86-64 baseline
//   simd::avx2   __m256i; every step works inside each 128-bit half, and
//                these functions carry their own target (call them only
//                from AVX2 code); the 32- and 64-bit unit transposes of
//                whole registers cross the halves; also the tiles'
//                two-row load and their unaligned 32-byte store
// A lane set is a namespace with Vec, unpackLo/unpackHi of 8-, 16-, 32-
// and 64-bit units and 16-bit shifts; the steps are included into each.
#pragma once

#include "platform/simd.h"

#if QFK_X86_64
#include <immintrin.h>

namespace qovaframekit::simd::sse2 {

#define QFK_LANES_FN [[gnu::always_inline]] inline

using Vec = __m128i;
QFK_LANES_FN Vec unpackLo8(Vec a, Vec b) {
    return _mm_unpacklo_epi8(a, b);
}
QFK_LANES_FN Vec unpackHi8(Vec a, Vec b) {
    return _mm_unpackhi_epi8(a, b);
}
QFK_LANES_FN Vec unpackLo16(Vec a, Vec b) {
    return _mm_unpacklo_epi16(a, b);
}
QFK_LANES_FN Vec unpackHi16(Vec a, Vec b) {
    return _mm_unpackhi_epi16(a, b);
}
QFK_LANES_FN Vec unpackLo32(Vec a, Vec b) {
    return _mm_unpacklo_epi32(a, b);
}
QFK_LANES_FN Vec unpackHi32(Vec a, Vec b) {
    return _mm_unpackhi_epi32(a, b);
}
QFK_LANES_FN Vec unpackLo64(Vec a, Vec b) {
    return _mm_unpacklo_epi64(a, b);
}
QFK_LANES_FN Vec unpackHi64(Vec a, Vec b) {
    return _mm_unpackhi_epi64(a, b);
}
QFK_LANES_FN Vec shiftLeft16By8(Vec a) {
    return _mm_slli_epi16(a, 8);
}
QFK_LANES_FN Vec shiftRight16By8(Vec a) {
    return _mm_srli_epi16(a, 8);
}
QFK_LANES_FN Vec bitOr(Vec a, Vec b) {
    return _mm_or_si128(a, b);
}

#include "platform/transpose_steps.inc"

#undef QFK_LANES_FN

}  // namespace qovaframekit::simd::sse2

namespace qovaframekit::simd::avx2 {

#define QFK_LANES_FN __attribute__((target("avx2"), always_inline)) inline

using Vec = __m256i;
QFK_LANES_FN Vec unpackLo8(Vec a, Vec b) {
    return _mm256_unpacklo_epi8(a, b);
}
QFK_LANES_FN Vec unpackHi8(Vec a, Vec b) {
    return _mm256_unpackhi_epi8(a, b);
}
QFK_LANES_FN Vec unpackLo16(Vec a, Vec b) {
    return _mm256_unpacklo_epi16(a, b);
}
QFK_LANES_FN Vec unpackHi16(Vec a, Vec b) {
    return _mm256_unpackhi_epi16(a, b);
}
QFK_LANES_FN Vec unpackLo32(Vec a, Vec b) {
    return _mm256_unpacklo_epi32(a, b);
}
QFK_LANES_FN Vec unpackHi32(Vec a, Vec b) {
    return _mm256_unpackhi_epi32(a, b);
}
QFK_LANES_FN Vec unpackLo64(Vec a, Vec b) {
    return _mm256_unpacklo_epi64(a, b);
}
QFK_LANES_FN Vec unpackHi64(Vec a, Vec b) {
    return _mm256_unpackhi_epi64(a, b);
}
QFK_LANES_FN Vec shiftLeft16By8(Vec a) {
    return _mm256_slli_epi16(a, 8);
}
QFK_LANES_FN Vec shiftRight16By8(Vec a) {
    return _mm256_srli_epi16(a, 8);
}
QFK_LANES_FN Vec bitOr(Vec a, Vec b) {
    return _mm256_or_si256(a, b);
}

#include "platform/transpose_steps.inc"

// Across both halves: 8 x 8 32-bit units, afterwards r[j] holds unit j of
// the rows, in order.
QFK_LANES_FN void transpose8x8Dwords(Vec (&r)[8]) {
    const __m256i a0 = _mm256_unpacklo_epi32(r[0], r[1]);  // a0 b0 a1 b1 | a4 b4 a5 b5
    const __m256i a1 = _mm256_unpackhi_epi32(r[0], r[1]);  // a2 b2 a3 b3 | a6 b6 a7 b7
    const __m256i a2 = _mm256_unpacklo_epi32(r[2], r[3]);
    const __m256i a3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i a4 = _mm256_unpacklo_epi32(r[4], r[5]);
    const __m256i a5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i a6 = _mm256_unpacklo_epi32(r[6], r[7]);
    const __m256i a7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i b0 = _mm256_unpacklo_epi64(a0, a2);  // a0 b0 c0 d0 | a4 b4 c4 d4
    const __m256i b1 = _mm256_unpackhi_epi64(a0, a2);  // a1 .. d1 | a5 .. d5
    const __m256i b2 = _mm256_unpacklo_epi64(a1, a3);
    const __m256i b3 = _mm256_unpackhi_epi64(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi64(a4, a6);  // e0 f0 g0 h0 | e4 .. h4
    const __m256i b5 = _mm256_unpackhi_epi64(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi64(a5, a7);
    const __m256i b7 = _mm256_unpackhi_epi64(a5, a7);
    r[0] = _mm256_permute2x128_si256(b0, b4, 0x20);
    r[1] = _mm256_permute2x128_si256(b1, b5, 0x20);
    r[2] = _mm256_permute2x128_si256(b2, b6, 0x20);
    r[3] = _mm256_permute2x128_si256(b3, b7, 0x20);
    r[4] = _mm256_permute2x128_si256(b0, b4, 0x31);
    r[5] = _mm256_permute2x128_si256(b1, b5, 0x31);
    r[6] = _mm256_permute2x128_si256(b2, b6, 0x31);
    r[7] = _mm256_permute2x128_si256(b3, b7, 0x31);
}

// 4 x 4 64-bit units, the same way.
QFK_LANES_FN void transpose4x4Qwords(Vec (&r)[4]) {
    const __m256i a0 = _mm256_unpacklo_epi64(r[0], r[1]);  // a0 b0 | a2 b2
    const __m256i a1 = _mm256_unpackhi_epi64(r[0], r[1]);  // a1 b1 | a3 b3
    const __m256i a2 = _mm256_unpacklo_epi64(r[2], r[3]);
    const __m256i a3 = _mm256_unpackhi_epi64(r[2], r[3]);
    r[0] = _mm256_permute2x128_si256(a0, a2, 0x20);
    r[1] = _mm256_permute2x128_si256(a1, a3, 0x20);
    r[2] = _mm256_permute2x128_si256(a0, a2, 0x31);
    r[3] = _mm256_permute2x128_si256(a1, a3, 0x31);
}

// 16 bytes at `low` and 16 at `high` as the low and high half: two rows
// of a tile side by side, as the in-half transposes take them.
QFK_LANES_FN Vec loadHalves(const unsigned char* low, const unsigned char* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// 32 bytes to `p`, unaligned.
QFK_LANES_FN void store32(unsigned char* p, Vec v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

#undef QFK_LANES_FN

}  // namespace qovaframekit::simd::avx2

#endif  // QFK_X86_64
