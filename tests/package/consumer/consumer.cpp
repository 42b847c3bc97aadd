// A program outside the library's build: it sees only the installed
// headers and libqovaframekit.so. It makes an 8-bit grayscale frame, fills
// it, asks for RGB doubles through its own allocator and checks every
// sample against the value the pixel layout gives.
#include <qovaframekit/qovaframekit.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace qovaframekit;

namespace {

class CountingAllocator : public OutputAllocator {
public:
    void* allocate(std::uint64_t bytes) override {
        ++live;
        return std::malloc(bytes != 0 ? bytes : 1);
    }
    void deallocate(void* buffer) override {
        --live;
        std::free(buffer);
    }
    int live = 0;
};

}  // namespace

int main() {
    constexpr int kWidth = 5;
    constexpr int kHeight = 3;
    IFrame* frame = frameFactory(frametypes::MONO8_TOPDOWN, kWidth, kHeight);
    if (frame == nullptr) return std::puts("frameFactory gave no frame"), 1;
    frame->addRef();

    // Raw rows top-down: pixel (row y, column x) holds 16 y + x.
    std::vector<unsigned char> pixels(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[y * kWidth + x] = static_cast<unsigned char>(16 * y + x);
    frame->copyDataIn(pixels.data());

    CountingAllocator allocator;
    FrameDims dims{};
    FrameDims* dimsPointer = &dims;
    void* result = nullptr;
    const int type = DT_DOUBLE;
    frame->getReturnedData(&result, &dimsPointer, colorspaces::CS_RGB, &type, 0, &allocator);
    if (result == nullptr) return std::puts("no returned data"), 1;
    if (dims.width != kWidth || dims.height != kHeight || dims.bands != 3)
        return std::printf("dims %u x %u x %u\n", dims.width, dims.height, dims.bands), 1;

    // Column-major, band after band; gray is copied into R, G and B, and an
    // 8-bit sample v becomes v / 256.
    int wrong = 0;
    const auto* samples = static_cast<const double*>(result);
    for (int b = 0; b < 3; ++b)
        for (int x = 0; x < kWidth; ++x)
            for (int y = 0; y < kHeight; ++y)
                if (samples[y + kHeight * (x + kWidth * b)] != (16 * y + x) / 256.0) ++wrong;
    allocator.deallocate(result);
    frame->release();

    if (wrong != 0) return std::printf("%d samples wrong\n", wrong), 1;
    if (allocator.live != 0) return std::printf("%d buffers not given back\n", allocator.live), 1;
    std::puts("qovaframekit consumer: ok");
    return 0;
}
