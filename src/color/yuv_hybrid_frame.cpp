// YUVHybridFrame: 4:2:0 luma lines and lines of interleaved Cb, Cr pairs.
//
//   chroma line:  | Cb0 | Cr0 | Cb1 | Cr1 | ...   pair j serves stored
//                                                 columns 2j and 2j + 1
//   YYC:   | Y 2k | Y 2k+1 | C k | Y 2k+2 | Y 2k+3 | C k+1 | ...
//   NV12:  | Y 0 | Y 1 | ... | Y h-1 | C 0 | C 1 | ...
//
// Every stored line is `stride` bytes. The stored lines cover the chroma
// pairs of columns and rows the image touches: xPhase 1 means the image
// starts at the second column of a pair, yPhase 1 at the second row of a
// pair of rows. The construction layout is the one of phases 0 and 0:
// stride = width rounded up to even, and one chroma line (NV12) or one
// group of three lines (YYC) per started pair of rows.
#include <cstring>
#include <vector>

#include "color/preview_rows.h"
#include "color/yuv_frames.h"
#include "color/yuv_gather_tasks.h"
#include "color/yuv_rgb_tasks.h"
#include "core/byte_sizes.h"

using qovaframekit::yuv::ChromaLines;
using qovaframekit::yuv::ColumnMap;
using qovaframekit::yuv::HybridLayout;
using qovaframekit::yuv::Planes;
namespace sizes = qovaframekit::sizes;

namespace {

struct StoredLines {
    std::int64_t stride;
    std::int64_t count;
};

// Lines of a `height`-row image whose columns start at xPhase, rows at
// yPhase of a chroma pair; `width` + xPhase rounded up to whole pairs.
StoredLines storedLines(const HybridLayout& format, int xPhase, int yPhase, int width, int height) {
    width = sizes::nonNegative(width);
    height = sizes::nonNegative(height);
    const std::int64_t pairedWidth = (std::int64_t{xPhase} + width + 1) / 2 * 2;
    // Pairs of rows the image touches.
    const std::int64_t rowPairs = (std::int64_t{yPhase} + height + 1) / 2;
    std::int64_t count;
    if (format.chromaLines == ChromaLines::AfterAllLuma) {
        count = height + rowPairs;
    } else if (yPhase == 0) {
        count = 3 * rowPairs;  // whole groups of three lines
    } else {
        // The first group lacks its even luma line: | Y | C | then whole
        // groups from there on.
        count = 3 * rowPairs - 1;
    }
    return {pairedWidth, count};
}

std::uint64_t storedSize(const StoredLines& lines) {
    return sizes::times(sizes::extent(lines.stride), sizes::extent(lines.count));
}

}  // namespace

std::uint64_t qovaframekit::yuv::HybridShape::storedSize(const Row& row, int width, int height) {
    return ::storedSize(storedLines(row, 0, 0, width, height));
}

YUVHybridFrame::YUVHybridFrame(int width, int height, int layout)
    : SubsampledYuvFrame(width, height, layout) {
    useLayoutForPhases(0, 0, StorageChange::FreeOtherSizes);
}

void YUVHybridFrame::useLayoutForPhases(int xPhase, int yPhase, StorageChange change) {
    const StoredLines lines = storedLines(format_, xPhase, yPhase, width(), height());
    xPhase_ = xPhase;
    yPhase_ = yPhase;
    stride_ = lines.stride;
    lineCount_ = lines.count;
    resizeStorage(storedSize(lines), change);
}

std::int64_t YUVHybridFrame::lumaLine(int y) const {
    if (format_.chromaLines == ChromaLines::AfterAllLuma) return y;
    return y + (std::int64_t{y} + yPhase_) / 2;
}

std::int64_t YUVHybridFrame::chromaLine(int y) const {
    const std::int64_t pair = (std::int64_t{y} + yPhase_) / 2;
    if (format_.chromaLines == ChromaLines::AfterAllLuma) return height() + pair;
    return (2 - yPhase_) + 3 * pair;
}

void YUVHybridFrame::copyRegion(const void* source, int sourceWidth, int sourceHeight, int left,
                                int top) {
    if (left == 0 && top == 0 && sourceWidth == width() && sourceHeight == height()) {
        copyDataIn(source);
        return;
    }
    const int xPhase = left % 2;
    const int yPhase = top % 2;
    if (xPhase != xPhase_ || yPhase != yPhase_)
        useLayoutForPhases(xPhase, yPhase, StorageChange::FreeOtherSizes);
    unsigned char* destination = getData();
    if (destination == nullptr) return;

    // The source is laid out like a whole frame of its size.
    const std::int64_t sourceStride = (std::int64_t{sourceWidth} + 1) / 2 * 2;
    const auto* from = static_cast<const unsigned char*>(source) + (left - xPhase);
    const auto lineBytes = static_cast<std::size_t>(stride_);
    const auto copyLines = [&](const unsigned char* first, std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            std::memcpy(destination, first, lineBytes);
            destination += lineBytes;
            first += sourceStride;
        }
    };
    if (format_.chromaLines == ChromaLines::AfterEachLumaPair) {
        // Row top sits in group top / 2, at line 3 * (top / 2) + top % 2:
        // (3 * top) / 2 either way.
        copyLines(from + (3 * std::int64_t{top}) / 2 * sourceStride, lineCount_);
    } else {
        copyLines(from + std::int64_t{top} * sourceStride, height());
        copyLines(from + (std::int64_t{sourceHeight} + top / 2) * sourceStride,
                  lineCount_ - height());
    }
}

void YUVHybridFrame::previewRowFast(int y, std::uint8_t* out,
                                    qovaframekit::yuv::ChannelRuns<std::uint8_t>& row,
                                    qovaframekit::simd::KernelSet set) {
    if (xPhase_ != 0 || !qovaframekit::preview::sharedChromaFast(set)) {
        YuvFrame::previewRowFast(y, out, row, set);
        return;
    }
    const auto stride = static_cast<std::int64_t>(stride_);
    qovaframekit::preview::bgrFromChromaPairsFast(out, data() + lumaLine(y) * stride,
                                                  data() + chromaLine(y) * stride,
                                                  static_cast<std::size_t>(width()), set);
}

void YUVHybridFrame::unpackRow(int y, std::uint8_t* yRow, std::uint8_t* cbRow,
                               std::uint8_t* crRow) {
    const auto stride = static_cast<std::int64_t>(stride_);
    const std::uint8_t* luma = data() + lumaLine(y) * stride + xPhase_;
    const std::uint8_t* pair = data() + chromaLine(y) * stride;
    // The pair moves on after the second column of each pair.
    int inPair = xPhase_;
    for (int x = 0; x < width(); ++x) {
        yRow[x] = luma[x];
        cbRow[x] = pair[0];
        crRow[x] = pair[1];
        if (++inPair == 2) {
            inPair = 0;
            pair += 2;
        }
    }
}

void YUVHybridFrame::gather(const Planes& planes) {
    const int w = width();
    const int h = height();
    qovaframekit::yuv::ChannelRuns<std::size_t> offsets(w);
    // Cb at the pair's first byte, Cr at its second.
    qovaframekit::yuv::chromaCellOffsets(offsets.cb, w, xPhase_, 2, 2);
    for (int x = 0; x < w; ++x) {
        offsets.y[x] = static_cast<std::size_t>(xPhase_ + x);
        offsets.cr[x] = offsets.cb[x] + 1;
    }

    const auto rows = static_cast<std::size_t>(h);
    const auto stride = static_cast<std::size_t>(stride_);
    std::vector<const std::uint8_t*> lines(2 * rows);
    const std::uint8_t** lumaLines = lines.data();
    const std::uint8_t** chromaLines = lumaLines + rows;
    // Line numbers advance by one per row within a pair of rows; YYC skips
    // the chroma line between pairs, NV12 moves to the next chroma line.
    std::size_t lumaAt = static_cast<std::size_t>(lumaLine(0));
    std::size_t chromaAt = static_cast<std::size_t>(chromaLine(0));
    const std::size_t lumaStepAtPair =
        format_.chromaLines == ChromaLines::AfterEachLumaPair ? 2 : 1;
    const std::size_t chromaStepAtPair =
        format_.chromaLines == ChromaLines::AfterEachLumaPair ? 3 : 1;
    int inPairOfRows = yPhase_;
    for (std::size_t y = 0; y < rows; ++y) {
        lumaLines[y] = data() + lumaAt * stride;
        chromaLines[y] = data() + chromaAt * stride;
        if (++inPairOfRows == 2) {
            inPairOfRows = 0;
            lumaAt += lumaStepAtPair;
            chromaAt += chromaStepAtPair;
        } else {
            lumaAt += 1;
        }
    }
    const ColumnMap lumaMap{offsets.y, planes.y};
    const ColumnMap chromaMaps[2] = {{offsets.cb, planes.cb}, {offsets.cr, planes.cr}};
    qovaframekit::yuv::gatherColumnsInTasks(lumaLines, stride, &lumaMap, 1, w, h);
    qovaframekit::yuv::gatherColumnsInTasks(chromaLines, stride, chromaMaps, 2, w, h);
}

bool YUVHybridFrame::gatherRgb(const qovaframekit::yuv::RgbPlanes& planes) {
    // Column 0 must start a Cb,Cr pair; any row phase works (each row finds
    // its own chroma line).
    if (xPhase_ != 0) return false;
    const auto rows = static_cast<std::size_t>(height());
    const auto stride = static_cast<std::int64_t>(stride_);
    std::vector<const std::uint8_t*> lines(2 * rows);
    for (std::size_t y = 0; y < rows; ++y) {
        lines[y] = data() + lumaLine(static_cast<int>(y)) * stride;
        lines[rows + y] = data() + chromaLine(static_cast<int>(y)) * stride;
    }
    qovaframekit::yuv::RgbSource source{};
    source.kind = qovaframekit::yuv::RgbSourceKind::InterleavedChroma;
    source.luma = lines.data();
    source.chroma = lines.data() + rows;
    qovaframekit::yuv::deliverRgbTilesInTasks(source, planes, width(), height());
    return true;
}
