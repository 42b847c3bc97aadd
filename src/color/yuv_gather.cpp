// The column gather of the YCbCr deliveries: stored lines are row-major,
// the output planes column-major, so every delivery is a transpose with a
// per-column choice of source byte (which slot of a group, which chroma
// sample a column repeats).
//
// The fast gather works on tiles of up to 64 rows. It transposes 16 x 16
// byte blocks of the tile's lines (SSE2 unpacks, or plain loops elsewhere)
// into column vectors, then stores, for every output column whose source
// byte falls in the block, the 16-row vector of that byte: a column of a
// 64-row tile is 64 consecutive output bytes, one cache line. A last row
// tile shorter than 16 is taken as the last 16 rows (re-writing a few
// rows with the same values), a last block as the last 16 bytes of the
// lines, so nothing is read outside the lines and no tail loop is needed
// unless the image is under 16 rows or the lines under 16 bytes.
#include <algorithm>
#include <cstring>
#include <limits>

#include "color/yuv_frames.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define QFK_YUV_SSE2 1
#endif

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

constexpr int kBlock = 16;                         // rows and bytes of one transposed block
constexpr int kTileBlocks = 4;                     // blocks of rows per tile: 64 rows
using ColumnBlock = std::uint8_t[kBlock][kBlock];  // [byte][row]

// Column j of the 16 x 16 block at byte `first` of lines[0..15] into
// block[j] (its 16 rows, top first).
inline void transposeBlock(const std::uint8_t* const* lines, std::size_t first,
                           ColumnBlock& block) {
#ifdef QFK_YUV_SSE2
    __m128i row[16];
    for (int i = 0; i < 16; ++i)
        row[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[i] + first));
    // Four rounds of interleaving double the run of one column each time:
    //   pairs[h*8 + i]   16-bit unit c = rows 2i, 2i+1 of column 8h + c
    //   quads[q*4 + i]   32-bit unit c = rows 4i..4i+3 of column 4q + c
    //   octets[e*2 + i]  64-bit unit c = rows 8i..8i+7 of column 2e + c
    __m128i pairs[16];
    for (int i = 0; i < 8; ++i) {
        pairs[i] = _mm_unpacklo_epi8(row[2 * i], row[2 * i + 1]);
        pairs[8 + i] = _mm_unpackhi_epi8(row[2 * i], row[2 * i + 1]);
    }
    __m128i quads[16];
    for (int h = 0; h < 2; ++h) {
        for (int i = 0; i < 4; ++i) {
            const __m128i a = pairs[h * 8 + 2 * i];
            const __m128i b = pairs[h * 8 + 2 * i + 1];
            quads[h * 8 + i] = _mm_unpacklo_epi16(a, b);
            quads[h * 8 + 4 + i] = _mm_unpackhi_epi16(a, b);
        }
    }
    __m128i octets[16];
    for (int q = 0; q < 4; ++q) {
        for (int i = 0; i < 2; ++i) {
            const __m128i a = quads[q * 4 + 2 * i];
            const __m128i b = quads[q * 4 + 2 * i + 1];
            octets[q * 4 + i] = _mm_unpacklo_epi32(a, b);
            octets[q * 4 + 2 + i] = _mm_unpackhi_epi32(a, b);
        }
    }
    for (int e = 0; e < 8; ++e) {
        _mm_store_si128(reinterpret_cast<__m128i*>(block[2 * e]),
                        _mm_unpacklo_epi64(octets[2 * e], octets[2 * e + 1]));
        _mm_store_si128(reinterpret_cast<__m128i*>(block[2 * e + 1]),
                        _mm_unpackhi_epi64(octets[2 * e], octets[2 * e + 1]));
    }
#else
    for (int i = 0; i < kBlock; ++i)
        for (int j = 0; j < kBlock; ++j) block[j][i] = lines[i][first + j];
#endif
}

inline void storeColumnPiece(std::uint8_t* out, const std::uint8_t* piece) {
#ifdef QFK_YUV_SSE2
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_load_si128(reinterpret_cast<const __m128i*>(piece)));
#else
    std::memcpy(out, piece, kBlock);
#endif
}

// Rows firstRow .. firstRow + 16 * blocks - 1 of every map.
void gatherTile(const std::uint8_t* const* lines, std::size_t lineBytes, const ColumnMap* maps,
                int mapCount, int width, int height, int firstRow, int blocks) {
    alignas(16) ColumnBlock tile[kTileBlocks];
    const auto columnStep = static_cast<std::size_t>(height);
    int cursor[3] = {0, 0, 0};
    for (;;) {
        // The next block starts at the lowest source byte still wanted.
        std::size_t next = std::numeric_limits<std::size_t>::max();
        for (int m = 0; m < mapCount; ++m)
            if (cursor[m] < width) next = std::min(next, maps[m].columnOffset[cursor[m]]);
        if (next == std::numeric_limits<std::size_t>::max()) return;
        const std::size_t first = std::min(next, lineBytes - kBlock);
        for (int b = 0; b < blocks; ++b)
            transposeBlock(lines + firstRow + kBlock * b, first, tile[b]);

        const std::size_t end = first + kBlock;
        for (int m = 0; m < mapCount; ++m) {
            const std::size_t* offset = maps[m].columnOffset;
            std::uint8_t* plane = maps[m].plane + firstRow;
            int x = cursor[m];
            for (; x < width && offset[x] < end; ++x) {
                std::uint8_t* out = plane + static_cast<std::size_t>(x) * columnStep;
                const std::size_t j = offset[x] - first;
                for (int b = 0; b < blocks; ++b) storeColumnPiece(out + kBlock * b, tile[b][j]);
            }
            cursor[m] = x;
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
    int row = 0;
    while (row < height) {
        int blocks = std::min(kTileBlocks, (height - row) / kBlock);
        if (blocks == 0) {
            row = height - kBlock;  // overlap rows already written
            blocks = 1;
        }
        gatherTile(lines, lineBytes, maps, mapCount, width, height, row, blocks);
        row += kBlock * blocks;
    }
}

}  // namespace qovaframekit::yuv
