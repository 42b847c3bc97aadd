// The per-task kernels behind BayerUtil::demosaic and
// BayerUtil::demosaicScalar. Each one fills the elements of one cell
// position of the three planes from the padded copy.
#pragma once

#include <cstdint>

#include "color/bayer_util.h"
#include "platform/simd.h"

namespace BayerUtil {

template <typename T>
using TaskKernel = void (*)(const BayerTBBTask<T>&);

using qovaframekit::simd::KernelSet;

/// True when this build and CPU run the integer kernels of `set` (Avx2
/// also needs PREFETCHW and the plain kernels not to be forced).
bool kernelSetRuns(KernelSet set);

/// The double-precision kernels, as the interpolation is written down.
void runScalarTask(const BayerTBBTask<std::uint8_t>& task);
void runScalarTask(const BayerTBBTask<std::uint16_t>& task);

/// The integer kernels with the vectors of `set`: Scalar is their scalar
/// integer loop alone, Sse2 and Sse41 take SSE2 steps (8 elements of 8 bits
/// or 4 of 16 bits), Avx2 AVX2 steps (16 or 8), each with the scalar loop
/// for what the vectors leave. The double-precision kernels for a set this
/// build lacks.
TaskKernel<std::uint8_t> fastTask8(KernelSet set);
TaskKernel<std::uint16_t> fastTask16(KernelSet set);

/// The demosaic of bayer_util.h with the integer kernels of `set`.
void demosaicWith(KernelSet set, const std::uint8_t* mosaic, std::uint8_t* red, std::uint8_t* green,
                  std::uint8_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
                  std::uint8_t bits);
void demosaicWith(KernelSet set, const std::uint16_t* mosaic, std::uint16_t* red,
                  std::uint16_t* green, std::uint16_t* blue, std::uint64_t n,
                  const Geometry* geometry, int alignment, std::uint8_t bits);

}  // namespace BayerUtil
