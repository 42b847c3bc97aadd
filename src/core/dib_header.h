// Filling the preview header that every frame class writes.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "qovaframekit/dib.h"

namespace qovaframekit {

static_assert(std::endian::native == std::endian::little,
              "the preview header is written in the machine's byte order, which must be "
              "little-endian");

/// biSize 40, the given width, positive height (rows bottom-up), one plane,
/// `bitCount` bits per pixel, every later field 0.
inline void writeDibHeader(BitmapInfoHeader* header, std::int32_t width, std::int32_t height,
                           std::uint16_t bitCount) {
    header->biSize = 40;
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = bitCount;
    header->biCompression = 0;
    header->biSizeImage = 0;
    header->biXPelsPerMeter = 0;
    header->biYPelsPerMeter = 0;
    header->biClrUsed = 0;
    header->biClrImportant = 0;
}

/// The rows of a preview of `width` x `height` pixels of `bitsPerPixel`
/// bits, bottom row first, each padded to a multiple of 4 bytes. Every
/// frame class reports `bytes` as getDIBSize and writes the rows only when
/// they `fit`: when their byte count is one an int32 holds, the type the
/// size is reported in. A caller that sizes its buffer by getDIBSize is
/// thus never overrun: a preview too large to ask for is 0 bytes and
/// nothing is written. Negative extents have no preview either.
struct DibLayout {
    std::int64_t stride = 0;  ///< bytes of one row
    std::int32_t bytes = 0;   ///< stride x height, or 0 when the rows do not fit
    bool fits = false;
};

constexpr DibLayout dibLayout(std::int64_t width, std::int64_t height, int bitsPerPixel) {
    if (width < 0 || height < 0) return {};
    // width is at most 2^32 - 1 (a FrameDims field) and bitsPerPixel 32:
    // no overflow here
    const std::int64_t stride = (width * bitsPerPixel + 31) / 32 * 4;
    constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int32_t>::max();
    if (height != 0 && stride > kMaxBytes / height) return {};
    return {stride, static_cast<std::int32_t>(stride * height), true};
}

}  // namespace qovaframekit
