// The color space step of the returned-data pipeline. The per-pixel BT.601
// studio-range conversions it shares with the YUV frames are in
// color/ycbcr.h.
#pragma once

#include <cstdint>

#include "color/ycbcr.h"
#include "platform/simd.h"
#include "qovaframekit/frame.h"

namespace qovaframekit {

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
