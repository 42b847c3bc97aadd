#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

// glibc maps every block above a moving threshold (at most 32 MiB) afresh
// and gives it back on free, so a 4096 x 3000 pass would time the kernel's
// page faults on its output rather than the conversion, and smaller sizes
// would flip between the two regimes from run to run. The harness pins the
// thresholds so every pass, on both sides of a comparison, reuses memory
// malloc already holds, as an acquisition loop does. QFK_BENCH_FRESH_PAGES=1
// keeps glibc's defaults.
int main(int argc, char** argv) {
    const char* fresh = std::getenv("QFK_BENCH_FRESH_PAGES");
    if (fresh == nullptr || std::strcmp(fresh, "1") != 0) {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
