// The demosaic driver: limits, the padded copy with its mirrored border,
// and the four tasks of one 2 x 2 cell on one task group.
//
// Padded copy, columns of height + 4 samples (W = width, H = height):
//
//   padded column   0     1     2 ... W+1   W+2   W+3
//   mosaic column   2     1     0 ... W-1   W-2   W-3
//   (and within each column rows 2, 1, 0 ... H-1, H-2, H-3 alike)
//
// Task of cell position (x0, y0) starts at padded (2 + x0, 2 + y0) and
// output element y0 + H * x0, and steps two columns and two rows.
#include "color/bayer_util.h"

#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

#include "color/bayer_kernels.h"
#include "platform/simd.h"

namespace BayerUtil {
namespace {

// Incremented by every demosaic once its tasks are built; see demosaicWith.
std::atomic<std::uint64_t> tasksReleased{0};

// Every output sample lies in 0 .. 2^bits - 1; the interpolations compare
// against (2^S - 1) / 2^(S - bits), S the width of the sample type.
template <typename T>
double maximumFor(std::uint8_t bits) {
    constexpr int sampleBits = std::numeric_limits<T>::digits;
    const int usedBits = bits > sampleBits ? sampleBits : bits;
    return static_cast<double>(std::numeric_limits<T>::max()) /
           static_cast<double>(std::uint64_t{1} << (sampleBits - usedBits));
}

// a * b, or false when it does not fit 64 bits.
bool multiplyFits(std::uint64_t a, std::uint64_t b, std::uint64_t* product) {
    if (b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b) return false;
    *product = a * b;
    return true;
}

template <typename T>
std::unique_ptr<T[]> allocatePaddedCopy(std::uint64_t width, std::uint64_t height) {
    std::uint64_t count = 0;
    if (!multiplyFits(width + 4, height + 4, &count)) throw std::bad_alloc();
    return std::make_unique_for_overwrite<T[]>(count);
}

template <typename T>
void fillPaddedCopy(T* padded, const T* mosaic, std::uint64_t width, std::uint64_t height) {
    const std::uint64_t paddedHeight = height + 4;
    const auto w = static_cast<std::int64_t>(width);
    const auto h = static_cast<std::int64_t>(height);
    const std::int64_t top2 = foldCoordinate(-2, h);
    const std::int64_t top1 = foldCoordinate(-1, h);
    const std::int64_t bottom1 = foldCoordinate(h, h);
    const std::int64_t bottom2 = foldCoordinate(h + 1, h);
    for (std::int64_t px = 0; px < w + 4; ++px) {
        const T* source = mosaic + height * static_cast<std::uint64_t>(foldCoordinate(px - 2, w));
        T* column = padded + paddedHeight * static_cast<std::uint64_t>(px);
        column[0] = source[top2];
        column[1] = source[top1];
        std::memcpy(column + 2, source, height * sizeof(T));
        column[height + 2] = source[bottom1];
        column[height + 3] = source[bottom2];
    }
}

// A task that starts before the padded copy is complete waits for it; the
// pause keeps the wait cheap for a sibling thread.
void waitFor(const std::atomic<bool>& ready) {
    while (!ready.load(std::memory_order_acquire)) {
#if defined(__x86_64__) || defined(_M_X64)
        _mm_pause();
#endif
    }
}

template <typename T>
void demosaicWith(TaskKernel<T> kernel, const T* mosaic, T* red, T* green, T* blue, std::uint64_t n,
                  const Geometry* geometry, int alignment, std::uint8_t bits) {
    if (phaseOf(alignment, 0) < 0) return;
    if (geometry->width <= 0 || geometry->height <= 0) return;
    const auto width = static_cast<std::uint64_t>(geometry->width);
    const auto height = static_cast<std::uint64_t>(geometry->height);
    std::uint64_t samples = 0;
    if (!multiplyFits(width, height, &samples) || samples != n) return;

    // Declared before the task group: it outlives every task, also when a
    // run throws and the group's destructor waits for the tasks spawned.
    const std::unique_ptr<T[]> padded = allocatePaddedCopy<T>(width, height);
    const double maximum = maximumFor<T>(bits);

    // oneTBB hands tasks over and reports them done inside its library,
    // where a race detector cannot see it; two atomics restate that
    // ordering in this code. A task's first act is an acquire of
    // `tasksReleased`, which it finds without reading its own captures, and
    // which this thread increments (release) after building all four tasks
    // and before running the first; every task counts itself in `finished`
    // (release) after its last plane sample, read (acquire) after the wait.
    // Ten atomic operations per demosaic and one counter shared by all.
    //
    // The tasks are handed to oneTBB before the padded copy is filled: waking
    // its worker threads takes about as long as filling the copy, so the two
    // overlap. A task that starts early waits for `paddedReady` (release
    // after the last sample of the copy); filling cannot throw, so the flag
    // is always set before this thread waits for the group or runs a task.
    std::atomic<int> finished{0};
    std::atomic<bool> paddedReady{false};
    tbb::task_group group;
    tbb::task_handle handles[4];
    for (int cellPosition = 0; cellPosition < 4; ++cellPosition) {
        const std::uint64_t x0 = cellPosition & 1;
        const std::uint64_t y0 = cellPosition >> 1;
        const BayerTBBTask<T> task{
            width,   height, 2 + x0, 2 + y0, y0 + height * x0, 0.0,
            maximum, red,    green,  blue,   padded.get(),     phaseOf(alignment, cellPosition)};
        handles[cellPosition] = group.defer([task, kernel, &finished, &paddedReady] {
            (void)tasksReleased.load(std::memory_order_acquire);
            waitFor(paddedReady);
            kernel(task);
            finished.fetch_add(1, std::memory_order_release);
        });
    }
    tasksReleased.fetch_add(1, std::memory_order_release);
    for (tbb::task_handle& handle : handles) group.run(std::move(handle));
    fillPaddedCopy(padded.get(), mosaic, width, height);
    paddedReady.store(true, std::memory_order_release);
    group.wait();
    (void)finished.load(std::memory_order_acquire);
}

// The widest kernels the CPU runs, or the double-precision reference when
// the plain kernels are forced; chosen once per demosaic.
KernelSet chosenSet() {
    if (!qovaframekit::simd::useFast()) return KernelSet::Reference;
    return kernelSetRuns(KernelSet::Avx2) ? KernelSet::Avx2 : KernelSet::Sse2;
}

}  // namespace

void demosaicWith(KernelSet set, const std::uint8_t* mosaic, std::uint8_t* red, std::uint8_t* green,
                  std::uint8_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
                  std::uint8_t bits) {
    demosaicWith<std::uint8_t>(fastTask8(set), mosaic, red, green, blue, n, geometry, alignment,
                               bits);
}

void demosaicWith(KernelSet set, const std::uint16_t* mosaic, std::uint16_t* red,
                  std::uint16_t* green, std::uint16_t* blue, std::uint64_t n,
                  const Geometry* geometry, int alignment, std::uint8_t bits) {
    demosaicWith<std::uint16_t>(fastTask16(set), mosaic, red, green, blue, n, geometry, alignment,
                                bits);
}

void demosaic(const std::uint8_t* mosaic, std::uint8_t* red, std::uint8_t* green,
              std::uint8_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
              std::uint8_t bits) {
    demosaicWith(chosenSet(), mosaic, red, green, blue, n, geometry, alignment, bits);
}

void demosaic(const std::uint16_t* mosaic, std::uint16_t* red, std::uint16_t* green,
              std::uint16_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
              std::uint8_t bits) {
    demosaicWith(chosenSet(), mosaic, red, green, blue, n, geometry, alignment, bits);
}

void demosaicReference(const std::uint8_t* mosaic, std::uint8_t* red, std::uint8_t* green,
                       std::uint8_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
                       std::uint8_t bits) {
    demosaicWith(KernelSet::Reference, mosaic, red, green, blue, n, geometry, alignment, bits);
}

void demosaicReference(const std::uint16_t* mosaic, std::uint16_t* red, std::uint16_t* green,
                       std::uint16_t* blue, std::uint64_t n, const Geometry* geometry,
                       int alignment, std::uint8_t bits) {
    demosaicWith(KernelSet::Reference, mosaic, red, green, blue, n, geometry, alignment, bits);
}

}  // namespace BayerUtil
