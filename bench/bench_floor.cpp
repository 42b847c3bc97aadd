// What the memory alone costs a packed 4:2:2 to RGB-planes delivery: the
// bytes it moves (2 read, 3 written per pixel) with no arithmetic, once in
// row order, as a row-major converter moves them, and once in the order of
// the column tiles (strips of 32 pixels, blocks of 512 rows, tiles of 32
// rows x 8 pixels storing 32-byte column pieces into three column-major
// planes). The gap between the two is what column-major output costs before
// any conversion; compare it with Cmp/yuyv at the same size.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/simd.h"

namespace {

struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t, FreeDeleter>;

// 64-byte aligned, touched once
Buffer touched(std::size_t bytes) {
    Buffer b(static_cast<std::uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)));
    std::memset(b.get(), 1, bytes);
    return b;
}

struct Images {
    int width, height;
    Buffer in, out;
    Images(int w, int h)
        : width(w),
          height(h),
          in(touched(2 * std::size_t(w) * h)),
          out(touched(3 * std::size_t(w) * h)) {}
};

__attribute__((target("avx2"))) void rowOrder(const Images& im) {
    const std::size_t pixels = std::size_t(im.width) * im.height;
    const std::uint8_t* in = im.in.get();
    std::uint8_t* out = im.out.get();
    for (std::size_t i = 0, o = 0; i + 64 <= 2 * pixels; i += 64, o += 96) {
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(in + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + 32), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + 64), _mm256_xor_si256(a, b));
    }
}

template <bool kStores>
__attribute__((target("avx2"))) long long columnOrder(const Images& im) {
    constexpr int kStrip = 32, kBlock = 512, kTileRows = 32, kTilePixels = 8;
    const std::size_t w = std::size_t(im.width), h = std::size_t(im.height), n = w * h;
    const std::uint8_t* in = im.in.get();
    std::uint8_t* out = im.out.get();
    __m256i total = _mm256_setzero_si256();
    for (std::size_t block = 0; block < h; block += kBlock) {
        const std::size_t blockEnd = std::min(h, block + kBlock);
        for (std::size_t strip = 0; strip + kStrip <= w; strip += kStrip) {
            for (std::size_t y = block; y + kTileRows <= blockEnd; y += kTileRows) {
                for (std::size_t x = strip; x < strip + kStrip; x += kTilePixels) {
                    __m256i acc = _mm256_set1_epi8(static_cast<char>(y));
                    for (std::size_t i = 0; i < 16; ++i)
                        acc = _mm256_xor_si256(
                            acc,
                            _mm256_loadu2_m128i(
                                reinterpret_cast<const __m128i*>(in + (y + i + 16) * 2 * w + 2 * x),
                                reinterpret_cast<const __m128i*>(in + (y + i) * 2 * w + 2 * x)));
                    if constexpr (kStores) {
                        for (std::size_t c = 0; c < kTilePixels; ++c)
                            for (std::size_t p = 0; p < 3; ++p)
                                _mm256_storeu_si256(
                                    reinterpret_cast<__m256i*>(out + p * n + (x + c) * h + y), acc);
                    }
                    total = _mm256_add_epi8(total, acc);
                }
            }
        }
    }
    return _mm256_extract_epi64(total, 0) ^ _mm256_extract_epi64(total, 3);
}

template <int kOrder>  // 0 rows, 1 column tiles, 2 column tiles' reads only
void BM_Floor(benchmark::State& state) {
    if (!qovaframekit::simd::useAvx2()) {
        state.SkipWithError("AVX2 code");
        return;
    }
    const Images im(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        if constexpr (kOrder == 0) {
            rowOrder(im);
        } else {
            long long total = columnOrder<kOrder == 1>(im);
            benchmark::DoNotOptimize(total);
        }
        benchmark::ClobberMemory();
    }
    // time per pixel, printed with its unit (0.2 ns shows as 200ps)
    state.counters["per_pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * double(im.width) * im.height,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Floor, 0)
    ->Name("Floor/yuyv_bytes/rows")
    ->Args({1920, 1080})
    ->Args({4096, 3000})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_Floor, 1)
    ->Name("Floor/yuyv_bytes/column_tiles")
    ->Args({1920, 1080})
    ->Args({4096, 3000})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_Floor, 2)
    ->Name("Floor/yuyv_bytes/column_tiles_reads_only")
    ->Args({1920, 1080})
    ->Args({4096, 3000})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
