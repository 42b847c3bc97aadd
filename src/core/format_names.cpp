// The standard names of the registry's codes: one row per code that has
// any. Checked when the library is compiled: each name names one code, and
// no near name is also an exact name. Look-ups walk the table.
#include "qovaframekit/format_names.h"

#include <array>
#include <string_view>

namespace qovaframekit {
namespace {

using enum NameConvention;
using namespace frametypes;

// Near names, one array per code that has them.
constexpr NearName kMono10PackedNear[] = {
    {"Mono10p", Pfnc,
     "Mono10p packs 4 pixels in 5 bytes, least significant bits first; MONO10_PACKED stores 2 "
     "pixels in 3 bytes with the high 8 bits whole in bytes 0 and 2"},
};
// Both layouts put 2 pixels in 3 bytes, so a buffer's size cannot tell them apart; only the order
// of the bits does.
constexpr NearName kMono12PackedNear[] = {
    {"Mono12p", Pfnc,
     "Mono12p packs least significant bits first; MONO12_PACKED keeps the high 8 bits whole in "
     "bytes 0 and 2"},
};

// `pattern` is pasted into the array's name and also turned into text, so GRBG defines
// kBayer10PackedGRBGNear, the name the table row refers to. `pfnc` has to be a string literal,
// since it is joined to the literals around it.
#define QFK_BAYER10P_NEAR(pattern, pfnc)                                                     \
    constexpr NearName kBayer10Packed##pattern##Near[] = {                                   \
        {pfnc, Pfnc,                                                                         \
         pfnc " packs 4 pixels in 5 bytes, least significant bits first; "                   \
              "BAYER10_PACKED_" #pattern " stores 2 pixels in 3 bytes with the high 8 bits " \
              "whole in bytes 0 and 2"},                                                     \
    }
// Two entries per pattern, because both other layouts also take 3 bytes for 2 pixels and differ
// only in where the low bits go. `v4l2` is filed under FourCC, so tableIsConsistent holds it to
// exactly 4 characters.
#define QFK_BAYER12P_NEAR(pattern, pfnc, v4l2)                                               \
    constexpr NearName kBayer12Packed##pattern##Near[] = {                                   \
        {pfnc, Pfnc,                                                                         \
         pfnc " packs least significant bits first; BAYER12_PACKED_" #pattern                \
              " keeps the high 8 bits whole in bytes 0 and 2"},                              \
        {v4l2, FourCC,                                                                       \
         "'" v4l2 "' puts both pixels' high 8 bits in bytes 0 and 1 and the low nibbles in " \
         "byte 2; BAYER12_PACKED_" #pattern                                                  \
         " keeps the high bytes in bytes 0 and 2 and the nibbles in byte 1"},                \
    }
// One array for each 10-bit packed row of kNames, which names it in its `near` field; removing a
// line here stops that row from compiling.
QFK_BAYER10P_NEAR(GRBG, "BayerGR10p");
QFK_BAYER10P_NEAR(GBRG, "BayerGB10p");
QFK_BAYER10P_NEAR(BGGR, "BayerBG10p");
QFK_BAYER10P_NEAR(RGGB, "BayerRG10p");
// The FourCCs of GRBG and GBRG differ only in the case of their second letter (pgCC, pGCC).
// Look-ups compare case as well, so folding it would merge the two patterns.
QFK_BAYER12P_NEAR(GRBG, "BayerGR12p", "pgCC");
QFK_BAYER12P_NEAR(GBRG, "BayerGB12p", "pGCC");
QFK_BAYER12P_NEAR(BGGR, "BayerBG12p", "pBCC");
QFK_BAYER12P_NEAR(RGGB, "BayerRG12p", "pRCC");
#undef QFK_BAYER10P_NEAR
#undef QFK_BAYER12P_NEAR

// Alpha in the fourth byte: the same bytes, but the picture they describe
// has a transparency the code throws away.
#define QFK_ALPHA_NEAR(code, pfnc, gst, ffmpeg, where)                                            \
    constexpr NearName k##code##Near[] = {                                                        \
        {pfnc, Pfnc, pfnc " carries alpha in byte " where "; " #code " ignores that byte"},       \
        {gst, GStreamer, gst " carries alpha in byte " where "; " #code " ignores that byte"},    \
        {ffmpeg, FFmpeg, ffmpeg " carries alpha in byte " where "; " #code " ignores that byte"}, \
    }
// The code is pasted and quoted as it is spelled, giving kRGB24_RGBX8Near and the text
// "RGB24_RGBX8" rather than the constant's number. The byte position is passed as a string because
// it becomes part of the message.
QFK_ALPHA_NEAR(RGB24_RGBX8, "RGBa8", "RGBA", "rgba", "3");
QFK_ALPHA_NEAR(RGB24_BGRX8, "BGRa8", "BGRA", "bgra", "3");
#undef QFK_ALPHA_NEAR
// Written out by hand because QFK_ALPHA_NEAR would also emit a PFNC entry, and this layout lists
// none.
constexpr NearName kXrgbNear[] = {
    {"ARGB", GStreamer, "ARGB carries alpha in byte 0; RGB24_XRGB8 ignores that byte"},
    {"argb", FFmpeg, "argb carries alpha in byte 0; RGB24_XRGB8 ignores that byte"},
};
constexpr NearName kXbgrNear[] = {
    {"ABGR", GStreamer, "ABGR carries alpha in byte 0; RGB24_XBGR8 ignores that byte"},
    {"abgr", FFmpeg, "abgr carries alpha in byte 0; RGB24_XBGR8 ignores that byte"},
};
// The RGB24PLANAR_8 row has no exact FFmpeg name, so "gbrp" is found only by findNearFormat.
// Reading such a buffer under that code would show its green plane as red.
constexpr NearName kPlanar8Near[] = {
    {"gbrp", FFmpeg, "gbrp stores the planes G, B, R; RGB24PLANAR_8 stores R, G, B"},
};
constexpr NearName kPlanar16Near[] = {
    {"gbrp16le", FFmpeg, "gbrp16le stores the planes G, B, R; RGB24PLANAR_16_LE stores R, G, B"},
};
// Two separate differences, channel order and byte order, each with its own text. Pure red is the
// word 0xF800, stored as 00 F8; read high byte first it becomes 0x00F8, which is green 7 and blue
// 24.
constexpr NearName kRgb565Near[] = {
    {"bgr565le", FFmpeg, "bgr565le keeps blue in bits 15..11; RGB16_565 keeps red there"},
    {"rgb565be", FFmpeg,
     "rgb565be stores each word high byte first; RGB16_565 words are "
     "little-endian"},
};
// The same two differences as for 565, with each field one bit less wide at the top: pure red is
// 0x7C00 here, stored as 00 7C.
constexpr NearName kRgb555Near[] = {
    {"bgr555le", FFmpeg, "bgr555le keeps blue in bits 14..10; RGB16_555 keeps red there"},
    {"rgb555be", FFmpeg,
     "rgb555be stores each word high byte first; RGB16_555 words are "
     "little-endian"},
};
// "NV21" stands here once per convention. findNearFormat compares the text alone and stops at the
// first hit, so it reports the FourCC entry; the lower-case "nv21" reaches the FFmpeg one.
constexpr NearName kNv12Near[] = {
    {"NV21", FourCC, "'NV21' orders each chroma pair Cr Cb; YUVHYBRID_NV12 stores Cb Cr"},
    {"NV21", GStreamer, "NV21 orders each chroma pair Cr Cb; YUVHYBRID_NV12 stores Cb Cr"},
    {"nv21", FFmpeg, "nv21 orders each chroma pair Cr Cb; YUVHYBRID_NV12 stores Cb Cr"},
};
// The planes are laid out alike, so only the range of the values differs: black is Y 0 in one and
// Y 16 in the other.
constexpr NearName kI420Near[] = {
    {"yuvj420p", FFmpeg,
     "yuvj420p samples are full range (Y 0..255); YUVPLANAR_I420 is read as studio range "
     "(Y 16..235)"},
};
// Same sizes with the chroma planes swapped, so a mix-up exchanges the two color differences and
// leaves the luma right. As with "NV21", a search for "YUV9" reports the FourCC entry.
constexpr NearName kYvu9Near[] = {
    {"YUV9", FourCC, "'YUV9' stores the U plane before V; YUVPLANAR_YVU9 stores V first"},
    {"YUV9", GStreamer, "YUV9 stores the U plane before V; YUVPLANAR_YVU9 stores V first"},
    {"yuv410p", FFmpeg, "yuv410p stores the U plane before V; YUVPLANAR_YVU9 stores V first"},
};

// clang-format off
constexpr FormatNames kNames[] = {
    // Monochrome
    {.code = MONO8_TOPDOWN, .pfnc = "Mono8", .pfncValue = 0x01080001, .fourcc = {"GREY", "Y800"},
     .gstreamer = "GRAY8", .ffmpeg = "gray"},
    {.code = MONO10_LE_TOPDOWN, .pfnc = "Mono10", .pfncValue = 0x01100003, .fourcc = {"Y10 "},
     .ffmpeg = "gray10le"},
    {.code = MONO12_LE_TOPDOWN, .pfnc = "Mono12", .pfncValue = 0x01100005, .fourcc = {"Y12 "},
     .ffmpeg = "gray12le"},
    {.code = MONO14_LE_TOPDOWN, .pfnc = "Mono14", .pfncValue = 0x01100025, .fourcc = {"Y14 "},
     .ffmpeg = "gray14le"},
    {.code = MONO16_LE_TOPDOWN, .pfnc = "Mono16", .pfncValue = 0x01100007, .fourcc = {"Y16 "},
     .gstreamer = "GRAY16_LE", .ffmpeg = "gray16le"},
    {.code = MONO10_BE_TOPDOWN, .ffmpeg = "gray10be"},
    {.code = MONO12_BE_TOPDOWN, .ffmpeg = "gray12be"},
    {.code = MONO14_BE_TOPDOWN, .ffmpeg = "gray14be"},
    {.code = MONO16_BE_TOPDOWN, .gstreamer = "GRAY16_BE", .ffmpeg = "gray16be"},
    {.code = MONO_INT8_TOPDOWN, .pfnc = "Mono8s", .pfncValue = 0x01080002},
    {.code = MONO10_PACKED, .pfnc = "Mono10Packed", .pfncValue = 0x010C0004,
     .near = kMono10PackedNear},
    {.code = MONO12_PACKED, .pfnc = "Mono12Packed", .pfncValue = 0x010C0006,
     .near = kMono12PackedNear},
    {.code = MONO9_LE_TOPDOWN, .ffmpeg = "gray9le"},
    {.code = MONO9_BE_TOPDOWN, .ffmpeg = "gray9be"},
    // Bayer
    {.code = BAYER8_GRBG, .pfnc = "BayerGR8", .pfncValue = 0x01080008, .fourcc = {"GRBG"},
     .ffmpeg = "bayer_grbg8"},
    {.code = BAYER8_GBRG, .pfnc = "BayerGB8", .pfncValue = 0x0108000A, .fourcc = {"GBRG"},
     .ffmpeg = "bayer_gbrg8"},
    {.code = BAYER8_BGGR, .pfnc = "BayerBG8", .pfncValue = 0x0108000B, .fourcc = {"BA81"},
     .ffmpeg = "bayer_bggr8"},
    {.code = BAYER8_RGGB, .pfnc = "BayerRG8", .pfncValue = 0x01080009, .fourcc = {"RGGB"},
     .ffmpeg = "bayer_rggb8"},
    {.code = BAYER10_GRBG, .pfnc = "BayerGR10", .pfncValue = 0x0110000C, .fourcc = {"BA10"}},
    {.code = BAYER10_GBRG, .pfnc = "BayerGB10", .pfncValue = 0x0110000E, .fourcc = {"GB10"}},
    {.code = BAYER10_BGGR, .pfnc = "BayerBG10", .pfncValue = 0x0110000F, .fourcc = {"BG10"}},
    {.code = BAYER10_RGGB, .pfnc = "BayerRG10", .pfncValue = 0x0110000D, .fourcc = {"RG10"}},
    {.code = BAYER12_GRBG, .pfnc = "BayerGR12", .pfncValue = 0x01100010, .fourcc = {"BA12"}},
    {.code = BAYER12_GBRG, .pfnc = "BayerGB12", .pfncValue = 0x01100012, .fourcc = {"GB12"}},
    {.code = BAYER12_BGGR, .pfnc = "BayerBG12", .pfncValue = 0x01100013, .fourcc = {"BG12"}},
    {.code = BAYER12_RGGB, .pfnc = "BayerRG12", .pfncValue = 0x01100011, .fourcc = {"RG12"}},
    {.code = BAYER14_GRBG, .fourcc = {"GR14"}},
    {.code = BAYER14_GBRG, .fourcc = {"GB14"}},
    {.code = BAYER14_BGGR, .fourcc = {"BG14"}},
    {.code = BAYER14_RGGB, .fourcc = {"RG14"}},
    {.code = BAYER16_GRBG, .pfnc = "BayerGR16", .pfncValue = 0x0110002E, .fourcc = {"GR16"},
     .ffmpeg = "bayer_grbg16le"},
    {.code = BAYER16_GBRG, .pfnc = "BayerGB16", .pfncValue = 0x01100030, .fourcc = {"GB16"},
     .ffmpeg = "bayer_gbrg16le"},
    {.code = BAYER16_BGGR, .pfnc = "BayerBG16", .pfncValue = 0x01100031, .fourcc = {"BYR2"},
     .ffmpeg = "bayer_bggr16le"},
    {.code = BAYER16_RGGB, .pfnc = "BayerRG16", .pfncValue = 0x0110002F, .fourcc = {"RG16"},
     .ffmpeg = "bayer_rggb16le"},
    {.code = BAYER10_PACKED_GRBG, .pfnc = "BayerGR10Packed", .pfncValue = 0x010C0026,
     .near = kBayer10PackedGRBGNear},
    {.code = BAYER10_PACKED_GBRG, .pfnc = "BayerGB10Packed", .pfncValue = 0x010C0028,
     .near = kBayer10PackedGBRGNear},
    {.code = BAYER10_PACKED_BGGR, .pfnc = "BayerBG10Packed", .pfncValue = 0x010C0029,
     .near = kBayer10PackedBGGRNear},
    {.code = BAYER10_PACKED_RGGB, .pfnc = "BayerRG10Packed", .pfncValue = 0x010C0027,
     .near = kBayer10PackedRGGBNear},
    {.code = BAYER12_PACKED_GRBG, .pfnc = "BayerGR12Packed", .pfncValue = 0x010C002A,
     .near = kBayer12PackedGRBGNear},
    {.code = BAYER12_PACKED_GBRG, .pfnc = "BayerGB12Packed", .pfncValue = 0x010C002C,
     .near = kBayer12PackedGBRGNear},
    {.code = BAYER12_PACKED_BGGR, .pfnc = "BayerBG12Packed", .pfncValue = 0x010C002D,
     .near = kBayer12PackedBGGRNear},
    {.code = BAYER12_PACKED_RGGB, .pfnc = "BayerRG12Packed", .pfncValue = 0x010C002B,
     .near = kBayer12PackedRGGBNear},
    // RGB interleaved
    {.code = RGB24_RGB8, .pfnc = "RGB8", .pfncValue = 0x02180014, .fourcc = {"RGB3"},
     .gstreamer = "RGB", .ffmpeg = "rgb24"},
    {.code = RGB24_BGR8, .pfnc = "BGR8", .pfncValue = 0x02180015, .fourcc = {"BGR3"},
     .gstreamer = "BGR", .ffmpeg = "bgr24"},
    {.code = RGB24_RGBX8, .gstreamer = "RGBx", .ffmpeg = "rgb0", .near = kRGB24_RGBX8Near},
    {.code = RGB24_BGRX8, .gstreamer = "BGRx", .ffmpeg = "bgr0", .near = kRGB24_BGRX8Near},
    {.code = RGB24_XRGB8, .gstreamer = "xRGB", .ffmpeg = "0rgb", .near = kXrgbNear},
    {.code = RGB24_XBGR8, .gstreamer = "xBGR", .ffmpeg = "0bgr", .near = kXbgrNear},
    {.code = RGB24_RGB16_LE, .pfnc = "RGB16", .pfncValue = 0x02300033, .ffmpeg = "rgb48le"},
    {.code = RGB24_BGR16_LE, .ffmpeg = "bgr48le"},
    {.code = RGB24_RGB16_BE, .ffmpeg = "rgb48be"},
    {.code = RGB24_BGR16_BE, .ffmpeg = "bgr48be"},
    {.code = RGB24_RGB10_LE, .pfnc = "RGB10", .pfncValue = 0x02300018},
    {.code = RGB24_BGR10_LE, .pfnc = "BGR10", .pfncValue = 0x02300019},
    {.code = RGB24_RGB12_LE, .pfnc = "RGB12", .pfncValue = 0x0230001A},
    {.code = RGB24_BGR12_LE, .pfnc = "BGR12", .pfncValue = 0x0230001B},
    // RGB planar
    {.code = RGB24PLANAR_8, .pfnc = "RGB8_Planar", .pfncValue = 0x02180021, .near = kPlanar8Near},
    {.code = RGB24PLANAR_16_LE, .pfnc = "RGB16_Planar", .pfncValue = 0x02300024,
     .near = kPlanar16Near},
    {.code = RGB24PLANAR_10_LE, .pfnc = "RGB10_Planar", .pfncValue = 0x02300022},
    {.code = RGB24PLANAR_12_LE, .pfnc = "RGB12_Planar", .pfncValue = 0x02300023},
    // YUV packed
    {.code = YUVPACKED_YUYV, .fourcc = {"YUYV", "YUY2"}, .gstreamer = "YUY2",
     .ffmpeg = "yuyv422"},
    {.code = YUVPACKED_UYVY, .fourcc = {"UYVY"}, .gstreamer = "UYVY", .ffmpeg = "uyvy422"},
    {.code = YUVPACKED_YVYU, .fourcc = {"YVYU"}, .gstreamer = "YVYU", .ffmpeg = "yvyu422"},
    {.code = YUVPACKED_UYYVYY, .gstreamer = "IYU1", .ffmpeg = "uyyvyy411"},
    {.code = YUVPACKED_UYV, .gstreamer = "IYU2"},
    {.code = YUVPACKED_Y41P, .fourcc = {"Y41P"}},
    // YUV planar
    {.code = YUVPLANAR_YVU9, .fourcc = {"YVU9"}, .gstreamer = "YVU9", .near = kYvu9Near},
    {.code = YUVPLANAR_YV12, .fourcc = {"YV12"}, .gstreamer = "YV12"},
    {.code = YUVPLANAR_I420, .fourcc = {"YU12", "I420"}, .gstreamer = "I420",
     .ffmpeg = "yuv420p", .near = kI420Near},
    // RGB packed pixels
    {.code = RGB16_555, .ffmpeg = "rgb555le", .near = kRgb555Near},
    {.code = RGB16_565, .fourcc = {"RGBP"}, .ffmpeg = "rgb565le", .near = kRgb565Near},
    {.code = RGB16_444, .ffmpeg = "rgb444le"},
    {.code = RGB16_X2R10G10B10, .ffmpeg = "x2rgb10le"},
    {.code = RGB16_X2B10G10R10, .ffmpeg = "x2bgr10le"},
    // YUV hybrid
    {.code = YUVHYBRID_NV12, .fourcc = {"NV12"}, .gstreamer = "NV12", .ffmpeg = "nv12",
     .near = kNv12Near},
};
// clang-format on

// Every exact name of a row, convention by convention.
struct ExactName {
    // Tells where the name comes from; rowOfExactName ignores it and matches the text alone.
    NameConvention convention;
    // Null where the row has no name in this slot, so it must be tested before a string_view is
    // made from it.
    const char* name;
};
// Five fixed slots, two of them for the FourCCs, and empty ones stay in as null. Near names are
// left out on purpose of the exact search: a match here means the layouts agree.
constexpr std::array<ExactName, 5> exactNames(const FormatNames& row) {
    return {{{Pfnc, row.pfnc},
             {FourCC, row.fourcc[0]},
             {FourCC, row.fourcc[1]},
             {GStreamer, row.gstreamer},
             {FFmpeg, row.ffmpeg}}};
}

// A text's exact meaning: the row whose exact name it is. Names of one
// code may repeat across conventions ("NV12" is a FourCC and a GStreamer
// name); the same text never names two codes.
constexpr const FormatNames* rowOfExactName(std::string_view text) {
    // Walks in table order and returns the first row that matches, with case counting.
    // tableIsConsistent builds on this to detect a text shared by two rows.
    for (const FormatNames& row : kNames)
        for (const ExactName& n : exactNames(row))
            if (n.name != nullptr && std::string_view(n.name) == text) return &row;
    return nullptr;
}

// Evaluated by the compiler through the static_assert below, so its nested walks cost nothing at
// run time. The look-ups return their first match without searching for a second one, and these
// checks are what make that match the only one for codes, exact names and PFNC values.
constexpr bool tableIsConsistent() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        const FormatNames& row = kNames[i];
        // Starting at i + 1 compares each pair of rows once and never a row with itself.
        for (std::size_t j = i + 1; j < std::size(kNames); ++j)
            if (kNames[j].code == row.code) return false;  // one row per code
        // A PFNC name and its value come together or not at all; 0 marks a row without one, which
        // is why findFormatByPfnc turns 0 away.
        if ((row.pfnc == nullptr) != (row.pfncValue == 0)) return false;
        // Trailing spaces belong to the name: "Y10 " passes, "Y10" would not. packFourcc reads
        // just 4 characters, so a longer name would be cut silently.
        for (const char* fourcc : row.fourcc)
            if (fourcc != nullptr && std::string_view(fourcc).size() != 4) return false;
        // The test compares row addresses. If an earlier row holds the same text, rowOfExactName
        // returns that row and the later one fails; a repeat within one row, such as "NV12", finds
        // the row itself and passes.
        for (const ExactName& n : exactNames(row)) {
            if (n.name == nullptr) continue;
            if (rowOfExactName(n.name) != &row) return false;
        }
        // Rows without a PFNC name are skipped as `other`; they all carry the value 0 and would
        // otherwise clash with one another.
        for (const FormatNames& other : kNames)
            if (&other != &row && other.pfnc != nullptr && other.pfncValue == row.pfncValue)
                return false;
        for (const NearName& near : row.near) {
            // Keeps the two searches apart: a text is answered by findFormatByStandardName or by
            // findNearFormat, not by both. Near names may repeat among themselves, as "NV21" does.
            if (rowOfExactName(near.name) != nullptr) return false;
            if (near.convention == FourCC && std::string_view(near.name).size() != 4) return false;
            if (std::string_view(near.difference).empty()) return false;
        }
    }
    return true;
}
// The message gives only some of the causes. Two rows with one code, a PFNC name without its
// value, a repeated PFNC value and an empty difference text stop the build too.
static_assert(tableIsConsistent(),
              "a name means two codes, a near name is also exact, or a FourCC is not 4 bytes");

// The first character goes into the lowest byte: "GREY" becomes 0x59455247. Shorter text is filled
// with spaces, so "Y10" and "Y10 " both give 0x20303159. Characters past the fourth are ignored,
// so callers check the length first.
constexpr std::uint32_t packFourcc(std::string_view text) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Through unsigned char, because a plain char may be signed and a byte of 0x80 or more
        // would then widen with its upper bits set and spoil the other characters.
        const auto c = static_cast<unsigned char>(i < text.size() ? text[i] : ' ');
        value |= std::uint32_t{c} << (8 * i);
    }
    return value;
}

}  // namespace

// The span views the constant table itself, so it stays valid for the whole run and nothing needs
// to be released.
std::span<const FormatNames> allFormatNames() {
    return kNames;
}

// Null has two meanings here: the registry does not know the code, or it does but the code has no
// row of names. Callers who must tell them apart ask findFormat as well.
const FormatNames* findFormatNames(std::int32_t code) {
    const FormatDescription* format = findFormat(code);
    if (format == nullptr) return nullptr;
    // Compares with the code of the registry's entry, not with the argument.
    for (const FormatNames& row : kNames)
        if (row.code == format->code) return &row;
    return nullptr;
}

// The refusal of 0 is needed: rows without a PFNC name store 0, and the walk would otherwise
// answer with the first of them, MONO10_BE_TOPDOWN.
const FormatDescription* findFormatByPfnc(std::uint32_t value) {
    if (value == 0) return nullptr;
    for (const FormatNames& row : kNames)
        if (row.pfncValue == value) return findFormat(row.code);
    return nullptr;
}

// Expects the packing of packFourcc, first character lowest. Both FourCCs of a row lead to the
// same code, as "GREY" and "Y800" do. A value with a zero byte matches nothing, since table names
// are 4 real characters, padded with spaces.
const FormatDescription* findFormatByFourcc(std::uint32_t fourcc) {
    for (const FormatNames& row : kNames)
        for (const char* name : row.fourcc)
            if (name != nullptr && packFourcc(name) == fourcc) return findFormat(row.code);
    return nullptr;
}

// Takes 1 to 4 characters and lets packFourcc add the spaces, so "Y16" finds "Y16 ". Longer text
// is refused because packing would cut it and take "GREY8" for "GREY"; case counts.
const FormatDescription* findFormatByFourcc(const char* text) {
    if (text == nullptr) return nullptr;
    const std::string_view word = text;
    if (word.empty() || word.size() > 4) return nullptr;
    return findFormatByFourcc(packFourcc(word));
}

// Exact names of every convention come first, so "RGB" is the GStreamer name and gives RGB24_RGB8
// before any padding is tried. Near names give null here; findNearFormat explains those.
const FormatDescription* findFormatByStandardName(const char* name) {
    if (name == nullptr) return nullptr;
    const FormatNames* row = rowOfExactName(name);
    if (row == nullptr) {
        // A FourCC given without its trailing spaces.
        const std::string_view word = name;
        // Only 1 to 3 characters are worth padding: a full FourCC of 4 would already have matched
        // above. "Y12" takes this path and finds MONO12_LE_TOPDOWN.
        if (word.empty() || word.size() >= 4) return nullptr;
        return findFormatByFourcc(name);
    }
    return findFormat(row->code);
}

// The format returned is not what `name` means but the one it is easily confused with, so the
// caller should show the entry's `difference` rather than decode with it unasked. An exact name
// gives null.
const FormatDescription* findNearFormat(const char* name, const NearName** near) {
    // Cleared before any return, so a null or unknown name does not leave the caller with an old
    // pointer.
    if (near != nullptr) *near = nullptr;
    if (name == nullptr) return nullptr;
    const std::string_view word = name;
    for (const FormatNames& row : kNames)
        for (const NearName& entry : row.near)
            if (word == entry.name) {
                // Points into the constant tables: the caller may keep it and must not free it.
                if (near != nullptr) *near = &entry;
                return findFormat(row.code);
            }
    return nullptr;
}

}  // namespace qovaframekit
