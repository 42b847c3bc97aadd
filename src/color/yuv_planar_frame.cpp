// YUVPlanarFrame: a luma plane and two chroma planes subsampled f x f.
//
//   I420 (f = 2), 4 x 2 pixels:   Y Y Y Y     Cb Cb     Cr Cr
//                                 Y Y Y Y
//
// Each stored plane covers whole f x f blocks. After a region copy at
// (left, top) the first stored block is the one holding that pixel, and
// the phases (left mod f, top mod f) say where the image starts in it, so
// every pixel keeps the chroma sample of its own block.
#include <cstring>
#include <vector>

#include "color/preview_rows.h"
#include "color/yuv_frames.h"
#include "color/yuv_gather_tasks.h"
#include "color/yuv_rgb_tasks.h"
#include "core/byte_sizes.h"

using qovaframekit::yuv::ColumnMap;
using qovaframekit::yuv::PlanarLayout;
using qovaframekit::yuv::Planes;
namespace sizes = qovaframekit::sizes;

namespace {

// Extent rounded up to whole blocks of f.
std::int64_t roundUp(std::int64_t extent, int factor) {
    return (extent + factor - 1) / factor * factor;
}

// Luma plane bytes plus two chroma planes of 1 / f^2 of it.
std::uint64_t planesSize(std::int64_t paddedWidth, std::int64_t paddedHeight, int factor) {
    const std::uint64_t luma =
        sizes::times(sizes::extent(paddedWidth), sizes::extent(paddedHeight));
    return sizes::plus(luma, sizes::times(2, luma / sizes::extent(factor * factor)));
}

}  // namespace

std::uint64_t qovaframekit::yuv::PlanarShape::storedSize(const Row& row, int width, int height) {
    return planesSize(roundUp(sizes::nonNegative(width), row.factor),
                      roundUp(sizes::nonNegative(height), row.factor), row.factor);
}

YUVPlanarFrame::YUVPlanarFrame(int width, int height, int layout)
    : SubsampledYuvFrame(width, height, layout) {
    useLayoutForPhases(0, 0, StorageChange::FreeOtherSizes);
}

void YUVPlanarFrame::useLayoutForPhases(int xPhase, int yPhase, StorageChange change) {
    const int f = format_.factor;
    xPhase_ = xPhase;
    yPhase_ = yPhase;
    // A phase can take the padded extents past 2^31 - 1: 64-bit throughout.
    paddedWidth_ = roundUp(std::int64_t{xPhase} + width(), f);
    paddedHeight_ = roundUp(std::int64_t{yPhase} + height(), f);
    lumaBytes_ = sizes::times(sizes::extent(paddedWidth_), sizes::extent(paddedHeight_));
    chromaBytes_ = lumaBytes_ / sizes::extent(f * f);
    resizeStorage(planesSize(paddedWidth_, paddedHeight_, f), change);
}

// Plane `position` (0 luma, 1 and 2 chroma) in memory order.
const std::uint8_t* YUVPlanarFrame::plane(int position) const {
    return data() + (position == 0 ? 0 : lumaBytes_ + (position - 1) * chromaBytes_);
}

void YUVPlanarFrame::copyRegion(const void* source, int sourceWidth, int sourceHeight, int left,
                                int top) {
    const int f = format_.factor;
    const std::int64_t sourceStride = roundUp(sourceWidth, f);
    const std::int64_t sourceRows = roundUp(sourceHeight, f);
    if (left == 0 && top == 0 && sourceStride == roundUp(width(), f) &&
        sourceRows == roundUp(height(), f)) {
        copyDataIn(source);  // the source's planes are laid out as the frame's
        return;
    }
    const int xPhase = left % f;
    const int yPhase = top % f;
    if (xPhase != xPhase_ || yPhase != yPhase_)
        useLayoutForPhases(xPhase, yPhase, StorageChange::FreeOtherSizes);
    unsigned char* destination = getData();
    if (destination == nullptr) return;

    const auto* from = static_cast<const unsigned char*>(source);
    const auto lumaRowBytes = static_cast<std::size_t>(paddedWidth_);
    const unsigned char* lumaFrom = from + (top - yPhase) * sourceStride + (left - xPhase);
    for (std::int64_t i = 0; i < paddedHeight_; ++i) {
        std::memcpy(destination, lumaFrom, lumaRowBytes);
        destination += lumaRowBytes;
        lumaFrom += sourceStride;
    }
    // The chroma planes follow in the same memory order as the frame's.
    const std::int64_t sourceChromaStride = sourceStride / f;
    const std::int64_t sourceChromaBytes = sourceChromaStride * (sourceRows / f);
    const auto chromaRowBytes = static_cast<std::size_t>(paddedWidth_ / f);
    const std::int64_t chromaRows = paddedHeight_ / f;
    for (int k = 0; k < 2; ++k) {
        const unsigned char* chromaFrom = from + sourceStride * sourceRows + k * sourceChromaBytes +
                                          (top / f) * sourceChromaStride + left / f;
        for (std::int64_t j = 0; j < chromaRows; ++j) {
            std::memcpy(destination, chromaFrom, chromaRowBytes);
            destination += chromaRowBytes;
            chromaFrom += sourceChromaStride;
        }
    }
}

void YUVPlanarFrame::previewRowFast(int y, std::uint8_t* out,
                                    qovaframekit::yuv::ChannelRuns<std::uint8_t>& row,
                                    qovaframekit::simd::KernelSet set) {
    const int f = format_.factor;
    if (f != 2 || xPhase_ != 0 || !qovaframekit::preview::sharedChromaFast(set)) {
        YuvFrame::previewRowFast(y, out, row, set);
        return;
    }
    const std::int64_t storedRow = std::int64_t{y} + yPhase_;
    const std::int64_t chromaRowBytes = paddedWidth_ / f;
    const std::int64_t chromaOffset = (storedRow / f) * chromaRowBytes;
    qovaframekit::preview::bgrFromHalfChromaFast(
        out, plane(0) + storedRow * paddedWidth_, plane(format_.cbPlane) + chromaOffset,
        plane(format_.crPlane) + chromaOffset, static_cast<std::size_t>(width()), set);
}

void YUVPlanarFrame::unpackRow(int y, std::uint8_t* yRow, std::uint8_t* cbRow,
                               std::uint8_t* crRow) {
    const int f = format_.factor;
    const std::int64_t storedRow = std::int64_t{y} + yPhase_;
    const std::int64_t chromaRowBytes = paddedWidth_ / f;
    const std::uint8_t* luma = plane(0) + storedRow * paddedWidth_ + xPhase_;
    const std::uint8_t* cb = plane(format_.cbPlane) + (storedRow / f) * chromaRowBytes;
    const std::uint8_t* cr = plane(format_.crPlane) + (storedRow / f) * chromaRowBytes;
    // One chroma step per f columns, starting xPhase columns into a block.
    int inBlock = xPhase_;
    for (int x = 0; x < width(); ++x) {
        yRow[x] = luma[x];
        cbRow[x] = *cb;
        crRow[x] = *cr;
        if (++inBlock == f) {
            inBlock = 0;
            ++cb;
            ++cr;
        }
    }
}

void YUVPlanarFrame::gather(const Planes& planes) {
    const int f = format_.factor;
    const int w = width();
    const int h = height();
    const auto chromaRowBytes = static_cast<std::size_t>(paddedWidth_ / f);

    std::vector<std::size_t> offsets(2 * static_cast<std::size_t>(w));
    std::size_t* lumaOffset = offsets.data();
    std::size_t* chromaOffset = lumaOffset + w;
    for (int x = 0; x < w; ++x) lumaOffset[x] = static_cast<std::size_t>(xPhase_ + x);
    qovaframekit::yuv::chromaCellOffsets(chromaOffset, w, xPhase_, f, 1);

    const auto rows = static_cast<std::size_t>(h);
    std::vector<const std::uint8_t*> lines(3 * rows);
    const std::uint8_t** lumaLines = lines.data();
    const std::uint8_t** cbLines = lumaLines + rows;
    const std::uint8_t** crLines = cbLines + rows;
    const std::uint8_t* luma = plane(0) + static_cast<std::size_t>(yPhase_) * paddedWidth_;
    const std::uint8_t* cb = plane(format_.cbPlane);
    const std::uint8_t* cr = plane(format_.crPlane);
    int inBlock = yPhase_;
    for (std::size_t y = 0; y < rows; ++y) {
        lumaLines[y] = luma;
        cbLines[y] = cb;
        crLines[y] = cr;
        luma += paddedWidth_;
        if (++inBlock == f) {
            inBlock = 0;
            cb += chromaRowBytes;
            cr += chromaRowBytes;
        }
    }
    const ColumnMap lumaMap{lumaOffset, planes.y};
    const ColumnMap cbMap{chromaOffset, planes.cb};
    const ColumnMap crMap{chromaOffset, planes.cr};
    qovaframekit::yuv::gatherColumnsInTasks(lumaLines, static_cast<std::size_t>(paddedWidth_),
                                            &lumaMap, 1, w, h);
    qovaframekit::yuv::gatherColumnsInTasks(cbLines, chromaRowBytes, &cbMap, 1, w, h);
    qovaframekit::yuv::gatherColumnsInTasks(crLines, chromaRowBytes, &crMap, 1, w, h);
}

bool YUVPlanarFrame::gatherRgb(const qovaframekit::yuv::RgbPlanes& planes) {
    // Column 0 must start a chroma block; any row phase works.
    if (xPhase_ != 0) return false;
    const int f = format_.factor;
    const auto rows = static_cast<std::size_t>(height());
    const std::int64_t chromaRowBytes = paddedWidth_ / f;
    std::vector<const std::uint8_t*> lines(3 * rows);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::int64_t storedRow = static_cast<std::int64_t>(y) + yPhase_;
        lines[y] = plane(0) + storedRow * paddedWidth_;
        lines[rows + y] = plane(format_.cbPlane) + (storedRow / f) * chromaRowBytes;
        lines[2 * rows + y] = plane(format_.crPlane) + (storedRow / f) * chromaRowBytes;
    }
    qovaframekit::yuv::RgbSource source{};
    source.kind = qovaframekit::yuv::RgbSourceKind::PlanarChroma;
    source.luma = lines.data();
    source.chroma = lines.data() + rows;
    source.cr = lines.data() + 2 * rows;
    source.factor = f;
    qovaframekit::yuv::deliverRgbTilesInTasks(source, planes, width(), height());
    return true;
}
