// Vector kernels called directly against their plain twins on awkward
// sizes: the shared byte and word transposes (against the index rule), the
// sample type kernels, the multi-byte monochrome transposes under each
// kernel set and the packed 10- and 12-bit strip walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "convert/data_type_kernels.h"
#include "kernels/kernels_test_support.h"
#include "mono/mono_wide_transpose.h"
#include "mono/packed_monochrome_kernels.h"
#include "platform/simd.h"
#include "platform/transpose_lanes.h"

namespace {

using qovaframekit::simd::KernelSet;

// The kernels are called directly, so what counts is the CPU, not whether
// the dispatch is held to the plain kernels.
bool hasAvx2() {
#if QFK_X86_64
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

[[maybe_unused]] bool hasSse41() {
#if QFK_X86_64
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
#else
    return false;
#endif
}

#if QFK_X86_64

namespace sse2 = qovaframekit::simd::sse2;
namespace avx2 = qovaframekit::simd::avx2;

// Rows of `Bytes` bytes in, through a vector transpose, rows out: the
// transposes work in 16-byte halves, so a 32-byte vector holds two
// independent 16-byte problems, one per half.
template <std::size_t Rows, std::size_t Bytes>
struct Block {
    alignas(32) std::uint8_t bytes[Rows][Bytes];
};

// out[j] = unit j of the rows, per 16-byte half (units of `unit` bytes).
template <std::size_t Rows, std::size_t Bytes>
Block<Rows, Bytes> transposedByIndex(const Block<Rows, Bytes>& in, std::size_t unit) {
    Block<Rows, Bytes> out{};
    const std::size_t units = 16 / unit;  // per half, also the rows of a square
    for (std::size_t half = 0; half < Bytes / 16; ++half)
        for (std::size_t i = 0; i < Rows; ++i)
            for (std::size_t j = 0; j < units; ++j)
                std::memcpy(&out.bytes[j][16 * half + unit * i], &in.bytes[i][16 * half + unit * j],
                            unit);
    return out;
}

template <std::size_t Rows, std::size_t Bytes>
Block<Rows, Bytes> randomBlock(std::uint32_t seed) {
    Block<Rows, Bytes> block{};
    const auto bytes = kernel_test::randomBytes(Rows * Bytes, seed);
    std::memcpy(block.bytes, bytes.data(), bytes.size());
    return block;
}

template <std::size_t Rows, std::size_t Bytes>
void expectSame(const Block<Rows, Bytes>& a, const Block<Rows, Bytes>& b) {
    EXPECT_EQ(0, std::memcmp(a.bytes, b.bytes, sizeof a.bytes));
}

TEST(TransposeLanes, Sse2BytesAndWordsFollowTheIndexRule) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        auto bytes = randomBlock<16, 16>(seed);
        const auto expectedBytes = transposedByIndex(bytes, 1);
        __m128i v[16];
        for (int i = 0; i < 16; ++i)
            v[i] = _mm_load_si128(reinterpret_cast<__m128i*>(bytes.bytes[i]));
        sse2::transpose16x16Bytes(v);
        for (int i = 0; i < 16; ++i)
            _mm_store_si128(reinterpret_cast<__m128i*>(bytes.bytes[i]), v[i]);
        expectSame(bytes, expectedBytes);

        auto words = randomBlock<8, 16>(seed + 10);
        const auto expectedWords = transposedByIndex(words, 2);
        __m128i w[8];
        for (int i = 0; i < 8; ++i)
            w[i] = _mm_load_si128(reinterpret_cast<__m128i*>(words.bytes[i]));
        sse2::transpose8x8Words(w);
        for (int i = 0; i < 8; ++i)
            _mm_store_si128(reinterpret_cast<__m128i*>(words.bytes[i]), w[i]);
        expectSame(words, expectedWords);
    }
}

__attribute__((target("avx2"))) void avx2Bytes(Block<16, 32>& block) {
    __m256i v[16];
    for (int i = 0; i < 16; ++i)
        v[i] = _mm256_load_si256(reinterpret_cast<__m256i*>(block.bytes[i]));
    avx2::transpose16x16Bytes(v);
    for (int i = 0; i < 16; ++i)
        _mm256_store_si256(reinterpret_cast<__m256i*>(block.bytes[i]), v[i]);
}

// Out of place, and in two parts (quads, then column pairs) as the packed
// 4:2:2 tiles use it: both must give the whole transpose.
__attribute__((target("avx2"))) void avx2Words(const Block<8, 32>& in, Block<8, 32>& whole,
                                               Block<8, 32>& parts) {
    __m256i rows[8], out[8], quads[8];
    for (int i = 0; i < 8; ++i)
        rows[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(in.bytes[i]));
    avx2::transpose8x8Words(rows, out);
    for (int i = 0; i < 8; ++i)
        _mm256_store_si256(reinterpret_cast<__m256i*>(whole.bytes[i]), out[i]);
    avx2::wordQuads(rows, quads);
    for (int j = 0; j < 4; ++j) {
        __m256i even, odd;
        avx2::wordColumnPair(quads, j, even, odd);
        _mm256_store_si256(reinterpret_cast<__m256i*>(parts.bytes[2 * j]), even);
        _mm256_store_si256(reinterpret_cast<__m256i*>(parts.bytes[2 * j + 1]), odd);
    }
}

TEST(TransposeLanes, Avx2TransposesEachHalfByTheIndexRule) {
    if (!hasAvx2()) GTEST_SKIP() << "no AVX2 here";
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        auto bytes = randomBlock<16, 32>(seed);
        const auto expectedBytes = transposedByIndex(bytes, 1);
        avx2Bytes(bytes);
        expectSame(bytes, expectedBytes);

        const auto words = randomBlock<8, 32>(seed + 10);
        const auto expectedWords = transposedByIndex(words, 2);
        Block<8, 32> whole{}, parts{};
        avx2Words(words, whole, parts);
        expectSame(whole, expectedWords);
        expectSame(parts, expectedWords);
    }
}

TEST(TransposeLanes, SwapBytes16ExchangesTheBytesOfEveryUnit) {
    alignas(16) std::uint16_t in[8] = {0x1234, 0x00FF, 0xFF00, 0xABCD, 0, 1, 0x8000, 0xFFFF};
    alignas(16) std::uint16_t out[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(out),
                    sse2::swapBytes16(_mm_load_si128(reinterpret_cast<const __m128i*>(in))));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], static_cast<std::uint16_t>((in[i] >> 8) | (in[i] << 8))) << i;
}

#endif  // QFK_X86_64

// Counts below, at and past a vector step, and one with a long tail.
constexpr std::uint64_t kCounts[] = {0, 1, 7, 8, 9, 63, 64, 1001};

template <typename F>
void expectUnitTwins() {
    const auto in = kernel_test::randomBytes(1001, 3);
    for (const std::uint64_t n : kCounts) {
        SCOPED_TRACE(n);
        std::vector<F> plain(n + 1, F{-1}), fast(n + 1, F{-1});
        qovaframekit::sampletype::unitFromUint8Scalar(in.data(), plain.data(), n);
        std::uint64_t done = 0;
#if QFK_X86_64
        if (hasAvx2())
            done = qovaframekit::sampletype::unitFromUint8Avx2(in.data(), fast.data(), n);
        EXPECT_EQ(done, hasAvx2() ? n / 8 * 8 : 0);
#endif
        qovaframekit::sampletype::unitFromUint8Scalar(in.data() + done, fast.data() + done,
                                                      n - done);
        ASSERT_EQ(0, std::memcmp(plain.data(), fast.data(), (n + 1) * sizeof(F)))
            << "the sample past n stays untouched";
        for (std::uint64_t i = 0; i < n; ++i) ASSERT_EQ(plain[i], static_cast<F>(in[i]) / F{256});
    }
}

TEST(SampleTypeKernels, UnitFromUint8MatchesItsTwin) {
    expectUnitTwins<double>();
    expectUnitTwins<float>();
}

TEST(SampleTypeKernels, StreamedChunksMatchThePlainCopy) {
    for (const std::size_t bytes : {std::size_t{64}, std::size_t{192}, std::size_t{4096}}) {
        SCOPED_TRACE(bytes);
        const auto from = kernel_test::randomBytes(bytes, static_cast<std::uint32_t>(bytes));
        alignas(64) std::uint8_t scratch[4096];
        std::memcpy(scratch, from.data(), bytes);
        alignas(64) std::uint8_t plain[4096 + 64], streamed[4096 + 64];
        std::memset(plain, 0xA5, sizeof plain);
        std::memset(streamed, 0xA5, sizeof streamed);
        qovaframekit::sampletype::copyChunkScalar(plain, scratch, bytes);
#if QFK_X86_64
        qovaframekit::sampletype::streamChunkSse2(streamed, scratch, bytes);
        qovaframekit::sampletype::streamFenceSse2();
#else
        qovaframekit::sampletype::copyChunkScalar(streamed, scratch, bytes);
#endif
        EXPECT_EQ(0, std::memcmp(plain, from.data(), bytes));
        EXPECT_EQ(0, std::memcmp(plain, streamed, sizeof plain)) << "nothing past `bytes` written";
    }
}

// The multi-byte transposes under every set this CPU runs. Widths below,
// at and past the strips (32 columns of 4 bytes, 16 and 4 of 8, 8 tiles),
// heights below, at and past a step and around the prefetch distance; an
// 8-byte image in the narrow-strip band (4 to 16 MiB) and one past it.
constexpr kernel_test::Size kWideShapes[] = {
    {1, 1},   {7, 9},   {8, 8},   {9, 7},   {15, 17},   {16, 16},   {17, 15},    {31, 33},
    {32, 32}, {33, 31}, {65, 40}, {97, 41}, {4097, 11}, {13, 4099}, {1281, 721}, {1539, 1365},
};

TEST(WideKernels, EverySetWritesTheBytesOfThePlainWalk) {
    using qovaframekit::mono::RowOrder;
    std::vector<KernelSet> sets{KernelSet::Scalar, KernelSet::Sse2};
    if (hasAvx2()) sets.push_back(KernelSet::Avx2);
    for (const int sampleBytes : {2, 4, 8}) {
        for (const auto size : kWideShapes) {
            const std::size_t bytes = std::size_t(size.width) * size.height * sampleBytes;
            // Exactly the stored bytes: a read past them is the kernel's fault.
            const auto source = kernel_test::randomBytes(bytes, 3u + size.width);
            std::vector<std::uint8_t> plain(bytes), fast(bytes);
            for (const bool swap : {false, true}) {
                for (const RowOrder rows : {RowOrder::TopDown, RowOrder::BottomUp}) {
                    qovaframekit::mono::WideImage image{source.data(), plain.data(), size.width,
                                                        size.height,   sampleBytes,  swap,
                                                        rows};
                    qovaframekit::mono::transposeWideScalar(image);
                    image.columnMajor = fast.data();
                    for (const KernelSet set : sets) {
                        SCOPED_TRACE(::testing::Message()
                                     << sampleBytes << "-byte " << size.width << " x "
                                     << size.height << (swap ? " swapped" : "")
                                     << (rows == RowOrder::BottomUp ? " bottom-up" : "") << ", set "
                                     << static_cast<int>(set));
                        std::fill(fast.begin(), fast.end(), std::uint8_t{0xA5});
                        qovaframekit::mono::transposeWideFast(image, set);
                        ASSERT_EQ(0, std::memcmp(plain.data(), fast.data(), bytes));
                    }
                }
            }
        }
    }
}

// The strip walk's shapes: narrower than a strip, one group, a partial
// and a whole 256-column strip with leftovers, rows under, at and past a
// step of eight; both pixel parities at the start; 10 and 12 bits.
struct PackedCase {
    int width;
    int height;
    int leadingPad;
    int lowBits;
};

constexpr PackedCase kPackedCases[] = {
    {1, 1, 0, 4},   {31, 9, 1, 4},   {32, 8, 0, 4},  {33, 7, 1, 2},
    {97, 17, 0, 2}, {257, 16, 1, 4}, {300, 9, 0, 4}, {513, 25, 1, 2},
};

TEST(PackedKernels, StripWalkMatchesThePlainColumnWalk) {
    for (const PackedCase& c : kPackedCases) {
        // A row holds whole pairs, pads included.
        const std::int64_t pixels = c.leadingPad + c.width + ((c.leadingPad + c.width) & 1);
        const std::int64_t pitch = pixels * 3 / 2;
        // Exactly the stored bytes: a read past them is the kernel's fault.
        const auto stored = kernel_test::randomBytes(static_cast<std::size_t>(pitch * c.height),
                                                     static_cast<std::uint32_t>(c.width));
        const qovaframekit::mono::PackedRows image{stored.data(), pitch,     c.width,
                                                   c.height,      c.lowBits, c.leadingPad};
        const auto n = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
        std::vector<std::uint16_t> plain(n, 0xCDCD);
        qovaframekit::mono::unpackColumnsScalar(image, plain.data());
        // The plain walk against the written layout at the corners.
        const auto sample = [&](std::int64_t x, std::int64_t y) {
            const std::int64_t k = c.leadingPad + x;
            const std::int64_t high = qovaframekit::mono::highByteOffset(k);
            const unsigned mask = (1u << c.lowBits) - 1;
            const std::uint8_t* row = stored.data() + y * pitch;
            const unsigned low = (k & 1) ? (row[high - 1] >> 4) & mask : row[high + 1] & mask;
            return static_cast<std::uint16_t>((unsigned{row[high]} << c.lowBits) | low);
        };
        EXPECT_EQ(plain[0], sample(0, 0));
        EXPECT_EQ(plain[n - 1], sample(c.width - 1, c.height - 1));
#if QFK_X86_64
        for (const KernelSet set : {KernelSet::Sse2, KernelSet::Sse41}) {
            if (set == KernelSet::Sse41 && !hasSse41()) continue;
            SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", pad "
                                              << c.leadingPad << ", set " << static_cast<int>(set));
            std::vector<std::uint16_t> fast(n, 0xCDCD);
            qovaframekit::mono::unpackColumnsSse2(image, fast.data(), set);
            EXPECT_EQ(fast, plain);
        }
#endif
    }
}

}  // namespace
