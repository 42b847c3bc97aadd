// The byte and 16-bit transposes of the fast kernels, written once
// (transpose_steps.inc) over the lanes of two instruction sets:
//   simd::sse2   __m128i, the x86-64 baseline
//   simd::avx2   __m256i; every step works inside each 128-bit half, and
//                these functions carry their own target (call them only
//                from AVX2 code)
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

#undef QFK_LANES_FN

}  // namespace qovaframekit::simd::avx2

#endif  // QFK_X86_64
