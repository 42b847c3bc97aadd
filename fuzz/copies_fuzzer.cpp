// Region copies, whole-image copies and trips back to a pool, in any order,
// on the frames whose region copies change the stored layout (packed
// 10/12-bit gray and Bayer, packed, planar and hybrid YUV). After
// copyDataIn of bytes B the frame must show exactly what a new frame given
// B shows, after a region copy what a new frame given the same region
// shows; a region not inside its source leaves the frame as it was.
// Sources end at a guard page, so a read past them faults.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "qovaframekit/frame.h"
#include "sweep/guarded_allocator.h"

namespace {

using qfk_test::ExpectedFormat;
using qfk_test::Family;
using namespace qovaframekit::colorspaces;

std::vector<const ExpectedFormat*> relayingFormats() {
    std::vector<const ExpectedFormat*> out;
    for (const auto& f : qfk_test::kAllFormats) {
        const bool packedBayer = f.family == Family::Bayer &&
                                 std::string_view(f.name).find("PACKED") != std::string_view::npos;
        if (packedBayer || f.family == Family::Packed || f.family == Family::YuvPacked ||
            f.family == Family::YuvPlanar || f.family == Family::YuvHybrid)
            out.push_back(&f);
    }
    return out;
}

// Keeps what comes back, as a pool would, so that a last release goes
// through the frame's preparation for reuse without deleting it.
class KeepingPool final : public FramePool {
public:
    IFrame* getFrame(qovaframekit::frametypes::FRAMETYPE, int, int) override { return nullptr; }
    void returnFrame(IFrame*) override {}
    void removeFrame(IFrame*) override {}
    std::uint64_t getFreeFrameCount() override { return 0; }
    void flush() override {}
    void startReserver(std::uint64_t, std::uint64_t) override {}
    void stopReserver() override {}
    void destroy() override {}
};

using Bytes = std::vector<unsigned char>;

// Raw size, the deliveries of grayscale, RGB and YCbCr requests (the raw
// mosaic of a Bayer frame among them) and the preview with its header:
// everything the frame shows.
Bytes picture(IFrame& frame, qfk_test::GuardedAllocator& allocator) {
    Bytes out(8);
    const std::uint64_t size = frame.getDataSize();
    std::memcpy(out.data(), &size, 8);
    for (int request : {int{CS_GRAYSCALE}, int{CS_RGB}, int{CS_YCBCR}}) {
        qovaframekit::FrameDims dims{};
        qovaframekit::FrameDims* record = &dims;
        void* result = nullptr;
        frame.getReturnedData(&result, &record, request, nullptr, 0, &allocator);
        out.push_back(result == nullptr ? 0 : 1);
        if (result == nullptr) continue;
        const auto bytes = static_cast<std::size_t>(allocator.sizeOf(result));
        const auto* p = static_cast<const unsigned char*>(result);
        out.insert(out.end(), p, p + bytes);
        allocator.deallocate(result);
    }
    const int dibBytes = frame.getDIBSize();
    unsigned char* pixels = allocator.guarded(static_cast<std::uint64_t>(dibBytes));
    qovaframekit::BitmapInfoHeader header;
    std::memset(&header, 0xEE, sizeof header);
    frame.writeDIB(&header, pixels);
    const auto* h = reinterpret_cast<const unsigned char*>(&header);
    out.insert(out.end(), h, h + sizeof header);
    out.insert(out.end(), pixels, pixels + dibBytes);
    allocator.deallocate(pixels);
    if (!allocator.check().empty()) std::abort();
    return out;
}

Bytes rawBytes(IFrame& frame) {
    if (!frame.hasData()) return {};
    const unsigned char* p = frame.getData();
    return Bytes(p, p + frame.getDataSize());
}

IFrame* newFrame(const ExpectedFormat& f, int w, int h) {
    IFrame* frame = frameFactory(static_cast<qovaframekit::frametypes::FRAMETYPE>(f.code), w, h);
    if (frame == nullptr) std::abort();
    frame->addRef();
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<const ExpectedFormat*> formats = relayingFormats();
    FuzzInput in(data, size);
    const ExpectedFormat& f = *formats[in.byte() % formats.size()];
    const int w = 1 + in.upTo(23), h = 1 + in.upTo(11);
    qfk_test::GuardedAllocator allocator;
    KeepingPool pool;
    IFrame* frame = newFrame(f, w, h);
    frame->setOwnerPool(&pool);

    for (int step = 0; step < 8 && !in.done(); ++step) {
        switch (in.upTo(2)) {
            case 0: {
                // A region, now and then partly or wholly outside its source.
                const int left = in.upTo(12) - 2, top = in.upTo(8) - 2;
                const int sw = w + in.upTo(12) - 1, sh = h + in.upTo(8) - 1;
                const std::uint64_t bytes =
                    qfk_test::expectedDataSize(f, std::max(sw, 0), std::max(sh, 0));
                unsigned char* source = allocator.flushEnd(bytes);
                in.fill(source, bytes);
                const bool inside = left >= 0 && top >= 0 && left + w <= sw && top + h <= sh;
                const Bytes before = rawBytes(*frame);
                const bool had = frame->hasData();
                const std::uint64_t sizeBefore = frame->getDataSize();
                frame->copyRegionIn(source, sw, sh, left, top);
                if (inside) {
                    IFrame* fresh = newFrame(f, w, h);
                    fresh->copyRegionIn(source, sw, sh, left, top);
                    if (picture(*frame, allocator) != picture(*fresh, allocator)) std::abort();
                    fresh->release();
                } else if (frame->hasData() != had || frame->getDataSize() != sizeBefore ||
                           rawBytes(*frame) != before) {
                    std::abort();
                }
                allocator.deallocate(source);
                break;
            }
            case 1: {
                const std::uint64_t bytes = qfk_test::expectedDataSize(f, w, h);
                unsigned char* source = allocator.flushEnd(bytes);
                in.fill(source, bytes);
                frame->copyDataIn(source);
                IFrame* fresh = newFrame(f, w, h);
                fresh->copyDataIn(source);
                if (picture(*frame, allocator) != picture(*fresh, allocator)) std::abort();
                fresh->release();
                allocator.deallocate(source);
                break;
            }
            default: {
                // Back to the pool and out again: the layout of a new frame,
                // pixels only where there were some.
                const bool had = frame->hasData();
                frame->release();
                frame->addRef();
                IFrame* fresh = newFrame(f, w, h);
                if (frame->getDataSize() != fresh->getDataSize() || (frame->hasData() && !had))
                    std::abort();
                fresh->release();
                break;
            }
        }
    }
    frame->setOwnerPool(nullptr);
    frame->release();
    if (!allocator.check().empty() || allocator.liveCount() != 0) std::abort();
    return 0;
}
