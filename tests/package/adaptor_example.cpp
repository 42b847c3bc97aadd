// A device adaptor in miniature: frames from a pool under a memory limiter,
// filled from a region of the sensor image, time-stamped, tagged with
// metadata and handed to the engine, which asks for RGB doubles through its
// own allocator. It checks what it gets and exits with 0 when all is well.
#include <qovaframekit/qovaframekit.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace qovaframekit;

// The engine's allocator: returned data lives in the engine's memory.
class MallocAllocator : public OutputAllocator {
public:
    void* allocate(std::uint64_t bytes) override { return std::malloc(bytes != 0 ? bytes : 1); }
    void deallocate(void* buffer) override { std::free(buffer); }
};

int main() {
    // The camera: a 64 x 48 sensor of 8-bit gray, read out as a 16 x 12
    // region of interest whose top-left pixel is at column 8, row 4.
    constexpr int kSensorWidth = 64, kSensorHeight = 48;
    constexpr int kWidth = 16, kHeight = 12, kLeft = 8, kTop = 4;
    std::vector<unsigned char> sensor(kSensorWidth * kSensorHeight);
    for (int y = 0; y < kSensorHeight; ++y)
        for (int x = 0; x < kSensorWidth; ++x) sensor[y * kSensorWidth + x] = (3 * x + y) & 0xFF;

    // Pixel buffers may take 1 MB in all (PhysicalMemoryMemoryLimiter would
    // bound them by a share of the machine's memory instead). The reserver
    // keeps 2 to 4 frames ready once the first frame has come back.
    MemoryLimiter limiter(0, 1 << 20);
    FramePool* pool = createFramePool(&limiter);
    pool->startReserver(2, 4);

    MallocAllocator allocator;
    int failures = 0;
    for (int number = 0; number < 10; ++number) {
        // Acquisition thread: a frame of the kind the camera delivers.
        IFrame* frame = pool->getFrame(frametypes::MONO8_TOPDOWN, kWidth, kHeight);
        if (frame == nullptr) return 1;  // not a valid frame type code
        frame->addRef();
        frame->copyRegionIn(sensor.data(), kSensorWidth, kSensorHeight, kLeft, kTop);
        if (!frame->hasData()) {  // the limiter refused the buffer: drop the frame
            frame->release();
            continue;
        }
        frame->setTimestamp(number / 30.0);
        frame->addIntegerMetaData("FrameNumber", number);
        frame->addCStrMetaData("Camera", "sim-0");

        // Engine thread: the picture as RGB doubles, column-major; sample
        // (row y, column x, band b) sits at y + height * (x + width * b).
        FrameDims dims{};
        FrameDims* dimsPointer = &dims;
        void* result = nullptr;
        const int type = DT_DOUBLE;
        frame->getReturnedData(&result, &dimsPointer, colorspaces::CS_RGB, &type, 0, &allocator);
        if (result == nullptr) return 1;
        const double* rgb = static_cast<const double*>(result);
        const int y = 5, x = 7, green = 1;
        const double sample = rgb[y + dims.height * (x + dims.width * green)];
        // An 8-bit value v comes back as v / 256; gray is copied to R, G, B.
        if (sample != ((3 * (kLeft + x) + kTop + y) & 0xFF) / 256.0) ++failures;
        allocator.deallocate(result);

        auto* tag = dynamic_cast<IntegerMetaDataItem*>(frame->getMetaDataItem("FrameNumber"));
        if (tag == nullptr || tag->getItem() != number) ++failures;

        frame->release();  // the last reference: back to the pool for reuse
    }
    std::printf("%d free frames, %llu bytes of pixel buffers\n",
                static_cast<int>(pool->getFreeFrameCount()),
                static_cast<unsigned long long>(limiter.getMemoryUsed()));

    pool->stopReserver();  // deletes the free frames
    pool->destroy();
    if (limiter.getMemoryUsed() != 0) ++failures;
    std::printf("%s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
