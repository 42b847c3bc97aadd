// YUVPackedFrame: rows of pixel groups with interleaved luma and chroma.
//
// A stored row is a run of groups; image column k is pixel slot
// phase + k counted across the groups:
//
//   YUYV, phase 1:  | Y0 U Y1 V | Y0 U Y1 V | ...
//                          col 0  col 1 col 2
//
// A region copy stores the groups its columns touch, so chroma shared
// inside a group stays with its pixels.
#include <cstring>
#include <stdexcept>
#include <vector>

#include "color/preview_rows.h"
#include "color/yuv_frames.h"
#include "color/yuv_gather_tasks.h"
#include "color/yuv_rgb_tasks.h"
#include "core/byte_sizes.h"

using qovaframekit::yuv::ColumnMap;
using qovaframekit::yuv::PackedLayout;
using qovaframekit::yuv::Planes;
namespace sizes = qovaframekit::sizes;

namespace {

// Groups a row needs when its first column is slot `phase` of group 0
// (under 2^31 for any int width).
std::int64_t groupsFor(const PackedLayout& format, int phase, int width) {
    const std::int64_t p = format.pixelsPerGroup;
    return (phase + std::int64_t{sizes::nonNegative(width)} + p - 1) / p;
}

std::uint64_t storedSize(const PackedLayout& format, int phase, int width, int height) {
    return sizes::times(sizes::times(sizes::extent(groupsFor(format, phase, width)),
                                     sizes::extent(format.bytesPerGroup)),
                        sizes::extent(height));
}

}  // namespace

std::uint64_t qovaframekit::yuv::PackedShape::storedSize(const Row& row, int width, int height) {
    return ::storedSize(row, 0, width, height);
}

YUVPackedFrame::YUVPackedFrame(int width, int height, int layout)
    : SubsampledYuvFrame(width, height, layout) {
    useLayoutForPhases(0, 0, StorageChange::FreeOtherSizes);
}

void YUVPackedFrame::useLayoutForPhases(int xPhase, int /*yPhase*/, StorageChange change) {
    xPhase_ = xPhase;
    groupsPerRow_ = static_cast<std::int32_t>(groupsFor(format_, xPhase, width()));
    rowBytes_ = sizes::times(sizes::extent(groupsPerRow_), sizes::extent(format_.bytesPerGroup));
    resizeStorage(storedSize(format_, xPhase, width(), height()), change);
}

std::vector<const std::uint8_t*> YUVPackedFrame::rowLines() const {
    std::vector<const std::uint8_t*> lines(static_cast<std::size_t>(height()));
    const std::uint8_t* line = data();
    for (auto& each : lines) {
        each = line;
        line += rowBytes_;
    }
    return lines;
}

void YUVPackedFrame::copyRegion(const void* source, int sourceWidth, int sourceHeight, int left,
                                int top) {
    if (left == 0 && top == 0 && sourceWidth == width() && sourceHeight == height()) {
        copyDataIn(source);
        return;
    }
    const int p = format_.pixelsPerGroup;
    const auto groupBytes = static_cast<std::uint64_t>(format_.bytesPerGroup);
    const int phase = left % p;
    if (phase != xPhase_) useLayoutForPhases(phase, 0, StorageChange::FreeOtherSizes);
    unsigned char* destination = getData();
    if (destination == nullptr) return;

    const auto sourceRowBytes =
        static_cast<std::uint64_t>(groupsFor(format_, 0, sourceWidth)) * groupBytes;
    const auto* from = static_cast<const unsigned char*>(source) +
                       static_cast<std::uint64_t>(top) * sourceRowBytes +
                       static_cast<std::uint64_t>(left / p) * groupBytes;
    for (int i = 0; i < height(); ++i) {
        std::memcpy(destination, from, rowBytes_);
        destination += rowBytes_;
        from += sourceRowBytes;
    }
}

void YUVPackedFrame::unpackRow(int y, std::uint8_t* yRow, std::uint8_t* cbRow,
                               std::uint8_t* crRow) {
    const std::uint8_t* group = data() + static_cast<std::uint64_t>(y) * rowBytes_;
    int slot = xPhase_;
    for (int x = 0; x < width(); ++x) {
        yRow[x] = group[format_.y[slot]];
        cbRow[x] = group[format_.cb[slot]];
        crRow[x] = group[format_.cr[slot]];
        if (++slot == format_.pixelsPerGroup) {
            slot = 0;
            group += format_.bytesPerGroup;
        }
    }
}

void YUVPackedFrame::previewRowFast(int y, std::uint8_t* out,
                                    qovaframekit::yuv::ChannelRuns<std::uint8_t>& row,
                                    qovaframekit::simd::KernelSet set) {
    if (format_.bytesPerGroup != 4 || format_.pixelsPerGroup != 2 || xPhase_ != 0) {
        YuvFrame::previewRowFast(y, out, row, set);
        return;
    }
    const qovaframekit::preview::PairOffsets at{{format_.y[0], format_.y[1]},
                                                {format_.cb[0], format_.cb[1]},
                                                {format_.cr[0], format_.cr[1]}};
    qovaframekit::preview::bgrFromPairsFast(out, data() + static_cast<std::uint64_t>(y) * rowBytes_,
                                            at, static_cast<std::size_t>(width()), row.y, row.cb,
                                            row.cr, set);
}

void YUVPackedFrame::gather(const Planes& planes) {
    const int w = width();
    const int h = height();
    // Byte of the stored row that each column's Y, Cb and Cr come from.
    qovaframekit::yuv::ChannelRuns<std::size_t> offsets(w);
    std::size_t group = 0;
    int slot = xPhase_;
    for (int x = 0; x < w; ++x) {
        offsets.y[x] = group + format_.y[slot];
        offsets.cb[x] = group + format_.cb[slot];
        offsets.cr[x] = group + format_.cr[slot];
        if (++slot == format_.pixelsPerGroup) {
            slot = 0;
            group += static_cast<std::size_t>(format_.bytesPerGroup);
        }
    }
    const std::vector<const std::uint8_t*> lines = rowLines();
    const ColumnMap maps[3] = {
        {offsets.y, planes.y}, {offsets.cb, planes.cb}, {offsets.cr, planes.cr}};
    qovaframekit::yuv::gatherColumnsInTasks(lines.data(), rowBytes_, maps, 3, w, h);
}

bool YUVPackedFrame::gatherRgb(const qovaframekit::yuv::RgbPlanes& planes) {
    // The fused delivery reads groups of two pixels in four bytes from the
    // start of a group, both pixels taking the group's one Cb and Cr.
    if (xPhase_ != 0 || format_.pixelsPerGroup != 2 || format_.bytesPerGroup != 4 ||
        format_.cb[0] != format_.cb[1] || format_.cr[0] != format_.cr[1])
        return false;
    const std::vector<const std::uint8_t*> lines = rowLines();
    qovaframekit::yuv::RgbSource source{};
    source.kind = qovaframekit::yuv::RgbSourceKind::PackedPairs;
    source.luma = lines.data();
    source.ySlot = {format_.y[0], format_.y[1]};
    source.cbSlot = {format_.cb[0], format_.cb[1]};
    source.crSlot = {format_.cr[0], format_.cr[1]};
    qovaframekit::yuv::deliverRgbTilesInTasks(source, planes, width(), height());
    return true;
}
