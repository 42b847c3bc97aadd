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
#include "core/qova_frame.h"
#include "platform/simd.h"
#include "qovaframekit/frame_types.h"

namespace qovaframekit::color {

// ---------------------------------------------------------------------------
// Interleaved layouts, indexed by the low byte of the frame type code.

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
using enum frametypes::FRAMETYPE;
// clang-format off
inline constexpr std::array<Rgb24Layout, 18> layouts = {{
    //    code              px bits sb signed  R lsb msb  G lsb msb  B lsb msb   dib  row copy
    {0,  RGB24_RGB8,        3,  8, 1, false, {0, 0, 1, 1, 2, 2}, 24, false},
    {1,  RGB24_BGR8,        3,  8, 1, false, {2, 2, 1, 1, 0, 0}, 24, true },
    {2,  RGB24_RGBX8,       4,  8, 1, false, {0, 0, 1, 1, 2, 2}, 24, false},
    {3,  RGB24_BGRX8,       4,  8, 1, false, {2, 2, 1, 1, 0, 0}, 32, true },
    {4,  RGB24_XRGB8,       4,  8, 1, false, {1, 1, 2, 2, 3, 3}, 24, false},
    {5,  RGB24_XBGR8,       4,  8, 1, false, {3, 3, 2, 2, 1, 1}, 24, false},
    {6,  RGB24_RGB16_LE,    6, 16, 2, false, {0, 1, 2, 3, 4, 5}, 24, false},
    {7,  RGB24_BGR16_LE,    6, 16, 2, false, {4, 5, 2, 3, 0, 1}, 24, false},
    {8,  RGB24_RGB16_BE,    6, 16, 2, false, {1, 0, 3, 2, 5, 4}, 24, false},
    {9,  RGB24_BGR16_BE,    6, 16, 2, false, {5, 4, 3, 2, 1, 0}, 24, false},
    {10, RGB24_RGB16S_LE,   6, 16, 2, true,  {0, 1, 2, 3, 4, 5}, 24, false},
    {11, RGB24_BGR16S_LE,   6, 16, 2, true,  {4, 5, 2, 3, 0, 1}, 24, false},
    {12, RGB24_RGB16S_BE,   6, 16, 2, true,  {1, 0, 3, 2, 5, 4}, 24, false},
    {13, RGB24_BGR16S_BE,   6, 16, 2, true,  {5, 4, 3, 2, 1, 0}, 24, false},
    {14, RGB24_RGB10_LE,    6, 10, 2, false, {0, 1, 2, 3, 4, 5}, 24, false},
    {15, RGB24_BGR10_LE,    6, 10, 2, false, {4, 5, 2, 3, 0, 1}, 24, false},
    {16, RGB24_RGB12_LE,    6, 12, 2, false, {0, 1, 2, 3, 4, 5}, 24, false},
    {17, RGB24_BGR12_LE,    6, 12, 2, false, {4, 5, 2, 3, 0, 1}, 24, false},
}};
// clang-format on

constexpr bool checkLayouts() {
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const Rgb24Layout& l = layouts[i];
        if (l.layout != static_cast<int>(i) || (l.code & 0xFF) != static_cast<int>(i)) return false;
        // the depth fits the sample, three samples fit the pixel
        if (l.bitsPerSample > 8 * l.sampleBytes || l.bitsPerSample <= 8 * (l.sampleBytes - 1))
            return false;
        if (3 * l.sampleBytes > l.pixelBytes) return false;
        bool used[8] = {};
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < l.sampleBytes; ++k) {
                const int b = l.byteOf(c, k);
                if (b < 0 || b >= l.pixelBytes || used[b]) return false;  // inside, no overlap
                used[b] = true;
            }
            // the bytes of a 2-byte sample are neighbours
            if (l.sampleBytes == 2) {
                const int d = l.byteOf(c, 1) - l.byteOf(c, 0);
                if (d != 1 && d != -1) return false;
            }
        }
        // 1-byte samples name one byte twice
        if (l.sampleBytes == 1 && (l.bytes.rLsb != l.bytes.rMsb || l.bytes.gLsb != l.bytes.gMsb ||
                                   l.bytes.bLsb != l.bytes.bMsb))
            return false;
        // a row copy is only right when the pixel is B, G, R(, X) of the DIB's width
        if (l.previewRowCopy && (l.sampleBytes != 1 || l.bytes.bMsb != 0 || l.bytes.gMsb != 1 ||
                                 l.bytes.rMsb != 2 || l.dibBitCount != 8 * l.pixelBytes))
            return false;
        if (!l.previewRowCopy && l.dibBitCount != 24) return false;
    }
    return true;
}
static_assert(checkLayouts(), "RGB24 layout table: row i must describe layout i consistently");
}  // namespace rgb24

// ---------------------------------------------------------------------------
// Planar layouts, indexed by the low byte of the frame type code.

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
using enum frametypes::FRAMETYPE;
// clang-format off
inline constexpr std::array<Rgb24PlanarLayout, 9> layouts = {{
    //   code                 sb bits  BE     signed
    {0, RGB24PLANAR_8,        1,  8, false, false},
    {1, RGB24PLANAR_16_LE,    2, 16, false, false},
    {2, RGB24PLANAR_16_BE,    2, 16, true,  false},
    {3, RGB24PLANAR_16S_LE,   2, 16, false, true},
    {4, RGB24PLANAR_16S_BE,   2, 16, true,  true},
    {5, RGB24PLANAR_10_LE,    2, 10, false, false},
    {6, RGB24PLANAR_12_LE,    2, 12, false, false},
    {7, RGB24PLANAR_14_LE,    2, 14, false, false},
    {8, RGB24PLANAR_8S,       1,  8, false, true},
}};
// clang-format on

constexpr bool checkLayouts() {
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const Rgb24PlanarLayout& l = layouts[i];
        if (l.layout != static_cast<int>(i) || (l.code & 0xFF) != static_cast<int>(i)) return false;
        if (l.bitsPerSample > 8 * l.sampleBytes || l.bitsPerSample <= 8 * (l.sampleBytes - 1))
            return false;
        if (l.sampleBytes == 1 && l.bigEndian) return false;  // one byte has no order
    }
    return true;
}
static_assert(checkLayouts(), "RGB24 planar layout table: row i must describe layout i");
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
