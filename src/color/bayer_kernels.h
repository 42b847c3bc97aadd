// The per-task kernels behind BayerUtil::demosaic and
// BayerUtil::demosaicScalar. Each one fills the elements of one cell
// position of the three planes from the padded copy.
#pragma once

#include <cstdint>

#include "color/bayer_util.h"

namespace BayerUtil {

template <typename T>
using TaskKernel = void (*)(const BayerTBBTask<T>&);

/// The kernels a demosaic can run, from the double-precision reference to
/// the widest vectors. demosaic picks the widest one the CPU runs (or the
/// reference when the plain kernels are forced), once per call; the others
/// stay reachable so tests can hold each against the reference.
enum class KernelSet {
    Scalar,         // double precision, as the interpolation is written down
    ScalarInteger,  // integer sixteenths, one element at a time
    Sse2,           // integer sixteenths, 8 (8-bit) or 4 (16-bit) elements per step
    Avx2,           // integer sixteenths, 16 (8-bit) or 8 (16-bit) elements per step
};

/// True when this build and CPU run `set` (Avx2 also needs the plain
/// kernels not to be forced).
bool kernelSetRuns(KernelSet set);

void runScalarTask(const BayerTBBTask<std::uint8_t>& task);
void runScalarTask(const BayerTBBTask<std::uint16_t>& task);

/// The task kernel of `set`; the reference one for a set this build lacks.
TaskKernel<std::uint8_t> fastTask8(KernelSet set);
TaskKernel<std::uint16_t> fastTask16(KernelSet set);

/// The demosaic of bayer_util.h with the kernels of `set`.
void demosaicWith(KernelSet set, const std::uint8_t* mosaic, std::uint8_t* red, std::uint8_t* green,
                  std::uint8_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
                  std::uint8_t bits);
void demosaicWith(KernelSet set, const std::uint16_t* mosaic, std::uint16_t* red,
                  std::uint16_t* green, std::uint16_t* blue, std::uint64_t n,
                  const Geometry* geometry, int alignment, std::uint8_t bits);

}  // namespace BayerUtil
