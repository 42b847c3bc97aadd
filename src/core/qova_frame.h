// QOVAFrame: the part of every frame that does not depend on its pixel
// format. It owns the raw pixel buffer (allocated on first use, on a
// 64-byte boundary, under an optional memory limiter), the reference
// count, the time stamp, the type code and color space, and the named
// metadata store. Frame classes derive
// from it and supply the layout operations; the returned-data pipeline
// (getReturnedData) is common and lives in src/convert.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/brelutil.h"
#include "qovaframekit/frame.h"

namespace qovaframekit {

/// A raw color mosaic behind a frame: one sample per pixel, the color
/// filter over each named by `alignment` (a Bayer alignment code).
struct RawMosaic {
    /// Lays the mosaic out column-major (fillWorkingBuffer, one band).
    IFrame* samples;
    std::uint32_t width, height;
    int alignment;
    int bits;            ///< significant bits of a sample
    int bytesPerSample;  ///< 1 or 2
    /// The pixel buffer of `samples` holds 16-bit little-endian words, top
    /// row first, one stored row after another: the demosaic may read it.
    bool storesLittleEndianWordRows;
};

/// What a frame puts into the working buffer for one request.
struct FrameView {
    int colorSpace;       ///< of the working buffer once it is filled
    std::uint32_t bands;  ///< planes of the working buffer
    /// Whose fillWorkingBuffer fills it (the frame itself, or one it holds).
    IFrame* layout;
    /// Set instead of `layout`: the color step fills the working buffer's
    /// three planes by demosaicing this mosaic.
    std::optional<RawMosaic> mosaic;
};

}  // namespace qovaframekit

class QOVAFrame : public IFrame {
public:
    /// `dataSize` is the raw buffer size in bytes, `colorSpace` the
    /// family's COLORSPACE. Nothing but the empty metadata map is set up;
    /// the pixel buffer comes with the first getData().
    QOVAFrame(std::uint64_t dataSize, std::int32_t colorSpace);
    QOVAFrame(const QOVAFrame&) = delete;
    QOVAFrame& operator=(const QOVAFrame&) = delete;
    /// Tells the owner pool first (removeFrame), then frees the pixel
    /// buffer (crediting the limiter), then deletes the metadata items in
    /// name order.
    ~QOVAFrame() override;

    void addRef() override;
    void release() override;
    void recycle() override;
    double getTimestamp() override;
    void setTimestamp(double timestamp) override;
    std::uint64_t getDataSize() override;
    unsigned char* getData() override;
    /// Does nothing for a null source or a region that does not lie inside
    /// the source; otherwise the frame class's copyRegion.
    void copyRegionIn(const void* source, int sourceWidth, int sourceHeight, int left,
                      int top) override;
    /// Does nothing for a null source. Otherwise useWholeImageLayout(),
    /// then getDataSize() bytes into getData().
    void copyDataIn(const void* source) override;
    bool hasData() override;
    void getReturnedData(void** result, qovaframekit::FrameDims** dims, int colorSpaces,
                         const int* dataType, int bayerAlignment,
                         qovaframekit::OutputAllocator* allocator) override;
    /// Does nothing here; the monochrome and RGB24 classes implement it.
    void fillWorkingBufferFrom(std::vector<void*>& buffers, const void* source,
                               int rowMajor) override;
    int getColorSpace() override;
    void setColorSpace(int colorSpace) override;
    int getFrameType() override;
    void setFrameType(int frameType) override;
    std::uint64_t getMetaDataCount() override;
    void getMetaDataNames(const char** names) override;
    MetaDataItem* getMetaDataItem(const char* name) override;
    void addIntegerMetaData(const char* name, std::int64_t value) override;
    void addBooleanArrayMetaData(const char* name, const bool* values,
                                 std::uint64_t length) override;
    void addDouble3DArrayMetaData(const char* name, const double* const* const* values,
                                  std::uint64_t rows, std::uint64_t columns,
                                  std::uint64_t depth) override;
    void addDouble2DArrayMetaData(const char* name, const double* const* values, std::uint64_t rows,
                                  std::uint64_t columns) override;
    void addDoubleArrayMetaData(const char* name, const double* values,
                                std::uint64_t length) override;
    void addCStrMetaData(const char* name, const char* value) override;
    void addDoubleMetaData(const char* name, double value) override;
    void addTimeVectorMetaData(const char* name, double value) override;
    void setOwnerPool(FramePool* pool) override;
    FramePool* getOwnerPool() override;
    void setMemoryLimiter(qovaframekit::IMemoryLimiter* limiter) override;
    qovaframekit::IMemoryLimiter* getMemoryLimiter() override;

    /// Sets the reference count back to 0. The pool calls it on every frame
    /// it keeps or hands out, so that a holder who released more often than
    /// it added (or recycled a frame still held) cannot leave the next
    /// users a count that returns the frame early or never.
    void resetReferenceCount();

    /// A shortcut of the returned-data pipeline: writes the image as
    /// column-major 8-bit R, G, B planes into `buffer` (the working buffer,
    /// width x height x 3 bytes) and returns true, or returns false with
    /// nothing written. Asked only where the color space step would turn
    /// the frame's 8-bit YCbCr planes into RGB, so a true answer stands for
    /// fillWorkingBuffer followed by that conversion.
    virtual bool fillWorkingBufferRgb(void* /*buffer*/) { return false; }
    /// Whether fillWorkingBufferRgb can be worth asking on this machine (the
    /// frame class has the fused route and the CPU runs it). It may still
    /// decline for a stored layout it does not read.
    virtual bool offersFusedRgb() { return false; }

    /// What the layout step of a request for `colorSpaces` writes: by
    /// default the frame's own planes (getColorSpace(), getDims()->bands,
    /// through its fillWorkingBuffer). A frame that holds a raw mosaic
    /// answers with the mosaic or with the picture demosaiced from it.
    virtual qovaframekit::FrameView viewFor(int /*colorSpaces*/) {
        return {getColorSpace(), getDims()->bands, this, std::nullopt};
    }

    /// Called by recycle before the frame goes back to its pool: the next
    /// user finds the stored layout (and getDataSize()) of a new frame. The
    /// pixel buffer is kept where it holds that layout, so the pool still
    /// has a frame with pixels to hand out. By default useWholeImageLayout.
    virtual void prepareForReuse() { useWholeImageLayout(); }

protected:
    /// The region copy of the frame class. Called only with a source that
    /// holds the whole region: 0 <= left, left + width <= sourceWidth,
    /// 0 <= top, top + height <= sourceHeight. Frames that store pixels
    /// override it.
    virtual void copyRegion(const void* /*source*/, int /*sourceWidth*/, int /*sourceHeight*/,
                            int /*left*/, int /*top*/) {}

    /// Called by copyDataIn before it copies. Frames whose region copies
    /// change the stored layout go back to the layout of a new frame here,
    /// so that the caller's getDataSize() bytes are read exactly.
    virtual void useWholeImageLayout() {}

    /// Bytes of the pixel buffer that exists (0 without one); at least
    /// getDataSize() while a buffer exists.
    std::uint64_t allocatedSize() const { return allocatedBytes_; }

    /// The pixel buffer, or null; read by the layout operations.
    unsigned char* data() const { return data_; }

    /// Frees the pixel buffer (if any) and credits the limiter with the
    /// size of the buffer being freed. Variants that change their stored
    /// layout call it before setDataSize.
    /// Note: the limiter must not change while a buffer exists, or the
    /// credit goes to another limiter than the charge.
    void freeData();

    /// A new raw buffer size for a variant that re-lays out its storage.
    /// The old buffer must have been freed first (freeData), so the limiter
    /// is always credited with the size it was charged.
    void setDataSize(std::uint64_t dataSize);

private:
    void storeMetaData(const char* name, std::unique_ptr<MetaDataItem> item);

    unsigned char* data_ = nullptr;
    std::uint64_t allocatedBytes_ = 0;  // size of data_, as charged to the limiter
    std::uint64_t dataSize_;
    // std::string compares as unsigned bytes, a prefix first: the order
    // getMetaDataNames promises.
    std::map<std::string, std::unique_ptr<MetaDataItem>> metaData_;
    std::int32_t colorSpace_;
    std::int32_t frameType_ = 0;
    std::int32_t refCount_ = 0;
    double timestamp_ = 0.0;
    brelutil::BRCriticalSection lock_;
    // Read by whichever thread drops the last reference while a pool's
    // flush may clear it on another: atomic, so the hand-over is race-free.
    std::atomic<FramePool*> ownerPool_{nullptr};
    qovaframekit::IMemoryLimiter* memoryLimiter_ = nullptr;
};
