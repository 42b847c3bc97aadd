// The column-major delivery of the packed 10- and 12-bit rows (two pixels
// in three bytes: high byte, shared middle byte, high byte): the plain
// column walk (packed_monochrome_frame.cpp) and its SSE2 twin
// (packed_monochrome_sse2.cpp), which writes the same samples.
#pragma once

#include <cstdint>

#include "platform/simd.h"

namespace qovaframekit::mono {

/// Byte offset of stored pixel k's high byte within its row: the pair starts
/// at 3 (k / 2), the high byte of the even pixel is its first byte, that of
/// the odd pixel its last. 3k / 2 for even k, (3k + 1) / 2 for odd k.
constexpr std::int64_t highByteOffset(std::int64_t k) {
    return (3 * k + (k & 1)) / 2;
}

/// The stored rows of a frame and how to read them.
struct PackedRows {
    const unsigned char* rows;
    std::int64_t pitch;  // bytes from one row to the next
    std::int64_t width;
    std::int64_t height;
    int lowBits;     // low bits in the middle byte per pixel: B - 8, at most 4
    int leadingPad;  // 1 when the rows start with the odd pixel of a pair
    // A column strip of a larger image: the bytes readable from `rows` on
    // (0: height x pitch) and the samples of the whole delivery, which
    // decide the prefetching together (0: width x height).
    std::int64_t readableBytes = 0;
    std::int64_t deliverySamples = 0;
};

/// Sample (x, y) = high byte << lowBits | its low bits, at out[x * height + y].
void unpackColumnsScalar(const PackedRows& image, std::uint16_t* out);

#if QFK_X86_64
/// The same samples in strips of up to 256 columns, unpacked eight rows at
/// a time and transposed in 8 x 8 tiles in SSE2 registers (SSSE3 shuffles
/// for the unpacking when `set` has them).
void unpackColumnsSse2(const PackedRows& image, std::uint16_t* out, simd::KernelSet set);
#endif

}  // namespace qovaframekit::mono
