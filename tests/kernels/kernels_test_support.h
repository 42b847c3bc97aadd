// Random images of awkward sizes and starts past an alignment boundary, for the
// fast-against-plain tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace kernel_test {

// The first address at or after `p` that lies `offset` bytes past a
// 32-byte boundary; the buffer needs 31 + offset bytes to spare.
inline std::uint8_t* pastBoundary(std::uint8_t* p, int offset) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    return p + (32 - at % 32) % 32 + offset;
}

struct Size {
    int width;
    int height;
};

// 1 x 1 and 3 x 3 (a single tile edge), odd sizes, one just past the 8-bit
// blocking threshold, and power-of-two widths with their neighbour.
inline constexpr Size kAwkwardSizes[] = {{1, 1},      {3, 3},    {77, 20},   {107, 16},
                                         {1281, 721}, {4096, 9}, {4097, 11}, {64, 4096}};

inline std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(engine() >> 24);
    return bytes;
}

}  // namespace kernel_test
