// The memory limiters' getMemoryLimit, which a frame asks before every
// pixel buffer and the reserver before every frame it makes, and one pool
// cycle under each limiter.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "qovaframekit/frame.h"
#include "qovaframekit/memory_limiter.h"

namespace {

using qovaframekit::frametypes::MONO8_TOPDOWN;

void BM_PhysicalLimiterGetMemoryLimit(benchmark::State& state) {
    qovaframekit::PhysicalMemoryMemoryLimiter limiter;
    for (auto _ : state) benchmark::DoNotOptimize(limiter.getMemoryLimit());
}

void BM_CountingLimiterGetMemoryLimit(benchmark::State& state) {
    qovaframekit::MemoryLimiter limiter;
    for (auto _ : state) benchmark::DoNotOptimize(limiter.getMemoryLimit());
}

// Get a kept 640 x 480 frame, hold it, ask for its buffer, let it go back:
// what an acquisition loop does per frame, reserver running.
void poolCycle(benchmark::State& state, qovaframekit::IMemoryLimiter* limiter) {
    FramePool* pool = createFramePool(limiter);
    pool->startReserver(1, 4);
    for (auto _ : state) {
        IFrame* frame = pool->getFrame(MONO8_TOPDOWN, 640, 480);
        frame->addRef();
        benchmark::DoNotOptimize(frame->getData());
        frame->release();
    }
    pool->destroy();
}

void BM_PoolCycleCountingLimiter(benchmark::State& state) {
    qovaframekit::MemoryLimiter limiter;
    poolCycle(state, &limiter);
}

void BM_PoolCyclePhysicalLimiter(benchmark::State& state) {
    qovaframekit::PhysicalMemoryMemoryLimiter limiter;
    poolCycle(state, &limiter);
}

}  // namespace

BENCHMARK(BM_PhysicalLimiterGetMemoryLimit);
BENCHMARK(BM_CountingLimiterGetMemoryLimit);
BENCHMARK(BM_PoolCycleCountingLimiter);
BENCHMARK(BM_PoolCyclePhysicalLimiter);
