#include "color/bayer_frame.h"

#include <emmintrin.h>

#include <bit>
#include <boost/numeric/conversion/cast.hpp>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "color/bayer_preview.h"
#include "color/bayer_util.h"
#include "color/preview_rows.h"
#include "core/byte_sizes.h"
#include "core/dib_header.h"
#include "mono/mono_wide_transpose.h"
#include "mono/monochrome_frame.h"
#include "mono/packed_monochrome_frame.h"
#include "platform/simd.h"

using qovaframekit::colorspaces::CS_GRAYSCALE;
using qovaframekit::colorspaces::CS_RGB;

namespace {

std::unique_ptr<QOVAFrame> makeInnerFrame(int width, int height, int bitsPerBand, bool packed) {
    switch (bitsPerBand) {
        case 8: {
            auto inner = std::make_unique<MonochromeFrame8bitTopDown>(width, height);
            inner->chooseBlockSizes();
            return inner;
        }
        case 10:
            if (packed) return std::make_unique<PackedMonochromeFrame>(width, height, 10);
            return std::make_unique<MonochromeFrame10bitLETopDown>(width, height);
        case 12:
            if (packed) return std::make_unique<PackedMonochromeFrame>(width, height, 12);
            return std::make_unique<MonochromeFrame12bitLETopDown>(width, height);
        case 14:
            return std::make_unique<MonochromeFrame14bitLETopDown>(width, height);
        case 16:
            return std::make_unique<MonochromeFrame16bitLETopDown>(width, height);
        default:
            throw std::invalid_argument(
                "BayerFrame objects can only have 8, 10, or 12, 14 or 16 bits per band.");
    }
}

// Whether makeInnerFrame builds a frame of little-endian 16-bit words, top
// row first (the MonochromeFrameUINT16LETopDown family).
bool innerStoresWordRows(int bitsPerBand, bool packed) {
    return bitsPerBand > 8 && !(packed && (bitsPerBand == 10 || bitsPerBand == 12));
}

}  // namespace

BayerFrame::BayerFrame(int width, int height, int bitsPerBand, int alignment, bool packed)
    : QOVAFrame(0, CS_RGB),
      dims_{static_cast<std::uint32_t>(qovaframekit::sizes::nonNegative(width)),
            static_cast<std::uint32_t>(qovaframekit::sizes::nonNegative(height)), 3},
      bitsPerBand_(bitsPerBand),
      bytesPerSample_(bitsPerBand < 9 ? 1 : 2),
      alignment_(alignment),
      innerFrame_(makeInnerFrame(width, height, bitsPerBand, packed)),
      innerStoresWordRows_(innerStoresWordRows(bitsPerBand, packed)),
      currentColorSpace_(CS_RGB) {}

BayerFrame::~BayerFrame() = default;

std::uint64_t BayerFrame::getDataSize() {
    return innerFrame_->getDataSize();
}
unsigned char* BayerFrame::getData() {
    return innerFrame_->getData();
}
void BayerFrame::copyRegion(const void* source, int sourceWidth, int sourceHeight, int left,
                            int top) {
    innerFrame_->copyRegionIn(source, sourceWidth, sourceHeight, left, top);
}
void BayerFrame::copyDataIn(const void* source) {
    innerFrame_->copyDataIn(source);
}
bool BayerFrame::hasData() {
    return innerFrame_->hasData();
}
void BayerFrame::prepareForReuse() {
    innerFrame_->prepareForReuse();
}

void BayerFrame::getReturnedData(void** result, qovaframekit::FrameDims** dims, int colorSpaces,
                                 const int* dataType, int bayerAlignment,
                                 qovaframekit::OutputAllocator* allocator) {
    // The raw-or-demosaiced choice is the view's (viewFor); the frame
    // itself is not changed for it. It comes out showing RGB and 3 bands
    // however the pipeline ends, also when it throws.
    struct ShowRgb {
        BayerFrame* frame;
        ~ShowRgb() {
            frame->currentColorSpace_ = CS_RGB;
            frame->dims_.bands = 3;
        }
    } showRgb{this};
    QOVAFrame::getReturnedData(result, dims, colorSpaces, dataType, bayerAlignment, allocator);
}

qovaframekit::FrameView BayerFrame::viewFor(int colorSpaces) {
    if (colorSpaces == CS_GRAYSCALE) return {CS_GRAYSCALE, 1, innerFrame_.get(), std::nullopt};
    if (currentColorSpace_ == CS_RGB) return {CS_RGB, dims_.bands, nullptr, rawMosaic()};
    return {currentColorSpace_, dims_.bands, innerFrame_.get(), std::nullopt};
}

qovaframekit::RawMosaic BayerFrame::rawMosaic() {
    return {innerFrame_.get(), dims_.width,     dims_.height,        alignment_,
            bitsPerBand_,      bytesPerSample_, innerStoresWordRows_};
}

namespace qovaframekit {

void demosaicRawMosaic(const RawMosaic& mosaic, void* red, void* green, void* blue,
                       simd::KernelSet set) {
    if (!mosaic.samples->hasData()) return;
    const std::uint64_t n = std::uint64_t{mosaic.width} * mosaic.height;
    const BayerUtil::Geometry geometry{mosaic.height, mosaic.width, 3};
    const auto bits = static_cast<std::uint8_t>(mosaic.bits);
    // The inner frame unpacks packed samples and puts the mosaic
    // column-major; the temporary goes away also when the demosaic throws.
    if (mosaic.bytesPerSample == 1) {
        std::unique_ptr<std::uint8_t[]> columns(new std::uint8_t[n]);
        std::vector<void*> list{columns.get()};
        mosaic.samples->fillWorkingBuffer(list);
        BayerUtil::demosaic(columns.get(), static_cast<std::uint8_t*>(red),
                            static_cast<std::uint8_t*>(green), static_cast<std::uint8_t*>(blue), n,
                            &geometry, mosaic.alignment, bits, set);
    } else if (std::endian::native == std::endian::little && set != simd::KernelSet::Scalar &&
               mosaic.storesLittleEndianWordRows) {
        // The demosaic fills its padded copy from the stored rows, with no
        // column-major mosaic in between.
        BayerUtil::demosaicStoredRows(
            reinterpret_cast<const std::uint16_t*>(mosaic.samples->getData()),
            static_cast<std::uint16_t*>(red), static_cast<std::uint16_t*>(green),
            static_cast<std::uint16_t*>(blue), n, &geometry, mosaic.alignment, bits, set);
    } else {
        std::unique_ptr<std::uint16_t[]> columns(new std::uint16_t[n]);
        std::vector<void*> list{columns.get()};
        mosaic.samples->fillWorkingBuffer(list);
        BayerUtil::demosaic(columns.get(), static_cast<std::uint16_t*>(red),
                            static_cast<std::uint16_t*>(green), static_cast<std::uint16_t*>(blue),
                            n, &geometry, mosaic.alignment, bits, set);
    }
}

}  // namespace qovaframekit

void BayerFrame::fillWorkingBuffer(std::vector<void*>& buffers) {
    if (getColorSpace() != CS_RGB) {
        innerFrame_->fillWorkingBuffer(buffers);
        return;
    }
    const std::uint64_t planeBytes =
        std::uint64_t{dims_.width} * dims_.height * static_cast<std::uint64_t>(bytesPerSample_);
    const qovaframekit::RawMosaic mosaic = rawMosaic();
    const qovaframekit::simd::KernelSet set = qovaframekit::simd::kernelSet();
    if (buffers.empty() || buffers[0] == nullptr) return;
    if (buffers.size() == 3) {
        if (buffers[1] == nullptr || buffers[2] == nullptr) return;
        qovaframekit::demosaicRawMosaic(mosaic, buffers[0], buffers[1], buffers[2], set);
    } else {
        auto* red = static_cast<unsigned char*>(buffers[0]);
        qovaframekit::demosaicRawMosaic(mosaic, red, red + planeBytes, red + 2 * planeBytes, set);
    }
}

int BayerFrame::getDataType() {
    return bytesPerSample_ == 1 ? qovaframekit::DT_UINT8 : qovaframekit::DT_UINT16;
}

int BayerFrame::getDIBSize() {
    return qovaframekit::dibLayout(dims_.width, dims_.height, 24).bytes;
}

namespace {

// The fast roads of the preview rows from column-major R, G, B planes of
// width x height samples: the planes transposed to rows (the vector
// transposes of the monochrome frames; a column-major plane is the stored
// rows of a height x width image), then interleaved row by row into B, G,
// R pixels.

// 16-bit: each row of each plane shifted down to bytes, then interleaved.
// Every sample >> shift must fit a byte.
void writeRowsFromRowPlanes(const std::uint16_t* planes, std::size_t width, std::size_t height,
                            unsigned char* pixels, std::size_t stride, int shift,
                            qovaframekit::simd::KernelSet set) {
    const std::size_t n = width * height;
    std::vector<std::uint8_t> runs(3 * width);
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint16_t* in = planes + c * n + y * width;
            std::uint8_t* out = runs.data() + c * width;
            std::size_t x = 0;
            for (; x + 16 <= width; x += 16) {  // every shifted sample fits: the pack keeps it
                const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
                const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 8));
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(out + x),
                    _mm_packus_epi16(_mm_srl_epi16(lo, count), _mm_srl_epi16(hi, count)));
            }
            for (; x < width; ++x) out[x] = static_cast<std::uint8_t>(in[x] >> shift);
        }
        qovaframekit::preview::bgrFromRunsFast(pixels + (height - 1 - y) * stride, runs.data(),
                                               runs.data() + width, runs.data() + 2 * width, width,
                                               set);
    }
}

// 16-bit: whole planes transposed, then each row shifted down to bytes.
// Every sample >> shift must fit a byte.
void writeRowsTransposed(const std::uint16_t* planes, std::size_t width, std::size_t height,
                         unsigned char* pixels, std::size_t stride, int shift,
                         qovaframekit::simd::KernelSet set) {
    const std::size_t n = width * height;
    const auto rows = std::make_unique_for_overwrite<std::uint16_t[]>(3 * n);
    for (std::size_t c = 0; c < 3; ++c)
        qovaframekit::mono::transposeWideFast(
            {reinterpret_cast<const std::uint8_t*>(planes + c * n),
             reinterpret_cast<std::uint8_t*>(rows.get() + c * n), static_cast<std::int64_t>(height),
             static_cast<std::int64_t>(width), 2, false, qovaframekit::mono::RowOrder::TopDown},
            set);
    writeRowsFromRowPlanes(rows.get(), width, height, pixels, stride, shift, set);
}

// The OR of `count` samples: its value >> shift fits a byte exactly when
// every sample's does.
std::uint16_t bitsOfAll(const std::uint16_t* samples, std::size_t count) {
    __m128i bits = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        bits = _mm_or_si128(bits, _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)));
    bits = _mm_or_si128(bits, _mm_srli_si128(bits, 8));
    bits = _mm_or_si128(bits, _mm_srli_si128(bits, 4));
    bits = _mm_or_si128(bits, _mm_srli_si128(bits, 2));
    auto all = static_cast<std::uint16_t>(_mm_cvtsi128_si32(bits));
    for (; i < count; ++i) all = static_cast<std::uint16_t>(all | samples[i]);
    return all;
}

// The preview rows from row-major R, G, B planes (each width x height,
// row y at y * width), bottom row of the preview first in memory.
void writeRowsFromRowPlanes(const std::uint8_t* planes, std::size_t width, std::size_t height,
                            unsigned char* pixels, std::size_t stride,
                            qovaframekit::simd::KernelSet set) {
    const std::size_t n = width * height;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* red = planes + y * width;
        qovaframekit::preview::bgrFromRunsFast(pixels + (height - 1 - y) * stride, red, red + n,
                                               red + 2 * n, width, set);
    }
}

}  // namespace

void BayerFrame::writeDIB(qovaframekit::BitmapInfoHeader* header, unsigned char* pixels) {
    const qovaframekit::DibLayout preview = qovaframekit::dibLayout(dims_.width, dims_.height, 24);
    if (!hasData() || !preview.fits) return;
    const std::size_t width = dims_.width;
    const std::size_t height = dims_.height;
    qovaframekit::writeDibHeader(header, static_cast<std::int32_t>(width),
                                 static_cast<std::int32_t>(height), 24);
    const std::size_t n = width * height;
    const auto stride = static_cast<std::size_t>(preview.stride);

    // Image row y goes to preview row height - 1 - y, pixel x to bytes
    // 3x .. 3x + 2 as B, G, R; pixel (x, y) is element x * height + y of
    // column-major planes, y * width + x of row-major ones.
    auto writeRowsAt = [&](const auto* planes, auto toByte, std::size_t xStep, std::size_t yStep) {
        const auto* red = planes;
        const auto* green = planes + n;
        const auto* blue = planes + 2 * n;
        for (std::size_t y = 0; y < height; ++y) {
            unsigned char* row = pixels + (height - 1 - y) * stride;
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t i = x * xStep + y * yStep;
                row[3 * x] = toByte(blue[i]);
                row[3 * x + 1] = toByte(green[i]);
                row[3 * x + 2] = toByte(red[i]);
            }
        }
    };
    auto writeRows = [&](const auto* planes, auto toByte) {
        writeRowsAt(planes, toByte, height, 1);
    };
    // 16-bit samples to bytes. A raw sample above the frame's bits survives
    // the demosaic as the centre value and does not fit a byte: the checked
    // conversion says so rather than wrapping.
    const int shift = bitsPerBand_ - 8;
    const auto checkedByte = [shift](std::uint16_t v) {
        return boost::numeric_cast<std::uint8_t>(static_cast<unsigned>(v) >> shift);
    };
    const qovaframekit::simd::KernelSet set = qovaframekit::simd::kernelSet();
    // The stored rows of a width x height mosaic are the column-major
    // mosaic of its height x width transpose: demosaiced as that (the
    // transposed alignment), the planes come out row-major, in the order
    // of the preview rows. Bytes as stored (8-bit) and little-endian word
    // rows qualify; bit-packed ones are unpacked column-major below.
    const bool rowsAsColumns =
        set != qovaframekit::simd::KernelSet::Scalar && BayerUtil::phaseOf(alignment_, 0) >= 0 &&
        (bytesPerSample_ == 1 ||
         (std::endian::native == std::endian::little && innerStoresWordRows_));
    if (rowsAsColumns) {
        const BayerUtil::Geometry transposed{static_cast<std::int64_t>(width),
                                             static_cast<std::int64_t>(height), 3};
        const int alignment = BayerUtil::transposedAlignment(alignment_);
        const auto bits = static_cast<std::uint8_t>(bitsPerBand_);
        // With AVX2 the rows are interpolated straight into the preview.
        if (BayerUtil::preview::hasFastRows(set)) {
            if (bytesPerSample_ == 1) {
                BayerUtil::preview::writeFromRows(innerFrame_->getData(), width, height, alignment_,
                                                  pixels, stride, set);
                return;
            }
            const auto* rows = reinterpret_cast<const std::uint16_t*>(innerFrame_->getData());
            // A sample too wide for a byte after the shift goes the plane
            // way below, which refuses it where the plain walk does.
            if ((static_cast<unsigned>(bitsOfAll(rows, n)) >> shift) <= 0xFF) {
                BayerUtil::preview::writeFromRows(rows, width, height, alignment_, bitsPerBand_,
                                                  pixels, stride, set);
                return;
            }
        }
        if (bytesPerSample_ == 1) {
            const auto planes = std::make_unique_for_overwrite<std::uint8_t[]>(3 * n);
            BayerUtil::demosaic(innerFrame_->getData(), planes.get(), planes.get() + n,
                                planes.get() + 2 * n, n, &transposed, alignment, bits, set);
            writeRowsFromRowPlanes(planes.get(), width, height, pixels, stride, set);
            return;
        }
        const auto planes = std::make_unique_for_overwrite<std::uint16_t[]>(3 * n);
        BayerUtil::demosaic(reinterpret_cast<const std::uint16_t*>(innerFrame_->getData()),
                            planes.get(), planes.get() + n, planes.get() + 2 * n, n, &transposed,
                            alignment, bits, set);
        if ((static_cast<unsigned>(bitsOfAll(planes.get(), 3 * n)) >> shift) <= 0xFF) {
            writeRowsFromRowPlanes(planes.get(), width, height, pixels, stride, shift, set);
            return;
        }
        writeRowsAt(planes.get(), checkedByte, 1, width);
        return;
    }
    // Wide samples the stored rows do not hold as little-endian words (the
    // bit-packed ones): column-major planes, transposed back to rows. 8-bit
    // mosaics with a code the kernels know always take the road above; any
    // other code takes the plain walk.
    if (set != qovaframekit::simd::KernelSet::Scalar && bytesPerSample_ == 2) {
        const auto planes = std::make_unique_for_overwrite<std::uint16_t[]>(3 * n);
        qovaframekit::demosaicRawMosaic(rawMosaic(), planes.get(), planes.get() + n,
                                        planes.get() + 2 * n, set);
        // Every sample fits a byte after the shift: the banded rows. One
        // that does not goes the plain way, which refuses it at the same
        // pixel.
        if ((static_cast<unsigned>(bitsOfAll(planes.get(), 3 * n)) >> shift) <= 0xFF) {
            writeRowsTransposed(planes.get(), width, height, pixels, stride, shift, set);
            return;
        }
        writeRows(planes.get(), checkedByte);
        return;
    }
    if (bytesPerSample_ == 1) {
        std::vector<std::uint8_t> planes(3 * n);
        qovaframekit::demosaicRawMosaic(rawMosaic(), planes.data(), planes.data() + n,
                                        planes.data() + 2 * n, set);
        writeRows(planes.data(), [](std::uint8_t v) { return v; });
    } else {
        std::vector<std::uint16_t> planes(3 * n);
        qovaframekit::demosaicRawMosaic(rawMosaic(), planes.data(), planes.data() + n,
                                        planes.data() + 2 * n, set);
        writeRows(planes.data(), checkedByte);
    }
}

int BayerFrame::getColorSpace() {
    return currentColorSpace_;
}
void BayerFrame::setColorSpace(int colorSpace) {
    currentColorSpace_ = colorSpace;
}
int BayerFrame::getBitsPerSample() {
    return bitsPerBand_;
}
qovaframekit::FrameDims* BayerFrame::getDims() {
    return &dims_;
}

void BayerFrame::setMemoryLimiter(qovaframekit::IMemoryLimiter* limiter) {
    QOVAFrame::setMemoryLimiter(limiter);
    innerFrame_->setMemoryLimiter(getMemoryLimiter());
}
