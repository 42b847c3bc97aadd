/*
 * Splits packed 16- and 32-bit RGB words into three planes stored column by column, and turns
 * stored rows into DIB preview rows. deliverRgb16Fast picks a kernel for the layout and kernel set
 * and runs it over the blocks of the image. On x86-64 the AVX2 kernel hands its leftover columns
 * to the SSE2 tiles, which hand theirs to the scalar loop. A sample's place depends only on its
 * column, its row and the full image height, so blocks can be written independently. The previews
 * follow the same pattern of a vector loop with a scalar tail.
 */
#include "color/rgb16_frame.h"

#include <immintrin.h>

#include <cstring>
#include <stdexcept>
#include <utility>

#include "color/rgb_block_tasks.h"
#include "color/rgb_kernels.h"
#include "core/byte_sizes.h"
#include "core/dib_header.h"
#include "platform/simd.h"

using qovaframekit::BitmapInfoHeader;
using qovaframekit::FrameDims;

namespace qovaframekit::color {

namespace {

// The word at p, least significant byte first.
template <int WordBytes>
inline std::uint32_t loadWord(const unsigned char* p) {
    // Assembled from single bytes, so p needs no alignment and the machine's byte order does not
    // matter: bytes 0x34, 0x12 give 0x1234.
    std::uint32_t word = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
    // For a 2-byte word these bytes belong to the next pixel or lie past the row, so they are not
    // read.
    if constexpr (WordBytes == 4) word |= std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    return word;
}

inline std::uint32_t loadWord(const unsigned char* p, int wordBytes) {
    return wordBytes == 2 ? loadWord<2>(p) : loadWord<4>(p);
}

// Output sample i of a plane, little-endian.
inline void storeSample(unsigned char* plane, std::int64_t i, std::uint32_t value,
                        int sampleBytes) {
    // A one-byte sample keeps the low 8 bits of value; any other size is written as two bytes.
    if (sampleBytes == 1) {
        plane[i] = static_cast<unsigned char>(value);
    } else {
        plane[2 * i] = static_cast<unsigned char>(value);
        plane[2 * i + 1] = static_cast<unsigned char>(value >> 8);
    }
}

}  // namespace

void deliverRgb16Scalar(const Rgb16Layout& layout, const PackedImage& image,
                        const PlaneTargets& targets) {
    const std::int64_t width = image.width;
    const std::int64_t height = image.height;
    // Rows lie back to back without padding. The width is already 64-bit, so offsets in large
    // images do not overflow int.
    const std::int64_t rowBytes = width * layout.wordBytes;
    for (std::int64_t x = 0; x < width; ++x) {
        for (std::int64_t y = 0; y < height; ++y) {
            // A bottom-up image stores its top row last: with height 3, image row 0 is stored row
            // 2.
            const std::int64_t storedRow = image.bottomUp ? height - 1 - y : y;
            const std::uint32_t word = loadWord(
                image.pixels + storedRow * rowBytes + x * layout.wordBytes, layout.wordBytes);
            // Samples run down the columns: with height 3, the pixel at x = 2, y = 1 is sample 7.
            const std::int64_t sample = x * height + y;
            storeSample(targets.plane[0], sample, channelValue(word, layout.r),
                        layout.sampleBytes());
            storeSample(targets.plane[1], sample, channelValue(word, layout.g),
                        layout.sampleBytes());
            storeSample(targets.plane[2], sample, channelValue(word, layout.b),
                        layout.sampleBytes());
        }
    }
}

namespace {

// The scalar loop for one block, the masks and shifts constants.
template <std::size_t Layout>
void packedScalar(const RowWalk& rows, const PlaneTargets& targets, const BlockArea& area,
                  const BlockRange& range) {
    constexpr Rgb16Layout l = rgb16::layouts[Layout];
    constexpr int wordBytes = l.wordBytes;
    constexpr int sampleBytes = l.sampleBytes();
    for (std::int64_t x = range.x0; x < range.x1; ++x) {
        // The step between columns is the height of the image, not of the block, because a block
        // may fill only part of each column.
        const std::int64_t column = x * area.height;
        for (std::int64_t y = range.y0; y < range.y1; ++y) {
            const unsigned char* pixel = rows.row(y) + x * wordBytes;
            const std::uint32_t word = loadWord<wordBytes>(pixel);
            storeSample(targets.plane[0], column + y, channelValue(word, l.r), sampleBytes);
            storeSample(targets.plane[1], column + y, channelValue(word, l.g), sampleBytes);
            storeSample(targets.plane[2], column + y, channelValue(word, l.b), sampleBytes);
        }
    }
}

#if QFK_X86_64

// One bit field of every 16- or 32-bit lane.
template <int LaneBits, BitField F>
inline __m128i fieldOf(__m128i v) {
    if constexpr (F.mask == 0) {
        return _mm_setzero_si128();
    } else {
        // Masking comes before the shift, so bits of neighbouring fields cannot slip in. A
        // positive shift moves right, a negative one left: mask 0x1F with shift -3 turns 0x1F into
        // 0xF8.
        const __m128i bits = LaneBits == 16
                                 ? _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(F.mask)))
                                 : _mm_and_si128(v, _mm_set1_epi32(static_cast<int>(F.mask)));
        if constexpr (F.shift > 0)
            return LaneBits == 16 ? _mm_srli_epi16(bits, F.shift) : _mm_srli_epi32(bits, F.shift);
        else if constexpr (F.shift < 0)
            return LaneBits == 16 ? _mm_slli_epi16(bits, -F.shift) : _mm_slli_epi32(bits, -F.shift);
        else
            return bits;
    }
}

// A channel is its high and low fields joined by OR; an empty low field is dropped at compile
// time.
template <int LaneBits, ChannelBits C>
inline __m128i channelOf(__m128i v) {
    if constexpr (C.low.mask == 0)
        return fieldOf<LaneBits, C.high>(v);
    else
        return _mm_or_si128(fieldOf<LaneBits, C.high>(v), fieldOf<LaneBits, C.low>(v));
}

// 16-bit words, 16 image rows by 8 columns: two 8 x 8 word transposes give
// each column's 16 words in two vectors; each channel is masked, shifted
// and packed to 16 bytes down the column.
template <std::size_t Layout>
inline void packed16Tile(const unsigned char* firstRow, std::ptrdiff_t stride,
                         const PlaneTargets& targets, std::int64_t at, std::int64_t columnStep) {
    constexpr Rgb16Layout l = rgb16::layouts[Layout];
    __m128i upper[8], lower[8];  // rows 0..7 and 8..15, then columns
    for (int i = 0; i < 8; ++i) {
        upper[i] = sse2::load(firstRow + i * stride);
        lower[i] = sse2::load(firstRow + (i + 8) * stride);
    }
    // From here index j means a column: upper[j] holds its rows 0 to 7 and lower[j] its rows 8 to
    // 15.
    simd::sse2::transpose8x8Words(upper);
    simd::sse2::transpose8x8Words(lower);
    for (int j = 0; j < 8; ++j) {
        const std::int64_t out = at + j * columnStep;
        // packus clamps signed words to 0..255 instead of dropping high bits, so a channel must
        // already fit 8 bits. Upper goes first to keep the rows in order.
        sse2::store(targets.plane[0] + out,
                    _mm_packus_epi16(channelOf<16, l.r>(upper[j]), channelOf<16, l.r>(lower[j])));
        sse2::store(targets.plane[1] + out,
                    _mm_packus_epi16(channelOf<16, l.g>(upper[j]), channelOf<16, l.g>(lower[j])));
        sse2::store(targets.plane[2] + out,
                    _mm_packus_epi16(channelOf<16, l.b>(upper[j]), channelOf<16, l.b>(lower[j])));
    }
}

// 32-bit words, 16 image rows by 4 columns: 4 x 4 transposes give each
// column's 16 words in four vectors; each 10-bit channel is extracted and
// packed to 16 little-endian 16-bit samples down the column.
template <std::size_t Layout>
inline void packed32Tile(const unsigned char* firstRow, std::ptrdiff_t stride,
                         const PlaneTargets& targets, std::int64_t at, std::int64_t columnStep) {
    __m128i columns[4][4];  // [column of the tile][group of 4 rows]
    for (int group = 0; group < 4; ++group) {
        const unsigned char* p = firstRow + 4 * group * stride;
        const __m128i row0 = sse2::load(p);
        const __m128i row1 = sse2::load(p + stride);
        const __m128i row2 = sse2::load(p + 2 * stride);
        const __m128i row3 = sse2::load(p + 3 * stride);
        // Rows are paired first: t0 holds rows 0 and 1 of columns 0 and 1, t1 holds rows 2 and 3
        // of the same columns. Their low halves then form column 0 and their high halves column 1;
        // t2 and t3 give columns 2 and 3.
        const __m128i t0 = _mm_unpacklo_epi32(row0, row1);
        const __m128i t1 = _mm_unpacklo_epi32(row2, row3);
        const __m128i t2 = _mm_unpackhi_epi32(row0, row1);
        const __m128i t3 = _mm_unpackhi_epi32(row2, row3);
        columns[0][group] = _mm_unpacklo_epi64(t0, t1);
        columns[1][group] = _mm_unpackhi_epi64(t0, t1);
        columns[2][group] = _mm_unpacklo_epi64(t2, t3);
        columns[3][group] = _mm_unpackhi_epi64(t2, t3);
    }
    const auto storeChannel = [&](unsigned char* plane, const auto& channel) {
        for (int j = 0; j < 4; ++j) {
            // A sample takes 2 bytes, so the sample index is doubled. The 16 rows fill 32 bytes,
            // groups 0 and 1 in the first 16 and groups 2 and 3 in the rest.
            unsigned char* out = plane + 2 * (at + j * columnStep);
            // 10-bit values fit a signed 16-bit lane, so packs keeps them
            sse2::store(out, _mm_packs_epi32(channel(columns[j][0]), channel(columns[j][1])));
            sse2::store(out + 16, _mm_packs_epi32(channel(columns[j][2]), channel(columns[j][3])));
        }
    };
    storeChannel(targets.plane[0],
                 [](__m128i v) { return channelOf<32, rgb16::layouts[Layout].r>(v); });
    storeChannel(targets.plane[1],
                 [](__m128i v) { return channelOf<32, rgb16::layouts[Layout].g>(v); });
    storeChannel(targets.plane[2],
                 [](__m128i v) { return channelOf<32, rgb16::layouts[Layout].b>(v); });
}

#endif  // QFK_X86_64

// The fastest loop for one block: SIMD tiles inside (the last row of tiles
// overlapping the one before), the scalar loop on the ragged edges.
template <std::size_t Layout>
void packedBest(const RowWalk& rows, const PlaneTargets& targets, const BlockArea& area,
                const BlockRange& range) {
#if QFK_X86_64
    constexpr Rgb16Layout l = rgb16::layouts[Layout];
    constexpr std::int64_t tileColumns = l.wordBytes == 2 ? 8 : 4;  // 16 bytes of one row
    std::int64_t x = range.x0;
    for (; x + tileColumns <= range.x1; x += tileColumns) {
        // An overlapping tile rewrites some rows with the same values, as the stored words do not
        // change: with 40 rows, a last tile that ends at row 39 starts at row 24. The second
        // callback covers the tile's columns from y to the end of the range with the scalar loop.
        forEachRowTile(
            range.y0, range.y1, 16,
            [&](std::int64_t y) {
                const unsigned char* first = rows.row(y) + x * l.wordBytes;
                if constexpr (l.wordBytes == 2)
                    packed16Tile<Layout>(first, rows.stride, targets, x * area.height + y,
                                         area.height);
                else
                    packed32Tile<Layout>(first, rows.stride, targets, x * area.height + y,
                                         area.height);
            },
            [&](std::int64_t y) {
                packedScalar<Layout>(rows, targets, area, {x, x + tileColumns, y, range.y1});
            });
    }
    // At most 7 columns of 16-bit words or 3 of 32-bit words remain, taken over the full height of
    // the range.
    if (x < range.x1) packedScalar<Layout>(rows, targets, area, {x, range.x1, range.y0, range.y1});
#else
    packedScalar<Layout>(rows, targets, area, range);
#endif
}

#if QFK_X86_64
// The AVX2 strips, the edges they leave to packedBest.
template <std::size_t Layout>
void packedAvx2(const RowWalk& rows, const PlaneTargets& targets, const BlockArea& area,
                const BlockRange& range) {
    // Columns left of the returned x are finished over the full height. A range lower than one
    // AVX2 tile (32 rows of 16-bit words, 16 of 32-bit ones) comes back with x at range.x0, so
    // packedBest does all of it, as for 20 rows of 16-bit words.
    const std::int64_t x = packedAvx2Strips(static_cast<int>(Layout), rows, targets, area, range);
    if (x < range.x1) packedBest<Layout>(rows, targets, area, {x, range.x1, range.y0, range.y1});
}

// Entry i is the kernel compiled for layout i, so a run-time index reaches code whose masks and
// shifts are constants.
template <std::size_t... Layout>
constexpr std::array<RgbBlockKernel, sizeof...(Layout)> rgb16Avx2Kernels(
    std::index_sequence<Layout...>) {
    return {&packedAvx2<Layout>...};
}

constexpr auto rgb16Avx2KernelTable =
    rgb16Avx2Kernels(std::make_index_sequence<rgb16::layouts.size()>{});
#endif

template <bool UseSimd, std::size_t... Layout>
constexpr std::array<RgbBlockKernel, sizeof...(Layout)> rgb16Kernels(
    std::index_sequence<Layout...>) {
    if constexpr (UseSimd)
        return {&packedBest<Layout>...};
    else
        return {&packedScalar<Layout>...};
}

constexpr auto rgb16ScalarKernels =
    rgb16Kernels<false>(std::make_index_sequence<rgb16::layouts.size()>{});
constexpr auto rgb16BestKernels =
    rgb16Kernels<true>(std::make_index_sequence<rgb16::layouts.size()>{});

}  // namespace

void deliverRgb16Fast(int layoutIndex, const PackedImage& image, const PlaneTargets& targets,
                      const ColorBlocking& blocking, KernelSet set) {
    // An empty image has nothing to deliver, and the row and block setup below is spared zero or
    // negative sizes.
    if (image.width <= 0 || image.height <= 0) return;
    // layoutIndex must name a row of rgb16::layouts; the kernel tables are in the same order, so
    // one index serves them all.
    const auto index = static_cast<std::size_t>(layoutIndex);
    const Rgb16Layout& layout = rgb16::layouts[index];
    // Scalar forces the plain loop; other sets start from packedBest, which Avx2 replaces below.
    RgbBlockKernel block =
        (set == KernelSet::Scalar ? rgb16ScalarKernels : rgb16BestKernels)[index];
#if QFK_X86_64
    if (set == KernelSet::Avx2) block = rgb16Avx2KernelTable[index];
#endif
    const RowWalk rows = rowWalk(image.pixels, std::int64_t{image.width} * layout.wordBytes,
                                 image.height, image.bottomUp);
    const BlockArea whole{image.width, image.height};
    // A kernel gets the whole area besides its own range, since it needs the full height to place
    // samples. The lambda refers to locals, so it is valid only while this call runs.
    forEachBlockInTasks(whole, blocking,
                        [&](const BlockRange& range) { block(rows, targets, whole, range); });
}

void Rgb16Shape::previewRow(const Row& row, const unsigned char* stored, unsigned char* out,
                            std::int64_t width) {
    for (std::int64_t x = 0; x < width; ++x) {
        const std::uint32_t word = loadWord(stored + x * row.wordBytes, row.wordBytes);
        if (row.dibBitCount == 16) {
            // Each term moves one field to its place in the DIB word; only the low 16 bits of the
            // sum are stored.
            std::uint32_t dibWord = 0;
            for (const BitField& term : row.preview) dibWord += extract(word, term);
            out[2 * x] = static_cast<unsigned char>(dibWord);
            out[2 * x + 1] = static_cast<unsigned char>(dibWord >> 8);
        } else {
            for (int c = 0; c < 3; ++c)
                out[3 * x + c] = static_cast<unsigned char>(extract(word, row.preview[c]));
        }
    }
}

namespace {

// A term as two shifts, one of them 0: (v & mask) >> right << left.
struct VectorTerm {
    // The layout is known only at run time here, so the shift counts sit in registers. A count of
    // 0 leaves lanes unchanged, so both shifts run without a branch: shift 3 gives right 3, left
    // 0, and shift -2 gives right 0, left 2.
    __m128i mask, right, left;
};

VectorTerm vectorTerm(const BitField& term, bool words16) {
    const auto mask = static_cast<int>(term.mask);
    return {words16 ? _mm_set1_epi16(static_cast<short>(mask)) : _mm_set1_epi32(mask),
            _mm_cvtsi32_si128(term.shift > 0 ? term.shift : 0),
            _mm_cvtsi32_si128(term.shift < 0 ? -term.shift : 0)};
}

// 16-bit words to 5-5-5 DIB words: the terms added in 16-bit lanes, which
// keep the low 16 bits of every sum as the two stored bytes do.
std::int64_t dib16Sse2(const Rgb16Layout& row, const unsigned char* stored, unsigned char* out,
                       std::int64_t width) {
    const VectorTerm t0 = vectorTerm(row.preview[0], true), t1 = vectorTerm(row.preview[1], true),
                     t2 = vectorTerm(row.preview[2], true);
    const auto apply = [](__m128i v, const VectorTerm& t) {
        return _mm_sll_epi16(_mm_srl_epi16(_mm_and_si128(v, t.mask), t.right), t.left);
    };
    std::int64_t x = 0;
    // Up to 7 pixels are left to the scalar loop.
    for (; x + 8 <= width; x += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stored + 2 * x));
        const __m128i dib = _mm_add_epi16(_mm_add_epi16(apply(v, t0), apply(v, t1)), apply(v, t2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), dib);
    }
    return x;
}

// 32-bit words to B, G, R bytes: each byte's term in 32-bit lanes, the
// three merged into one lane per pixel and packed to 12 bytes. Each store
// writes 16 bytes, the last 4 overwritten by the next pixel group, so the
// loop stops 6 pixels before the end of the row.
__attribute__((target("ssse3"))) std::int64_t dib24Ssse3(const Rgb16Layout& row,
                                                         const unsigned char* stored,
                                                         unsigned char* out, std::int64_t width) {
    const VectorTerm t0 = vectorTerm(row.preview[0], false), t1 = vectorTerm(row.preview[1], false),
                     t2 = vectorTerm(row.preview[2], false);
    // Cuts each term to 8 bits, as the scalar loop's cast does; otherwise its higher bits would
    // spill into the next channel's byte when the three are merged.
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const __m128i pack =
        _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
    std::int64_t x = 0;
    // A store needs 16 bytes of room, and 5 pixels give only 15, hence 6. With width 10 the steps
    // at x = 0 and x = 4 run, the last one ends at byte 27 of 0..29, and 2 pixels are left over.
    for (; x + 6 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stored + 4 * x));
        __m128i bytes[3];
        const VectorTerm* terms[3] = {&t0, &t1, &t2};
        for (int c = 0; c < 3; ++c) {
            const VectorTerm& t = *terms[c];
            bytes[c] = _mm_and_si128(
                _mm_sll_epi32(_mm_srl_epi32(_mm_and_si128(v, t.mask), t.right), t.left), lowByte);
        }
        // The terms land in bits 0 to 7, 8 to 15 and 16 to 23, so in memory a lane reads B, G, R
        // and an empty byte, which the shuffle drops.
        const __m128i pixels = _mm_or_si128(_mm_or_si128(bytes[0], _mm_slli_epi32(bytes[1], 8)),
                                            _mm_slli_epi32(bytes[2], 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(pixels, pack));
    }
    return x;
}

}  // namespace

void Rgb16Shape::previewRowFast(const Row& row, const unsigned char* stored, unsigned char* out,
                                std::int64_t width, simd::KernelSet set) {
    std::int64_t x = 0;
    // Each vector loop serves one pairing of word size and DIB depth. For another pairing, or
    // 32-bit words with a set below Sse41, x stays 0 and previewRow does the whole row.
    if (row.wordBytes == 2 && row.dibBitCount == 16) {
        x = dib16Sse2(row, stored, out, width);
    } else if (row.wordBytes == 4 && row.dibBitCount == 24 && set >= simd::KernelSet::Sse41) {
        x = dib24Ssse3(row, stored, out, width);
    }
    // x counts pixels, so each pointer moves by its own pixel size: 8 pixels of 32-bit words going
    // to 24-bit pixels advance 32 and 24 bytes.
    previewRow(row, stored + x * row.wordBytes, out + x * (row.dibBitCount / 8), width - x);
}

// Explicit instantiations, which compile the members of both frame bodies for this shape here.
template class RgbFrameBody<Rgb16Shape>;
template class InterleavedFrameBody<Rgb16Shape>;

}  // namespace qovaframekit::color
