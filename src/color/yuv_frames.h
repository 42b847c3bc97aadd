// YCbCr frames with 8-bit samples in the arrangements cameras deliver:
//
//   YUVPackedFrame  rows of pixel groups with interleaved luma and chroma
//                   (4:2:2, 4:1:1, 4:4:4)
//   YUVPlanarFrame  a luma plane and two chroma planes subsampled f x f
//   YUVHybridFrame  4:2:0 luma lines and lines of interleaved Cb,Cr pairs
//
// Each family reads one constexpr table of its layouts, indexed by the low
// byte of the frame type code and derived from the registry rows. The frames store what they
// receive and expand chroma on the way out: delivery writes three full-resolution column-major
// planes Y, Cb, Cr; the preview is 24-bit through ycbcrToRgb. A region copy keeps the chroma
// subsampling intact by storing whole chroma cells (a group, an f x f block, a 2 x 2 pair) and a
// phase that says where the region starts inside the first one (stored layouts: see YuvFrame).
// Constructors throw std::invalid_argument for a layout index without a row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

#include "color/layout_row.h"
#include "core/format_table.h"
#include "core/qova_frame.h"
#include "platform/simd.h"

namespace qovaframekit::yuv {

/// Destination of delivery: three full-resolution column-major planes;
/// sample x * height + y of each is pixel (x, y), y counted from the top.
struct Planes {
    std::uint8_t* y;
    std::uint8_t* cb;
    std::uint8_t* cr;
};

// ---------------------------------------------------------------------
// Packed layouts: `pixelsPerGroup` consecutive pixels in `bytesPerGroup`
// bytes; pixel i of a group finds its samples at the byte offsets y[i],
// cb[i], cr[i] of the group.

inline constexpr int kMaxGroupPixels = 8;

struct PackedLayout {
    int index;  // low byte of the frame type code
    int bytesPerGroup;
    int pixelsPerGroup;
    std::array<std::uint8_t, kMaxGroupPixels> y;
    std::array<std::uint8_t, kMaxGroupPixels> cb;
    std::array<std::uint8_t, kMaxGroupPixels> cr;
};

/// The packed layout of a registry row (the registry checks its offsets:
/// inside the group, luma rising and chroma never falling along it, as
/// the fast delivery walks each plane's source bytes left to right).
constexpr PackedLayout packedLayoutOf(const FormatDescription& f) {
    static_assert(std::tuple_size_v<decltype(PixelLayout::yByte)> == kMaxGroupPixels);
    return {static_cast<int>(registry::layoutIndex(f)),
            f.unitBytes,
            f.unitPixels,
            f.layout.yByte,
            f.layout.cbByte,
            f.layout.crByte};
}

inline constexpr auto kPackedLayouts =
    registry::familyLayouts<FormatFamily::YuvPacked>(packedLayoutOf);

// ---------------------------------------------------------------------
// Planar layouts: the Y plane first, then the two chroma planes in the
// order cbPlane / crPlane give (1 = second plane, 2 = third), each
// subsampled by `factor` in both directions.

struct PlanarLayout {
    int index;
    int factor;
    int cbPlane;
    int crPlane;
};

constexpr PlanarLayout planarLayoutOf(const FormatDescription& f) {
    return {static_cast<int>(registry::layoutIndex(f)), f.layout.chromaColumns, f.layout.planeOf[1],
            f.layout.planeOf[2]};
}

inline constexpr auto kPlanarLayouts =
    registry::familyLayouts<FormatFamily::YuvPlanar>(planarLayoutOf);

// ---------------------------------------------------------------------
// Hybrid layouts (4:2:0). A chroma line holds | Cb | Cr | pairs, pair j
// serving stored columns 2j and 2j + 1, one line per pair of rows.

enum class ChromaLines {
    // | Y row 2k | Y row 2k+1 | CbCr rows 2k,2k+1 | Y row 2k+2 | ...
    AfterEachLumaPair,
    // | Y row 0 | Y row 1 | ... | Y row h-1 | CbCr rows 0,1 | CbCr rows 2,3 | ...
    AfterAllLuma,
};

struct HybridLayout {
    int index;
    ChromaLines chromaLines;
};

/// The row's size rule says the arrangement: three lines per row pair
/// (unitPixels 3) or all luma lines first (unitPixels 1).
constexpr HybridLayout hybridLayoutOf(const FormatDescription& f) {
    return {static_cast<int>(registry::layoutIndex(f)),
            f.unitPixels == 3 ? ChromaLines::AfterEachLumaPair : ChromaLines::AfterAllLuma};
}

inline constexpr auto kHybridLayouts =
    registry::familyLayouts<FormatFamily::YuvHybrid>(hybridLayoutOf);

// ---------------------------------------------------------------------
// The column gather behind every fast delivery: a stored line per image
// row, and per output plane the byte of that line each image column takes.

/// Column x of `plane` takes byte columnOffset[x] of each row's line.
/// Offsets never fall along x.
struct ColumnMap {
    const std::size_t* columnOffset;
    std::uint8_t* plane;
};

/// plane[x * height + y] = lines[y][columnOffset[x]] for every map, the
/// plain way.
void gatherColumnsScalar(const std::uint8_t* const* lines, const ColumnMap* maps, int mapCount,
                         int width, int height);

/// The same result, transposing 16 x 16 byte blocks of up to 64 lines at a
/// time so that every store writes 16 consecutive samples of a column.
/// Each line must have `lineBytes` readable bytes; at most 3 maps.
void gatherColumnsFast(const std::uint8_t* const* lines, std::size_t lineBytes,
                       const ColumnMap* maps, int mapCount, int width, int height);

// ---------------------------------------------------------------------
// The fused RGB delivery: stored lines read row-major, chroma separated and
// repeated in registers, 32 pixels converted at a time with the arithmetic
// of ycbcrToRgbPlanesFast, and 16-row x 32-pixel tiles of R, G and B
// transposed into the column-major planes.

/// Destination of an RGB delivery, laid out as Planes.
struct RgbPlanes {
    std::uint8_t* r;
    std::uint8_t* g;
    std::uint8_t* b;
};

enum class RgbSourceKind {
    // luma[y]: a row of 4-byte groups of two pixels (4:2:2)
    PackedPairs,
    // luma[y]: Y of column x at byte x; chroma[y]: | Cb | Cr | pair j at
    // bytes 2j, 2j + 1 serving columns 2j, 2j + 1
    InterleavedChroma,
    // luma[y]: Y at byte x; chroma[y], cr[y]: Cb, Cr of column x at byte
    // x / factor
    PlanarChroma,
};

/// Where every image row finds its samples; column 0 starts a group, a
/// pair or a block. Lines must hold the bytes of `width` pixels.
struct RgbSource {
    RgbSourceKind kind;
    const std::uint8_t* const* luma;
    const std::uint8_t* const* chroma;
    const std::uint8_t* const* cr;
    // PackedPairs: byte offsets of Y, Cb, Cr of slots 0 and 1 of a group
    std::array<std::uint8_t, 2> ySlot;
    std::array<std::uint8_t, 2> cbSlot;
    std::array<std::uint8_t, 2> crSlot;
    int factor;  // PlanarChroma: 2 or 4
    // A column strip of a wider delivery: that delivery's width, whose
    // planes together decide the kernels' cache strategy (0: its own).
    int deliveryWidth = 0;
};

/// The R, G, B planes of the width x height image; bit for bit
/// ycbcrToRgb of each pixel. Runs AVX2 code: call only where
/// simd::useAvx2().
void deliverRgbTiles(const RgbSource& source, const RgbPlanes& rgb, int width, int height);

/// The row-major 16-row tiles of deliverRgbTiles for InterleavedChroma and
/// PlanarChroma sources, at any height (nothing for PackedPairs); the
/// route deliverRgbTiles takes for images of 16 to 31 rows. AVX2 code.
void deliverRgbRowTiles(const RgbSource& source, const RgbPlanes& rgb, int width, int height);

/// deliverRgbTiles for InterleavedChroma and PlanarChroma sources,
/// transposing the stored lines and converting column by column: true when
/// it wrote the planes (bit for bit ycbcrToRgb of each pixel), false
/// (nothing written) for images under 32 rows and other source kinds. AVX2
/// code, like deliverRgbTiles.
bool deliverRgb420Tiles(const RgbSource& source, const RgbPlanes& rgb, int width, int height);
/// The column tiles store 32 rows of a column at a time. Where every
/// column of every plane starts at the same offset modulo 32 (a height
/// that is a multiple of 32, planes alike), tiles whose first row is
/// `shift` plus a multiple of 32 store on 32-byte boundaries; a first tile
/// at row 0 and the last one (at height - 32) cover the rest. Returns that
/// shift (0 where the stores are aligned already or the columns differ in
/// phase, and under 64 rows). A store that straddles 32 bytes costs more
/// than one that does not, and malloc puts planes 16 bytes past a boundary.
inline int alignedTileShift(const RgbPlanes& rgb, int height) {
    constexpr int kPiece = 32;
    if (height < 2 * kPiece || height % kPiece != 0) return 0;
    const auto phase = [](const std::uint8_t* p) {
        return static_cast<int>(reinterpret_cast<std::uintptr_t>(p) % kPiece);
    };
    if (phase(rgb.g) != phase(rgb.r) || phase(rgb.b) != phase(rgb.r)) return 0;
    return (kPiece - phase(rgb.r)) % kPiece;
}

/// deliverRgbTiles of a PackedPairs source (yuv_rgb_packed_avx2.cpp): tiles of
/// 32 x 8 pixels (16 x 16 under 32 rows) transposed as 16-bit units before
/// the arithmetic, so the results go straight into the planes. Lines that
/// are not equally spaced go pixel by pixel. Runs AVX2 code.
void deliverRgbPackedPairs(const RgbSource& source, const RgbPlanes& rgb, int width, int height);

/// Y, Cb and Cr runs of `count` values each in one allocation: the
/// samples of an image row, or the byte each column of a row is read from.
template <class T>
struct ChannelRuns {
    explicit ChannelRuns(int count)
        : values(3 * static_cast<std::size_t>(count)),
          y(values.data()),
          cb(y + count),
          cr(cb + count) {}
    ChannelRuns(const ChannelRuns&) = delete;
    ChannelRuns& operator=(const ChannelRuns&) = delete;

    std::vector<T> values;
    T* y;
    T* cb;
    T* cr;
};

}  // namespace qovaframekit::yuv

/// What the three YCbCr frame classes share: the extent record, 8-bit
/// samples, delivery into three planes and the 24-bit preview. A family
/// supplies how to read one image row (unpackRow, the plain path) and its
/// column gather (the fast path).
///
/// Stored layouts: the layout a frame has after construction is the one a
/// region copy at (0, 0) produces; a whole-image copy (copyDataIn, or
/// copyRegionIn of the whole image) always restores it first, so the
/// caller's getDataSize() bytes are read exactly and land where delivery
/// looks for them. When a re-layout changes the stored size the pixel
/// buffer is given up (the limiter credited) and the next getData()
/// allocates it at the new size. A frame going back to its pool returns to
/// the construction layout too, but keeps its buffer where that holds the
/// construction size (all but a YYC region starting at an odd row, which
/// stores one line less), so the pool keeps a frame with pixels; a later
/// region copy at the buffer's own size uses it as it is. Constructors
/// throw std::invalid_argument for a layout index that has no table row
/// (the factory never passes one).
class YuvFrame : public QOVAFrame {
public:
    YuvFrame(const YuvFrame&) = delete;
    YuvFrame& operator=(const YuvFrame&) = delete;

    /// With data: Y, Cb, Cr planes into buffers[0..2] (three or more
    /// elements) or one after another into buffers[0] (one or two); an
    /// empty list receives nothing.
    void fillWorkingBuffer(std::vector<void*>& buffers) override;
    int getDataType() override;
    /// S x height, S = 3 x width rounded up to a multiple of 4; 0 when that
    /// does not fit an int32 (writeDIB then writes nothing).
    int getDIBSize() override;
    /// With data: 24-bit bottom-up rows of B, G, R through ycbcrToRgb.
    void writeDIB(qovaframekit::BitmapInfoHeader* header, unsigned char* pixels) override;
    int getBitsPerSample() override;
    qovaframekit::FrameDims* getDims() override;

    /// Per-pixel delivery, the reference for deliverFast. Nothing without
    /// data.
    void deliverScalar(const qovaframekit::yuv::Planes& planes);
    /// The delivery fillWorkingBuffer uses; bit for bit deliverScalar's.
    void deliverFast(const qovaframekit::yuv::Planes& planes);

    /// R, G, B planes pixel by pixel through ycbcrToRgb: the reference for
    /// deliverRgbFast. Nothing without data.
    void deliverRgbScalar(const qovaframekit::yuv::RgbPlanes& planes);
    /// The fused delivery behind fillWorkingBufferRgb: true when it wrote
    /// the planes (bit for bit deliverRgbScalar's), false (nothing written)
    /// when the frame has no data, the CPU lacks AVX2, the plain kernels are
    /// forced or the stored layout is not one it reads.
    bool deliverRgbFast(const qovaframekit::yuv::RgbPlanes& planes);
    /// deliverRgbFast into one buffer of three planes.
    bool fillWorkingBufferRgb(void* buffer) override;
    /// With AVX2 and PREFETCHW usable (the fused tiles prefetch the planes
    /// for writing); gatherRgb still declines layouts it does not read.
    bool offersFusedRgb() override;

    int layout() const { return layout_; }
    int width() const { return static_cast<int>(dims_.width); }
    int height() const { return static_cast<int>(dims_.height); }

protected:
    YuvFrame(std::uint64_t dataSize, int width, int height, int layout);

    /// Y, Cb and Cr of the `width` pixels of image row y, left to right.
    /// Called only with data present.
    virtual void unpackRow(int y, std::uint8_t* yRow, std::uint8_t* cbRow, std::uint8_t* crRow) = 0;
    /// Image row y as `width` B, G, R pixels with the kernels of `set`
    /// (never Scalar), `row` being scratch runs of `width` samples; here
    /// unpackRow and the vector conversion of the runs.
    virtual void previewRowFast(int y, std::uint8_t* out,
                                qovaframekit::yuv::ChannelRuns<std::uint8_t>& row,
                                qovaframekit::simd::KernelSet set);
    /// The fast delivery; called only with data present and a non-empty
    /// image.
    virtual void gather(const qovaframekit::yuv::Planes& planes) = 0;
    /// The fused RGB delivery (deliverRgbTiles) where the stored layout
    /// suits it; false, nothing written, where it does not. Called only
    /// with data present and AVX2 usable.
    virtual bool gatherRgb(const qovaframekit::yuv::RgbPlanes& planes) = 0;

    /// The plain walk of both plain deliveries: every pixel's Y, Cb, Cr
    /// from unpackRow, handed to `pixel` with its column-major index
    /// (x * height + y: one column step per pixel). Nothing without data.
    template <class Pixel>
    void forEachPixelScalar(Pixel pixel) {
        if (!hasData()) return;
        const int w = width();
        const int h = height();
        qovaframekit::yuv::ChannelRuns<std::uint8_t> row(w);
        for (int y = 0; y < h; ++y) {
            unpackRow(y, row.y, row.cb, row.cr);
            std::size_t at = static_cast<std::size_t>(y);
            for (int x = 0; x < w; ++x, at += static_cast<std::size_t>(h))
                pixel(at, row.y[x], row.cb[x], row.cr[x]);
        }
    }

    enum class StorageChange {
        /// A buffer of another size is given up (the limiter credited) and
        /// comes back with the next getData(); one of exactly the new size
        /// is kept.
        FreeOtherSizes,
        /// A buffer that holds the new size is kept as it is.
        KeepWhenItFits,
    };
    /// Switches the stored size.
    void resizeStorage(std::uint64_t dataSize,
                       StorageChange change = StorageChange::FreeOtherSizes);

private:
    std::int32_t layout_;
    qovaframekit::FrameDims dims_;
};

namespace qovaframekit::yuv {

// The three families as SubsampledYuvFrame takes them: the table, and the
// bytes a frame stores in the construction layout (phases 0 and 0).

struct PackedShape {
    using Row = PackedLayout;
    static constexpr const auto& table = kPackedLayouts;
    static constexpr const char* kNoSuchLayout =
        "YUVPackedFrame: no packed YUV layout of that index";
    static std::uint64_t storedSize(const Row& row, int width, int height);
};

struct PlanarShape {
    using Row = PlanarLayout;
    static constexpr const auto& table = kPlanarLayouts;
    static constexpr const char* kNoSuchLayout =
        "YUVPlanarFrame: no planar YUV layout of that index";
    static std::uint64_t storedSize(const Row& row, int width, int height);
};

struct HybridShape {
    using Row = HybridLayout;
    static constexpr const auto& table = kHybridLayouts;
    static constexpr const char* kNoSuchLayout =
        "YUVHybridFrame: no hybrid YUV layout of that index";
    static std::uint64_t storedSize(const Row& row, int width, int height);
};

/// Offsets[x], the byte of a line where column x finds its chroma, for
/// `width` columns when a chroma cell spans `cellColumns` columns and
/// `cellBytes` bytes and column 0 is column `phase` of the first cell.
void chromaCellOffsets(std::size_t* offsets, int width, int phase, int cellColumns,
                       std::size_t cellBytes);

}  // namespace qovaframekit::yuv

/// The chroma-subsampled body: a YuvFrame over one row of its family's
/// table. Region copies store whole chroma cells (a group, an f x f block,
/// a 2 x 2 pair) from the cell that holds the region's first pixel; the
/// phases say how many columns (xPhase) and rows (yPhase) into that cell
/// the image starts. Phases 0 and 0 are the construction layout; the family
/// lays out its storage for the others in useLayoutForPhases.
template <class Shape>
class SubsampledYuvFrame : public YuvFrame {
public:
    using Row = typename Shape::Row;

    /// Phases 0 again, the buffer kept where it holds them.
    void prepareForReuse() override {
        if (xPhase_ != 0 || yPhase_ != 0) useLayoutForPhases(0, 0, StorageChange::KeepWhenItFits);
    }

    int xPhase() const { return xPhase_; }
    int yPhase() const { return yPhase_; }

protected:
    SubsampledYuvFrame(int width, int height, int layout)
        : YuvFrame(Shape::storedSize(qovaframekit::layoutRow<Shape>(layout), width, height), width,
                   height, layout),
          format_(qovaframekit::layoutRow<Shape>(layout)) {}

    /// Switches the stored layout (and size) to the one of these phases.
    virtual void useLayoutForPhases(int xPhase, int yPhase, StorageChange change) = 0;

    /// The construction layout, if a region copy changed it.
    void useWholeImageLayout() override {
        if (xPhase_ != 0 || yPhase_ != 0) useLayoutForPhases(0, 0, StorageChange::FreeOtherSizes);
    }

    const Row& format_;
    std::int32_t xPhase_ = 0;
    std::int32_t yPhase_ = 0;
};

/// Rows of pixel groups, top row first. A row stores `groupsPerRow` groups
/// (`rowBytes` bytes); image column 0 is pixel slot `phase` of group 0.
/// After construction phase is 0 and groupsPerRow = ceil(width / p). A
/// group is one row high, so yPhase stays 0.
class YUVPackedFrame final : public SubsampledYuvFrame<qovaframekit::yuv::PackedShape> {
public:
    YUVPackedFrame(int width, int height, int layout);

    int groupsPerRow() const { return groupsPerRow_; }
    std::uint64_t rowBytes() const { return rowBytes_; }
    int phase() const { return xPhase_; }

private:
    /// Stores the groups the region touches, with phase = left mod p:
    /// row i is read from group (left div p) of source row top + i, the
    /// source having ceil(srcWidth / p) groups per row. The whole image at
    /// (0, 0) goes through copyDataIn.
    void copyRegion(const void* source, int sourceWidth, int sourceHeight, int left,
                    int top) override;
    void useLayoutForPhases(int xPhase, int yPhase, StorageChange change) override;
    /// Stored row y, one line per image row.
    std::vector<const std::uint8_t*> rowLines() const;
    void unpackRow(int y, std::uint8_t* yRow, std::uint8_t* cbRow, std::uint8_t* crRow) override;
    /// Two-pixel groups of 4 bytes from their first pixel: straight from
    /// the groups. Other layouts and phases: unpackRow and the conversion.
    void previewRowFast(int y, std::uint8_t* out, qovaframekit::yuv::ChannelRuns<std::uint8_t>& row,
                        qovaframekit::simd::KernelSet set) override;
    void gather(const qovaframekit::yuv::Planes& planes) override;
    bool gatherRgb(const qovaframekit::yuv::RgbPlanes& planes) override;

    std::int32_t groupsPerRow_ = 0;
    std::uint64_t rowBytes_ = 0;
};

/// A luma plane of paddedHeight rows of paddedWidth bytes and two chroma
/// planes of paddedHeight / f rows of paddedWidth / f bytes, in the
/// layout's plane order. Pixel (x, y) has its luma at
/// (y + yPhase) * paddedWidth + x + xPhase and its chroma at
/// ((y + yPhase) / f) * (paddedWidth / f) + (x + xPhase) / f. After
/// construction both phases are 0 and the padded sizes are width and
/// height rounded up to multiples of f.
///
/// Region copies keep phases (xPhase, yPhase in 0..f-1): the stored planes
/// cover the f x f blocks that the region touches, so every pixel keeps its
/// own chroma sample whatever the offset. The source is a planar image
/// padded, like the frame, to multiples of f (identical to the plain layout
/// when srcWidth and srcHeight are multiples of f).
class YUVPlanarFrame final : public SubsampledYuvFrame<qovaframekit::yuv::PlanarShape> {
public:
    YUVPlanarFrame(int width, int height, int layout);

    int factor() const { return format_.factor; }
    std::int64_t paddedWidth() const { return paddedWidth_; }
    std::int64_t paddedHeight() const { return paddedHeight_; }
    std::uint64_t lumaBytes() const { return lumaBytes_; }
    std::uint64_t chromaBytes() const { return chromaBytes_; }

private:
    /// Stores the f x f blocks the region touches (phases left mod f, top
    /// mod f) from a source planar image of the same layout, padded to
    /// multiples of f. A source whose padded size equals the frame's, at
    /// (0, 0), goes through copyDataIn.
    void copyRegion(const void* source, int sourceWidth, int sourceHeight, int left,
                    int top) override;
    void useLayoutForPhases(int xPhase, int yPhase, StorageChange change) override;
    const std::uint8_t* plane(int position) const;
    void unpackRow(int y, std::uint8_t* yRow, std::uint8_t* cbRow, std::uint8_t* crRow) override;
    /// Chroma at half the columns from column 0: straight from the planes.
    void previewRowFast(int y, std::uint8_t* out, qovaframekit::yuv::ChannelRuns<std::uint8_t>& row,
                        qovaframekit::simd::KernelSet set) override;
    void gather(const qovaframekit::yuv::Planes& planes) override;
    bool gatherRgb(const qovaframekit::yuv::RgbPlanes& planes) override;

    std::int64_t paddedWidth_ = 0;
    std::int64_t paddedHeight_ = 0;
    std::uint64_t lumaBytes_ = 0;
    std::uint64_t chromaBytes_ = 0;
};

/// Lines of `stride` bytes: luma lines and chroma lines in the layout's
/// arrangement. Column x of the image is byte xPhase + x of a luma line;
/// its Cb, Cr pair starts at byte 2 * ((x + xPhase) / 2) of the chroma line.
/// yPhase 1: the first stored row is the second row of a chroma pair.
///
/// Odd width or height: the stored lines are `width` rounded up to even
/// bytes long, and there is one chroma line (NV12) or one group of three
/// lines (YYC) per started pair of rows. An odd last column thus has its
/// own Cb,Cr pair and an odd last row its own chroma line; for even sizes
/// this is exactly width x height x 3/2 bytes with `stride` = width.
/// getDataSize() tells the caller what to supply. Source images of region
/// copies are read with the same rule, so an odd-sized source is never read
/// past its end.
class YUVHybridFrame final : public SubsampledYuvFrame<qovaframekit::yuv::HybridShape> {
public:
    YUVHybridFrame(int width, int height, int layout);

    std::int64_t stride() const { return stride_; }
    /// Stored lines: luma and chroma together.
    std::int64_t lineCount() const { return lineCount_; }

private:
    /// Stores the chroma pairs of columns and rows the region touches
    /// (xPhase = left mod 2, yPhase = top mod 2, stride = width + xPhase +
    /// (width + left) mod 2), from a source of the same layout whose lines
    /// are srcWidth rounded up to even bytes. The whole image at (0, 0)
    /// goes through copyDataIn.
    void copyRegion(const void* source, int sourceWidth, int sourceHeight, int left,
                    int top) override;
    void useLayoutForPhases(int xPhase, int yPhase, StorageChange change) override;
    std::int64_t lumaLine(int y) const;
    std::int64_t chromaLine(int y) const;
    void unpackRow(int y, std::uint8_t* yRow, std::uint8_t* cbRow, std::uint8_t* crRow) override;
    /// From column 0: straight from the luma line and the chroma pairs.
    void previewRowFast(int y, std::uint8_t* out, qovaframekit::yuv::ChannelRuns<std::uint8_t>& row,
                        qovaframekit::simd::KernelSet set) override;
    void gather(const qovaframekit::yuv::Planes& planes) override;
    bool gatherRgb(const qovaframekit::yuv::RgbPlanes& planes) override;

    std::int64_t stride_ = 0;  // past 2^31 - 1 for a width of 2^31 - 1
    std::int64_t lineCount_ = 0;
};
