#include <qovaframekit/qovaframekit.h>

#include <cstdlib>
#include <vector>

using namespace qovaframekit;

// The engine owns the memory of returned data.
struct MallocAllocator : OutputAllocator {
    void* allocate(std::uint64_t bytes) override { return std::malloc(bytes ? bytes : 1); }
    void deallocate(void* buffer) override { std::free(buffer); }
};

int main() {
    // A 640 x 480 camera image, 12 bits in little-endian 16-bit words.
    IFrame* frame = frameFactory(frametypes::MONO12_LE_TOPDOWN, 640, 480);
    std::vector<std::uint16_t> pixels(640 * 480, 0x0800);
    frame->copyDataIn(pixels.data());
    frame->setTimestamp(12.5);
    frame->addCStrMetaData("camera", "left");
    frame->addRef();

    // The picture as RGB doubles, column-major: sample (row y, column x,
    // band b) at y + 480 * (x + 640 * b).
    MallocAllocator allocator;
    FrameDims dims{};
    FrameDims* dimsPointer = &dims;
    void* result = nullptr;
    const int type = DT_DOUBLE;
    frame->getReturnedData(&result, &dimsPointer, colorspaces::CS_RGB, &type, 0, &allocator);
    // dims is now 640 x 480 x 3; every sample is 0x800 / 4096 = 0.5.
    const double first = static_cast<double*>(result)[0];
    allocator.deallocate(result);
    frame->release();  // the last reference: the frame deletes itself
    return first == 0.5 ? 0 : 1;
}
