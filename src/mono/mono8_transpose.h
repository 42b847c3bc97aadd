// The cache-blocked transpose that turns the stored rows of an 8-bit
// monochrome image into column-major order, one strip of columns per call.
//
// Within a strip the loops nest in a fixed order: row blocks outermost,
// then the columns of the strip left to right, then the rows of the block
// top to bottom. A block of blockRows x blockColumns source bytes is at most
// the level-1 cache, so after the first column of a block has pulled its
// lines in, the other columns are read from the cache. Both walks below
// keep that nesting and write exactly the same bytes.
#pragma once

#include <cstdint>

#include "mono/mono_samples.h"

namespace qovaframekit::mono {

/// One strip of the column-major delivery of a width x height 8-bit image.
struct Mono8Strip {
    const std::uint8_t* storedRows;  ///< height stored rows of width bytes
    std::uint8_t* columnMajor;       ///< start of the whole width x height destination
    std::int64_t width;
    std::int64_t height;
    std::int64_t firstColumn;   ///< first column of the strip
    std::int64_t blockColumns;  ///< columns of a full strip (the last one may be narrower)
    std::int64_t blockRows;     ///< rows of a full block (the last one may be shorter)
    RowOrder rowOrder;          ///< BottomUp: stored row 0 is the bottom image row
    bool invert;                ///< deliver 255 - v (the bitwise complement)
};

/// Destination byte column * height + row = image row `row` of column
/// `column`, for every column of the strip and every row. Reference path,
/// one byte at a time.
void transposeStrip8Scalar(const Mono8Strip& strip);

/// The same bytes as transposeStrip8Scalar, 8 columns by 8 rows per step
/// (eight 64-bit loads, an 8 x 8 byte transpose in registers, eight 64-bit
/// stores); the strip's ragged right edge and the block's ragged bottom go
/// byte by byte. Prefetches the next block's source lines into the level-2
/// cache while it works on a block, and on images of 8 MiB and more the
/// lines that block will write as well.
void transposeStrip8Fast(const Mono8Strip& strip);

}  // namespace qovaframekit::mono
