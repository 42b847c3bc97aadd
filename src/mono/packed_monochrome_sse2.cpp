// The strip walk of the packed 10- and 12-bit delivery: SSE2 (the x86-64
// baseline) for the 8 x 8 transposes, SSSE3 shuffles for the unpacking
// where the kernel set has them.
#include <algorithm>

#include "mono/packed_monochrome_kernels.h"
#include "platform/transpose_lanes.h"

#if QFK_X86_64
#include <tmmintrin.h>

namespace qovaframekit::mono {
namespace {

// Pixels leadingPad + x0 .. of a strip of 32 columns: where each one's high
// and middle byte sit relative to the high byte of the first, and the shift
// of its low bits. The pattern only depends on the first pixel's parity.
struct StripOffsets {
    std::int16_t high[32];
    std::int16_t middle[32];
    std::uint8_t shift[32];
};

StripOffsets stripOffsets(std::int64_t firstPixel) {
    StripOffsets o{};
    const std::int64_t base = highByteOffset(firstPixel);
    for (int j = 0; j < 32; ++j) {
        const std::int64_t k = firstPixel + j;
        const bool odd = (k & 1) != 0;
        const std::int64_t high = highByteOffset(k);
        o.high[j] = static_cast<std::int16_t>(high - base);
        o.middle[j] = static_cast<std::int16_t>((odd ? high - 1 : high + 1) - base);
        o.shift[j] = odd ? 4 : 0;
    }
    return o;
}

// 32 samples from 48 packed bytes (16 whole pairs b0 b1 b2) into out, in
// SSSE3: each 16-byte load serves four pairs (12 bytes). Shuffles spread
// the pairs into 16-bit lanes, H = b0 | b2 and M = b1 | b1 per pair; the
// even lane takes the low nibble of b1 and the odd lane the high one, which
// multiplying the even lanes by 16 and shifting all right by 4 gives:
//   even = b0 << n | (b1 * 16 >> 4) & mask,  odd = b2 << n | (b1 >> 4) & mask.
// Reads 52 bytes from `pairs`: the caller makes sure they are in the buffer.
__attribute__((target("ssse3"))) void unpackPairs32(const unsigned char* pairs, int lowBits,
                                                    unsigned mask, std::uint16_t* out) {
    const __m128i high =
        _mm_setr_epi8(0, -128, 2, -128, 3, -128, 5, -128, 6, -128, 8, -128, 9, -128, 11, -128);
    const __m128i middle =
        _mm_setr_epi8(1, -128, 1, -128, 4, -128, 4, -128, 7, -128, 7, -128, 10, -128, 10, -128);
    const __m128i nibbleShift = _mm_setr_epi16(16, 1, 16, 1, 16, 1, 16, 1);
    const __m128i lowMask = _mm_set1_epi16(static_cast<short>(mask));
    const __m128i shift = _mm_cvtsi32_si128(lowBits);
    for (int q = 0; q < 4; ++q) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 12 * q));
        const __m128i h = _mm_shuffle_epi8(bytes, high);
        const __m128i m = _mm_shuffle_epi8(bytes, middle);
        const __m128i low =
            _mm_and_si128(_mm_srli_epi16(_mm_mullo_epi16(m, nibbleShift), 4), lowMask);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * q),
                        _mm_or_si128(_mm_sll_epi16(h, shift), low));
    }
}

template <bool PrefetchTarget>
void unpackStrips(const PackedRows& image, bool ssse3Kernels, std::uint16_t* out) {
    const unsigned char* rows = image.rows;
    const std::int64_t pitch = image.pitch;
    const std::int64_t w = image.width, h = image.height;
    const int lowBits = image.lowBits;
    const unsigned mask = (1u << lowBits) - 1;
    const std::int64_t leadingPad = image.leadingPad;
    auto sample = [&](std::int64_t r, std::int64_t c) {
        const std::int64_t k = leadingPad + c;
        const bool odd = (k & 1) != 0;
        const std::int64_t high = highByteOffset(k);
        const unsigned char* row = rows + r * pitch;
        const unsigned low = (unsigned{row[odd ? high - 1 : high + 1]} >> (odd ? 4 : 0)) & mask;
        return static_cast<std::uint16_t>((unsigned{row[high]} << lowBits) | low);
    };
    // Strips of up to kGroups x 32 columns, walked down eight rows at a
    // time: each row's packed bytes of the strip are unpacked into an
    // 8 x (32 x groups) tile on the stack, then transposed in 8 x 8 squares
    // into the strip's columns. A strip of 256 columns reads 384 bytes (six
    // whole lines) of each row, so at most the two lines at its ends are
    // shared with the neighbouring strips (32-column strips of 48 bytes
    // shared one line in two, which a tall image evicts before the next
    // strip comes by: every line read twice). Each visit to a stored row,
    // its own page when rows are long, takes six lines rather than one,
    // and the rows three steps down are prefetched, since a walk down the
    // rows gives the hardware prefetcher nothing to follow.
    constexpr int kGroups = 8;
    constexpr std::int64_t kPrefetchRows = 24;
    const bool ssse3 = ssse3Kernels && leadingPad == 0;
    const std::int64_t storedBytes = image.readableBytes > 0 ? image.readableBytes : h * pitch;
    // 32 is even: every group of a strip starts on a pixel of the same
    // parity, so one offset pattern serves them all.
    const StripOffsets o = stripOffsets(leadingPad);
    // PrefetchTarget: also the lines the columns will be written into,
    // 128 samples (four lines) ahead, a quarter of the columns per step.
    constexpr std::int64_t kOutAhead = 128;
    std::int64_t x = 0;
    while (x + 32 <= w) {
        const int groups = static_cast<int>(std::min<std::int64_t>(kGroups, (w - x) / 32));
        const std::int64_t first = highByteOffset(leadingPad + x);
        const std::int64_t stripBytes = highByteOffset(leadingPad + x + 32 * groups) - first;
        std::int64_t y = 0;
        for (; y + 8 <= h; y += 8) {
            if (y + kPrefetchRows + 8 <= h) {
                for (int i = 0; i < 8; ++i) {
                    const unsigned char* ahead = rows + (y + kPrefetchRows + i) * pitch + first;
                    for (std::int64_t b = 0; b < stripBytes; b += 64) __builtin_prefetch(ahead + b);
                    __builtin_prefetch(ahead + stripBytes - 1);
                }
            }
            if (PrefetchTarget && y + kOutAhead < h) {
                const int phase = static_cast<int>((y / 8) & 3);
                for (int j = phase; j < 32 * groups; j += 4)
                    __builtin_prefetch(out + (x + j) * h + y + kOutAhead);
            }
            alignas(16) std::uint16_t tile[8][32 * kGroups];
            for (int i = 0; i < 8; ++i) {
                for (int g = 0; g < groups; ++g) {
                    const std::int64_t at = (y + i) * pitch + first + 48 * g;
                    const unsigned char* row = rows + at;
                    std::uint16_t* unpacked = &tile[i][32 * g];
                    if (ssse3 && at + 52 <= storedBytes) {
                        unpackPairs32(row, lowBits, mask, unpacked);
                    } else if (leadingPad == 0) {
                        // Whole pairs b0 b1 b2: b0 << n | b1 low bits, b2 << n | b1 >> 4.
                        for (int p = 0; p < 16; ++p) {
                            const unsigned b0 = row[3 * p], b1 = row[3 * p + 1],
                                           b2 = row[3 * p + 2];
                            unpacked[2 * p] =
                                static_cast<std::uint16_t>((b0 << lowBits) | (b1 & mask));
                            unpacked[2 * p + 1] =
                                static_cast<std::uint16_t>((b2 << lowBits) | ((b1 >> 4) & mask));
                        }
                    } else {
                        for (int j = 0; j < 32; ++j)
                            unpacked[j] = static_cast<std::uint16_t>(
                                (unsigned{row[o.high[j]]} << lowBits) |
                                ((unsigned{row[o.middle[j]]} >> o.shift[j]) & mask));
                    }
                }
            }
            for (int t = 0; t < 4 * groups; ++t) {
                __m128i r[8];
                for (int i = 0; i < 8; ++i)
                    r[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(&tile[i][8 * t]));
                simd::sse2::transpose8x8Words(r);
                for (int i = 0; i < 8; ++i)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (x + 8 * t + i) * h + y),
                                     r[i]);
            }
        }
        for (; y < h; ++y)
            for (int j = 0; j < 32 * groups; ++j) out[(x + j) * h + y] = sample(y, x + j);
        x += 32 * groups;
    }
    for (; x < w; ++x)
        for (std::int64_t y = 0; y < h; ++y) out[x * h + y] = sample(y, x);
}

}  // namespace

void unpackColumnsSse2(const PackedRows& image, std::uint16_t* out, simd::KernelSet set) {
    const bool ssse3 = set >= simd::KernelSet::Sse41;
    // Images of 8 MiB and more of samples also prefetch the lines their
    // columns will be written into: 256 output streams are more than the
    // hardware prefetcher follows. Smaller ones keep them in the caches,
    // and run a body without it.
    const std::int64_t samples =
        image.deliverySamples > 0 ? image.deliverySamples : image.width * image.height;
    if (samples * 2 >= (std::int64_t{8} << 20)) {
        unpackStrips<true>(image, ssse3, out);
    } else {
        unpackStrips<false>(image, ssse3, out);
    }
}

}  // namespace qovaframekit::mono

#endif  // QFK_X86_64
