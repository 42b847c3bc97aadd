// RGB frames with whole-byte samples.
//
// RGB24Frame stores interleaved pixels exactly as the camera sent them:
// 3 or 4 bytes of 8-bit samples (RGB or BGR, with or without a pad byte X)
// or 6 bytes of 16-, 12- or 10-bit samples in either channel order and byte
// order, rows top-down or bottom-up. RGB24Planar stores three planes R, G,
// B of 1- or 2-byte samples, rows top-down. Both deliver column-major R, G,
// B planes with little-endian samples and the top image row first; color
// and sample-type conversion happen later in the pipeline and never see
// these layouts. Row-major delivery (fillWorkingBufferFrom with rowMajor
// != 0) copies the 10-, 12- and 14-bit layouts like the 16-bit ones: three
// 2-byte samples per pixel as stored. Both treat working buffer lists,
// negative extents and unknown layout indexes alike (see RGB24Frame).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/rgb_blocking.h"
#include "color/rgb_frame_body.h"
#include "core/format_table.h"
#include "core/qova_frame.h"
#include "platform/simd.h"
#include "qovaframekit/frame_types.h"

namespace qovaframekit::color {

// ---------------------------------------------------------------------------
// Interleaved layouts, indexed by the low byte of the frame type code, read
// from the registry rows (core/format_table.h, which checks them).

/// Byte within the pixel that holds each channel's least and most
/// significant byte; for 1-byte samples both name the same byte.
struct ChannelBytes {
    int rLsb, rMsb, gLsb, gMsb, bLsb, bMsb;
};

struct Rgb24Layout {
    int layout;                  // equals the row's index
    frametypes::FRAMETYPE code;  // top-down code; bottom-up is code + 0x100
    int pixelBytes;
    int bitsPerSample;
    int sampleBytes;
    bool isSigned;
    ChannelBytes bytes;
    // Preview: BGR8 and BGRX8 rows are already DIB rows (24- and 32-bit)
    // and are copied; every other layout writes B, G, R bytes, each the top
    // eight bits of the sample, (sample >> (bits - 8)) & 0xFF, plus 128
    // (mod 256) for signed samples so that 0 is mid-grey. For 8- and 16-bit
    // samples that is the most significant byte.
    int dibBitCount;
    bool previewRowCopy;

    /// Byte of channel c (0 R, 1 G, 2 B) with significance k (0 = least).
    constexpr int byteOf(int channel, int significance) const {
        const int lsb[3] = {bytes.rLsb, bytes.gLsb, bytes.bLsb};
        const int msb[3] = {bytes.rMsb, bytes.gMsb, bytes.bMsb};
        return significance == sampleBytes - 1 ? msb[channel] : lsb[channel];
    }
    constexpr int msbOf(int channel) const { return byteOf(channel, sampleBytes - 1); }
    constexpr int dataType() const {
        if (sampleBytes == 1) return DT_UINT8;
        return isSigned ? DT_INT16 : DT_UINT16;
    }
};

namespace rgb24 {
/// The interleaved layout of a registry row.
constexpr Rgb24Layout fromRow(const FormatDescription& f) {
    const PixelLayout& p = f.layout;
    return {static_cast<int>(registry::layoutIndex(f)),
            f.code,
            f.unitBytes,
            f.bitsPerSample,
            p.sampleBytes,
            p.signedSamples,
            {p.lsbByte[0], p.msbByte[0], p.lsbByte[1], p.msbByte[1], p.lsbByte[2], p.msbByte[2]},
            p.dibBitCount,
            p.previewRowCopy};
}

/// Layout i is the top-down RgbInterleaved row with low byte i.
inline constexpr auto layouts = registry::familyLayouts<FormatFamily::RgbInterleaved>(fromRow);
}  // namespace rgb24

// ---------------------------------------------------------------------------
// Planar layouts, indexed by the low byte of the frame type code, read from
// the registry rows.

struct Rgb24PlanarLayout {
    int layout;
    frametypes::FRAMETYPE code;
    int sampleBytes;
    int bitsPerSample;
    bool bigEndian;
    bool isSigned;

    constexpr int dataType() const {
        if (sampleBytes == 1) return isSigned ? DT_INT8 : DT_UINT8;
        return isSigned ? DT_INT16 : DT_UINT16;
    }
};

namespace rgb24planar {
/// The planar layout of a registry row (planes R, G, B in that order).
constexpr Rgb24PlanarLayout fromRow(const FormatDescription& f) {
    return {static_cast<int>(registry::layoutIndex(f)),
            f.code,
            f.layout.sampleBytes,
            f.bitsPerSample,
            f.byteOrder == ByteOrder::BigEndian,
            f.layout.signedSamples};
}

inline constexpr auto layouts = registry::familyLayouts<FormatFamily::RgbPlanar>(fromRow);
}  // namespace rgb24planar

// ---------------------------------------------------------------------------
// The delivery kernels, free so that tests can run each path on its own.

/// An interleaved raw image: `height` stored rows of width * pixelBytes
/// bytes; stored row 0 is the bottom image row when `bottomUp`.
struct InterleavedImage {
    const unsigned char* pixels;
    int width;
    int height;
    bool bottomUp;
};

/// The fast deliveries take the kernels of a KernelSet. Scalar: the loops
/// specialised per layout in plain C++. Sse2 and Sse41: the SSE2 kernels
/// where a layout has them, the scalar loops elsewhere and for the edges.
/// Avx2: also the AVX2 strips of the 8-bit interleaved layouts. The caller
/// passes a set the CPU runs (simd::kernelSet(), or a narrower one).
using qovaframekit::simd::KernelSet;

/// The plain reference: every pixel, channel and byte through the table
/// row at run time, column by column.
void deliverRgb24Scalar(const Rgb24Layout& layout, const InterleavedImage& image,
                        const PlaneTargets& targets);

/// The fast delivery: a loop specialised for the layout, chosen once per
/// call, walking the blocks of `blocking`. Same output as the reference.
void deliverRgb24Fast(int layoutIndex, const InterleavedImage& image, const PlaneTargets& targets,
                      const ColorBlocking& blocking, KernelSet set);

/// Row-major delivery into `destination`: R, G, B per pixel (3 bytes, or
/// three 2-byte samples as stored), rows top-down.
void deliverRgb24RowMajor(const Rgb24Layout& layout, const InterleavedImage& image,
                          unsigned char* destination);

/// Three top-down planes R, G, B of width x height samples each.
struct PlanarImage {
    const unsigned char* pixels;
    int width;
    int height;
};

void deliverRgb24PlanarScalar(const Rgb24PlanarLayout& layout, const PlanarImage& image,
                              const PlaneTargets& targets);
void deliverRgb24PlanarFast(int layoutIndex, const PlanarImage& image, const PlaneTargets& targets,
                            const ColorBlocking& blocking, KernelSet set);

/// Row-major delivery of the planar layouts: R, G, B per pixel, each
/// sample as stored, rows top-down.
void deliverRgb24PlanarRowMajor(const Rgb24PlanarLayout& layout, const PlanarImage& image,
                                unsigned char* destination);

// ---------------------------------------------------------------------------
// The shapes of the two families for the frame bodies (rgb_frame_body.h).

/// What the shapes of whole stored pixels, top-down or bottom-up, share.
struct InterleavedShape {
    using Image = InterleavedImage;
    static Image image(const unsigned char* pixels, int width, int height, bool bottomUp) {
        return {pixels, width, height, bottomUp};
    }
};

/// Unsigned 8-bit or 16-bit samples interleaved in pixels of 3 to 6 bytes.
struct Rgb24Shape : InterleavedShape {
    using Row = Rgb24Layout;
    static constexpr const auto& table = rgb24::layouts;
    static constexpr const char* kNoSuchLayout = "RGB24Frame: no such layout";
    static constexpr auto deliverScalar = &deliverRgb24Scalar;
    static constexpr auto deliverFast = &deliverRgb24Fast;
    static constexpr bool kRowMajor = true;
    static constexpr auto deliverRowMajor = &deliverRgb24RowMajor;

    static int sampleBytes(const Row& row) { return row.sampleBytes; }
    static int pixelBytes(const Row& row) { return row.pixelBytes; }
    static int dibBitCount(const Row& row) { return row.dibBitCount; }
    static bool previewRowCopy(const Row& row) { return row.previewRowCopy; }
    /// B, G, R bytes of each pixel of a stored row: see Rgb24Layout.
    static void previewRow(const Row& row, const unsigned char* stored, unsigned char* out,
                           std::int64_t width);
};

/// Three top-down planes of 1- or 2-byte samples.
struct Rgb24PlanarShape {
    using Row = Rgb24PlanarLayout;
    using Image = PlanarImage;
    static constexpr const auto& table = rgb24planar::layouts;
    static constexpr const char* kNoSuchLayout = "RGB24Planar: no such layout";
    static constexpr auto deliverScalar = &deliverRgb24PlanarScalar;
    static constexpr auto deliverFast = &deliverRgb24PlanarFast;
    static constexpr bool kRowMajor = true;
    static constexpr auto deliverRowMajor = &deliverRgb24PlanarRowMajor;

    static int sampleBytes(const Row& row) { return row.sampleBytes; }
    static int dibBitCount(const Row&) { return 24; }
    static Image image(const unsigned char* pixels, int width, int height, bool /*bottomUp*/) {
        return {pixels, width, height};
    }
};

extern template class RgbFrameBody<Rgb24Shape>;
extern template class InterleavedFrameBody<Rgb24Shape>;
extern template class RgbFrameBody<Rgb24PlanarShape>;

}  // namespace qovaframekit::color

/// Interleaved RGB pixels, layouts 0..17 of family 0x01 (see the table
/// above); rows top-down or bottom-up.
///
/// Row-major delivery writes R, G, B per pixel for every layout; whether
/// the stored channel order is reversed is decided by the channel
/// positions, not by the byte order inside a sample, so RGB24_RGB16_BE
/// comes out R, G, B (samples in their stored byte order) just as
/// RGB24_BGR16_BE does.
///
/// Like RGB24Planar: a working buffer list with one or two elements
/// receives the three planes one after another in element 0; three or more
/// elements take one plane each; an empty list receives nothing. Negative
/// widths or heights are taken as 0 (an empty frame); a layout index
/// without a table row makes the constructor throw std::invalid_argument
/// (the factory never passes one).
class RGB24Frame
    : public qovaframekit::color::InterleavedFrameBody<qovaframekit::color::Rgb24Shape> {
public:
    RGB24Frame(int width, int height, int layout, bool bottomUp)
        : InterleavedFrameBody(width, height, layout, bottomUp) {}
};

/// Three planes R, G, B, layouts 0..8 of family 0x02; rows top-down.
class RGB24Planar
    : public qovaframekit::color::RgbFrameBody<qovaframekit::color::Rgb24PlanarShape> {
public:
    RGB24Planar(int width, int height, int layout);

    void writeDIB(qovaframekit::BitmapInfoHeader* header, unsigned char* pixels) override;

private:
    void copyRegion(const void* source, int sourceWidth, int sourceHeight, int left,
                    int top) override;
};
