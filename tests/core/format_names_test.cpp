// Standard format names. Each exact name is checked against the layout its
// own convention documents: the test writes a small picture the way that
// convention's documentation describes it (GenICam PFNC, V4L2 FourCC,
// GStreamer, FFmpeg pix_fmt descriptions), feeds it to the frame of the code
// the name finds, and checks the delivered picture. Near names must be
// refused, name their difference, and really differ.
#include "qovaframekit/format_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qovaframekit/formats.h"
#include "qovaframekit/frame.h"
#include "support/frame_holder.h"
#include "support/vector_allocator.h"

namespace {

namespace ft = qovaframekit::frametypes;
using namespace qovaframekit::colorspaces;
using qovaframekit::FormatDescription;
using qovaframekit::FrameDims;
using qovaframekit::NameConvention;
using Bytes = std::vector<unsigned char>;

// ---------------------------------------------------------------------------
// The picture: samples per band, Y or R/G/B or a Bayer mosaic, with chroma
// constant over its subsampling block.

enum class Kind { Gray, Bayer, Rgb, Ycbcr };

struct Scene {
    int width, height;
    Kind kind;
    int bits[3];  // significant bits of each band
    int chromaX = 1, chromaY = 1;
    const char* cfa = "";  // Bayer: colours of the 2 x 2 cell, row by row

    // A deterministic sample within the band's bits; Bayer scenes are one
    // flat colour, so the demosaic must give it back exactly.
    std::uint32_t at(int band, int x, int y) const {
        const std::uint32_t mask = (bits[band] >= 32) ? ~0u : (1u << bits[band]) - 1;
        if (kind == Kind::Bayer) {
            const char colour = cfa[(y % 2) * 2 + x % 2];
            return flat(colour == 'R' ? 0 : colour == 'G' ? 1 : 2);
        }
        if (kind == Kind::Ycbcr && band > 0) {
            x /= chromaX;
            y /= chromaY;
        }
        std::uint32_t h = 0x9E3779B9u * static_cast<std::uint32_t>(band + 1) ^
                          0x85EBCA6Bu * static_cast<std::uint32_t>(x + 1) ^
                          0xC2B2AE35u * static_cast<std::uint32_t>(y + 7);
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        return h & mask;
    }
    // Flat Bayer colours with different bits set in each channel.
    std::uint32_t flat(int channel) const {
        const std::uint32_t mask = (1u << bits[0]) - 1;
        constexpr std::uint32_t kColours[3] = {0xA5C3u, 0x5A96u, 0x3C69u};
        return kColours[channel] & mask;
    }
};

void put16le(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void put16be(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// ---------------------------------------------------------------------------
// Encoders, each from a convention's description of the layout. `arg`
// carries the per-format detail (component order, bit fields).

using Encoder = Bytes (*)(const Scene&, const char* arg);

// One sample per pixel, rows top-down: 8-bit, or 16-bit words "le" / "be"
// with the value in the low bits (PFNC Mono10: "10-bit unpacked, lsb
// aligned"; V4L2 'Y10 ': "10 bits in 16-bit little-endian words, high 6
// bits zero"; FFmpeg gray10be: "Y, 10bpp, big-endian").
Bytes samples(const Scene& s, const char* arg) {
    Bytes out;
    const std::string_view order = arg;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const std::uint32_t v = s.at(0, x, y);
            if (order == "8")
                out.push_back(static_cast<unsigned char>(v));
            else if (order == "le")
                put16le(out, v);
            else
                put16be(out, v);
        }
    return out;
}

// GigE Vision Mono12Packed / Mono10Packed (and the Bayer ...Packed
// formats): pixel 0's bits 11..4 (9..2) in byte 0, pixel 1's in byte 2;
// byte 1 holds pixel 0's low bits from bit 0 and pixel 1's from bit 4.
Bytes gevPacked(const Scene& s, const char*) {
    Bytes out;
    const int low = s.bits[0] - 8;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; x += 2) {
            const std::uint32_t p0 = s.at(0, x, y), p1 = s.at(0, x + 1, y);
            const std::uint32_t lowMask = (1u << low) - 1;
            out.push_back(static_cast<unsigned char>(p0 >> low));
            out.push_back(static_cast<unsigned char>((p0 & lowMask) | (p1 & lowMask) << 4));
            out.push_back(static_cast<unsigned char>(p1 >> low));
        }
    return out;
}

// Interleaved RGB: `arg` lists the components of a pixel in memory order,
// 'x' a padding byte, then ":le" or ":be" for 16-bit samples (PFNC RGB10:
// "R, G, B 10-bit unpacked, lsb aligned"; FFmpeg rgb48be: "16 bits per
// component, big-endian"; GStreamer BGRx: bytes B, G, R, unused).
Bytes interleaved(const Scene& s, const char* arg) {
    const std::string_view layout = arg;
    const std::string_view order = layout.substr(0, layout.find(':'));
    const std::string_view width = layout.find(':') == std::string_view::npos
                                       ? std::string_view("8")
                                       : layout.substr(layout.find(':') + 1);
    Bytes out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            for (const char c : order) {
                const std::uint32_t v = c == 'R'   ? s.at(0, x, y)
                                        : c == 'G' ? s.at(1, x, y)
                                        : c == 'B' ? s.at(2, x, y)
                                                   : 0x5Au;  // padding, any value
                if (width == "8")
                    out.push_back(static_cast<unsigned char>(v));
                else if (width == "le")
                    put16le(out, v);
                else
                    put16be(out, v);
            }
    return out;
}

// Planar RGB (PFNC RGB8_Planar: "the red plane, then green, then blue"):
// "8" or "le" samples.
Bytes planarRgb(const Scene& s, const char* arg) {
    Bytes out;
    for (int band = 0; band < 3; ++band)
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                if (std::string_view(arg) == "8")
                    out.push_back(static_cast<unsigned char>(s.at(band, x, y)));
                else
                    put16le(out, s.at(band, x, y));
            }
    return out;
}

// A little-endian word per pixel, fields listed from the most significant
// bit as the FFmpeg descriptions do: "x1 R5 G5 B5" is rgb555le's
// "(msb)1X 5R 5G 5B(lsb)".
Bytes packedWord(const Scene& s, const char* arg) {
    std::vector<std::pair<char, int>> fields;
    std::istringstream tokens(arg);
    std::string token;
    int total = 0;
    while (tokens >> token) {
        fields.emplace_back(token[0], std::stoi(token.substr(1)));
        total += fields.back().second;
    }
    Bytes out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            std::uint32_t word = 0;
            int shift = total;
            for (const auto& [c, bits] : fields) {
                shift -= bits;
                const std::uint32_t v = c == 'R'   ? s.at(0, x, y)
                                        : c == 'G' ? s.at(1, x, y)
                                        : c == 'B' ? s.at(2, x, y)
                                                   : 0u;
                word |= v << shift;
            }
            for (int b = 0; b < total / 8; ++b)
                out.push_back(static_cast<unsigned char>(word >> (8 * b)));
        }
    return out;
}

// Packed YUV: one group of bytes as the FourCC documentation lists it,
// e.g. V4L2 Y41P "U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7", the digit the pixel
// of the group that the sample belongs to.
Bytes packedYuv(const Scene& s, const char* arg) {
    std::vector<std::pair<char, int>> group;
    std::istringstream tokens(arg);
    std::string token;
    int pixels = 0;
    while (tokens >> token) {
        group.emplace_back(token[0], std::stoi(token.substr(1)));
        if (token[0] == 'Y') pixels = std::max(pixels, group.back().second + 1);
    }
    Bytes out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; x += pixels)
            for (const auto& [c, k] : group)
                out.push_back(static_cast<unsigned char>(s.at(c == 'Y'   ? 0
                                                              : c == 'U' ? 1
                                                                         : 2,
                                                              x + k, y)));
    return out;
}

// Planar YUV: the Y plane, then the chroma planes in `arg` order ("UV" for
// I420 and yuv420p, "VU" for YV12 and YVU9), each subsampled by the scene's
// chroma factors.
Bytes planarYuv(const Scene& s, const char* arg) {
    Bytes out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) out.push_back(static_cast<unsigned char>(s.at(0, x, y)));
    for (const char c : std::string_view(arg))
        for (int y = 0; y < s.height; y += s.chromaY)
            for (int x = 0; x < s.width; x += s.chromaX)
                out.push_back(static_cast<unsigned char>(s.at(c == 'U' ? 1 : 2, x, y)));
    return out;
}

// Semi-planar 4:2:0: the Y plane, then a plane of chroma pairs in `arg`
// order (NV12: "Cb Cr" = "UV"; NV21: "VU").
Bytes semiPlanar(const Scene& s, const char* arg) {
    Bytes out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) out.push_back(static_cast<unsigned char>(s.at(0, x, y)));
    for (int y = 0; y < s.height; y += 2)
        for (int x = 0; x < s.width; x += 2)
            for (const char c : std::string_view(arg))
                out.push_back(static_cast<unsigned char>(s.at(c == 'U' ? 1 : 2, x, y)));
    return out;
}

// ---------------------------------------------------------------------------
// Delivery

struct Delivered {
    std::vector<std::uint32_t> samples;  // column-major, band after band
    int bands = 0;
};

Delivered deliver(IFrame& frame, int colorSpaces) {
    qfk_test::VectorAllocator allocator;
    FrameDims dims{};
    FrameDims* record = &dims;
    void* result = nullptr;
    frame.getReturnedData(&result, &record, colorSpaces, nullptr, 0, &allocator);
    Delivered out;
    if (result == nullptr) return out;
    const int sampleBytes = static_cast<int>(qovaframekit::dataTypeBytes(frame.getDataType()));
    const std::size_t n = std::size_t{dims.width} * dims.height * dims.bands;
    const auto* p = static_cast<const unsigned char*>(result);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t v = 0;
        std::memcpy(&v, p + i * sampleBytes, sampleBytes);  // little-endian host
        out.samples.push_back(v);
    }
    out.bands = dims.bands;
    allocator.release(result);
    return out;
}

struct StdName {
    NameConvention convention;
    const char* name;
};

struct ExactCase {
    ft::FRAMETYPE code;
    std::vector<StdName> names;
    std::uint32_t pfncValue;  // from the PFNC value list; 0 for none
    Scene scene;
    Encoder encode;
    const char* arg;
    int deliveredBits = 0;  // 8 for RGB words whose narrow fields arrive as bytes
};

std::string describe(const ExactCase& c) {
    std::string text =
        qovaframekit::findFormat(c.code) ? qovaframekit::findFormat(c.code)->name : "unknown code";
    for (const StdName& n : c.names) text += std::string(" '") + n.name + "'";
    return text;
}

void PrintTo(const ExactCase& c, std::ostream* out) {
    *out << describe(c);
}

using enum NameConvention;
constexpr Kind G = Kind::Gray, BY = Kind::Bayer, RGB = Kind::Rgb, YUV = Kind::Ycbcr;

Scene gray(int w, int h, int bits) {
    return {w, h, G, {bits, bits, bits}};
}
Scene bayer(int bits, const char* cfa) {
    return {8, 6, BY, {bits, bits, bits}, 1, 1, cfa};
}
Scene rgb(int w, int h, int r, int g, int b) {
    return {w, h, RGB, {r, g, b}};
}
Scene yuv(int w, int h, int fx, int fy) {
    return {w, h, YUV, {8, 8, 8}, fx, fy};
}

const std::vector<ExactCase>& exactCases() {
    // clang-format off
    static const std::vector<ExactCase> cases = {
        // Monochrome
        {ft::MONO8_TOPDOWN, {{Pfnc, "Mono8"}, {FourCC, "GREY"}, {FourCC, "Y800"},
                             {GStreamer, "GRAY8"}, {FFmpeg, "gray"}},
         0x01080001, gray(7, 5, 8), samples, "8"},
        {ft::MONO_INT8_TOPDOWN, {{Pfnc, "Mono8s"}}, 0x01080002, gray(7, 5, 8), samples, "8"},
        {ft::MONO10_LE_TOPDOWN, {{Pfnc, "Mono10"}, {FourCC, "Y10 "}, {FFmpeg, "gray10le"}},
         0x01100003, gray(7, 5, 10), samples, "le"},
        {ft::MONO12_LE_TOPDOWN, {{Pfnc, "Mono12"}, {FourCC, "Y12 "}, {FFmpeg, "gray12le"}},
         0x01100005, gray(7, 5, 12), samples, "le"},
        {ft::MONO14_LE_TOPDOWN, {{Pfnc, "Mono14"}, {FourCC, "Y14 "}, {FFmpeg, "gray14le"}},
         0x01100025, gray(7, 5, 14), samples, "le"},
        {ft::MONO16_LE_TOPDOWN, {{Pfnc, "Mono16"}, {FourCC, "Y16 "}, {GStreamer, "GRAY16_LE"},
                                 {FFmpeg, "gray16le"}},
         0x01100007, gray(7, 5, 16), samples, "le"},
        {ft::MONO9_LE_TOPDOWN, {{FFmpeg, "gray9le"}}, 0, gray(7, 5, 9), samples, "le"},
        {ft::MONO9_BE_TOPDOWN, {{FFmpeg, "gray9be"}}, 0, gray(7, 5, 9), samples, "be"},
        {ft::MONO10_BE_TOPDOWN, {{FFmpeg, "gray10be"}}, 0, gray(7, 5, 10), samples, "be"},
        {ft::MONO12_BE_TOPDOWN, {{FFmpeg, "gray12be"}}, 0, gray(7, 5, 12), samples, "be"},
        {ft::MONO14_BE_TOPDOWN, {{FFmpeg, "gray14be"}}, 0, gray(7, 5, 14), samples, "be"},
        {ft::MONO16_BE_TOPDOWN, {{GStreamer, "GRAY16_BE"}, {FFmpeg, "gray16be"}}, 0,
         gray(7, 5, 16), samples, "be"},
        {ft::MONO10_PACKED, {{Pfnc, "Mono10Packed"}}, 0x010C0004, gray(6, 3, 10), gevPacked, ""},
        {ft::MONO12_PACKED, {{Pfnc, "Mono12Packed"}}, 0x010C0006, gray(6, 3, 12), gevPacked, ""},
        // Bayer: the cell as the name spells it (PFNC BayerRG: "first line
        // R G, second G B"; V4L2 'BA81' is BGGR, 'BA10' and 'BA12' GRBG)
        {ft::BAYER8_GRBG, {{Pfnc, "BayerGR8"}, {FourCC, "GRBG"}, {FFmpeg, "bayer_grbg8"}},
         0x01080008, bayer(8, "GRBG"), samples, "8"},
        {ft::BAYER8_GBRG, {{Pfnc, "BayerGB8"}, {FourCC, "GBRG"}, {FFmpeg, "bayer_gbrg8"}},
         0x0108000A, bayer(8, "GBRG"), samples, "8"},
        {ft::BAYER8_BGGR, {{Pfnc, "BayerBG8"}, {FourCC, "BA81"}, {FFmpeg, "bayer_bggr8"}},
         0x0108000B, bayer(8, "BGGR"), samples, "8"},
        {ft::BAYER8_RGGB, {{Pfnc, "BayerRG8"}, {FourCC, "RGGB"}, {FFmpeg, "bayer_rggb8"}},
         0x01080009, bayer(8, "RGGB"), samples, "8"},
        {ft::BAYER10_GRBG, {{Pfnc, "BayerGR10"}, {FourCC, "BA10"}}, 0x0110000C,
         bayer(10, "GRBG"), samples, "le"},
        {ft::BAYER10_GBRG, {{Pfnc, "BayerGB10"}, {FourCC, "GB10"}}, 0x0110000E,
         bayer(10, "GBRG"), samples, "le"},
        {ft::BAYER10_BGGR, {{Pfnc, "BayerBG10"}, {FourCC, "BG10"}}, 0x0110000F,
         bayer(10, "BGGR"), samples, "le"},
        {ft::BAYER10_RGGB, {{Pfnc, "BayerRG10"}, {FourCC, "RG10"}}, 0x0110000D,
         bayer(10, "RGGB"), samples, "le"},
        {ft::BAYER12_GRBG, {{Pfnc, "BayerGR12"}, {FourCC, "BA12"}}, 0x01100010,
         bayer(12, "GRBG"), samples, "le"},
        {ft::BAYER12_GBRG, {{Pfnc, "BayerGB12"}, {FourCC, "GB12"}}, 0x01100012,
         bayer(12, "GBRG"), samples, "le"},
        {ft::BAYER12_BGGR, {{Pfnc, "BayerBG12"}, {FourCC, "BG12"}}, 0x01100013,
         bayer(12, "BGGR"), samples, "le"},
        {ft::BAYER12_RGGB, {{Pfnc, "BayerRG12"}, {FourCC, "RG12"}}, 0x01100011,
         bayer(12, "RGGB"), samples, "le"},
        {ft::BAYER14_GRBG, {{FourCC, "GR14"}}, 0, bayer(14, "GRBG"), samples, "le"},
        {ft::BAYER14_GBRG, {{FourCC, "GB14"}}, 0, bayer(14, "GBRG"), samples, "le"},
        {ft::BAYER14_BGGR, {{FourCC, "BG14"}}, 0, bayer(14, "BGGR"), samples, "le"},
        {ft::BAYER14_RGGB, {{FourCC, "RG14"}}, 0, bayer(14, "RGGB"), samples, "le"},
        {ft::BAYER16_GRBG, {{Pfnc, "BayerGR16"}, {FourCC, "GR16"}, {FFmpeg, "bayer_grbg16le"}},
         0x0110002E, bayer(16, "GRBG"), samples, "le"},
        {ft::BAYER16_GBRG, {{Pfnc, "BayerGB16"}, {FourCC, "GB16"}, {FFmpeg, "bayer_gbrg16le"}},
         0x01100030, bayer(16, "GBRG"), samples, "le"},
        {ft::BAYER16_BGGR, {{Pfnc, "BayerBG16"}, {FourCC, "BYR2"}, {FFmpeg, "bayer_bggr16le"}},
         0x01100031, bayer(16, "BGGR"), samples, "le"},
        {ft::BAYER16_RGGB, {{Pfnc, "BayerRG16"}, {FourCC, "RG16"}, {FFmpeg, "bayer_rggb16le"}},
         0x0110002F, bayer(16, "RGGB"), samples, "le"},
        {ft::BAYER10_PACKED_GRBG, {{Pfnc, "BayerGR10Packed"}}, 0x010C0026, bayer(10, "GRBG"),
         gevPacked, ""},
        {ft::BAYER10_PACKED_GBRG, {{Pfnc, "BayerGB10Packed"}}, 0x010C0028, bayer(10, "GBRG"),
         gevPacked, ""},
        {ft::BAYER10_PACKED_BGGR, {{Pfnc, "BayerBG10Packed"}}, 0x010C0029, bayer(10, "BGGR"),
         gevPacked, ""},
        {ft::BAYER10_PACKED_RGGB, {{Pfnc, "BayerRG10Packed"}}, 0x010C0027, bayer(10, "RGGB"),
         gevPacked, ""},
        {ft::BAYER12_PACKED_GRBG, {{Pfnc, "BayerGR12Packed"}}, 0x010C002A, bayer(12, "GRBG"),
         gevPacked, ""},
        {ft::BAYER12_PACKED_GBRG, {{Pfnc, "BayerGB12Packed"}}, 0x010C002C, bayer(12, "GBRG"),
         gevPacked, ""},
        {ft::BAYER12_PACKED_BGGR, {{Pfnc, "BayerBG12Packed"}}, 0x010C002D, bayer(12, "BGGR"),
         gevPacked, ""},
        {ft::BAYER12_PACKED_RGGB, {{Pfnc, "BayerRG12Packed"}}, 0x010C002B, bayer(12, "RGGB"),
         gevPacked, ""},
        // RGB interleaved
        {ft::RGB24_RGB8, {{Pfnc, "RGB8"}, {FourCC, "RGB3"}, {GStreamer, "RGB"},
                          {FFmpeg, "rgb24"}},
         0x02180014, rgb(5, 3, 8, 8, 8), interleaved, "RGB"},
        {ft::RGB24_BGR8, {{Pfnc, "BGR8"}, {FourCC, "BGR3"}, {GStreamer, "BGR"},
                          {FFmpeg, "bgr24"}},
         0x02180015, rgb(5, 3, 8, 8, 8), interleaved, "BGR"},
        {ft::RGB24_RGBX8, {{GStreamer, "RGBx"}, {FFmpeg, "rgb0"}}, 0, rgb(5, 3, 8, 8, 8),
         interleaved, "RGBx"},
        {ft::RGB24_BGRX8, {{GStreamer, "BGRx"}, {FFmpeg, "bgr0"}}, 0, rgb(5, 3, 8, 8, 8),
         interleaved, "BGRx"},
        {ft::RGB24_XRGB8, {{GStreamer, "xRGB"}, {FFmpeg, "0rgb"}}, 0, rgb(5, 3, 8, 8, 8),
         interleaved, "xRGB"},
        {ft::RGB24_XBGR8, {{GStreamer, "xBGR"}, {FFmpeg, "0bgr"}}, 0, rgb(5, 3, 8, 8, 8),
         interleaved, "xBGR"},
        {ft::RGB24_RGB16_LE, {{Pfnc, "RGB16"}, {FFmpeg, "rgb48le"}}, 0x02300033,
         rgb(5, 3, 16, 16, 16), interleaved, "RGB:le"},
        {ft::RGB24_BGR16_LE, {{FFmpeg, "bgr48le"}}, 0, rgb(5, 3, 16, 16, 16), interleaved,
         "BGR:le"},
        {ft::RGB24_RGB16_BE, {{FFmpeg, "rgb48be"}}, 0, rgb(5, 3, 16, 16, 16), interleaved,
         "RGB:be"},
        {ft::RGB24_BGR16_BE, {{FFmpeg, "bgr48be"}}, 0, rgb(5, 3, 16, 16, 16), interleaved,
         "BGR:be"},
        {ft::RGB24_RGB10_LE, {{Pfnc, "RGB10"}}, 0x02300018, rgb(5, 3, 10, 10, 10), interleaved,
         "RGB:le"},
        {ft::RGB24_BGR10_LE, {{Pfnc, "BGR10"}}, 0x02300019, rgb(5, 3, 10, 10, 10), interleaved,
         "BGR:le"},
        {ft::RGB24_RGB12_LE, {{Pfnc, "RGB12"}}, 0x0230001A, rgb(5, 3, 12, 12, 12), interleaved,
         "RGB:le"},
        {ft::RGB24_BGR12_LE, {{Pfnc, "BGR12"}}, 0x0230001B, rgb(5, 3, 12, 12, 12), interleaved,
         "BGR:le"},
        // RGB planar
        {ft::RGB24PLANAR_8, {{Pfnc, "RGB8_Planar"}}, 0x02180021, rgb(5, 3, 8, 8, 8), planarRgb,
         "8"},
        {ft::RGB24PLANAR_10_LE, {{Pfnc, "RGB10_Planar"}}, 0x02300022, rgb(5, 3, 10, 10, 10),
         planarRgb, "le"},
        {ft::RGB24PLANAR_12_LE, {{Pfnc, "RGB12_Planar"}}, 0x02300023, rgb(5, 3, 12, 12, 12),
         planarRgb, "le"},
        {ft::RGB24PLANAR_16_LE, {{Pfnc, "RGB16_Planar"}}, 0x02300024, rgb(5, 3, 16, 16, 16),
         planarRgb, "le"},
        // Packed YUV
        {ft::YUVPACKED_YUYV, {{FourCC, "YUYV"}, {FourCC, "YUY2"}, {GStreamer, "YUY2"},
                              {FFmpeg, "yuyv422"}},
         0, yuv(6, 3, 2, 1), packedYuv, "Y0 U0 Y1 V0"},
        {ft::YUVPACKED_UYVY, {{FourCC, "UYVY"}, {GStreamer, "UYVY"}, {FFmpeg, "uyvy422"}}, 0,
         yuv(6, 3, 2, 1), packedYuv, "U0 Y0 V0 Y1"},
        {ft::YUVPACKED_YVYU, {{FourCC, "YVYU"}, {GStreamer, "YVYU"}, {FFmpeg, "yvyu422"}}, 0,
         yuv(6, 3, 2, 1), packedYuv, "Y0 V0 Y1 U0"},
        {ft::YUVPACKED_UYYVYY, {{GStreamer, "IYU1"}, {FFmpeg, "uyyvyy411"}}, 0,
         yuv(8, 3, 4, 1), packedYuv, "U0 Y0 Y1 V0 Y2 Y3"},
        {ft::YUVPACKED_UYV, {{GStreamer, "IYU2"}}, 0, yuv(5, 3, 1, 1), packedYuv, "U0 Y0 V0"},
        {ft::YUVPACKED_Y41P, {{FourCC, "Y41P"}}, 0, yuv(16, 2, 4, 1), packedYuv,
         "U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7"},
        // Planar and semi-planar YUV
        {ft::YUVPLANAR_I420, {{FourCC, "YU12"}, {FourCC, "I420"}, {GStreamer, "I420"},
                              {FFmpeg, "yuv420p"}},
         0, yuv(8, 6, 2, 2), planarYuv, "UV"},
        {ft::YUVPLANAR_YV12, {{FourCC, "YV12"}, {GStreamer, "YV12"}}, 0, yuv(8, 6, 2, 2),
         planarYuv, "VU"},
        {ft::YUVPLANAR_YVU9, {{FourCC, "YVU9"}, {GStreamer, "YVU9"}}, 0, yuv(8, 8, 4, 4),
         planarYuv, "VU"},
        {ft::YUVHYBRID_NV12, {{FourCC, "NV12"}, {GStreamer, "NV12"}, {FFmpeg, "nv12"}}, 0,
         yuv(8, 6, 2, 2), semiPlanar, "UV"},
        // RGB in little-endian words (FFmpeg: "(msb)1X 5R 5G 5B(lsb)" and so on;
        // V4L2 'RGBP' is RGB565 with red in the high bits of the word)
        {ft::RGB16_555, {{FFmpeg, "rgb555le"}}, 0, rgb(5, 3, 5, 5, 5), packedWord,
         "x1 R5 G5 B5", 8},
        {ft::RGB16_565, {{FourCC, "RGBP"}, {FFmpeg, "rgb565le"}}, 0, rgb(5, 3, 5, 6, 5),
         packedWord, "R5 G6 B5", 8},
        {ft::RGB16_444, {{FFmpeg, "rgb444le"}}, 0, rgb(5, 3, 4, 4, 4), packedWord,
         "x4 R4 G4 B4", 8},
        {ft::RGB16_X2R10G10B10, {{FFmpeg, "x2rgb10le"}}, 0, rgb(5, 3, 10, 10, 10), packedWord,
         "x2 R10 G10 B10"},
        {ft::RGB16_X2B10G10R10, {{FFmpeg, "x2bgr10le"}}, 0, rgb(5, 3, 10, 10, 10), packedWord,
         "x2 B10 G10 R10"},
    };
    // clang-format on
    return cases;
}

std::uint32_t fourccValue(std::string_view text) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

class ExactName : public ::testing::TestWithParam<ExactCase> {};

// The name finds the code by every route, and a picture written by the
// convention's rules comes back as the same picture.
TEST_P(ExactName, FindsTheCodeAndItsPictureComesBack) {
    const ExactCase& c = GetParam();
    SCOPED_TRACE(describe(c));
    for (const StdName& n : c.names) {
        SCOPED_TRACE(n.name);
        const FormatDescription* byName = qovaframekit::parseFormat(n.name);
        ASSERT_NE(byName, nullptr);
        EXPECT_EQ(byName->code, c.code);
        EXPECT_EQ(qovaframekit::findFormatByStandardName(n.name), byName);
        EXPECT_EQ(qovaframekit::findNearFormat(n.name, nullptr), nullptr);
        if (n.convention == FourCC) {
            EXPECT_EQ(qovaframekit::findFormatByFourcc(n.name), byName);
            EXPECT_EQ(qovaframekit::findFormatByFourcc(fourccValue(n.name)), byName);
        }
    }
    if (c.pfncValue != 0) {
        const FormatDescription* byValue = qovaframekit::findFormatByPfnc(c.pfncValue);
        ASSERT_NE(byValue, nullptr);
        EXPECT_EQ(byValue->code, c.code);
    }

    const Scene& s = c.scene;
    const Bytes raw = c.encode(s, c.arg);
    auto frame = qfk_test::holdFrame(static_cast<std::uint32_t>(c.code), s.width, s.height);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->getDataSize(), raw.size());
    frame->copyDataIn(raw.data());

    const int bands = s.kind == Kind::Gray || s.kind == Kind::Bayer ? 1 : 3;
    const int own = s.kind == Kind::Rgb ? CS_RGB : s.kind == Kind::Ycbcr ? CS_YCBCR : CS_GRAYSCALE;
    const Delivered got = deliver(*frame, own);
    ASSERT_EQ(got.bands, bands);
    ASSERT_EQ(got.samples.size(), std::size_t(s.width) * s.height * bands);
    int wrong = 0;
    for (int b = 0; b < bands; ++b)
        for (int x = 0; x < s.width; ++x)
            for (int y = 0; y < s.height; ++y) {
                const int shift = c.deliveredBits == 0 ? 0 : c.deliveredBits - s.bits[b];
                const std::uint32_t want = s.at(b, x, y) << shift;
                const std::uint32_t have =
                    got.samples[std::size_t(y) + std::size_t(s.height) * (x + s.width * b)];
                if (have != want && ++wrong <= 4)
                    ADD_FAILURE() << "band " << b << " (" << x << ", " << y << "): " << have
                                  << ", written " << want;
            }
    EXPECT_EQ(wrong, 0);

    if (s.kind == Kind::Bayer) {
        // The pattern: a flat colour comes back from the demosaic as itself.
        const Delivered colour = deliver(*frame, CS_RGB);
        ASSERT_EQ(colour.bands, 3);
        for (int b = 0; b < 3; ++b)
            for (int x = 2; x < s.width - 2; ++x)
                for (int y = 2; y < s.height - 2; ++y)
                    ASSERT_EQ(
                        colour.samples[std::size_t(y) + std::size_t(s.height) * (x + s.width * b)],
                        s.flat(b))
                        << "band " << b << " (" << x << ", " << y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Conventions, ExactName, ::testing::ValuesIn(exactCases()),
                         [](const ::testing::TestParamInfo<ExactCase>& info) {
                             return std::string(qovaframekit::findFormat(info.param.code)->name);
                         });

// The library's exact names are the ones tested above, no more and no
// fewer: a mapping cannot be added without its picture test.
TEST(FormatNames, EveryExactNameIsTested) {
    std::set<std::pair<std::string, std::int32_t>> library, tested;
    for (const qovaframekit::FormatNames& row : qovaframekit::allFormatNames()) {
        for (const char* name : {row.pfnc, row.fourcc[0], row.fourcc[1], row.gstreamer, row.ffmpeg})
            if (name != nullptr) library.emplace(name, row.code);
    }
    for (const ExactCase& c : exactCases())
        for (const StdName& n : c.names) tested.emplace(n.name, c.code);
    EXPECT_EQ(library, tested);
}

// Table integrity seen from outside: each row's code is a registry code,
// in registry order, and findFormatNames gives the row back; PFNC values and
// FourCCs round-trip to the row.
TEST(FormatNames, RowsRoundTrip) {
    const auto formats = qovaframekit::allFormats();
    std::size_t lastIndex = 0;
    bool first = true;
    for (const qovaframekit::FormatNames& row : qovaframekit::allFormatNames()) {
        const FormatDescription* format = qovaframekit::findFormat(row.code);
        ASSERT_NE(format, nullptr) << std::hex << row.code;
        SCOPED_TRACE(format->name);
        const auto index = static_cast<std::size_t>(format - formats.data());
        if (!first) {
            EXPECT_GT(index, lastIndex);
        }
        first = false;
        lastIndex = index;
        EXPECT_EQ(qovaframekit::findFormatNames(row.code), &row);
        if (row.pfnc != nullptr) {
            EXPECT_EQ(qovaframekit::findFormatByPfnc(row.pfncValue), format);
        }
        for (const char* fourcc : row.fourcc)
            if (fourcc != nullptr) {
                EXPECT_EQ(qovaframekit::findFormatByFourcc(fourccValue(fourcc)), format);
                EXPECT_EQ(qovaframekit::findFormatByFourcc(fourcc), format);
            }
    }
    // The ignored bits of a parametrised code are ignored here too.
    EXPECT_EQ(qovaframekit::findFormatNames(0x01AB0000),
              qovaframekit::findFormatNames(ft::RGB24_RGB8));
    EXPECT_EQ(qovaframekit::findFormatNames(ft::YUVHYBRID_YYC), nullptr);
    EXPECT_EQ(qovaframekit::findFormatNames(0x12345678), nullptr);
}

// The case rules and the edges of the text look-ups.
TEST(FormatNames, CaseRulesAndMalformedText) {
    struct Probe {
        const char* text;
        std::int32_t code;  // 0: refused
    };
    const Probe probes[] = {
        {"Mono8", ft::MONO8_TOPDOWN},
        {"mono8", 0},  // PFNC as published
        {"MONO8", 0},
        {"GREY", ft::MONO8_TOPDOWN},
        {"grey", 0},
        {"Y16", ft::MONO16_LE_TOPDOWN},  // padded
        {"Y16 ", ft::MONO16_LE_TOPDOWN},
        {"Y16  ", 0},
        {"GRAY16_LE", ft::MONO16_LE_TOPDOWN},
        {"gray16_le", 0},
        {"BGRx", ft::RGB24_BGRX8},
        {"BGRX", 0},
        {"gray12le", ft::MONO12_LE_TOPDOWN},
        {"GRAY12LE", 0},
        {"bayer_rggb8", ft::BAYER8_RGGB},
        {"", 0},
        // enumerator names keep working in any case
        {"mono12_packed", ft::MONO12_PACKED},
        {"0x11010019", ft::MONO12_PACKED},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.text);
        const FormatDescription* f = qovaframekit::parseFormat(p.text);
        if (p.code == 0)
            EXPECT_EQ(f, nullptr);
        else {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->code, p.code);
        }
    }
    EXPECT_EQ(qovaframekit::findFormatByStandardName(nullptr), nullptr);
    EXPECT_EQ(qovaframekit::findFormatByFourcc(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(qovaframekit::findFormatByFourcc(""), nullptr);
    EXPECT_EQ(qovaframekit::findFormatByFourcc("YUYV2"), nullptr);
    EXPECT_EQ(qovaframekit::findFormatByFourcc(0u), nullptr);
    EXPECT_EQ(qovaframekit::findFormatByPfnc(0u), nullptr);
    EXPECT_EQ(qovaframekit::findNearFormat(nullptr, nullptr), nullptr);
    // No standard name is shadowed by an enumerator name of another code.
    for (const qovaframekit::FormatNames& row : qovaframekit::allFormatNames())
        for (const char* name : {row.pfnc, row.fourcc[0], row.fourcc[1], row.gstreamer, row.ffmpeg})
            if (name != nullptr) {
                EXPECT_EQ(qovaframekit::parseFormat(name)->code, row.code) << name;
            }
}

// ---------------------------------------------------------------------------
// Near names

struct NearCase {
    const char* name;
    ft::FRAMETYPE near;
    std::uint32_t pfncValue;  // the near name's own PFNC value, 0 for none
    const char* mentions;     // a word the difference must contain
};

const NearCase kNearCases[] = {
    {"Mono12p", ft::MONO12_PACKED, 0x010C0047, "least significant"},
    {"Mono10p", ft::MONO10_PACKED, 0x010A0046, "least significant"},
    {"BayerRG12p", ft::BAYER12_PACKED_RGGB, 0x010C0059, "least significant"},
    {"BayerGR10p", ft::BAYER10_PACKED_GRBG, 0x010A0056, "least significant"},
    {"pRCC", ft::BAYER12_PACKED_RGGB, 0, "nibbles"},
    {"pBCC", ft::BAYER12_PACKED_BGGR, 0, "nibbles"},
    {"RGBa8", ft::RGB24_RGBX8, 0, "alpha"},
    {"bgra", ft::RGB24_BGRX8, 0, "alpha"},
    {"argb", ft::RGB24_XRGB8, 0, "alpha"},
    {"gbrp", ft::RGB24PLANAR_8, 0, "G, B, R"},
    {"bgr565le", ft::RGB16_565, 0, "blue"},
    {"rgb565be", ft::RGB16_565, 0, "high byte first"},
    {"NV21", ft::YUVHYBRID_NV12, 0, "Cr Cb"},
    {"nv21", ft::YUVHYBRID_NV12, 0, "Cr Cb"},
    {"yuv410p", ft::YUVPLANAR_YVU9, 0, "U plane before V"},
    {"yuvj420p", ft::YUVPLANAR_I420, 0, "full range"},
};

TEST(FormatNames, NearNamesAreRefusedWithTheirDifference) {
    for (const NearCase& c : kNearCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qovaframekit::parseFormat(c.name), nullptr);
        EXPECT_EQ(qovaframekit::findFormatByStandardName(c.name), nullptr);
        EXPECT_EQ(qovaframekit::findFormatByFourcc(c.name), nullptr);
        if (c.pfncValue != 0) {
            EXPECT_EQ(qovaframekit::findFormatByPfnc(c.pfncValue), nullptr);
        }
        const qovaframekit::NearName* entry = nullptr;
        const FormatDescription* near = qovaframekit::findNearFormat(c.name, &entry);
        ASSERT_NE(near, nullptr);
        EXPECT_EQ(near->code, c.near);
        ASSERT_NE(entry, nullptr);
        const std::string difference = entry->difference;
        EXPECT_NE(difference.find(near->name), std::string::npos) << difference;
        EXPECT_NE(difference.find(c.mentions), std::string::npos) << difference;
    }
    // Every near name of the table is refused the same way.
    for (const qovaframekit::FormatNames& row : qovaframekit::allFormatNames())
        for (const qovaframekit::NearName& n : row.near) {
            EXPECT_EQ(qovaframekit::parseFormat(n.name), nullptr) << n.name;
            EXPECT_NE(std::string(n.difference).find(qovaframekit::findFormat(row.code)->name),
                      std::string::npos)
                << n.difference;
        }
}

// PFNC Mono12p streams the bits least significant first: pixel 0's bits
// 7..0 in byte 0, its bits 11..8 in the low nibble of byte 1, pixel 1's
// bits 3..0 in the high nibble and its bits 11..4 in byte 2.
Bytes mono12p(const Scene& s, const char*) {
    Bytes out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; x += 2) {
            const std::uint32_t p0 = s.at(0, x, y), p1 = s.at(0, x + 1, y);
            out.push_back(static_cast<unsigned char>(p0));
            out.push_back(static_cast<unsigned char>((p0 >> 8) | (p1 & 0xF) << 4));
            out.push_back(static_cast<unsigned char>(p1 >> 4));
        }
    return out;
}

// A near name's layout really is another one: its picture, read by the
// near code, does not come back.
TEST(FormatNames, NearLayoutsGiveAnotherPicture) {
    struct Case {
        const char* name;
        ft::FRAMETYPE code;
        Scene scene;
        Encoder encode;
        const char* arg;
    };
    const Case cases[] = {
        {"Mono12p", ft::MONO12_PACKED, gray(6, 3, 12), mono12p, ""},
        {"gbrp", ft::RGB24PLANAR_8, rgb(5, 3, 8, 8, 8), planarRgb, "8"},  // planes G, B, R
        {"nv21", ft::YUVHYBRID_NV12, yuv(8, 6, 2, 2), semiPlanar, "VU"},
        {"yuv410p", ft::YUVPLANAR_YVU9, yuv(8, 8, 4, 4), planarYuv, "UV"},
        {"bgr565le", ft::RGB16_565, rgb(5, 3, 5, 6, 5), packedWord, "B5 G6 R5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(qovaframekit::findNearFormat(c.name, nullptr)->code, c.code);
        const Scene& s = c.scene;
        Bytes raw = c.encode(s, c.arg);
        if (std::string_view(c.name) == "gbrp") {
            // gbrp: the same planes stored G, B, R.
            const std::size_t plane = std::size_t(s.width) * s.height;
            Bytes reordered(raw.begin() + plane, raw.end());
            reordered.insert(reordered.end(), raw.begin(), raw.begin() + plane);
            raw = reordered;
        }
        auto frame = qfk_test::holdFrame(static_cast<std::uint32_t>(c.code), s.width, s.height);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->getDataSize(), raw.size());
        frame->copyDataIn(raw.data());
        const int bands = s.kind == Kind::Gray ? 1 : 3;
        const int own = s.kind == Kind::Rgb     ? CS_RGB
                        : s.kind == Kind::Ycbcr ? CS_YCBCR
                                                : CS_GRAYSCALE;
        const Delivered got = deliver(*frame, own);
        ASSERT_EQ(got.samples.size(), std::size_t(s.width) * s.height * bands);
        const int deliveredBits = std::string_view(c.name) == "bgr565le" ? 8 : 0;
        int differing = 0;
        for (int b = 0; b < bands; ++b)
            for (int x = 0; x < s.width; ++x)
                for (int y = 0; y < s.height; ++y) {
                    const int shift = deliveredBits == 0 ? 0 : deliveredBits - s.bits[b];
                    differing +=
                        got.samples[std::size_t(y) + std::size_t(s.height) * (x + s.width * b)] !=
                        (s.at(b, x, y) << shift);
                }
        EXPECT_GT(differing, 0);
    }
}

// ---------------------------------------------------------------------------
// What a 12-bit sample becomes in each of the eight sample types, as the
// public header and the README state it.

TEST(FormatNames, TwelveBitSampleInEveryDataType) {
    const std::uint16_t values[] = {0, 1, 0x7FF, 0x800, 0xABC, 0xFFF};
    const int w = static_cast<int>(std::size(values));
    Bytes raw;
    for (const std::uint16_t v : values) put16le(raw, v);
    auto frame = qfk_test::holdFrame(ft::MONO12_LE_TOPDOWN, w, 1);
    ASSERT_NE(frame, nullptr);
    frame->copyDataIn(raw.data());

    for (int type = qovaframekit::DT_UINT8; type <= qovaframekit::DT_DOUBLE; ++type) {
        SCOPED_TRACE(type);
        qfk_test::VectorAllocator allocator;
        FrameDims dims{};
        FrameDims* record = &dims;
        void* result = nullptr;
        frame->getReturnedData(&result, &record, CS_GRAYSCALE, &type, 0, &allocator);
        ASSERT_NE(result, nullptr);
        for (int i = 0; i < w; ++i) {
            const std::int64_t v = values[i];
            const auto* p = static_cast<const unsigned char*>(result);
            switch (type) {
                case qovaframekit::DT_UINT8:
                    EXPECT_EQ(p[i], v >> 4);
                    break;
                case qovaframekit::DT_INT8:
                    EXPECT_EQ(reinterpret_cast<const std::int8_t*>(p)[i], (v >> 4) - 128);
                    break;
                case qovaframekit::DT_UINT16:
                    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(p)[i], v);
                    break;
                case qovaframekit::DT_INT16:
                    EXPECT_EQ(reinterpret_cast<const std::int16_t*>(p)[i], (v << 4) - 32768);
                    break;
                case qovaframekit::DT_UINT32:
                    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(p)[i], v << 20);
                    break;
                case qovaframekit::DT_INT32:
                    EXPECT_EQ(reinterpret_cast<const std::int32_t*>(p)[i],
                              (v << 20) - (std::int64_t{1} << 31));
                    break;
                case qovaframekit::DT_SINGLE:
                    EXPECT_EQ(reinterpret_cast<const float*>(p)[i], static_cast<float>(v) / 4096);
                    break;
                case qovaframekit::DT_DOUBLE:
                    EXPECT_EQ(reinterpret_cast<const double*>(p)[i], static_cast<double>(v) / 4096);
                    break;
            }
        }
        allocator.release(result);
    }
}

// The conversion figures of the documents: white RGB gives gray 254, a
// YCbCr frame's gray is its studio-range Y, and gray 0 and 255 become Y 16
// and 235.
TEST(FormatNames, ConversionFiguresOfTheDocuments) {
    const unsigned char white[3] = {255, 255, 255};
    auto rgbFrame = qfk_test::holdFrame(ft::RGB24_RGB8, 1, 1);
    ASSERT_NE(rgbFrame, nullptr);
    rgbFrame->copyDataIn(white);
    const Delivered gray = deliver(*rgbFrame, CS_GRAYSCALE);
    ASSERT_EQ(gray.samples.size(), 1u);
    EXPECT_EQ(gray.samples[0], 254u);

    const unsigned char uyvy[4] = {128, 16, 128, 235};  // U Y0 V Y1: black, white
    auto yuvFrame = qfk_test::holdFrame(ft::YUVPACKED_UYVY, 2, 1);
    ASSERT_NE(yuvFrame, nullptr);
    yuvFrame->copyDataIn(uyvy);
    const Delivered luma = deliver(*yuvFrame, CS_GRAYSCALE);
    ASSERT_EQ(luma.samples, (std::vector<std::uint32_t>{16, 235}));
    const Delivered colour = deliver(*yuvFrame, CS_RGB);
    ASSERT_EQ(colour.samples, (std::vector<std::uint32_t>{0, 255, 0, 255, 0, 255}));

    const unsigned char grays[2] = {0, 255};
    auto monoFrame = qfk_test::holdFrame(ft::MONO8_TOPDOWN, 2, 1);
    ASSERT_NE(monoFrame, nullptr);
    monoFrame->copyDataIn(grays);
    const Delivered ycbcr = deliver(*monoFrame, CS_YCBCR);
    ASSERT_EQ(ycbcr.samples, (std::vector<std::uint32_t>{16, 235, 128, 128, 128, 128}));
}

}  // namespace
