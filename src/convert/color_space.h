// The color space step of the returned-data pipeline, and the per-pixel
// BT.601 studio-range conversions it shares with the YUV previews.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/simd.h"
#include "qovaframekit/frame.h"

namespace qovaframekit {

struct Rgb8 {
    std::uint8_t r, g, b;
};
struct Ycbcr8 {
    std::uint8_t y, cb, cr;
};

/// BT.601 studio range to RGB in 8.8 fixed point; >> 8 rounds toward minus
/// infinity and each result is clamped to 0..255. The offsets fold the
/// studio-range terms and the rounding constant together:
/// 56992 = 298*16 + 409*128 - 128, 34784 = -298*16 + 100*128 + 208*128 + 128,
/// 70688 = 298*16 + 516*128 - 128.
constexpr Rgb8 ycbcrToRgb(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    const std::int32_t luma = 298 * y;
    const auto clamp = [](std::int32_t v) {
        return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    };
    return {clamp((luma + 409 * cr - 56992) >> 8), clamp((luma - 100 * cb - 208 * cr + 34784) >> 8),
            clamp((luma + 516 * cb - 70688) >> 8)};
}

/// RGB to BT.601 studio range; not clamped: inputs 0..255 give Y 16..235
/// and Cb, Cr 16..240.
constexpr Ycbcr8 rgbToYcbcr(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
            static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
            static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

/// Turns the working buffer (the frame's own color space and sample type)
/// into one of the requested color spaces. Takes over `buffer`; returns the
/// buffer that now holds the image (the same one, or a new one from
/// `allocator` after giving `buffer` back), or null, with `buffer` given
/// back, when no requested color space can be delivered or `allocate`
/// returns null (nothing is written through it). Sets dims->bands to the
/// band count of the result; a refusal leaves it as it was.
///
/// Also refused: a record whose band count is not the one the frame's
/// color space implies (1 for gray, 3 for RGB and YCbCr), since the planes
/// read would run past the buffer; and a CS_BAYER request with an alignment
/// code other than 0, 1, 2, 4, which the demosaic would leave unwritten.
///
/// When an exception leaves it (out of memory in a demosaic, or from
/// `allocate`), every buffer it owned, `buffer` included, has been given
/// back first.
///
/// `set` names the kernels the conversion runs (getReturnedData passes the
/// one it chose for the whole request).
void* convertColorSpace(IFrame& frame, void* buffer, int colorSpaces, int bayerAlignment,
                        OutputAllocator* allocator, FrameDims* dims,
                        simd::KernelSet set = simd::kernelSet());

/// True when convertColorSpace, given `frame`'s working buffer with the
/// record `dims`, would turn 8-bit YCbCr planes into RGB in place (its
/// rules tried in their order): the frame's own color space is not asked
/// for and RGB is.
bool convertsYcbcrToRgbInPlace(IFrame& frame, int colorSpaces, const FrameDims& dims);

}  // namespace qovaframekit
