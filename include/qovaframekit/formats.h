// The format registry: what every frame type code stores, in one table.
//
// A description tells a driver writer (or a tool) everything about a code
// without creating a frame: its family, the significant bits and the
// sample type that getReturnedData delivers natively, its color space, row
// and byte order, the Bayer pattern or chroma arrangement, how many bytes a
// raw frame of a given size takes, and where each sample lies in the raw
// pixels (PixelLayout). The library's frames read their layouts from these
// rows.
//
// format_names.h draws the bit layout of every packing family and states
// the conversion rules and the sample-type table; the end of this file
// lists the preconditions of every entry of the frame interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "qovaframekit/export.h"
#include "qovaframekit/frame_types.h"

namespace qovaframekit {

/// The pixel-format family: the value is byte 3 of the frame type code.
enum class FormatFamily : std::uint8_t {
    Monochrome = 0x11,
    RgbInterleaved = 0x01,
    RgbPlanar = 0x02,
    YuvPacked = 0x03,
    YuvPlanar = 0x04,
    RgbPackedPixels = 0x05,
    Bayer = 0x06,
    YuvHybrid = 0x07,
};

/// Order of the stored rows: TopDown stores the top image row first.
enum class RowOrder : std::uint8_t { TopDown, BottomUp };

/// Byte order of the multi-byte samples or words of the raw layout; None
/// for layouts made of single bytes (8-bit samples, bit-packed pairs).
enum class ByteOrder : std::uint8_t { None, LittleEndian, BigEndian };

/// How the raw byte size follows from the width W and height H
/// (see rawFrameSize):
///  - PerPixel:     W x H x unitBytes
///  - PackedPairs:  two pixels in three bytes, each row rounded up to an
///                  even pixel count: H x (W + W mod 2) x 3 / 2
///  - PixelGroups:  rows of ceil(W / unitPixels) groups of unitBytes
///  - ChromaPlanes: a luma plane padded to multiples of f = unitPixels both
///                  ways, then two chroma planes subsampled f x f
///  - LumaChromaLines: lines of W rounded up to even bytes; unitPixels 3
///                  stores three lines (Y, Y, CbCr) per started row pair,
///                  unitPixels 1 stores H luma lines and one chroma line per
///                  started row pair
enum class SizeRule : std::uint8_t {
    PerPixel,
    PackedPairs,
    PixelGroups,
    ChromaPlanes,
    LumaChromaLines
};

/// `width` bits of a packed-pixel word from bit `shift` up; width 0 for
/// none.
struct BitField {
    std::uint8_t shift = 0;
    std::uint8_t width = 0;
    bool operator==(const BitField&) const = default;
};

/// Where the samples of a pixel lie in the raw layout, the part each family
/// reads (members a family does not use keep their defaults):
///  - every family: sampleBytes and signedSamples, the stored sample (0
///    bytes for bit-packed pairs and packed-pixel words, whose samples are
///    bit fields), and the preview's DIB bit depth (8 for monochrome, 24
///    unless a layout below says 16 or 32);
///  - RgbInterleaved: lsbByte / msbByte, the byte of the pixel holding the
///    least / most significant byte of R, G and B (one byte twice for
///    1-byte samples); previewRowCopy when stored rows are DIB rows already
///    (B, G, R or B, G, R, X bytes) and are copied as they are;
///  - RgbPackedPixels: per channel R, G, B the upper bits of its value in
///    the little-endian word (highBits) and, in the split layouts, its low
///    bits kept elsewhere (lowBits); 16-bit words deliver each channel at
///    the top of an 8-bit sample, 32-bit words as 10-bit samples;
///    previewRowCopy as above (5-5-5 words, the DIB's own 16-bit pixels);
///  - YuvPacked: yByte, cbByte, crByte, the byte of pixel i's Y, Cb and Cr
///    in a group of unitPixels pixels;
///  - planar families (RgbPlanar, YuvPlanar): planeOf, the position of the
///    R, G, B (Y, Cb, Cr) planes in the buffer, 0 first;
///  - YUV families: chromaColumns x chromaRows, the pixels one chroma
///    sample covers (YUYV 2 x 1, I420 2 x 2, UYV 1 x 1).
struct PixelLayout {
    std::uint8_t sampleBytes = 0;
    bool signedSamples = false;
    std::uint8_t dibBitCount = 24;
    bool previewRowCopy = false;
    std::array<std::uint8_t, 3> lsbByte{};
    std::array<std::uint8_t, 3> msbByte{};
    std::array<BitField, 3> highBits{};
    std::array<BitField, 3> lowBits{};
    std::array<std::uint8_t, 8> yByte{};
    std::array<std::uint8_t, 8> cbByte{};
    std::array<std::uint8_t, 8> crByte{};
    std::array<std::uint8_t, 3> planeOf{};
    std::uint8_t chromaColumns = 0;
    std::uint8_t chromaRows = 0;
    bool operator==(const PixelLayout&) const = default;
};

/// One frame type code and the raw layout it names.
struct FormatDescription {
    /// The enumerator of frametypes, e.g. "BAYER12_PACKED_GRBG".
    const char* name;
    /// The code, with zero in every ignored bit.
    frametypes::FRAMETYPE code;
    FormatFamily family;
    /// Significant bits of a sample (IFrame::getBitsPerSample).
    std::int32_t bitsPerSample;
    /// The sample type fillWorkingBuffer writes (IFrame::getDataType).
    DATATYPE sampleType;
    /// The frame's own color space: CS_GRAYSCALE, CS_RGB or CS_YCBCR.
    colorspaces::COLORSPACE colorSpace;
    RowOrder rowOrder = RowOrder::TopDown;
    ByteOrder byteOrder = ByteOrder::None;
    /// The layout in a few words: the Bayer pattern of the top-left 2 x 2
    /// cell read row by row ("RGGB"), the chroma arrangement of a YUV
    /// layout ("4:2:2 U Y0 V Y1"), the bytes or bit fields of an RGB pixel
    /// ("B G R X", "R5 G6 B5"), or what a monochrome sample is.
    const char* arrangement;
    /// The Bayer alignment code (0 GRBG, 1 GBRG, 2 BGGR, 4 RGGB) of a Bayer
    /// format, -1 for every other family.
    std::int32_t bayerAlignment = -1;
    /// Samples bit-packed two pixels in three bytes (10 and 12 bits).
    bool packedSamples = false;
    /// Stored samples are the complement of the picture (255 - v).
    bool invertedSamples = false;
    SizeRule sizeRule;
    /// Parameters of sizeRule: bytes per pixel or per group.
    std::uint8_t unitBytes;
    /// Parameters of sizeRule: pixels per group, the chroma subsampling
    /// factor, or the lines per row pair.
    std::uint8_t unitPixels = 1;
    /// Where the samples are (see PixelLayout).
    PixelLayout layout;
};

/// Every valid code, one description each, in the order of the enumerators of
/// frametypes (monochrome, Bayer, RGB interleaved, RGB planar, YUV packed,
/// YUV planar, RGB packed pixels, YUV hybrid).
QFK_API std::span<const FormatDescription> allFormats();

/// The description of `code`, or null when frameFactory would refuse it.
/// The ignored bits of the parametrised families are ignored here too:
/// 0x01AB0005 finds RGB24_XBGR8.
QFK_API const FormatDescription* findFormat(std::int32_t code);

/// The description named by `text`: an enumerator name (any letter case,
/// "mono12_packed" finds MONO12_PACKED) or a hexadecimal code "0x..."
/// that findFormat accepts. Null for anything else, including null.
QFK_API const FormatDescription* parseFormat(const char* text);

/// The largest raw size, in bytes, of a frame that frameFactory makes:
/// 2^63 - 1, the most one buffer can span and an offset into it can reach
/// (std::ptrdiff_t). A larger frame could never be allocated, and its size
/// would not survive the arithmetic that walks it.
inline constexpr std::uint64_t kMaxFrameBytes =
    static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());

/// Bytes of the pixel buffer of a `width` x `height` frame of `format`, as
/// copyDataIn reads it: the same as getDataSize() of a new frame made by
/// frameFactory(format.code, width, height). Odd sizes follow the layout
/// (packed pairs and hybrid YUV lines are rounded up to even, planar YUV
/// planes to the subsampling factor). Negative extents count as 0; a size
/// beyond 2^64 - 1 bytes is reported as 2^64 - 1. frameFactory makes no
/// frame for a negative extent or for a size past kMaxFrameBytes.

QFK_API std::uint64_t rawFrameSize(const FormatDescription& format, std::int32_t width,
                                   std::int32_t height);

}  // namespace qovaframekit

// Preconditions of the frame interface (frame.h)
//
// Per entry: what the caller must ensure ("needs"), and what the library
// checks itself and does then ("checks"). Entries not listed take any
// argument. On one frame only addRef and release may overlap; every other
// call, getReturnedData and writeDIB included, runs on one thread at a time.
//
// IFrame
//  release, recycle  needs: no use of the frame after the release that brings
//                    the count to 0 or below, nor after recycle (the frame is
//                    back in its pool or deleted).
//  getData           checks: null when the limiter refuses the buffer (or,
//                    under a limiter, when the allocation fails); without a
//                    limiter std::bad_alloc propagates.
//  copyRegionIn      needs: `source` holds the whole sourceWidth x sourceHeight
//                    raw image (rawFrameSize bytes). checks: a null source or a
//                    region not inside the source is ignored (nothing allocated);
//                    a buffer that cannot be allocated leaves the call doing
//                    nothing.
//  copyDataIn        needs: `source` holds getDataSize() bytes of a new frame
//                    (rawFrameSize of the frame's size). checks: null is ignored
//                    (nothing allocated), and so is a buffer that cannot be had.
//  getReturnedData   needs: `result`, `dims`, `*dims` and `allocator` non-null;
//                    allocate/deallocate as OutputAllocator says. checks: null
//                    `result` does nothing; null `dims`, `*dims` or `allocator`
//                    sets `*result` null and does nothing else. A mask the frame
//                    cannot meet, a `*dataType` outside 0..7, an alignment code
//                    naming no Bayer pattern (CS_BAYER), a size past 64 bits or
//                    a null from allocate give a null result. An exception (from
//                    allocate, or out of memory in a demosaic) propagates after
//                    every buffer taken from the allocator went back; later
//                    calls work as before (once out of memory inside oneTBB,
//                    the process's demosaics and split deliveries run on the
//                    calling thread).
//  fillWorkingBuffer needs: buffers[0] non-null and large enough for width x
//                    height x bands samples of getDataType(), or three non-null
//                    buffers (the first three of more) of width x height
//                    samples each. In RGB a Bayer frame writes one plane
//                    into each buffer only for exactly three, else all
//                    planes into buffers[0]. checks: no pixels writes
//                    nothing; every frame ignores an empty list, a null
//                    buffers[0], or a null among three planes it would write
//                    one to a buffer.
//  fillWorkingBufferFrom  monochrome (not packed) and RGB interleaved or
//                    planar frames only; the others do nothing. needs:
//                    `source` holds getDataSize() bytes of this layout;
//                    rowMajor 0: the buffers as for fillWorkingBuffer,
//                    otherwise buffers[0] of width x height x bands samples.
//                    checks: an empty list or a null buffers[0] is ignored
//                    (RGB frames also ignore a null among their three
//                    planes); the source is never checked.
//  writeDIB          needs: `header` and `pixels` non-null, `pixels` of
//                    getDIBSize() bytes. checks: without pixels, or when the
//                    rows' byte count does not fit an int (getDIBSize 0),
//                    nothing is written (a zero-extent frame with pixels gets
//                    the header only); a Bayer frame stored in 16-bit words
//                    throws boost::numeric::positive_overflow for a word above
//                    2^bits - 1.
//  setColorSpace, setFrameType  stored as given, unchecked.
//  getMetaDataNames  needs: `names` holds getMetaDataCount() pointers.
//                    checks: null writes nothing.
//  getMetaDataItem   checks: a null name gives null.
//  add...MetaData    needs: each array's extents match its pointers. checks: a
//                    null name, null string, or a null array, row or column
//                    pointer of a non-empty extent stores nothing.
//  setMemoryLimiter  needs: no pixel buffer at the time (a buffer is credited
//                    to the limiter set when it is freed, not to the one
//                    charged), and the limiter outlives the buffer.
//  setOwnerPool      needs: the pool lives as long as the frame names it (flush
//                    and destroy detach the frames the pool handed out or
//                    keeps, no others).
//
// FramePool
//  getFrame          checks: gives null where frameFactory makes none.
//  returnFrame       checks: null is ignored.
//  startReserver     any bounds (minimum > maximum included); throws a
//  / stopReserver    brelutil::BRException by pointer if the thread cannot
//                    start or stop.
//  destroy           needs: no use of the pool afterwards.
//
// OutputAllocator (implemented by the caller)
//  allocate          returns at least `bytes` bytes aligned for any sample
//                    type, or null; deallocate takes back only buffers from
//                    allocate. Both are called only from the thread of
//                    getReturnedData.
