// Filling the preview header that every frame class writes.
#pragma once

#include <bit>
#include <cstdint>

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

/// Bytes of one preview row of `width` pixels of `bitsPerPixel` bits,
/// rounded up to a multiple of 4.
constexpr std::int64_t dibStride(std::int64_t width, int bitsPerPixel) {
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

}  // namespace qovaframekit
