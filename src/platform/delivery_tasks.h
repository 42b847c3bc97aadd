// Splitting one delivery step over oneTBB tasks (see qovaframekit/delivery.h
// for what the setting covers). A step asks deliveryParts for the count,
// then runs its parts with forEachPart: part 0 on the calling thread, the
// others as tasks, all finished when it returns. Every part writes its own
// columns of the output, so the bytes are those of one pass.
#pragma once

#include <cstdint>

namespace qovaframekit::delivery {

/// Frames smaller than this many pixels are delivered on the calling thread.
inline constexpr std::uint64_t kDefaultMinimumPixels = 1'000'000;

/// The parts for a frame of `pixels`: the library-wide concurrency, or 1
/// below the minimum size. At most `units` (the pieces the step can give
/// out; at least 1).
int deliveryParts(std::uint64_t pixels, std::uint64_t units);

/// The task count a text of QOVAFRAMEKIT_DELIVERY_THREADS stands for: a
/// decimal count (at most 256), or 1 for null, empty or anything else.
int tasksFromText(const char* text);

/// Replaces the minimum size (tests use small frames); 0 restores the default.
void setMinimumPixels(std::uint64_t pixels);

/// [first, last) of part `part` of `parts` over `count` pieces: the pieces
/// as evenly spread as they go, in order.
struct PartRange {
    std::uint64_t first;
    std::uint64_t last;
};
constexpr PartRange partRange(std::uint64_t count, int part, int parts) {
    const auto p = static_cast<std::uint64_t>(part);
    const auto n = static_cast<std::uint64_t>(parts);
    // count * p / n without the product overflowing.
    const auto split = [count, n](std::uint64_t k) { return count / n * k + count % n * k / n; };
    return {split(p), split(p + 1)};
}

/// Calls run(context, part) for every part of `parts`; returns when all are
/// done. An exception from a part goes on from here once all have finished.
void runParts(int parts, void (*run)(const void* context, int part), const void* context);

template <typename Work>
void forEachPart(int parts, const Work& work) {
    if (parts <= 1) {
        work(0);
        return;
    }
    runParts(
        parts, [](const void* context, int part) { (*static_cast<const Work*>(context))(part); },
        &work);
}

/// forEachPart over `count` pieces: work(first, last) per part.
template <typename Work>
void forEachRange(std::uint64_t count, int parts, const Work& work) {
    forEachPart(parts, [&](int part) {
        const PartRange range = partRange(count, part, parts);
        if (range.first < range.last) work(range.first, range.last);
    });
}

}  // namespace qovaframekit::delivery
