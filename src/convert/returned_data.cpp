// The returned-data pipeline: the frame lays its pixels out column-major in
// its own sample type, the color space step converts between grayscale, RGB
// and YCbCr (or demosaics), and the sample type step rescales. The plan of
// the request is made first (planRequest), from what the frame says it
// puts into the working buffer; then the steps run it. Every buffer comes
// from the caller's allocator; every intermediate one goes back at once, so
// at most two are alive at any moment.
//
// Where an exception leaves a step (out of memory in a demosaic), the
// buffer that step held is given back before the exception goes on: the
// caller's allocator never loses a buffer.
#include "convert/color_space.h"
#include "convert/data_type.h"
#include "convert/output_buffer.h"
#include "convert/request_plan.h"
#include "core/qova_frame.h"
#include "platform/simd.h"

using qovaframekit::FrameDims;
using qovaframekit::OutputAllocator;

void QOVAFrame::getReturnedData(void** result, FrameDims** dims, int colorSpaces,
                                const int* dataType, int bayerAlignment,
                                OutputAllocator* allocator) {
    if (result == nullptr) return;
    *result = nullptr;
    if (dims == nullptr || *dims == nullptr || allocator == nullptr) return;
    const qovaframekit::RequestPlan plan = qovaframekit::planRequest(
        *this, colorSpaces, dataType, bayerAlignment, qovaframekit::simd::kernelSet());
    FrameDims* record = *dims;
    *record = plan.record;
    // A frame without pixels (its limiter refused the buffer) has no
    // picture to give: nothing is allocated and the result stays null.
    if (!hasData() || !plan.workingFits) return;
    void* working = allocator->allocate(plan.workingBytes);
    if (working == nullptr) return;

    void* converted;
    {
        qovaframekit::OutputBuffer guard(allocator, working);
        if (plan.layout == qovaframekit::LayoutStep::FusedRgb && fillWorkingBufferRgb(working)) {
            converted = guard.release();
        } else {
            if (plan.layout != qovaframekit::LayoutStep::Mosaic) {
                std::vector<void*> buffers{working};
                plan.layoutFrame->fillWorkingBuffer(buffers);
            }
            // From here the color space step owns the working buffer, also
            // when it refuses (it gives the buffer back itself).
            guard.release();
            converted =
                qovaframekit::runColorStep(plan.color, working, allocator, record, plan.set);
        }
    }
    if (converted == nullptr) return;
    *result = qovaframekit::runTypeStep(plan.type, converted, allocator, *record, plan.set);
}
