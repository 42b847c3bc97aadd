// deliverRgbTiles split into column strips over delivery tasks for large
// frames (platform/delivery_tasks.h). A strip is a run of 128-column units
// (the last one ragged), the width of the tile kernels' own strips, so it
// starts a pixel pair and a 4 x 4 chroma block alike. Each strip gets the
// source lines moved to its first column and the planes moved to its first
// column, and converts as an image of its own width; every pixel is
// ycbcrToRgb of its own samples, so the planes hold what one call writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/yuv_frames.h"
#include "platform/delivery_tasks.h"

namespace qovaframekit::yuv {

/// Bytes from column 0 to column x of the luma and of the chroma lines of
/// `source`; x a multiple of 4 (a pair, a planar block).
struct LineOffsets {
    std::size_t luma;
    std::size_t chroma;
};

constexpr LineOffsets lineOffsetsAt(const RgbSource& source, std::size_t x) {
    switch (source.kind) {
        case RgbSourceKind::PackedPairs:
            return {2 * x, 0};
        case RgbSourceKind::InterleavedChroma:
            return {x, x};
        case RgbSourceKind::PlanarChroma:
            return {x, x / static_cast<std::size_t>(source.factor > 0 ? source.factor : 1)};
    }
    return {0, 0};
}

inline void deliverRgbTilesInTasks(const RgbSource& source, const RgbPlanes& rgb, int width,
                                   int height) {
    constexpr int kUnit = 128;
    if (width <= 0 || height <= 0) return;
    const auto units = static_cast<std::uint64_t>((width + kUnit - 1) / kUnit);
    const int parts = delivery::deliveryParts(
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height), units);
    if (parts <= 1) {
        deliverRgbTiles(source, rgb, width, height);
        return;
    }
    const auto rows = static_cast<std::size_t>(height);
    const bool hasChroma = source.kind != RgbSourceKind::PackedPairs;
    const bool hasCr = source.kind == RgbSourceKind::PlanarChroma;
    // Every part's line tables in one allocation, made here on the calling
    // thread: luma, then chroma and Cr where the source has them.
    const std::size_t tables = 1 + (hasChroma ? 1 : 0) + (hasCr ? 1 : 0);
    std::vector<const std::uint8_t*> lines(static_cast<std::size_t>(parts) * tables * rows);
    delivery::forEachPart(parts, [&](int part) {
        const delivery::PartRange range = delivery::partRange(units, part, parts);
        if (range.first >= range.last) return;
        const int left = static_cast<int>(range.first) * kUnit;
        const int right = std::min(width, static_cast<int>(range.last) * kUnit);
        const LineOffsets at = lineOffsetsAt(source, static_cast<std::size_t>(left));
        const std::uint8_t** table = lines.data() + static_cast<std::size_t>(part) * tables * rows;
        RgbSource strip = source;
        strip.deliveryWidth = std::max(width, source.deliveryWidth);
        const auto shift = [&](const std::uint8_t* const* from, std::size_t bytes) {
            for (std::size_t y = 0; y < rows; ++y) table[y] = from[y] + bytes;
            const std::uint8_t* const* moved = table;
            table += rows;
            return moved;
        };
        strip.luma = shift(source.luma, at.luma);
        if (hasChroma) strip.chroma = shift(source.chroma, at.chroma);
        if (hasCr) strip.cr = shift(source.cr, at.chroma);
        const std::size_t column = static_cast<std::size_t>(left) * rows;
        deliverRgbTiles(strip, {rgb.r + column, rgb.g + column, rgb.b + column}, right - left,
                        height);
    });
}

}  // namespace qovaframekit::yuv
