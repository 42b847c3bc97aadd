// Demosaic of a full HD RGGB mosaic, the integer kernels against the plain
// double-precision ones, 8-bit and 12-bit samples. Run with
// --benchmark_filter=Demosaic; the repetitions report medians.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "color/bayer_util.h"

namespace {

constexpr std::int64_t kWidth = 1920;
constexpr std::int64_t kHeight = 1080;

// Fast selects the kernel at compile time, so the timed loop has no branch for it. The sample
// depth comes from Arg and must fit T.
template <typename T, bool Fast>
void BM_Demosaic(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    const std::size_t n = kWidth * kHeight;
    std::vector<T> mosaic(n);
    std::mt19937 rng(42);
    for (T& v : mosaic) v = static_cast<T>(rng() & ((1u << bits) - 1));
    std::vector<T> red(n), green(n), blue(n);
    // Height comes first in this initializer, then width.
    const BayerUtil::Geometry geometry{kHeight, kWidth, 1};
    for (auto _ : state) {
        if constexpr (Fast) {
            BayerUtil::demosaic(mosaic.data(), red.data(), green.data(), blue.data(), n, &geometry,
                                BayerUtil::ALIGN_RGGB, static_cast<std::uint8_t>(bits));
        } else {
            BayerUtil::demosaicScalar(mosaic.data(), red.data(), green.data(), blue.data(), n,
                                      &geometry, BayerUtil::ALIGN_RGGB,
                                      static_cast<std::uint8_t>(bits));
        }
        benchmark::DoNotOptimize(red.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
    // Four samples move per pixel: one mosaic sample read and three color samples written. That is
    // 8,294,400 bytes per pass for 8-bit data and 16,588,800 for 12-bit data in 16-bit storage.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(4 * n * sizeof(T)));
}

// Wall-clock time is used because CPU time of the calling thread would leave out work a kernel
// hands to other threads. The settings are shared so the fast and reference rows stay comparable.
void demosaicArgs(benchmark::internal::Benchmark* b) {
    b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Demosaic<std::uint8_t, true>)->Name("Demosaic8/fast")->Arg(8)->Apply(demosaicArgs);
BENCHMARK(BM_Demosaic<std::uint8_t, false>)
    ->Name("Demosaic8/reference")
    ->Arg(8)
    ->Apply(demosaicArgs);
BENCHMARK(BM_Demosaic<std::uint16_t, true>)->Name("Demosaic12/fast")->Arg(12)->Apply(demosaicArgs);
BENCHMARK(BM_Demosaic<std::uint16_t, false>)
    ->Name("Demosaic12/reference")
    ->Arg(12)
    ->Apply(demosaicArgs);

}  // namespace
