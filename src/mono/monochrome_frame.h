// The monochrome frames: one band, one whole-byte sample per pixel.
//
// The layouts are a few bodies with byte order and row order as template
// parameters:
//   MonochromeFrame8bit<rows, tone>       8-bit, blocked transpose
//   MonochromeFrameUINT16<order, rows>    9..16 significant bits in 16-bit words
//   MonochromeFrameINT<S, U, order, rows> signed 8-, 16- and 32-bit
//   MonochromeFrameFloat<T, order, rows>  single and double
// and the frame type names are thin subclasses or aliases of them
// (MonochromeFrame12bitBEBottomUp, MonochromeFrameFloatLETopDown<double>).
//
// Stored samples are never changed: byte swapping, row flipping and the
// inversion of MonochromeFrame8bitInv happen on the way out.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/qova_frame.h"
#include "mono/l1_cache.h"
#include "mono/mono8_transpose.h"
#include "mono/mono_samples.h"
#include "mono/mono_wide_tasks.h"
#include "mono/mono_wide_transpose.h"
#include "platform/simd.h"

/// What every one-band layout shares: the region copy, column-major and
/// row-major delivery, the 8-bit DIB preview and the frame's FrameDims.
/// Each layout supplies four hooks: copyRowAs8Bit (one stored row reduced
/// to 8 bits for the preview), copyColumn (one image column, top row
/// first, in the machine's byte order), copyColumnBlock (a strip of
/// columns, the cache-blocked transpose of the 8-bit layouts) and copyRaw
/// (the row-major copy).
class MonochromeFrame : public QOVAFrame {
public:
    /// A frame of `height` stored rows of `width` samples of
    /// `bytesPerSample` bytes, no padding; `bottomUp` 1 when stored row 0
    /// is the bottom image row. Unblocked until chooseBlockSizes runs.
    MonochromeFrame(int width, int height, int bottomUp, int bytesPerSample);

    /// rowMajor 0: column-major, as fillWorkingBuffer. Otherwise row-major
    /// with the top image row first, samples in their stored byte order.
    void fillWorkingBufferFrom(std::vector<void*>& buffers, const void* source,
                               int rowMajor) override;
    void fillWorkingBuffer(std::vector<void*>& buffers) override;
    /// ((width + 3) & ~3) x height, or 0 when that does not fit an int32
    /// (writeDIB then writes nothing): see dibLayout.
    int getDIBSize() override;
    void writeDIB(qovaframekit::BitmapInfoHeader* header, unsigned char* pixels) override;
    qovaframekit::FrameDims* getDims() override;

    // The layout hooks, after the IFrame operations in this order.

    /// Stored row `row` of the pixel buffer as `width` 8-bit samples.
    virtual void copyRowAs8Bit(std::uint8_t* dest, int row) = 0;
    /// Column `column` of the raw image `source` as `height` samples, top
    /// image row first, in the machine's byte order.
    virtual void copyColumn(void* dest, int column, const void* source) = 0;
    /// The strip of blockColumns columns that starts at *firstColumn, each
    /// column at its place column x height in `dest` (the start of the whole
    /// buffer). Here: the strip column by column through copyColumn, so a
    /// layout without a blocked kernel still delivers every column when
    /// blocking is switched on for it. The 8-bit layouts override it with
    /// the blocked transpose, with the kernels of `set`.
    virtual void copyColumnBlock(void* dest, const int* firstColumn, const void* source,
                                 qovaframekit::simd::KernelSet set);
    /// Moves width x height x bytesPerSample bytes from `source` to `dest`;
    /// the two may overlap.
    virtual void copyRaw(void* dest, const void* source);
    /// The whole column-major delivery in one fast kernel, when the layout
    /// has one for the frame's blocking; false leaves it to the column and
    /// strip hooks above (the plain road, taken when the plain kernels are
    /// forced). `set`: the call's kernels, not Scalar.
    virtual bool deliverColumnMajorFast(void* /*dest*/, const void* /*source*/,
                                        qovaframekit::simd::KernelSet /*set*/) {
        return false;
    }
    /// The whole preview body (every DIB row, bottom image row first, rows
    /// `stride` bytes apart, pad bytes untouched) in one fast kernel, when
    /// the layout has one; false leaves it to copyRowAs8Bit row by row (the
    /// plain road, taken when the plain kernels are forced).
    virtual bool writePreviewRowsFast(std::uint8_t* /*pixels*/, std::size_t /*stride*/) {
        return false;
    }

    /// Sets the block sizes of the column-major delivery from the level-1
    /// cache (queried once per process, on the first frame large enough).
    void chooseBlockSizes();
    /// The same from a given cache geometry: frames narrower than 1280 or
    /// lower than 720 stay unblocked (1 x 1); otherwise, when both values
    /// are known, blockColumns = size / (2 x lineSize) and
    /// blockRows = 2 x lineSize. A geometry that would give no whole column
    /// per block (a cache smaller than two lines), or rows beyond int32,
    /// leaves the frame unblocked rather than deliver nothing.
    void chooseBlockSizes(const qovaframekit::L1Cache& cache);

    int getBlockColumns() const { return blockColumns_; }
    int getBlockRows() const { return blockRows_; }
    int getBytesPerSample() const { return bytesPerSample_; }
    bool isBottomUp() const { return bottomUp_ != 0; }

protected:
    /// Copies the frame-sized region at column `left`, image row `top` of a
    /// larger source of the same format and row order; for a bottom-up
    /// frame image row `top` is stored source row
    /// sourceHeight - height - top, so top 0 takes the last stored rows.
    void copyRegion(const void* source, int sourceWidth, int sourceHeight, int left,
                    int top) override;

    int width() const { return static_cast<int>(dims_.width); }
    int height() const { return static_cast<int>(dims_.height); }
    /// Bytes of one stored row.
    std::size_t rowBytes() const;
    /// Stored sample (row, column) of `source`; 64-bit offsets throughout,
    /// so frames beyond 2^31 samples stay addressable.
    std::size_t sampleIndex(std::int64_t row, std::int64_t column) const {
        return static_cast<std::size_t>(row * width() + column);
    }

private:
    void deliverColumnMajor(void* dest, const void* source);

    qovaframekit::FrameDims dims_;  // width, height, bands (always 1)
    std::int32_t bottomUp_;
    std::int32_t bytesPerSample_;
    std::int32_t blockColumns_ = 1;
    std::int32_t blockRows_ = 1;
};

// ---------------------------------------------------------------------------
// 8-bit layouts

namespace qovaframekit::mono {

/// Whether an 8-bit layout delivers the stored byte or its complement.
enum class Tone { AsStored, Inverted };

}  // namespace qovaframekit::mono

/// The body of the three 8-bit frames: stored byte v delivered as v (or
/// 255 - v for Tone::Inverted) on every road; column-major delivery is the
/// blocked transpose once the frame is at least 1280 x 720.
template <qovaframekit::mono::RowOrder Rows, qovaframekit::mono::Tone Shade>
class MonochromeFrame8bit : public MonochromeFrame {
public:
    MonochromeFrame8bit(int width, int height)
        : MonochromeFrame(width, height, Rows == qovaframekit::mono::RowOrder::BottomUp, 1) {
        chooseBlockSizes();
    }

    int getDataType() override { return qovaframekit::DT_UINT8; }
    int getBitsPerSample() override { return 8; }
    void copyRowAs8Bit(std::uint8_t* dest, int row) override;
    void copyColumn(void* dest, int column, const void* source) override;
    void copyColumnBlock(void* dest, const int* firstColumn, const void* source,
                         qovaframekit::simd::KernelSet set) override;
    void copyRaw(void* dest, const void* source) override;
    /// An unblocked frame is one block: the 8 x 8 tiles over the whole
    /// image (same bytes as the column walk). Blocked frames keep their
    /// strips.
    bool deliverColumnMajorFast(void* dest, const void* source,
                                qovaframekit::simd::KernelSet set) override;
    /// Whole rows at a time: memcpy, or the 8-byte-word complement.
    bool writePreviewRowsFast(std::uint8_t* pixels, std::size_t stride) override;

protected:
    static constexpr bool inverted = Shade == qovaframekit::mono::Tone::Inverted;
};

class MonochromeFrame8bitTopDown final
    : public MonochromeFrame8bit<qovaframekit::mono::RowOrder::TopDown,
                                 qovaframekit::mono::Tone::AsStored> {
public:
    using MonochromeFrame8bit::MonochromeFrame8bit;
};

class MonochromeFrame8bitBottomUp final
    : public MonochromeFrame8bit<qovaframekit::mono::RowOrder::BottomUp,
                                 qovaframekit::mono::Tone::AsStored> {
public:
    using MonochromeFrame8bit::MonochromeFrame8bit;
};

/// Stores what it is given and delivers 255 - v column-major, row-major and
/// in the preview. Its row-major copy complements 64 bytes at a time when
/// source and destination are apart and byte by byte, in the direction
/// that never reads a byte already written, when they overlap: either way
/// every destination byte is the complement of the source byte as it was.
class MonochromeFrame8bitInv final
    : public MonochromeFrame8bit<qovaframekit::mono::RowOrder::TopDown,
                                 qovaframekit::mono::Tone::Inverted> {
public:
    using MonochromeFrame8bit::MonochromeFrame8bit;
};

// ---------------------------------------------------------------------------
// Multi-byte layouts

/// What the multi-byte layouts share: samples of type `Sample` stored in
/// byte order `Order` and row order `Rows`; column-major delivery gathers
/// one sample per stored row and turns it into the machine's byte order.
/// Never blocked. The family supplies the preview reduction.
template <typename Sample, qovaframekit::mono::ByteOrder Order, qovaframekit::mono::RowOrder Rows>
class MonochromeFrameWide : public MonochromeFrame {
public:
    void copyColumn(void* dest, int column, const void* source) override;
    /// Strips of 64 source bytes per row, eight rows at a time.
    bool deliverColumnMajorFast(void* dest, const void* source,
                                qovaframekit::simd::KernelSet set) override;

protected:
    MonochromeFrameWide(int width, int height)
        : MonochromeFrame(width, height, Rows == qovaframekit::mono::RowOrder::BottomUp,
                          static_cast<int>(sizeof(Sample))) {}

    /// Stored row `row` of the pixel buffer, each sample in the machine's
    /// byte order passed through `reduce` to one byte.
    template <typename Reduce>
    void previewRow(std::uint8_t* dest, int row, Reduce reduce) {
        const unsigned char* in = data() + sampleIndex(row, 0) * sizeof(Sample);
        for (int i = 0; i < width(); ++i)
            dest[i] =
                reduce(qovaframekit::mono::loadSample<Sample, Order>(in + i * sizeof(Sample)));
    }
};

/// Unsigned samples of 9 to 16 significant bits in 16-bit words. Preview:
/// v >> (bitsPerSample - 8), low 8 bits; bits above the significant ones
/// are delivered as stored and wrap in the preview.
template <qovaframekit::mono::ByteOrder Order, qovaframekit::mono::RowOrder Rows>
class MonochromeFrameUINT16 : public MonochromeFrameWide<std::uint16_t, Order, Rows> {
public:
    MonochromeFrameUINT16(int width, int height, int bitsPerSample)
        : MonochromeFrameWide<std::uint16_t, Order, Rows>(width, height),
          bitsPerSample_(bitsPerSample) {}

    int getDataType() override { return qovaframekit::DT_UINT16; }
    int getBitsPerSample() override { return bitsPerSample_; }
    void copyRowAs8Bit(std::uint8_t* dest, int row) override;

private:
    std::int32_t bitsPerSample_;
};

/// Signed samples of B = 8, 16 or 32 bits (`Signed`, and `Unsigned` of the
/// same width). Preview: the top 8 bits after moving the range to
/// 0 .. 2^B - 1.
template <typename Signed, typename Unsigned, qovaframekit::mono::ByteOrder Order,
          qovaframekit::mono::RowOrder Rows>
class MonochromeFrameINT : public MonochromeFrameWide<Signed, Order, Rows> {
    static_assert(std::is_signed_v<Signed> && std::is_unsigned_v<Unsigned> &&
                  sizeof(Signed) == sizeof(Unsigned));

public:
    MonochromeFrameINT(int width, int height)
        : MonochromeFrameWide<Signed, Order, Rows>(width, height) {}

    int getDataType() override {
        return sizeof(Signed) == 1   ? qovaframekit::DT_INT8
               : sizeof(Signed) == 2 ? qovaframekit::DT_INT16
                                     : qovaframekit::DT_INT32;
    }
    int getBitsPerSample() override { return static_cast<int>(8 * sizeof(Signed)); }
    void copyRowAs8Bit(std::uint8_t* dest, int row) override;
};

/// Single or double samples. Preview: v x 255 in the sample's precision,
/// truncated toward zero into int32 (INT32_MIN when out of range or NaN),
/// low 8 bits.
template <typename Float, qovaframekit::mono::ByteOrder Order, qovaframekit::mono::RowOrder Rows>
class MonochromeFrameFloat : public MonochromeFrameWide<Float, Order, Rows> {
    static_assert(std::is_same_v<Float, float> || std::is_same_v<Float, double>);

public:
    MonochromeFrameFloat(int width, int height)
        : MonochromeFrameWide<Float, Order, Rows>(width, height) {}

    int getDataType() override {
        return sizeof(Float) == 4 ? qovaframekit::DT_SINGLE : qovaframekit::DT_DOUBLE;
    }
    int getBitsPerSample() override { return static_cast<int>(8 * sizeof(Float)); }
    void copyRowAs8Bit(std::uint8_t* dest, int row) override;
};

// The frame type names.

using MonochromeFrameUINT16LETopDown =
    MonochromeFrameUINT16<qovaframekit::mono::ByteOrder::LittleEndian,
                          qovaframekit::mono::RowOrder::TopDown>;
using MonochromeFrameUINT16LEBottomUp =
    MonochromeFrameUINT16<qovaframekit::mono::ByteOrder::LittleEndian,
                          qovaframekit::mono::RowOrder::BottomUp>;
using MonochromeFrameUINT16BETopDown =
    MonochromeFrameUINT16<qovaframekit::mono::ByteOrder::BigEndian,
                          qovaframekit::mono::RowOrder::TopDown>;
using MonochromeFrameUINT16BEBottomUp =
    MonochromeFrameUINT16<qovaframekit::mono::ByteOrder::BigEndian,
                          qovaframekit::mono::RowOrder::BottomUp>;

/// A 16-bit-word layout with its bit depth fixed: the constructor passes
/// `Bits` and nothing else changes.
template <typename Word, int Bits>
class MonochromeFrameNbit final : public Word {
    static_assert(Bits >= 9 && Bits <= 16, "16-bit words carry 9 to 16 significant bits");

public:
    MonochromeFrameNbit(int width, int height) : Word(width, height, Bits) {}
};

using MonochromeFrame9bitLETopDown = MonochromeFrameNbit<MonochromeFrameUINT16LETopDown, 9>;
using MonochromeFrame10bitLETopDown = MonochromeFrameNbit<MonochromeFrameUINT16LETopDown, 10>;
using MonochromeFrame11bitLETopDown = MonochromeFrameNbit<MonochromeFrameUINT16LETopDown, 11>;
using MonochromeFrame12bitLETopDown = MonochromeFrameNbit<MonochromeFrameUINT16LETopDown, 12>;
using MonochromeFrame13bitLETopDown = MonochromeFrameNbit<MonochromeFrameUINT16LETopDown, 13>;
using MonochromeFrame14bitLETopDown = MonochromeFrameNbit<MonochromeFrameUINT16LETopDown, 14>;
using MonochromeFrame15bitLETopDown = MonochromeFrameNbit<MonochromeFrameUINT16LETopDown, 15>;
using MonochromeFrame16bitLETopDown = MonochromeFrameNbit<MonochromeFrameUINT16LETopDown, 16>;

using MonochromeFrame9bitLEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16LEBottomUp, 9>;
using MonochromeFrame10bitLEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16LEBottomUp, 10>;
using MonochromeFrame11bitLEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16LEBottomUp, 11>;
using MonochromeFrame12bitLEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16LEBottomUp, 12>;
using MonochromeFrame13bitLEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16LEBottomUp, 13>;
using MonochromeFrame14bitLEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16LEBottomUp, 14>;
using MonochromeFrame15bitLEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16LEBottomUp, 15>;
using MonochromeFrame16bitLEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16LEBottomUp, 16>;

using MonochromeFrame9bitBETopDown = MonochromeFrameNbit<MonochromeFrameUINT16BETopDown, 9>;
using MonochromeFrame10bitBETopDown = MonochromeFrameNbit<MonochromeFrameUINT16BETopDown, 10>;
using MonochromeFrame11bitBETopDown = MonochromeFrameNbit<MonochromeFrameUINT16BETopDown, 11>;
using MonochromeFrame12bitBETopDown = MonochromeFrameNbit<MonochromeFrameUINT16BETopDown, 12>;
using MonochromeFrame13bitBETopDown = MonochromeFrameNbit<MonochromeFrameUINT16BETopDown, 13>;
using MonochromeFrame14bitBETopDown = MonochromeFrameNbit<MonochromeFrameUINT16BETopDown, 14>;
using MonochromeFrame15bitBETopDown = MonochromeFrameNbit<MonochromeFrameUINT16BETopDown, 15>;
using MonochromeFrame16bitBETopDown = MonochromeFrameNbit<MonochromeFrameUINT16BETopDown, 16>;

using MonochromeFrame9bitBEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16BEBottomUp, 9>;
using MonochromeFrame10bitBEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16BEBottomUp, 10>;
using MonochromeFrame11bitBEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16BEBottomUp, 11>;
using MonochromeFrame12bitBEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16BEBottomUp, 12>;
using MonochromeFrame13bitBEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16BEBottomUp, 13>;
using MonochromeFrame14bitBEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16BEBottomUp, 14>;
using MonochromeFrame15bitBEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16BEBottomUp, 15>;
using MonochromeFrame16bitBEBottomUp = MonochromeFrameNbit<MonochromeFrameUINT16BEBottomUp, 16>;

template <typename Signed, typename Unsigned>
using MonochromeFrameINTLETopDown =
    MonochromeFrameINT<Signed, Unsigned, qovaframekit::mono::ByteOrder::LittleEndian,
                       qovaframekit::mono::RowOrder::TopDown>;
template <typename Signed, typename Unsigned>
using MonochromeFrameINTLEBottomUp =
    MonochromeFrameINT<Signed, Unsigned, qovaframekit::mono::ByteOrder::LittleEndian,
                       qovaframekit::mono::RowOrder::BottomUp>;
template <typename Signed, typename Unsigned>
using MonochromeFrameINTBETopDown =
    MonochromeFrameINT<Signed, Unsigned, qovaframekit::mono::ByteOrder::BigEndian,
                       qovaframekit::mono::RowOrder::TopDown>;
template <typename Signed, typename Unsigned>
using MonochromeFrameINTBEBottomUp =
    MonochromeFrameINT<Signed, Unsigned, qovaframekit::mono::ByteOrder::BigEndian,
                       qovaframekit::mono::RowOrder::BottomUp>;

template <typename Float>
using MonochromeFrameFloatLETopDown =
    MonochromeFrameFloat<Float, qovaframekit::mono::ByteOrder::LittleEndian,
                         qovaframekit::mono::RowOrder::TopDown>;
template <typename Float>
using MonochromeFrameFloatLEBottomUp =
    MonochromeFrameFloat<Float, qovaframekit::mono::ByteOrder::LittleEndian,
                         qovaframekit::mono::RowOrder::BottomUp>;
template <typename Float>
using MonochromeFrameFloatBETopDown =
    MonochromeFrameFloat<Float, qovaframekit::mono::ByteOrder::BigEndian,
                         qovaframekit::mono::RowOrder::TopDown>;
template <typename Float>
using MonochromeFrameFloatBEBottomUp =
    MonochromeFrameFloat<Float, qovaframekit::mono::ByteOrder::BigEndian,
                         qovaframekit::mono::RowOrder::BottomUp>;

// ---------------------------------------------------------------------------
// Hook bodies

template <qovaframekit::mono::RowOrder Rows, qovaframekit::mono::Tone Shade>
void MonochromeFrame8bit<Rows, Shade>::copyRowAs8Bit(std::uint8_t* dest, int row) {
    const std::uint8_t* in = data() + sampleIndex(row, 0);
    const std::uint8_t flip = inverted ? 0xFF : 0x00;
    const int count = width();  // dest may alias the frame: read once
    for (int i = 0; i < count; ++i) dest[i] = static_cast<std::uint8_t>(in[i] ^ flip);
}

template <qovaframekit::mono::RowOrder Rows, qovaframekit::mono::Tone Shade>
void MonochromeFrame8bit<Rows, Shade>::copyColumn(void* dest, int column, const void* source) {
    // Down the stored rows of a top-down frame, up from the last stored row
    // of a bottom-up one.
    constexpr bool bottomUp = Rows == qovaframekit::mono::RowOrder::BottomUp;
    const std::ptrdiff_t rowStep = bottomUp ? -std::ptrdiff_t{width()} : width();
    auto offset = static_cast<std::ptrdiff_t>(sampleIndex(bottomUp ? height() - 1 : 0, column));
    auto* out = static_cast<std::uint8_t*>(dest);
    const auto* in = static_cast<const std::uint8_t*>(source);
    const std::uint8_t flip = inverted ? 0xFF : 0x00;
    for (int i = 0; i < height(); ++i, offset += rowStep)
        out[i] = static_cast<std::uint8_t>(in[offset] ^ flip);
}

template <qovaframekit::mono::RowOrder Rows, qovaframekit::mono::Tone Shade>
void MonochromeFrame8bit<Rows, Shade>::copyColumnBlock(void* dest, const int* firstColumn,
                                                       const void* source,
                                                       qovaframekit::simd::KernelSet set) {
    const qovaframekit::mono::Mono8Strip strip{static_cast<const std::uint8_t*>(source),
                                               static_cast<std::uint8_t*>(dest),
                                               width(),
                                               height(),
                                               *firstColumn,
                                               getBlockColumns(),
                                               getBlockRows(),
                                               Rows,
                                               inverted};
    if (set != qovaframekit::simd::KernelSet::Scalar) {
        qovaframekit::mono::transposeStrip8Fast(strip);
    } else {
        qovaframekit::mono::transposeStrip8Scalar(strip);
    }
}

template <qovaframekit::mono::RowOrder Rows, qovaframekit::mono::Tone Shade>
bool MonochromeFrame8bit<Rows, Shade>::deliverColumnMajorFast(
    void* dest, const void* source, qovaframekit::simd::KernelSet /*set*/) {
    if (getBlockColumns() != 1) return false;
    qovaframekit::mono::transposeStrip8Fast({static_cast<const std::uint8_t*>(source),
                                             static_cast<std::uint8_t*>(dest), width(), height(), 0,
                                             width(), height(), Rows, inverted});
    return true;
}

template <typename Sample, qovaframekit::mono::ByteOrder Order, qovaframekit::mono::RowOrder Rows>
void MonochromeFrameWide<Sample, Order, Rows>::copyColumn(void* dest, int column,
                                                          const void* source) {
    // Walk the column from the top image row: down the stored rows of a
    // top-down frame, up from the last stored row of a bottom-up one.
    constexpr bool bottomUp = Rows == qovaframekit::mono::RowOrder::BottomUp;
    const std::ptrdiff_t rowStep =
        (bottomUp ? -1 : 1) * static_cast<std::ptrdiff_t>(this->rowBytes());
    const auto* in = static_cast<const unsigned char*>(source);
    auto offset = static_cast<std::ptrdiff_t>(
        this->sampleIndex(bottomUp ? this->height() - 1 : 0, column) * sizeof(Sample));
    auto* out = static_cast<Sample*>(dest);
    for (int i = 0; i < this->height(); ++i, offset += rowStep)
        out[i] = qovaframekit::mono::loadSample<Sample, Order>(in + offset);
}

template <typename Sample, qovaframekit::mono::ByteOrder Order, qovaframekit::mono::RowOrder Rows>
bool MonochromeFrameWide<Sample, Order, Rows>::deliverColumnMajorFast(
    void* dest, const void* source, qovaframekit::simd::KernelSet set) {
    if constexpr (sizeof(Sample) == 1) {
        return false;
    } else {
        constexpr bool machineLittle = std::endian::native == std::endian::little;
        constexpr bool storedLittle = Order == qovaframekit::mono::ByteOrder::LittleEndian;
        qovaframekit::mono::transposeWideInTasks(
            {static_cast<const std::uint8_t*>(source), static_cast<std::uint8_t*>(dest),
             this->width(), this->height(), static_cast<int>(sizeof(Sample)),
             machineLittle != storedLittle, Rows},
            set);
        return true;
    }
}

template <qovaframekit::mono::ByteOrder Order, qovaframekit::mono::RowOrder Rows>
void MonochromeFrameUINT16<Order, Rows>::copyRowAs8Bit(std::uint8_t* dest, int row) {
    const int shift = qovaframekit::mono::unsignedPreviewShift(bitsPerSample_);
    this->previewRow(dest, row, [shift](std::uint16_t value) {
        return qovaframekit::mono::previewUnsigned(value, shift);
    });
}

template <typename Signed, typename Unsigned, qovaframekit::mono::ByteOrder Order,
          qovaframekit::mono::RowOrder Rows>
void MonochromeFrameINT<Signed, Unsigned, Order, Rows>::copyRowAs8Bit(std::uint8_t* dest, int row) {
    this->previewRow(dest, row, qovaframekit::mono::previewSigned<Signed>);
}

template <typename Float, qovaframekit::mono::ByteOrder Order, qovaframekit::mono::RowOrder Rows>
void MonochromeFrameFloat<Float, Order, Rows>::copyRowAs8Bit(std::uint8_t* dest, int row) {
    this->previewRow(dest, row, qovaframekit::mono::previewFloat<Float>);
}

// The 8-bit bodies are compiled once, in monochrome_frame.cpp (their
// row-major copy lives there).
extern template class MonochromeFrame8bit<qovaframekit::mono::RowOrder::TopDown,
                                          qovaframekit::mono::Tone::AsStored>;
extern template class MonochromeFrame8bit<qovaframekit::mono::RowOrder::BottomUp,
                                          qovaframekit::mono::Tone::AsStored>;
extern template class MonochromeFrame8bit<qovaframekit::mono::RowOrder::TopDown,
                                          qovaframekit::mono::Tone::Inverted>;
