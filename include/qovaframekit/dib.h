// The header of a device-independent bitmap preview.
#pragma once

#include <cstdint>

namespace qovaframekit {

/// The 40-byte BITMAPINFOHEADER that IFrame::writeDIB fills. Every field is
/// little-endian, as in a .bmp file; the struct has no padding, so it can
/// be written to a file as it stands (after a 14-byte file header).
/// writeDIB sets biSize 40, the frame's width and (positive) height,
/// biPlanes 1, biBitCount 8, 16, 24 or 32 and zero in every later field.
struct BitmapInfoHeader {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};

static_assert(sizeof(BitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");

}  // namespace qovaframekit
