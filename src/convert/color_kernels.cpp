#include "convert/color_kernels.h"

#include <algorithm>

#include "convert/color_space.h"

namespace qovaframekit {

void ycbcrToRgbPlanesScalar(std::uint8_t* plane0, std::uint8_t* plane1, std::uint8_t* plane2,
                            std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
        const Rgb8 rgb = ycbcrToRgb(plane0[i], plane1[i], plane2[i]);
        plane0[i] = rgb.r;
        plane1[i] = rgb.g;
        plane2[i] = rgb.b;
    }
}

// The vectoriser already keeps this one in 16-bit lanes (every sum fits),
// so the formula loop is the one the step runs.
void rgbToYcbcrPlanes(std::uint8_t* plane0, std::uint8_t* plane1, std::uint8_t* plane2,
                      std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
        const Ycbcr8 ycc = rgbToYcbcr(plane0[i], plane1[i], plane2[i]);
        plane0[i] = ycc.y;
        plane1[i] = ycc.cb;
        plane2[i] = ycc.cr;
    }
}

// YCbCr to RGB in 16-bit lanes. Taking the multiples of 256 out of the
// coefficients leaves a remainder whose floor-shift is exact because the
// multiple adds whole units after the shift:
//
//   (298 Y + 409 Cr - 56992) >> 8 = Y + Cr + ((42 Y + 153 Cr + 96) >> 8) - 223
//   (298 Y - 100 Cb - 208 Cr + 34784) >> 8
//                                 = Y - Cr + ((42 Y + 48 Cr - 100 Cb + 34784) >> 8)
//   (298 Y + 516 Cb - 70688) >> 8 = Y + 2 Cb + ((42 Y + 4 Cb + 224) >> 8) - 277
//
// (56992 = 223 * 256 - 96, 70688 = 277 * 256 - 224.) Over 0..255 the
// shifted terms stay within 0..49821, 9284..57734 and 224..11954: unsigned
// 16 bits; the sums within -277..534: signed 16 bits. Clamped as before.
void ycbcrToRgbPlanesFast(std::uint8_t* plane0, std::uint8_t* plane1, std::uint8_t* plane2,
                          std::uint64_t n) {
    const auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    for (std::uint64_t i = 0; i < n; ++i) {
        const int y = plane0[i];
        const int cb = plane1[i];
        const int cr = plane2[i];
        const auto redPart = static_cast<std::uint16_t>(42 * y + 153 * cr + 96);
        const auto greenPart = static_cast<std::uint16_t>(42 * y + 48 * cr - 100 * cb + 34784);
        const auto bluePart = static_cast<std::uint16_t>(42 * y + 4 * cb + 224);
        plane0[i] = clamp(static_cast<std::int16_t>(y + cr + (redPart >> 8) - 223));
        plane1[i] = clamp(static_cast<std::int16_t>(y - cr + (greenPart >> 8)));
        plane2[i] = clamp(static_cast<std::int16_t>(y + 2 * cb + (bluePart >> 8) - 277));
    }
}

}  // namespace qovaframekit
