// What the integer demosaicing kernels of every instruction set share
// (bayer_scalar.cpp, bayer_sse2.cpp, bayer_avx2.cpp): the column view of a
// task, the scalar integer loop, the element stores and the vector steps,
// written once over a lane set V. Integer arithmetic: every weight is a
// multiple of 1/16, so s = 16 * v is exact (int16 for 8-bit samples, int32
// for 16-bit). A task takes every other row of every other column; output
// k of a column reads fixed offsets from row i = 2k of the padded columns
// x - 2 .. x + 2, so unaligned loads bring the terms in even and odd lanes:
//
//            x-2   x-1    x    x+1   x+2
//   i-2                   V2
//   i-1            D      V1    D
//   i       H2     H1     C     H1    H2
//   i+1            D      V1    D
//   i+2                   V2
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "color/bayer_kernels.h"
#include "platform/simd.h"

namespace BayerUtil::lanes {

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

// The sums one at a time, in S. From the column is the same sum with the
// roles of the row and the column swapped: alongSum(c, v1, v2, d, h2).
template <typename S>
constexpr S alongSum(S c, S h1, S h2, S d, S v2) {
    return static_cast<S>(10 * c + 8 * h1 - 2 * h2 - 2 * d + v2);
}
template <typename S>
constexpr S greenSum(S c, S h1, S v1, S h2, S v2) {
    return static_cast<S>(8 * c + 4 * (h1 + v1) - 2 * (h2 + v2));
}
template <typename S>
constexpr S oppositeSum(S c, S d, S h2, S v2) {
    return static_cast<S>(12 * c + 4 * d - 3 * (h2 + v2));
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
            const S fromRow = alongSum(c, h1, h2, d, v2);
            const S fromColumn = alongSum(c, v1, v2, d, h2);
            const T rowValue = static_cast<T>(clampSixteenths(fromRow, maxOut));
            const T columnValue = static_cast<T>(clampSixteenths(fromColumn, maxOut));
            red[i] = P == PHASE_GREEN_RED_ROW ? rowValue : columnValue;
            green[i] = center[i];
            blue[i] = P == PHASE_GREEN_RED_ROW ? columnValue : rowValue;
        } else {
            const T greenValue =
                static_cast<T>(clampSixteenths(greenSum(c, h1, v1, h2, v2), maxOut));
            const T oppositeValue =
                static_cast<T>(clampSixteenths(oppositeSum(c, d, h2, v2), maxOut));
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

// No vector steps: the scalar integer loop does the whole column.
struct ScalarSteps {
    template <typename T, int P>
    static std::uint64_t rows(const ColumnView<T>&, Sum<T>) {
        return 0;
    }
};

// One task: every column of the task, each by the vector steps of `Steps`
// (Steps::rows<T, P>(column, maxOut) returns the outputs it did: all, or 0
// for a column too short for it) and the scalar integer loop for the rest.
// The four tasks start a quarter of the columns apart, in cell order, and
// walk them cyclically, so at any time each works in its own quarter of the
// image: tasks of the same column parity never write the same cache lines
// at once, and the adjacent columns of the other parity are a quarter of
// the image away.
template <class Steps, typename T, int P>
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
        const std::uint64_t done = Steps::template rows<T, P>(column, maxOut);
        integerRows<T, P>(column, done, maxOut);
    }
}

template <class Steps, typename T>
void runFastTaskT(const BayerTBBTask<T>& task) {
    switch (task.phase) {
        case PHASE_GREEN_RED_ROW:
            return runFastPhase<Steps, T, PHASE_GREEN_RED_ROW>(task);
        case PHASE_GREEN_BLUE_ROW:
            return runFastPhase<Steps, T, PHASE_GREEN_BLUE_ROW>(task);
        case PHASE_RED:
            return runFastPhase<Steps, T, PHASE_RED>(task);
        case PHASE_BLUE:
            return runFastPhase<Steps, T, PHASE_BLUE>(task);
        default:
            return;
    }
}

#if QFK_X86_64
/// The SSE2 steps of one column (bayer_sse2.cpp): the outputs done, 0 for
/// a column of fewer than 8 (8-bit) or 4 (16-bit) outputs.
template <typename T, int P>
std::uint64_t sse2Rows(const ColumnView<T>& column, Sum<T> maxOut);

/// The task kernels with SSE2 steps (bayer_sse2.cpp) and with AVX2 steps,
/// SSE2 for columns too short for them (bayer_avx2.cpp).
TaskKernel<std::uint8_t> sse2Task8();
TaskKernel<std::uint16_t> sse2Task16();
TaskKernel<std::uint8_t> avx2Task8();
TaskKernel<std::uint16_t> avx2Task16();
#endif

}  // namespace BayerUtil::lanes
