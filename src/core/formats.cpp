// The format registry: one constexpr row per frame type code, checked
// against the frame type enumerators and against itself when the library
// is compiled. Nothing else in the registry knows a code: lookups walk the
// table and sizes follow each row's size rule.
#include "qovaframekit/formats.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/byte_sizes.h"
#include "qovaframekit/format_names.h"

namespace qovaframekit {
namespace {

using enum FormatFamily;
using enum RowOrder;
using enum ByteOrder;
using enum SizeRule;
using namespace colorspaces;

// The name is the enumerator spelled out, so a row cannot name one code
// and carry another.
#define QFK_FORMAT(enumerator) .name = #enumerator, .code = frametypes::enumerator

constexpr FormatDescription kFormats[] = {
    // Monochrome: 0x1101OOVV, OO = row order, VV = variant
    {QFK_FORMAT(MONO8_TOPDOWN), .family = Monochrome, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_GRAYSCALE, .arrangement = "8-bit gray", .sizeRule = PerPixel, .unitBytes = 1},
    {QFK_FORMAT(MONO10_LE_TOPDOWN), .family = Monochrome, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = LittleEndian,
     .arrangement = "10-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO12_LE_TOPDOWN), .family = Monochrome, .bitsPerSample = 12,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = LittleEndian,
     .arrangement = "12-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO14_LE_TOPDOWN), .family = Monochrome, .bitsPerSample = 14,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = LittleEndian,
     .arrangement = "14-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO16_LE_TOPDOWN), .family = Monochrome, .bitsPerSample = 16,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = LittleEndian,
     .arrangement = "16-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO10_BE_TOPDOWN), .family = Monochrome, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = BigEndian,
     .arrangement = "10-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO12_BE_TOPDOWN), .family = Monochrome, .bitsPerSample = 12,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = BigEndian,
     .arrangement = "12-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO14_BE_TOPDOWN), .family = Monochrome, .bitsPerSample = 14,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = BigEndian,
     .arrangement = "14-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO16_BE_TOPDOWN), .family = Monochrome, .bitsPerSample = 16,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = BigEndian,
     .arrangement = "16-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO_INT16_LE_TOPDOWN), .family = Monochrome, .bitsPerSample = 16,
     .sampleType = DT_INT16, .colorSpace = CS_GRAYSCALE, .byteOrder = LittleEndian,
     .arrangement = "signed 16-bit gray", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO_INT32_LE_TOPDOWN), .family = Monochrome, .bitsPerSample = 32,
     .sampleType = DT_INT32, .colorSpace = CS_GRAYSCALE, .byteOrder = LittleEndian,
     .arrangement = "signed 32-bit gray", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(MONO_INT16_BE_TOPDOWN), .family = Monochrome, .bitsPerSample = 16,
     .sampleType = DT_INT16, .colorSpace = CS_GRAYSCALE, .byteOrder = BigEndian,
     .arrangement = "signed 16-bit gray", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO_INT32_BE_TOPDOWN), .family = Monochrome, .bitsPerSample = 32,
     .sampleType = DT_INT32, .colorSpace = CS_GRAYSCALE, .byteOrder = BigEndian,
     .arrangement = "signed 32-bit gray", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(MONO_SINGLE_LE_TOPDOWN), .family = Monochrome, .bitsPerSample = 32,
     .sampleType = DT_SINGLE, .colorSpace = CS_GRAYSCALE, .byteOrder = LittleEndian,
     .arrangement = "single-precision gray in [0, 1)", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(MONO_DOUBLE_LE_TOPDOWN), .family = Monochrome, .bitsPerSample = 64,
     .sampleType = DT_DOUBLE, .colorSpace = CS_GRAYSCALE, .byteOrder = LittleEndian,
     .arrangement = "double-precision gray in [0, 1)", .sizeRule = PerPixel, .unitBytes = 8},
    {QFK_FORMAT(MONO_SINGLE_BE_TOPDOWN), .family = Monochrome, .bitsPerSample = 32,
     .sampleType = DT_SINGLE, .colorSpace = CS_GRAYSCALE, .byteOrder = BigEndian,
     .arrangement = "single-precision gray in [0, 1)", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(MONO_DOUBLE_BE_TOPDOWN), .family = Monochrome, .bitsPerSample = 64,
     .sampleType = DT_DOUBLE, .colorSpace = CS_GRAYSCALE, .byteOrder = BigEndian,
     .arrangement = "double-precision gray in [0, 1)", .sizeRule = PerPixel, .unitBytes = 8},
    {QFK_FORMAT(MONO_INT8_TOPDOWN), .family = Monochrome, .bitsPerSample = 8, .sampleType = DT_INT8,
     .colorSpace = CS_GRAYSCALE, .arrangement = "signed 8-bit gray", .sizeRule = PerPixel,
     .unitBytes = 1},
    {QFK_FORMAT(MONO10_PACKED), .family = Monochrome, .bitsPerSample = 10, .sampleType = DT_UINT16,
     .colorSpace = CS_GRAYSCALE, .arrangement = "10-bit gray, 2 pixels in 3 bytes",
     .packedSamples = true, .sizeRule = PackedPairs, .unitBytes = 3, .unitPixels = 2},
    {QFK_FORMAT(MONO12_PACKED), .family = Monochrome, .bitsPerSample = 12, .sampleType = DT_UINT16,
     .colorSpace = CS_GRAYSCALE, .arrangement = "12-bit gray, 2 pixels in 3 bytes",
     .packedSamples = true, .sizeRule = PackedPairs, .unitBytes = 3, .unitPixels = 2},
    {QFK_FORMAT(MONO8_INVERTED), .family = Monochrome, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_GRAYSCALE, .arrangement = "8-bit gray, inverted (255 - v)",
     .invertedSamples = true, .sizeRule = PerPixel, .unitBytes = 1},
    {QFK_FORMAT(MONO9_LE_TOPDOWN), .family = Monochrome, .bitsPerSample = 9,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = LittleEndian,
     .arrangement = "9-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO11_LE_TOPDOWN), .family = Monochrome, .bitsPerSample = 11,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = LittleEndian,
     .arrangement = "11-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO13_LE_TOPDOWN), .family = Monochrome, .bitsPerSample = 13,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = LittleEndian,
     .arrangement = "13-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO15_LE_TOPDOWN), .family = Monochrome, .bitsPerSample = 15,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = LittleEndian,
     .arrangement = "15-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO9_BE_TOPDOWN), .family = Monochrome, .bitsPerSample = 9,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = BigEndian,
     .arrangement = "9-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO11_BE_TOPDOWN), .family = Monochrome, .bitsPerSample = 11,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = BigEndian,
     .arrangement = "11-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO13_BE_TOPDOWN), .family = Monochrome, .bitsPerSample = 13,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = BigEndian,
     .arrangement = "13-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO15_BE_TOPDOWN), .family = Monochrome, .bitsPerSample = 15,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .byteOrder = BigEndian,
     .arrangement = "15-bit gray in 16-bit words", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(MONO8_BOTTOMUP), .family = Monochrome, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp, .arrangement = "8-bit gray",
     .sizeRule = PerPixel, .unitBytes = 1},
    {QFK_FORMAT(MONO10_LE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = LittleEndian, .arrangement = "10-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO12_LE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 12,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = LittleEndian, .arrangement = "12-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO14_LE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 14,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = LittleEndian, .arrangement = "14-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO16_LE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 16,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = LittleEndian, .arrangement = "16-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO10_BE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = BigEndian, .arrangement = "10-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO12_BE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 12,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = BigEndian, .arrangement = "12-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO14_BE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 14,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = BigEndian, .arrangement = "14-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO16_BE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 16,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = BigEndian, .arrangement = "16-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO_INT16_LE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 16,
     .sampleType = DT_INT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = LittleEndian, .arrangement = "signed 16-bit gray", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO_INT32_LE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 32,
     .sampleType = DT_INT32, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = LittleEndian, .arrangement = "signed 32-bit gray", .sizeRule = PerPixel,
     .unitBytes = 4},
    {QFK_FORMAT(MONO_INT16_BE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 16,
     .sampleType = DT_INT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = BigEndian, .arrangement = "signed 16-bit gray", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO_INT32_BE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 32,
     .sampleType = DT_INT32, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = BigEndian, .arrangement = "signed 32-bit gray", .sizeRule = PerPixel,
     .unitBytes = 4},
    {QFK_FORMAT(MONO_SINGLE_LE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 32,
     .sampleType = DT_SINGLE, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = LittleEndian, .arrangement = "single-precision gray in [0, 1)",
     .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(MONO_DOUBLE_LE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 64,
     .sampleType = DT_DOUBLE, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = LittleEndian, .arrangement = "double-precision gray in [0, 1)",
     .sizeRule = PerPixel, .unitBytes = 8},
    {QFK_FORMAT(MONO_SINGLE_BE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 32,
     .sampleType = DT_SINGLE, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = BigEndian, .arrangement = "single-precision gray in [0, 1)", .sizeRule = PerPixel,
     .unitBytes = 4},
    {QFK_FORMAT(MONO_DOUBLE_BE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 64,
     .sampleType = DT_DOUBLE, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = BigEndian, .arrangement = "double-precision gray in [0, 1)", .sizeRule = PerPixel,
     .unitBytes = 8},
    {QFK_FORMAT(MONO_INT8_BOTTOMUP), .family = Monochrome, .bitsPerSample = 8,
     .sampleType = DT_INT8, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .arrangement = "signed 8-bit gray", .sizeRule = PerPixel, .unitBytes = 1},
    {QFK_FORMAT(MONO9_LE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 9,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = LittleEndian, .arrangement = "9-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO11_LE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 11,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = LittleEndian, .arrangement = "11-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO13_LE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 13,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = LittleEndian, .arrangement = "13-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO15_LE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 15,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = LittleEndian, .arrangement = "15-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO9_BE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 9,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = BigEndian, .arrangement = "9-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO11_BE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 11,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = BigEndian, .arrangement = "11-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO13_BE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 13,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = BigEndian, .arrangement = "13-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    {QFK_FORMAT(MONO15_BE_BOTTOMUP), .family = Monochrome, .bitsPerSample = 15,
     .sampleType = DT_UINT16, .colorSpace = CS_GRAYSCALE, .rowOrder = BottomUp,
     .byteOrder = BigEndian, .arrangement = "15-bit gray in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 2},
    // Bayer mosaics, 0x0603VVVV: four patterns per depth
    {QFK_FORMAT(BAYER8_GRBG), .family = Bayer, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_RGB, .arrangement = "GRBG", .bayerAlignment = 0, .sizeRule = PerPixel,
     .unitBytes = 1},
    {QFK_FORMAT(BAYER8_GBRG), .family = Bayer, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_RGB, .arrangement = "GBRG", .bayerAlignment = 1, .sizeRule = PerPixel,
     .unitBytes = 1},
    {QFK_FORMAT(BAYER8_BGGR), .family = Bayer, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_RGB, .arrangement = "BGGR", .bayerAlignment = 2, .sizeRule = PerPixel,
     .unitBytes = 1},
    {QFK_FORMAT(BAYER8_RGGB), .family = Bayer, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_RGB, .arrangement = "RGGB", .bayerAlignment = 4, .sizeRule = PerPixel,
     .unitBytes = 1},
    {QFK_FORMAT(BAYER10_GRBG), .family = Bayer, .bitsPerSample = 10, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "GRBG", .bayerAlignment = 0,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER10_GBRG), .family = Bayer, .bitsPerSample = 10, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "GBRG", .bayerAlignment = 1,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER10_BGGR), .family = Bayer, .bitsPerSample = 10, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "BGGR", .bayerAlignment = 2,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER10_RGGB), .family = Bayer, .bitsPerSample = 10, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "RGGB", .bayerAlignment = 4,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER12_GRBG), .family = Bayer, .bitsPerSample = 12, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "GRBG", .bayerAlignment = 0,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER12_GBRG), .family = Bayer, .bitsPerSample = 12, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "GBRG", .bayerAlignment = 1,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER12_BGGR), .family = Bayer, .bitsPerSample = 12, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "BGGR", .bayerAlignment = 2,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER12_RGGB), .family = Bayer, .bitsPerSample = 12, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "RGGB", .bayerAlignment = 4,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER14_GRBG), .family = Bayer, .bitsPerSample = 14, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "GRBG", .bayerAlignment = 0,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER14_GBRG), .family = Bayer, .bitsPerSample = 14, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "GBRG", .bayerAlignment = 1,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER14_BGGR), .family = Bayer, .bitsPerSample = 14, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "BGGR", .bayerAlignment = 2,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER14_RGGB), .family = Bayer, .bitsPerSample = 14, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "RGGB", .bayerAlignment = 4,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER16_GRBG), .family = Bayer, .bitsPerSample = 16, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "GRBG", .bayerAlignment = 0,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER16_GBRG), .family = Bayer, .bitsPerSample = 16, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "GBRG", .bayerAlignment = 1,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER16_BGGR), .family = Bayer, .bitsPerSample = 16, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "BGGR", .bayerAlignment = 2,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER16_RGGB), .family = Bayer, .bitsPerSample = 16, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "RGGB", .bayerAlignment = 4,
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(BAYER10_PACKED_GRBG), .family = Bayer, .bitsPerSample = 10, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .arrangement = "GRBG", .bayerAlignment = 0, .packedSamples = true,
     .sizeRule = PackedPairs, .unitBytes = 3, .unitPixels = 2},
    {QFK_FORMAT(BAYER10_PACKED_GBRG), .family = Bayer, .bitsPerSample = 10, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .arrangement = "GBRG", .bayerAlignment = 1, .packedSamples = true,
     .sizeRule = PackedPairs, .unitBytes = 3, .unitPixels = 2},
    {QFK_FORMAT(BAYER10_PACKED_BGGR), .family = Bayer, .bitsPerSample = 10, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .arrangement = "BGGR", .bayerAlignment = 2, .packedSamples = true,
     .sizeRule = PackedPairs, .unitBytes = 3, .unitPixels = 2},
    {QFK_FORMAT(BAYER10_PACKED_RGGB), .family = Bayer, .bitsPerSample = 10, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .arrangement = "RGGB", .bayerAlignment = 4, .packedSamples = true,
     .sizeRule = PackedPairs, .unitBytes = 3, .unitPixels = 2},
    {QFK_FORMAT(BAYER12_PACKED_GRBG), .family = Bayer, .bitsPerSample = 12, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .arrangement = "GRBG", .bayerAlignment = 0, .packedSamples = true,
     .sizeRule = PackedPairs, .unitBytes = 3, .unitPixels = 2},
    {QFK_FORMAT(BAYER12_PACKED_GBRG), .family = Bayer, .bitsPerSample = 12, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .arrangement = "GBRG", .bayerAlignment = 1, .packedSamples = true,
     .sizeRule = PackedPairs, .unitBytes = 3, .unitPixels = 2},
    {QFK_FORMAT(BAYER12_PACKED_BGGR), .family = Bayer, .bitsPerSample = 12, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .arrangement = "BGGR", .bayerAlignment = 2, .packedSamples = true,
     .sizeRule = PackedPairs, .unitBytes = 3, .unitPixels = 2},
    {QFK_FORMAT(BAYER12_PACKED_RGGB), .family = Bayer, .bitsPerSample = 12, .sampleType = DT_UINT16,
     .colorSpace = CS_RGB, .arrangement = "RGGB", .bayerAlignment = 4, .packedSamples = true,
     .sizeRule = PackedPairs, .unitBytes = 3, .unitPixels = 2},
    // RGB interleaved: low byte = layout, 0x100 = bottom-up rows
    {QFK_FORMAT(RGB24_RGB8), .family = RgbInterleaved, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_RGB, .arrangement = "R G B", .sizeRule = PerPixel, .unitBytes = 3},
    {QFK_FORMAT(RGB24_BGR8), .family = RgbInterleaved, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_RGB, .arrangement = "B G R", .sizeRule = PerPixel, .unitBytes = 3},
    {QFK_FORMAT(RGB24_RGBX8), .family = RgbInterleaved, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_RGB, .arrangement = "R G B X", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB24_BGRX8), .family = RgbInterleaved, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_RGB, .arrangement = "B G R X", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB24_XRGB8), .family = RgbInterleaved, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_RGB, .arrangement = "X R G B", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB24_XBGR8), .family = RgbInterleaved, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_RGB, .arrangement = "X B G R", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB24_RGB16_LE), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "R G B, 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_BGR16_LE), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "B G R, 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_RGB16_BE), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = BigEndian,
     .arrangement = "R G B, 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_BGR16_BE), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = BigEndian,
     .arrangement = "B G R, 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_RGB16S_LE), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_INT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "R G B, signed 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_BGR16S_LE), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_INT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "B G R, signed 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_RGB16S_BE), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_INT16, .colorSpace = CS_RGB, .byteOrder = BigEndian,
     .arrangement = "R G B, signed 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_BGR16S_BE), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_INT16, .colorSpace = CS_RGB, .byteOrder = BigEndian,
     .arrangement = "B G R, signed 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_RGB10_LE), .family = RgbInterleaved, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "R G B, 10 bits in 16-bit words", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_BGR10_LE), .family = RgbInterleaved, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "B G R, 10 bits in 16-bit words", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_RGB12_LE), .family = RgbInterleaved, .bitsPerSample = 12,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "R G B, 12 bits in 16-bit words", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_BGR12_LE), .family = RgbInterleaved, .bitsPerSample = 12,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "B G R, 12 bits in 16-bit words", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_RGB8_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 8,
     .sampleType = DT_UINT8, .colorSpace = CS_RGB, .rowOrder = BottomUp, .arrangement = "R G B",
     .sizeRule = PerPixel, .unitBytes = 3},
    {QFK_FORMAT(RGB24_BGR8_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 8,
     .sampleType = DT_UINT8, .colorSpace = CS_RGB, .rowOrder = BottomUp, .arrangement = "B G R",
     .sizeRule = PerPixel, .unitBytes = 3},
    {QFK_FORMAT(RGB24_RGBX8_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 8,
     .sampleType = DT_UINT8, .colorSpace = CS_RGB, .rowOrder = BottomUp, .arrangement = "R G B X",
     .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB24_BGRX8_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 8,
     .sampleType = DT_UINT8, .colorSpace = CS_RGB, .rowOrder = BottomUp, .arrangement = "B G R X",
     .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB24_XRGB8_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 8,
     .sampleType = DT_UINT8, .colorSpace = CS_RGB, .rowOrder = BottomUp, .arrangement = "X R G B",
     .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB24_XBGR8_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 8,
     .sampleType = DT_UINT8, .colorSpace = CS_RGB, .rowOrder = BottomUp, .arrangement = "X B G R",
     .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB24_RGB16_LE_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "R G B, 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_BGR16_LE_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "B G R, 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_RGB16_BE_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = BigEndian,
     .arrangement = "R G B, 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_BGR16_BE_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = BigEndian,
     .arrangement = "B G R, 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_RGB16S_LE_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_INT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "R G B, signed 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_BGR16S_LE_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_INT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "B G R, signed 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_RGB16S_BE_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_INT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = BigEndian,
     .arrangement = "R G B, signed 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_BGR16S_BE_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 16,
     .sampleType = DT_INT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = BigEndian,
     .arrangement = "B G R, signed 16-bit samples", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_RGB10_LE_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "R G B, 10 bits in 16-bit words", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_BGR10_LE_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "B G R, 10 bits in 16-bit words", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_RGB12_LE_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 12,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "R G B, 12 bits in 16-bit words", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24_BGR12_LE_BOTTOMUP), .family = RgbInterleaved, .bitsPerSample = 12,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "B G R, 12 bits in 16-bit words", .sizeRule = PerPixel, .unitBytes = 6},
    // RGB planar: low byte = layout
    {QFK_FORMAT(RGB24PLANAR_8), .family = RgbPlanar, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_RGB, .arrangement = "R, G, B planes, 8-bit", .sizeRule = PerPixel,
     .unitBytes = 3},
    {QFK_FORMAT(RGB24PLANAR_16_LE), .family = RgbPlanar, .bitsPerSample = 16,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "R, G, B planes, 16-bit", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24PLANAR_16_BE), .family = RgbPlanar, .bitsPerSample = 16,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = BigEndian,
     .arrangement = "R, G, B planes, 16-bit", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24PLANAR_16S_LE), .family = RgbPlanar, .bitsPerSample = 16,
     .sampleType = DT_INT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "R, G, B planes, signed 16-bit", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24PLANAR_16S_BE), .family = RgbPlanar, .bitsPerSample = 16,
     .sampleType = DT_INT16, .colorSpace = CS_RGB, .byteOrder = BigEndian,
     .arrangement = "R, G, B planes, signed 16-bit", .sizeRule = PerPixel, .unitBytes = 6},
    {QFK_FORMAT(RGB24PLANAR_10_LE), .family = RgbPlanar, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "R, G, B planes, 10 bits in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 6},
    {QFK_FORMAT(RGB24PLANAR_12_LE), .family = RgbPlanar, .bitsPerSample = 12,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "R, G, B planes, 12 bits in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 6},
    {QFK_FORMAT(RGB24PLANAR_14_LE), .family = RgbPlanar, .bitsPerSample = 14,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "R, G, B planes, 14 bits in 16-bit words", .sizeRule = PerPixel,
     .unitBytes = 6},
    {QFK_FORMAT(RGB24PLANAR_8S), .family = RgbPlanar, .bitsPerSample = 8, .sampleType = DT_INT8,
     .colorSpace = CS_RGB, .arrangement = "R, G, B planes, signed 8-bit", .sizeRule = PerPixel,
     .unitBytes = 3},
    // YUV packed: low byte = layout; groups of pixels sharing chroma
    {QFK_FORMAT(YUVPACKED_YUYV), .family = YuvPacked, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_YCBCR, .arrangement = "4:2:2 Y0 U Y1 V", .sizeRule = PixelGroups,
     .unitBytes = 4, .unitPixels = 2},
    {QFK_FORMAT(YUVPACKED_UYVY), .family = YuvPacked, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_YCBCR, .arrangement = "4:2:2 U Y0 V Y1", .sizeRule = PixelGroups,
     .unitBytes = 4, .unitPixels = 2},
    {QFK_FORMAT(YUVPACKED_YVYU), .family = YuvPacked, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_YCBCR, .arrangement = "4:2:2 Y0 V Y1 U", .sizeRule = PixelGroups,
     .unitBytes = 4, .unitPixels = 2},
    {QFK_FORMAT(YUVPACKED_UYYVYY), .family = YuvPacked, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_YCBCR, .arrangement = "4:1:1 U Y0 Y1 V Y2 Y3", .sizeRule = PixelGroups,
     .unitBytes = 6, .unitPixels = 4},
    {QFK_FORMAT(YUVPACKED_UYV), .family = YuvPacked, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_YCBCR, .arrangement = "4:4:4 U Y V", .sizeRule = PixelGroups, .unitBytes = 3},
    {QFK_FORMAT(YUVPACKED_Y41P), .family = YuvPacked, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_YCBCR, .arrangement = "4:1:1 U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7",
     .sizeRule = PixelGroups, .unitBytes = 12, .unitPixels = 8},
    {QFK_FORMAT(YUVPACKED_UVY), .family = YuvPacked, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_YCBCR, .arrangement = "4:4:4 U V Y", .sizeRule = PixelGroups, .unitBytes = 3},
    // YUV planar: low byte = layout
    {QFK_FORMAT(YUVPLANAR_YVU9), .family = YuvPlanar, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_YCBCR, .arrangement = "4:1:0 planes Y, V, U, chroma 1/4 x 1/4",
     .sizeRule = ChromaPlanes, .unitBytes = 1, .unitPixels = 4},
    {QFK_FORMAT(YUVPLANAR_YV12), .family = YuvPlanar, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_YCBCR, .arrangement = "4:2:0 planes Y, V, U", .sizeRule = ChromaPlanes,
     .unitBytes = 1, .unitPixels = 2},
    {QFK_FORMAT(YUVPLANAR_I420), .family = YuvPlanar, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_YCBCR, .arrangement = "4:2:0 planes Y, U, V", .sizeRule = ChromaPlanes,
     .unitBytes = 1, .unitPixels = 2},
    // RGB packed pixels: one little-endian word per pixel, fields listed from the most significant
    // bit; 0x100 = bottom-up rows
    {QFK_FORMAT(RGB16_555), .family = RgbPackedPixels, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "X1 R5 G5 B5",
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(RGB16_565), .family = RgbPackedPixels, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "R5 G6 B5",
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(RGB16_444), .family = RgbPackedPixels, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_RGB, .byteOrder = LittleEndian, .arrangement = "X4 R4 G4 B4",
     .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(RGB16_X2R10G10B10), .family = RgbPackedPixels, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "X2 R10 G10 B10", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB16_X2B10G10R10), .family = RgbPackedPixels, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "X2 B10 G10 R10", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB16_R10G10B10X2), .family = RgbPackedPixels, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "R10 G10 B10 X2", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB16_B10G10R10X2), .family = RgbPackedPixels, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "B10 G10 R10 X2", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB16_RGBL10), .family = RgbPackedPixels, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "bytes R G B L, L = R2 G2 B2 X2 (low bits)", .sizeRule = PerPixel,
     .unitBytes = 4},
    {QFK_FORMAT(RGB16_LBGR10), .family = RgbPackedPixels, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .byteOrder = LittleEndian,
     .arrangement = "bytes L B G R, L = X2 B2 G2 R2 (low bits)", .sizeRule = PerPixel,
     .unitBytes = 4},
    {QFK_FORMAT(RGB16_555_BOTTOMUP), .family = RgbPackedPixels, .bitsPerSample = 8,
     .sampleType = DT_UINT8, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "X1 R5 G5 B5", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(RGB16_565_BOTTOMUP), .family = RgbPackedPixels, .bitsPerSample = 8,
     .sampleType = DT_UINT8, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "R5 G6 B5", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(RGB16_444_BOTTOMUP), .family = RgbPackedPixels, .bitsPerSample = 8,
     .sampleType = DT_UINT8, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "X4 R4 G4 B4", .sizeRule = PerPixel, .unitBytes = 2},
    {QFK_FORMAT(RGB16_X2R10G10B10_BOTTOMUP), .family = RgbPackedPixels, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "X2 R10 G10 B10", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB16_X2B10G10R10_BOTTOMUP), .family = RgbPackedPixels, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "X2 B10 G10 R10", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB16_R10G10B10X2_BOTTOMUP), .family = RgbPackedPixels, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "R10 G10 B10 X2", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB16_B10G10R10X2_BOTTOMUP), .family = RgbPackedPixels, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "B10 G10 R10 X2", .sizeRule = PerPixel, .unitBytes = 4},
    {QFK_FORMAT(RGB16_RGBL10_BOTTOMUP), .family = RgbPackedPixels, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "bytes R G B L, L = R2 G2 B2 X2 (low bits)", .sizeRule = PerPixel,
     .unitBytes = 4},
    {QFK_FORMAT(RGB16_LBGR10_BOTTOMUP), .family = RgbPackedPixels, .bitsPerSample = 10,
     .sampleType = DT_UINT16, .colorSpace = CS_RGB, .rowOrder = BottomUp, .byteOrder = LittleEndian,
     .arrangement = "bytes L B G R, L = X2 B2 G2 R2 (low bits)", .sizeRule = PerPixel,
     .unitBytes = 4},
    // YUV hybrid: low byte = layout
    {QFK_FORMAT(YUVHYBRID_YYC), .family = YuvHybrid, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_YCBCR, .arrangement = "4:2:0 lines Y, Y, Cb Cr pairs",
     .sizeRule = LumaChromaLines, .unitBytes = 1, .unitPixels = 3},
    {QFK_FORMAT(YUVHYBRID_NV12), .family = YuvHybrid, .bitsPerSample = 8, .sampleType = DT_UINT8,
     .colorSpace = CS_YCBCR, .arrangement = "4:2:0 Y lines, then Cb Cr pair lines",
     .sizeRule = LumaChromaLines, .unitBytes = 1},
};
#undef QFK_FORMAT

constexpr std::size_t kFormatCount = std::size(kFormats);
static_assert(kFormatCount == 158, "one row for each of the 158 frame type codes");

constexpr bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

constexpr colorspaces::COLORSPACE familyColorSpace(FormatFamily family) {
    switch (family) {
        case Monochrome:
            return CS_GRAYSCALE;
        case RgbInterleaved:
        case RgbPlanar:
        case RgbPackedPixels:
        case Bayer:
            return CS_RGB;
        case YuvPacked:
        case YuvPlanar:
        case YuvHybrid:
            return CS_YCBCR;
    }
    return CS_NONE;
}

// The bits of a code that select the format; the parametrised families
// ignore the rest (bit 8 is the row order only in families 0x01 and 0x05).
constexpr std::uint32_t significantBits(std::uint32_t familyByte) {
    switch (familyByte) {
        case 0x11:
        case 0x06:
            return 0xFFFFFFFFu;
        case 0x01:
        case 0x05:
            return 0xFF0001FFu;
        default:
            return 0xFF0000FFu;
    }
}

constexpr const char* patternOf(int alignment) {
    switch (alignment) {
        case 0:
            return "GRBG";
        case 1:
            return "GBRG";
        case 2:
            return "BGGR";
        case 4:
            return "RGGB";
        default:
            return "";
    }
}

// One row against its own name, its code and the pipeline's needs.
constexpr bool rowIsConsistent(const FormatDescription& f) {
    const std::string_view name = f.name;
    const auto code = static_cast<std::uint32_t>(f.code);
    const std::uint32_t familyByte = code >> 24;
    if (familyByte != static_cast<std::uint32_t>(f.family)) return false;
    if ((code & significantBits(familyByte)) != code) return false;  // ignored bits are zero
    if (f.colorSpace != familyColorSpace(f.family)) return false;
    // The returned samples hold the significant bits in whole bytes.
    if ((f.bitsPerSample + 7) / 8 != static_cast<int>(dataTypeBytes(f.sampleType))) return false;
    // Row order: the name says it, and so does the code.
    const bool bottomUp = name.ends_with("_BOTTOMUP");
    if (bottomUp != (f.rowOrder == BottomUp)) return false;
    if (f.family == Monochrome && bottomUp != (((code >> 8) & 0xFF) == 1)) return false;
    if ((f.family == RgbInterleaved || f.family == RgbPackedPixels) &&
        bottomUp != ((code & 0x100) != 0))
        return false;
    // Byte order: a name that says _LE or _BE says it right.
    if (contains(name, "_BE") != (f.byteOrder == BigEndian)) return false;
    if (contains(name, "_LE") && f.byteOrder != LittleEndian) return false;
    // Bayer alignment and pattern agree with each other and with the name.
    if ((f.family == Bayer) != (f.bayerAlignment >= 0)) return false;
    if (f.family == Bayer) {
        const std::string_view pattern = patternOf(f.bayerAlignment);
        if (pattern.empty() || f.arrangement != pattern || !name.ends_with(pattern)) return false;
    }
    // Bit-packed pairs: exactly the PACKED monochrome and Bayer codes.
    const bool packedName =
        (f.family == Monochrome || f.family == Bayer) && contains(name, "PACKED");
    if (packedName != f.packedSamples || f.packedSamples != (f.sizeRule == PackedPairs))
        return false;
    if (f.packedSamples && (f.unitBytes != 3 || f.unitPixels != 2)) return false;
    if (f.invertedSamples != (name == "MONO8_INVERTED")) return false;
    // A pixel of the per-pixel layouts holds every band of its samples (the
    // packed-pixel words hold narrower fields).
    if (f.sizeRule == PerPixel && f.family != RgbPackedPixels) {
        const int bands = f.family == Monochrome || f.family == Bayer ? 1 : 3;
        if (f.unitBytes < bands * static_cast<int>(dataTypeBytes(f.sampleType)) ||
            f.unitPixels != 1)
            return false;
    }
    if (f.sizeRule == ChromaPlanes && f.unitPixels != 2 && f.unitPixels != 4) return false;
    if (f.sizeRule == LumaChromaLines && f.unitPixels != 1 && f.unitPixels != 3) return false;
    // A packed YUV group holds at least 12 bits a pixel (4:1:1).
    if (f.sizeRule == PixelGroups && (f.unitPixels == 0 || f.unitBytes < 3 * f.unitPixels / 2))
        return false;
    return true;
}

constexpr bool allRowsConsistent() {
    for (const FormatDescription& f : kFormats)
        if (!rowIsConsistent(f)) return false;
    return true;
}
static_assert(allRowsConsistent(), "a row disagrees with its name, its code or its sample type");

constexpr bool codesAreDistinct() {
    for (std::size_t i = 0; i < kFormatCount; ++i)
        for (std::size_t j = i + 1; j < kFormatCount; ++j)
            if (kFormats[i].code == kFormats[j].code) return false;
    return true;
}
static_assert(codesAreDistinct(), "each code has one row");

// Saturating arithmetic for the size rules, the frames' own.
using sizes::plus;
using sizes::roundUp;
using sizes::times;

}  // namespace

std::span<const FormatDescription> allFormats() {
    return kFormats;
}

const FormatDescription* findFormat(std::int32_t code) {
    const auto value = static_cast<std::uint32_t>(code);
    const std::uint32_t selected = value & significantBits(value >> 24);
    for (const FormatDescription& f : kFormats)
        if (static_cast<std::uint32_t>(f.code) == selected) return &f;
    return nullptr;
}

const FormatDescription* parseFormat(const char* text) {
    if (text == nullptr) return nullptr;
    const std::string_view word = text;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        const std::string_view digits = word.substr(2);
        if (digits.size() > 8) return nullptr;
        std::uint32_t code = 0;
        for (const char c : digits) {
            const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                              : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                          : -1;
            if (digit < 0) return nullptr;
            code = code << 4 | static_cast<std::uint32_t>(digit);
        }
        return findFormat(static_cast<std::int32_t>(code));
    }
    for (const FormatDescription& f : kFormats) {
        const std::string_view name = f.name;
        if (name.size() != word.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(word[i])) == name[i];
        if (same) return &f;
    }
    return findFormatByStandardName(text);
}

std::uint64_t rawFrameSize(const FormatDescription& format, std::int32_t width,
                           std::int32_t height) {
    const std::uint64_t w = sizes::extent(width), h = sizes::extent(height);
    const std::uint64_t unitBytes = format.unitBytes, unitPixels = format.unitPixels;
    switch (format.sizeRule) {
        case PerPixel:
            return times(times(w, h), unitBytes);
        case PackedPairs:
            // |hi0|lo1 lo0|hi1| per pair; an odd row ends with a whole pair.
            return times(h, roundUp(w, 2) / 2 * 3);
        case PixelGroups:
            return times(h, times((w + unitPixels - 1) / unitPixels, unitBytes));
        case ChromaPlanes: {
            const std::uint64_t lumaWidth = roundUp(w, unitPixels),
                                lumaHeight = roundUp(h, unitPixels);
            const std::uint64_t luma = times(lumaWidth, lumaHeight);
            return plus(luma, times(2, luma / (unitPixels * unitPixels)));
        }
        case LumaChromaLines: {
            // Lines of the width rounded up to even, so an odd last column has
            // its own Cb Cr pair; a started row pair has its chroma line.
            const std::uint64_t stride = roundUp(w, 2), rowPairs = (h + 1) / 2;
            const std::uint64_t lines = unitPixels == 3 ? 3 * rowPairs : h + rowPairs;
            return times(stride, lines);
        }
    }
    return 0;
}

}  // namespace qovaframekit
