// The fast demosaicing kernels: the interpolations in integer arithmetic,
// SSE2 for the bulk of every column, a portable integer loop for the rest.
//
// Every interpolation is a sum of samples with weights that are multiples
// of 1/16 (the 0.5 and 1.5 terms over 8), so s = 16 * v is an exact
// integer:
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
//
// A task takes every other row of every other column. Within one column
// of the padded copy the neighbourhood of output k sits at fixed offsets
// from row i = 2k of the five columns x - 2 .. x + 2:
//
//            x-2   x-1    x    x+1   x+2
//   i-2                   V2
//   i-1            D      V1    D
//   i       H2     H1     C     H1    H2
//   i+1            D      V1    D
//   i+2                   V2
//
// so one unaligned 16-byte load at rows i .. i+15 gives C (even lanes) and
// the V1 term below it (odd lanes); the load at i - 2 gives the V2 term
// above (even) and V1 above (odd); the load at i + 2 the V2 term below.
// The left and right columns give H1, H2 and D the same way:
//
//   load at i - 2:  [V2 V1 C  v1 v2' .. ]   even lanes: rows i-2, i, i+2 ..
//                                           odd lanes:  rows i-1, i+1 ..
//
// The outputs are every other element of a column (the other rows belong
// to the task of the other row parity), so they are stored lane by lane;
// a full-width store would write that task's elements. The tasks of rows
// y0 = 0 and y0 = 1 write alternate elements of the same columns; the
// second walks its columns from the right so the two do not share cache
// lines while both are running.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "color/bayer_kernels.h"

// x86-64 always has SSE2 (and the 64-bit lane move the 8-bit scatter uses).
// QFK_BAYER_NO_SIMD builds the portable loop alone, to test it on x86-64.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(QFK_BAYER_NO_SIMD)
#define QFK_BAYER_SSE2 1
#include <emmintrin.h>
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
    std::uint64_t outputs;    // rows of this task in the column
    std::uint64_t rowsBelow;  // padded rows from the first row to the column's end
};

template <typename S>
inline S clampSixteenths(S s, S maxOut) {
    return std::min(static_cast<S>(std::max(s, S{0}) >> 4), maxOut);
}

// The portable loop: outputs first .. outputs - 1 of the column.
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

#ifdef QFK_BAYER_SSE2

// 16 samples per load, 8 outputs per step, sums in int16 lanes.
struct Lanes8 {
    using Sample = std::uint8_t;
    static constexpr std::uint64_t kOutputs = 8;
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
    // Lanes hold 0 .. 255; out[0], out[2] .. out[14] get lanes 0 .. 7.
    static void scatter(Sample* out, __m128i v) {
        const __m128i bytes = _mm_packus_epi16(v, v);
        const auto word = static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes));
        for (int lane = 0; lane < 8; ++lane) {
            out[2 * lane] = static_cast<Sample>(word >> (8 * lane));
        }
    }
};

// 8 samples per load, 4 outputs per step, sums in int32 lanes.
struct Lanes16 {
    using Sample = std::uint16_t;
    static constexpr std::uint64_t kOutputs = 4;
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
    // Lanes hold 0 .. 65535 in their low halves: 16-bit lanes 0, 2, 4, 6.
    static void scatter(Sample* out, __m128i v) {
        out[0] = static_cast<Sample>(_mm_extract_epi16(v, 0));
        out[2] = static_cast<Sample>(_mm_extract_epi16(v, 2));
        out[4] = static_cast<Sample>(_mm_extract_epi16(v, 4));
        out[6] = static_cast<Sample>(_mm_extract_epi16(v, 6));
    }
};

template <typename T>
__m128i load(const T* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Outputs 0 .. k - 1 of the column in steps of L::kOutputs; returns k.
// Every load stays inside the column: rows i - 2 .. i + 2 + 2 * kOutputs - 1.
template <typename L, int P>
std::uint64_t simdRows(const ColumnView<typename L::Sample>& column,
                       Sum<typename L::Sample> maxOut) {
    constexpr std::uint64_t samplesPerLoad = 2 * L::kOutputs;
    const __m128i maxLanes = L::splat(maxOut);
    std::uint64_t k = 0;
    for (; k + L::kOutputs <= column.outputs && 2 * k + 2 + samplesPerLoad <= column.rowsBelow;
         k += L::kOutputs) {
        // Signed: i - 1 and i - 2 reach the padding in front of the column
        // without an unsigned wrap of the offset.
        const auto i = static_cast<std::ptrdiff_t>(2 * k);
        const __m128i centerAt = load(column.center + i);         // C | V1 below
        const __m128i centerAbove = load(column.center + i - 2);  // V2 above | V1 above
        const __m128i centerBelow = load(column.center + i + 2);  // V2 below
        const __m128i left1At = load(column.left1 + i);
        const __m128i left1Above = load(column.left1 + i - 2);
        const __m128i right1At = load(column.right1 + i);
        const __m128i right1Above = load(column.right1 + i - 2);

        const __m128i c = L::even(centerAt);
        const __m128i h1 = L::add(L::even(left1At), L::even(right1At));
        const __m128i v1 = L::add(L::odd(centerAt), L::odd(centerAbove));
        const __m128i h2 =
            L::add(L::even(load(column.left2 + i)), L::even(load(column.right2 + i)));
        const __m128i v2 = L::add(L::even(centerAbove), L::even(centerBelow));
        const __m128i d = L::add(L::add(L::odd(left1At), L::odd(left1Above)),
                                 L::add(L::odd(right1At), L::odd(right1Above)));
        const __m128i c8 = L::template shl<3>(c);
        __m128i first, second;
        if constexpr (P == PHASE_GREEN_RED_ROW || P == PHASE_GREEN_BLUE_ROW) {
            const __m128i base = L::sub(L::add(c8, L::template shl<1>(c)), L::template shl<1>(d));
            const __m128i fromRow =
                L::add(L::sub(L::add(base, L::template shl<3>(h1)), L::template shl<1>(h2)), v2);
            const __m128i fromColumn =
                L::add(L::sub(L::add(base, L::template shl<3>(v1)), L::template shl<1>(v2)), h2);
            first = L::clamp(P == PHASE_GREEN_RED_ROW ? fromRow : fromColumn, maxLanes);
            second = L::clamp(P == PHASE_GREEN_RED_ROW ? fromColumn : fromRow, maxLanes);
            L::scatter(column.red + i, first);
            L::scatter(column.green + i, c);
            L::scatter(column.blue + i, second);
        } else {
            const __m128i axial = L::add(h2, v2);
            const __m128i greenSum =
                L::sub(L::add(c8, L::template shl<2>(L::add(h1, v1))), L::template shl<1>(axial));
            const __m128i oppositeSum =
                L::sub(L::add(L::add(c8, L::template shl<2>(c)), L::template shl<2>(d)),
                       L::add(L::template shl<1>(axial), axial));
            const __m128i greenValue = L::clamp(greenSum, maxLanes);
            const __m128i oppositeValue = L::clamp(oppositeSum, maxLanes);
            L::scatter(column.red + i, P == PHASE_RED ? c : oppositeValue);
            L::scatter(column.green + i, greenValue);
            L::scatter(column.blue + i, P == PHASE_RED ? oppositeValue : c);
        }
    }
    return k;
}

template <int P>
std::uint64_t vectorRows(const ColumnView<std::uint8_t>& column, std::int16_t maxOut) {
    return simdRows<Lanes8, P>(column, maxOut);
}
template <int P>
std::uint64_t vectorRows(const ColumnView<std::uint16_t>& column, std::int32_t maxOut) {
    return simdRows<Lanes16, P>(column, maxOut);
}

#else

template <int P, typename T>
std::uint64_t vectorRows(const ColumnView<T>&, Sum<T>) {
    return 0;
}

#endif

template <typename T, int P>
void runFastPhase(const BayerTBBTask<T>& task) {
    const std::uint64_t paddedHeight = task.height + 4;
    const std::uint64_t columns = (task.width + 2 - task.startColumn + 1) / 2;
    const std::uint64_t rows = (task.height + 2 - task.startRow + 1) / 2;
    if (columns == 0 || rows == 0) return;
    // The maximum, truncated: 2^bits - 1.
    const auto maxOut = static_cast<Sum<T>>(task.maximum);
    const bool fromTheRight = task.startRow == 3;
    for (std::uint64_t j = 0; j < columns; ++j) {
        const std::uint64_t step = fromTheRight ? columns - 1 - j : j;
        const std::uint64_t px = task.startColumn + 2 * step;
        const T* center = task.padded + paddedHeight * px + task.startRow;
        const std::uint64_t out = task.firstOutput + task.height * 2 * step;
        const ColumnView<T> column{center - 2 * paddedHeight,
                                   center - paddedHeight,
                                   center,
                                   center + paddedHeight,
                                   center + 2 * paddedHeight,
                                   task.red + out,
                                   task.green + out,
                                   task.blue + out,
                                   rows,
                                   paddedHeight - task.startRow};
        integerRows<T, P>(column, vectorRows<P>(column, maxOut), maxOut);
    }
}

template <typename T>
void runFastTaskT(const BayerTBBTask<T>& task) {
    switch (task.phase) {
        case PHASE_GREEN_RED_ROW:
            return runFastPhase<T, PHASE_GREEN_RED_ROW>(task);
        case PHASE_GREEN_BLUE_ROW:
            return runFastPhase<T, PHASE_GREEN_BLUE_ROW>(task);
        case PHASE_RED:
            return runFastPhase<T, PHASE_RED>(task);
        case PHASE_BLUE:
            return runFastPhase<T, PHASE_BLUE>(task);
        default:
            return;
    }
}

}  // namespace

void runFastTask(const BayerTBBTask<std::uint8_t>& task) {
    runFastTaskT(task);
}
void runFastTask(const BayerTBBTask<std::uint16_t>& task) {
    runFastTaskT(task);
}

}  // namespace BayerUtil
