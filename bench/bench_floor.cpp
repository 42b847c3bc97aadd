// What the memory alone costs a YCbCr to RGB-planes delivery: the bytes it
// moves with no arithmetic, once in row order, as a row-major converter
// moves them, and once in the order of our column tiles, storing 32-byte
// column pieces into three column-major planes. The gap between the two is
// what column-major output costs before any conversion; compare it with
// Cmp/yuyv and Cmp/nv12 at the same size (the 4:2:2 bytes are also those
// of a 16-bit packed RGB delivery: compare Cmp/rgb565 too). The third
// argument splits the work over that many oneTBB tasks, column strips for
// the tiles and runs of lines for the row order, as the tasksN rows of
// Cmp split a delivery.
//   yuyv_bytes: packed 4:2:2, 2 bytes read and 3 written per pixel; strips
//     of 32 pixels, blocks of 512 rows, tiles of 32 rows x 8 pixels.
//   nv12_bytes: a luma plane and a half-height plane of chroma pairs, 1.5
//     bytes read and 3 written per pixel; strips of 128 columns, bands of
//     32 rows, tiles of 16 columns; from 16 MiB of planes each tile asks
//     for its columns two tiles below for writing, and lines 4 KiB apart
//     have each band's strip copied to a stack tile first, as the 4:2:0
//     kernel does.
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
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
    std::size_t inBytes;
    Buffer in, out;
    Images(int w, int h, std::size_t inBytesPerTwoPixels)
        : width(w),
          height(h),
          inBytes(std::size_t(w) * h * inBytesPerTwoPixels / 2),
          in(touched(inBytes)),
          out(touched(3 * std::size_t(w) * h)) {}
};

// Input lines [first, last) of 64 bytes.
__attribute__((target("avx2"))) void rowOrder(const Images& im, std::size_t first,
                                              std::size_t last) {
    const std::uint8_t* in = im.in.get();
    std::uint8_t* out = im.out.get();
    const std::size_t outBytes = 3 * std::size_t(im.width) * im.height;
    // 64 bytes read for every 96 written (yuyv), or for every 128 (nv12)
    const std::size_t step = 64 * outBytes / im.inBytes;
    for (std::size_t i = 64 * first, o = first * step; i < 64 * last; i += 64, o += step) {
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(in + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + 32), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + 64), _mm256_xor_si256(a, b));
        if (step == 128)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + 96), _mm256_add_epi8(a, b));
    }
}

constexpr std::size_t kYuyvStrip = 32, kNv12Strip = 128;

// Strips [first, last) of kYuyvStrip pixels.
template <bool kStores>
__attribute__((target("avx2"))) long long columnOrder(const Images& im, std::size_t first,
                                                      std::size_t last) {
    constexpr std::size_t kStrip = kYuyvStrip, kBlock = 512, kTileRows = 32, kTilePixels = 8;
    const std::size_t w = std::size_t(im.width), h = std::size_t(im.height), n = w * h;
    const std::uint8_t* in = im.in.get();
    std::uint8_t* out = im.out.get();
    __m256i total = _mm256_setzero_si256();
    for (std::size_t block = 0; block < h; block += kBlock) {
        const std::size_t blockEnd = std::min(h, block + kBlock);
        for (std::size_t strip = first * kStrip; strip < last * kStrip; strip += kStrip) {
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

// Strips [first, last) of kNv12Strip columns.
template <bool kStores>
__attribute__((target("avx2,prfchw"))) long long nv12ColumnOrder(const Images& im,
                                                                 std::size_t first,
                                                                 std::size_t last) {
    constexpr std::size_t kStrip = kNv12Strip, kBandRows = 32, kTileColumns = 16, kAheadRows = 64;
    const std::size_t w = std::size_t(im.width), h = std::size_t(im.height), n = w * h;
    const std::uint8_t* luma = im.in.get();
    const std::uint8_t* pairs = luma + n;  // line y / 2 for row y
    std::uint8_t* out = im.out.get();
    const bool askAhead = 3 * n >= std::size_t{16} << 20;
    // lines 4 KiB apart: each band's strip is copied first, as the kernel does
    const bool copied = w % 4096 == 0;
    alignas(64) std::uint8_t stage[kBandRows + kBandRows / 2][kStrip];
    __m256i total = _mm256_setzero_si256();
    for (std::size_t strip = first * kStrip; strip < last * kStrip; strip += kStrip) {
        for (std::size_t y = 0; y + kBandRows <= h; y += kBandRows) {
            // the band's luma row i at lumaRows + i * pitch, its chroma line j at
            // pairLines + j * pitch; column x at x - shift of them
            const std::uint8_t* lumaRows = luma + y * w;
            const std::uint8_t* pairLines = pairs + y / 2 * w;
            std::size_t pitch = w, shift = 0;
            if (copied) {
                for (std::size_t i = 0; i < kBandRows; ++i)
                    std::memcpy(stage[i], lumaRows + i * w + strip, kStrip);
                for (std::size_t i = 0; i < kBandRows / 2; ++i)
                    std::memcpy(stage[kBandRows + i], pairLines + i * w + strip, kStrip);
                lumaRows = stage[0];
                pairLines = stage[kBandRows];
                pitch = kStrip;
                shift = strip;
            }
            for (std::size_t x = strip; x < strip + kStrip; x += kTileColumns) {
                const std::size_t at = x - shift;
                __m256i acc = _mm256_set1_epi8(static_cast<char>(y));
                for (std::size_t i = 0; i < 16; ++i)
                    acc = _mm256_xor_si256(
                        acc, _mm256_loadu2_m128i(
                                 reinterpret_cast<const __m128i*>(lumaRows + (i + 16) * pitch + at),
                                 reinterpret_cast<const __m128i*>(lumaRows + i * pitch + at)));
                for (std::size_t i = 0; i < 8; ++i)
                    acc = _mm256_add_epi8(
                        acc, _mm256_loadu2_m128i(
                                 reinterpret_cast<const __m128i*>(pairLines + (i + 8) * pitch + at),
                                 reinterpret_cast<const __m128i*>(pairLines + i * pitch + at)));
                if constexpr (kStores) {
                    for (std::size_t c = 0; c < kTileColumns; ++c)
                        for (std::size_t p = 0; p < 3; ++p)
                            _mm256_storeu_si256(
                                reinterpret_cast<__m256i*>(out + p * n + (x + c) * h + y), acc);
                    if (askAhead && y + kBandRows + kAheadRows <= h)
                        for (std::size_t p = 0; p < 3; ++p)
                            for (std::size_t c = 0; c < kTileColumns; ++c)
                                __builtin_prefetch(out + p * n + (x + c) * h + y + kAheadRows, 1);
                }
                total = _mm256_add_epi8(total, acc);
            }
        }
    }
    return _mm256_extract_epi64(total, 0) ^ _mm256_extract_epi64(total, 3);
}

// Calls part(first, last) over [0, count) in `tasks` pieces of oneTBB tasks
// that the calling thread waits for; one task calls it directly.
template <class Part>
void split(int tasks, std::size_t count, const Part& part) {
    if (tasks <= 1) {
        part(std::size_t{0}, count);
        return;
    }
    const std::size_t grain = (count + tasks - 1) / tasks;
    tbb::task_arena arena(tasks);
    arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, count, grain),
            [&](const tbb::blocked_range<std::size_t>& r) { part(r.begin(), r.end()); },
            tbb::simple_partitioner{});
    });
}

// kOrder: 0 rows, 1 column tiles, 2 column tiles' reads only
template <int kOrder, bool kNv12>
void BM_Floor(benchmark::State& state) {
    if (!qovaframekit::simd::useAvx2()) {
        state.SkipWithError("AVX2 code");
        return;
    }
    const Images im(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                    kNv12 ? 3 : 4);
    const int tasks = static_cast<int>(state.range(2));
    const std::size_t strips = std::size_t(im.width) / (kNv12 ? kNv12Strip : kYuyvStrip);
    for (auto _ : state) {
        if constexpr (kOrder == 0) {
            split(tasks, im.inBytes / 64,
                  [&](std::size_t first, std::size_t last) { rowOrder(im, first, last); });
        } else {
            std::atomic<long long> total{0};
            split(tasks, strips, [&](std::size_t first, std::size_t last) {
                total += kNv12 ? nv12ColumnOrder<kOrder == 1>(im, first, last)
                               : columnOrder<kOrder == 1>(im, first, last);
            });
            benchmark::DoNotOptimize(total.load());
        }
        benchmark::ClobberMemory();
    }
    // time per pixel, printed with its unit (0.2 ns shows as 200ps)
    state.counters["per_pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * double(im.width) * im.height,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

#define QFK_FLOOR(order, nv12, name)          \
    BENCHMARK_TEMPLATE(BM_Floor, order, nv12) \
        ->Name(name)                          \
        ->Args({640, 480, 1})                 \
        ->Args({1920, 1080, 1})               \
        ->Args({4096, 3000, 1})               \
        ->Args({4096, 3000, 2})               \
        ->Args({4096, 3000, 4})               \
        ->Args({4096, 3000, 8})               \
        ->Unit(benchmark::kMicrosecond)       \
        ->UseRealTime()

QFK_FLOOR(0, false, "Floor/yuyv_bytes/rows");
QFK_FLOOR(1, false, "Floor/yuyv_bytes/column_tiles");
QFK_FLOOR(2, false, "Floor/yuyv_bytes/column_tiles_reads_only");
QFK_FLOOR(0, true, "Floor/nv12_bytes/rows");
QFK_FLOOR(1, true, "Floor/nv12_bytes/column_tiles");
QFK_FLOOR(2, true, "Floor/nv12_bytes/column_tiles_reads_only");
