// Byte counts of the frame layouts, in 64 bits. A count too large for 64
// bits saturates at 2^64 - 1, which lies past kMaxFrameBytes, so a layout
// no buffer could hold is never taken for a small one.
#pragma once

#include <cstdint>
#include <limits>

namespace qovaframekit::sizes {

inline constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

/// An extent as the frames keep it: a negative one counts as 0.
constexpr int nonNegative(int extent) {
    return extent < 0 ? 0 : extent;
}

/// The same as a byte count factor.
constexpr std::uint64_t extent(std::int64_t value) {
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

constexpr std::uint64_t times(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > kSaturated / a) return kSaturated;
    return a * b;
}

constexpr std::uint64_t plus(std::uint64_t a, std::uint64_t b) {
    return b > kSaturated - a ? kSaturated : a + b;
}

/// `value` rounded up to a multiple of `multiple` (not 0).
constexpr std::uint64_t roundUp(std::uint64_t value, std::uint64_t multiple) {
    const std::uint64_t rest = value % multiple;
    return rest == 0 ? value : plus(value, multiple - rest);
}

}  // namespace qovaframekit::sizes
