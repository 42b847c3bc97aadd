// Pieces of the Cmp/ rows that bench_peers.cpp and bench_same_job.cpp
// share: the sizes, the pixel counter, and our side of a row.
#pragma once

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "platform/simd.h"
#include "qovaframekit/delivery.h"
#include "qovaframekit/frame.h"
#include "qovaframekit/frame_types.h"

namespace qfk_bench {

struct Size {
    int width;
    int height;
};
inline constexpr Size compareSizes[] = {{640, 480}, {1920, 1080}, {4096, 3000}};

/// The "pixels" counter bench/compare divides by.
inline void finish(benchmark::State& state, Size size) {
    state.counters["pixels"] = static_cast<double>(size.width) * size.height;
}

/// Our side of a row: the frame made by its code, filled once, delivered
/// each pass in `colorSpace` and `dataType` (-1: the frame's own), with
/// the plain kernels when `scalar`, over `tasks` tasks. Buffers come from
/// malloc and go back to free inside the timed loop.
inline void deliverEachPass(benchmark::State& state, qovaframekit::frametypes::FRAMETYPE code,
                            Size size, int colorSpace, int dataType, bool scalar = false,
                            int tasks = 1) {
    using namespace qovaframekit;
    IFrame* frame = frameFactory(code, size.width, size.height);
    if (frame == nullptr) {
        state.SkipWithError("no frame for this code");
        return;
    }
    frame->addRef();
    const auto raw = randomBytes(frame->getDataSize());
    frame->copyDataIn(raw.data());
    MallocAllocator allocator;
    FrameDims dims{};
    FrameDims* dimsPointer = &dims;
    const int* type = dataType < 0 ? nullptr : &dataType;
    simd::forceScalar(scalar);
    const int tasksBefore = deliveryConcurrency();
    setDeliveryConcurrency(tasks);
    for (auto _ : state) {
        void* result = nullptr;
        frame->getReturnedData(&result, &dimsPointer, colorSpace, type, 0, &allocator);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
        allocator.deallocate(result);
    }
    setDeliveryConcurrency(tasksBefore);
    simd::forceScalar(false);
    frame->release();
    finish(state, size);
}

}  // namespace qfk_bench
