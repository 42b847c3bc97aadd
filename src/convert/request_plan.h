// The plan of one returned-data request: how the working buffer is filled,
// which color rule follows, which sample type comes out. getReturnedData
// builds it from the frame's answers before it asks for any buffer, then
// carries it out step by step.
#pragma once

#include <cstdint>

#include "convert/color_space.h"
#include "convert/data_type.h"
#include "core/qova_frame.h"
#include "platform/simd.h"
#include "qovaframekit/frame.h"

namespace qovaframekit {

/// How the working buffer is filled.
enum class LayoutStep {
    Frame,     ///< the view's layout frame, through fillWorkingBuffer
    FusedRgb,  ///< fillWorkingBufferRgb, standing for Frame + YcbcrToRgb;
               ///< where it declines, Frame and the color step run
    Mosaic,    ///< nothing: the color step demosaics the view's mosaic
};

struct RequestPlan {
    FrameDims record;  ///< the caller's record before the color step
    bool workingFits;  ///< false: the working buffer's size passes 64 bits
    std::uint64_t workingBytes;
    LayoutStep layout;
    IFrame* layoutFrame;  ///< for LayoutStep::Frame and FusedRgb's fallback
    ColorStep color;
    TypeStep type;
    simd::KernelSet set;  ///< the kernels of every step
};

/// The plan of `frame` asked for `colorSpaces` and `*dataType` (null: its
/// own sample type) with the kernels of `set`. Reads the frame, changes
/// nothing.
RequestPlan planRequest(QOVAFrame& frame, int colorSpaces, const int* dataType, int bayerAlignment,
                        simd::KernelSet set);

}  // namespace qovaframekit
