// The vector kernels of the sample type step (data_type_sse2.cpp,
// data_type_avx2.cpp) beside their plain twins (data_type.cpp); each twin
// writes the same bytes for every input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/simd.h"

namespace qovaframekit::sampletype {

/// out[i] = in[i] / 256 for i = 0 .. n-1, from a table of k / 256.
void unitFromUint8Scalar(const std::uint8_t* in, double* out, std::uint64_t n);
void unitFromUint8Scalar(const std::uint8_t* in, float* out, std::uint64_t n);

/// `bytes` from `from` to `to` with plain stores: the twin of
/// streamChunkSse2.
void copyChunkScalar(void* to, const void* from, std::size_t bytes);

#if QFK_X86_64
/// unitFromUint8Scalar of the leading samples, eight a step: returns how
/// many it wrote (n rounded down to a multiple of 8). AVX2 code.
std::uint64_t unitFromUint8Avx2(const std::uint8_t* in, double* out, std::uint64_t n);
std::uint64_t unitFromUint8Avx2(const std::uint8_t* in, float* out, std::uint64_t n);

/// `bytes` (a multiple of 64) from the 16-byte aligned `from` to the
/// 64-byte aligned `to` with non-temporal stores, which write whole lines
/// without reading them. streamFenceSse2 orders them before whatever the
/// thread writes next.
void streamChunkSse2(void* to, const void* from, std::size_t bytes);
void streamFenceSse2();
#endif

}  // namespace qovaframekit::sampletype
