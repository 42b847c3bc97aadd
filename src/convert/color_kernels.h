// Plane kernels of the color space step, pixel by pixel with the formulas
// of color_space.h. YCbCr to RGB also comes rearranged (...Fast: every
// intermediate fits a 16-bit lane, eight pixels per vector instead of four)
// beside its plain reference (...Scalar); both give the same bytes for
// every input, and the tests hold them to it.
//
// All kernels read the three samples of pixel i before writing any of its
// outputs, so they work in place on the working buffer's planes.
#pragma once

#include <cstdint>

namespace qovaframekit {

void ycbcrToRgbPlanesScalar(std::uint8_t* plane0, std::uint8_t* plane1, std::uint8_t* plane2,
                            std::uint64_t n);
void ycbcrToRgbPlanesFast(std::uint8_t* plane0, std::uint8_t* plane1, std::uint8_t* plane2,
                          std::uint64_t n);
void rgbToYcbcrPlanes(std::uint8_t* plane0, std::uint8_t* plane1, std::uint8_t* plane2,
                      std::uint64_t n);

}  // namespace qovaframekit
