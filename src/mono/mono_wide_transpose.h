// Column-major delivery of the multi-byte monochrome layouts (2-, 4- and
// 8-byte samples), byte order turned into the machine's on the way.
//
// transposeWideScalar is the plain reference: column after column, one
// sample per stored row, as the layouts' copyColumn does. transposeWideFast
// writes the same bytes in another order: strips of 64 source bytes per row
// (32 samples of 2 bytes, 16 of 4, 8 of 8), walked down eight rows at a
// time, so every source line is used up while it is in the cache and every
// destination column is written in runs; 2-byte samples go through 8 x 8
// tiles in SSE2 registers (the x86-64 baseline), byte swap included.
// 2-byte images of 16 MiB and more take strips of 256 bytes (128 samples)
// instead and prefetch both the rows further down and the lines of the
// columns ahead of the stores: with 4096-wide rows every row is its own
// page and the hardware prefetcher follows none of these walks. With AVX2,
// 4- and 8-byte samples go through tiles in 256-bit registers instead (see
// mono_wide_transpose_avx2.cpp).
#pragma once

#include <cstdint>

#include "mono/mono_samples.h"
#include "platform/simd.h"

namespace qovaframekit::mono {

/// A whole width x height image of `sampleBytes`-byte samples.
struct WideImage {
    const std::uint8_t* storedRows;  ///< height stored rows of width samples
    std::uint8_t* columnMajor;       ///< width x height samples, column after column
    std::int64_t width;
    std::int64_t height;
    int sampleBytes;    ///< 2, 4 or 8
    bool swapBytes;     ///< stored in the byte order the machine does not use
    RowOrder rowOrder;  ///< BottomUp: stored row 0 is the bottom image row
};

/// Sample (row, column) of the image at columnMajor + (column x height +
/// row) x sampleBytes, its bytes reversed when swapBytes. Reference path.
void transposeWideScalar(const WideImage& image);

/// The same bytes as transposeWideScalar, by the fastest kernels of `set`:
/// the AVX2 tiles for 4- and 8-byte samples under Avx2, the SSE2 strips
/// otherwise (Scalar included: a caller of the fast walk wants it).
void transposeWideFast(const WideImage& image, simd::KernelSet set);

/// The same with the set this CPU runs, asked once per call.
void transposeWideFast(const WideImage& image);

#if QFK_X86_64
/// The AVX2 tiles (mono_wide_transpose_avx2.cpp): false, writing nothing,
/// for samples other than 4 or 8 bytes. Call only on a CPU with AVX2.
bool transposeWideAvx2(const WideImage& image);
#endif

}  // namespace qovaframekit::mono
