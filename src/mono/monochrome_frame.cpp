/*
 * Delivers one-band frames as column-major or row-major buffers and as an 8-bit DIB preview.
 * Column-major delivery first offers the whole image to the layout's fast hook, then falls back to
 * strips of columns, then to single columns. Row-major delivery copies the stored rows and flips a
 * bottom-up image afterwards. The block sizes set by chooseBlockSizes decide between strips and
 * single columns, so they have to be settled before delivery. The template instantiations at the
 * end supply the bodies that the frame types link against.
 */
#include "mono/monochrome_frame.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

#include "core/byte_sizes.h"
#include "core/dib_header.h"
#include "platform/delivery_tasks.h"

using qovaframekit::BitmapInfoHeader;
using qovaframekit::FrameDims;
using qovaframekit::L1Cache;
using qovaframekit::mono::ByteOrder;
using qovaframekit::mono::RowOrder;
using qovaframekit::mono::Tone;
namespace sizes = qovaframekit::sizes;

namespace {

// The frames the 8-bit layouts block: anything smaller transposes fast
// enough column by column.
constexpr int minimumBlockedWidth = 1280;
// Both limits must be met: a 4000 x 719 frame stays unblocked.
constexpr int minimumBlockedHeight = 720;

}  // namespace

// The pixel buffer is sized as width x height x bytesPerSample through the sizes helpers. Block
// sizes stay 1 x 1 here; a layout that wants strips calls chooseBlockSizes in its own constructor,
// as MonochromeFrame8bit does.
MonochromeFrame::MonochromeFrame(int width, int height, int bottomUp, int bytesPerSample)
    : QOVAFrame(sizes::times(sizes::times(sizes::extent(width), sizes::extent(height)),
                             sizes::extent(bytesPerSample)),
                qovaframekit::colorspaces::CS_GRAYSCALE),
      dims_{static_cast<std::uint32_t>(sizes::nonNegative(width)),
            static_cast<std::uint32_t>(sizes::nonNegative(height)), 1},
      bottomUp_(bottomUp),
      bytesPerSample_(bytesPerSample) {}

// Both factors are widened before the product, so a row longer than an int can count is still
// measured correctly. With no padding, this is also the distance between two stored rows.
std::size_t MonochromeFrame::rowBytes() const {
    return static_cast<std::size_t>(width()) * static_cast<std::size_t>(bytesPerSample_);
}

// Copies rows in stored order, so the frame keeps the row order of the source. With 100 source
// rows, height 40 and top 10, a bottom-up copy starts at stored row 50 and ends at row 89, which
// is image row 10. The region must lie inside the source, as the offsets are used as computed.
void MonochromeFrame::copyRegion(const void* source, int sourceWidth, int sourceHeight, int left,
                                 int top) {
    // A bottom-up source stores its bottom row first: image row `top` is
    // stored row sourceHeight - height - top.
    const std::int64_t firstRow =
        bottomUp_ ? std::int64_t{sourceHeight} - height() - top : std::int64_t{top};
    unsigned char* dest = getData();
    if (dest == nullptr) return;
    const auto* in = static_cast<const unsigned char*>(source);
    const std::size_t bytes = rowBytes();
    for (std::int64_t r = 0; r < height(); ++r) {
        // Source rows are sourceWidth samples apart, not width(). firstRow is 64-bit, which keeps
        // the product 64-bit for large sources.
        const std::int64_t sourceSample = (firstRow + r) * sourceWidth + left;
        std::memcpy(dest + static_cast<std::size_t>(r) * bytes,
                    in + static_cast<std::size_t>(sourceSample) * bytesPerSample_, bytes);
    }
}

void MonochromeFrame::fillWorkingBufferFrom(std::vector<void*>& buffers, const void* source,
                                            int rowMajor) {
    if (buffers.empty() || buffers[0] == nullptr) return;
    if (rowMajor == 0) {
        deliverColumnMajor(buffers[0], source);
        return;
    }
    // The copy comes before the flip because source may overlap the buffer: writing rows straight
    // to their flipped places could destroy rows not yet read. copyRaw is virtual, so an inverted
    // layout complements its bytes here.
    copyRaw(buffers[0], source);
    if (!bottomUp_) return;
    // Stored bottom row first: swap row i with row height - 1 - i in place.
    auto* rows = static_cast<unsigned char*>(buffers[0]);
    const std::size_t bytes = rowBytes();
    // With height 5, rows 0 and 4 swap, then 1 and 3, and row 2 stays. Height 0 starts with j = -1
    // and swaps nothing.
    for (std::int64_t i = 0, j = height() - 1; i < j; ++i, --j) {
        unsigned char* upper = rows + static_cast<std::size_t>(i) * bytes;
        std::swap_ranges(upper, upper + bytes, rows + static_cast<std::size_t>(j) * bytes);
    }
}

void MonochromeFrame::fillWorkingBuffer(std::vector<void*>& buffers) {
    if (hasData() && !buffers.empty() && buffers[0] != nullptr)
        deliverColumnMajor(buffers[0], data());
}

// The early return for empty frames keeps zero extents away from the kernels and the strip
// arithmetic below.
void MonochromeFrame::deliverColumnMajor(void* dest, const void* source) {
    if (width() <= 0 || height() <= 0) return;
    // The kernels of the whole delivery, chosen once.
    const qovaframekit::simd::KernelSet set = qovaframekit::simd::kernelSet();
    // A false result is normal, not an error: blocked 8-bit frames go on to the strips, and signed
    // 8-bit frames, which are never blocked, to the column loop.
    if (set != qovaframekit::simd::KernelSet::Scalar && deliverColumnMajorFast(dest, source, set))
        return;
    // The strip count is rounded up so that a partial last strip is kept: width 1300 with
    // 256-column blocks gives (1300 + 255) / 256 = 6 strips, the sixth holding columns 1280 to
    // 1299.
    if (blockColumns_ != 1) {
        // One strip of blockColumns columns per call, each column written at
        // its own place: dest stays the start of the buffer. Large frames
        // may hand runs of whole strips to tasks; each strip is walked as
        // on one thread.
        const std::uint64_t strips =
            (static_cast<std::uint64_t>(width()) + static_cast<std::uint64_t>(blockColumns_) - 1) /
            static_cast<std::uint64_t>(blockColumns_);
        const int parts = qovaframekit::delivery::deliveryParts(
            static_cast<std::uint64_t>(width()) * static_cast<std::uint64_t>(height()), strips);
        // Strips write disjoint columns of dest and only read source, so ranges can run at the
        // same time without locking.
        qovaframekit::delivery::forEachRange(
            strips, parts, [&](std::uint64_t firstStrip, std::uint64_t lastStrip) {
                for (std::uint64_t strip = firstStrip; strip < lastStrip; ++strip) {
                    // Local to the iteration, so the address passed on is never shared between
                    // tasks.
                    const int firstColumn = static_cast<int>(strip) * blockColumns_;
                    copyColumnBlock(dest, &firstColumn, source, set);
                }
            });
        return;
    }
    auto* out = static_cast<unsigned char*>(dest);
    const std::size_t columnBytes =
        static_cast<std::size_t>(height()) * static_cast<std::size_t>(bytesPerSample_);
    for (int column = 0; column < width(); ++column, out += columnBytes)
        copyColumn(out, column, source);
}

void MonochromeFrame::copyColumnBlock(void* dest, const int* firstColumn, const void* source,
                                      qovaframekit::simd::KernelSet /*set*/) {
    auto* out = static_cast<unsigned char*>(dest);
    const std::size_t columnBytes =
        static_cast<std::size_t>(height()) * static_cast<std::size_t>(bytesPerSample_);
    // Comparing the columns that remain avoids adding past the int range, and clips the last
    // strip: at column 1280 of 1300, 20 is not more than 256, so the strip ends at 1300.
    const int lastColumn =
        width() - *firstColumn > blockColumns_ ? *firstColumn + blockColumns_ : width();
    for (int column = *firstColumn; column < lastColumn; ++column)
        copyColumn(out + static_cast<std::size_t>(column) * columnBytes, column, source);
}

// Stored row order is kept; fillWorkingBufferFrom does any flip.
void MonochromeFrame::copyRaw(void* dest, const void* source) {
    std::memmove(dest, source, static_cast<std::size_t>(height()) * rowBytes());
}

int MonochromeFrame::getDIBSize() {
    return qovaframekit::dibLayout(width(), height(), 8).bytes;
}

void MonochromeFrame::writeDIB(BitmapInfoHeader* header, unsigned char* pixels) {
    const qovaframekit::DibLayout preview = qovaframekit::dibLayout(width(), height(), 8);
    // Tested before the header is written, so a refused preview leaves both header and pixels
    // untouched.
    if (!hasData() || !preview.fits) return;
    qovaframekit::writeDibHeader(header, width(), height(), 8);
    const auto stride = static_cast<std::size_t>(preview.stride);
    if (qovaframekit::simd::kernelSet() != qovaframekit::simd::KernelSet::Scalar &&
        writePreviewRowsFast(pixels, stride))
        return;
    // DIB row 0 is the bottom image row: stored row height - 1 for a
    // top-down frame, stored row 0 for a bottom-up one. Pad bytes are left
    // as they are.
    const int rows = height();
    for (int d = 0; d < rows; ++d) {
        const int storedRow = bottomUp_ ? d : rows - 1 - d;
        copyRowAs8Bit(pixels + static_cast<std::size_t>(d) * stride, storedRow);
    }
}

// Points at the frame's own member, which width() and height() read: a write through it changes
// the geometry that every delivery uses.
FrameDims* MonochromeFrame::getDims() {
    return &dims_;
}

void MonochromeFrame::chooseBlockSizes() {
    blockColumns_ = blockRows_ = 1;
    // Small frames never ask the system, so the query runs on the first
    // frame that can use it.
    if (width() < minimumBlockedWidth || height() < minimumBlockedHeight) return;
    chooseBlockSizes(qovaframekit::queryL1Cache());
}

// Resets to 1 x 1 first, so each early return leaves the frame unblocked even after an earlier
// call had set blocks. The size test is repeated because this overload can be called directly.
void MonochromeFrame::chooseBlockSizes(const L1Cache& cache) {
    blockColumns_ = blockRows_ = 1;
    if (width() < minimumBlockedWidth || height() < minimumBlockedHeight) return;
    if (cache.lineSize <= 0 || cache.size <= 0) return;
    // blockRows x blockColumns source bytes = the cache size: with 64-byte
    // lines and 32 KiB, 128 rows by 256 columns.
    const std::int64_t columns = std::int64_t{cache.size} / (2 * std::int64_t{cache.lineSize});
    const std::int64_t rows = 2 * std::int64_t{cache.lineSize};
    // A 100-byte cache with 64-byte lines gives 100 / 128 = 0 columns, and deliverColumnMajor
    // would then divide by zero when counting strips.
    if (columns < 1 || rows > INT32_MAX) return;
    blockColumns_ = static_cast<std::int32_t>(columns);
    blockRows_ = static_cast<std::int32_t>(rows);
}

// ---------------------------------------------------------------------------
// 8-bit row-major copy

namespace {

// dest[i] = ~source[i] for `count` bytes that do not overlap, 64 at a time.
void complementApart(unsigned char* dest, const unsigned char* source, std::size_t count) {
    // memcpy through a local array lets both pointers have any alignment. Complementing a word
    // complements each of its bytes, whatever the machine's byte order: 0x12 becomes 0xED, that is
    // 255 - 18.
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        std::uint64_t words[8];
        std::memcpy(words, source + i, 64);
        for (std::uint64_t& word : words) word = ~word;
        std::memcpy(dest + i, words, 64);
    }
    for (; i < count; ++i) dest[i] = static_cast<unsigned char>(~source[i]);
}

// The same for overlapping ranges, byte by byte, walking away from the
// bytes still to be read: forward when dest lies below source, backward
// when above. Each byte is read before anything lands on it.
void complementOverlapping(unsigned char* dest, const unsigned char* source, std::size_t count) {
    // std::less_equal orders pointers into unrelated objects too, which the built-in operator does
    // not guarantee. Equal pointers go forward, each byte being read just before it is replaced.
    if (std::less_equal<>{}(dest, source)) {
        for (std::size_t i = 0; i < count; ++i) dest[i] = static_cast<unsigned char>(~source[i]);
    } else {
        // The test decrements after comparing, so i runs from count - 1 down to 0 and a count of 0
        // does nothing, without the unsigned index wrapping inside the loop.
        for (std::size_t i = count; i-- > 0;) dest[i] = static_cast<unsigned char>(~source[i]);
    }
}

// Treats both ranges as half-open, so neighbours do not overlap: with 10 bytes at 100 and 10 at
// 110, 110 < 110 fails.
bool overlap(const void* a, const void* b, std::size_t count) {
    const auto first = reinterpret_cast<std::uintptr_t>(a);
    const auto second = reinterpret_cast<std::uintptr_t>(b);
    return first < second + count && second < first + count;
}

}  // namespace

template <RowOrder Rows, Tone Shade>
void MonochromeFrame8bit<Rows, Shade>::copyRaw(void* dest, const void* source) {
    if constexpr (!inverted) {
        MonochromeFrame::copyRaw(dest, source);
    } else {
        auto* out = static_cast<unsigned char*>(dest);
        const auto* in = static_cast<const unsigned char*>(source);
        const std::size_t count = static_cast<std::size_t>(height()) * rowBytes();
        // The block version reads 64 bytes before it writes them, so on overlapping ranges it
        // could overwrite source bytes of a later block.
        if (overlap(out, in, count)) {
            complementOverlapping(out, in, count);
        } else {
            complementApart(out, in, count);
        }
    }
}

// Returning true tells writeDIB that the rows are finished. Rows are copied one by one because
// stride can exceed width: 1281 samples take a stride of 1284.
template <RowOrder Rows, Tone Shade>
bool MonochromeFrame8bit<Rows, Shade>::writePreviewRowsFast(std::uint8_t* pixels,
                                                            std::size_t stride) {
    constexpr bool bottomUp = Rows == RowOrder::BottomUp;
    const auto count = static_cast<std::size_t>(width());
    const int rows = height();
    const std::uint8_t* image = data();
    for (int d = 0; d < rows; ++d) {
        const int storedRow = bottomUp ? d : rows - 1 - d;
        const std::uint8_t* in = image + static_cast<std::size_t>(storedRow) * count;
        std::uint8_t* out = pixels + static_cast<std::size_t>(d) * stride;
        if constexpr (inverted) {
            complementApart(out, in, count);
        } else {
            std::memcpy(out, in, count);
        }
    }
    return true;
}

// Every body the frame types name, compiled once here.
template class MonochromeFrame8bit<RowOrder::TopDown, Tone::AsStored>;
template class MonochromeFrame8bit<RowOrder::BottomUp, Tone::AsStored>;
// The header declares these three 8-bit instantiations extern, so removing one here leaves its
// users without a definition at link time.
template class MonochromeFrame8bit<RowOrder::TopDown, Tone::Inverted>;

template class MonochromeFrameUINT16<ByteOrder::LittleEndian, RowOrder::TopDown>;
template class MonochromeFrameUINT16<ByteOrder::LittleEndian, RowOrder::BottomUp>;
template class MonochromeFrameUINT16<ByteOrder::BigEndian, RowOrder::TopDown>;
template class MonochromeFrameUINT16<ByteOrder::BigEndian, RowOrder::BottomUp>;

// Signed bytes come in one byte order only, since a single byte has nothing to swap.
template class MonochromeFrameINT<signed char, unsigned char, ByteOrder::LittleEndian,
                                  RowOrder::TopDown>;
template class MonochromeFrameINT<signed char, unsigned char, ByteOrder::LittleEndian,
                                  RowOrder::BottomUp>;
template class MonochromeFrameINT<short, unsigned short, ByteOrder::LittleEndian,
                                  RowOrder::TopDown>;
template class MonochromeFrameINT<short, unsigned short, ByteOrder::LittleEndian,
                                  RowOrder::BottomUp>;
template class MonochromeFrameINT<short, unsigned short, ByteOrder::BigEndian, RowOrder::TopDown>;
template class MonochromeFrameINT<short, unsigned short, ByteOrder::BigEndian, RowOrder::BottomUp>;
template class MonochromeFrameINT<int, unsigned int, ByteOrder::LittleEndian, RowOrder::TopDown>;
template class MonochromeFrameINT<int, unsigned int, ByteOrder::LittleEndian, RowOrder::BottomUp>;
template class MonochromeFrameINT<int, unsigned int, ByteOrder::BigEndian, RowOrder::TopDown>;
template class MonochromeFrameINT<int, unsigned int, ByteOrder::BigEndian, RowOrder::BottomUp>;

template class MonochromeFrameFloat<float, ByteOrder::LittleEndian, RowOrder::TopDown>;
template class MonochromeFrameFloat<float, ByteOrder::LittleEndian, RowOrder::BottomUp>;
template class MonochromeFrameFloat<float, ByteOrder::BigEndian, RowOrder::TopDown>;
template class MonochromeFrameFloat<float, ByteOrder::BigEndian, RowOrder::BottomUp>;
template class MonochromeFrameFloat<double, ByteOrder::LittleEndian, RowOrder::TopDown>;
template class MonochromeFrameFloat<double, ByteOrder::LittleEndian, RowOrder::BottomUp>;
template class MonochromeFrameFloat<double, ByteOrder::BigEndian, RowOrder::TopDown>;
template class MonochromeFrameFloat<double, ByteOrder::BigEndian, RowOrder::BottomUp>;
