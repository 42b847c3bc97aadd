// gatherColumnsFast split into column strips over delivery tasks for large
// frames (platform/delivery_tasks.h). A strip is a run of 16-column tiles
// (the last one ragged); each gets its own slice of the column offsets and
// of the planes, so it writes what the whole call writes there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "color/yuv_frames.h"
#include "platform/delivery_tasks.h"

namespace qovaframekit::yuv {

inline void gatherColumnsInTasks(const std::uint8_t* const* lines, std::size_t lineBytes,
                                 const ColumnMap* maps, int mapCount, int width, int height) {
    constexpr int kTile = 16;
    if (width <= 0 || height <= 0) return;
    const auto tiles = static_cast<std::uint64_t>((width + kTile - 1) / kTile);
    const int parts = delivery::deliveryParts(
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height), tiles);
    if (parts <= 1) {
        gatherColumnsFast(lines, lineBytes, maps, mapCount, width, height);
        return;
    }
    delivery::forEachRange(tiles, parts, [&](std::uint64_t first, std::uint64_t last) {
        const int left = static_cast<int>(first) * kTile;
        const int right = std::min(width, static_cast<int>(last) * kTile);
        const std::size_t at = static_cast<std::size_t>(left) * static_cast<std::size_t>(height);
        ColumnMap slices[3];
        const int count = std::min(mapCount, 3);
        for (int m = 0; m < count; ++m)
            slices[m] = {maps[m].columnOffset + left, maps[m].plane + at};
        gatherColumnsFast(lines, lineBytes, slices, count, right - left, height);
    });
}

}  // namespace qovaframekit::yuv
