// The demo's test scene: color bars, gray ramps, a fine checkerboard and a
// disc, as exact values in [0, 1] per channel.
#pragma once

#include <cstdint>
#include <vector>

namespace qovaframe {

/// Channel values in [0, 1], row-major: value (x, y) of a plane at
/// y * width + x. `gray` is the luma of the color planes (BT.601 weights).
struct Scene {
    int width = 0;
    int height = 0;
    std::vector<double> red, green, blue, gray;

    const std::vector<double>& plane(int band) const {
        return band == 0 ? red : band == 1 ? green : blue;
    }
};

///   +--------------------------------------------+
///   | white yellow cyan green magenta red blue black |  40 %: 100 % bars
///   |  smooth gray ramp, black to white          |  15 %
///   |  16-step gray ramp                          |  15 %
///   | 2-pixel checkerboard   |  orange disc on a  |  30 %
///   |                        |  blue gradient     |
///   +--------------------------------------------+
Scene drawScene(int width, int height);

/// A value in [0, 1] held in `bits` bits the way the library reads it back:
/// full scale is 2^bits, so 1.0 becomes 2^bits - 1.
std::uint64_t quantise(double value, int bits);

}  // namespace qovaframe
