// PackedMonochromeFrame: 10- or 12-bit grayscale kept exactly as the camera
// packs it, two pixels in three bytes, and unpacked only on the way out
// (16-bit samples column-major, 8-bit preview rows).
//
// One pixel pair, B = 12:
//
//   byte 3j            byte 3j+1                  byte 3j+2
//   7 ........ 0       7 ... 4      3 ... 0       7 ........ 0
//   p0 bits 11..4      p1 bits 3..0 p0 bits 3..0  p1 bits 11..4
//
// B = 10 uses bits 5..4 and 1..0 of the middle byte; bits 7..6 and 3..2 are
// ignored. A pixel is (high byte << (B - 8)) | its low bits. A stored row
// holds P = leadingPad + width + trailingPad pixels, P even, in P x 3 / 2
// bytes (the row pitch), rows back to back and always top-down; image
// column c is stored pixel leadingPad + c.
#pragma once

#include <cstdint>
#include <vector>

#include "core/qova_frame.h"
#include "platform/simd.h"

class PackedMonochromeFrame : public QOVAFrame {
public:
    /// `bitsPerSample` 10 or 12. No pads until a region says otherwise,
    /// except a trailing one for an odd width, so that rows are whole pairs.
    PackedMonochromeFrame(int width, int height, int bitsPerSample);

    /// height x P x 3 / 2 bytes for the current layout.
    std::uint64_t getDataSize() override;
    /// Unpacks column-major into 16-bit samples.
    void fillWorkingBuffer(std::vector<void*>& buffers) override;
    int getDataType() override;
    int getDIBSize() override;
    /// 8-bit rows of the samples' high bytes, bottom row first.
    void writeDIB(qovaframekit::BitmapInfoHeader* header, unsigned char* pixels) override;
    int getBitsPerSample() override;
    qovaframekit::FrameDims* getDims() override;

    bool hasLeadingPad() const { return leadingPad_ != 0; }
    bool hasTrailingPad() const { return trailingPad_ != 0; }
    /// Bytes of one stored row in the current layout.
    std::int64_t rowPitch() const;

private:
    /// Copies the width x height region at column `left`, row `top` of a
    /// packed source, starting at the pair that holds column `left`. Source
    /// rows are whole pairs like the frame's, (sourceWidth + 1) / 2 x 3
    /// bytes (the size rawFrameSize gives a row), an odd width ending in a
    /// pad pixel.
    ///
    /// A region that starts at an odd column keeps the pixel on its left
    /// (leadingPad), one whose end falls inside a pair keeps the pixel on
    /// its right (trailingPad), so rows are copied as whole pairs. The pads
    /// belong to the last region copy only.
    ///
    /// The buffer is sized for the layout in effect when it is allocated. A
    /// region whose row pitch is longer than that frees the buffer
    /// (crediting the memory limiter) and allocates a new one through
    /// getData, so the limiter decides again; if it refuses, the frame is
    /// left without pixels and nothing is copied. A pitch that is shorter or
    /// equal keeps the buffer (and its charge), so alternating regions do
    /// not reallocate. No region copy ever writes past the buffer.
    void copyRegion(const void* source, int sourceWidth, int sourceHeight, int left,
                    int top) override;
    /// Back to the pads of a new frame (no leading pad, a trailing one for
    /// an odd width), for copyDataIn and a frame going back to its pool.
    /// The buffer is kept, since it always holds that layout: the caller's
    /// getDataSize() bytes are then read exactly and the picture is the one
    /// a new frame given the same bytes shows.
    void useWholeImageLayout() override;

    int width() const { return static_cast<int>(dims_.width); }
    int height() const { return static_cast<int>(dims_.height); }
    // Column-major 16-bit samples: the plain column walk, and the same
    // values by the strip kernels of `set` (packed_monochrome_kernels.h).
    void deliverScalar(std::uint16_t* out) const;
    void deliverFast(std::uint16_t* out, qovaframekit::simd::KernelSet set) const;

    qovaframekit::FrameDims dims_;  // width, height, bands (always 1)
    std::int32_t bitsPerSample_;
    std::uint8_t leadingPad_ = 0;
    std::uint8_t trailingPad_;
};
