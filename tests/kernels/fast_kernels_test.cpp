// Each fast kernel against its plain twin on random images of awkward
// sizes, for every layout variant it serves.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kernels/kernels_test_support.h"
#include "mono/mono_wide_transpose.h"

namespace {

using kernel_test::kAwkwardSizes;
using qovaframekit::mono::RowOrder;
using qovaframekit::mono::WideImage;

// One layout variant: bytes per sample, whether those bytes are reversed, and which image row is
// stored first.
struct WideCase {
    int sampleBytes;
    bool swapBytes;
    RowOrder rows;
};

class WideTranspose : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideTranspose, FastWritesTheBytesOfThePlainWalk) {
    const WideCase c = GetParam();
    for (const auto size : kAwkwardSizes) {
        SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
        const std::size_t bytes = std::size_t(size.width) * size.height * c.sampleBytes;
        const auto source = kernel_test::randomBytes(bytes, 17u + size.width);
        // The two fills differ, so a byte that neither walk writes shows up as a mismatch instead
        // of passing by chance.
        std::vector<std::uint8_t> plain(bytes, 0xCD), fast(bytes, 0xAB);
        WideImage image{source.data(), plain.data(), size.width, size.height,
                        c.sampleBytes, c.swapBytes,  c.rows};
        qovaframekit::mono::transposeWideScalar(image);
        // Only the destination changes, so both walks get the same source, size and layout.
        image.columnMajor = fast.data();
        qovaframekit::mono::transposeWideFast(image);
        ASSERT_EQ(plain, fast);
    }
}

// The plain walk itself against the layout written out: image row y of
// column x is stored row y (or height - 1 - y bottom-up), its bytes in
// reverse order when swapped.
TEST_P(WideTranspose, PlainWalkPlacesEverySample) {
    const WideCase c = GetParam();
    // Unequal sides make a mix-up of width and height visible.
    const int width = 5, height = 3, e = c.sampleBytes;
    const auto source = kernel_test::randomBytes(std::size_t(width) * height * e, 5);
    std::vector<std::uint8_t> out(source.size());
    qovaframekit::mono::transposeWideScalar(
        {source.data(), out.data(), width, height, e, c.swapBytes, c.rows});
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            // With height 3 and bottom-up rows, image row 0 is read from stored row 2.
            const int stored = c.rows == RowOrder::BottomUp ? height - 1 - y : y;
            for (int k = 0; k < e; ++k) {
                const int fromByte = c.swapBytes ? e - 1 - k : k;
                // For 2-byte swapped bottom-up samples, x = 1, y = 0, k = 0 compares out[(1 * 3 +
                // 0) * 2] = out[6] with source[(2 * 5 + 1) * 2 + 1] = source[23].
                ASSERT_EQ(out[(std::size_t(x) * height + y) * e + k],
                          source[(std::size_t(stored) * width + x) * e + fromByte]);
            }
        }
}

// Two-byte samples run all four mixes of swap and row order. The 4- and 8-byte ones run two each,
// chosen so that both swap settings and both row orders occur at each size.
INSTANTIATE_TEST_SUITE_P(
    AllVariants, WideTranspose,
    ::testing::Values(WideCase{2, false, RowOrder::TopDown}, WideCase{2, true, RowOrder::TopDown},
                      WideCase{2, false, RowOrder::BottomUp}, WideCase{2, true, RowOrder::BottomUp},
                      WideCase{4, false, RowOrder::TopDown}, WideCase{4, true, RowOrder::BottomUp},
                      WideCase{8, false, RowOrder::BottomUp}, WideCase{8, true, RowOrder::TopDown}),
    [](const auto& info) {
        // All three fields go into the name, which keeps the names unique: {2, true, BottomUp}
        // gives 16SwapBottomUp.
        return std::to_string(info.param.sampleBytes * 8) + (info.param.swapBytes ? "Swap" : "") +
               (info.param.rows == RowOrder::BottomUp ? "BottomUp" : "TopDown");
    });

}  // namespace
