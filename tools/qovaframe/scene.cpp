/*
 * Draws a synthetic picture as planes of doubles and converts such values to integer samples.
 * drawScene fills four equally sized planes in one pass, choosing each pixel's pattern by row band
 * first and, below the bands, by column. Its values are not tied to a bit depth; quantise applies
 * one per call, so a single scene can serve several depths.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>

namespace qovaframe {

std::uint64_t quantise(double value, int bits) {
    const double full = std::ldexp(1.0, bits);
    const double scaled = std::floor(std::clamp(value, 0.0, 1.0) * full);
    // The cap matters only at full scale: with 8 bits, 0.5 gives 128, while 1.0 scales to 256 and
    // is held at 255.
    return static_cast<std::uint64_t>(std::min(scaled, full - 1.0));
}

Scene drawScene(int width, int height) {
    Scene scene;
    scene.width = width;
    scene.height = height;
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    scene.red.assign(pixels, 0.0);
    scene.green.assign(pixels, 0.0);
    scene.blue.assign(pixels, 0.0);
    scene.gray.assign(pixels, 0.0);

    constexpr double kBars[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                    {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    // Region edges fall on multiples of 8 columns and 4 rows, the largest
    // chroma cells (4:1:1 groups of 8, 4 x 4 blocks of YVU9), so that the
    // picture's loss in subsampled layouts does not depend on its size.
    const int barWidth = std::max(8, width / 64 * 8);
    // Dividing before the last multiplication rounds down to a multiple of 4: height 480 puts the
    // three edges at 192, 264 and 336. Below 10 rows barsEnd is 0 and no bars appear.
    const int barsEnd = height * 40 / 400 * 4;
    const int rampEnd = height * 55 / 400 * 4;
    const int stepsEnd = height * 70 / 400 * 4;
    const int checkerEnd = width / 16 * 8;
    // The disc: centre and radius in pixels, edges antialiased by 4 x 4
    // samples per pixel.
    const double centreX = width * 0.75, centreY = (stepsEnd + height) / 2.0;
    const double radius = std::max(2.0, (height - stepsEnd) * 0.4);
    const double rampScale = width > 1 ? 1.0 / (width - 1) : 0.0;

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0;
            if (y < barsEnd) {
                // At width 100 the bars are 8 wide and cover 64 columns; the cap extends the black
                // one over the rest.
                const double* bar = kBars[std::min(7, x / barWidth)];
                r = bar[0], g = bar[1], b = bar[2];
            } else if (y < rampEnd) {
                r = g = b = x * rampScale;
            } else if (y < stepsEnd) {
                r = g = b = std::min(15, x * 16 / width) / 15.0;
            } else if (x < checkerEnd) {
                r = g = b = ((x / 2 + y / 2) % 2 == 0) ? 1.0 : 0.0;
            } else {
                int inside = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel, symmetric
                        // about its middle.
                        const double dx = x + (sx + 0.5) / 4 - centreX;
                        const double dy = y + (sy + 0.5) / 4 - centreY;
                        inside += dx * dx + dy * dy <= radius * radius;
                    }
                const double cover = inside / 16.0;
                const double shade = static_cast<double>(y - stepsEnd) / (height - stepsEnd);
                const double backR = 0.05, backG = 0.10 + 0.2 * shade, backB = 0.35 + 0.4 * shade;
                r = cover * 1.0 + (1 - cover) * backR;
                g = cover * 0.55 + (1 - cover) * backG;
                b = cover * 0.10 + (1 - cover) * backB;
            }
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            scene.red[i] = r;
            scene.green[i] = g;
            scene.blue[i] = b;
            // The weights add up to 1, so gray keeps the range of the colors.
            scene.gray[i] = 0.299 * r + 0.587 * g + 0.114 * b;
        }
    }
    return scene;
}

}  // namespace qovaframe
