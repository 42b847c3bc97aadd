// Full-HD YCbCr delivery through getReturnedData, beside a memcpy of the
// same number of output bytes (the memory bus's pace) and the per-pixel
// reference delivery. Run with --benchmark_repetitions=N for medians.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "color/yuv_frames.h"

namespace {

// Times how fast stored YCbCr frames of 1920 x 1080 become three full-size planes, in YCbCr or
// RGB. One template drives getReturnedData and another calls the frame's deliverScalar directly;
// both start from filledFrame, so they read identical bytes for the same class and layout. The
// small BM_ functions only bind a frame class, a layout number and, for getReturnedData, a color
// space. The rates all use the same output size, which puts them on one scale with the memcpy.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Three planes of one-byte samples: 1920 * 1080 * 3 = 6220800 bytes.
constexpr std::size_t kOutputBytes = std::size_t{kWidth} * kHeight * 3;

// Hands out one touched buffer per size, again and again, so the
// measurement is the delivery and not the page faults of fresh memory.
class ReusingAllocator : public qovaframekit::OutputAllocator {
public:
    void* allocate(std::uint64_t bytes) override {
        // The lookup inserts an empty pointer for a size not seen before, which the test below
        // then fills. Two requests of the same size get the same memory, so they must not be in
        // use together.
        auto& buffer = buffers_[bytes];
        if (!buffer) {
            buffer = std::make_unique<std::uint8_t[]>(bytes);
            std::memset(buffer.get(), 0, bytes);
        }
        return buffer.get();
    }
    // The map owns the buffers until the allocator is destroyed.
    void deallocate(void*) override {}

private:
    std::map<std::uint64_t, std::unique_ptr<std::uint8_t[]>> buffers_;
};

// The fixed seed gives the same frame content on each run. The shift keeps the top byte of each
// 32-bit word, a value from 0 to 255.
template <class Frame>
std::unique_ptr<Frame> filledFrame(int layout) {
    auto frame = std::make_unique<Frame>(kWidth, kHeight, layout);
    std::vector<std::uint8_t> raw(frame->getDataSize());
    std::mt19937 generator(1);
    for (auto& b : raw) b = static_cast<std::uint8_t>(generator() >> 24);
    frame->copyDataIn(raw.data());
    return frame;
}

template <class Frame>
void returnedData(benchmark::State& state, int layout, int colorSpace) {
    auto frame = filledFrame<Frame>(layout);
    ReusingAllocator allocator;
    qovaframekit::FrameDims dims{};
    qovaframekit::FrameDims* dimsPointer = &dims;
    for (auto _ : state) {
        void* result = nullptr;
        frame->getReturnedData(&result, &dimsPointer, colorSpace, nullptr, 0, &allocator);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kOutputBytes));
}

// Writes straight into planes set up here, so neither the allocator nor getReturnedData has a part
// in the time.
template <class Frame>
void scalarDelivery(benchmark::State& state, int layout) {
    auto frame = filledFrame<Frame>(layout);
    std::vector<std::uint8_t> out(kOutputBytes);
    const std::size_t n = std::size_t{kWidth} * kHeight;
    // With n = 2073600 the planes start at offsets 0, 2073600 and 4147200.
    const qovaframekit::yuv::Planes planes{out.data(), out.data() + n, out.data() + 2 * n};
    for (auto _ : state) {
        frame->deliverScalar(planes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kOutputBytes));
}

constexpr int kYcbcr = qovaframekit::colorspaces::CS_YCBCR;
constexpr int kRgb = qovaframekit::colorspaces::CS_RGB;

void BM_Yuv_Memcpy_OutputBytes(benchmark::State& state) {
    // Both vectors are filled before the loop, so their pages are already touched when the copying
    // is timed.
    std::vector<std::uint8_t> from(kOutputBytes, 1);
    std::vector<std::uint8_t> to(kOutputBytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kOutputBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kOutputBytes));
}

void BM_Yuv_YUYV_Native(benchmark::State& s) {
    returnedData<YUVPackedFrame>(s, 0, kYcbcr);
}
void BM_Yuv_NV12_Native(benchmark::State& s) {
    returnedData<YUVHybridFrame>(s, 1, kYcbcr);
}
void BM_Yuv_I420_Native(benchmark::State& s) {
    returnedData<YUVPlanarFrame>(s, 2, kYcbcr);
}
// Differs from BM_Yuv_I420_Native in the color space alone, so the gap between the two is the
// price of asking for RGB.
void BM_Yuv_I420_Rgb(benchmark::State& s) {
    returnedData<YUVPlanarFrame>(s, 2, kRgb);
}
// The scalar rows reuse the class and layout number of their Native counterparts; change them in
// pairs or the comparison breaks.
void BM_Yuv_YUYV_Scalar(benchmark::State& s) {
    scalarDelivery<YUVPackedFrame>(s, 0);
}
void BM_Yuv_NV12_Scalar(benchmark::State& s) {
    scalarDelivery<YUVHybridFrame>(s, 1);
}
void BM_Yuv_I420_Scalar(benchmark::State& s) {
    scalarDelivery<YUVPlanarFrame>(s, 2);
}

}  // namespace

// Wall-clock time sets the rates, so work done on other threads would still count.
BENCHMARK(BM_Yuv_Memcpy_OutputBytes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Yuv_YUYV_Native)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Yuv_NV12_Native)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Yuv_I420_Native)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Yuv_I420_Rgb)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Yuv_YUYV_Scalar)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Yuv_NV12_Scalar)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Yuv_I420_Scalar)->Unit(benchmark::kMicrosecond)->UseRealTime();
