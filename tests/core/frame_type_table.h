// Every valid frame type code with the properties its format has, written
// out from the format tables (not from the factory): the family, the
// significant bits, the native sample type, and how the raw buffer size
// follows from width and height.
#pragma once

#include <cstdint>

#include "qovaframekit/frame_types.h"

namespace qfk_test {

// Family says what kind of format a code belongs to; it does not decide the buffer size.
// MONO10_PACKED is Packed, but BAYER10_PACKED_GRBG stays Bayer although both take
// SizeRule::Packed, so code that needs a size must go by sizeRule. Mono and Packed also share the
// code family byte 0x11, for example 0x11010000 and 0x11010018, so the enumerator cannot be worked
// out from that byte alone. Some enumerator names appear in SizeRule as well; both enums are
// scoped, so the qualifier tells them apart.
enum class Family { Mono, Packed, Bayer, Rgb24, Rgb24Planar, Rgb16, YuvPacked, YuvPlanar, YuvHybrid };

// PerPixel: width * height * a bytes. Packed: two pixels in three bytes,
// rows rounded up to an even pixel count. YuvGroups: rows of
// ceil(width / b) groups of a bytes. YuvPlanar: luma padded to multiples of
// a, two chroma planes subsampled by a both ways. YuvHybrid: 12 bits a
// pixel.
enum class SizeRule { PerPixel, Packed, YuvGroups, YuvPlanar, YuvHybrid };

// One row of kAllFormats, filled by position rather than by member name. The order of the members
// is therefore part of the table's layout: bitsPerSample, dataType, a and b are all int, so
// swapping two of them would still compile and quietly give rows the wrong values. A new member
// belongs at the end, where rows that do not mention it get zero. The type must stay usable in
// constant expressions, because the table is constexpr.
struct ExpectedFormat {
    // In the hexadecimal codes the top byte carries the family, as in 0x06030004 with 0x06 for
    // Bayer. Where a layout exists in both row orders, the second-lowest byte is 01 for the
    // bottom-up one: MONO8_TOPDOWN is 0x11010000 and MONO8_BOTTOMUP is 0x11010100.
    std::uint32_t code;
    // Points to a string literal, which lives for the whole program, so copying a row copies only
    // the pointer and nothing has to be freed. The size calculation does not read it.
    const char* name;
    // Not interchangeable with sizeRule, as one family can use several rules: BAYER12_GRBG is
    // PerPixel and BAYER12_PACKED_GRBG is Packed, both under Bayer.
    Family family;
    // Significant bits in one sample, not the bits stored for it and not the bits of a pixel.
    // MONO10_LE_TOPDOWN has 10 here but takes 2 bytes a pixel, and RGB24_RGB8 has 8 but takes 3
    // bytes. A byte count must not be derived from this field.
    int bitsPerSample;
    // A DT_ code held as a plain int. It describes samples as numbers, not the raw layout:
    // MONO12_PACKED has DT_UINT16 although its raw pixels take one and a half bytes, and RGB16_565
    // has DT_UINT8 although a raw pixel takes two. Little-endian and big-endian variants of a
    // format share the same value, so byte order cannot be read from it.
    int dataType;
    // Selects the branch of expectedDataSize and with it the meaning of a and b. Changing the rule
    // of a row without adjusting those two numbers gives a wrong size or, for the rules that
    // divide by them, a division by zero.
    SizeRule sizeRule;
    // Read by PerPixel, YuvGroups and YuvPlanar; rows with Packed or YuvHybrid hold 0, since their
    // factor is fixed in the formula. For YuvPlanar it is a divisor and must not be 0. For
    // PerPixel it already covers all bands of a pixel, so 16-bit RGB has 6, three samples of two
    // bytes, and planar RGB uses the same number because three separate planes add up to the same
    // total.
    int a;
    // Pixels in one group, read by YuvGroups alone, where it is a divisor and must be at least 1.
    // YUVPACKED_UYV has 1, which makes the rounding do nothing: 5 pixels give (5 + 1 - 1) / 1 = 5
    // groups. Rows with other rules hold 0.
    int b;
};

// Works out the raw byte count of a w by h frame from the row alone, without calling the library,
// so the result is an independent value to compare with. The arithmetic is unsigned 64-bit: 70000
// by 70000 pixels of one byte give 4900000000, which would not fit in 32 bits. A width or height
// of 0 gives 0 under each rule. Products beyond 64 bits would wrap without notice. The function is
// inline so that several sources can include the header without clashing definitions.
inline std::uint64_t expectedDataSize(const ExpectedFormat& f, std::uint64_t w, std::uint64_t h) {
    // There is no default label, so compilers that warn about unhandled enumerators can point here
    // when SizeRule gains a value. Code and family are not consulted: two rows with the same rule,
    // a and b give the same size.
    switch (f.sizeRule) {
        case SizeRule::PerPixel:
            // No padding is added at the end of a row. A 5 by 3 RGB24_RGB8 frame with a = 3 gives
            // 5 * 3 * 3 = 45 bytes, and the same frame as MONO_DOUBLE_LE_TOPDOWN with a = 8 gives
            // 120. The cast makes the conversion from int to unsigned explicit; a negative a would
            // turn into a huge factor.
            return w * h * static_cast<std::uint64_t>(f.a);
        case SizeRule::Packed:
            // w & 1 adds one pixel to an odd width. The padding has to come before the division,
            // as it makes the product even and the halving exact. For 5 by 3 a row counts as 6
            // pixels, so 3 * 6 * 3 / 2 = 27 bytes, 9 for each row. Without the padding, 3 * 5 * 3
            // / 2 would be cut down to 22 and a row would end in the middle of a byte. An even
            // width is unchanged: 4 by 3 gives 18.
            return h * (w + (w & 1)) * 3 / 2;
        case SizeRule::YuvGroups:
            // Adding b - 1 before dividing rounds the group count up, so a partly filled last
            // group still takes its full a bytes. YUVPACKED_UYYVYY has a = 6 and b = 4: a width of
            // 5 gives (5 + 3) / 4 = 2 groups, and 2 rows take 2 * 2 * 6 = 24 bytes. YUVPACKED_Y41P
            // has 12 and 8, so 9 pixels also need 2 groups, 24 bytes a row. The rounding is done
            // within a row, before multiplying by h; rounding the pixel total instead would let
            // groups run across rows.
            return h * ((w + f.b - 1) / f.b) * static_cast<std::uint64_t>(f.a);
        // The braces give pw and ph a scope of their own. Without them the jump to the next case
        // label would pass over their initialisation, which C++ does not allow.
        case SizeRule::YuvPlanar: {
            // Both sides are rounded up to a multiple of a by dividing and multiplying back, so
            // the order of the operators matters. With a = 4, a 10 by 6 frame becomes 13 / 4 * 4 =
            // 12 by 9 / 4 * 4 = 8. A side that is already a multiple stays as it is: 8 gives 11 /
            // 4 * 4 = 8. Height is padded as well as width, unlike in the other rules.
            const std::uint64_t pw = (w + f.a - 1) / f.a * f.a, ph = (h + f.a - 1) / f.a * f.a;
            // Since pw and ph are multiples of a, the chroma divisions leave no remainder. A frame
            // padded to 12 by 8 with a = 4 takes 96 bytes of luma and 2 * 3 * 2 = 12 of chroma,
            // 108 in all. For YUVPLANAR_I420 with a = 2, a 5 by 3 frame is padded to 6 by 4 and
            // takes 24 + 2 * 3 * 2 = 36 bytes. Which chroma plane comes first has no effect on the
            // sum.
            return pw * ph + 2 * (pw / f.a) * (ph / f.a);
        }
        case SizeRule::YuvHybrid:
            // Neither side is padded here, so the result can differ from a YuvPlanar format that
            // also averages 12 bits a pixel. A 4 by 2 frame gives 12 bytes under both, but 5 by 3
            // gives 45 / 2 = 22, rounded down, against 36 for YUVPLANAR_I420. Multiplying by 3
            // before halving matters: 3 / 2 taken first would be 1.
            return w * h * 3 / 2;
    }
    // Reached only if sizeRule holds a value that is none of the enumerators, since each case
    // above returns. It also gives the function a result on the path that compilers see after the
    // switch.
    return 0;
}

// Mono low bytes are not a plain count: they go from 09 straight to 10, so 0x1101000A to
// 0x1101000F have no row, and a loop over a range of codes would meet gaps. Some top-down formats
// have no bottom-up partner either, namely MONO10_PACKED, MONO12_PACKED and MONO8_INVERTED. Being
// inline constexpr, the table is one object shared by the sources that include it.
inline constexpr ExpectedFormat kAllFormats[] = {
    {0x11010000, "MONO8_TOPDOWN", Family::Mono, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 1, 0},
    {0x11010001, "MONO10_LE_TOPDOWN", Family::Mono, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010002, "MONO12_LE_TOPDOWN", Family::Mono, 12, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010003, "MONO14_LE_TOPDOWN", Family::Mono, 14, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010004, "MONO16_LE_TOPDOWN", Family::Mono, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010005, "MONO10_BE_TOPDOWN", Family::Mono, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010006, "MONO12_BE_TOPDOWN", Family::Mono, 12, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010007, "MONO14_BE_TOPDOWN", Family::Mono, 14, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010008, "MONO16_BE_TOPDOWN", Family::Mono, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010009, "MONO_INT16_LE_TOPDOWN", Family::Mono, 16, qovaframekit::DT_INT16, SizeRule::PerPixel, 2, 0},
    {0x11010010, "MONO_INT32_LE_TOPDOWN", Family::Mono, 32, qovaframekit::DT_INT32, SizeRule::PerPixel, 4, 0},
    {0x11010011, "MONO_INT16_BE_TOPDOWN", Family::Mono, 16, qovaframekit::DT_INT16, SizeRule::PerPixel, 2, 0},
    {0x11010012, "MONO_INT32_BE_TOPDOWN", Family::Mono, 32, qovaframekit::DT_INT32, SizeRule::PerPixel, 4, 0},
    {0x11010013, "MONO_SINGLE_LE_TOPDOWN", Family::Mono, 32, qovaframekit::DT_SINGLE, SizeRule::PerPixel, 4, 0},
    {0x11010014, "MONO_DOUBLE_LE_TOPDOWN", Family::Mono, 64, qovaframekit::DT_DOUBLE, SizeRule::PerPixel, 8, 0},
    {0x11010015, "MONO_SINGLE_BE_TOPDOWN", Family::Mono, 32, qovaframekit::DT_SINGLE, SizeRule::PerPixel, 4, 0},
    {0x11010016, "MONO_DOUBLE_BE_TOPDOWN", Family::Mono, 64, qovaframekit::DT_DOUBLE, SizeRule::PerPixel, 8, 0},
    {0x11010017, "MONO_INT8_TOPDOWN", Family::Mono, 8, qovaframekit::DT_INT8, SizeRule::PerPixel, 1, 0},
    {0x11010018, "MONO10_PACKED", Family::Packed, 10, qovaframekit::DT_UINT16, SizeRule::Packed, 0, 0},
    {0x11010019, "MONO12_PACKED", Family::Packed, 12, qovaframekit::DT_UINT16, SizeRule::Packed, 0, 0},
    {0x1101001A, "MONO8_INVERTED", Family::Mono, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 1, 0},
    {0x1101001B, "MONO9_LE_TOPDOWN", Family::Mono, 9, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x1101001C, "MONO11_LE_TOPDOWN", Family::Mono, 11, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x1101001D, "MONO13_LE_TOPDOWN", Family::Mono, 13, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x1101001E, "MONO15_LE_TOPDOWN", Family::Mono, 15, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x1101001F, "MONO9_BE_TOPDOWN", Family::Mono, 9, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010020, "MONO11_BE_TOPDOWN", Family::Mono, 11, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010021, "MONO13_BE_TOPDOWN", Family::Mono, 13, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010022, "MONO15_BE_TOPDOWN", Family::Mono, 15, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010100, "MONO8_BOTTOMUP", Family::Mono, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 1, 0},
    {0x11010101, "MONO10_LE_BOTTOMUP", Family::Mono, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010102, "MONO12_LE_BOTTOMUP", Family::Mono, 12, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010103, "MONO14_LE_BOTTOMUP", Family::Mono, 14, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010104, "MONO16_LE_BOTTOMUP", Family::Mono, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010105, "MONO10_BE_BOTTOMUP", Family::Mono, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010106, "MONO12_BE_BOTTOMUP", Family::Mono, 12, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010107, "MONO14_BE_BOTTOMUP", Family::Mono, 14, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010108, "MONO16_BE_BOTTOMUP", Family::Mono, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010109, "MONO_INT16_LE_BOTTOMUP", Family::Mono, 16, qovaframekit::DT_INT16, SizeRule::PerPixel, 2, 0},
    {0x11010110, "MONO_INT32_LE_BOTTOMUP", Family::Mono, 32, qovaframekit::DT_INT32, SizeRule::PerPixel, 4, 0},
    {0x11010111, "MONO_INT16_BE_BOTTOMUP", Family::Mono, 16, qovaframekit::DT_INT16, SizeRule::PerPixel, 2, 0},
    {0x11010112, "MONO_INT32_BE_BOTTOMUP", Family::Mono, 32, qovaframekit::DT_INT32, SizeRule::PerPixel, 4, 0},
    {0x11010113, "MONO_SINGLE_LE_BOTTOMUP", Family::Mono, 32, qovaframekit::DT_SINGLE, SizeRule::PerPixel, 4, 0},
    {0x11010114, "MONO_DOUBLE_LE_BOTTOMUP", Family::Mono, 64, qovaframekit::DT_DOUBLE, SizeRule::PerPixel, 8, 0},
    {0x11010115, "MONO_SINGLE_BE_BOTTOMUP", Family::Mono, 32, qovaframekit::DT_SINGLE, SizeRule::PerPixel, 4, 0},
    {0x11010116, "MONO_DOUBLE_BE_BOTTOMUP", Family::Mono, 64, qovaframekit::DT_DOUBLE, SizeRule::PerPixel, 8, 0},
    {0x11010117, "MONO_INT8_BOTTOMUP", Family::Mono, 8, qovaframekit::DT_INT8, SizeRule::PerPixel, 1, 0},
    {0x1101011B, "MONO9_LE_BOTTOMUP", Family::Mono, 9, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x1101011C, "MONO11_LE_BOTTOMUP", Family::Mono, 11, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x1101011D, "MONO13_LE_BOTTOMUP", Family::Mono, 13, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x1101011E, "MONO15_LE_BOTTOMUP", Family::Mono, 15, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x1101011F, "MONO9_BE_BOTTOMUP", Family::Mono, 9, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010120, "MONO11_BE_BOTTOMUP", Family::Mono, 11, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010121, "MONO13_BE_BOTTOMUP", Family::Mono, 13, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x11010122, "MONO15_BE_BOTTOMUP", Family::Mono, 15, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x06030000, "BAYER8_GRBG", Family::Bayer, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 1, 0},
    {0x06030001, "BAYER8_GBRG", Family::Bayer, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 1, 0},
    {0x06030002, "BAYER8_BGGR", Family::Bayer, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 1, 0},
    {0x06030003, "BAYER8_RGGB", Family::Bayer, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 1, 0},
    {0x06030004, "BAYER10_GRBG", Family::Bayer, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x06030005, "BAYER10_GBRG", Family::Bayer, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x06030006, "BAYER10_BGGR", Family::Bayer, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x06030007, "BAYER10_RGGB", Family::Bayer, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x06030008, "BAYER12_GRBG", Family::Bayer, 12, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x06030009, "BAYER12_GBRG", Family::Bayer, 12, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x0603000A, "BAYER12_BGGR", Family::Bayer, 12, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x0603000B, "BAYER12_RGGB", Family::Bayer, 12, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x0603000C, "BAYER14_GRBG", Family::Bayer, 14, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x0603000D, "BAYER14_GBRG", Family::Bayer, 14, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x0603000E, "BAYER14_BGGR", Family::Bayer, 14, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x0603000F, "BAYER14_RGGB", Family::Bayer, 14, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x06030010, "BAYER16_GRBG", Family::Bayer, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x06030011, "BAYER16_GBRG", Family::Bayer, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x06030012, "BAYER16_BGGR", Family::Bayer, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x06030013, "BAYER16_RGGB", Family::Bayer, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 2, 0},
    {0x06030014, "BAYER10_PACKED_GRBG", Family::Bayer, 10, qovaframekit::DT_UINT16, SizeRule::Packed, 0, 0},
    {0x06030015, "BAYER10_PACKED_GBRG", Family::Bayer, 10, qovaframekit::DT_UINT16, SizeRule::Packed, 0, 0},
    {0x06030016, "BAYER10_PACKED_BGGR", Family::Bayer, 10, qovaframekit::DT_UINT16, SizeRule::Packed, 0, 0},
    {0x06030017, "BAYER10_PACKED_RGGB", Family::Bayer, 10, qovaframekit::DT_UINT16, SizeRule::Packed, 0, 0},
    {0x06030018, "BAYER12_PACKED_GRBG", Family::Bayer, 12, qovaframekit::DT_UINT16, SizeRule::Packed, 0, 0},
    {0x06030019, "BAYER12_PACKED_GBRG", Family::Bayer, 12, qovaframekit::DT_UINT16, SizeRule::Packed, 0, 0},
    {0x0603001A, "BAYER12_PACKED_BGGR", Family::Bayer, 12, qovaframekit::DT_UINT16, SizeRule::Packed, 0, 0},
    {0x0603001B, "BAYER12_PACKED_RGGB", Family::Bayer, 12, qovaframekit::DT_UINT16, SizeRule::Packed, 0, 0},
    {0x01000000, "RGB24_RGB8", Family::Rgb24, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 3, 0},
    {0x01000100, "RGB24_RGB8_BOTTOMUP", Family::Rgb24, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 3, 0},
    {0x01000001, "RGB24_BGR8", Family::Rgb24, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 3, 0},
    {0x01000101, "RGB24_BGR8_BOTTOMUP", Family::Rgb24, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 3, 0},
    {0x01000002, "RGB24_RGBX8", Family::Rgb24, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 4, 0},
    {0x01000102, "RGB24_RGBX8_BOTTOMUP", Family::Rgb24, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 4, 0},
    {0x01000003, "RGB24_BGRX8", Family::Rgb24, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 4, 0},
    {0x01000103, "RGB24_BGRX8_BOTTOMUP", Family::Rgb24, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 4, 0},
    {0x01000004, "RGB24_XRGB8", Family::Rgb24, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 4, 0},
    {0x01000104, "RGB24_XRGB8_BOTTOMUP", Family::Rgb24, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 4, 0},
    {0x01000005, "RGB24_XBGR8", Family::Rgb24, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 4, 0},
    {0x01000105, "RGB24_XBGR8_BOTTOMUP", Family::Rgb24, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 4, 0},
    {0x01000006, "RGB24_RGB16_LE", Family::Rgb24, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x01000106, "RGB24_RGB16_LE_BOTTOMUP", Family::Rgb24, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x01000007, "RGB24_BGR16_LE", Family::Rgb24, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x01000107, "RGB24_BGR16_LE_BOTTOMUP", Family::Rgb24, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x01000008, "RGB24_RGB16_BE", Family::Rgb24, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x01000108, "RGB24_RGB16_BE_BOTTOMUP", Family::Rgb24, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x01000009, "RGB24_BGR16_BE", Family::Rgb24, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x01000109, "RGB24_BGR16_BE_BOTTOMUP", Family::Rgb24, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x0100000A, "RGB24_RGB16S_LE", Family::Rgb24, 16, qovaframekit::DT_INT16, SizeRule::PerPixel, 6, 0},
    {0x0100010A, "RGB24_RGB16S_LE_BOTTOMUP", Family::Rgb24, 16, qovaframekit::DT_INT16, SizeRule::PerPixel, 6, 0},
    {0x0100000B, "RGB24_BGR16S_LE", Family::Rgb24, 16, qovaframekit::DT_INT16, SizeRule::PerPixel, 6, 0},
    {0x0100010B, "RGB24_BGR16S_LE_BOTTOMUP", Family::Rgb24, 16, qovaframekit::DT_INT16, SizeRule::PerPixel, 6, 0},
    {0x0100000C, "RGB24_RGB16S_BE", Family::Rgb24, 16, qovaframekit::DT_INT16, SizeRule::PerPixel, 6, 0},
    {0x0100010C, "RGB24_RGB16S_BE_BOTTOMUP", Family::Rgb24, 16, qovaframekit::DT_INT16, SizeRule::PerPixel, 6, 0},
    {0x0100000D, "RGB24_BGR16S_BE", Family::Rgb24, 16, qovaframekit::DT_INT16, SizeRule::PerPixel, 6, 0},
    {0x0100010D, "RGB24_BGR16S_BE_BOTTOMUP", Family::Rgb24, 16, qovaframekit::DT_INT16, SizeRule::PerPixel, 6, 0},
    {0x0100000E, "RGB24_RGB10_LE", Family::Rgb24, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x0100010E, "RGB24_RGB10_LE_BOTTOMUP", Family::Rgb24, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x0100000F, "RGB24_BGR10_LE", Family::Rgb24, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x0100010F, "RGB24_BGR10_LE_BOTTOMUP", Family::Rgb24, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x01000010, "RGB24_RGB12_LE", Family::Rgb24, 12, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x01000110, "RGB24_RGB12_LE_BOTTOMUP", Family::Rgb24, 12, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x01000011, "RGB24_BGR12_LE", Family::Rgb24, 12, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x01000111, "RGB24_BGR12_LE_BOTTOMUP", Family::Rgb24, 12, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x02000000, "RGB24PLANAR_8", Family::Rgb24Planar, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 3, 0},
    {0x02000001, "RGB24PLANAR_16_LE", Family::Rgb24Planar, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x02000002, "RGB24PLANAR_16_BE", Family::Rgb24Planar, 16, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x02000003, "RGB24PLANAR_16S_LE", Family::Rgb24Planar, 16, qovaframekit::DT_INT16, SizeRule::PerPixel, 6, 0},
    {0x02000004, "RGB24PLANAR_16S_BE", Family::Rgb24Planar, 16, qovaframekit::DT_INT16, SizeRule::PerPixel, 6, 0},
    {0x02000005, "RGB24PLANAR_10_LE", Family::Rgb24Planar, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x02000006, "RGB24PLANAR_12_LE", Family::Rgb24Planar, 12, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x02000007, "RGB24PLANAR_14_LE", Family::Rgb24Planar, 14, qovaframekit::DT_UINT16, SizeRule::PerPixel, 6, 0},
    {0x02000008, "RGB24PLANAR_8S", Family::Rgb24Planar, 8, qovaframekit::DT_INT8, SizeRule::PerPixel, 3, 0},
    {0x05000000, "RGB16_555", Family::Rgb16, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 2, 0},
    {0x05000100, "RGB16_555_BOTTOMUP", Family::Rgb16, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 2, 0},
    {0x05000001, "RGB16_565", Family::Rgb16, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 2, 0},
    {0x05000101, "RGB16_565_BOTTOMUP", Family::Rgb16, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 2, 0},
    {0x05000002, "RGB16_444", Family::Rgb16, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 2, 0},
    {0x05000102, "RGB16_444_BOTTOMUP", Family::Rgb16, 8, qovaframekit::DT_UINT8, SizeRule::PerPixel, 2, 0},
    {0x05000003, "RGB16_X2R10G10B10", Family::Rgb16, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 4, 0},
    {0x05000103, "RGB16_X2R10G10B10_BOTTOMUP", Family::Rgb16, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 4, 0},
    {0x05000004, "RGB16_X2B10G10R10", Family::Rgb16, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 4, 0},
    {0x05000104, "RGB16_X2B10G10R10_BOTTOMUP", Family::Rgb16, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 4, 0},
    {0x05000005, "RGB16_R10G10B10X2", Family::Rgb16, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 4, 0},
    {0x05000105, "RGB16_R10G10B10X2_BOTTOMUP", Family::Rgb16, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 4, 0},
    {0x05000006, "RGB16_B10G10R10X2", Family::Rgb16, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 4, 0},
    {0x05000106, "RGB16_B10G10R10X2_BOTTOMUP", Family::Rgb16, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 4, 0},
    {0x05000007, "RGB16_RGBL10", Family::Rgb16, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 4, 0},
    {0x05000107, "RGB16_RGBL10_BOTTOMUP", Family::Rgb16, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 4, 0},
    {0x05000008, "RGB16_LBGR10", Family::Rgb16, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 4, 0},
    {0x05000108, "RGB16_LBGR10_BOTTOMUP", Family::Rgb16, 10, qovaframekit::DT_UINT16, SizeRule::PerPixel, 4, 0},
    {0x03000000, "YUVPACKED_YUYV", Family::YuvPacked, 8, qovaframekit::DT_UINT8, SizeRule::YuvGroups, 4, 2},
    {0x03000001, "YUVPACKED_UYVY", Family::YuvPacked, 8, qovaframekit::DT_UINT8, SizeRule::YuvGroups, 4, 2},
    {0x03000002, "YUVPACKED_YVYU", Family::YuvPacked, 8, qovaframekit::DT_UINT8, SizeRule::YuvGroups, 4, 2},
    {0x03000003, "YUVPACKED_UYYVYY", Family::YuvPacked, 8, qovaframekit::DT_UINT8, SizeRule::YuvGroups, 6, 4},
    {0x03000004, "YUVPACKED_UYV", Family::YuvPacked, 8, qovaframekit::DT_UINT8, SizeRule::YuvGroups, 3, 1},
    {0x03000005, "YUVPACKED_Y41P", Family::YuvPacked, 8, qovaframekit::DT_UINT8, SizeRule::YuvGroups, 12, 8},
    {0x03000006, "YUVPACKED_UVY", Family::YuvPacked, 8, qovaframekit::DT_UINT8, SizeRule::YuvGroups, 3, 1},
    {0x04000000, "YUVPLANAR_YVU9", Family::YuvPlanar, 8, qovaframekit::DT_UINT8, SizeRule::YuvPlanar, 4, 0},
    {0x04000001, "YUVPLANAR_YV12", Family::YuvPlanar, 8, qovaframekit::DT_UINT8, SizeRule::YuvPlanar, 2, 0},
    {0x04000002, "YUVPLANAR_I420", Family::YuvPlanar, 8, qovaframekit::DT_UINT8, SizeRule::YuvPlanar, 2, 0},
    {0x07000000, "YUVHYBRID_YYC", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
    {0x07000001, "YUVHYBRID_NV12", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
    {`CS_NONE`, "no color space; result of `getFrameTypeColorSpace` for any other family byte", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
    {`CS_GRAYSCALE`, "one band of intensity", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
    {`CS_RGB`, "three bands R, G, B", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
    {`CS_YCBCR`, "three bands Y, Cb, Cr", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
    {`CS_BAYER`, "only in requests: demosaic the raw Bayer mosaic held in a grayscale frame into RGB (Part 4.2)", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
    {`DT_UINT8`, "unsigned 8-bit integer", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
    {`DT_INT8`, "signed 8-bit integer", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
    {`DT_UINT16`, "unsigned 16-bit integer", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
    {`DT_INT16`, "signed 16-bit integer", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
    {`DT_UINT32`, "unsigned 32-bit integer", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
    {`DT_INT32`, "signed 32-bit integer", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
    {`DT_SINGLE`, "IEEE 754 single precision", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
    {`DT_DOUBLE`, "IEEE 754 double precision", Family::YuvHybrid, 8, qovaframekit::DT_UINT8, SizeRule::YuvHybrid, 0, 0},
};

// The array has no written bound, so this quotient is the number of rows in the initialiser,
// worked out at compile time. Adding or removing a row means changing the number and the message
// together. Only the count is compared: a row entered twice in place of another would leave it the
// same.
static_assert(sizeof(kAllFormats) / sizeof(kAllFormats[0]) == 158, "158 frame type codes");

}  // namespace qfk_test
