// Demosaicing of Bayer mosaics: gradient-corrected linear interpolation
// (Malvar, He and Cutler, 2004) with 5 x 5 kernels and a two-sample
// mirrored border, on four parallel tasks, one per position of the 2 x 2
// filter cell.
//
// Two implementations share the padded copy and the task split:
//   demosaic        integer kernels (16 * v is computed exactly), AVX2 or
//                   SSE2 over each column and a scalar integer loop for
//                   columns too short for the vectors (bayer_sse2_avx2.cpp);
//   demosaicScalar  the plain kernels in double precision, kept as the
//                   oracle the fast one is tested against bit for bit
//                   (bayer_scalar.cpp).
//
// Nothing outside the mosaic is ever read (border: foldCoordinate); a width
// or height of 0, or an n that is not width * height, writes nothing.
#pragma once

#include <cstdint>

#include "platform/simd.h"

namespace BayerUtil {

/// Extent of a mosaic, in the order the color space step builds it.
struct Geometry {
    std::int64_t height;
    std::int64_t width;
    std::int64_t bands;  // not read
};

/// Alignment codes: the filters of the top-left 2 x 2 cell, row by row.
enum Alignment : int {
    ALIGN_GRBG = 0,
    ALIGN_GBRG = 1,
    ALIGN_BGGR = 2,
    ALIGN_RGGB = 4,
};

/// The kind of pixel a task handles.
enum Phase : int {
    PHASE_GREEN_RED_ROW = 0,   // green, red left and right, blue above and below
    PHASE_GREEN_BLUE_ROW = 1,  // green, blue left and right, red above and below
    PHASE_RED = 2,
    PHASE_BLUE = 3,
};

/// Phase of each cell position (x even/y even, x odd/y even, x even/y odd,
/// x odd/y odd) for an alignment code; -1 for a code that is not one.
constexpr int phaseOf(int alignment, int cellPosition) {
    constexpr int table[5][4] = {
        {0, 2, 3, 1},      // 0 GRBG
        {1, 3, 2, 0},      // 1 GBRG
        {3, 1, 0, 2},      // 2 BGGR
        {-1, -1, -1, -1},  // 3 is not a code
        {2, 0, 1, 3},      // 4 RGGB
    };
    if (alignment < 0 || alignment > 4 || cellPosition < 0 || cellPosition > 3) return -1;
    return table[alignment][cellPosition];
}

/// The alignment code of the transposed mosaic (sample (x, y) moved to
/// (y, x)): the top-left cell read column by column. GRBG and GBRG swap,
/// BGGR and RGGB stay; a code that is not one stays as it is. The kernels
/// treat rows and columns alike (the same weights with H and V swapped, the
/// same border in both directions), so demosaicing the transposed mosaic
/// with this code gives the transposed planes, bit for bit.
constexpr int transposedAlignment(int alignment) {
    switch (alignment) {
        case ALIGN_GRBG:
            return ALIGN_GBRG;
        case ALIGN_GBRG:
            return ALIGN_GRBG;
        default:
            return alignment;
    }
}

/// One demosaicing task: one position of the 2 x 2 cell, copied into the
/// task when it is spawned. Coordinates are in the padded copy, whose
/// columns are height + 4 samples long.
template <typename T>
struct BayerTBBTask {
    std::uint64_t width;
    std::uint64_t height;
    std::uint64_t startColumn;  // 2 or 3
    std::uint64_t startRow;     // 2 or 3
    std::uint64_t firstOutput;  // element of (startColumn - 2, startRow - 2)
    double minimum;
    double maximum;
    T* red;
    T* green;
    T* blue;
    const T* padded;
    int phase;
};

/// Demosaics `mosaic` (n = width * height samples, column-major, row 0 at
/// the top) into the column-major planes `red`, `green`, `blue`. `bits`
/// is the number of significant bits (8 here; 9 to 16 for the 16-bit
/// overload). An alignment code other than 0, 1, 2, 4 writes nothing.
/// Throws std::bad_alloc when the padded copy cannot be had.
///
/// Output: for an interpolated value v the plane gets 2^bits - 1 when v is
/// not below the maximum (2^S - 1) / 2^(S - bits), S the sample width (8 or
/// 16), else max(v, 0) truncated toward zero. The sample at the pixel's own
/// filter is copied unchanged (even when it has bits above `bits` set). A
/// `bits` wider than the sample type is taken as S, so an 8-bit output never
/// overflows; a narrower one (below 8, or below 9 for 16-bit samples)
/// follows the same rule.
void demosaic(const std::uint8_t* mosaic, std::uint8_t* red, std::uint8_t* green,
              std::uint8_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
              std::uint8_t bits);
void demosaic(const std::uint16_t* mosaic, std::uint16_t* red, std::uint16_t* green,
              std::uint16_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
              std::uint8_t bits);

/// The same with the kernels of `set`, chosen by the caller (Scalar: the
/// double-precision ones; the others: the widest integer kernels of the
/// set that the CPU runs). The overloads above read simd::kernelSet().
void demosaic(const std::uint8_t* mosaic, std::uint8_t* red, std::uint8_t* green,
              std::uint8_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
              std::uint8_t bits, qovaframekit::simd::KernelSet set);
void demosaic(const std::uint16_t* mosaic, std::uint16_t* red, std::uint16_t* green,
              std::uint16_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
              std::uint8_t bits, qovaframekit::simd::KernelSet set);

/// The same demosaic from the mosaic's stored rows (sample (x, y) at
/// storedRows[width * y + x]) instead of a column-major copy: the padded
/// copy is filled from the rows directly. Same output, bit for bit.
void demosaicStoredRows(const std::uint16_t* storedRows, std::uint16_t* red, std::uint16_t* green,
                        std::uint16_t* blue, std::uint64_t n, const Geometry* geometry,
                        int alignment, std::uint8_t bits,
                        qovaframekit::simd::KernelSet set = qovaframekit::simd::kernelSet());

/// The same demosaic with the plain double-precision kernels.
void demosaicScalar(const std::uint8_t* mosaic, std::uint8_t* red, std::uint8_t* green,
                    std::uint8_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
                    std::uint8_t bits);
void demosaicScalar(const std::uint16_t* mosaic, std::uint16_t* red, std::uint16_t* green,
                    std::uint16_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
                    std::uint8_t bits);

/// Coordinate c (from -2 to n + 1) of a line of n >= 1 samples, mirrored
/// back into 0 .. n - 1. The padded copy holds the mosaic at (x + 2, y + 2)
/// with two mirrored samples on every side: -1 takes 1, -2 takes 2, width
/// takes width - 2, width + 1 takes width - 3 (rows alike, corners in both).
/// A mosaic narrower or lower than 3 samples lacks samples 2 or width - 3,
/// so coordinates are folded back by repeated mirroring about the first and
/// last sample (period 2 * (n - 1)):
///
///     n >= 3   the two-sample mirror above
///     n == 2   -2 -> 0, -1 -> 1, 2 -> 0, 3 -> 1 (keeps each filter color)
///     n == 1   every coordinate -> 0
constexpr std::int64_t foldCoordinate(std::int64_t c, std::int64_t n) {
    if (n <= 1) return 0;
    const std::int64_t period = 2 * (n - 1);
    std::int64_t m = c % period;
    if (m < 0) m += period;
    return m < n ? m : period - m;
}

}  // namespace BayerUtil
