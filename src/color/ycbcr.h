// The per-pixel BT.601 studio-range conversions between 8-bit YCbCr and
// RGB: the YUV frames' previews and fused deliveries, and the color space
// step of the returned-data pipeline, all use these.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qovaframekit {

struct Rgb8 {
    std::uint8_t r, g, b;
};
struct Ycbcr8 {
    std::uint8_t y, cb, cr;
};

/// BT.601 studio range to RGB in 8.8 fixed point; >> 8 rounds toward minus
/// infinity and each result is clamped to 0..255. The offsets fold the
/// studio-range terms and the rounding constant together:
/// 56992 = 298*16 + 409*128 - 128, 34784 = -298*16 + 100*128 + 208*128 + 128,
/// 70688 = 298*16 + 516*128 - 128.
constexpr Rgb8 ycbcrToRgb(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    const std::int32_t luma = 298 * y;
    const auto clamp = [](std::int32_t v) {
        return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    };
    return {clamp((luma + 409 * cr - 56992) >> 8), clamp((luma - 100 * cb - 208 * cr + 34784) >> 8),
            clamp((luma + 516 * cb - 70688) >> 8)};
}

/// RGB to BT.601 studio range; not clamped: inputs 0..255 give Y 16..235
/// and Cb, Cr 16..240.
constexpr Ycbcr8 rgbToYcbcr(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
            static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
            static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

}  // namespace qovaframekit
