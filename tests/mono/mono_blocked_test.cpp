// The cache-blocked delivery of the 8-bit frames: which frames are blocked,
// that blocked and unblocked delivery agree, and that the tiled transpose
// kernel writes exactly what the byte-by-byte one does.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "mono/mono8_transpose.h"
#include "mono/monochrome_frame.h"
#include "mono_test_support.h"

namespace {

using mono_test::Bits;
using mono_test::kUntouched;
using qovaframekit::L1Cache;
using qovaframekit::mono::Mono8Strip;
using qovaframekit::mono::RowOrder;

// The block sizes expected in this file fit rows = 2 x line size and columns = size / rows: 2 x 64
// = 128, then 32768 / 128 = 256.
constexpr L1Cache kTypicalCache{64, 32768};  // 128 rows x 256 columns
// Passing this to chooseBlockSizes puts a frame back to 1 x 1 blocks, which is how the tests below
// switch blocking off.
constexpr L1Cache kUnknownCache{0, 0};

// Naive transpose from the description: image row r of column c goes to
// c x height + r; stored row r or height - 1 - r; complemented if asked.
std::vector<std::uint8_t> columnMajorOracle(const std::vector<std::uint8_t>& stored, int width,
                                            int height, bool bottomUp, bool invert) {
    std::vector<std::uint8_t> out(stored.size());
    for (int c = 0; c < width; ++c)
        for (int r = 0; r < height; ++r) {
            // With height 3 and a bottom-up frame, image row 0 is read from stored row 2 and image
            // row 2 from stored row 0.
            const int storedRow = bottomUp ? height - 1 - r : r;
            // The cast comes before the product so that the index is computed in std::size_t
            // rather than int.
            const std::uint8_t v = stored[static_cast<std::size_t>(storedRow) * width + c];
            out[static_cast<std::size_t>(c) * height + r] =
                invert ? static_cast<std::uint8_t>(255 - v) : v;
        }
    return out;
}

// Delivers the frame's own pixels into a fresh buffer. The buffer starts out filled with
// kUntouched, so a byte that delivery skips shows up as a difference unless the expected value
// happens to be the same.
std::vector<std::uint8_t> deliver(MonochromeFrame& frame) {
    std::vector<std::uint8_t> out(frame.getDataSize(), kUntouched);
    std::vector<void*> buffers{out.data()};
    frame.fillWorkingBuffer(buffers);
    return out;
}

// Turns the frame class under test into the two flags columnMajorOracle takes. The inverted frame
// counts as top-down, and the plain top-down frame has both flags false.
template <class Frame>
struct Variant {
    static constexpr bool bottomUp = std::is_same_v<Frame, MonochromeFrame8bitBottomUp>;
    static constexpr bool invert = std::is_same_v<Frame, MonochromeFrame8bitInv>;
};

// Holds no state. It exists so that each typed test below runs once for each of the three 8-bit
// frame classes.
template <class Frame>
class Mono8BlockedTest : public testing::Test {};
using EightBitFrames =
    testing::Types<MonochromeFrame8bitTopDown, MonochromeFrame8bitBottomUp, MonochromeFrame8bitInv>;
TYPED_TEST_SUITE(Mono8BlockedTest, EightBitFrames);

// One column or one row below the limit is enough to stay unblocked, and a frame far above it gets
// the same 256 x 128 blocks as one exactly on it: the block size comes from the cache, not from
// the frame.
TYPED_TEST(Mono8BlockedTest, BlocksOnlyFramesOfAtLeast1280By720) {
    struct Case {
        int width, height;
        bool blocked;
    };
    for (const Case& c : {Case{1280, 720, true}, Case{1279, 720, false}, Case{1280, 719, false},
                          Case{4096, 3000, true}, Case{640, 480, false}}) {
        TypeParam frame(c.width, c.height);
        // Replaces what the constructor chose from this machine's cache, so the expected numbers
        // hold on whatever machine runs the test.
        frame.chooseBlockSizes(kTypicalCache);
        EXPECT_EQ(frame.getBlockColumns(), c.blocked ? 256 : 1) << c.width << "x" << c.height;
        EXPECT_EQ(frame.getBlockRows(), c.blocked ? 128 : 1) << c.width << "x" << c.height;
    }
}

TYPED_TEST(Mono8BlockedTest, ConstructorFollowsTheMachinesCache) {
    // Whatever this machine reports: blocked by its geometry, or unblocked
    // when it reports nothing.
    const L1Cache cache = qovaframekit::queryL1Cache();
    EXPECT_EQ(cache.lineSize, qovaframekit::l1LineSize());
    EXPECT_EQ(cache.size, qovaframekit::l1CacheSize());
    TypeParam large(1280, 720);
    TypeParam reference(1280, 720);
    // large keeps its constructor's choice while reference is given the queried cache by hand.
    // Equal results show that the constructor uses the same query and the same rule.
    reference.chooseBlockSizes(cache);
    EXPECT_EQ(large.getBlockColumns(), reference.getBlockColumns());
    EXPECT_EQ(large.getBlockRows(), reference.getBlockRows());
    // One column short of the limit, so the result is 1 x 1 whatever cache the machine reports.
    TypeParam small(1279, 720);
    EXPECT_EQ(small.getBlockColumns(), 1);
    EXPECT_EQ(small.getBlockRows(), 1);
}

TYPED_TEST(Mono8BlockedTest, UnusableGeometriesLeaveTheFrameUnblocked) {
    TypeParam frame(1280, 720);
    for (const L1Cache cache :
         {kUnknownCache, L1Cache{64, 0}, L1Cache{0, 32768},
          L1Cache{64, 100} /* less than two lines: no whole column */, L1Cache{-64, 32768}}) {
        // Blocking is switched on first in each round. Without this the frame could be at 1 x 1
        // left over from the previous round, and the checks would not show that the unusable cache
        // reset it.
        frame.chooseBlockSizes(kTypicalCache);
        frame.chooseBlockSizes(cache);
        EXPECT_EQ(frame.getBlockColumns(), 1) << cache.lineSize << "/" << cache.size;
        EXPECT_EQ(frame.getBlockRows(), 1) << cache.lineSize << "/" << cache.size;
    }
}

// Blocked and unblocked delivery of the same frame give the same bytes,
// including strips narrower than blockColumns at the right edge and row
// blocks shorter than blockRows at the bottom.
TYPED_TEST(Mono8BlockedTest, BlockedAndUnblockedDeliverTheSameBytes) {
    struct Case {
        int width, height;
        L1Cache cache;
    };
    const Case cases[] = {
        {1280, 720, kTypicalCache},      // whole strips, whole blocks
        {1300, 725, kTypicalCache},      // a 20-column strip, an 85-row block
        {1283, 731, L1Cache{13, 2600}},  // 100 x 26 blocks: neither a multiple of 8
        {1281, 723, L1Cache{4, 80}},     // 10 x 8 blocks
    };
    // The uneven cases leave remainders on both axes: 1283 = 12 x 100 + 83 and 731 = 28 x 26 + 3,
    // while 1281 = 128 x 10 + 1 leaves a strip one column wide.
    for (const Case& c : cases) {
        // The seed depends on the size alone, so a failing case can be repeated with the same
        // bytes.
        Bits bits(static_cast<std::uint32_t>(c.width + c.height));
        const auto stored = bits.bytes(static_cast<std::size_t>(c.width) * c.height);
        TypeParam frame(c.width, c.height);
        frame.copyDataIn(stored.data());
        frame.chooseBlockSizes(c.cache);
        // Guards the comparison: if blocking were off here, the unblocked path would be compared
        // with itself and the test would pass without proving anything.
        ASSERT_GT(frame.getBlockColumns(), 1);
        const auto blocked = deliver(frame);
        // The pixels stay in the frame; only the block sizes change between the two deliveries.
        frame.chooseBlockSizes(kUnknownCache);
        ASSERT_EQ(frame.getBlockColumns(), 1);
        const auto unblocked = deliver(frame);
        EXPECT_EQ(blocked, unblocked) << c.width << "x" << c.height;
        // Agreement alone would miss a mistake common to both paths, so the result is also held
        // against the oracle. Checking one of the two is enough once they are equal.
        EXPECT_EQ(unblocked,
                  columnMajorOracle(stored, c.width, c.height, Variant<TypeParam>::bottomUp,
                                    Variant<TypeParam>::invert))
            << c.width << "x" << c.height;
    }
}

// A frame without its own blocked kernel still delivers every column when
// blocking is switched on for it: strip by strip through copyColumn.
TEST(MonoBlockedFallback, MultiByteFrameDeliversEveryColumnWhenBlocked) {
    // Both sides exceed 1280 x 720, so size is not what keeps this frame unblocked. 1301 = 5 x 256
    // + 21 also leaves a narrow last strip.
    const int width = 1301;
    const int height = 722;
    Bits bits(7);
    const auto stored = bits.bytes(static_cast<std::size_t>(width) * height * 2);
    MonochromeFrame16bitBEBottomUp frame(width, height);
    frame.copyDataIn(stored.data());
    EXPECT_EQ(frame.getBlockColumns(), 1) << "multi-byte frames are never blocked by themselves";
    const auto unblocked = deliver(frame);
    // An explicit call does switch blocking on for a multi-byte frame, although its constructor
    // leaves it off.
    frame.chooseBlockSizes(kTypicalCache);
    ASSERT_EQ(frame.getBlockColumns(), 256);
    EXPECT_EQ(deliver(frame), unblocked);
}

// ---------------------------------------------------------------------------
// Kernel against kernel

struct KernelCase {
    // The block may be larger than the image, as in 3 x 3 with 256 x 128 blocks; the kernels then
    // have to stop at the image's edge.
    int width, height;
    int blockColumns, blockRows;
};

class Mono8KernelTest : public testing::TestWithParam<KernelCase> {};

TEST_P(Mono8KernelTest, TiledKernelWritesWhatTheScalarOneDoes) {
    const KernelCase& k = GetParam();
    for (const RowOrder rows : {RowOrder::TopDown, RowOrder::BottomUp}) {
        for (const bool invert : {false, true}) {
            // Seeded by size only, so the four combinations of row order and inversion work on the
            // same stored bytes.
            Bits bits(static_cast<std::uint32_t>(k.width * 31 + k.height));
            const auto stored = bits.bytes(static_cast<std::size_t>(k.width) * k.height);
            std::vector<std::uint8_t> scalar(stored.size(), kUntouched);
            std::vector<std::uint8_t> fast(stored.size(), kUntouched);
            // The last strip can reach past the right edge and is passed on unclipped: width 107
            // with 16 columns ends with a strip at 96, where 11 columns are left. Clipping is the
            // kernel's task.
            for (int first = 0; first < k.width; first += k.blockColumns) {
                const Mono8Strip strip{stored.data(),  scalar.data(), k.width, k.height, first,
                                       k.blockColumns, k.blockRows,   rows,    invert};
                qovaframekit::mono::transposeStrip8Scalar(strip);
                // Copying the strip and changing just the destination gives both kernels identical
                // input and settings.
                Mono8Strip fastStrip = strip;
                fastStrip.columnMajor = fast.data();
                qovaframekit::mono::transposeStrip8Fast(fastStrip);
            }
            EXPECT_EQ(fast, scalar) << (rows == RowOrder::BottomUp ? "bottom-up" : "top-down")
                                    << (invert ? ", inverted" : "");
            EXPECT_EQ(scalar, columnMajorOracle(stored, k.width, k.height,
                                                rows == RowOrder::BottomUp, invert));
        }
    }
}

// Several sizes leave a single row or column over: 9 x 9 in 8 x 8 blocks, 65 x 17 in 64 x 16, 257
// x 129 in 256 x 128. Others use block sides that are no multiple of 8, such as 9 x 7 and 100 x
// 26.
INSTANTIATE_TEST_SUITE_P(AwkwardSizes, Mono8KernelTest,
                         testing::Values(KernelCase{1, 1, 1, 1}, KernelCase{3, 3, 256, 128},
                                         KernelCase{77, 20, 256, 128}, KernelCase{107, 16, 16, 8},
                                         KernelCase{107, 16, 9, 7}, KernelCase{8, 8, 8, 8},
                                         KernelCase{9, 9, 8, 8}, KernelCase{65, 17, 64, 16},
                                         KernelCase{257, 129, 256, 128},
                                         KernelCase{300, 200, 100, 26}, KernelCase{16, 3, 8, 2}),
                         [](const testing::TestParamInfo<KernelCase>& info) {
                             // Test names must be unique and made of letters, digits and
                             // underscores. The block size is part of the name because 107 x 16
                             // appears twice.
                             const KernelCase& k = info.param;
                             return std::to_string(k.width) + "x" + std::to_string(k.height) +
                                    "_blocks" + std::to_string(k.blockColumns) + "x" +
                                    std::to_string(k.blockRows);
                         });

}  // namespace
