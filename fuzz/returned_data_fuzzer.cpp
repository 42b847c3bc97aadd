// getReturnedData with the code, size, request, sample type, alignment and
// pixels all from the input, into guarded buffers.
#include <cstdlib>

#include "fuzz_input.h"
#include "qovaframekit/frame.h"
#include "sweep/guarded_allocator.h"

// Fills a small frame from the input, requests its data with arbitrary arguments and checks the
// buffers the allocator handed out. The pixel source is freed before the request, so the delivery
// has to work from the frame alone. A null result is accepted.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const auto& f = in.format();
    const int w = in.upTo(70), h = in.upTo(20);
    const int mask = in.upTo(15);
    const int typeByte = in.byte();
    const int dataType = typeByte - 130;  // -130..125; 255: null
    // The cast makes the alignment signed: byte 200 becomes -56, so zero and negative values are
    // tried too.
    const int alignment = static_cast<std::int8_t>(in.byte());
    IFrame* frame = frameFactory(static_cast<qovaframekit::frametypes::FRAMETYPE>(f.code), w, h);
    if (frame == nullptr) std::abort();
    frame->addRef();
    qfk_test::GuardedAllocator allocator;
    const std::uint64_t bytes = frame->getDataSize();
    unsigned char* pixels = allocator.flushEnd(bytes);
    in.fill(pixels, bytes);
    frame->copyDataIn(pixels);
    allocator.deallocate(pixels);
    qovaframekit::FrameDims record{};
    qovaframekit::FrameDims* dims = &record;
    void* result = nullptr;
    frame->getReturnedData(&result, &dims, mask, typeByte == 255 ? nullptr : &dataType, alignment,
                           &allocator);
    if (!allocator.check().empty()) std::abort();
    if (result != nullptr) allocator.deallocate(result);
    // With the source and any result given back, a buffer still live is one the delivery left
    // behind.
    if (allocator.liveCount() != 0) std::abort();
    frame->release();
    return 0;
}
