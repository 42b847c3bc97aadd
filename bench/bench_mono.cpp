// Column-major delivery of monochrome frames through getReturnedData, beside
// a memcpy of the same bytes and a naive two-loop transpose. Every
// destination comes from malloc and goes back to free each iteration, the
// delivered frames' through a plain malloc allocator.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.h"
#include "mono/monochrome_frame.h"
#include "mono/packed_monochrome_frame.h"

namespace {

using qfk_bench::MallocAllocator;
using qfk_bench::randomBytes;

// Times the delivery together with the allocation and release of its result. outputBytes only
// feeds the reported rate, so the caller must pass the delivered size, which can differ from the
// frame's raw size.
void deliverLoop(benchmark::State& state, IFrame& frame, std::uint64_t outputBytes) {
    MallocAllocator allocator;
    qovaframekit::FrameDims dims{};
    qovaframekit::FrameDims* dimsPointer = &dims;
    for (auto _ : state) {
        void* result = nullptr;
        frame.getReturnedData(&result, &dimsPointer, qovaframekit::colorspaces::CS_GRAYSCALE,
                              nullptr, 0, &allocator);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
        allocator.deallocate(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * outputBytes));
}

void BM_Mono8ColumnMajor(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    MonochromeFrame8bitTopDown frame(width, height);
    // The random vector is a temporary that dies at the end of this statement, so the frame must
    // have taken its bytes by the time copyDataIn returns.
    frame.copyDataIn(randomBytes(frame.getDataSize()).data());
    state.counters["blockColumns"] = frame.getBlockColumns();
    deliverLoop(state, frame, frame.getDataSize());
}

// Allocates and frees inside the loop as deliverLoop does, so both sides pay the same malloc cost.
void BM_Memcpy(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * state.range(1);
    const auto source = randomBytes(bytes);
    for (auto _ : state) {
        void* dest = std::malloc(bytes);
        std::memcpy(dest, source.data(), bytes);
        benchmark::DoNotOptimize(dest);
        benchmark::ClobberMemory();
        std::free(dest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_NaiveTranspose(benchmark::State& state) {
    const std::int64_t width = state.range(0);
    const std::int64_t height = state.range(1);
    const auto source = randomBytes(static_cast<std::size_t>(width * height));
    for (auto _ : state) {
        auto* dest =
            static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(width * height)));
        // Row r, column c moves from r * width + c to c * height + r. At 640 x 480, row 2, column
        // 3 goes from index 1283 to 1442. The inner loop writes consecutive bytes but reads a full
        // row apart, which is what makes this version slow on large images.
        for (std::int64_t c = 0; c < width; ++c)
            for (std::int64_t r = 0; r < height; ++r) dest[c * height + r] = source[r * width + c];
        benchmark::DoNotOptimize(dest);
        benchmark::ClobberMemory();
        std::free(dest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * width * height));
}

void BM_Packed12ColumnMajor(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    PackedMonochromeFrame frame(width, height, 12);
    frame.copyDataIn(randomBytes(frame.getDataSize()).data());
    // The output is 16-bit samples, so the rate uses two bytes per pixel, 4,147,200 at 1920 x
    // 1080, and not the smaller packed input size. Starting the product with a 64-bit 2 keeps it
    // out of int arithmetic.
    deliverLoop(state, frame, std::uint64_t{2} * width * height);
}

void BM_Mono16LEColumnMajor(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    MonochromeFrame16bitLETopDown frame(width, height);
    frame.copyDataIn(randomBytes(frame.getDataSize()).data());
    // Samples are two bytes on both sides, so the raw size is also the delivered size.
    deliverLoop(state, frame, frame.getDataSize());
}

void eightBitSizes(benchmark::internal::Benchmark* b) {
    b->Args({640, 480})->Args({1920, 1080})->Args({4096, 3000})->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_Mono8ColumnMajor)->Apply(eightBitSizes);
// The extra 3840 x 1080 row copies 4,147,200 bytes, the output size of the packed 12-bit and
// 16-bit benchmarks below.
BENCHMARK(BM_Memcpy)->Apply(eightBitSizes)->Args({3840, 1080});  // the bytes of 1920 x 1080 16-bit
BENCHMARK(BM_NaiveTranspose)->Apply(eightBitSizes);
BENCHMARK(BM_Packed12ColumnMajor)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mono16LEColumnMajor)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
