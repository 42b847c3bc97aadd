#include "mono/mono_wide_tasks.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/delivery_tasks.h"

namespace qovaframekit::mono {
namespace {

// Rows go to the parts in groups of this many, the kernel's step down a
// strip.
constexpr std::int64_t kGroupRows = 8;

// A band's scratch stays under this, half a level-2 cache: the band's
// stored rows pass through the cache beside it.
constexpr std::int64_t kBandBytes = std::int64_t{512} << 10;

}  // namespace

void transposeWideInTasks(const WideImage& image, simd::KernelSet set) {
    if (image.width <= 0 || image.height <= 0) return;
    const auto groups = static_cast<std::uint64_t>((image.height + kGroupRows - 1) / kGroupRows);
    const int parts = delivery::deliveryParts(
        static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height), groups);
    if (parts <= 1) {
        transposeWideFast(image, set);
        return;
    }
    const std::int64_t sample = image.sampleBytes;
    const std::int64_t rowBytes = image.width * sample;
    // Band rows: whole groups, at least one, no more than a part has.
    const std::int64_t partRows =
        (static_cast<std::int64_t>(groups) + parts - 1) / parts * kGroupRows;
    const std::int64_t bandRows = std::min(
        partRows, std::max<std::int64_t>(1, kBandBytes / (rowBytes * kGroupRows)) * kGroupRows);
    const auto bandBytes = static_cast<std::size_t>(bandRows * rowBytes);
    const std::unique_ptr<std::uint8_t[]> scratch(
        new std::uint8_t[bandBytes * static_cast<std::size_t>(parts)]);
    const bool bottomUp = image.rowOrder == RowOrder::BottomUp;

    delivery::forEachPart(parts, [&](int part) {
        const delivery::PartRange range = delivery::partRange(groups, part, parts);
        const std::int64_t first = static_cast<std::int64_t>(range.first) * kGroupRows;
        const std::int64_t last =
            std::min(image.height, static_cast<std::int64_t>(range.last) * kGroupRows);
        std::uint8_t* own = scratch.get() + bandBytes * static_cast<std::size_t>(part);
        // Image rows y0 .. y0 + rows - 1 are stored one after another, from
        // the top row or, bottom-up, from the bottom one.
        const auto bandAt = [&](std::int64_t y0, std::int64_t rows) {
            return image.storedRows + (bottomUp ? image.height - y0 - rows : y0) * rowBytes;
        };
        // The kernel takes a band this small for one in the cache and asks
        // for nothing ahead: the first band is fetched here, each next one
        // while the pieces of the band before are copied out.
        const auto prefetch = [](const std::uint8_t* bytes, std::int64_t count) {
            for (std::int64_t at = 0; at < count; at += 64) __builtin_prefetch(bytes + at);
        };
        for (std::int64_t y0 = first; y0 < last; y0 += bandRows) {
            const std::int64_t rows = std::min(bandRows, last - y0);
            if (y0 == first) prefetch(bandAt(y0, rows), rows * rowBytes);
            transposeWideFast({bandAt(y0, rows), own, image.width, rows, image.sampleBytes,
                               image.swapBytes, image.rowOrder},
                              set);
            const std::int64_t nextRows = std::min(bandRows, last - y0 - rows);
            const std::uint8_t* next = nextRows > 0 ? bandAt(y0 + rows, nextRows) : nullptr;
            const std::int64_t nextBytes = nextRows > 0 ? nextRows * rowBytes : 0;
            // Lines of the next band per column copied, rounded up.
            const std::int64_t linesPerColumn = (nextBytes / 64 + image.width - 1) / image.width;
            const auto piece = static_cast<std::size_t>(rows * sample);
            const std::uint8_t* from = own;
            std::uint8_t* to = image.columnMajor + y0 * sample;
            const auto columnBytes = static_cast<std::size_t>(image.height * sample);
            std::int64_t ahead = 0;
            for (std::int64_t x = 0; x < image.width; ++x, from += piece, to += columnBytes) {
                for (std::int64_t k = 0; k < linesPerColumn && ahead < nextBytes; ++k, ahead += 64)
                    __builtin_prefetch(next + ahead);
                std::memcpy(to, from, piece);
            }
        }
    });
}

}  // namespace qovaframekit::mono
