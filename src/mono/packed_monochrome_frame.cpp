#include "mono/packed_monochrome_frame.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/byte_sizes.h"
#include "core/dib_header.h"
#include "mono/packed_monochrome_kernels.h"
#include "platform/delivery_tasks.h"
#include "platform/simd.h"

using qovaframekit::BitmapInfoHeader;
using qovaframekit::FrameDims;
using qovaframekit::mono::highByteOffset;
using qovaframekit::mono::PackedRows;
namespace sizes = qovaframekit::sizes;

namespace {

// How many low bits the middle byte holds per pixel: B - 8, at most 4.
constexpr int lowBitCount(int bitsPerSample) {
    const int bits = bitsPerSample - 8;
    return bits < 0 ? 0 : (bits > 4 ? 4 : bits);
}

}  // namespace

PackedMonochromeFrame::PackedMonochromeFrame(int width, int height, int bitsPerSample)
    : QOVAFrame(0, qovaframekit::colorspaces::CS_GRAYSCALE),  // getDataSize follows the pads
      dims_{static_cast<std::uint32_t>(sizes::nonNegative(width)),
            static_cast<std::uint32_t>(sizes::nonNegative(height)), 1},
      bitsPerSample_(bitsPerSample),
      trailingPad_(static_cast<std::uint8_t>(sizes::nonNegative(width) & 1)) {}

std::int64_t PackedMonochromeFrame::rowPitch() const {
    const std::int64_t pixels = std::int64_t{leadingPad_} + width() + trailingPad_;
    return pixels * 3 / 2;
}

std::uint64_t PackedMonochromeFrame::getDataSize() {
    return sizes::times(sizes::extent(height()), sizes::extent(rowPitch()));
}

void PackedMonochromeFrame::useWholeImageLayout() {
    // The caller's whole image has the rows of a new frame: no leading
    // pad, a trailing one for an odd width. That layout never needs more
    // bytes than a region's, so the buffer is kept.
    leadingPad_ = 0;
    trailingPad_ = static_cast<std::uint8_t>(width() & 1);
    if (hasData() && getDataSize() > allocatedSize()) freeData();
}

void PackedMonochromeFrame::copyRegion(const void* source, int sourceWidth, int, int left,
                                       int top) {
    leadingPad_ = static_cast<std::uint8_t>(left & 1);
    trailingPad_ = static_cast<std::uint8_t>((leadingPad_ + width()) & 1);
    const std::int64_t pitch = rowPitch();
    // A longer row than the buffer was sized for: a new buffer, which the
    // limiter may refuse, rather than writing past the old one.
    if (hasData() && getDataSize() > allocatedSize()) freeData();
    unsigned char* dest = getData();
    if (dest == nullptr) return;

    // Source rows are whole pairs too: an odd width ends in a pad pixel.
    // The region lies inside the source, so its pads lie inside the rows.
    const std::int64_t sourcePitch = (std::int64_t{sourceWidth} + 1) / 2 * 3;
    // left - leadingPad is even: the pair that holds column `left`.
    const auto* in = static_cast<const unsigned char*>(source) + sourcePitch * top +
                     (std::int64_t{left} - leadingPad_) * 3 / 2;
    for (int r = 0; r < height(); ++r) {
        std::memcpy(dest + r * pitch, in + r * sourcePitch, static_cast<std::size_t>(pitch));
    }
}

void PackedMonochromeFrame::fillWorkingBuffer(std::vector<void*>& buffers) {
    if (!hasData() || buffers.empty() || buffers[0] == nullptr) return;
    const qovaframekit::simd::KernelSet set = qovaframekit::simd::kernelSet();
    if (set != qovaframekit::simd::KernelSet::Scalar) {
        deliverFast(static_cast<std::uint16_t*>(buffers[0]), set);
    } else {
        deliverScalar(static_cast<std::uint16_t*>(buffers[0]));
    }
}

void PackedMonochromeFrame::deliverFast(std::uint16_t* out,
                                        [[maybe_unused]] qovaframekit::simd::KernelSet set) const {
    const PackedRows image{data(),     rowPitch(), width(), height(), lowBitCount(bitsPerSample_),
                           leadingPad_};
    const auto run = [set](const PackedRows& strip, std::uint16_t* columns) {
#if QFK_X86_64
        qovaframekit::mono::unpackColumnsSse2(strip, columns, set);
#else
        (void)set;
        qovaframekit::mono::unpackColumnsScalar(strip, columns);
#endif
    };
    // Large frames: column strips over delivery tasks. Strips start where a
    // stored pair starts (every kUnit stored pixels), so each reads from the
    // first byte of a pair, as a frame without a leading pad does.
    constexpr std::int64_t kUnit = 64;
    const std::int64_t stored = image.leadingPad + image.width;
    const auto units = static_cast<std::uint64_t>((stored + kUnit - 1) / kUnit);
    const int parts = qovaframekit::delivery::deliveryParts(
        static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height), units);
    if (parts <= 1) {
        run(image, out);
        return;
    }
    qovaframekit::delivery::forEachRange(
        units, parts, [&](std::uint64_t first, std::uint64_t last) {
            // Stored pixels k0 .. k1 - 1, image columns k - leadingPad.
            const std::int64_t k0 =
                std::max<std::int64_t>(image.leadingPad, static_cast<std::int64_t>(first) * kUnit);
            const std::int64_t k1 = std::min(stored, static_cast<std::int64_t>(last) * kUnit);
            if (k0 >= k1) return;
            const std::int64_t column = k0 - image.leadingPad;
            // A strip after the first starts on a pair; the first keeps the pad.
            const int pad = k0 == image.leadingPad ? image.leadingPad : 0;
            PackedRows strip = image;
            const std::int64_t skipped = (k0 - pad) / 2 * 3;
            strip.rows = image.rows + skipped;
            strip.readableBytes = image.height * image.pitch - skipped;
            strip.deliverySamples = image.width * image.height;
            strip.width = k1 - k0;
            strip.leadingPad = pad;
            run(strip, out + column * image.height);
        });
}

void PackedMonochromeFrame::deliverScalar(std::uint16_t* out) const {
    qovaframekit::mono::unpackColumnsScalar(
        {data(), rowPitch(), width(), height(), lowBitCount(bitsPerSample_), leadingPad_}, out);
}

namespace qovaframekit::mono {

void unpackColumnsScalar(const PackedRows& image, std::uint16_t* out) {
    const unsigned char* rows = image.rows;
    const std::int64_t pitch = image.pitch;
    const int lowBits = image.lowBits;
    const unsigned mask = (1u << lowBits) - 1;
    // The plain reference. One pass per column: the high byte and the middle byte of the pair
    // (after the high byte for an even pixel, before it for an odd one).
    for (std::int64_t c = 0; c < image.width; ++c) {
        const std::int64_t k = image.leadingPad + c;
        const bool odd = (k & 1) != 0;
        const std::int64_t high = highByteOffset(k);
        const std::int64_t middle = odd ? high - 1 : high + 1;
        const int lowShift = odd ? 4 : 0;
        std::int64_t rowStart = 0;
        for (std::int64_t r = 0; r < image.height; ++r, rowStart += pitch) {
            const unsigned highByte = rows[rowStart + high];
            const unsigned lowPart = (unsigned{rows[rowStart + middle]} >> lowShift) & mask;
            *out++ = static_cast<std::uint16_t>((highByte << lowBits) | lowPart);
        }
    }
}

}  // namespace qovaframekit::mono

int PackedMonochromeFrame::getDataType() {
    return qovaframekit::DT_UINT16;
}

// 0 when the preview would not fit an int32 (writeDIB then writes nothing).
int PackedMonochromeFrame::getDIBSize() {
    return qovaframekit::dibLayout(width(), height(), 8).bytes;
}

void PackedMonochromeFrame::writeDIB(BitmapInfoHeader* header, unsigned char* pixels) {
    const qovaframekit::DibLayout preview = qovaframekit::dibLayout(width(), height(), 8);
    if (!hasData() || !preview.fits) return;
    qovaframekit::writeDibHeader(header, width(), height(), 8);
    const std::int64_t stride = preview.stride;
    const std::int64_t pitch = rowPitch();
    for (std::int64_t d = 0; d < height(); ++d) {
        const unsigned char* row = data() + (height() - 1 - d) * pitch;
        unsigned char* out = pixels + d * stride;
        // Only the high bytes: their offsets grow by 1 and 2 alternately.
        for (std::int64_t c = 0; c < width(); ++c) out[c] = row[highByteOffset(leadingPad_ + c)];
    }
}

int PackedMonochromeFrame::getBitsPerSample() {
    return bitsPerSample_;
}

FrameDims* PackedMonochromeFrame::getDims() {
    return &dims_;
}
