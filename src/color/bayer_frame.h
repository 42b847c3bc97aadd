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
// - Raw or demosaiced is the request's choice (viewFor), not a state of
//   the frame: a grayscale request does not switch it to grayscale, and
//   every request leaves it showing CS_RGB and three bands.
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
    /// The common pipeline; afterwards the frame shows CS_RGB and 3 bands
    /// (also when it throws, and whatever was set before).
    void getReturnedData(void** result, qovaframekit::FrameDims** dims, int colorSpaces,
                         const int* dataType, int bayerAlignment,
                         qovaframekit::OutputAllocator* allocator) override;
    /// A request for exactly CS_GRAYSCALE sees the raw mosaic (one band);
    /// any other sees the demosaiced RGB planes while the color space is
    /// CS_RGB, else the raw mosaic in the first plane of getDims()->bands.
    qovaframekit::FrameView viewFor(int colorSpaces) override;
    /// The raw mosaic when the color space is not CS_RGB, else the
    /// demosaiced planes.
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
    qovaframekit::RawMosaic rawMosaic();

    qovaframekit::FrameDims dims_;
    int bitsPerBand_;
    int bytesPerSample_;
    int alignment_;
    std::unique_ptr<QOVAFrame> innerFrame_;  // deleted before the base part
    // The inner frame holds 16-bit little-endian words, top row first.
    bool innerStoresWordRows_;
    int currentColorSpace_;
};

namespace qovaframekit {

/// Demosaics `mosaic` into three planes of width x height samples of its
/// sample size. Writes nothing when its frame has no pixels. The mosaic
/// goes column-major through a temporary, or, for little-endian word rows
/// on a little-endian machine with a `set` other than Scalar, straight from
/// the stored rows. std::bad_alloc from either leaves with nothing held.
void demosaicRawMosaic(const RawMosaic& mosaic, void* red, void* green, void* blue,
                       simd::KernelSet set);

}  // namespace qovaframekit
