// The bodies the RGB frame classes are made of, parametrised by a Shape: a
// small traits struct that names the family's layout table and its
// delivery kernels (see Rgb24Shape in rgb24_frame.h, Rgb16Shape in
// rgb16_frame.h).
//
//   RgbFrameBody<Shape>          extents, layout row, cache blocking and the
//                                delivery dispatch every RGB frame shares
//   InterleavedFrameBody<Shape>  whole pixels stored row by row (interleaved
//                                samples or packed words), top-down or
//                                bottom-up: region copy and preview
//
// The class names of the frame types (RGB24Frame, RGB16Frame, RGB24Planar)
// are thin subclasses over these bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "color/layout_row.h"
#include "color/rgb_blocking.h"
#include "core/byte_sizes.h"
#include "core/dib_header.h"
#include "core/qova_frame.h"
#include "platform/simd.h"
#include "qovaframekit/frame_types.h"

namespace qovaframekit::color {

// What a Shape provides:
//   Row, Image                  the table row and raw image types
//   table                       the layout table, row i for layout i
//   kNoSuchLayout               the message of a layout index without a row
//   sampleBytes(row)            bytes of one delivered sample
//   dibBitCount(row)            the preview's bits per pixel
//   image(pixels, w, h, up)     the raw image the kernels take
//   deliverScalar, deliverFast  the plain and the fast column-major kernels
//   kRowMajor, deliverRowMajor  whether fillWorkingBufferFrom delivers row
//                               by row, and how (without, the call does
//                               nothing, as for every QOVAFrame)
// and for InterleavedFrameBody also
//   pixelBytes(row)             stored bytes of one pixel
//   previewRowCopy(row)         the stored row is already the DIB row
//   previewRow(row, in, out, w) one stored row as a DIB row otherwise

/// width x height samples of `bytes` bytes each (negative extents count 0).
inline std::uint64_t imageBytes(int width, int height, int bytes) {
    return sizes::times(sizes::times(sizes::extent(width), sizes::extent(height)),
                        sizes::extent(bytes));
}

template <class Shape>
class RgbFrameBody : public QOVAFrame {
public:
    using Row = typename Shape::Row;

    void fillWorkingBufferFrom(std::vector<void*>& buffers, const void* source,
                               int rowMajor) override {
        if constexpr (!Shape::kRowMajor) {
            QOVAFrame::fillWorkingBufferFrom(buffers, source, rowMajor);
        } else {
            const auto* src = static_cast<const unsigned char*>(source);
            if (rowMajor == 0) {
                deliver(buffers, src);
                return;
            }
            if (buffers.empty() || buffers[0] == nullptr) return;
            Shape::deliverRowMajor(row(), imageOf(src), static_cast<unsigned char*>(buffers[0]));
        }
    }
    void fillWorkingBuffer(std::vector<void*>& buffers) override {
        if (!hasData()) return;
        deliver(buffers, data());
    }
    int getDataType() override { return row().dataType(); }
    int getBitsPerSample() override { return row().bitsPerSample; }
    int getDIBSize() override {
        return dibLayout(dims_.width, dims_.height, Shape::dibBitCount(row())).bytes;
    }
    FrameDims* getDims() override { return &dims_; }

    int layout() const { return layout_; }
    const ColorBlocking& blocking() const { return blocking_; }
    /// Replaces the traversal chosen at construction (tests force one).
    void setBlocking(const ColorBlocking& blocking) {
        blocking_ = forcedColorBlocking(blocking.blocked ? blocking.blockColumns : 0,
                                        blocking.blocked ? blocking.blockRows : 0);
    }

protected:
    /// `storedBytes`, the raw buffer size, is computed by the caller from
    /// layoutRow<Shape>(layout), which has thrown for a layout without a row.
    RgbFrameBody(int width, int height, int layout, bool bottomUp, std::uint64_t storedBytes)
        : QOVAFrame(storedBytes, colorspaces::CS_RGB),
          dims_{static_cast<std::uint32_t>(sizes::nonNegative(width)),
                static_cast<std::uint32_t>(sizes::nonNegative(height)), 3},
          bottomUp_(bottomUp ? 1 : 0),
          planeBytes_(imageBytes(width, height, Shape::sampleBytes(layoutRow<Shape>(layout)))),
          layout_(layout),
          blocking_(chooseColorBlocking(sizes::nonNegative(width), sizes::nonNegative(height))) {}

    const Row& row() const { return Shape::table[static_cast<std::size_t>(layout_)]; }

    typename Shape::Image imageOf(const unsigned char* pixels) const {
        return Shape::image(pixels, static_cast<int>(dims_.width), static_cast<int>(dims_.height),
                            bottomUp_ != 0);
    }

    /// Column-major R, G, B planes of `source` (a raw image of this frame's
    /// layout) into the working buffer list, with the fast kernels unless
    /// the CPU (or a test) asks for the plain ones.
    void deliver(std::vector<void*>& buffers, const unsigned char* source) const {
        PlaneTargets targets;
        if (!planeTargetsFrom(buffers, planeBytes_, targets)) return;
        const simd::KernelSet set = simd::kernelSet();
        if (set != simd::KernelSet::Scalar) {
            Shape::deliverFast(layout_, imageOf(source), targets, blocking_, set);
        } else {
            Shape::deliverScalar(row(), imageOf(source), targets);
        }
    }

    FrameDims dims_;
    std::int32_t bottomUp_;
    std::uint64_t planeBytes_;
    std::int32_t layout_;
    ColorBlocking blocking_;
};

template <class Shape>
class InterleavedFrameBody : public RgbFrameBody<Shape> {
    using Body = RgbFrameBody<Shape>;

public:
    using typename Body::Row;

    bool bottomUp() const { return this->bottomUp_ != 0; }

    void writeDIB(BitmapInfoHeader* header, unsigned char* pixels) override {
        const Row& layout = this->row();
        const int bitCount = Shape::dibBitCount(layout);
        const DibLayout preview = dibLayout(this->dims_.width, this->dims_.height, bitCount);
        if (!this->hasData() || !preview.fits) return;
        const std::int64_t width = this->dims_.width;
        const std::int64_t height = this->dims_.height;
        writeDibHeader(header, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                       static_cast<std::uint16_t>(bitCount));
        const std::int64_t stride = preview.stride;
        const std::int64_t rowBytes = width * Shape::pixelBytes(layout);
        const bool rowCopy = Shape::previewRowCopy(layout);
        // Vector rows where the layout has them and the fast kernels run.
        const simd::KernelSet set = simd::kernelSet();
        constexpr bool hasFastRow = requires(const unsigned char* in, unsigned char* out) {
            Shape::previewRowFast(layout, in, out, width, set);
        };
        const bool fast = hasFastRow && set != simd::KernelSet::Scalar;
        // DIB row k is the k-th row from the bottom of the picture.
        for (std::int64_t k = 0; k < height; ++k) {
            const unsigned char* row =
                this->data() + (this->bottomUp_ ? k : height - 1 - k) * rowBytes;
            unsigned char* out = pixels + k * stride;
            if (rowCopy) {
                std::memcpy(out, row, static_cast<std::size_t>(rowBytes));
            } else if constexpr (hasFastRow) {
                if (fast) {
                    Shape::previewRowFast(layout, row, out, width, set);
                } else {
                    Shape::previewRow(layout, row, out, width);
                }
            } else {
                Shape::previewRow(layout, row, out, width);
            }
        }
    }

protected:
    InterleavedFrameBody(int width, int height, int layout, bool bottomUp)
        : Body(width, height, layout, bottomUp,
               imageBytes(width, height, Shape::pixelBytes(layoutRow<Shape>(layout)))) {}

    void copyRegion(const void* source, int sourceWidth, int sourceHeight, int left,
                    int top) override {
        unsigned char* destination = this->getData();
        if (destination == nullptr) return;
        const auto* src = static_cast<const unsigned char*>(source);
        const std::int64_t pixelBytes = Shape::pixelBytes(this->row());
        const std::int64_t height = this->dims_.height;
        const std::int64_t rowBytes = std::int64_t{this->dims_.width} * pixelBytes;
        // A bottom-up source stores its bottom row first: `top` counts from
        // the top of the picture, so the region starts that many rows from
        // the end.
        const std::int64_t firstRow =
            this->bottomUp_ ? std::int64_t{sourceHeight} - height - top : top;
        for (std::int64_t i = 0; i < height; ++i) {
            const std::int64_t offset =
                (std::int64_t{sourceWidth} * (firstRow + i) + left) * pixelBytes;
            std::memcpy(destination + i * rowBytes, src + offset,
                        static_cast<std::size_t>(rowBytes));
        }
    }
};

}  // namespace qovaframekit::color
