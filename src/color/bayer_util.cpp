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

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "color/bayer_kernels.h"
#include "platform/simd.h"
#include "platform/task_scheduler.h"

#if QFK_X86_64
#include <immintrin.h>
#endif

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

// The padded copy, filled in chunks of columns by every thread that has
// one of the demosaic's tasks to run, and by the demosaic's own thread,
// while the tasks wait for it to be complete. A chunk is claimed by an
// atomic counter, so each is filled exactly once, and counted done after
// its last sample (acquire/release on the counter). Whoever waits does so
// only while some running thread fills a claimed chunk, so the wait always
// ends, whatever number of threads oneTBB gives the tasks.
template <typename T>
class PaddedFill {
public:
    // `rowMajor`: the mosaic is given as its stored rows (row y at
    // mosaic + width * y) rather than column after column.
    PaddedFill(T* padded, const T* mosaic, std::uint64_t width, std::uint64_t height, bool rowMajor)
        : padded_(padded),
          mosaic_(mosaic),
          rowMajor_(rowMajor),
          width_(width),
          height_(height),
          columnsPerChunk_((width + 4 + kChunks - 1) / kChunks),
          chunks_((width + 4 + columnsPerChunk_ - 1) / columnsPerChunk_) {}

    // Fills chunks until none is left to claim.
    void help() noexcept {
        for (;;) {
            const std::uint64_t chunk = nextChunk_.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks_) return;
            const std::uint64_t first = chunk * columnsPerChunk_;
            const std::uint64_t last = std::min(first + columnsPerChunk_, width_ + 4);
            if (rowMajor_) {
                fillColumnsFromRows(first, last);
            } else {
                fillColumns(first, last);
            }
            doneChunks_.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    // Helps, then waits until every chunk is filled.
    void complete() noexcept {
        help();
        while (doneChunks_.load(std::memory_order_acquire) < chunks_) {
#if QFK_X86_64
            _mm_pause();
#endif
        }
    }

private:
    static constexpr std::uint64_t kChunks = 16;

    void fillColumns(std::uint64_t first, std::uint64_t last) noexcept {
        const std::uint64_t paddedHeight = height_ + 4;
        const auto w = static_cast<std::int64_t>(width_);
        for (std::uint64_t px = first; px < last; ++px) {
            const auto x =
                static_cast<std::uint64_t>(foldCoordinate(static_cast<std::int64_t>(px) - 2, w));
            std::memcpy(padded_ + paddedHeight * px + 2, mosaic_ + height_ * x,
                        height_ * sizeof(T));
        }
        padRows(first, last);
    }

    // The same columns from stored rows: padded columns 2 .. W+1 are image
    // columns 0 .. W-1, transposed a strip of kStrip columns at a time
    // (every row gives kStrip adjacent samples, and the strip's kStrip
    // column lines stay in the L1 cache while rows advance); the mirrored
    // columns gather their image column row by row. Then each column's
    // four padding rows, as fillColumns writes them.
    void fillColumnsFromRows(std::uint64_t first, std::uint64_t last) noexcept {
        constexpr std::uint64_t kStrip = 32;
        const std::uint64_t paddedHeight = height_ + 4;
        const auto w = static_cast<std::int64_t>(width_);
        const std::uint64_t innerFirst = std::max<std::uint64_t>(first, 2);
        const std::uint64_t innerLast = std::min<std::uint64_t>(last, width_ + 2);
        for (std::uint64_t px = first; px < last; ++px) {
            if (px >= innerFirst && px < innerLast) continue;
            const auto x =
                static_cast<std::uint64_t>(foldCoordinate(static_cast<std::int64_t>(px) - 2, w));
            T* column = padded_ + paddedHeight * px + 2;
            for (std::uint64_t y = 0; y < height_; ++y) column[y] = mosaic_[width_ * y + x];
        }
        for (std::uint64_t strip = innerFirst; strip < innerLast; strip += kStrip) {
            const std::uint64_t count = std::min(kStrip, innerLast - strip);
            const T* source = mosaic_ + (strip - 2);
            T* target = padded_ + paddedHeight * strip + 2;
            for (std::uint64_t y = 0; y < height_; ++y) {
                const T* row = source + width_ * y;
                for (std::uint64_t c = 0; c < count; ++c) target[paddedHeight * c + y] = row[c];
            }
        }
        padRows(first, last);
    }

    // The two mirrored rows above and below each filled column, from the
    // column's own samples.
    void padRows(std::uint64_t first, std::uint64_t last) noexcept {
        const std::uint64_t paddedHeight = height_ + 4;
        const auto h = static_cast<std::int64_t>(height_);
        const std::int64_t top2 = foldCoordinate(-2, h);
        const std::int64_t top1 = foldCoordinate(-1, h);
        const std::int64_t bottom1 = foldCoordinate(h, h);
        const std::int64_t bottom2 = foldCoordinate(h + 1, h);
        for (std::uint64_t px = first; px < last; ++px) {
            T* column = padded_ + paddedHeight * px;
            const T* source = column + 2;
            column[0] = source[top2];
            column[1] = source[top1];
            column[height_ + 2] = source[bottom1];
            column[height_ + 3] = source[bottom2];
        }
    }

    T* padded_;
    const T* mosaic_;
    bool rowMajor_;
    std::uint64_t width_;
    std::uint64_t height_;
    std::uint64_t columnsPerChunk_;
    std::uint64_t chunks_;
    std::atomic<std::uint64_t> nextChunk_{0};
    std::atomic<std::uint64_t> doneChunks_{0};
};

// Each calling thread's demosaic arena: four threads (or the machine's
// count, if smaller), the caller and three workers, one for each task of a
// demosaic (more could only wait). Run in the process-wide arena, each
// small demosaic woke up to a worker per core and let them go again; under
// that churn oneTBB 2021.8 was seen to stop for good inside
// task_group::run, the spawning thread and two workers asleep on its
// scheduler lock (on a 15-core machine under the sanitizers, with no frame
// of ours on any stack). Four threads never did. One arena per thread, so
// that a caller always has its own slot and never hands its demosaic to
// another thread to run; made on the thread's first demosaic, gone with the
// thread. Never more threads than oneTBB would give the process: asked for
// more workers than it has, oneTBB prints a warning on standard error.
tbb::task_arena& demosaicArena() {
    thread_local tbb::task_arena arena(std::min(4, tbb::info::default_concurrency()), 1);
    return arena;
}

template <typename T>
void demosaicWith(TaskKernel<T> kernel, const T* mosaic, bool rowMajor, T* red, T* green, T* blue,
                  std::uint64_t n, const Geometry* geometry, int alignment, std::uint8_t bits) {
    if (phaseOf(alignment, 0) < 0) return;
    if (geometry->width <= 0 || geometry->height <= 0) return;
    const auto width = static_cast<std::uint64_t>(geometry->width);
    const auto height = static_cast<std::uint64_t>(geometry->height);
    std::uint64_t samples = 0;
    if (!multiplyFits(width, height, &samples) || samples != n) return;

    // False once oneTBB has failed in this process (platform/task_scheduler.h).
    const bool parallel = qovaframekit::platform::prepareTaskScheduler();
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
    // its worker threads takes about as long as filling the copy, so the
    // threads that arrive early fill it together with this one (PaddedFill)
    // and every task starts once it is complete. Should handing a task over
    // throw, `fillOnExit` still fills the copy before the group's destructor
    // waits for the tasks already handed over.
    const auto taskAt = [&](int cellPosition) {
        const std::uint64_t x0 = cellPosition & 1;
        const std::uint64_t y0 = cellPosition >> 1;
        return BayerTBBTask<T>{
            width,   height, 2 + x0, 2 + y0, y0 + height * x0, 0.0,
            maximum, red,    green,  blue,   padded.get(),     phaseOf(alignment, cellPosition)};
    };
    std::atomic<int> finished{0};
    PaddedFill<T> fill(padded.get(), mosaic, width, height, rowMajor);
    if (!parallel) {
        // The four tasks in turn, here: the same kernels, the same picture.
        fill.complete();
        for (int cellPosition = 0; cellPosition < 4; ++cellPosition) kernel(taskAt(cellPosition));
        return;
    }
    try {
        demosaicArena().execute([&] {
            tbb::task_group group;
            struct FillOnExit {
                PaddedFill<T>& fill;
                ~FillOnExit() { fill.help(); }
            } fillOnExit{fill};
            tbb::task_handle handles[4];
            for (int cellPosition = 0; cellPosition < 4; ++cellPosition) {
                const BayerTBBTask<T> task = taskAt(cellPosition);
                handles[cellPosition] = group.defer([task, kernel, &finished, &fill] {
                    (void)tasksReleased.load(std::memory_order_acquire);
                    fill.complete();
                    kernel(task);
                    finished.fetch_add(1, std::memory_order_release);
                });
            }
            tasksReleased.fetch_add(1, std::memory_order_release);
            for (tbb::task_handle& handle : handles) group.run(std::move(handle));
            fill.help();
            group.wait();
        });
    } catch (...) {
        qovaframekit::platform::markTaskSchedulerFailed();
        throw;
    }
    (void)finished.load(std::memory_order_acquire);
}

// The widest integer kernels of `set` the CPU runs, or the double-precision
// ones for Scalar (the plain kernels forced). The AVX2 kernels prefetch
// for writing: a CPU without PREFETCHW runs the SSE2 ones.
template <typename T>
TaskKernel<T> chosenKernel(KernelSet set) {
    if (set == KernelSet::Scalar) return runScalarTask;
    const KernelSet widest = set == KernelSet::Avx2 && qovaframekit::simd::cpuHasPrefetchW()
                                 ? KernelSet::Avx2
                                 : KernelSet::Sse2;
    if constexpr (sizeof(T) == 1) {
        return fastTask8(widest);
    } else {
        return fastTask16(widest);
    }
}

}  // namespace

void demosaicWith(KernelSet set, const std::uint8_t* mosaic, std::uint8_t* red, std::uint8_t* green,
                  std::uint8_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
                  std::uint8_t bits) {
    demosaicWith<std::uint8_t>(fastTask8(set), mosaic, false, red, green, blue, n, geometry,
                               alignment, bits);
}

void demosaicWith(KernelSet set, const std::uint16_t* mosaic, std::uint16_t* red,
                  std::uint16_t* green, std::uint16_t* blue, std::uint64_t n,
                  const Geometry* geometry, int alignment, std::uint8_t bits) {
    demosaicWith<std::uint16_t>(fastTask16(set), mosaic, false, red, green, blue, n, geometry,
                                alignment, bits);
}

void demosaicStoredRows(const std::uint16_t* storedRows, std::uint16_t* red, std::uint16_t* green,
                        std::uint16_t* blue, std::uint64_t n, const Geometry* geometry,
                        int alignment, std::uint8_t bits, KernelSet set) {
    demosaicWith<std::uint16_t>(chosenKernel<std::uint16_t>(set), storedRows, true, red, green,
                                blue, n, geometry, alignment, bits);
}

void demosaic(const std::uint8_t* mosaic, std::uint8_t* red, std::uint8_t* green,
              std::uint8_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
              std::uint8_t bits, KernelSet set) {
    demosaicWith<std::uint8_t>(chosenKernel<std::uint8_t>(set), mosaic, false, red, green, blue, n,
                               geometry, alignment, bits);
}

void demosaic(const std::uint8_t* mosaic, std::uint8_t* red, std::uint8_t* green,
              std::uint8_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
              std::uint8_t bits) {
    demosaic(mosaic, red, green, blue, n, geometry, alignment, bits,
             qovaframekit::simd::kernelSet());
}

void demosaic(const std::uint16_t* mosaic, std::uint16_t* red, std::uint16_t* green,
              std::uint16_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
              std::uint8_t bits, KernelSet set) {
    demosaicWith<std::uint16_t>(chosenKernel<std::uint16_t>(set), mosaic, false, red, green, blue,
                                n, geometry, alignment, bits);
}

void demosaic(const std::uint16_t* mosaic, std::uint16_t* red, std::uint16_t* green,
              std::uint16_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
              std::uint8_t bits) {
    demosaic(mosaic, red, green, blue, n, geometry, alignment, bits,
             qovaframekit::simd::kernelSet());
}

void demosaicScalar(const std::uint8_t* mosaic, std::uint8_t* red, std::uint8_t* green,
                    std::uint8_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
                    std::uint8_t bits) {
    demosaicWith<std::uint8_t>(runScalarTask, mosaic, false, red, green, blue, n, geometry,
                               alignment, bits);
}

void demosaicScalar(const std::uint16_t* mosaic, std::uint16_t* red, std::uint16_t* green,
                    std::uint16_t* blue, std::uint64_t n, const Geometry* geometry, int alignment,
                    std::uint8_t bits) {
    demosaicWith<std::uint16_t>(runScalarTask, mosaic, false, red, green, blue, n, geometry,
                                alignment, bits);
}

}  // namespace BayerUtil
