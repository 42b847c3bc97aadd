// The sample type step of the returned-data pipeline.
#pragma once

#include <cstdint>

#include "platform/simd.h"
#include "qovaframekit/frame.h"

namespace qovaframekit {

/// The sample type step of one request, decided before it runs.
struct TypeStep {
    bool converts;   ///< false: the buffer is handed on as it is
    int sourceType;  ///< of the buffer's samples
    int targetType;
    int bits;  ///< significant bits of a source sample
};

/// No conversion when `dataType` is null or names `sourceType`.
constexpr TypeStep planTypeStep(int sourceType, int bits, const int* dataType) {
    const int target = dataType == nullptr ? sourceType : *dataType;
    return {target != sourceType, sourceType, target, bits};
}

/// Runs `step` on `buffer`, of record.width x record.height x record.bands
/// samples, under the contract of convertDataType.
void* runTypeStep(const TypeStep& step, void* buffer, OutputAllocator* allocator,
                  const FrameDims& record, simd::KernelSet set);

/// Rescales the samples of `buffer` (the frame's own type, normalised by
/// its significant bits) into `*dataType`. Returns `buffer` itself when no
/// type or the frame's own type is requested; otherwise a new buffer from
/// `allocator`, after giving `buffer` back. `colorSpaces` and
/// `bayerAlignment` are passed along unused. A requested code outside
/// 0..7 (or a frame reporting one) is refused: `buffer` goes back and the
/// result is null, as it is when `allocate` returns null (nothing is
/// written through it) or the byte count does not fit 64 bits. When an
/// exception leaves `allocate`, `buffer` has been given back first.
/// `set` names the kernels it runs (getReturnedData passes the one it chose
/// for the whole request); streaming stores only with a set other than Scalar.
/// The same as runTypeStep(planTypeStep(...)) with the frame's type and bits.
void* convertDataType(IFrame& frame, void* buffer, int colorSpaces, const int* dataType,
                      int bayerAlignment, OutputAllocator* allocator, FrameDims** dims,
                      simd::KernelSet set = simd::kernelSet());

/// How the converted samples are written: plain stores, or non-temporal
/// ones that bypass the cache (for targets far larger than the last-level
/// cache, chosen by convertDataType once per call). The values are the same.
enum class TargetStores { Cached, Streaming };

/// Sample i = 0 .. n-1 of `in` (type sourceType) converted into `out`
/// (type targetType) by the cell rule of the pair, B = `bits`. Does
/// nothing when either code lies outside 0..7. `in` and `out` must not
/// overlap. `set` names the kernels (AVX2 for some pairs).
void convertSamples(int sourceType, int targetType, const void* in, void* out, std::uint64_t n,
                    int bits, TargetStores stores, simd::KernelSet set = simd::kernelSet());

}  // namespace qovaframekit
