// The fast demosaicing kernels: integer arithmetic, AVX2 or SSE2 for the
// bulk of every column and a scalar integer loop for the rest (and for a
// column too short for the vectors). Every weight is a multiple of 1/16, so
// s = 16 * v is exact (int16 for 8-bit samples, int32 for 16-bit). A task
// takes every other row of every other column; output k of a column reads
// fixed offsets from row i = 2k of the padded columns x - 2 .. x + 2, so
// unaligned loads bring the terms in even and odd lanes:
//
//            x-2   x-1    x    x+1   x+2
//   i-2                   V2
//   i-1            D      V1    D
//   i       H2     H1     C     H1    H2
//   i+1            D      V1    D
//   i+2                   V2
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "color/bayer_kernels.h"
#include "platform/simd.h"

#if QFK_X86_64
#include <immintrin.h>
#endif

namespace BayerUtil {
namespace {

template <typename T>
using Sum = std::conditional_t<sizeof(T) == 1, std::int16_t, std::int32_t>;

// One column of one task: the five padded columns at the task's first row,
// and the output planes at the element of that row.
template <typename T>
struct ColumnView {
    const T* left2;
    const T* left1;
    const T* center;
    const T* right1;
    const T* right2;
    T* red;
    T* green;
    T* blue;
    std::uint64_t outputs;      // rows of this task in the column
    std::ptrdiff_t nextColumn;  // elements to the task's next column, 0 after the last
};

// The sums, s = 16 * v:
//
//   red/blue at green, from its row      16v = 10C + 8H1 - 2H2 - 2D + V2
//   red/blue at green, from its column   16v = 10C + 8V1 - 2V2 - 2D + H2
//   green at red/blue                    16v = 8C + 4(H1 + V1) - 2(H2 + V2)
//   blue at red, red at blue             16v = 12C + 4D - 3(H2 + V2)
//
// 8-bit sums lie in -3060 .. 7140 and fit int16; 16-bit sums lie within
// +-28 * 65535 and need int32. The store rule (the maximum, truncated, when
// v is not below (2^S - 1) / 2^(S - bits), else max(v, 0) truncated toward
// zero) is min(max(s, 0) >> 4, 2^bits - 1) for every s: the truncated
// maximum is 2^bits - 1, and trunc(v) <= 2^bits - 1 for 0 <= v below it.
template <typename S>
inline S clampSixteenths(S s, S maxOut) {
    return std::min(static_cast<S>(std::max(s, S{0}) >> 4), maxOut);
}

// The scalar integer loop: outputs first .. outputs - 1 of the column.
template <typename T, int P>
void integerRows(const ColumnView<T>& column, std::uint64_t first, Sum<T> maxOut) {
    using S = Sum<T>;
    const T* __restrict left2 = column.left2;
    const T* __restrict left1 = column.left1;
    const T* __restrict center = column.center;
    const T* __restrict right1 = column.right1;
    const T* __restrict right2 = column.right2;
    T* __restrict red = column.red;
    T* __restrict green = column.green;
    T* __restrict blue = column.blue;
    for (std::uint64_t k = first; k < column.outputs; ++k) {
        // Signed: i - 1 and i - 2 reach the padding in front of the column
        // without an unsigned wrap of the offset.
        const auto i = static_cast<std::ptrdiff_t>(2 * k);
        const S c = center[i];
        const S h1 = static_cast<S>(left1[i] + right1[i]);
        const S v1 = static_cast<S>(center[i - 1] + center[i + 1]);
        const S h2 = static_cast<S>(left2[i] + right2[i]);
        const S v2 = static_cast<S>(center[i - 2] + center[i + 2]);
        const S d = static_cast<S>(left1[i - 1] + left1[i + 1] + right1[i - 1] + right1[i + 1]);
        if constexpr (P == PHASE_GREEN_RED_ROW || P == PHASE_GREEN_BLUE_ROW) {
            const S fromRow = static_cast<S>(10 * c + 8 * h1 - 2 * h2 - 2 * d + v2);
            const S fromColumn = static_cast<S>(10 * c + 8 * v1 - 2 * v2 - 2 * d + h2);
            const T rowValue = static_cast<T>(clampSixteenths(fromRow, maxOut));
            const T columnValue = static_cast<T>(clampSixteenths(fromColumn, maxOut));
            red[i] = P == PHASE_GREEN_RED_ROW ? rowValue : columnValue;
            green[i] = center[i];
            blue[i] = P == PHASE_GREEN_RED_ROW ? columnValue : rowValue;
        } else {
            const S greenSum = static_cast<S>(8 * c + 4 * (h1 + v1) - 2 * (h2 + v2));
            const S oppositeSum = static_cast<S>(12 * c + 4 * d - 3 * (h2 + v2));
            const T greenValue = static_cast<T>(clampSixteenths(greenSum, maxOut));
            const T oppositeValue = static_cast<T>(clampSixteenths(oppositeSum, maxOut));
            red[i] = P == PHASE_RED ? center[i] : oppositeValue;
            green[i] = greenValue;
            blue[i] = P == PHASE_RED ? oppositeValue : center[i];
        }
    }
}

// The outputs are every other element of a column (the other rows belong
// to the task of the other row parity), so they are stored element by
// element; a full-width store would write that task's elements. Element
// stores at stride 2 from a 64-bit word of packed results:
//
//   8-bit:  word = [b7 b6 b5 b4 b3 b2 b1 b0]  ->  out[0] = b0, out[2] = b1 .. out[14] = b7
//   16-bit: word = [-- h1 -- h0] (two 32-bit lanes, value in the low half)
//                                              ->  out[0] = h0, out[2] = h1
//
// Two stores and one shift per pair of bytes (the low byte and the one above
// it, as x86 reaches them without a shift). The empty asm hides from the
// compiler that the word is the same register shifted, which would turn
// every store into a copy, a shift by 8 * lane and a store.
inline void storeEveryOther(std::uint8_t* out, std::uint64_t word) {
#pragma GCC unroll 4
    for (int pair = 0; pair < 4; ++pair) {
        out[4 * pair] = static_cast<std::uint8_t>(word);
        out[4 * pair + 2] = static_cast<std::uint8_t>(word >> 8);
        word >>= 16;
#if defined(__GNUC__)
        asm("" : "+r"(word));
#endif
    }
}
// 16-bit, packed: word = [h3 h2 h1 h0] -> out[0] = h0, out[2] = h1 .. out[6] = h3.
inline void storeFourEveryOther(std::uint16_t* out, std::uint64_t word) {
#pragma GCC unroll 4
    for (int lane = 0; lane < 4; ++lane) {
        out[2 * lane] = static_cast<std::uint16_t>(word);
        word >>= 16;
#if defined(__GNUC__)
        asm("" : "+r"(word));
#endif
    }
}
inline void storeEveryOther(std::uint16_t* out, std::uint64_t word) {
    out[0] = static_cast<std::uint16_t>(word);
    out[2] = static_cast<std::uint16_t>(word >> 32);
}

// The vector steps of one column. V supplies the lanes (SSE2 or AVX2, 8- or
// 16-bit samples): kOutputs results per step from loads of 2 * kOutputs
// samples. Returns the outputs done: all of them, or 0 when the column has
// fewer than kOutputs.
//
// The last step of a column starts at outputs - lanes, overlapping the one
// before it (those elements are written twice with the same value) rather
// than leaving up to lanes - 1 outputs to the scalar integer loop. Its loads
// reach row 2 * outputs + 1 of the task, which is at most the first sample
// of the next padded column (only in the V2-below load, an odd lane that is
// not used), and a center column is never the last padded one.
//
// Lane contents of the loads at row i = 2k of the task (P even lanes, Q odd):
//
//   load(center + i - 2)   [V2 above | V1 above] [C+2 .. ]   -> even: i-2, odd: i-1
//   load(center + i)       [C        | V1 below] ...         -> even: i,   odd: i+1
//   load(center + i + 2)   [V2 below | -       ] ...         -> even: i+2
//   load(side + i)         [H1 or H2 | D below ] ...         (left1, right1: D; left2, right2: H2)
//   load(side + i - 2)     [-        | D above ]
#define QFK_BAYER_VECTOR_STEPS(V, P, column, maxOut)                                             \
    do {                                                                                         \
        using Lanes = typename V::Lanes;                                                         \
        constexpr std::uint64_t lanes = V::kOutputs;                                             \
        if (column.outputs < lanes) return 0;                                                    \
        const Lanes maxLanes = V::splat(maxOut);                                                 \
        /* Locals: the byte stores may alias anything, the view too. */                          \
        const auto* __restrict left2 = column.left2;                                             \
        const auto* __restrict left1 = column.left1;                                             \
        const auto* __restrict center = column.center;                                           \
        const auto* __restrict right1 = column.right1;                                           \
        const auto* __restrict right2 = column.right2;                                           \
        auto* __restrict red = column.red;                                                       \
        auto* __restrict green = column.green;                                                   \
        auto* __restrict blue = column.blue;                                                     \
        const std::uint64_t outputs = column.outputs;                                            \
        const std::ptrdiff_t nextColumn = column.nextColumn;                                     \
        std::uint64_t k = 0;                                                                     \
        for (;;) {                                                                               \
            const auto i = static_cast<std::ptrdiff_t>(2 * k);                                   \
            if (nextColumn != 0) {                                                               \
                V::prefetchWrite(red + nextColumn + i);                                          \
                V::prefetchWrite(green + nextColumn + i);                                        \
                V::prefetchWrite(blue + nextColumn + i);                                         \
            }                                                                                    \
            const Lanes centerAt = V::load(center + i);                                          \
            const Lanes centerAbove = V::load(center + i - 2);                                   \
            const Lanes centerBelow = V::load(center + i + 2);                                   \
            const Lanes left1At = V::load(left1 + i);                                            \
            const Lanes left1Above = V::load(left1 + i - 2);                                     \
            const Lanes right1At = V::load(right1 + i);                                          \
            const Lanes right1Above = V::load(right1 + i - 2);                                   \
            const Lanes c = V::even(centerAt);                                                   \
            const Lanes h1 = V::add(V::even(left1At), V::even(right1At));                        \
            const Lanes v1 = V::add(V::odd(centerAt), V::odd(centerAbove));                      \
            const Lanes h2 = V::add(V::even(V::load(left2 + i)), V::even(V::load(right2 + i)));  \
            const Lanes v2 = V::add(V::even(centerAbove), V::even(centerBelow));                 \
            const Lanes d = V::add(V::add(V::odd(left1At), V::odd(left1Above)),                  \
                                   V::add(V::odd(right1At), V::odd(right1Above)));               \
            const Lanes c8 = V::template shl<3>(c);                                              \
            if constexpr (P == PHASE_GREEN_RED_ROW || P == PHASE_GREEN_BLUE_ROW) {               \
                const Lanes base =                                                               \
                    V::sub(V::add(c8, V::template shl<1>(c)), V::template shl<1>(d));            \
                const Lanes fromRow = V::add(                                                    \
                    V::sub(V::add(base, V::template shl<3>(h1)), V::template shl<1>(h2)), v2);   \
                const Lanes fromColumn = V::add(                                                 \
                    V::sub(V::add(base, V::template shl<3>(v1)), V::template shl<1>(v2)), h2);   \
                const Lanes rowValue = V::clamp(fromRow, maxLanes);                              \
                const Lanes columnValue = V::clamp(fromColumn, maxLanes);                        \
                const bool redRow = P == PHASE_GREEN_RED_ROW;                                    \
                V::store3(red + i, redRow ? rowValue : columnValue, green + i, c, blue + i,      \
                          redRow ? columnValue : rowValue);                                      \
            } else {                                                                             \
                const Lanes axial = V::add(h2, v2);                                              \
                const Lanes greenSum = V::sub(V::add(c8, V::template shl<2>(V::add(h1, v1))),    \
                                              V::template shl<1>(axial));                        \
                const Lanes oppositeSum =                                                        \
                    V::sub(V::add(V::add(c8, V::template shl<2>(c)), V::template shl<2>(d)),     \
                           V::add(V::template shl<1>(axial), axial));                            \
                const Lanes greenValue = V::clamp(greenSum, maxLanes);                           \
                const Lanes oppositeValue = V::clamp(oppositeSum, maxLanes);                     \
                const bool redSite = P == PHASE_RED;                                             \
                V::store3(red + i, redSite ? c : oppositeValue, green + i, greenValue, blue + i, \
                          redSite ? oppositeValue : c);                                          \
            }                                                                                    \
            if (k + lanes == outputs) break;                                                     \
            k = k + 2 * lanes <= outputs ? k + lanes : outputs - lanes;                          \
        }                                                                                        \
        return outputs;                                                                          \
    } while (false)

#if QFK_X86_64

// SSE2 (every x86-64 CPU): 8 outputs per step for 8-bit samples in int16
// lanes, 4 for 16-bit samples in int32 lanes.
struct Sse2Lanes8 {
    using Lanes = __m128i;
    using Sample = std::uint8_t;
    static constexpr std::uint64_t kOutputs = 8;
    static void prefetchWrite(const Sample* p) { __builtin_prefetch(p, 1, 3); }
    static __m128i load(const Sample* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static __m128i splat(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static __m128i even(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }
    static __m128i odd(__m128i v) { return _mm_srli_epi16(v, 8); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
    template <int N>
    static __m128i shl(__m128i a) {
        return _mm_slli_epi16(a, N);
    }
    static __m128i clamp(__m128i s, __m128i maxOut) {
        const __m128i positive = _mm_max_epi16(s, _mm_setzero_si128());
        return _mm_min_epi16(_mm_srai_epi16(positive, 4), maxOut);
    }
    // Lanes hold 0 .. 255: one pack gives a plane's 8 bytes in each half.
    static void store3(Sample* a, __m128i va, Sample* b, __m128i vb, Sample* c, __m128i vc) {
        const __m128i ab = _mm_packus_epi16(va, vb);
        const __m128i cc = _mm_packus_epi16(vc, vc);
        storeEveryOther(a, static_cast<std::uint64_t>(_mm_cvtsi128_si64(ab)));
        storeEveryOther(b,
                        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(ab, ab))));
        storeEveryOther(c, static_cast<std::uint64_t>(_mm_cvtsi128_si64(cc)));
    }
};

struct Sse2Lanes16 {
    using Lanes = __m128i;
    using Sample = std::uint16_t;
    static constexpr std::uint64_t kOutputs = 4;
    static void prefetchWrite(const Sample* p) { __builtin_prefetch(p, 1, 3); }
    static __m128i load(const Sample* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static __m128i splat(int v) { return _mm_set1_epi32(v); }
    static __m128i even(__m128i v) { return _mm_and_si128(v, _mm_set1_epi32(0xFFFF)); }
    static __m128i odd(__m128i v) { return _mm_srli_epi32(v, 16); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
    template <int N>
    static __m128i shl(__m128i a) {
        return _mm_slli_epi32(a, N);
    }
    // SSE2 has no 32-bit min and max: max(s, 0) clears negative lanes by
    // their sign, min selects maxOut where the value is greater.
    static __m128i clamp(__m128i s, __m128i maxOut) {
        const __m128i positive = _mm_andnot_si128(_mm_srai_epi32(s, 31), s);
        const __m128i value = _mm_srli_epi32(positive, 4);
        const __m128i above = _mm_cmpgt_epi32(value, maxOut);
        return _mm_or_si128(_mm_and_si128(above, maxOut), _mm_andnot_si128(above, value));
    }
    // Lanes hold 0 .. 65535 in their low halves.
    static void store(Sample* out, __m128i v) {
        storeEveryOther(out, static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)));
        storeEveryOther(out + 4,
                        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v))));
    }
    static void store3(Sample* a, __m128i va, Sample* b, __m128i vb, Sample* c, __m128i vc) {
        store(a, va);
        store(b, vb);
        store(c, vc);
    }
};

template <typename T>
using Sse2Lanes = std::conditional_t<sizeof(T) == 1, Sse2Lanes8, Sse2Lanes16>;

template <typename T, int P>
std::uint64_t sse2Rows(const ColumnView<T>& column, Sum<T> maxOut) {
    QFK_BAYER_VECTOR_STEPS(Sse2Lanes<T>, P, column, maxOut);
}

// AVX2: twice the lanes. 128-bit halves are packed in place, so each half
// of a packed register holds its own 8 (or 4) results per plane.
#define QFK_AVX2 __attribute__((target("avx2,prfchw"), always_inline)) static inline

struct Avx2Lanes8 {
    using Lanes = __m256i;
    using Sample = std::uint8_t;
    static constexpr std::uint64_t kOutputs = 16;
    QFK_AVX2 void prefetchWrite(const Sample* p) { __builtin_prefetch(p, 1, 3); }
    QFK_AVX2 __m256i load(const Sample* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    QFK_AVX2 __m256i splat(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    QFK_AVX2 __m256i even(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi16(0x00FF)); }
    QFK_AVX2 __m256i odd(__m256i v) { return _mm256_srli_epi16(v, 8); }
    QFK_AVX2 __m256i add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
    QFK_AVX2 __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
    template <int N>
    QFK_AVX2 __m256i shl(__m256i a) {
        return _mm256_slli_epi16(a, N);
    }
    QFK_AVX2 __m256i clamp(__m256i s, __m256i maxOut) {
        const __m256i positive = _mm256_max_epi16(s, _mm256_setzero_si256());
        return _mm256_min_epi16(_mm256_srai_epi16(positive, 4), maxOut);
    }
    // packus(a, b) = [a0-7 b0-7 | a8-15 b8-15]: quadwords 0 and 2 are a's,
    // 1 and 3 are b's.
    QFK_AVX2 void store3(Sample* a, __m256i va, Sample* b, __m256i vb, Sample* c, __m256i vc) {
        const __m256i ab = _mm256_packus_epi16(va, vb);
        const __m256i cc = _mm256_packus_epi16(vc, vc);
        const __m128i abLow = _mm256_castsi256_si128(ab);
        const __m128i abHigh = _mm256_extracti128_si256(ab, 1);
        storeEveryOther(a, static_cast<std::uint64_t>(_mm_cvtsi128_si64(abLow)));
        storeEveryOther(a + 16, static_cast<std::uint64_t>(_mm_cvtsi128_si64(abHigh)));
        storeEveryOther(b, static_cast<std::uint64_t>(_mm_extract_epi64(abLow, 1)));
        storeEveryOther(b + 16, static_cast<std::uint64_t>(_mm_extract_epi64(abHigh, 1)));
        storeEveryOther(c, static_cast<std::uint64_t>(_mm256_extract_epi64(cc, 0)));
        storeEveryOther(c + 16, static_cast<std::uint64_t>(_mm256_extract_epi64(cc, 2)));
    }
};

struct Avx2Lanes16 {
    using Lanes = __m256i;
    using Sample = std::uint16_t;
    static constexpr std::uint64_t kOutputs = 8;
    QFK_AVX2 void prefetchWrite(const Sample* p) { __builtin_prefetch(p, 1, 3); }
    QFK_AVX2 __m256i load(const Sample* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    QFK_AVX2 __m256i splat(int v) { return _mm256_set1_epi32(v); }
    QFK_AVX2 __m256i even(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)); }
    QFK_AVX2 __m256i odd(__m256i v) { return _mm256_srli_epi32(v, 16); }
    QFK_AVX2 __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
    QFK_AVX2 __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
    template <int N>
    QFK_AVX2 __m256i shl(__m256i a) {
        return _mm256_slli_epi32(a, N);
    }
    QFK_AVX2 __m256i clamp(__m256i s, __m256i maxOut) {
        const __m256i positive = _mm256_max_epi32(s, _mm256_setzero_si256());
        return _mm256_min_epi32(_mm256_srli_epi32(positive, 4), maxOut);
    }
    // Lanes hold 0 .. 65535 in their low halves. packus(a, b) = [a0-3 b0-3 |
    // a4-7 b4-7] as 16-bit values: quadwords 0 and 2 are a's, 1 and 3 b's.
    QFK_AVX2 void store3(Sample* a, __m256i va, Sample* b, __m256i vb, Sample* c, __m256i vc) {
        const __m256i ab = _mm256_packus_epi32(va, vb);
        const __m256i cc = _mm256_packus_epi32(vc, vc);
        const __m128i abLow = _mm256_castsi256_si128(ab);
        const __m128i abHigh = _mm256_extracti128_si256(ab, 1);
        storeFourEveryOther(a, static_cast<std::uint64_t>(_mm_cvtsi128_si64(abLow)));
        storeFourEveryOther(a + 8, static_cast<std::uint64_t>(_mm_cvtsi128_si64(abHigh)));
        storeFourEveryOther(b, static_cast<std::uint64_t>(_mm_extract_epi64(abLow, 1)));
        storeFourEveryOther(b + 8, static_cast<std::uint64_t>(_mm_extract_epi64(abHigh, 1)));
        storeFourEveryOther(c, static_cast<std::uint64_t>(_mm256_extract_epi64(cc, 0)));
        storeFourEveryOther(c + 8, static_cast<std::uint64_t>(_mm256_extract_epi64(cc, 2)));
    }
};

#undef QFK_AVX2

template <typename T>
using Avx2Lanes = std::conditional_t<sizeof(T) == 1, Avx2Lanes8, Avx2Lanes16>;

template <typename T, int P>
__attribute__((target("avx2,prfchw"))) std::uint64_t avx2Rows(const ColumnView<T>& column,
                                                              Sum<T> maxOut) {
    QFK_BAYER_VECTOR_STEPS(Avx2Lanes<T>, P, column, maxOut);
}

#endif

#undef QFK_BAYER_VECTOR_STEPS

// One task with kernel set K: every column of the task, each by the widest
// vector steps it is long enough for and the scalar integer loop for what
// they leave. The four tasks start a quarter of the columns apart, in cell
// order, and walk them cyclically, so at any time each works in its own
// quarter of the image: tasks of the same column parity never write the
// same cache lines at once, and the adjacent columns of the other parity
// are a quarter of the image away.
template <KernelSet K, typename T, int P>
void runFastPhase(const BayerTBBTask<T>& task) {
    const std::uint64_t paddedHeight = task.height + 4;
    const std::uint64_t columns = (task.width + 2 - task.startColumn + 1) / 2;
    const std::uint64_t rows = (task.height + 2 - task.startRow + 1) / 2;
    if (columns == 0 || rows == 0) return;
    // The maximum, truncated: 2^bits - 1.
    const auto maxOut = static_cast<Sum<T>>(task.maximum);
    const std::uint64_t cellPosition = (task.startColumn - 2) + 2 * (task.startRow - 2);
    const std::uint64_t firstStep = columns * cellPosition / 4;
    for (std::uint64_t j = 0; j < columns; ++j) {
        const std::uint64_t step =
            j + firstStep < columns ? j + firstStep : j + firstStep - columns;
        const std::uint64_t px = task.startColumn + 2 * step;
        const T* center = task.padded + paddedHeight * px + task.startRow;
        const std::uint64_t out = task.firstOutput + task.height * 2 * step;
        // The outputs of the task's next column are prefetched for writing
        // while this one is computed (none at the end of the walk).
        const auto nextColumn =
            static_cast<std::ptrdiff_t>(step + 1 < columns ? 2 * task.height : 0);
        const ColumnView<T> column{center - 2 * paddedHeight,
                                   center - paddedHeight,
                                   center,
                                   center + paddedHeight,
                                   center + 2 * paddedHeight,
                                   task.red + out,
                                   task.green + out,
                                   task.blue + out,
                                   rows,
                                   nextColumn};
        std::uint64_t done = 0;
#if QFK_X86_64
        if constexpr (K == KernelSet::Avx2) done = avx2Rows<T, P>(column, maxOut);
        if constexpr (K == KernelSet::Avx2 || K == KernelSet::Sse2) {
            if (done == 0) done = sse2Rows<T, P>(column, maxOut);
        }
#endif
        integerRows<T, P>(column, done, maxOut);
    }
}

template <KernelSet K, typename T>
void runFastTaskT(const BayerTBBTask<T>& task) {
    switch (task.phase) {
        case PHASE_GREEN_RED_ROW:
            return runFastPhase<K, T, PHASE_GREEN_RED_ROW>(task);
        case PHASE_GREEN_BLUE_ROW:
            return runFastPhase<K, T, PHASE_GREEN_BLUE_ROW>(task);
        case PHASE_RED:
            return runFastPhase<K, T, PHASE_RED>(task);
        case PHASE_BLUE:
            return runFastPhase<K, T, PHASE_BLUE>(task);
        default:
            return;
    }
}

template <typename T>
TaskKernel<T> fastTaskT(KernelSet set) {
    switch (set) {
#if QFK_X86_64
        case KernelSet::Avx2:
            return runFastTaskT<KernelSet::Avx2, T>;
        case KernelSet::Sse41:
        case KernelSet::Sse2:
            return runFastTaskT<KernelSet::Sse2, T>;
#endif
        case KernelSet::Scalar:
            return runFastTaskT<KernelSet::Scalar, T>;
        default:
            return runScalarTask;
    }
}

}  // namespace

bool kernelSetRuns(KernelSet set) {
    switch (set) {
        case KernelSet::Scalar:
            return true;
#if QFK_X86_64
        case KernelSet::Sse2:
        case KernelSet::Sse41:
            return true;
        case KernelSet::Avx2:
            // The AVX2 kernels prefetch for writing (PREFETCHW); a CPU that
            // does not report it (the first AVX2 generation of one vendor)
            // runs the SSE2 ones.
            return qovaframekit::simd::useAvx2() && qovaframekit::simd::cpuHasPrefetchW();
#endif
        default:
            return false;
    }
}

TaskKernel<std::uint8_t> fastTask8(KernelSet set) {
    return fastTaskT<std::uint8_t>(set);
}
TaskKernel<std::uint16_t> fastTask16(KernelSet set) {
    return fastTaskT<std::uint16_t>(set);
}

}  // namespace BayerUtil
