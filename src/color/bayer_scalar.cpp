// The plain demosaicing kernels, in double precision, exactly as the
// interpolation is written down. The fast kernels are tested against them.
// Below them, the choice of the integer kernels of a kernel set: the scalar
// integer loop of bayer_lanes.h alone, or after SSE2 or AVX2 steps.
//
// Names around the pixel at (x, y), p the padded copy:
//
//               V2/2
//         D     V1/2    D
//   H2/2  H1/2   C     H1/2  H2/2
//         D     V1/2    D
//               V2/2
//
//   H1 = p(x-1,y) + p(x+1,y)    V1 = p(x,y-1) + p(x,y+1)
//   H2 = p(x-2,y) + p(x+2,y)    V2 = p(x,y-2) + p(x,y+2)
//   D  = sum of the four diagonal neighbours
#include <algorithm>

#include "color/bayer_kernels.h"
#include "color/bayer_lanes.h"

namespace BayerUtil {
namespace {

// Not below the maximum: the maximum, truncated; else the larger of v and
// the minimum, truncated toward zero.
template <typename T>
T storeInterpolated(double v, double minimum, double maximum) {
    if (v >= maximum) return static_cast<T>(maximum);
    return static_cast<T>(std::max(v, minimum));
}

template <typename T>
void runScalarTaskT(const BayerTBBTask<T>& task) {
    const std::uint64_t paddedHeight = task.height + 4;
    const auto p = [&](std::uint64_t px, std::uint64_t py) {
        return static_cast<double>(task.padded[py + paddedHeight * px]);
    };
    const auto store = [&](double v) {
        return storeInterpolated<T>(v, task.minimum, task.maximum);
    };
    for (std::uint64_t px = task.startColumn; px < task.width + 2; px += 2) {
        for (std::uint64_t py = task.startRow; py < task.height + 2; py += 2) {
            const double c = p(px, py);
            const double h1 = p(px - 1, py) + p(px + 1, py);
            const double v1 = p(px, py - 1) + p(px, py + 1);
            const double h2 = p(px - 2, py) + p(px + 2, py);
            const double v2 = p(px, py - 2) + p(px, py + 2);
            const double d =
                p(px - 1, py - 1) + p(px + 1, py - 1) + p(px - 1, py + 1) + p(px + 1, py + 1);
            const std::uint64_t out =
                task.firstOutput + (py - task.startRow) + task.height * (px - task.startColumn);
            const T own = task.padded[py + paddedHeight * px];
            // Green at a red or blue site, and red/blue at the other of them.
            const double greenAtRedBlue = (4 * c + 2 * (h1 + v1) - (h2 + v2)) / 8;
            const double opposite = (6 * c + 2 * d - 1.5 * (h2 + v2)) / 8;
            // Red or blue at a green site, from its row or from its column.
            const double fromRow = (5 * c + 4 * h1 - h2 - d + 0.5 * v2) / 8;
            const double fromColumn = (5 * c + 4 * v1 - v2 - d + 0.5 * h2) / 8;
            switch (task.phase) {
                case PHASE_GREEN_RED_ROW:
                    task.red[out] = store(fromRow);
                    task.green[out] = own;
                    task.blue[out] = store(fromColumn);
                    break;
                case PHASE_GREEN_BLUE_ROW:
                    task.red[out] = store(fromColumn);
                    task.green[out] = own;
                    task.blue[out] = store(fromRow);
                    break;
                case PHASE_RED:
                    task.red[out] = own;
                    task.green[out] = store(greenAtRedBlue);
                    task.blue[out] = store(opposite);
                    break;
                case PHASE_BLUE:
                    task.red[out] = store(opposite);
                    task.green[out] = store(greenAtRedBlue);
                    task.blue[out] = own;
                    break;
                default:
                    return;
            }
        }
    }
}

}  // namespace

void runScalarTask(const BayerTBBTask<std::uint8_t>& task) {
    runScalarTaskT(task);
}
void runScalarTask(const BayerTBBTask<std::uint16_t>& task) {
    runScalarTaskT(task);
}

namespace {

// The integer kernels of `set`; the double-precision ones for a set this
// build lacks.
template <typename T>
TaskKernel<T> fastTaskT(KernelSet set) {
    switch (set) {
#if QFK_X86_64
        case KernelSet::Avx2:
            if constexpr (sizeof(T) == 1)
                return lanes::avx2Task8();
            else
                return lanes::avx2Task16();
        case KernelSet::Sse41:
        case KernelSet::Sse2:
            if constexpr (sizeof(T) == 1)
                return lanes::sse2Task8();
            else
                return lanes::sse2Task16();
#endif
        case KernelSet::Scalar:
            return lanes::runFastTaskT<lanes::ScalarSteps, T>;
        default:
            return runScalarTask;
    }
}

}  // namespace

bool kernelSetRuns(KernelSet set) {
    switch (set) {
        case KernelSet::Scalar:
            return true;
#if QFK_X86_64
        case KernelSet::Sse2:
        case KernelSet::Sse41:
            return true;
        case KernelSet::Avx2:
            // The AVX2 kernels prefetch for writing (PREFETCHW); a CPU that
            // does not report it (the first AVX2 generation of one vendor)
            // runs the SSE2 ones.
            return qovaframekit::simd::useAvx2() && qovaframekit::simd::cpuHasPrefetchW();
#endif
        default:
            return false;
    }
}

TaskKernel<std::uint8_t> fastTask8(KernelSet set) {
    return fastTaskT<std::uint8_t>(set);
}
TaskKernel<std::uint16_t> fastTask16(KernelSet set) {
    return fastTaskT<std::uint16_t>(set);
}

}  // namespace BayerUtil
