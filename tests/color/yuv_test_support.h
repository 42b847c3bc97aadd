// What the YCbCr frame tests share: exact-size buffers (so AddressSanitizer
// sees any over-read or over-write), deliveries through each path, region
// cuts of delivered planes, an independent preview oracle and a counting
// memory limiter.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "color/yuv_frames.h"
#include "core/dib_header.h"

namespace yuv_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes randomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator() >> 24);
    return bytes;
}

// A sample value that differs between neighbouring arguments and between
// the three salts (Y, Cb, Cr), so a sample taken from the wrong place shows.
inline std::uint8_t pattern(int a, int b, int salt) {
    std::uint32_t v = static_cast<std::uint32_t>(a) * 2654435761u ^
                      static_cast<std::uint32_t>(b) * 40503u ^
                      static_cast<std::uint32_t>(salt) * 97u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return static_cast<std::uint8_t>(v);
}

// Three column-major planes of w x h samples, one after another.
struct Image {
    int width = 0;
    int height = 0;
    Bytes planes;  // Y, Cb, Cr

    Image(int w, int h) : width(w), height(h), planes(3 * std::size_t(w) * std::size_t(h)) {}
    std::uint8_t& at(int band, int x, int y) {
        return planes[(std::size_t(band) * std::size_t(width) + std::size_t(x)) *
                          std::size_t(height) +
                      std::size_t(y)];
    }
    std::uint8_t at(int band, int x, int y) const {
        return planes[(std::size_t(band) * std::size_t(width) + std::size_t(x)) *
                          std::size_t(height) +
                      std::size_t(y)];
    }
    Image cut(int left, int top, int w, int h) const {
        Image part(w, h);
        for (int band = 0; band < 3; ++band)
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y) part.at(band, x, y) = at(band, left + x, top + y);
        return part;
    }
};

// The first sample where two images differ, for a readable failure.
inline ::testing::AssertionResult sameImage(const Image& expected, const Image& actual) {
    if (expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure() << "sizes differ";
    static const char* const kBand[3] = {"Y", "Cb", "Cr"};
    for (int band = 0; band < 3; ++band)
        for (int x = 0; x < expected.width; ++x)
            for (int y = 0; y < expected.height; ++y)
                if (expected.at(band, x, y) != actual.at(band, x, y))
                    return ::testing::AssertionFailure()
                           << kBand[band] << " of pixel (" << x << ", " << y << ") is "
                           << int(actual.at(band, x, y)) << ", expected "
                           << int(expected.at(band, x, y));
    return ::testing::AssertionSuccess();
}

inline qovaframekit::yuv::Planes planesOf(Image& image) {
    const std::size_t n = std::size_t(image.width) * std::size_t(image.height);
    return {image.planes.data(), image.planes.data() + n, image.planes.data() + 2 * n};
}

// Through fillWorkingBuffer with a one-element list: the pipeline's way.
inline Image deliver(YuvFrame& frame) {
    Image image(frame.width(), frame.height());
    std::vector<void*> buffers{image.planes.data()};
    frame.fillWorkingBuffer(buffers);
    return image;
}

// Through fillWorkingBuffer with three separate exact-size planes.
inline Image deliverToThreeBuffers(YuvFrame& frame) {
    const std::size_t n = std::size_t(frame.width()) * std::size_t(frame.height());
    Bytes y(n), cb(n), cr(n);
    std::vector<void*> buffers{y.data(), cb.data(), cr.data()};
    frame.fillWorkingBuffer(buffers);
    Image image(frame.width(), frame.height());
    if (n != 0) {
        std::memcpy(image.planes.data(), y.data(), n);
        std::memcpy(image.planes.data() + n, cb.data(), n);
        std::memcpy(image.planes.data() + 2 * n, cr.data(), n);
    }
    return image;
}

inline Image deliverScalar(YuvFrame& frame) {
    Image image(frame.width(), frame.height());
    frame.deliverScalar(planesOf(image));
    return image;
}

inline Image deliverFast(YuvFrame& frame) {
    Image image(frame.width(), frame.height());
    frame.deliverFast(planesOf(image));
    return image;
}

// BT.601 studio range to R, G, B with floor division spelled out.
struct Bgr {
    int b, g, r;
};
inline int clampByte(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
inline int floorDiv256(int v) {
    return v >= 0 ? v / 256 : -((-v + 255) / 256);
}
inline Bgr previewOracle(int y, int cb, int cr) {
    return {clampByte(floorDiv256(298 * y + 516 * cb - 70688)),
            clampByte(floorDiv256(298 * y - 100 * cb - 208 * cr + 34784)),
            clampByte(floorDiv256(298 * y + 409 * cr - 56992))};
}

// Checks writeDIB of `frame` against the delivered image: header fields,
// every pixel through the oracle, bottom row first, pad bytes untouched.
inline ::testing::AssertionResult previewMatches(YuvFrame& frame, const Image& image) {
    const int w = frame.width();
    const int h = frame.height();
    const int rowBytes = ((w * 3) + 3) / 4 * 4;  // 3 bytes a pixel, rounded up to 4
    if (frame.getDIBSize() != rowBytes * h)
        return ::testing::AssertionFailure() << "getDIBSize " << frame.getDIBSize();
    Bytes pixels(std::size_t(rowBytes) * std::size_t(h), 0xA5);
    qovaframekit::BitmapInfoHeader header;
    std::memset(&header, 0x5A, sizeof header);
    frame.writeDIB(&header, pixels.data());
    if (header.biSize != 40 || header.biWidth != w || header.biHeight != h ||
        header.biPlanes != 1 || header.biBitCount != 24 || header.biCompression != 0 ||
        header.biSizeImage != 0 || header.biXPelsPerMeter != 0 || header.biYPelsPerMeter != 0 ||
        header.biClrUsed != 0 || header.biClrImportant != 0)
        return ::testing::AssertionFailure() << "header fields";
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = pixels.data() + std::size_t(h - 1 - y) * std::size_t(rowBytes);
        for (int x = 0; x < w; ++x) {
            const Bgr want = previewOracle(image.at(0, x, y), image.at(1, x, y), image.at(2, x, y));
            if (row[3 * x] != want.b || row[3 * x + 1] != want.g || row[3 * x + 2] != want.r)
                return ::testing::AssertionFailure() << "preview pixel (" << x << ", " << y << ")";
        }
        for (int pad = 3 * w; pad < rowBytes; ++pad)
            if (row[pad] != 0xA5) return ::testing::AssertionFailure() << "pad byte written";
    }
    return ::testing::AssertionSuccess();
}

// Counts what frames charge and credit; refuses above `limit`.
class CountingLimiter : public qovaframekit::IMemoryLimiter {
public:
    explicit CountingLimiter(std::uint64_t limit = UINT64_MAX) : limit_(limit) {}
    std::uint64_t getMemoryUsed() const override { return used_; }
    void incMemoryUsed(std::uint64_t bytes) override { used_ += bytes; }
    void decMemoryUsed(std::uint64_t bytes) override { used_ -= bytes; }
    std::uint64_t getMemoryLimit() const override { return limit_; }
    void setMemoryLimit(std::uint64_t limit) override { limit_ = limit; }
    void reset() override { used_ = 0; }

private:
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
};

struct Size {
    int width;
    int height;
};

// Every layout runs at these sizes: the smallest, odd ones, sizes around
// the 16-row and 16-byte blocks of the fast delivery and one large one.
inline const std::vector<Size>& testSizes() {
    static const std::vector<Size> sizes{{1, 1},    {1, 2},   {2, 1},   {3, 3},   {5, 4},
                                         {16, 16},  {17, 15}, {77, 20}, {78, 20}, {107, 16},
                                         {108, 17}, {33, 70}, {641, 67}};
    return sizes;
}

inline std::string sizeName(const Size& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

}  // namespace yuv_test
