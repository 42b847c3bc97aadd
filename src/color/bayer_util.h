// Demosaicing of Bayer mosaics: gradient-corrected linear interpolation
// (Malvar, He and Cutler, 2004) with 5 x 5 kernels and a two-sample
// mirrored border, on four parallel tasks, one per position of the 2 x 2
// filter cell.
#pragma once

#include <cstdint>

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

/// Demosaics `mosaic` (n = width * height samples, column-major, row 0 at
/// the top) into the column-major planes `red`, `green`, `blue`. `bits`
/// is the number of significant bits (8 here; 9 to 16 for the 16-bit
/// overload). An alignment code other than 0, 1, 2, 4 writes nothing.
/// Throws std::bad_alloc when the padded copy cannot be had.
void demosaic(const std::uint8_t* mosaic, std::uint8_t* red, std::uint8_t* green,
              std::uint8_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
              std::uint8_t bits);
void demosaic(const std::uint16_t* mosaic, std::uint16_t* red, std::uint16_t* green,
              std::uint16_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
              std::uint8_t bits);

}  // namespace BayerUtil
