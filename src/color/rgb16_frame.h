// RGB16Frame: RGB pixels packed into one little-endian word, rows top-down
// or bottom-up. The 16-bit words are delivered as 8-bit samples (each
// channel's bits at the top of the byte, low bits zero), the 32-bit words
// as 10-bit values in 16-bit samples.
//
//   RGB16_555      bit 15 . R R R R R G G | G G G B B B B B bit 0 (bit 15 unused)
//   RGB16_565      bit 15 R R R R R G G G | G G G B B B B B bit 0
//   RGB16_444      bit 15 . . . . R R R R | G G G G B B B B bit 0
//   X2R10G10B10    bit 31 x x R(10) G(10) B(10) bit 0; the others name their
//                  fields from the most significant bit down the same way
//   RGB16_RGBL10   byte 0 R9..R2, byte 1 G9..G2, byte 2 B9..B2,
//                  byte 3 R1 R0 G1 G0 B1 B0 x x (bit 31 first)
//   RGB16_LBGR10   byte 0 x x B1 B0 G1 G0 R1 R0 (bit 7 first),
//                  byte 1 B9..B2, byte 2 G9..G2, byte 3 R9..R2
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/rgb24_frame.h"
#include "core/format_table.h"
#include "core/qova_frame.h"
#include "platform/simd.h"

namespace qovaframekit::color {

/// (word & mask) >> shift; a negative shift moves the field left.
struct BitField {
    std::uint32_t mask;
    int shift;
};

constexpr std::uint32_t extract(std::uint32_t word, BitField field) {
    const std::uint32_t bits = word & field.mask;
    return field.shift >= 0 ? bits >> field.shift : bits << -field.shift;
}

/// A channel: its upper bits, plus, in the split layouts, its low bits kept
/// elsewhere in the word (mask 0 when there are none).
struct ChannelBits {
    BitField high;
    BitField low;
};

constexpr std::uint32_t channelValue(std::uint32_t word, ChannelBits channel) {
    return extract(word, channel.high) | extract(word, channel.low);
}

struct Rgb16Layout {
    int layout;                  // equals the row's index
    frametypes::FRAMETYPE code;  // top-down code; bottom-up is code + 0x100
    int wordBytes;
    int bitsPerSample;
    ChannelBits r, g, b;
    // Preview: 16-bit DIB (5-5-5): the three terms added give the DIB word;
    // 24-bit DIB: the terms are the bytes B, G, R, each the channel's upper
    // 8 bits.
    int dibBitCount;
    std::array<BitField, 3> preview;

    /// Bytes of an output sample: 1 (8-bit) for 16-bit words, 2 for 32-bit.
    constexpr int sampleBytes() const { return wordBytes / 2; }
    constexpr int dataType() const { return wordBytes == 2 ? DT_UINT8 : DT_UINT16; }
    /// Stored rows are DIB rows already (5-5-5 words) and are copied.
    bool rowCopy;
    constexpr bool previewRowCopy() const { return rowCopy; }
};

namespace rgb16 {
inline constexpr BitField none{0, 0};

constexpr std::uint32_t maskOf(qovaframekit::BitField field) {
    return field.width == 0 ? 0u : ((std::uint32_t{1} << field.width) - 1) << field.shift;
}

/// A registry channel as extract() reads it: the upper field lands at the
/// top of a `sampleBits`-bit value, the low field right below it.
constexpr ChannelBits channelOf(qovaframekit::BitField high, qovaframekit::BitField low,
                                int sampleBits) {
    const int top = high.shift + high.width;
    const BitField upper{maskOf(high), top - sampleBits};
    if (low.width == 0) return {upper, none};
    return {upper, {maskOf(low), low.shift + high.width + low.width - sampleBits}};
}

/// The preview terms of a row: 24-bit DIBs take each channel's upper 8
/// bits as the bytes B, G, R; 16-bit DIBs move each channel's upper 5 bits
/// (or all of a narrower one) to the top of its 5-5-5 field, channels that
/// move alike sharing one term.
constexpr std::array<BitField, 3> previewOf(const FormatDescription& f) {
    const auto& high = f.layout.highBits;
    std::array<BitField, 3> terms{none, none, none};
    if (f.layout.dibBitCount == 24) {
        for (int c = 0; c < 3; ++c) {
            const qovaframekit::BitField channel = high[2 - c];
            const int shift = channel.shift + channel.width - 8;
            terms[c] = {std::uint32_t{0xFF} << shift, shift};
        }
        return terms;
    }
    int count = 0;
    for (int c = 0; c < 3; ++c) {
        const int bits = high[c].width < 5 ? high[c].width : 5;
        const int top = high[c].shift + high[c].width;
        const BitField term{((std::uint32_t{1} << bits) - 1) << (top - bits), top - (5 * (3 - c))};
        int k = 0;
        while (k < count && terms[k].shift != term.shift) ++k;
        if (k == count) terms[count++] = {0, term.shift};
        terms[k].mask |= term.mask;
    }
    return terms;
}

/// The packed-pixel layout of a registry row: 16-bit words deliver 8-bit
/// samples, 32-bit words samples of bitsPerSample bits.
constexpr Rgb16Layout fromRow(const FormatDescription& f) {
    const PixelLayout& p = f.layout;
    const int sampleBits = f.unitBytes == 2 ? 8 : f.bitsPerSample;
    return {static_cast<int>(registry::layoutIndex(f)),
            f.code,
            f.unitBytes,
            f.bitsPerSample,
            channelOf(p.highBits[0], p.lowBits[0], sampleBits),
            channelOf(p.highBits[1], p.lowBits[1], sampleBits),
            channelOf(p.highBits[2], p.lowBits[2], sampleBits),
            p.dibBitCount,
            previewOf(f),
            p.previewRowCopy};
}

inline constexpr auto layouts = registry::familyLayouts<FormatFamily::RgbPackedPixels>(fromRow);

constexpr bool checkLayouts() {
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const Rgb16Layout& l = layouts[i];
        if (l.layout != static_cast<int>(i) || (l.code & 0xFF) != static_cast<int>(i)) return false;
        if (l.wordBytes != 2 && l.wordBytes != 4) return false;
        const std::uint32_t wordMask = l.wordBytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        const std::uint32_t sampleMax = l.wordBytes == 2 ? 0xFFu : (1u << l.bitsPerSample) - 1;
        if (l.bitsPerSample > 8 * l.sampleBytes()) return false;  // depth fits the sample
        std::uint32_t usedBits = 0;
        for (const ChannelBits& c : {l.r, l.g, l.b}) {
            for (const BitField& f : {c.high, c.low}) {
                if ((f.mask & ~wordMask) != 0) return false;  // inside the word
                if ((f.mask & usedBits) != 0) return false;   // no bit read twice
                usedBits |= f.mask;
                if (f.shift > 31 || f.shift < -31) return false;
            }
            // the two parts land on distinct bits of a value that fits the sample
            if ((extract(wordMask, c.high) & extract(wordMask, c.low)) != 0) return false;
            const std::uint32_t full = channelValue(wordMask, c);
            if (full > sampleMax) return false;
            // 10-bit fields fill the sample's low bits exactly; 16-bit words
            // put their channel at the top of the byte
            if (l.wordBytes == 4 && full != sampleMax) return false;
            if (l.wordBytes == 2 && (full & 0x80u) == 0) return false;
        }
        if (l.dibBitCount != (l.wordBytes == 2 ? 16 : 24)) return false;
        std::uint32_t previewBits = 0;
        for (const BitField& f : l.preview) {
            if ((f.mask & ~wordMask) != 0) return false;
            const std::uint32_t out = extract(wordMask, f);
            if (l.dibBitCount == 24 && f.mask != 0 && out != 0xFFu) return false;  // a full byte
            if (l.dibBitCount == 16 && ((out & previewBits) != 0 || out > 0xFFFFu)) return false;
            previewBits |= out;
        }
    }
    return true;
}
static_assert(checkLayouts(), "RGB16 layout table: row i must describe layout i consistently");
}  // namespace rgb16

/// Packed-pixel raw image: `height` stored rows of `width` words.
using PackedImage = InterleavedImage;

/// The plain reference: the table row read at run time, pixel by pixel,
/// column by column.
void deliverRgb16Scalar(const Rgb16Layout& layout, const PackedImage& image,
                        const PlaneTargets& targets);

/// The fast delivery: a loop specialised for the layout's masks and shifts,
/// chosen once per call, walking the blocks of `blocking`.
void deliverRgb16Fast(int layoutIndex, const PackedImage& image, const PlaneTargets& targets,
                      const ColorBlocking& blocking, KernelSet set);

/// RGB pixels packed into 16- or 32-bit little-endian words.
struct Rgb16Shape : InterleavedShape {
    using Row = Rgb16Layout;
    static constexpr const auto& table = rgb16::layouts;
    static constexpr const char* kNoSuchLayout = "RGB16Frame: no such layout";
    static constexpr auto deliverScalar = &deliverRgb16Scalar;
    static constexpr auto deliverFast = &deliverRgb16Fast;
    static constexpr bool kRowMajor = false;

    static int sampleBytes(const Row& row) { return row.sampleBytes(); }
    static int pixelBytes(const Row& row) { return row.wordBytes; }
    static int dibBitCount(const Row& row) { return row.dibBitCount; }
    static bool previewRowCopy(const Row& row) { return row.previewRowCopy(); }
    /// The preview terms of each word of a stored row: see Rgb16Layout.
    static void previewRow(const Row& row, const unsigned char* stored, unsigned char* out,
                           std::int64_t width);
    /// The same bytes with the vectors of `set` (never Scalar): 8 words a
    /// step for 16-bit DIBs, 4 for 24-bit ones (SSSE3), previewRow for the
    /// rest.
    static void previewRowFast(const Row& row, const unsigned char* stored, unsigned char* out,
                               std::int64_t width, simd::KernelSet set);
};

extern template class RgbFrameBody<Rgb16Shape>;
extern template class InterleavedFrameBody<Rgb16Shape>;

}  // namespace qovaframekit::color

/// RGB pixels packed into 16- or 32-bit words, layouts 0..8 of family 0x05.
///
/// The RGB16_LBGR10 preview writes bytes 1, 2, 3 of the word as B, G, R
/// (each channel's upper 8 bits), mirroring RGB16_RGBL10, rather than
/// leaving the pixel rows unwritten. Every layout, the split ones included,
/// walks the cache blocks when the frame is blocked; the output does not
/// depend on the traversal. fillWorkingBufferFrom is QOVAFrame's (it does
/// nothing). Working buffer lists, negative extents and unknown layout
/// indexes are treated as by RGB24Frame (color/rgb24_frame.h).
class RGB16Frame
    : public qovaframekit::color::InterleavedFrameBody<qovaframekit::color::Rgb16Shape> {
public:
    RGB16Frame(int width, int height, int layout, bool bottomUp)
        : InterleavedFrameBody(width, height, layout, bottomUp) {}
};
