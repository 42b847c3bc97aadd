// The returned-data pipeline: the frame lays its pixels out column-major in
// its own sample type, the color space step converts between grayscale, RGB
// and YCbCr (or demosaics), and the sample type step rescales. Every buffer
// comes from the caller's allocator; every intermediate one goes back at
// once, so at most two are alive at any moment.
//
// Where an exception leaves a step (out of memory in a demosaic), the
// buffer that step held is given back before the exception goes on: the
// caller's allocator never loses a buffer.
#include "convert/color_space.h"
#include "convert/data_type.h"
#include "convert/output_buffer.h"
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
    FrameDims* record = *dims;
    *record = *getDims();
    // A frame without pixels (its limiter refused the buffer) has no
    // picture to give: nothing is allocated and the result stays null.
    if (!hasData()) return;

    const std::uint64_t bytesPerSample = (static_cast<std::uint64_t>(getBitsPerSample()) + 7) / 8;
    // A size past 64 bits is one no allocator can serve; wrapped, it would
    // give the later steps a buffer smaller than the samples they touch.
    std::uint64_t size = 0;
    if (!qovaframekit::checkedProduct(
            size, {record->width, record->height, record->bands, bytesPerSample})) {
        return;
    }
    void* working = allocator->allocate(size);
    if (working == nullptr) return;
    // The kernels of the conversion steps, chosen once for the request.
    const qovaframekit::simd::KernelSet set = qovaframekit::simd::kernelSet();

    void* converted;
    {
        qovaframekit::OutputBuffer guard(allocator, working);
        // Where the color step would turn 8-bit YCbCr into RGB in place, a
        // frame may write the RGB planes in one pass; the buffers are the
        // same, only the second pass over them goes.
        if (qovaframekit::convertsYcbcrToRgbInPlace(*this, colorSpaces, *record) &&
            fillWorkingBufferRgb(working)) {
            converted = guard.release();
        } else {
            std::vector<void*> buffers{working};
            fillWorkingBuffer(buffers);
            // From here the color space step owns the working buffer, also
            // when it refuses (it gives the buffer back itself).
            guard.release();
            converted = qovaframekit::convertColorSpace(*this, working, colorSpaces, bayerAlignment,
                                                        allocator, record, set);
        }
    }
    if (converted == nullptr) return;
    *result = qovaframekit::convertDataType(*this, converted, colorSpaces, dataType, bayerAlignment,
                                            allocator, dims, set);
}
