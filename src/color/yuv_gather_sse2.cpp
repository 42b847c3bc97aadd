// The column gather of the YCbCr deliveries: stored lines are row-major,
// the output planes column-major, so every delivery is a transpose with a
// per-column choice of source byte (which slot of a group, which chroma
// sample a column repeats).
//
// The fast gather works down strips of up to 64 output columns, whose
// source bytes lie in at most 8 blocks of 16 bytes of every line. For each
// 16 rows it transposes those 16 x 16 byte blocks (SSE2 unpacks, or plain
// loops elsewhere) and stores, for every column of the strip, the 16-row
// vector of its source byte: a strip's output is one contiguous run of each
// plane, and each column's output is written front to back.
#include <algorithm>
#include <cstring>
#include <limits>

#include "color/yuv_frames.h"
#include "platform/simd.h"
#include "platform/transpose_lanes.h"

namespace qovaframekit::yuv {

void gatherColumnsScalar(const std::uint8_t* const* lines, const ColumnMap* maps, int mapCount,
                         int width, int height) {
    const auto columnStep = static_cast<std::size_t>(height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* line = lines[y];
        for (int m = 0; m < mapCount; ++m) {
            const std::size_t* offset = maps[m].columnOffset;
            std::uint8_t* out = maps[m].plane + y;
            for (int x = 0; x < width; ++x, out += columnStep) *out = line[offset[x]];
        }
    }
}

namespace {

constexpr int kBlock = 16;  // rows and bytes of one transposed block

// Column j of the 16 x 16 block at byte `first` of lines[0..15] into the
// 16 bytes at block + 16 j (its rows, top first). `block` is 16-aligned.
inline void transposeBlock(const std::uint8_t* const* lines, std::size_t first,
                           std::uint8_t* block) {
#if QFK_X86_64
    __m128i row[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        row[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[i] + first));
    simd::sse2::transpose16x16Bytes(row);
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j)
        _mm_store_si128(reinterpret_cast<__m128i*>(block + kBlock * j), row[j]);
#else
    for (int i = 0; i < kBlock; ++i)
        for (int j = 0; j < kBlock; ++j) block[kBlock * j + i] = lines[i][first + j];
#endif
}

inline void storeColumnPiece(std::uint8_t* out, const std::uint8_t* piece) {
#if QFK_X86_64
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_load_si128(reinterpret_cast<const __m128i*>(piece)));
#else
    std::memcpy(out, piece, kBlock);
#endif
}

// Output columns of one strip. 32 would do as well; 16 fetch the source
// lines twice. Taller steps (64 rows) or prefetching gain nothing.
constexpr int kStripColumns = 64;
constexpr int kStripBlocks = 8;  // 16-byte blocks a strip may span: 128 source bytes

// One strip: columns firstColumn .. firstColumn + count - 1 of every map,
// all rows. Their source bytes lie in blocks starting at `blockStart`;
// pieceAt[m][i] is where column firstColumn + i finds its 16 rows in the
// transposed blocks.
struct Strip {
    int firstColumn;
    int count;
    int blocks;
    std::size_t blockStart[kStripBlocks];
    std::uint16_t pieceAt[3][kStripColumns];
};

// The widest run of columns from `firstColumn` on whose source bytes fit
// in kStripBlocks blocks.
void planStrip(const ColumnMap* maps, int mapCount, int width, std::size_t lineBytes,
               int firstColumn, Strip& strip) {
    const int last = std::min(width, firstColumn + kStripColumns) - 1;
    std::size_t low = std::numeric_limits<std::size_t>::max();
    for (int m = 0; m < mapCount; ++m) low = std::min(low, maps[m].columnOffset[firstColumn]);
    int count = last - firstColumn + 1;
    for (int m = 0; m < mapCount; ++m) {
        const std::size_t* offset = maps[m].columnOffset;
        while (offset[firstColumn + count - 1] - low >= std::size_t{kBlock} * kStripBlocks)
            --count;  // at least the first column fits: its offset is within a block of low
    }
    std::size_t high = 0;
    for (int m = 0; m < mapCount; ++m)
        high = std::max(high, maps[m].columnOffset[firstColumn + count - 1]);
    strip.firstColumn = firstColumn;
    strip.count = count;
    strip.blocks = static_cast<int>((high - low) / kBlock) + 1;
    for (int b = 0; b < strip.blocks; ++b)
        // The last block may start earlier so that it ends with the line.
        strip.blockStart[b] = std::min(low + std::size_t{kBlock} * b, lineBytes - kBlock);
    for (int m = 0; m < mapCount; ++m) {
        for (int i = 0; i < count; ++i) {
            const std::size_t offset = maps[m].columnOffset[firstColumn + i];
            const int b = std::min(static_cast<int>((offset - low) / kBlock), strip.blocks - 1);
            strip.pieceAt[m][i] = static_cast<std::uint16_t>(
                b * kBlock + static_cast<int>(offset - strip.blockStart[b]));
        }
    }
}

// A last step shorter than 16 rows is taken as the last 16 rows (re-writing
// a few with the same values), a last block as the last 16 bytes of the
// lines, so nothing is read outside the lines and no tail loop is needed
// unless the image has fewer than 16 rows or lines of fewer than 16 bytes.
void gatherStrip(const std::uint8_t* const* lines, const ColumnMap* maps, int mapCount, int height,
                 const Strip& strip) {
    alignas(16) std::uint8_t pieces[kStripBlocks * kBlock * kBlock];
    const auto columnStep = static_cast<std::size_t>(height);
    for (int row = 0; row < height; row += kBlock) {
        if (height - row < kBlock) row = height - kBlock;  // overlap rows already written
        for (int b = 0; b < strip.blocks; ++b)
            transposeBlock(lines + row, strip.blockStart[b], pieces + kBlock * kBlock * b);
        for (int m = 0; m < mapCount; ++m) {
            std::uint8_t* out = maps[m].plane +
                                static_cast<std::size_t>(strip.firstColumn) * columnStep +
                                static_cast<std::size_t>(row);
            for (int i = 0; i < strip.count; ++i, out += columnStep)
                storeColumnPiece(out, pieces + std::size_t{kBlock} * strip.pieceAt[m][i]);
        }
    }
}

}  // namespace

void gatherColumnsFast(const std::uint8_t* const* lines, std::size_t lineBytes,
                       const ColumnMap* maps, int mapCount, int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (height < kBlock || lineBytes < kBlock) {
        gatherColumnsScalar(lines, maps, mapCount, width, height);
        return;
    }
    // A strip serves every map at once when their bytes for one column lie
    // close together (the samples of one pixel group); maps far apart are
    // gathered one by one.
    if (mapCount > 1) {
        for (int x = 0; x < width; ++x) {
            std::size_t low = maps[0].columnOffset[x];
            std::size_t high = low;
            for (int m = 1; m < mapCount; ++m) {
                low = std::min(low, maps[m].columnOffset[x]);
                high = std::max(high, maps[m].columnOffset[x]);
            }
            if (high - low >= std::size_t{kBlock} * kStripBlocks / 2) {
                for (int m = 0; m < mapCount; ++m)
                    gatherColumnsFast(lines, lineBytes, maps + m, 1, width, height);
                return;
            }
        }
    }
    Strip strip;
    for (int column = 0; column < width; column += strip.count) {
        planStrip(maps, mapCount, width, lineBytes, column, strip);
        gatherStrip(lines, maps, mapCount, height, strip);
    }
}

}  // namespace qovaframekit::yuv
