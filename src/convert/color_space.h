// The color space step of the returned-data pipeline. The per-pixel BT.601
// studio-range conversions it shares with the YUV frames are in
// color/ycbcr.h.
#pragma once

#include <cstdint>
#include <optional>

#include "color/ycbcr.h"
#include "core/qova_frame.h"
#include "platform/simd.h"
#include "qovaframekit/frame.h"

namespace qovaframekit {

/// The rules of the color space step, in the order they are tried; the
/// first that matches decides.
enum class ColorRule {
    Keep,         ///< 1: the working buffer's color space is asked for
    YcbcrToRgb,   ///< 2: in place
    RgbToYcbcr,   ///< 3: in place
    GrayToRgb,    ///< 4: the plane copied three times
    GrayToYcbcr,  ///< 5
    Demosaic,     ///< 6: a gray mosaic asked for exactly CS_BAYER
    YcbcrToGray,  ///< 7: the Y plane
    RgbToGray,    ///< 8
    Refuse,       ///< 9, or the matching rule does not take the samples or bands
};

/// The color space step of one request, decided before it runs.
struct ColorStep {
    ColorRule rule = ColorRule::Refuse;
    int dataType = 0;  ///< of the working buffer's samples
    int bits = 0;      ///< significant bits of a sample, for the demosaic
    int bayerAlignment = 0;
    /// Set: before the rule, the working buffer's three planes are filled
    /// by demosaicing this mosaic (nothing else has filled them).
    std::optional<RawMosaic> mosaic;
};

/// The rule for a working buffer of `bands` planes of `colorSpace` and
/// `dataType` asked for `colorSpaces`: the checks of the matching rule
/// (sample type, band count, alignment code of a demosaic) are made here.
ColorStep planColorStep(int colorSpace, int dataType, int bits, std::uint32_t bands,
                        int colorSpaces, int bayerAlignment);

/// Runs `step` on `buffer`, under the contract of convertColorSpace.
void* runColorStep(const ColorStep& step, void* buffer, OutputAllocator* allocator, FrameDims* dims,
                   simd::KernelSet set);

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
/// `set` names the kernels the conversion runs. The same as
/// runColorStep(planColorStep(...)) with the frame's color space, sample
/// type, bits and dims->bands.
void* convertColorSpace(IFrame& frame, void* buffer, int colorSpaces, int bayerAlignment,
                        OutputAllocator* allocator, FrameDims* dims,
                        simd::KernelSet set = simd::kernelSet());

}  // namespace qovaframekit
