// Helpers shared by the RGB frame tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace rgbtest {

using Bytes = std::vector<unsigned char>;

inline Bytes randomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<unsigned char>(byte(engine));
    return bytes;
}

/// Image sizes that put every kernel on its edges: single rows and
/// columns, widths and heights one past the SIMD tile sizes, odd sizes.
struct Size {
    int width;
    int height;
};

inline const std::vector<Size>& awkwardSizes() {
    // 16 x 16 and 20 x 48: SIMD tiles end exactly at the last column and
    // the last row, where an over-read would leave the buffer.
    static const std::vector<Size> sizes = {{1, 1},   {1, 2},   {2, 1},    {3, 3},
                                            {5, 4},   {7, 16},  {16, 16},  {20, 48},
                                            {17, 33}, {77, 20}, {107, 16}, {33, 17}};
    return sizes;
}

inline std::string sizeName(const Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

/// Little-endian bytes of `value`, `count` of them.
inline void putLittleEndian(unsigned char* out, std::uint32_t value, int count) {
    for (int k = 0; k < count; ++k) out[k] = static_cast<unsigned char>(value >> (8 * k));
}

inline std::uint32_t getLittleEndian(const unsigned char* in, int count) {
    std::uint32_t value = 0;
    for (int k = 0; k < count; ++k) value |= std::uint32_t{in[k]} << (8 * k);
    return value;
}

}  // namespace rgbtest
