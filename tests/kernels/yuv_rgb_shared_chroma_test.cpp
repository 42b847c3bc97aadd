// The shared-chroma form of the YCbCr -> RGB arithmetic against ycbcrToRgb
// over every (Y, Cb, Cr), and the fused delivery on an image large enough
// for its column-line prefetching.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "color/ycbcr.h"
#include "color/ycbcr_kernels.h"
#include "color/yuv_frames.h"
#include "kernels/kernels_test_support.h"
#include "platform/simd.h"
#include "qovaframekit/frame_types.h"
#include "support/frame_holder.h"

namespace {

using qovaframekit::YcbcrToRgbSharedChromaAvx2;

// convertPairs: 16-bit lane i of the Y vector holds the two pixels of chroma
// lane i; byte p of the outputs is, in half h = p / 16, lane 8h + p % 8,
// first pixel for p % 16 < 8, second pixel otherwise.
struct Bytes {
    std::uint8_t r[32], g[32], b[32];
};

__attribute__((target("avx2"))) Bytes convertPairs(const YcbcrToRgbSharedChromaAvx2& k,
                                                   const std::uint8_t (&yPairs)[32],
                                                   const std::uint16_t (&cb)[16],
                                                   const std::uint16_t (&cr)[16]) {
    __m256i r, g, b;
    k.convertPairs(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(yPairs)),
                   k.terms(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cb)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cr))),
                   r, g, b);
    Bytes out;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.r), r);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.g), g);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.b), b);
    return out;
}

__attribute__((target("avx2"))) YcbcrToRgbSharedChromaAvx2 makeConverter() {
    return YcbcrToRgbSharedChromaAvx2();
}

TEST(SharedChromaArithmetic, MatchesYcbcrToRgbForEveryInput) {
    if (!qovaframekit::simd::useAvx2()) GTEST_SKIP() << "no AVX2";
    const auto k = makeConverter();
    std::uint16_t cb[16], cr[16];
    std::uint8_t yPairs[32];
    std::uint64_t wrong = 0;
    for (int cbValue = 0; cbValue < 256; ++cbValue) {
        // Each lane its own Cb and Cr: lane i sees Cr = crBase + i and
        // Cb = cbValue ^ i, so every (Cb, Cr) comes up once per lane walk.
        for (int crBase = 0; crBase < 256; crBase += 16) {
            for (int i = 0; i < 16; ++i) {
                cb[i] = static_cast<std::uint16_t>(cbValue ^ i);
                cr[i] = static_cast<std::uint16_t>(crBase + i);
            }
            for (int y = 0; y < 256; y += 2) {
                for (int i = 0; i < 16; ++i) {
                    yPairs[2 * i] = static_cast<std::uint8_t>(y);
                    yPairs[2 * i + 1] = static_cast<std::uint8_t>(y + 1);
                }
                const Bytes got = convertPairs(k, yPairs, cb, cr);
                for (int p = 0; p < 32; ++p) {
                    const int lane = 8 * (p / 16) + p % 8;
                    const int second = p % 16 / 8;
                    const auto want = qovaframekit::ycbcrToRgb(
                        static_cast<std::uint8_t>(y + second), static_cast<std::uint8_t>(cb[lane]),
                        static_cast<std::uint8_t>(cr[lane]));
                    wrong += (got.r[p] != want.r) + (got.g[p] != want.g) + (got.b[p] != want.b);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// Past 16 MiB of planes each band also prefetches column lines two bands
// ahead: the bytes stay those of the plain delivery, up to the last band
// (a height that is no multiple of 16 overlaps it).
TEST(SharedChromaDelivery, LargeImageMatchesPlain) {
    namespace ft = qovaframekit::frametypes;
    for (const auto code : {ft::YUVHYBRID_NV12, ft::YUVPACKED_YUYV}) {
        constexpr int kWidth = 2402, kHeight = 2339;
        const auto frame = qfk_test::holdFrame(code, kWidth, kHeight);
        ASSERT_NE(frame, nullptr);
        const auto raw = kernel_test::randomBytes(frame->getDataSize(), 11u + unsigned(code));
        frame->copyDataIn(raw.data());
        auto& yuv = dynamic_cast<YuvFrame&>(*frame);
        const std::size_t n = std::size_t{kWidth} * kHeight;
        std::vector<std::uint8_t> fast(3 * n, 0xA5), plain(3 * n, 0x5A);
        const bool fused = yuv.deliverRgbFast({fast.data(), fast.data() + n, fast.data() + 2 * n});
        yuv.deliverRgbScalar({plain.data(), plain.data() + n, plain.data() + 2 * n});
        EXPECT_EQ(fused, qovaframekit::simd::useAvx2() && qovaframekit::simd::cpuHasPrefetchW());
        if (fused) {
            EXPECT_TRUE(fast == plain);
        }
    }
}

}  // namespace
