// The memory limiters' getMemoryLimit, which a frame asks before every
// pixel buffer and the reserver before every frame it makes, and one pool
// cycle under each limiter, with the reserver running and without it.
//
// Pin the program to compare a reserver with a core of its own
// (taskset -c 8,9) against one that shares the benchmark's core
// (taskset -c 8). The "ctxsw" counter is the process's context switches
// (both kinds, all threads) per iteration.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "qovaframekit/frame.h"
#include "qovaframekit/frame_pool.h"
#include "qovaframekit/memory_limiter.h"

namespace {

using qovaframekit::frametypes::MONO8_TOPDOWN;

void BM_PhysicalLimiterGetMemoryLimit(benchmark::State& state) {
    qovaframekit::PhysicalMemoryMemoryLimiter limiter;
    for (auto _ : state) benchmark::DoNotOptimize(limiter.getMemoryLimit());
}

// The floor under the physical limiter: the kernel writes the whole of
// /proc/meminfo on every read, whatever part of it the reader wants. One
// pread of a descriptor kept open, nothing parsed.
void BM_MeminfoReadFloor(benchmark::State& state) {
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("no /proc/meminfo");
        return;
    }
    char text[4096];
    for (auto _ : state) benchmark::DoNotOptimize(::pread(fd, text, sizeof text, 0));
    ::close(fd);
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

std::int64_t contextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::int64_t{usage.ru_nvcsw} + std::int64_t{usage.ru_nivcsw};
}

std::int64_t pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::int64_t{usage.ru_minflt} + std::int64_t{usage.ru_majflt};
}

// What the acquisition thread does per frame: getFrame, copyDataIn, release.
// Args: width, height, reserver (1: running with bounds 1..4, so returns
// are kept; 0: not started, so every frame is made and destroyed).
void BM_PoolCycle(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const bool reserver = state.range(2) != 0;
    qovaframekit::MemoryLimiter limiter;
    FramePool* pool = createFramePool(&limiter);
    if (reserver) pool->startReserver(1, 4);
    const std::vector<unsigned char> source(static_cast<std::size_t>(width) * height, 0x5a);
    const std::int64_t switchesBefore = contextSwitches();
    for (auto _ : state) {
        IFrame* frame = pool->getFrame(MONO8_TOPDOWN, width, height);
        frame->addRef();
        frame->copyDataIn(source.data());
        benchmark::DoNotOptimize(frame->getData());
        frame->release();
    }
    state.counters["ctxsw"] =
        benchmark::Counter(static_cast<double>(contextSwitches() - switchesBefore),
                           benchmark::Counter::kAvgIterations);
    pool->destroy();
}

// A sequence acquisition at 4096 x 3000: a reserve of kSequence frames is
// ready, and the timed part takes each one, fills it and keeps it, as a
// capture that holds the whole sequence does. Between sequences (not
// timed) the frames go back, the pool is flushed and the reserver refills.
// Args: reserveWithBuffers (0: the reserved frames have no buffer, so each
// fill allocates one; 1: each fill uses a buffer the reserver made ahead),
// trimmed (1: freed memory goes back to the system between sequences, as
// allocators that unmap large blocks do, so a new buffer's pages fault in
// on first touch; 0: glibc keeps the freed buffers and hands them out
// again).
void BM_PoolSequence4096x3000(benchmark::State& state) {
    constexpr int kWidth = 4096;
    constexpr int kHeight = 3000;
    constexpr std::uint64_t kSequence = 4;
    qovaframekit::FramePoolOptions options;
    options.reserveWithBuffers = state.range(0) != 0;
    const bool trimmed = state.range(1) != 0;
    qovaframekit::MemoryLimiter limiter;
    FramePool* pool = createFramePool(&limiter, options);
    const std::vector<unsigned char> source(std::size_t{kWidth} * kHeight, 0x5a);
    // A first frame kept makes the kind current.
    pool->startReserver(0, kSequence);
    IFrame* first = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
    first->copyDataIn(source.data());
    first->addRef();
    first->release();
    std::vector<IFrame*> held;
    const std::int64_t switchesBefore = contextSwitches();
    std::int64_t faults = 0;  // in the timed part
    for (auto _ : state) {
        state.PauseTiming();
        for (IFrame* frame : held) frame->release();
        held.clear();
        pool->flush();
        if (trimmed) malloc_trim(0);
        pool->startReserver(kSequence, kSequence);
        while (pool->getFreeFrameCount() < kSequence) std::this_thread::yield();
        pool->startReserver(0, kSequence);  // no refill while the sequence runs
        state.ResumeTiming();
        const std::int64_t faultsBefore = pageFaults();
        for (std::uint64_t i = 0; i < kSequence; ++i) {
            IFrame* frame = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
            frame->addRef();
            frame->copyDataIn(source.data());
            held.push_back(frame);
        }
        faults += pageFaults() - faultsBefore;
    }
    for (IFrame* frame : held) frame->release();
    state.counters["ctxsw"] =
        benchmark::Counter(static_cast<double>(contextSwitches() - switchesBefore),
                           benchmark::Counter::kAvgIterations);
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSequence));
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
BENCHMARK(BM_MeminfoReadFloor);
BENCHMARK(BM_CountingLimiterGetMemoryLimit);
BENCHMARK(BM_PoolCycleCountingLimiter);
BENCHMARK(BM_PoolCyclePhysicalLimiter);
BENCHMARK(BM_PoolCycle)
    ->ArgNames({"w", "h", "reserver"})
    ->ArgsProduct({{640}, {480}, {0, 1}})
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoolSequence4096x3000)
    ->ArgNames({"reserveWithBuffers", "trimmed"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
