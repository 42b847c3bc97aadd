// The block walk of the RGB deliveries, split into column strips over
// delivery tasks for large frames (platform/delivery_tasks.h). A strip is
// a run of whole block columns; inside it the blocks come in the order of
// forEachBlock. An unblocked frame splits into column ranges, each one
// block of the full height.
#pragma once

#include <algorithm>
#include <cstdint>

#include "color/rgb_blocking.h"
#include "color/rgb_kernels.h"
#include "platform/delivery_tasks.h"

namespace qovaframekit::color {

template <typename Block>
void forEachBlockInTasks(const BlockArea& area, const ColorBlocking& blocking, const Block& block) {
    if (area.width <= 0 || area.height <= 0) return;
    const bool blocked = blocking.blocked && blocking.blockColumns > 0 && blocking.blockRows > 0;
    const std::int64_t unit = blocked ? blocking.blockColumns : 1;
    const auto strips = static_cast<std::uint64_t>((area.width + unit - 1) / unit);
    const int parts = delivery::deliveryParts(
        static_cast<std::uint64_t>(area.width) * static_cast<std::uint64_t>(area.height), strips);
    if (parts <= 1) {
        forEachBlock(area, blocking, block);
        return;
    }
    delivery::forEachRange(strips, parts, [&](std::uint64_t first, std::uint64_t last) {
        const std::int64_t left = static_cast<std::int64_t>(first) * unit;
        const std::int64_t right = std::min(area.width, static_cast<std::int64_t>(last) * unit);
        if (!blocked) {
            block(BlockRange{left, right, 0, area.height});
            return;
        }
        for (std::int64_t x0 = left; x0 < right; x0 += unit) {
            const std::int64_t x1 = std::min(right, x0 + unit);
            for (std::int64_t y0 = 0; y0 < area.height; y0 += blocking.blockRows) {
                const std::int64_t y1 =
                    std::min<std::int64_t>(area.height, y0 + blocking.blockRows);
                block(BlockRange{x0, x1, y0, y1});
            }
        }
    });
}

}  // namespace qovaframekit::color
