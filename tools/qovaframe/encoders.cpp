#include "encoders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace qovaframe {
namespace {

using qovaframekit::ByteOrder;
using qovaframekit::FormatDescription;
using qovaframekit::FormatFamily;
using qovaframekit::RowOrder;

// Junk in the bytes and bits a layout does not use, so that a reader that
// looks at them shows up in the picture.
constexpr unsigned char kPadByte = 0xA5;

// Values in [0, 1): a float or double sample of 1.0 would be read back as
// 2^t, one past the largest integer sample.
constexpr double kBelowOne = 0.99999994039535522;  // the float just below 1

void putSample(unsigned char* at, std::uint64_t value, int bytes, ByteOrder order) {
    for (int k = 0; k < bytes; ++k) {
        const int significance = order == ByteOrder::BigEndian ? bytes - 1 - k : k;
        at[k] = static_cast<unsigned char>(value >> (8 * significance));
    }
}

std::size_t index(const Scene& scene, int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(scene.width) +
           static_cast<std::size_t>(x);
}

// An unsigned sample q of `bits` bits as the signed layouts store it: the
// range moved down by half, q - 2^(bits-1), in two's complement.
std::uint64_t toSigned(std::uint64_t q, int bits) {
    return q ^ (std::uint64_t{1} << (bits - 1));
}

// Integer samples: `q` of a picture held in `bits` bits.
struct Held {
    std::vector<double>& values;
    int bits;
    void put(std::size_t at, std::uint64_t q) const {
        values[at] = std::ldexp(static_cast<double>(q), -bits);
    }
};

// Two pixels in three bytes, rows rounded up to an even pixel count:
//
//   byte 0          byte 1                    byte 2
//   p0 bits B-1..4  p1 low bits | p0 low bits p1 bits B-1..4   (B = 12)
//
// The 10-bit layout leaves bits 7..6 and 3..2 of the middle byte unused.
void packRows(int bits, int width, int height, const std::function<std::uint64_t(int, int)>& value,
              std::vector<unsigned char>& raw) {
    const int lowBits = bits - 8;
    const std::uint64_t mask = (1u << lowBits) - 1;
    const unsigned char unused = bits == 10 ? 0xCC : 0x00;
    const int pairs = (width + 1) / 2;
    raw.resize(static_cast<std::size_t>(height) * pairs * 3);
    unsigned char* out = raw.data();
    for (int y = 0; y < height; ++y)
        for (int j = 0; j < pairs; ++j, out += 3) {
            const std::uint64_t first = value(2 * j, y);
            const std::uint64_t second = value(std::min(2 * j + 1, width - 1), y);
            out[0] = static_cast<unsigned char>(first >> lowBits);
            out[1] = static_cast<unsigned char>((first & mask) | (second & mask) << 4 | unused);
            out[2] = static_cast<unsigned char>(second >> lowBits);
        }
}

Encoded encodeMonochrome(const FormatDescription& f, const Scene& scene) {
    const int width = scene.width, height = scene.height, bits = f.bitsPerSample;
    Encoded encoded;
    encoded.bands = 1;
    encoded.exact = true;
    encoded.held.assign(index(scene, 0, height), 0.0);
    const Held held{encoded.held, bits};
    if (f.packedSamples) {
        packRows(
            bits, width, height,
            [&](int x, int y) {
                const std::uint64_t q = quantise(scene.gray[index(scene, x, y)], bits);
                held.put(index(scene, x, y), q);
                return q;
            },
            encoded.raw);
        return encoded;
    }
    const int bytes = f.unitBytes;
    encoded.raw.assign(index(scene, 0, height) * static_cast<std::size_t>(bytes), 0);
    for (int y = 0; y < height; ++y) {
        const int storedRow = f.rowOrder == RowOrder::BottomUp ? height - 1 - y : y;
        for (int x = 0; x < width; ++x) {
            const double gray = scene.gray[index(scene, x, y)];
            const std::size_t at = index(scene, x, y);
            std::uint64_t stored = 0;
            if (f.sampleType == qovaframekit::DT_SINGLE) {
                const float value = static_cast<float>(std::min(gray, kBelowOne));
                encoded.held[at] = value;
                stored = std::bit_cast<std::uint32_t>(value);
            } else if (f.sampleType == qovaframekit::DT_DOUBLE) {
                const double value = std::min(gray, kBelowOne);
                encoded.held[at] = value;
                stored = std::bit_cast<std::uint64_t>(value);
            } else {
                const std::uint64_t q = quantise(gray, bits);
                held.put(at, q);
                stored = f.layout.signedSamples ? toSigned(q, bits)
                         : f.invertedSamples    ? 255 - q
                                                : q;
            }
            putSample(&encoded.raw[(static_cast<std::size_t>(storedRow) * width + x) * bytes],
                      stored, bytes, f.byteOrder);
        }
    }
    return encoded;
}

// The filter over pixel (x, y): the row's pattern names the top-left 2 x 2
// cell row by row, e.g. "RGGB":   R G
//                                 G B
int bayerChannel(const FormatDescription& f, int x, int y) {
    const char filter = f.arrangement[(y % 2) * 2 + x % 2];
    return filter == 'R' ? 0 : filter == 'G' ? 1 : 2;
}

Encoded encodeBayer(const FormatDescription& f, const Scene& scene) {
    const int width = scene.width, height = scene.height, bits = f.bitsPerSample;
    const auto mosaic = [&](int x, int y) {
        return quantise(scene.plane(bayerChannel(f, x, y))[index(scene, x, y)], bits);
    };
    Encoded encoded;
    if (f.packedSamples) {
        packRows(bits, width, height, mosaic, encoded.raw);
        return encoded;
    }
    const int bytes = f.unitBytes;
    encoded.raw.resize(index(scene, 0, height) * static_cast<std::size_t>(bytes));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            putSample(&encoded.raw[index(scene, x, y) * bytes], mosaic(x, y), bytes, f.byteOrder);
    return encoded;
}

// Interleaved RGB pixels: the row says which byte of the pixel holds each
// byte of the R, G and B samples; other bytes are pads.
Encoded encodeInterleaved(const FormatDescription& f, const Scene& scene) {
    const qovaframekit::PixelLayout& layout = f.layout;
    const int width = scene.width, height = scene.height, bits = f.bitsPerSample;
    const std::size_t pixelBytes = f.unitBytes;
    Encoded encoded;
    encoded.exact = true;
    encoded.held.assign(3 * index(scene, 0, height), 0.0);
    const Held held{encoded.held, bits};
    encoded.raw.assign(index(scene, 0, height) * pixelBytes, kPadByte);
    for (int y = 0; y < height; ++y) {
        const int storedRow = f.rowOrder == RowOrder::BottomUp ? height - 1 - y : y;
        for (int x = 0; x < width; ++x) {
            unsigned char* pixel =
                &encoded.raw[(static_cast<std::size_t>(storedRow) * width + x) * pixelBytes];
            for (std::size_t band = 0; band < 3; ++band) {
                const std::uint64_t q =
                    quantise(scene.plane(static_cast<int>(band))[index(scene, x, y)], bits);
                held.put((band * height + y) * width + x, q);
                const std::uint64_t stored = layout.signedSamples ? toSigned(q, bits) : q;
                pixel[layout.lsbByte[band]] = static_cast<unsigned char>(stored);
                if (layout.sampleBytes == 2)
                    pixel[layout.msbByte[band]] = static_cast<unsigned char>(stored >> 8);
            }
        }
    }
    return encoded;
}

Encoded encodePlanar(const FormatDescription& f, const Scene& scene) {
    const int height = scene.height, bits = f.bitsPerSample;
    const int sampleBytes = f.layout.sampleBytes;
    const std::size_t pixels = index(scene, 0, height);
    Encoded encoded;
    encoded.exact = true;
    encoded.held.assign(3 * pixels, 0.0);
    const Held held{encoded.held, bits};
    encoded.raw.assign(3 * pixels * static_cast<std::size_t>(sampleBytes), 0);
    // Three planes in the row's plane order, each rows of samples top-down.
    for (int band = 0; band < 3; ++band) {
        const std::size_t plane = f.layout.planeOf[static_cast<std::size_t>(band)];
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint64_t q = quantise(scene.plane(band)[i], bits);
            held.put(band * pixels + i, q);
            putSample(&encoded.raw[(plane * pixels + i) * static_cast<std::size_t>(sampleBytes)],
                      f.layout.signedSamples ? toSigned(q, bits) : q, sampleBytes, f.byteOrder);
        }
    }
    return encoded;
}

// Packed-pixel words, little-endian: a channel of `bits` bits puts its top
// bits - lowBits bits at `shift` and, in the split layouts, its lowBits low
// bits at `lowShift` (the row's bit fields).
struct WordField {
    int bits;
    int shift;
    int lowBits = 0;
    int lowShift = 0;
};

std::array<WordField, 3> wordFields(const FormatDescription& f) {
    std::array<WordField, 3> fields{};
    for (std::size_t c = 0; c < 3; ++c) {
        const qovaframekit::BitField high = f.layout.highBits[c], low = f.layout.lowBits[c];
        fields[c] = {high.width + low.width, high.shift, low.width, low.shift};
    }
    return fields;
}

Encoded encodePackedPixels(const FormatDescription& f, const Scene& scene) {
    const std::array<WordField, 3> fields = wordFields(f);
    const int width = scene.width, height = scene.height, wordBytes = f.unitBytes;
    const std::uint64_t wordMask = (std::uint64_t{1} << (8 * wordBytes)) - 1;
    std::uint64_t used = 0;
    for (const WordField& field : fields) {
        used |= ((std::uint64_t{1} << (field.bits - field.lowBits)) - 1) << field.shift;
        used |= ((std::uint64_t{1} << field.lowBits) - 1) << field.lowShift;
    }
    Encoded encoded;
    encoded.exact = true;
    encoded.held.assign(3 * index(scene, 0, height), 0.0);
    encoded.raw.resize(index(scene, 0, height) * static_cast<std::size_t>(wordBytes));
    for (int y = 0; y < height; ++y) {
        const int storedRow = f.rowOrder == RowOrder::BottomUp ? height - 1 - y : y;
        for (int x = 0; x < width; ++x) {
            std::uint64_t word = ~used & wordMask;  // unused bits set
            for (int band = 0; band < 3; ++band) {
                const WordField& field = fields[static_cast<std::size_t>(band)];
                const std::uint64_t q = quantise(scene.plane(band)[index(scene, x, y)], field.bits);
                encoded.held[(static_cast<std::size_t>(band) * height + y) * width + x] =
                    std::ldexp(static_cast<double>(q), -field.bits);
                word |= (q >> field.lowBits) << field.shift;
                word |= (q & ((std::uint64_t{1} << field.lowBits) - 1)) << field.lowShift;
            }
            putSample(&encoded.raw[(static_cast<std::size_t>(storedRow) * width + x) * wordBytes],
                      word, wordBytes, ByteOrder::LittleEndian);
        }
    }
    return encoded;
}

// BT.601 studio range from the scene's 8-bit values: Y 16..235, Cb and Cr
// 16..240 around 128, left unrounded so that chroma cells average first.
struct YCbCr {
    std::vector<double> y, cb, cr;
};

YCbCr toYCbCr(const Scene& scene) {
    YCbCr out;
    const std::size_t pixels = index(scene, 0, scene.height);
    out.y.resize(pixels);
    out.cb.resize(pixels);
    out.cr.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const double r = static_cast<double>(quantise(scene.red[i], 8)) / 255;
        const double g = static_cast<double>(quantise(scene.green[i], 8)) / 255;
        const double b = static_cast<double>(quantise(scene.blue[i], 8)) / 255;
        out.y[i] = 16 + 65.481 * r + 128.553 * g + 24.966 * b;
        out.cb[i] = 128 - 37.797 * r - 74.203 * g + 112.0 * b;
        out.cr[i] = 128 + 112.0 * r - 93.786 * g - 18.214 * b;
    }
    return out;
}

unsigned char toByte(double value) {
    return static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
}

// The mean Cb and Cr over the pixels of the cell [x0, x0 + cellWidth) x
// [y0, y0 + cellHeight) that lie inside the image.
std::pair<unsigned char, unsigned char> cellChroma(const Scene& scene, const YCbCr& ycc, int x0,
                                                   int y0, int cellWidth, int cellHeight) {
    double cb = 0, cr = 0;
    int count = 0;
    for (int y = y0; y < std::min(y0 + cellHeight, scene.height); ++y)
        for (int x = x0; x < std::min(x0 + cellWidth, scene.width); ++x) {
            cb += ycc.cb[index(scene, x, y)];
            cr += ycc.cr[index(scene, x, y)];
            ++count;
        }
    return {toByte(cb / count), toByte(cr / count)};
}

// Luma of (x, y), the nearest image pixel for positions past the edges.
unsigned char lumaAt(const Scene& scene, const YCbCr& ycc, int x, int y) {
    return toByte(ycc.y[index(scene, std::min(x, scene.width - 1), std::min(y, scene.height - 1))]);
}

// Packed YUV groups: the row gives the byte offsets of each pixel's Y, Cb
// and Cr in a group of unitPixels pixels.
Encoded encodeYuvPacked(const FormatDescription& f, const Scene& scene) {
    const qovaframekit::PixelLayout& layout = f.layout;
    const int bytes = f.unitBytes, pixels = f.unitPixels;
    const YCbCr ycc = toYCbCr(scene);
    const int groups = (scene.width + pixels - 1) / pixels;
    Encoded encoded;
    encoded.raw.assign(static_cast<std::size_t>(scene.height) * groups * bytes, 0);
    unsigned char* out = encoded.raw.data();
    for (int y = 0; y < scene.height; ++y)
        for (int g = 0; g < groups; ++g, out += bytes) {
            const int first = g * pixels;
            for (int i = 0; i < pixels; ++i) {
                out[layout.yByte[static_cast<std::size_t>(i)]] = lumaAt(scene, ycc, first + i, y);
                // The pixels sharing this pixel's chroma bytes are a run of
                // chromaColumns pixels of the group; their mean goes there.
                const int runStart = i - i % layout.chromaColumns;
                const int runEnd = runStart + layout.chromaColumns;
                const auto [cb, cr] =
                    cellChroma(scene, ycc, std::min(first + runStart, scene.width - 1), y,
                               runEnd - runStart, 1);
                out[layout.cbByte[static_cast<std::size_t>(i)]] = cb;
                out[layout.crByte[static_cast<std::size_t>(i)]] = cr;
            }
        }
    return encoded;
}

Encoded encodeYuvPlanar(const FormatDescription& f, const Scene& scene) {
    // The luma plane, then Cb and Cr in the row's plane order (YVU9 and YV12
    // store Cr first, I420 Cb).
    const int factor = f.layout.chromaColumns;
    const YCbCr ycc = toYCbCr(scene);
    const int lumaWidth = (scene.width + factor - 1) / factor * factor;
    const int lumaHeight = (scene.height + factor - 1) / factor * factor;
    const std::size_t lumaBytes = static_cast<std::size_t>(lumaWidth) * lumaHeight;
    const std::size_t chromaBytes = lumaBytes / (factor * factor);
    Encoded encoded;
    encoded.raw.assign(lumaBytes + 2 * chromaBytes, 0);
    for (int y = 0; y < lumaHeight; ++y)
        for (int x = 0; x < lumaWidth; ++x)
            encoded.raw[static_cast<std::size_t>(y) * lumaWidth + x] = lumaAt(scene, ycc, x, y);
    unsigned char* cbPlane =
        encoded.raw.data() + lumaBytes + (f.layout.planeOf[1] - 1) * chromaBytes;
    unsigned char* crPlane =
        encoded.raw.data() + lumaBytes + (f.layout.planeOf[2] - 1) * chromaBytes;
    const int chromaWidth = lumaWidth / factor;
    for (int cy = 0; cy < lumaHeight / factor; ++cy)
        for (int cx = 0; cx < chromaWidth; ++cx) {
            const auto [cb, cr] =
                cellChroma(scene, ycc, std::min(cx * factor, scene.width - 1),
                           std::min(cy * factor, scene.height - 1), factor, factor);
            cbPlane[static_cast<std::size_t>(cy) * chromaWidth + cx] = cb;
            crPlane[static_cast<std::size_t>(cy) * chromaWidth + cx] = cr;
        }
    return encoded;
}

Encoded encodeYuvHybrid(const FormatDescription& f, const Scene& scene) {
    // Lines of the width rounded up to even; one Cb Cr pair per 2 x 2 cell.
    // YYC (three lines per row pair):  Y row 2p | Y row 2p+1 | Cb Cr ...
    // NV12: every Y row, then one Cb Cr line per row pair.
    const bool threeLineGroups = f.unitPixels == 3;
    const YCbCr ycc = toYCbCr(scene);
    const int stride = (scene.width + 1) / 2 * 2;
    const int rowPairs = (scene.height + 1) / 2;
    Encoded encoded;
    encoded.raw.assign(static_cast<std::size_t>(stride) *
                           (threeLineGroups ? 3 * rowPairs : scene.height + rowPairs),
                       0);
    const auto lumaLine = [&](int y, unsigned char* line) {
        for (int x = 0; x < stride; ++x) line[x] = lumaAt(scene, ycc, x, y);
    };
    const auto chromaLine = [&](int pair, unsigned char* line) {
        for (int j = 0; j < stride / 2; ++j) {
            const auto [cb, cr] = cellChroma(scene, ycc, 2 * j, 2 * pair, 2, 2);
            line[2 * j] = cb;
            line[2 * j + 1] = cr;
        }
    };
    unsigned char* out = encoded.raw.data();
    if (threeLineGroups) {
        for (int p = 0; p < rowPairs; ++p, out += 3 * stride) {
            lumaLine(2 * p, out);
            lumaLine(2 * p + 1, out + stride);
            chromaLine(p, out + 2 * stride);
        }
    } else {
        for (int y = 0; y < scene.height; ++y, out += stride) lumaLine(y, out);
        for (int p = 0; p < rowPairs; ++p, out += stride) chromaLine(p, out);
    }
    return encoded;
}

}  // namespace

Encoded encode(const FormatDescription& format, const Scene& scene) {
    switch (format.family) {
        case FormatFamily::Monochrome:
            return encodeMonochrome(format, scene);
        case FormatFamily::Bayer:
            return encodeBayer(format, scene);
        case FormatFamily::RgbInterleaved:
            return encodeInterleaved(format, scene);
        case FormatFamily::RgbPlanar:
            return encodePlanar(format, scene);
        case FormatFamily::RgbPackedPixels:
            return encodePackedPixels(format, scene);
        case FormatFamily::YuvPacked:
            return encodeYuvPacked(format, scene);
        case FormatFamily::YuvPlanar:
            return encodeYuvPlanar(format, scene);
        case FormatFamily::YuvHybrid:
            return encodeYuvHybrid(format, scene);
    }
    throw std::logic_error("no encoder for this family");
}

}  // namespace qovaframe
