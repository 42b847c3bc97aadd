// The color space step. The working buffer holds `bands` planes of
// N = width * height samples, one after another; each plane is a flat run
// of N samples (column-major, which every rule here carries through):
//
//   gray:   [ G ... ]
//   RGB:    [ R ... | G ... | B ... ]
//   YCbCr:  [ Y ... | Cb ...| Cr ...]
//
// planColorStep tries the rules in a fixed order and the first that
// matches decides, which settles mixed requests (a YCbCr frame asked for RGB
// or gray gets RGB); runColorStep carries the chosen one out. The same-size
// conversions (YCbCr <-> RGB) work in place; the others allocate the new
// buffer and give the working buffer back once it is filled, so at most two
// buffers are alive.
#include "convert/color_space.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "color/bayer_frame.h"
#include "color/bayer_util.h"
#include "color/ycbcr_kernels.h"
#include "convert/output_buffer.h"
#include "platform/delivery_tasks.h"
#include "platform/simd.h"

namespace qovaframekit {
namespace {

using colorspaces::CS_BAYER;
using colorspaces::CS_GRAYSCALE;
using colorspaces::CS_RGB;
using colorspaces::CS_YCBCR;

// Studio-range luma of a gray sample; chroma is the neutral value.
//   8-bit:  Y = ((g * 220 + 128) >> 8) + 16                 0 -> 16, 255 -> 235
//   16-bit: Y = ((g * 56283 + 32768) >> 16) + 4112  0 -> 4112, 65535 -> 60394
// (56283 / 65536 ~ 219 / 255; 4112 = 16 * 257, 32896 = 128 * 257.) The
// 16-bit product stays below 2^32 for every g.
// Samples [first, first + count) of planes of n samples.
void grayToYcbcr8(const std::uint8_t* gray, std::uint8_t* out, std::uint64_t n, std::uint64_t first,
                  std::uint64_t count) {
    for (std::uint64_t i = first; i < first + count; ++i) {
        out[i] = static_cast<std::uint8_t>(((std::uint32_t{gray[i]} * 220u + 128u) >> 8) + 16u);
    }
    std::fill_n(out + n + first, count, std::uint8_t{128});
    std::fill_n(out + 2 * n + first, count, std::uint8_t{128});
}

void grayToYcbcr16(const std::uint16_t* gray, std::uint16_t* out, std::uint64_t n,
                   std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t i = first; i < first + count; ++i) {
        out[i] =
            static_cast<std::uint16_t>(((std::uint32_t{gray[i]} * 56283u + 32768u) >> 16) + 4112u);
    }
    std::fill_n(out + n + first, count, std::uint16_t{32896});
    std::fill_n(out + 2 * n + first, count, std::uint16_t{32896});
}

// gray = (54 R + 183 G + 18 B) >> 8: the weights sum to 255, so white gives
// 254 and the result never exceeds 255.
void rgbToGray8(const std::uint8_t* planes, std::uint8_t* gray, std::uint64_t n,
                std::uint64_t first, std::uint64_t count) {
    const std::uint8_t* red = planes;
    const std::uint8_t* green = planes + n;
    const std::uint8_t* blue = planes + 2 * n;
    for (std::uint64_t i = first; i < first + count; ++i) {
        gray[i] = static_cast<std::uint8_t>((54u * red[i] + 183u * green[i] + 18u * blue[i]) >> 8);
    }
}

// Bytes [first, last) of the plane into each of the three planes of `out`.
void replicatePlane(const void* plane, void* out, std::uint64_t planeBytes, std::uint64_t first,
                    std::uint64_t last) {
    if (first >= last) return;
    auto* target = static_cast<unsigned char*>(out) + first;
    const auto* from = static_cast<const unsigned char*>(plane) + first;
    for (int band = 0; band < 3; ++band) {
        std::memcpy(target + band * planeBytes, from, last - first);
    }
}

// The plane of one band holds the columns one after another, `height`
// samples each; a part of the step takes whole columns. Calls
// work(first, count) with the first sample of each part and its count.
template <typename Work>
void byColumns(const FrameDims& dims, const Work& work) {
    const std::uint64_t height = dims.height;
    const std::uint64_t n = std::uint64_t{dims.width} * height;
    const int parts = delivery::deliveryParts(n, dims.width);
    delivery::forEachRange(dims.width, parts, [&](std::uint64_t first, std::uint64_t last) {
        work(first * height, (last - first) * height);
    });
}

template <typename T>
void demosaicInto(const OutputBuffer& mosaic, const OutputBuffer& planes, std::uint64_t n,
                  const BayerUtil::Geometry& geometry, int alignment, std::uint8_t bits,
                  simd::KernelSet set) {
    T* red = planes.as<T>();
    BayerUtil::demosaic(mosaic.as<const T>(), red, red + n, red + 2 * n, n, &geometry, alignment,
                        bits, set);
}

bool isBayerAlignment(int code) {
    return code == BayerUtil::ALIGN_GRBG || code == BayerUtil::ALIGN_GBRG ||
           code == BayerUtil::ALIGN_BGGR || code == BayerUtil::ALIGN_RGGB;
}

}  // namespace

ColorStep planColorStep(int cs, int dt, int bits, std::uint32_t bands, int colorSpaces,
                        int bayerAlignment) {
    const bool is8bit = dt == DT_UINT8;
    const bool is8or16bit = dt == DT_UINT8 || dt == DT_UINT16;
    // A rule reads the planes its color space implies; a record that shows
    // another band count would make it read past the buffer, so such a
    // frame is refused.
    const bool threeBands = bands == 3;
    const bool oneBand = bands == 1;
    const auto decide = [](bool takes, ColorRule rule) { return takes ? rule : ColorRule::Refuse; };

    ColorRule rule = ColorRule::Refuse;
    if ((colorSpaces & cs) != 0) {
        rule = ColorRule::Keep;
    } else if (cs == CS_YCBCR && (colorSpaces & CS_RGB) != 0) {
        rule = decide(is8bit && threeBands, ColorRule::YcbcrToRgb);
    } else if (cs == CS_RGB && (colorSpaces & CS_YCBCR) != 0) {
        rule = decide(is8bit && threeBands, ColorRule::RgbToYcbcr);
    } else if (cs == CS_GRAYSCALE && (colorSpaces & CS_RGB) != 0) {
        rule = decide(is8or16bit && oneBand, ColorRule::GrayToRgb);
    } else if (cs == CS_GRAYSCALE && (colorSpaces & CS_YCBCR) != 0) {
        rule = decide(is8or16bit && oneBand, ColorRule::GrayToYcbcr);
    } else if (cs == CS_GRAYSCALE && colorSpaces == CS_BAYER) {
        // An alignment code that names no filter layout is refused: the
        // demosaic would leave the planes unwritten and the caller would
        // take uninitialised memory for an image.
        rule =
            decide(is8or16bit && oneBand && isBayerAlignment(bayerAlignment), ColorRule::Demosaic);
    } else if (cs == CS_YCBCR && (colorSpaces & CS_GRAYSCALE) != 0) {
        rule = decide(is8bit && threeBands, ColorRule::YcbcrToGray);
    } else if (cs == CS_RGB && (colorSpaces & CS_GRAYSCALE) != 0) {
        rule = decide(is8bit && threeBands, ColorRule::RgbToGray);
    }
    return {rule, dt, bits, bayerAlignment, std::nullopt};
}

void* runColorStep(const ColorStep& step, void* buffer, OutputAllocator* allocator, FrameDims* dims,
                   simd::KernelSet set) {
    // Owned from entry: every `return nullptr` below gives it back.
    OutputBuffer working(allocator, buffer);
    const std::uint64_t n = std::uint64_t{dims->width} * dims->height;
    const bool is8bit = step.dataType == DT_UINT8;
    const std::uint64_t sampleBytes = step.dataType == DT_UINT16 ? 2 : 1;

    // The frame's mosaic, demosaiced into the working buffer's planes.
    // std::bad_alloc from the demosaic leaves through here, `working`
    // given back on the way.
    if (step.mosaic) {
        auto* red = working.as<unsigned char>();
        const std::uint64_t planeBytes = std::uint64_t{step.mosaic->width} * step.mosaic->height *
                                         static_cast<std::uint64_t>(step.mosaic->bytesPerSample);
        demosaicRawMosaic(*step.mosaic, red, red + planeBytes, red + 2 * planeBytes, set);
    }

    // Allocates the three-plane result of a rule that turns one band into
    // three; null (and nothing written) when the allocator has none.
    const auto allocateThreePlanes = [&]() -> void* {
        std::uint64_t bytes = 0;
        if (!checkedProduct(bytes, {n, 3, sampleBytes})) return nullptr;
        return allocator->allocate(bytes);
    };

    switch (step.rule) {
        case ColorRule::Keep:
            return working.release();

        case ColorRule::YcbcrToRgb: {
            auto* planes = working.as<std::uint8_t>();
            byColumns(*dims, [&](std::uint64_t first, std::uint64_t count) {
                std::uint8_t* at = planes + first;
                if (set != simd::KernelSet::Scalar) {
                    ycbcrToRgbPlanesFast(at, at + n, at + 2 * n, count, set);
                } else {
                    ycbcrToRgbPlanesScalar(at, at + n, at + 2 * n, count);
                }
            });
            return working.release();
        }
        case ColorRule::RgbToYcbcr: {
            auto* planes = working.as<std::uint8_t>();
            byColumns(*dims, [&](std::uint64_t first, std::uint64_t count) {
                std::uint8_t* at = planes + first;
                rgbToYcbcrPlanes(at, at + n, at + 2 * n, count);
            });
            return working.release();
        }

        case ColorRule::GrayToRgb: {
            OutputBuffer rgb(allocator, allocateThreePlanes());
            if (rgb.get() == nullptr) return nullptr;
            byColumns(*dims, [&](std::uint64_t first, std::uint64_t count) {
                replicatePlane(working.get(), rgb.get(), n * sampleBytes, first * sampleBytes,
                               (first + count) * sampleBytes);
            });
            dims->bands = 3;
            return rgb.release();  // `working` goes back as this returns
        }

        case ColorRule::GrayToYcbcr: {
            OutputBuffer ycc(allocator, allocateThreePlanes());
            if (ycc.get() == nullptr) return nullptr;
            byColumns(*dims, [&](std::uint64_t first, std::uint64_t count) {
                if (is8bit) {
                    grayToYcbcr8(working.as<const std::uint8_t>(), ycc.as<std::uint8_t>(), n, first,
                                 count);
                } else {
                    grayToYcbcr16(working.as<const std::uint16_t>(), ycc.as<std::uint16_t>(), n,
                                  first, count);
                }
            });
            dims->bands = 3;
            return ycc.release();
        }

        case ColorRule::Demosaic: {
            // The geometry record is taken before bands changes.
            const BayerUtil::Geometry geometry{dims->height, dims->width, dims->bands};
            OutputBuffer rgb(allocator, allocateThreePlanes());
            if (rgb.get() == nullptr) return nullptr;
            const auto bits = static_cast<std::uint8_t>(step.bits);
            // std::bad_alloc from the demosaic's padded copy leaves through
            // here; both owners give their buffers back on the way.
            if (is8bit) {
                demosaicInto<std::uint8_t>(working, rgb, n, geometry, step.bayerAlignment, bits,
                                           set);
            } else {
                demosaicInto<std::uint16_t>(working, rgb, n, geometry, step.bayerAlignment, bits,
                                            set);
            }
            dims->bands = 3;
            return rgb.release();
        }

        case ColorRule::YcbcrToGray: {
            OutputBuffer gray(allocator, allocator->allocate(n));
            if (gray.get() == nullptr) return nullptr;
            byColumns(*dims, [&](std::uint64_t first, std::uint64_t count) {
                std::memcpy(gray.as<std::uint8_t>() + first, working.as<std::uint8_t>() + first,
                            count);
            });
            dims->bands = 1;
            return gray.release();
        }

        case ColorRule::RgbToGray: {
            OutputBuffer gray(allocator, allocator->allocate(n));
            if (gray.get() == nullptr) return nullptr;
            byColumns(*dims, [&](std::uint64_t first, std::uint64_t count) {
                rgbToGray8(working.as<const std::uint8_t>(), gray.as<std::uint8_t>(), n, first,
                           count);
            });
            dims->bands = 1;
            return gray.release();
        }

        case ColorRule::Refuse:
            break;
    }
    return nullptr;
}

void* convertColorSpace(IFrame& frame, void* buffer, int colorSpaces, int bayerAlignment,
                        OutputAllocator* allocator, FrameDims* dims, simd::KernelSet set) {
    const ColorStep step =
        planColorStep(frame.getColorSpace(), frame.getDataType(), frame.getBitsPerSample(),
                      dims->bands, colorSpaces, bayerAlignment);
    return runColorStep(step, buffer, allocator, dims, set);
}

}  // namespace qovaframekit
