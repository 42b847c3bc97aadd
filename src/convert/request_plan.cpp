#include "convert/request_plan.h"

#include "convert/output_buffer.h"

namespace qovaframekit {

RequestPlan planRequest(QOVAFrame& frame, int colorSpaces, const int* dataType, int bayerAlignment,
                        simd::KernelSet set) {
    const FrameView view = frame.viewFor(colorSpaces);
    const FrameDims* own = frame.getDims();
    RequestPlan plan{};
    plan.record = {own->width, own->height, view.bands};
    plan.set = set;

    const int sampleType = frame.getDataType();
    const int bits = frame.getBitsPerSample();
    const std::uint64_t bytesPerSample = (static_cast<std::uint64_t>(bits) + 7) / 8;
    // A size past 64 bits is one no allocator can serve; wrapped, it would
    // give the later steps a buffer smaller than the samples they touch.
    plan.workingFits = checkedProduct(plan.workingBytes, {plan.record.width, plan.record.height,
                                                          plan.record.bands, bytesPerSample});

    plan.color =
        planColorStep(view.colorSpace, sampleType, bits, view.bands, colorSpaces, bayerAlignment);
    plan.color.mosaic = view.mosaic;
    plan.layoutFrame = view.layout;
    if (view.mosaic) {
        plan.layout = LayoutStep::Mosaic;
    } else if (plan.color.rule == ColorRule::YcbcrToRgb && frame.offersFusedRgb()) {
        // The frame writes the RGB planes in one pass: the buffers are the
        // same, only the second pass over them goes.
        plan.layout = LayoutStep::FusedRgb;
    } else {
        plan.layout = LayoutStep::Frame;
    }
    plan.type = planTypeStep(sampleType, bits, dataType);
    return plan;
}

}  // namespace qovaframekit
