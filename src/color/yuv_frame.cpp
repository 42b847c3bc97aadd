// The part the three YCbCr frame classes share: the extent record, the
// plain per-pixel delivery and the 24-bit preview, both built on the
// family's unpackRow.
#include <vector>

#include "color/preview_rows.h"
#include "color/ycbcr.h"
#include "color/yuv_frames.h"
#include "core/byte_sizes.h"
#include "core/dib_header.h"
#include "platform/simd.h"

using qovaframekit::FrameDims;
using qovaframekit::yuv::Planes;

// Gives each pixel column the byte offset of the chroma cell it reads. The phase is the column
// inside its cell at which the row starts, so the first cell may be cut short: width 5, phase 1,
// two columns and 4 bytes per cell give 0, 4, 4, 8, 8. The phase must be below cellColumns, since
// the step to the next cell is taken on equality.
void qovaframekit::yuv::chromaCellOffsets(std::size_t* offsets, int width, int phase,
                                          int cellColumns, std::size_t cellBytes) {
    std::size_t cell = 0;
    int inCell = phase;
    for (int x = 0; x < width; ++x) {
        offsets[x] = cell;
        if (++inCell == cellColumns) {
            inCell = 0;
            cell += cellBytes;
        }
    }
}

YuvFrame::YuvFrame(std::uint64_t dataSize, int width, int height, int layout)
    : QOVAFrame(dataSize, qovaframekit::colorspaces::CS_YCBCR),
      layout_(layout),
      dims_{static_cast<std::uint32_t>(qovaframekit::sizes::nonNegative(width)),
            static_cast<std::uint32_t>(qovaframekit::sizes::nonNegative(height)), 3} {}

// Three or more pointers are taken as separate planes; with fewer, only the first is used and
// holds all three planes. Without data or a needed pointer it returns with nothing written.
void YuvFrame::fillWorkingBuffer(std::vector<void*>& buffers) {
    if (!hasData() || buffers.empty() || buffers[0] == nullptr) return;
    Planes planes;
    if (buffers.size() >= 3) {
        if (buffers[1] == nullptr || buffers[2] == nullptr) return;
        planes = {static_cast<std::uint8_t*>(buffers[0]), static_cast<std::uint8_t*>(buffers[1]),
                  static_cast<std::uint8_t*>(buffers[2])};
    } else {
        // Planes lie back to back without row padding: a 4 by 2 frame puts Y at 0, Cb at 8 and Cr
        // at 16. Widening to size_t before the multiplication keeps the product from wrapping at
        // 32 bits.
        auto* first = static_cast<std::uint8_t*>(buffers[0]);
        const std::size_t planeSamples = std::size_t{dims_.width} * dims_.height;
        planes = {first, first + planeSamples, first + 2 * planeSamples};
    }
    if (qovaframekit::simd::useFast()) {
        deliverFast(planes);
    } else {
        deliverScalar(planes);
    }
}

int YuvFrame::getDataType() {
    return qovaframekit::DT_UINT8;
}
int YuvFrame::getBitsPerSample() {
    return 8;
}
FrameDims* YuvFrame::getDims() {
    return &dims_;
}

int YuvFrame::getDIBSize() {
    return qovaframekit::dibLayout(width(), height(), 24).bytes;
}

// One index serves all three planes, so chroma comes out at full resolution, repeated for the
// pixels that share it.
void YuvFrame::deliverScalar(const Planes& planes) {
    forEachPixelScalar([&](std::size_t at, std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
        planes.y[at] = y;
        planes.cb[at] = cb;
        planes.cr[at] = cr;
    });
}

void YuvFrame::deliverFast(const Planes& planes) {
    if (!hasData() || width() <= 0 || height() <= 0) return;
    gather(planes);
}

// Converts inside the pixel callback, so no YCbCr planes are needed in between.
void YuvFrame::deliverRgbScalar(const qovaframekit::yuv::RgbPlanes& planes) {
    forEachPixelScalar([&](std::size_t at, std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
        const qovaframekit::Rgb8 rgb = qovaframekit::ycbcrToRgb(y, cb, cr);
        planes.r[at] = rgb.r;
        planes.g[at] = rgb.g;
        planes.b[at] = rgb.b;
    });
}

bool YuvFrame::offersFusedRgb() {
    return qovaframekit::simd::useAvx2() && qovaframekit::simd::cpuHasPrefetchW();
}

// False means the fused path did not deliver and the caller needs another route. A frame with data
// but no pixels counts as delivered, because there is nothing to write.
bool YuvFrame::deliverRgbFast(const qovaframekit::yuv::RgbPlanes& planes) {
    if (!hasData() || !offersFusedRgb()) return false;
    if (width() <= 0 || height() <= 0) return true;
    return gatherRgb(planes);
}

// The buffer must have room for 3 * width * height bytes: R, then G, then B.
bool YuvFrame::fillWorkingBufferRgb(void* buffer) {
    auto* first = static_cast<std::uint8_t*>(buffer);
    const std::size_t planeSamples = std::size_t{dims_.width} * dims_.height;
    return deliverRgbFast({first, first + planeSamples, first + 2 * planeSamples});
}

void YuvFrame::writeDIB(qovaframekit::BitmapInfoHeader* header, unsigned char* pixels) {
    const int w = width();
    const int h = height();
    const qovaframekit::DibLayout preview = qovaframekit::dibLayout(w, h, 24);
    // Leaves both header and pixels untouched.
    if (!hasData() || !preview.fits) return;
    qovaframekit::writeDibHeader(header, w, h, 24);
    const auto rowStride = static_cast<std::size_t>(preview.stride);
    qovaframekit::yuv::ChannelRuns<std::uint8_t> row(w);
    // Image row y is DIB row height - 1 - y: the bottom row comes first.
    unsigned char* out = pixels + static_cast<std::size_t>(h) * rowStride;
    const qovaframekit::simd::KernelSet set = qovaframekit::simd::kernelSet();
    if (set != qovaframekit::simd::KernelSet::Scalar) {
        for (int y = 0; y < h; ++y) {
            // Stepping back comes before writing, because out starts one past the last row: with
            // three rows of 12 bytes it goes from 36 to 24, 12 and 0.
            out -= rowStride;
            previewRowFast(y, out, row, set);
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        out -= rowStride;
        unpackRow(y, row.y, row.cb, row.cr);
        // A separate cursor walks the pixels, so out keeps moving by whole strides and row padding
        // is skipped: width 5 fills 15 bytes of a 16-byte row.
        unsigned char* bgr = out;
        for (int x = 0; x < w; ++x, bgr += 3) {
            const qovaframekit::Rgb8 rgb = qovaframekit::ycbcrToRgb(row.y[x], row.cb[x], row.cr[x]);
            bgr[0] = rgb.b;
            bgr[1] = rgb.g;
            bgr[2] = rgb.r;
        }
    }
}

// The runs in row are scratch space, overwritten on each call.
void YuvFrame::previewRowFast(int y, std::uint8_t* out,
                              qovaframekit::yuv::ChannelRuns<std::uint8_t>& row,
                              qovaframekit::simd::KernelSet set) {
    unpackRow(y, row.y, row.cb, row.cr);
    qovaframekit::preview::bgrFromYcbcrRunsFast(out, row.y, row.cb, row.cr,
                                                static_cast<std::size_t>(width()), set);
}

// With 1000 bytes allocated, a change to 800 keeps the storage under KeepWhenItFits and frees it
// otherwise, where only an exact match with the allocation is kept.
void YuvFrame::resizeStorage(std::uint64_t dataSize, StorageChange change) {
    if (dataSize == getDataSize()) return;
    const bool keep =
        hasData() && (change == StorageChange::KeepWhenItFits ? dataSize <= allocatedSize()
                                                              : dataSize == allocatedSize());
    if (!keep) freeData();
    setDataSize(dataSize);
}
