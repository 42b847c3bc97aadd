// The names the camera world gives the registry's layouts.
//
// Beside each frame type code this table lists the standard identifiers
// whose bytes mean exactly what the code's raw layout means: the GenICam
// pixel format name (PFNC) and its 32-bit value, the FourCC of V4L2 and
// Windows, and the GStreamer and FFmpeg format names. Exact means the same
// byte order, bit positions, row order (top-down), padding, plane order and
// sample range. A name that is close but differs in one of these is listed
// as a near name of the code with the difference in one line; it never
// resolves to the code, so a driver that receives a Mono12p buffer cannot
// silently decode it as MONO12_PACKED.
//
// Case rules. Every convention's names are matched exactly as published,
// letter case included:
//   PFNC       "Mono8", "BayerRG12", "RGB8_Planar"; "mono8" matches nothing
//   FourCC     four bytes, case-sensitive ('pRCC' and 'pRAA' differ); a text
//              of fewer than four characters is padded with spaces, so "Y16"
//              finds 'Y16 '. As a number, byte 0 is the first character
//              (the V4L2 packing: a | b << 8 | c << 16 | d << 24)
//   GStreamer  upper case as published, with the lower-case x of padding
//              bytes: "GRAY16_LE", "BGRx"
//   FFmpeg     lower case: "gray12le", "bgr0", "bayer_rggb8"
// parseFormat tries the enumerator names (any case) and "0x" codes first,
// then these names. No standard name spells an enumerator name.
//
// Bit layouts of the packing families (bit 7 is the most significant bit of
// a byte; words are little-endian, their bit 0 in byte 0):
//
//   Packed pairs, 10 and 12 bits (MONO1x_PACKED, BAYER1x_PACKED_*): two
//   pixels p0 p1 in three bytes, the high 8 bits of each pixel whole
//     byte 0  p0 bits B-1..B-8
//     byte 1  bits 7..4: p1 low bits, bits 3..0: p0 low bits
//             (12-bit: p1[3:0] p0[3:0]; 10-bit: . . p1[1:0] . . p0[1:0])
//     byte 2  p1 bits B-1..B-8
//   A row of odd width ends with a whole pair. (Mono12p and Mono10p stream
//   the bits least significant first instead; V4L2's 'pRCC' family puts both
//   high bytes first and the nibbles in byte 2.)
//
//   16-bit RGB words (delivered as 8-bit samples, the field at the top of
//   the byte, low bits zero: a 5-bit 31 gives 248):
//     RGB16_555  bit 15 x, 14..10 R, 9..5 G, 4..0 B
//     RGB16_565  15..11 R, 10..5 G, 4..0 B
//     RGB16_444  15..12 x, 11..8 R, 7..4 G, 3..0 B
//
//   32-bit words of 2-10-10-10 (delivered as 10-bit values in uint16),
//   fields named from bit 31 down:
//     X2R10G10B10  31..30 x, 29..20 R, 19..10 G, 9..0 B
//     X2B10G10R10  31..30 x, 29..20 B, 19..10 G, 9..0 R
//     R10G10B10X2  31..22 R, 21..12 G, 11..2 B, 1..0 x
//     B10G10R10X2  31..22 B, 21..12 G, 11..2 R, 1..0 x
//
//   Split 10-bit bytes:
//     RGB16_RGBL10  byte 0 R9..R2, byte 1 G9..G2, byte 2 B9..B2,
//                   byte 3 R1 R0 G1 G0 B1 B0 x x (bit 7 first)
//     RGB16_LBGR10  byte 0 x x B1 B0 G1 G0 R1 R0 (bit 7 first),
//                   byte 1 B9..B2, byte 2 G9..G2, byte 3 R9..R2
//
//   Packed YUV groups (U = Cb, V = Cr; one group covers the pixels it names):
//     YUYV Y0 U Y1 V   UYVY U Y0 V Y1   YVYU Y0 V Y1 U         2 px, 4 bytes
//     UYYVYY  U Y0 Y1 V Y2 Y3                                   4 px, 6 bytes
//     Y41P    U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7               8 px, 12 bytes
//     UYV  U Y V,  UVY  U V Y                                   1 px, 3 bytes
//   Planar YUV: a Y plane, then the chroma planes (I420: U, V; YV12 and YVU9:
//   V, U) subsampled 2 x 2 (YVU9: 4 x 4); odd sizes pad the Y plane up to the
//   subsampling factor.
//   Hybrid YUV, lines of the width rounded up to even bytes:
//     NV12  H lines of Y, then one line of Cb Cr pairs per started row pair
//     YYC   per started row pair three lines: Y of row 2k, Y of row 2k + 1,
//           the Cb Cr pairs the two rows share
//
// What the numbers become on delivery (IFrame::getReturnedData):
//   RGB to gray (8-bit): (54 R + 183 G + 18 B) >> 8; the weights sum to 255,
//     so white (255, 255, 255) gives 254.
//   YCbCr to gray keeps Y as stored: studio range, black 16, white 235.
//   Gray to YCbCr: Y = ((g * 220 + 128) >> 8) + 16 (16-bit:
//     ((g * 56283 + 32768) >> 16) + 4112), Cb = Cr = 128 (16-bit: 32896).
//   YCbCr to RGB, BT.601 studio range, each result clamped to 0..255:
//     R = (298 Y + 409 Cr - 56992) >> 8
//     G = (298 Y - 100 Cb - 208 Cr + 34784) >> 8
//     B = (298 Y + 516 Cb - 70688) >> 8
//   RGB to YCbCr: Y = ((66 R + 129 G + 25 B + 128) >> 8) + 16,
//     Cb = ((-38 R - 74 G + 112 B + 128) >> 8) + 128,
//     Cr = ((112 R - 94 G - 18 B + 128) >> 8) + 128.
//   Sample types: an integer sample of B significant bits moves to another
//   integer type with bit B-1 on the target's top bit, nothing saturates, a
//   change of signedness flips the top bit; an integer becomes a floating
//   fraction of full scale. A 12-bit sample v (0..4095) arrives as
//     uint8  v >> 4          int8   (v >> 4) - 128
//     uint16 v               int16  (v << 4) - 32768
//     uint32 v << 20         int32  (v << 20) - 2^31
//     single v / 4096        double v / 4096
#pragma once

#include <cstdint>
#include <span>

#include "qovaframekit/export.h"
#include "qovaframekit/formats.h"

namespace qovaframekit {

/// The naming conventions of the table.
enum class NameConvention : std::uint8_t { Pfnc, FourCC, GStreamer, FFmpeg };

/// A standard name close to a code's layout but not the same.
struct NearName {
    const char* name;
    NameConvention convention;
    /// One line: how the name's layout differs from the code's.
    const char* difference;
};

/// The standard names of one code. A null name: the convention has none
/// that is exact.
struct FormatNames {
    frametypes::FRAMETYPE code;
    const char* pfnc = nullptr;
    /// The PFNC value of `pfnc`, 0 when there is none.
    std::uint32_t pfncValue = 0;
    /// Up to two FourCCs of four characters ('YUYV' and 'YUY2').
    const char* fourcc[2] = {nullptr, nullptr};
    const char* gstreamer = nullptr;
    const char* ffmpeg = nullptr;
    std::span<const NearName> near = {};
};

/// The codes that have any standard name, exact or near, in the order of
/// allFormats().
QFK_API std::span<const FormatNames> allFormatNames();

/// The names of `code` (ignored bits ignored as by findFormat), or null
/// when it has none.
QFK_API const FormatNames* findFormatNames(std::int32_t code);

/// The format whose exact PFNC value is `value`, or null.
QFK_API const FormatDescription* findFormatByPfnc(std::uint32_t value);

/// The format whose exact FourCC is `fourcc`, packed with its first
/// character in the low byte; or null.
QFK_API const FormatDescription* findFormatByFourcc(std::uint32_t fourcc);

/// The format whose exact FourCC is `text` (four characters, or fewer
/// padded with spaces); null for anything else, including null.
QFK_API const FormatDescription* findFormatByFourcc(const char* text);

/// The format that an exact standard name of any convention names, by the
/// case rules above; null for anything else, including null and near names.
QFK_API const FormatDescription* findFormatByStandardName(const char* name);

/// The format that `name` is a near name of, with `*near` (when `near` is
/// not null) set to its entry; null when `name` is no near name.
QFK_API const FormatDescription* findNearFormat(const char* name, const NearName** near);

}  // namespace qovaframekit
