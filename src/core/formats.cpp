// The format registry: the rows of core/format_table.h checked against the
// frame type enumerators and against themselves when the library is
// compiled, then looked up by code or name. Lookups walk the table and
// sizes follow each row's size rule.
#include "qovaframekit/formats.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/byte_sizes.h"
#include "core/format_table.h"
#include "qovaframekit/format_names.h"

namespace qovaframekit {
namespace {

using enum FormatFamily;
using enum RowOrder;
using enum ByteOrder;
using enum SizeRule;
using namespace colorspaces;

using registry::kFormatCount;
using registry::kFormats;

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

constexpr bool isSignedType(DATATYPE type) {
    return type == DT_INT8 || type == DT_INT16 || type == DT_INT32;
}

constexpr bool isPlanarFamily(FormatFamily family) {
    return family == RgbPlanar || family == YuvPlanar;
}

constexpr bool isYuvFamily(FormatFamily family) {
    return family == YuvPacked || family == YuvPlanar || family == YuvHybrid;
}

// Interleaved RGB: the three samples' bytes lie inside the pixel, none
// read twice; a 2-byte sample is two neighbouring bytes in the row's byte
// order; a DIB row copy needs B, G, R bytes at the DIB's width.
constexpr bool interleavedBytesAreSound(const FormatDescription& f) {
    const PixelLayout& l = f.layout;
    unsigned used = 0;
    for (int c = 0; c < 3; ++c) {
        const int lsb = l.lsbByte[c], msb = l.msbByte[c];
        if (lsb >= f.unitBytes || msb >= f.unitBytes) return false;
        if (l.sampleBytes == 1 && lsb != msb) return false;
        if (l.sampleBytes == 2 && msb - lsb != (f.byteOrder == BigEndian ? -1 : 1)) return false;
        const unsigned bytes = 1u << lsb | 1u << msb;
        if ((used & bytes) != 0) return false;
        used |= bytes;
    }
    if (l.previewRowCopy &&
        (l.sampleBytes != 1 || l.msbByte != std::array<std::uint8_t, 3>{2, 1, 0} ||
         l.dibBitCount != 8 * f.unitBytes))
        return false;
    return l.previewRowCopy || l.dibBitCount == 24;
}

constexpr std::uint32_t bitsOf(BitField field) {
    return field.width == 0 ? 0u : ((std::uint32_t{1} << field.width) - 1) << field.shift;
}

// Packed-pixel RGB: the fields lie inside the word and no bit is read
// twice; a 16-bit word gives 8-bit samples of at most 8 bits a channel, a
// 32-bit word 10-bit samples of exactly that many; the 24-bit preview
// takes each channel's upper 8 bits from its upper field.
constexpr bool packedFieldsAreSound(const FormatDescription& f) {
    const PixelLayout& l = f.layout;
    if (f.unitBytes != 2 && f.unitBytes != 4) return false;
    const int wordBits = 8 * f.unitBytes;
    std::uint32_t used = 0;
    for (int c = 0; c < 3; ++c) {
        const BitField high = l.highBits[c], low = l.lowBits[c];
        if (high.width == 0 || (low.width == 0 && low.shift != 0)) return false;
        // 16-bit words keep each channel in one field (the 5-5-5 preview
        // moves whole fields).
        if (f.unitBytes == 2 && low.width != 0) return false;
        if (high.shift + high.width > wordBits || low.shift + low.width > wordBits) return false;
        if ((used & bitsOf(high)) != 0 || (bitsOf(high) & bitsOf(low)) != 0) return false;
        used |= bitsOf(high) | bitsOf(low);
        const int width = high.width + low.width;
        if (f.unitBytes == 2 ? width > 8 || f.sampleType != DT_UINT8
                             : width != f.bitsPerSample || high.width < 8)
            return false;
    }
    if (l.dibBitCount != (f.unitBytes == 2 ? 16 : 24)) return false;
    // A row copy keeps the word as it is: only right for 5-5-5 words.
    constexpr std::array<BitField, 3> k555{{{10, 5}, {5, 5}, {0, 5}}};
    const bool is555 =
        f.unitBytes == 2 && l.highBits == k555 && l.lowBits == std::array<BitField, 3>{};
    return l.previewRowCopy == is555;
}

// Packed YUV: every offset inside the group, each byte used once, luma
// rising and chroma never falling along the group (the fast delivery walks
// each plane's source bytes left to right), and pixels sharing chroma
// exactly in runs of chromaColumns.
constexpr bool groupOffsetsAreSound(const FormatDescription& f) {
    const PixelLayout& l = f.layout;
    const int pixels = f.unitPixels, columns = l.chromaColumns;
    if (pixels < 1 || pixels > static_cast<int>(l.yByte.size()) || columns < 1 ||
        pixels % columns != 0 || l.chromaRows != 1)
        return false;
    if (f.unitBytes != pixels + 2 * (pixels / columns)) return false;  // no byte left over
    unsigned used = 0;
    for (int p = 0; p < pixels; ++p) {
        const int y = l.yByte[p], cb = l.cbByte[p], cr = l.crByte[p];
        if (y >= f.unitBytes || cb >= f.unitBytes || cr >= f.unitBytes) return false;
        if (y == cb || y == cr || cb == cr || (used & 1u << y) != 0) return false;
        const bool sharesChroma = p % columns != 0;
        if (sharesChroma != (p > 0 && cb == l.cbByte[p - 1])) return false;
        if (sharesChroma != (p > 0 && cr == l.crByte[p - 1])) return false;
        if (!sharesChroma && ((used & 1u << cb) != 0 || (used & 1u << cr) != 0)) return false;
        used |= 1u << y | 1u << cb | 1u << cr;
        if (p > 0 && (y <= l.yByte[p - 1] || cb < l.cbByte[p - 1] || cr < l.crByte[p - 1]))
            return false;
    }
    for (std::size_t p = static_cast<std::size_t>(pixels); p < l.yByte.size(); ++p)
        if (l.yByte[p] != 0 || l.cbByte[p] != 0 || l.crByte[p] != 0) return false;
    return true;
}

// A row's layout fields against its family: each family sets the members
// it reads (see PixelLayout) and leaves the others zero.
constexpr bool layoutIsConsistent(const FormatDescription& f) {
    const PixelLayout& l = f.layout;
    constexpr std::array<std::uint8_t, 3> noBytes{};
    constexpr std::array<std::uint8_t, 8> noGroup{};
    const bool bitFields = f.packedSamples || f.family == RgbPackedPixels;
    // Whole-byte samples as the returned sample type holds them.
    if (l.sampleBytes != (bitFields ? 0 : static_cast<int>(dataTypeBytes(f.sampleType))))
        return false;
    if (l.signedSamples != isSignedType(f.sampleType)) return false;
    if ((f.family == Monochrome || f.family == Bayer) && !f.packedSamples &&
        l.sampleBytes != f.unitBytes)
        return false;
    if (isYuvFamily(f.family) && l.sampleBytes != 1) return false;
    // The preview: 8-bit grey, 24-bit colour, except where the rows say.
    if (f.family == Monochrome && l.dibBitCount != 8) return false;
    if (f.family != Monochrome && f.family != RgbInterleaved && f.family != RgbPackedPixels &&
        l.dibBitCount != 24)
        return false;
    if (l.previewRowCopy && f.family != RgbInterleaved && f.family != RgbPackedPixels) return false;
    if (f.family == RgbInterleaved) {
        if (!interleavedBytesAreSound(f)) return false;
    } else if (l.lsbByte != noBytes || l.msbByte != noBytes) {
        return false;
    }
    if (f.family == RgbPackedPixels) {
        if (!packedFieldsAreSound(f)) return false;
    } else {
        for (int c = 0; c < 3; ++c)
            if (l.highBits[c] != BitField{} || l.lowBits[c] != BitField{}) return false;
    }
    if (f.family == YuvPacked) {
        if (!groupOffsetsAreSound(f)) return false;
    } else if (l.yByte != noGroup || l.cbByte != noGroup || l.crByte != noGroup) {
        return false;
    }
    // Planes: a permutation of 0, 1, 2 with luma first; the RGB planar
    // kernels read R, G, B in that order.
    if (isPlanarFamily(f.family)) {
        if (l.planeOf[0] != 0 || l.planeOf[1] + l.planeOf[2] != 3 || l.planeOf[1] < 1 ||
            l.planeOf[2] < 1)
            return false;
        if (f.family == RgbPlanar && l.planeOf != std::array<std::uint8_t, 3>{0, 1, 2})
            return false;
    } else if (l.planeOf != noBytes) {
        return false;
    }
    // Chroma cells: planes subsampled by the size rule's factor both ways,
    // hybrid lines 2 x 2; no cells outside YUV.
    if (f.family == YuvPlanar && (l.chromaColumns != f.unitPixels || l.chromaRows != f.unitPixels))
        return false;
    if (f.family == YuvHybrid && (l.chromaColumns != 2 || l.chromaRows != 2)) return false;
    if (!isYuvFamily(f.family) && (l.chromaColumns != 0 || l.chromaRows != 0)) return false;
    return true;
}

constexpr bool allLayoutsConsistent() {
    for (const FormatDescription& f : kFormats)
        if (!layoutIsConsistent(f)) return false;
    return true;
}
static_assert(allLayoutsConsistent(), "a row's layout fields disagree with its family or format");

// The parametrised families index their layouts by the code's low byte:
// the top-down rows of a family run 0, 1, 2, ... in table order, and a
// bottom-up row (code + 0x100) repeats its top-down row but for the order.
constexpr bool layoutIndexesAreDense() {
    for (const FormatFamily family :
         {RgbInterleaved, RgbPlanar, YuvPacked, YuvPlanar, RgbPackedPixels, YuvHybrid}) {
        std::size_t next = 0;
        for (const FormatDescription& f : kFormats) {
            if (f.family != family) continue;
            if (f.rowOrder == TopDown) {
                if (registry::layoutIndex(f) != next++) return false;
                continue;
            }
            // Exactly one twin, and it matches in everything but the order.
            int twins = 0;
            for (const FormatDescription& t : kFormats) {
                if (static_cast<std::uint32_t>(t.code) !=
                    static_cast<std::uint32_t>(f.code) - 0x100u)
                    continue;
                ++twins;
                if (t.rowOrder != TopDown || t.family != f.family ||
                    t.bitsPerSample != f.bitsPerSample || t.sampleType != f.sampleType ||
                    t.byteOrder != f.byteOrder || t.unitBytes != f.unitBytes ||
                    t.unitPixels != f.unitPixels || t.sizeRule != f.sizeRule ||
                    t.layout != f.layout)
                    return false;
            }
            if (twins != 1) return false;
        }
        if (next != registry::layoutCount(family)) return false;
    }
    return true;
}
static_assert(layoutIndexesAreDense(), "a family's layouts must be numbered 0, 1, 2, ... in order");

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
