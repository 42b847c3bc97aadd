// Cache blocking and destination planes shared by the RGB frames.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mono/l1_cache.h"

namespace qovaframekit::color {

/// How delivery walks the image. Blocked: column blocks of `blockColumns`
/// columns (the last one narrower), inside each row blocks of `blockRows`
/// image rows; otherwise column by column over the whole image. The output
/// is the same either way.
struct ColorBlocking {
    int blockColumns = 0;
    int blockRows = 0;
    bool blocked = false;
};

/// Frames of at least 1024 x 768 are blocked when the level-1 cache is
/// known: l1CacheSize / (2 * l1LineSize) columns by l1LineSize rows (256 by
/// 64 for a 32 KiB cache of 64-byte lines). Otherwise unblocked, sizes 0.
ColorBlocking chooseColorBlocking(int width, int height, const L1Cache& cache);

/// The same with the process-wide level-1 values (queried on first need).
ColorBlocking chooseColorBlocking(int width, int height);

/// A forced geometry (tests): blocked when both sizes are positive,
/// otherwise unblocked with sizes 0.
ColorBlocking forcedColorBlocking(int blockColumns, int blockRows);

/// The R, G and B destination planes of a delivery.
struct PlaneTargets {
    std::array<unsigned char*, 3> plane{};
};

/// Planes from a working buffer list: one or two elements give P,
/// P + planeBytes, P + 2 * planeBytes from element 0; three or more give
/// elements 0, 1, 2. False (nothing to write to) for an empty list or a
/// null plane.
bool planeTargetsFrom(const std::vector<void*>& buffers, std::uint64_t planeBytes,
                      PlaneTargets& targets);

}  // namespace qovaframekit::color
