// The frame interface and the records of returned data.
#pragma once

#include <cstdint>
#include <vector>

#include "qovaframekit/dib.h"
#include "qovaframekit/export.h"
#include "qovaframekit/frame_types.h"
#include "qovaframekit/memory_limiter.h"
#include "qovaframekit/metadata.h"

namespace qovaframekit {

/// Extent of an image: columns, rows and bands (1 for grayscale, 3 for RGB
/// and YCbCr). After getReturnedData the caller's record describes the
/// returned buffer.
struct FrameDims {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bands;
};

/// The caller's allocator for returned data. The library calls only
/// allocate and deallocate, always from the thread that called
/// getReturnedData, and never frees a buffer any other way.
class QFK_API OutputAllocator {
public:
    virtual ~OutputAllocator();
    /// A writable buffer of at least `bytes` bytes, aligned for any sample
    /// type, or null when none can be had (the request then yields null).
    virtual void* allocate(std::uint64_t bytes) = 0;
    /// Takes back a buffer obtained from allocate.
    virtual void deallocate(void* buffer) = 0;
};

}  // namespace qovaframekit

class IFrame;

/// A source of reusable frames (see createFramePool). A frame calls only
/// returnFrame, from its last release, and removeFrame, from its
/// destructor.
class QFK_API FramePool {
public:
    /// A frame of that type and size, reused or new; null where
    /// frameFactory makes none (an invalid type code, a negative extent, a
    /// size past kMaxFrameBytes).
    virtual IFrame* getFrame(qovaframekit::frametypes::FRAMETYPE type, int width, int height) = 0;
    /// A frame whose last reference went: kept for reuse or deleted.
    virtual void returnFrame(IFrame* frame) = 0;
    /// A frame of the pool is being destroyed; the pool forgets it.
    virtual void removeFrame(IFrame* frame) = 0;
    /// Frames ready for reuse.
    virtual std::uint64_t getFreeFrameCount() = 0;
    /// Deletes the frames ready for reuse and detaches the frames in use.
    virtual void flush() = 0;
    /// Starts keeping between `minimum` and `maximum` frames ready. Under a
    /// limiter the reserve stops short of `minimum` where the limiter could
    /// no longer give every reserved frame its pixel buffer.
    /// Throws a brelutil::BRException by pointer if the thread cannot start.
    virtual void startReserver(std::uint64_t minimum, std::uint64_t maximum) = 0;
    /// Stops the reserve and flushes the pool. Throws a brelutil::BRException
    /// by pointer if the thread cannot stop.
    virtual void stopReserver() = 0;
    /// Disposes of the pool. Frames still in use delete themselves on their
    /// last release.
    virtual void destroy() = 0;
    virtual ~FramePool();
};

/// A video frame: raw pixels in the format its type code names, a time
/// stamp and named metadata, shared by reference counting.
///
/// Only addRef and release may be called from several threads at once;
/// everything else is used by one thread at a time, the holders handing
/// the frame over.
class QFK_API IFrame {
public:
    virtual ~IFrame();

    /// Adds a reference.
    virtual void addRef() = 0;
    /// Drops a reference; the release that brings the count to 0 or below
    /// recycles the frame (back to its pool, or deleted).
    virtual void release() = 0;
    /// Back to the owner pool, or deleted when there is none. A frame goes
    /// back with the stored layout of a new frame (getDataSize() as fresh
    /// from frameFactory), whatever region it last held; its pixel buffer
    /// stays wherever it holds that layout.
    virtual void recycle() = 0;
    virtual double getTimestamp() = 0;
    virtual void setTimestamp(double timestamp) = 0;
    /// Bytes of the pixel buffer in the frame's raw layout.
    virtual std::uint64_t getDataSize() = 0;
    /// The pixel buffer, allocated on first use under the memory limiter
    /// and starting on a 64-byte boundary; null when the limiter refuses
    /// it (or, under a limiter, when the allocation fails). Without a
    /// limiter std::bad_alloc propagates.
    virtual unsigned char* getData() = 0;
    /// Copies the frame-sized region at column `left` and image row `top`
    /// (counted from the top of the picture) of a larger raw image stored in
    /// the frame's own format and row order, `sourceWidth` x `sourceHeight`
    /// pixels laid out as a frame of that size (rawFrameSize bytes; packed
    /// 10/12-bit rows of an odd width end in a pad pixel, as the frame's
    /// own). Only bytes of that image are read.
    /// A region not inside the source (left < 0, top < 0,
    /// left + width > sourceWidth, top + height > sourceHeight) or a null
    /// source is not copied: the call does nothing, allocates nothing, and
    /// the frame keeps its pixels and layout. Does nothing either when the
    /// buffer cannot be allocated.
    virtual void copyRegionIn(const void* source, int sourceWidth, int sourceHeight, int left,
                              int top) = 0;
    /// Copies a whole image of the frame's size from `source`: the
    /// getDataSize() bytes of a new frame of this type and size, whatever
    /// region copies came before (the frame returns to that layout first).
    /// Afterwards the frame delivers what a new frame given the same bytes
    /// delivers. Does nothing for a null source (nothing is allocated) and
    /// when the buffer cannot be allocated.
    virtual void copyDataIn(const void* source) = 0;
    virtual bool hasData() = 0;
    /// Writes the picture into a buffer from `allocator`: column-major,
    /// band after band (sample of row y, column x, band b at
    /// y + height * (x + width * b)), in one of the `colorSpaces` requested
    /// (a COLORSPACE bit mask, or CS_BAYER alone) and in `*dataType` (null:
    /// the frame's own sample type). `*dims` receives the returned
    /// extent. `*result` receives the buffer, or null when the request
    /// cannot be met; every intermediate buffer goes back through
    /// deallocate. A frame without pixels (hasData() false, e.g. its limiter
    /// refused the buffer) delivers null and asks `allocator` for nothing.
    /// `result`, `dims`, `*dims` and `allocator` are required: with `result`
    /// null nothing happens; with any of the others null `*result` is set
    /// to null and nothing else happens.
    virtual void getReturnedData(void** result, qovaframekit::FrameDims** dims, int colorSpaces,
                                 const int* dataType, int bayerAlignment,
                                 qovaframekit::OutputAllocator* allocator) = 0;
    /// Lays out a raw image of this frame's format and size: column-major
    /// as fillWorkingBuffer when `rowMajor` is 0, row-major with rows
    /// top-down otherwise. Not every frame class supports it.
    virtual void fillWorkingBufferFrom(std::vector<void*>& buffers, const void* source,
                                       int rowMajor) = 0;
    /// Writes the frame's pixels column-major in getDataType() samples into
    /// buffers[0] (all bands one after another), or, for three-band frames,
    /// one band into each of three buffers.
    virtual void fillWorkingBuffer(std::vector<void*>& buffers) = 0;
    /// DATATYPE of the samples fillWorkingBuffer writes.
    virtual int getDataType() = 0;
    /// Bytes of the preview's pixel rows (each padded to 4 bytes), header
    /// not included; 0 when that count does not fit an int.
    virtual int getDIBSize() = 0;
    /// Fills the 40-byte header and writes the preview rows, bottom row
    /// first, into `pixels` (getDIBSize() bytes; both pointers required).
    /// Pad bytes are not written. Does nothing without pixels, nor when the
    /// rows' byte count does not fit an int (getDIBSize 0). A Bayer frame
    /// stored in 16-bit words throws boost::numeric::positive_overflow
    /// (<boost/numeric/conversion/converter_policies.hpp>) when a raw sample
    /// exceeds the frame's bits (a word above 2^bits - 1), with the header
    /// and part of the rows written.
    virtual void writeDIB(qovaframekit::BitmapInfoHeader* header, unsigned char* pixels) = 0;
    virtual int getColorSpace() = 0;
    virtual void setColorSpace(int colorSpace) = 0;
    virtual int getFrameType() = 0;
    virtual void setFrameType(int frameType) = 0;
    /// Significant bits per sample.
    virtual int getBitsPerSample() = 0;
    virtual std::uint64_t getMetaDataCount() = 0;
    /// The frame's own extent record.
    virtual qovaframekit::FrameDims* getDims() = 0;
    /// Writes one name pointer per entry, in byte-wise name order, into
    /// `names`, which must hold getMetaDataCount() pointers (null: nothing
    /// is written). Each stays valid until its entry is replaced or the
    /// frame is destroyed.
    virtual void getMetaDataNames(const char** names) = 0;
    /// The item stored under `name` (exact, case-sensitive match), or null,
    /// also for a null name. The frame keeps ownership.
    virtual MetaDataItem* getMetaDataItem(const char* name) = 0;
    // Each add... stores a new item under `name`, replacing (and deleting)
    // any item of that name. Arrays and strings are copied.
    // `name` is required, and so are the values: a string, and every array,
    // row or column pointer that holds at least one element (a pointer of
    // an empty extent may be null). A call missing one stores nothing and
    // leaves any item of that name as it was.
    virtual void addIntegerMetaData(const char* name, std::int64_t value) = 0;
    virtual void addBooleanArrayMetaData(const char* name, const bool* values,
                                         std::uint64_t length) = 0;
    virtual void addDouble3DArrayMetaData(const char* name, const double* const* const* values,
                                          std::uint64_t rows, std::uint64_t columns,
                                          std::uint64_t depth) = 0;
    virtual void addDouble2DArrayMetaData(const char* name, const double* const* values,
                                          std::uint64_t rows, std::uint64_t columns) = 0;
    virtual void addDoubleArrayMetaData(const char* name, const double* values,
                                        std::uint64_t length) = 0;
    virtual void addCStrMetaData(const char* name, const char* value) = 0;
    virtual void addDoubleMetaData(const char* name, double value) = 0;
    virtual void addTimeVectorMetaData(const char* name, double value) = 0;
    virtual void setOwnerPool(FramePool* pool) = 0;
    virtual FramePool* getOwnerPool() = 0;
    virtual void setMemoryLimiter(qovaframekit::IMemoryLimiter* limiter) = 0;
    virtual qovaframekit::IMemoryLimiter* getMemoryLimiter() = 0;
};

/// A new frame of the format `type` names, `width` columns by `height`
/// rows, with no pixel buffer yet and reference count 0; getFrameType()
/// returns `type` as passed. Null when `type` is not a valid frame type
/// code, when `width` or `height` is negative, or when the frame's raw size
/// (rawFrameSize in formats.h) is more than kMaxFrameBytes. Zero extents
/// give a frame of 0 bytes.
QFK_API IFrame* frameFactory(qovaframekit::frametypes::FRAMETYPE type, int width, int height);

/// A new frame pool whose frames are charged to `limiter` (null: no
/// limiter). The reserver thread is not started; dispose of the pool with
/// destroy().
QFK_API FramePool* createFramePool(qovaframekit::IMemoryLimiter* limiter);
