// The row-major Bayer preview: the ring of five padded source rows, the
// plain integer loop of a row, and the choice of the vector rows.
//
// Names around pixel x of the row (r0 its row, r-1 .. r+2 the others):
//
//   H1 = r0[x-1] + r0[x+1]      V1 = r-1[x] + r+1[x]
//   H2 = r0[x-2] + r0[x+2]      V2 = r-2[x] + r+2[x]
//   D  = r-1[x-1] + r-1[x+1] + r+1[x-1] + r+1[x+1]
//
// and the sums s = 16v of bayer_lanes.h.
#include "color/bayer_preview.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "color/bayer_lanes.h"
#include "color/bayer_util.h"
#include "color/preview_rows.h"

namespace BayerUtil::preview {
namespace {

template <typename T>
void rowRunsScalarT(const RowWindow<T>& window, const RowPlan& plan, std::size_t width,
                    std::size_t from, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue) {
    const T* above2 = window.rows[0] + 2;
    const T* above1 = window.rows[1] + 2;
    const T* row = window.rows[2] + 2;
    const T* below1 = window.rows[3] + 2;
    const T* below2 = window.rows[4] + 2;
    const int sumShift = plan.bits - 4;
    const int ownShift = plan.bits - 8;
    const auto interpolated = [sumShift](std::int32_t s) {
        return static_cast<std::uint8_t>(std::min(std::max(s, 0) >> sumShift, 255));
    };
    for (std::size_t u = from; u < width; ++u) {
        const auto x = static_cast<std::ptrdiff_t>(u);
        const std::int32_t c = row[x];
        const std::int32_t h1 = row[x - 1] + row[x + 1];
        const std::int32_t h2 = row[x - 2] + row[x + 2];
        const std::int32_t v1 = above1[x] + below1[x];
        const std::int32_t v2 = above2[x] + below2[x];
        const std::int32_t d = above1[x - 1] + above1[x + 1] + below1[x - 1] + below1[x + 1];
        const auto own = static_cast<std::uint8_t>(c >> ownShift);
        switch ((u & 1) != 0 ? plan.phaseOdd : plan.phaseEven) {
            case PHASE_GREEN_RED_ROW:
                red[u] = interpolated(lanes::alongSum(c, h1, h2, d, v2));
                green[u] = own;
                blue[u] = interpolated(lanes::alongSum(c, v1, v2, d, h2));
                break;
            case PHASE_GREEN_BLUE_ROW:
                red[u] = interpolated(lanes::alongSum(c, v1, v2, d, h2));
                green[u] = own;
                blue[u] = interpolated(lanes::alongSum(c, h1, h2, d, v2));
                break;
            case PHASE_RED:
                red[u] = own;
                green[u] = interpolated(lanes::greenSum(c, h1, v1, h2, v2));
                blue[u] = interpolated(lanes::oppositeSum(c, d, h2, v2));
                break;
            case PHASE_BLUE:
                red[u] = interpolated(lanes::oppositeSum(c, d, h2, v2));
                green[u] = interpolated(lanes::greenSum(c, h1, v1, h2, v2));
                blue[u] = own;
                break;
            default:
                return;
        }
    }
}

// Every 64-byte line of `bytes` bytes from `start`, for reading (write 0)
// or writing (1).
template <int Write>
void prefetchLines(const void* start, std::size_t bytes) {
    const auto* p = static_cast<const char*>(start);
    for (std::size_t i = 0; i < bytes; i += 64) __builtin_prefetch(p + i, Write, 3);
}

// Five padded rows in a ring: unfolded row u (from -2 to height + 1) in
// slot (u + 5) mod 5, so moving down one row refills one slot.
template <typename T>
class RowRing {
public:
    RowRing(const T* storedRows, std::size_t width, std::size_t height)
        : stored_(storedRows),
          width_(width),
          height_(height),
          padded_(width + 4),
          slots_(std::make_unique_for_overwrite<T[]>(5 * padded_)) {}

    void fill(std::int64_t u) {
        const auto w = static_cast<std::int64_t>(width_);
        const T* source = stored_ + width_ * static_cast<std::size_t>(foldCoordinate(
                                                 u, static_cast<std::int64_t>(height_)));
        T* slot = slotOf(u);
        std::memcpy(slot + 2, source, width_ * sizeof(T));
        slot[0] = source[foldCoordinate(-2, w)];
        slot[1] = source[foldCoordinate(-1, w)];
        slot[width_ + 2] = source[foldCoordinate(w, w)];
        slot[width_ + 3] = source[foldCoordinate(w + 1, w)];
    }

    // The window of row y, once rows y - 2 .. y + 2 are filled.
    RowWindow<T> window(std::int64_t y) const {
        RowWindow<T> window{};
        for (std::int64_t k = 0; k < 5; ++k) window.rows[k] = slotOf(y + k - 2);
        return window;
    }

private:
    T* slotOf(std::int64_t u) const {
        return slots_.get() + padded_ * static_cast<std::size_t>((u + 5) % 5);
    }

    const T* stored_;
    std::size_t width_;
    std::size_t height_;
    std::size_t padded_;
    std::unique_ptr<T[]> slots_;
};

template <typename T>
void writeFromRowsT(const T* storedRows, std::size_t width, std::size_t height, int alignment,
                    int bits, unsigned char* pixels, std::size_t stride,
                    qovaframekit::simd::KernelSet set) {
    if (width == 0 || height == 0) return;
    RowRing<T> ring(storedRows, width, height);
    const auto runs = std::make_unique_for_overwrite<std::uint8_t[]>(3 * width);
    std::uint8_t* red = runs.get();
    std::uint8_t* green = red + width;
    std::uint8_t* blue = green + width;
    const bool fast = hasFastRows(set);
    for (std::int64_t u = -2; u < 2; ++u) ring.fill(u);
    for (std::size_t y = 0; y < height; ++y) {
        const auto row = static_cast<std::int64_t>(y);
        ring.fill(row + 2);
        // The next source row and the next preview row are asked for while
        // this one is computed: on large pictures the rows come from memory,
        // and a row of 4 KB or more starts a new page the hardware
        // prefetcher does not enter on its own.
        if (y + 3 < height) prefetchLines<0>(storedRows + width * (y + 3), width * sizeof(T));
        if (y + 1 < height) prefetchLines<1>(pixels + (height - 2 - y) * stride, 3 * width);
        const RowWindow<T> window = ring.window(row);
        const int cellRow = 2 * static_cast<int>(y & 1);
        const RowPlan plan{phaseOf(alignment, cellRow), phaseOf(alignment, cellRow + 1), bits};
        const std::size_t done = fast ? rowRunsAvx2(window, plan, width, red, green, blue) : 0;
        rowRunsScalarT(window, plan, width, done, red, green, blue);
        qovaframekit::preview::bgrFromRunsFast(pixels + (height - 1 - y) * stride, red, green, blue,
                                               width, set);
    }
}

}  // namespace

void rowRunsScalar(const RowWindow<std::uint8_t>& window, const RowPlan& plan, std::size_t width,
                   std::size_t from, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue) {
    rowRunsScalarT(window, plan, width, from, red, green, blue);
}
void rowRunsScalar(const RowWindow<std::uint16_t>& window, const RowPlan& plan, std::size_t width,
                   std::size_t from, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue) {
    rowRunsScalarT(window, plan, width, from, red, green, blue);
}

#if !QFK_X86_64
std::size_t rowRunsAvx2(const RowWindow<std::uint8_t>&, const RowPlan&, std::size_t, std::uint8_t*,
                        std::uint8_t*, std::uint8_t*) {
    return 0;
}
std::size_t rowRunsAvx2(const RowWindow<std::uint16_t>&, const RowPlan&, std::size_t, std::uint8_t*,
                        std::uint8_t*, std::uint8_t*) {
    return 0;
}
#endif

void writeFromRows(const std::uint8_t* storedRows, std::size_t width, std::size_t height,
                   int alignment, unsigned char* pixels, std::size_t stride,
                   qovaframekit::simd::KernelSet set) {
    writeFromRowsT(storedRows, width, height, alignment, 8, pixels, stride, set);
}
void writeFromRows(const std::uint16_t* storedRows, std::size_t width, std::size_t height,
                   int alignment, int bits, unsigned char* pixels, std::size_t stride,
                   qovaframekit::simd::KernelSet set) {
    writeFromRowsT(storedRows, width, height, alignment, bits, pixels, stride, set);
}

}  // namespace BayerUtil::preview
