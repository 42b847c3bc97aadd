// RGB frame delivery of full-HD frames in their own sample type through
// getReturnedData, beside a memcpy of the same output bytes (the memory
// bus bound) and the portable and reference loops of the same layouts.
//
//   qfk_bench --benchmark_filter=RgbFrame --benchmark_repetitions=10
//             --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "color/rgb16_frame.h"
#include "color/rgb24_frame.h"
#include "qovaframekit/frame.h"

using namespace qovaframekit;
using namespace qovaframekit::color;

namespace {

// Times the delivery of 1920 x 1080 packed RGB frames into three planes, both through a frame
// object's getReturnedData and by calling the 24-bit delivery kernels directly, with a memcpy as
// the yardstick. Sources and frames are built and filled before the timed loops, so that work
// stays out of the figures. Benchmark arguments select the layout, and each rate counts output
// bytes rather than raw input bytes, so rows of equal sample size can be compared with the memcpy.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Hands out one buffer again and again, so that the allocator costs
// nothing and the output pages are warm, as memcpy's are.
class ReusingAllocator : public OutputAllocator {
public:
    void* allocate(std::uint64_t bytes) override {
        // Growing may move the storage, so a pointer handed out earlier is dead once a larger
        // request arrives. Repeated requests of one size pay for the resize once.
        if (buffer_.size() < bytes) buffer_.resize(bytes);
        return buffer_.data();
    }
    // The vector keeps ownership, and the memory goes away with the allocator at the end of the
    // run.
    void deallocate(void*) override {}

private:
    std::vector<unsigned char> buffer_;
};

std::vector<unsigned char> pattern(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    // 131 is odd, so the bytes pass through all 256 values before they repeat: 7, 138, 13 and so
    // on.
    for (std::size_t i = 0; i < bytes; ++i) raw[i] = static_cast<unsigned char>(i * 131 + 7);
    return raw;
}

void runReturnedData(benchmark::State& state, IFrame& frame, std::uint64_t outputBytes) {
    ReusingAllocator allocator;
    FrameDims record{};
    FrameDims* dims = &record;
    for (auto _ : state) {
        void* result = nullptr;
        frame.getReturnedData(&result, &dims, colorspaces::CS_RGB, nullptr, 0, &allocator);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    // outputBytes serves this rate alone; a wrong value from the caller would skew the throughput
    // but not the time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * outputBytes));
}

void BM_RgbFrameReturnedData24(benchmark::State& state) {
    const int layout = static_cast<int>(state.range(0));
    const Rgb24Layout& row = rgb24::layouts[static_cast<std::size_t>(layout)];
    RGB24Frame frame(kWidth, kHeight, layout, false);
    // The temporary vector lives until the end of this statement, so its pointer is valid only
    // during the call.
    frame.copyDataIn(pattern(frame.getDataSize()).data());
    // 3ull makes the product 64 bits wide; one-byte samples give 3 * 1920 * 1080 = 6220800 bytes.
    runReturnedData(state, frame, 3ull * kWidth * kHeight * row.sampleBytes);
}

void BM_RgbFrameReturnedData16(benchmark::State& state) {
    const int layout = static_cast<int>(state.range(0));
    RGB16Frame frame(kWidth, kHeight, layout, false);
    frame.copyDataIn(pattern(frame.getDataSize()).data());
    runReturnedData(
        state, frame,
        3ull * kWidth * kHeight * rgb16::layouts[static_cast<std::size_t>(layout)].sampleBytes());
}

// The bound: copying as many bytes as the delivery writes.
void BM_RgbFrameMemcpyOutput(benchmark::State& state) {
    // The argument is the bytes per sample: 1 copies 6220800 bytes, 2 copies 12441600.
    const std::size_t bytes = 3ull * kWidth * kHeight * static_cast<std::size_t>(state.range(0));
    const std::vector<unsigned char> source = pattern(bytes);
    std::vector<unsigned char> destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The same deliveries without the pipeline, by kernel: 0 portable, 1 best
// (SIMD), 2 the plain reference.
void BM_RgbFrameDeliver24(benchmark::State& state) {
    const int layout = static_cast<int>(state.range(0));
    const int kernel = static_cast<int>(state.range(1));
    const Rgb24Layout& row = rgb24::layouts[static_cast<std::size_t>(layout)];
    const std::vector<unsigned char> raw =
        pattern(std::size_t{kWidth} * kHeight * static_cast<std::size_t>(row.pixelBytes));
    const std::size_t planeBytes =
        std::size_t{kWidth} * kHeight * static_cast<std::size_t>(row.sampleBytes);
    std::vector<unsigned char> out(3 * planeBytes);
    const PlaneTargets targets{{out.data(), out.data() + planeBytes, out.data() + 2 * planeBytes}};
    const InterleavedImage image{raw.data(), kWidth, kHeight, false};
    // Chosen once, ahead of the loop, so the choice is not part of the timed work.
    const ColorBlocking blocking = chooseColorBlocking(kWidth, kHeight);
    for (auto _ : state) {
        // The reference takes the layout's table row and the fast path its index; both come from
        // the same argument, so the kernels do the same job. Kernel 1 takes SSE2 where useAvx2()
        // is false.
        if (kernel == 2)
            deliverRgb24Scalar(row, image, targets);
        else
            deliverRgb24Fast(layout, image, targets, blocking,
                             kernel == 0                     ? KernelSet::Scalar
                             : qovaframekit::simd::useAvx2() ? KernelSet::Avx2
                                                             : KernelSet::Sse2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * planeBytes));
}

// kBgr8 and kRgb565 are both 1 but index different tables, rgb24::layouts and rgb16::layouts, so
// they must not be swapped.
constexpr int kBgr8 = 1, kBgrx8 = 3, kRgb16Le = 6, kRgb565 = 1;

}  // namespace

BENCHMARK(BM_RgbFrameMemcpyOutput)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RgbFrameReturnedData24)
    ->Arg(kBgr8)
    ->Arg(kBgrx8)
    ->Arg(kRgb16Le)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_RgbFrameReturnedData16)->Arg(kRgb565)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Two layouts times three kernels give six runs.
BENCHMARK(BM_RgbFrameDeliver24)
    ->ArgsProduct({{kBgr8, kBgrx8}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
