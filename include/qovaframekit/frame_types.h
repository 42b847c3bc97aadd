// Frame type codes, color spaces and sample type codes.
//
// A frame type code is a 32-bit value whose byte 3 names the pixel-format
// family. The monochrome (0x11) and Bayer (0x06) families are enumerated:
// only the codes listed here are valid. The other families are
// parametrised: byte 0 is an index into the family's layout table and, for
// families 0x01 and 0x05, bit 8 selects bottom-up rows; every other bit is
// ignored, so 0x01FF0000 names the same format as RGB24_RGB8.
#pragma once

#include <cstdint>

#include "qovaframekit/export.h"

namespace qovaframekit {
namespace frametypes {

/// Pixel format of a frame. Valid codes are listed below; for the
/// parametrised families any value of the ignored bits is accepted too.
enum FRAMETYPE : std::int32_t {
    // Monochrome (family 0x11): 0x1101OOVV, OO = row order, VV = variant
    MONO8_TOPDOWN = 0x11010000,
    MONO10_LE_TOPDOWN = 0x11010001,
    MONO12_LE_TOPDOWN = 0x11010002,
    MONO14_LE_TOPDOWN = 0x11010003,
    MONO16_LE_TOPDOWN = 0x11010004,
    MONO10_BE_TOPDOWN = 0x11010005,
    MONO12_BE_TOPDOWN = 0x11010006,
    MONO14_BE_TOPDOWN = 0x11010007,
    MONO16_BE_TOPDOWN = 0x11010008,
    MONO_INT16_LE_TOPDOWN = 0x11010009,
    MONO_INT32_LE_TOPDOWN = 0x11010010,
    MONO_INT16_BE_TOPDOWN = 0x11010011,
    MONO_INT32_BE_TOPDOWN = 0x11010012,
    MONO_SINGLE_LE_TOPDOWN = 0x11010013,
    MONO_DOUBLE_LE_TOPDOWN = 0x11010014,
    MONO_SINGLE_BE_TOPDOWN = 0x11010015,
    MONO_DOUBLE_BE_TOPDOWN = 0x11010016,
    MONO_INT8_TOPDOWN = 0x11010017,
    MONO10_PACKED = 0x11010018,
    MONO12_PACKED = 0x11010019,
    MONO8_INVERTED = 0x1101001A,
    MONO9_LE_TOPDOWN = 0x1101001B,
    MONO11_LE_TOPDOWN = 0x1101001C,
    MONO13_LE_TOPDOWN = 0x1101001D,
    MONO15_LE_TOPDOWN = 0x1101001E,
    MONO9_BE_TOPDOWN = 0x1101001F,
    MONO11_BE_TOPDOWN = 0x11010020,
    MONO13_BE_TOPDOWN = 0x11010021,
    MONO15_BE_TOPDOWN = 0x11010022,
    MONO8_BOTTOMUP = 0x11010100,
    MONO10_LE_BOTTOMUP = 0x11010101,
    MONO12_LE_BOTTOMUP = 0x11010102,
    MONO14_LE_BOTTOMUP = 0x11010103,
    MONO16_LE_BOTTOMUP = 0x11010104,
    MONO10_BE_BOTTOMUP = 0x11010105,
    MONO12_BE_BOTTOMUP = 0x11010106,
    MONO14_BE_BOTTOMUP = 0x11010107,
    MONO16_BE_BOTTOMUP = 0x11010108,
    MONO_INT16_LE_BOTTOMUP = 0x11010109,
    MONO_INT32_LE_BOTTOMUP = 0x11010110,
    MONO_INT16_BE_BOTTOMUP = 0x11010111,
    MONO_INT32_BE_BOTTOMUP = 0x11010112,
    MONO_SINGLE_LE_BOTTOMUP = 0x11010113,
    MONO_DOUBLE_LE_BOTTOMUP = 0x11010114,
    MONO_SINGLE_BE_BOTTOMUP = 0x11010115,
    MONO_DOUBLE_BE_BOTTOMUP = 0x11010116,
    MONO_INT8_BOTTOMUP = 0x11010117,
    MONO9_LE_BOTTOMUP = 0x1101011B,
    MONO11_LE_BOTTOMUP = 0x1101011C,
    MONO13_LE_BOTTOMUP = 0x1101011D,
    MONO15_LE_BOTTOMUP = 0x1101011E,
    MONO9_BE_BOTTOMUP = 0x1101011F,
    MONO11_BE_BOTTOMUP = 0x11010120,
    MONO13_BE_BOTTOMUP = 0x11010121,
    MONO15_BE_BOTTOMUP = 0x11010122,

    // Bayer mosaics (family 0x06)
    BAYER8_GRBG = 0x06030000,
    BAYER8_GBRG = 0x06030001,
    BAYER8_BGGR = 0x06030002,
    BAYER8_RGGB = 0x06030003,
    BAYER10_GRBG = 0x06030004,
    BAYER10_GBRG = 0x06030005,
    BAYER10_BGGR = 0x06030006,
    BAYER10_RGGB = 0x06030007,
    BAYER12_GRBG = 0x06030008,
    BAYER12_GBRG = 0x06030009,
    BAYER12_BGGR = 0x0603000A,
    BAYER12_RGGB = 0x0603000B,
    BAYER14_GRBG = 0x0603000C,
    BAYER14_GBRG = 0x0603000D,
    BAYER14_BGGR = 0x0603000E,
    BAYER14_RGGB = 0x0603000F,
    BAYER16_GRBG = 0x06030010,
    BAYER16_GBRG = 0x06030011,
    BAYER16_BGGR = 0x06030012,
    BAYER16_RGGB = 0x06030013,
    BAYER10_PACKED_GRBG = 0x06030014,
    BAYER10_PACKED_GBRG = 0x06030015,
    BAYER10_PACKED_BGGR = 0x06030016,
    BAYER10_PACKED_RGGB = 0x06030017,
    BAYER12_PACKED_GRBG = 0x06030018,
    BAYER12_PACKED_GBRG = 0x06030019,
    BAYER12_PACKED_BGGR = 0x0603001A,
    BAYER12_PACKED_RGGB = 0x0603001B,

    // RGB interleaved (family 0x01); bottom-up = top-down + 0x100
    RGB24_RGB8 = 0x01000000,
    RGB24_BGR8 = 0x01000001,
    RGB24_RGBX8 = 0x01000002,
    RGB24_BGRX8 = 0x01000003,
    RGB24_XRGB8 = 0x01000004,
    RGB24_XBGR8 = 0x01000005,
    RGB24_RGB16_LE = 0x01000006,
    RGB24_BGR16_LE = 0x01000007,
    RGB24_RGB16_BE = 0x01000008,
    RGB24_BGR16_BE = 0x01000009,
    RGB24_RGB16S_LE = 0x0100000A,
    RGB24_BGR16S_LE = 0x0100000B,
    RGB24_RGB16S_BE = 0x0100000C,
    RGB24_BGR16S_BE = 0x0100000D,
    RGB24_RGB10_LE = 0x0100000E,
    RGB24_BGR10_LE = 0x0100000F,
    RGB24_RGB12_LE = 0x01000010,
    RGB24_BGR12_LE = 0x01000011,

    // RGB interleaved (family 0x01), bottom-up rows
    RGB24_RGB8_BOTTOMUP = 0x01000100,
    RGB24_BGR8_BOTTOMUP = 0x01000101,
    RGB24_RGBX8_BOTTOMUP = 0x01000102,
    RGB24_BGRX8_BOTTOMUP = 0x01000103,
    RGB24_XRGB8_BOTTOMUP = 0x01000104,
    RGB24_XBGR8_BOTTOMUP = 0x01000105,
    RGB24_RGB16_LE_BOTTOMUP = 0x01000106,
    RGB24_BGR16_LE_BOTTOMUP = 0x01000107,
    RGB24_RGB16_BE_BOTTOMUP = 0x01000108,
    RGB24_BGR16_BE_BOTTOMUP = 0x01000109,
    RGB24_RGB16S_LE_BOTTOMUP = 0x0100010A,
    RGB24_BGR16S_LE_BOTTOMUP = 0x0100010B,
    RGB24_RGB16S_BE_BOTTOMUP = 0x0100010C,
    RGB24_BGR16S_BE_BOTTOMUP = 0x0100010D,
    RGB24_RGB10_LE_BOTTOMUP = 0x0100010E,
    RGB24_BGR10_LE_BOTTOMUP = 0x0100010F,
    RGB24_RGB12_LE_BOTTOMUP = 0x01000110,
    RGB24_BGR12_LE_BOTTOMUP = 0x01000111,

    // RGB planar (family 0x02)
    RGB24PLANAR_8 = 0x02000000,
    RGB24PLANAR_16_LE = 0x02000001,
    RGB24PLANAR_16_BE = 0x02000002,
    RGB24PLANAR_16S_LE = 0x02000003,
    RGB24PLANAR_16S_BE = 0x02000004,
    RGB24PLANAR_10_LE = 0x02000005,
    RGB24PLANAR_12_LE = 0x02000006,
    RGB24PLANAR_14_LE = 0x02000007,
    RGB24PLANAR_8S = 0x02000008,

    // YUV packed (family 0x03)
    YUVPACKED_YUYV = 0x03000000,
    YUVPACKED_UYVY = 0x03000001,
    YUVPACKED_YVYU = 0x03000002,
    YUVPACKED_UYYVYY = 0x03000003,
    YUVPACKED_UYV = 0x03000004,
    YUVPACKED_Y41P = 0x03000005,
    YUVPACKED_UVY = 0x03000006,

    // YUV planar (family 0x04)
    YUVPLANAR_YVU9 = 0x04000000,
    YUVPLANAR_YV12 = 0x04000001,
    YUVPLANAR_I420 = 0x04000002,

    // RGB packed pixels (family 0x05); bottom-up = top-down + 0x100
    RGB16_555 = 0x05000000,
    RGB16_565 = 0x05000001,
    RGB16_444 = 0x05000002,
    RGB16_X2R10G10B10 = 0x05000003,
    RGB16_X2B10G10R10 = 0x05000004,
    RGB16_R10G10B10X2 = 0x05000005,
    RGB16_B10G10R10X2 = 0x05000006,
    RGB16_RGBL10 = 0x05000007,
    RGB16_LBGR10 = 0x05000008,

    // RGB packed pixels (family 0x05), bottom-up rows
    RGB16_555_BOTTOMUP = 0x05000100,
    RGB16_565_BOTTOMUP = 0x05000101,
    RGB16_444_BOTTOMUP = 0x05000102,
    RGB16_X2R10G10B10_BOTTOMUP = 0x05000103,
    RGB16_X2B10G10R10_BOTTOMUP = 0x05000104,
    RGB16_R10G10B10X2_BOTTOMUP = 0x05000105,
    RGB16_B10G10R10X2_BOTTOMUP = 0x05000106,
    RGB16_RGBL10_BOTTOMUP = 0x05000107,
    RGB16_LBGR10_BOTTOMUP = 0x05000108,

    // YUV hybrid (family 0x07)
    YUVHYBRID_YYC = 0x07000000,
    YUVHYBRID_NV12 = 0x07000001,
};

}  // namespace frametypes

namespace colorspaces {

/// Color space of a frame's samples, or, as a bit mask, the color spaces
/// a caller accepts for returned data.
enum COLORSPACE : std::int32_t {
    CS_NONE = 0,       ///< no color space
    CS_GRAYSCALE = 1,  ///< one band of intensity
    CS_RGB = 2,        ///< three bands R, G, B
    CS_YCBCR = 4,      ///< three bands Y, Cb, Cr (BT.601 studio range)
    CS_BAYER = 8,      ///< requests only: demosaic a grayscale frame's mosaic
};

}  // namespace colorspaces

/// Sample type of returned data. Passed as a signed 32-bit integer; codes
/// from 8 up are not sample types.
enum DATATYPE : std::int32_t {
    DT_UINT8 = 0,
    DT_INT8 = 1,
    DT_UINT16 = 2,
    DT_INT16 = 3,
    DT_UINT32 = 4,
    DT_INT32 = 5,
    DT_SINGLE = 6,
    DT_DOUBLE = 7,
};

/// Bytes of one sample of `dataType`: 1 for DT_UINT8 and DT_INT8, 2 for
/// DT_UINT16 and DT_INT16, 4 for DT_UINT32, DT_INT32 and DT_SINGLE, 8 for
/// DT_DOUBLE, and 0 for any other code.
constexpr std::uint32_t dataTypeBytes(int dataType) {
    switch (dataType) {
        case DT_UINT8:
        case DT_INT8:
            return 1;
        case DT_UINT16:
        case DT_INT16:
            return 2;
        case DT_UINT32:
        case DT_INT32:
        case DT_SINGLE:
            return 4;
        case DT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

/// The color space of the family in byte 3 of `type`: CS_GRAYSCALE for
/// 0x11; CS_RGB for 0x01, 0x02, 0x05 and 0x06; CS_YCBCR for 0x03, 0x04 and
/// 0x07; CS_NONE otherwise. Looks at byte 3 only, so a code that the
/// factory rejects still maps to its family's color space. Thread-safe.
QFK_API colorspaces::COLORSPACE getFrameTypeColorSpace(frametypes::FRAMETYPE type);

}  // namespace qovaframekit
