// BayerFrame: the raw mosaic of a single-sensor color camera. The mosaic
// lives in an inner monochrome frame (8-bit, 10/12/14/16-bit little-endian
// words, or bit-packed 10/12-bit); the Bayer frame adds the filter
// alignment and hands the picture out raw (a grayscale request) or
// demosaiced into R, G, B planes.
//
// Choices where the behaviour is ours to fix:
// - Delivery while the inner frame has no pixel buffer writes nothing: the
//   planes stay as the caller's allocator gave them, as for every other
//   frame without data.
// - The preview always shows the demosaiced color picture, whatever
//   setColorSpace() was last given; it never reads planes that nothing
//   wrote.
#pragma once

#include <memory>

#include "core/qova_frame.h"
#include "platform/simd.h"

class BayerFrame : public QOVAFrame {
public:
    /// `bitsPerBand` 8, 10, 12, 14 or 16 (anything else throws
    /// std::invalid_argument); `alignment` 0, 1, 2 or 4; `packed` selects the
    /// bit-packed inner frame for 10 and 12 bits and is ignored otherwise.
    BayerFrame(int width, int height, int bitsPerBand, int alignment, bool packed);
    ~BayerFrame() override;

    std::uint64_t getDataSize() override;
    unsigned char* getData() override;
    void copyDataIn(const void* source) override;
    bool hasData() override;
    /// The inner frame's: the mosaic's layout is the inner frame's.
    void prepareForReuse() override;
    void getReturnedData(void** result, qovaframekit::FrameDims** dims, int colorSpaces,
                         const int* dataType, int bayerAlignment,
                         qovaframekit::OutputAllocator* allocator) override;
    void fillWorkingBuffer(std::vector<void*>& buffers) override;
    int getDataType() override;
    int getDIBSize() override;
    void writeDIB(qovaframekit::BitmapInfoHeader* header, unsigned char* pixels) override;
    int getColorSpace() override;
    void setColorSpace(int colorSpace) override;
    int getBitsPerSample() override;
    qovaframekit::FrameDims* getDims() override;
    void setMemoryLimiter(qovaframekit::IMemoryLimiter* limiter) override;

    int getAlignment() const { return alignment_; }
    IFrame* innerFrame() const { return innerFrame_.get(); }

private:
    void copyRegion(const void* source, int sourceWidth, int sourceHeight, int left,
                    int top) override;
    // Demosaics the inner frame's mosaic into three planes of N samples.
    // Writes nothing when the inner frame has no pixels.
    void demosaicInto(void* red, void* green, void* blue);
    // The inner frame's pixel buffer as 16-bit samples in stored row order,
    // when `set` is not Scalar and the inner frame stores little-endian
    // words top row first on a little-endian machine; else nullptr (the
    // mosaic then goes through the inner frame's column-major delivery).
    const std::uint16_t* storedWords(qovaframekit::simd::KernelSet set);

    qovaframekit::FrameDims dims_;
    int bitsPerBand_;
    int bytesPerSample_;
    int alignment_;
    std::unique_ptr<QOVAFrame> innerFrame_;  // deleted before the base part
    int currentColorSpace_;
};
