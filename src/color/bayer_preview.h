// The demosaiced preview of a Bayer mosaic straight from its stored rows:
// each preview row is interpolated from five mirrored source rows into
// B, G, R bytes, with no planes in between. The same integer sums as the
// demosaic kernels (bayer_lanes.h), so the bytes are those of demosaicing
// the whole mosaic and then scaling each sample to 8 bits.
//
// A source row is padded by two mirrored samples on each side
// (foldCoordinate), and the rows above and below the picture are mirrored
// rows, as the demosaic's padded copy has them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/simd.h"

namespace BayerUtil::preview {

/// Five padded rows around the one being written: rows[k] is source row
/// y + k - 2 (mirrored), pixel x at rows[k][x + 2].
template <typename T>
struct RowWindow {
    const T* rows[5];
};

/// How a preview row turns sums into bytes. `phaseEven` / `phaseOdd`: the
/// phases of the row's even and odd pixels. `bits`: significant bits of a
/// sample (8 for 8-bit samples); an interpolated sum s = 16v gives
/// min(max(s, 0) >> (bits - 4), 255), a pixel's own sample c gives
/// c >> (bits - 8), which must fit a byte.
struct RowPlan {
    int phaseEven;
    int phaseOdd;
    int bits;
};

/// Pixels from .. width - 1 of one row into the runs red, green, blue (the
/// plain integer loop).
void rowRunsScalar(const RowWindow<std::uint8_t>& window, const RowPlan& plan, std::size_t width,
                   std::size_t from, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue);
void rowRunsScalar(const RowWindow<std::uint16_t>& window, const RowPlan& plan, std::size_t width,
                   std::size_t from, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue);

/// The AVX2 bulk of a row, 32 (8-bit) or 16 (16-bit) pixels a step from
/// pixel 0, the last step overlapping the one before it and starting at an
/// even pixel: the pixels done (the width, or one less when the last step
/// would start at an odd pixel; 0 for a row narrower than a step). Only
/// where simd::useAvx2().
std::size_t rowRunsAvx2(const RowWindow<std::uint8_t>& window, const RowPlan& plan,
                        std::size_t width, std::uint8_t* red, std::uint8_t* green,
                        std::uint8_t* blue);
std::size_t rowRunsAvx2(const RowWindow<std::uint16_t>& window, const RowPlan& plan,
                        std::size_t width, std::uint8_t* red, std::uint8_t* green,
                        std::uint8_t* blue);

/// Whether writeFromRows has vector rows for `set`.
inline bool hasFastRows(qovaframekit::simd::KernelSet set) {
    return set == qovaframekit::simd::KernelSet::Avx2;
}

/// The whole preview: `storedRows` (sample (x, y) at width * y + x), the
/// filter `alignment` (a valid code), preview row height - 1 - y at
/// pixels + (height - 1 - y) * stride. The vector rows of `set` where it
/// has them, the plain loop otherwise. For 16-bit samples every sample
/// >> (bits - 8) must fit a byte. Throws std::bad_alloc.
void writeFromRows(const std::uint8_t* storedRows, std::size_t width, std::size_t height,
                   int alignment, unsigned char* pixels, std::size_t stride,
                   qovaframekit::simd::KernelSet set);
void writeFromRows(const std::uint16_t* storedRows, std::size_t width, std::size_t height,
                   int alignment, int bits, unsigned char* pixels, std::size_t stride,
                   qovaframekit::simd::KernelSet set);

}  // namespace BayerUtil::preview
