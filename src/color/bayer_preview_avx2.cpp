// The AVX2 rows of the row-major Bayer preview (bayer_preview.h). A step
// takes 2L pixels from x (x even) as L even and L odd lanes: a load of the
// row at pixel p gives pixels p + 2k (even lanes, the low half of each
// 16- or 32-bit lane) and p + 2k + 1 (odd). With loads at x - 2, x and
// x + 2 (A, B, C):
//
//   even pixel x + 2k   C = even(B)  H1 = odd(A) + odd(B)    H2 = even(A) + even(C)
//   odd pixel x + 2k+1  C = odd(B)   H1 = even(B) + even(C)  H2 = odd(A) + odd(C)
//
// and alike for the rows one above and below (V1, D) and two (V2). Each
// pixel then needs only the two sums of its own phase. Even and odd
// results are packed with unsigned saturation (the clamp to 0 .. 255) and
// shuffled back into pixel order.
#include "color/bayer_preview.h"

#if QFK_X86_64
#include <immintrin.h>

#include <algorithm>

#include "color/bayer_util.h"

namespace BayerUtil::preview {
namespace {

#define QFK_AVX2 __attribute__((target("avx2"), always_inline)) static inline

// 8-bit samples in 16-bit lanes: 32 pixels a step; sums fit int16.
struct Lanes8 {
    using Sample = std::uint8_t;
    static constexpr std::size_t kPixels = 32;
    QFK_AVX2 __m256i load(const Sample* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    QFK_AVX2 __m256i even(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi16(0x00FF)); }
    QFK_AVX2 __m256i odd(__m256i v) { return _mm256_srli_epi16(v, 8); }
    QFK_AVX2 __m256i add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
    QFK_AVX2 __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
    template <int N>
    QFK_AVX2 __m256i shl(__m256i a) {
        return _mm256_slli_epi16(a, N);
    }
    // max(s, 0) >> 4 up to the saturation of the pack; c as it is.
    QFK_AVX2 __m256i sum(__m256i s, __m128i) { return _mm256_srai_epi16(s, 4); }
    QFK_AVX2 __m256i own(__m256i c, __m128i) { return c; }
    // packus: [e0-7 o0-7 | e8-15 o8-15], then e0 o0 e1 o1 .. in each half.
    QFK_AVX2 void store(std::uint8_t* out, __m256i e, __m256i o) {
        const __m256i order =
            _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2,
                             10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_packus_epi16(e, o), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    }
};

// 16-bit samples in 32-bit lanes: 16 pixels a step.
struct Lanes16 {
    using Sample = std::uint16_t;
    static constexpr std::size_t kPixels = 16;
    QFK_AVX2 __m256i load(const Sample* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    QFK_AVX2 __m256i even(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)); }
    QFK_AVX2 __m256i odd(__m256i v) { return _mm256_srli_epi32(v, 16); }
    QFK_AVX2 __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
    QFK_AVX2 __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
    template <int N>
    QFK_AVX2 __m256i shl(__m256i a) {
        return _mm256_slli_epi32(a, N);
    }
    // s >> (bits - 4), arithmetic; the packs clamp it to 0 .. 255. With
    // every sample below 2^bits, |s| <= 28 * (2^bits - 1), so the shifted
    // sum stays below 2^15 and the signed 16 -> 8 pack sees it as it is.
    QFK_AVX2 __m256i sum(__m256i s, __m128i shifts) { return _mm256_sra_epi32(s, shifts); }
    QFK_AVX2 __m256i own(__m256i c, __m128i shifts) {
        return _mm256_srl_epi32(c, _mm_srli_si128(shifts, 8));
    }
    // packus 32 -> 16: [e0-3 o0-3 | e4-7 o4-7]; 16 -> 8 keeps the low 8
    // bytes of each half; then e0 o0 .. e3 o3 in each, and the halves side
    // by side.
    QFK_AVX2 void store(std::uint8_t* out, __m256i e, __m256i o) {
        const __m256i words = _mm256_packus_epi32(e, o);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m256i order =
            _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6,
                             3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
        const __m256i pixels = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(bytes, order), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(pixels));
    }
};

#undef QFK_AVX2

// The terms of one parity of the step's pixels.
struct Terms {
    __m256i c, h1, h2, v1, v2, d;
};

// The red, green and blue lanes of pixels of phase P.
template <class V, int P>
__attribute__((target("avx2"), always_inline)) inline void channels(const Terms& t, __m128i shifts,
                                                                    __m256i* red, __m256i* green,
                                                                    __m256i* blue) {
    const __m256i c8 = V::template shl<3>(t.c);
    if constexpr (P == PHASE_GREEN_RED_ROW || P == PHASE_GREEN_BLUE_ROW) {
        const __m256i base = V::sub(V::add(c8, V::template shl<1>(t.c)), V::template shl<1>(t.d));
        const __m256i fromRow = V::sum(
            V::add(V::sub(V::add(base, V::template shl<3>(t.h1)), V::template shl<1>(t.h2)), t.v2),
            shifts);
        const __m256i fromColumn = V::sum(
            V::add(V::sub(V::add(base, V::template shl<3>(t.v1)), V::template shl<1>(t.v2)), t.h2),
            shifts);
        *red = P == PHASE_GREEN_RED_ROW ? fromRow : fromColumn;
        *green = V::own(t.c, shifts);
        *blue = P == PHASE_GREEN_RED_ROW ? fromColumn : fromRow;
    } else {
        const __m256i axial = V::add(t.h2, t.v2);
        const __m256i greenSum = V::sum(
            V::sub(V::add(c8, V::template shl<2>(V::add(t.h1, t.v1))), V::template shl<1>(axial)),
            shifts);
        const __m256i opposite =
            V::sum(V::sub(V::add(V::add(c8, V::template shl<2>(t.c)), V::template shl<2>(t.d)),
                          V::add(V::template shl<1>(axial), axial)),
                   shifts);
        *red = P == PHASE_RED ? V::own(t.c, shifts) : opposite;
        *green = greenSum;
        *blue = P == PHASE_RED ? opposite : V::own(t.c, shifts);
    }
}

template <class V, int PE, int PO>
__attribute__((target("avx2"))) std::size_t rows(const RowWindow<typename V::Sample>& window,
                                                 std::size_t width, int bits, std::uint8_t* red,
                                                 std::uint8_t* green, std::uint8_t* blue) {
    constexpr std::size_t step = V::kPixels;
    if (width < step) return 0;
    using Sample = typename V::Sample;
    // Low quadword: the shift of a sum; high: that of an own sample.
    const __m128i shifts = _mm_set_epi64x(bits - 8, bits - 4);
    const Sample* above2 = window.rows[0];
    const Sample* above1 = window.rows[1];
    const Sample* row = window.rows[2];
    const Sample* below1 = window.rows[3];
    const Sample* below2 = window.rows[4];
    const std::size_t last = (width - step) & ~std::size_t{1};
    for (std::size_t x = 0;;) {
        // Padded index x is pixel x - 2.
        const __m256i a = V::load(row + x);
        const __m256i b = V::load(row + x + 2);
        const __m256i cNext = V::load(row + x + 4);
        const __m256i aUp = V::load(above1 + x);
        const __m256i bUp = V::load(above1 + x + 2);
        const __m256i cUp = V::load(above1 + x + 4);
        const __m256i aDown = V::load(below1 + x);
        const __m256i bDown = V::load(below1 + x + 2);
        const __m256i cDown = V::load(below1 + x + 4);
        const __m256i up2 = V::load(above2 + x + 2);
        const __m256i down2 = V::load(below2 + x + 2);
        // Vertical pairs of the rows one above and below, by pixel.
        const __m256i pairAOdd = V::add(V::odd(aUp), V::odd(aDown));     // x + 2k - 1
        const __m256i pairBEven = V::add(V::even(bUp), V::even(bDown));  // x + 2k
        const __m256i pairBOdd = V::add(V::odd(bUp), V::odd(bDown));     // x + 2k + 1
        const __m256i pairCEven = V::add(V::even(cUp), V::even(cDown));  // x + 2k + 2
        const Terms evenTerms{
            V::even(b), V::add(V::odd(a), V::odd(b)),         V::add(V::even(a), V::even(cNext)),
            pairBEven,  V::add(V::even(up2), V::even(down2)), V::add(pairAOdd, pairBOdd)};
        const Terms oddTerms{
            V::odd(b), V::add(V::even(b), V::even(cNext)), V::add(V::odd(a), V::odd(cNext)),
            pairBOdd,  V::add(V::odd(up2), V::odd(down2)), V::add(pairBEven, pairCEven)};
        __m256i redEven, greenEven, blueEven, redOdd, greenOdd, blueOdd;
        channels<V, PE>(evenTerms, shifts, &redEven, &greenEven, &blueEven);
        channels<V, PO>(oddTerms, shifts, &redOdd, &greenOdd, &blueOdd);
        V::store(red + x, redEven, redOdd);
        V::store(green + x, greenEven, greenOdd);
        V::store(blue + x, blueEven, blueOdd);
        if (x == last) return x + step;
        x = std::min(x + step, last);
    }
}

template <class V>
std::size_t rowsFor(const RowWindow<typename V::Sample>& window, const RowPlan& plan,
                    std::size_t width, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue) {
    const int pair = 4 * plan.phaseEven + plan.phaseOdd;
    switch (pair) {
        case 4 * PHASE_RED + PHASE_GREEN_RED_ROW:
            return rows<V, PHASE_RED, PHASE_GREEN_RED_ROW>(window, width, plan.bits, red, green,
                                                           blue);
        case 4 * PHASE_GREEN_RED_ROW + PHASE_RED:
            return rows<V, PHASE_GREEN_RED_ROW, PHASE_RED>(window, width, plan.bits, red, green,
                                                           blue);
        case 4 * PHASE_BLUE + PHASE_GREEN_BLUE_ROW:
            return rows<V, PHASE_BLUE, PHASE_GREEN_BLUE_ROW>(window, width, plan.bits, red, green,
                                                             blue);
        case 4 * PHASE_GREEN_BLUE_ROW + PHASE_BLUE:
            return rows<V, PHASE_GREEN_BLUE_ROW, PHASE_BLUE>(window, width, plan.bits, red, green,
                                                             blue);
        default:
            return 0;  // not a row of a valid code: the plain loop
    }
}

}  // namespace

std::size_t rowRunsAvx2(const RowWindow<std::uint8_t>& window, const RowPlan& plan,
                        std::size_t width, std::uint8_t* red, std::uint8_t* green,
                        std::uint8_t* blue) {
    return rowsFor<Lanes8>(window, plan, width, red, green, blue);
}
std::size_t rowRunsAvx2(const RowWindow<std::uint16_t>& window, const RowPlan& plan,
                        std::size_t width, std::uint8_t* red, std::uint8_t* green,
                        std::uint8_t* blue) {
    return rowsFor<Lanes16>(window, plan, width, red, green, blue);
}

}  // namespace BayerUtil::preview

#endif  // QFK_X86_64
