// Region copies at input-chosen offsets of a larger image, then the
// preview into exactly getDIBSize() bytes, for every family.
#include <boost/numeric/conversion/converter_policies.hpp>
#include <cstdlib>

#include "fuzz_input.h"
#include "qovaframekit/frame.h"
#include "sweep/guarded_allocator.h"

// Copies a region of a larger source image into a new frame, then writes the frame's preview into
// a guarded buffer. The source is sized from the region, which therefore always lies inside it: w
// 10, left 3 and 2 spare columns give sw 15. The source is freed before the preview, which has to
// come from what the frame itself holds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const auto& f = in.format();
    const int w = in.upTo(70), h = in.upTo(20);
    const int left = in.upTo(9), top = in.upTo(9);
    const int sw = w + left + in.upTo(5), sh = h + top + in.upTo(5);
    IFrame* frame = frameFactory(static_cast<qovaframekit::frametypes::FRAMETYPE>(f.code), w, h);
    if (frame == nullptr) std::abort();
    frame->addRef();
    qfk_test::GuardedAllocator allocator;
    const std::uint64_t sourceBytes = qfk_test::expectedDataSize(f, sw, sh);
    unsigned char* source = allocator.flushEnd(sourceBytes);
    in.fill(source, sourceBytes);
    frame->copyRegionIn(source, sw, sh, left, top);
    allocator.deallocate(source);
    const int dibBytes = frame->getDIBSize();
    unsigned char* pixels = allocator.guarded(static_cast<std::uint64_t>(dibBytes));
    qovaframekit::BitmapInfoHeader header;
    try {
        frame->writeDIB(&header, pixels);
    } catch (const boost::numeric::positive_overflow&) {
        // The Bayer preview refuses samples above the significant bits.
        if (f.family != qfk_test::Family::Bayer) std::abort();
    }
    // Reached after a refused preview as well, and run before the deallocation, while the pixel
    // buffer is still there to be checked.
    if (!allocator.check().empty()) std::abort();
    allocator.deallocate(pixels);
    frame->release();
    return 0;
}
