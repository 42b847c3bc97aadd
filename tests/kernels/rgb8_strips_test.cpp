// The AVX2 strips of the interleaved 8-bit RGB layouts against the portable
// loop of the same layout, block by block, and the whole fast delivery
// against the per-pixel reference. Inputs and planes are exact-size heap
// buffers, so AddressSanitizer sees any read past the stored rows (the
// 3-byte tiles read 4 bytes past their last pixel) and any write outside a
// plane.
#include <gtest/gtest.h>

#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "color/rgb24_frame.h"
#include "color/rgb_kernels.h"
#include "kernels/kernels_test_support.h"

namespace {

using namespace qovaframekit::color;
using Bytes = std::vector<std::uint8_t>;

// Strip and tile edges: exactly one strip (16 x 32), one past it, shorter
// than a strip's rows, widths of 4096 and 4097 (power-of-two row strides,
// whose rows are staged), rows of 640 and 1920 pixels (read straight from
// the rows, the last strip two pixels from the edge with 3-byte pixels), and
// a frame that is blocked by default.
constexpr kernel_test::Size kSizes[] = {
    {1, 1},      {3, 3},     {77, 20},   {107, 16}, {16, 32},   {18, 33}, {35, 64},   {21, 95},
    {1281, 721}, {4096, 37}, {4097, 35}, {640, 40}, {1920, 33}, {50, 64}, {1030, 770}};

struct Planes {
    explicit Planes(std::size_t planeBytes)
        : bytes{Bytes(planeBytes, 0xCD), Bytes(planeBytes, 0xCD), Bytes(planeBytes, 0xCD)} {}
    PlaneTargets targets() { return {{bytes[0].data(), bytes[1].data(), bytes[2].data()}}; }
    Bytes bytes[3];
};

using Kernel = RgbBlockKernel;

struct Layout8 {
    const char* name;
    int layout;
    Kernel portable;
    Kernel avx2;
};

// The AVX2 kernel comes from the table row; the portable twin from the
// offsets written here.
template <int P, int R, int G, int B>
Layout8 layout8(const char* name, int layout) {
    return {name, layout, &interleaved8Scalar<P, R, G, B>, interleaved8Avx2Kernel(layout)};
}

// Every 8-bit row of the table, with the byte offsets written out here
// rather than read from it.
const Layout8 kLayouts[] = {
    layout8<3, 0, 1, 2>("RGB8", 0),  layout8<3, 2, 1, 0>("BGR8", 1),
    layout8<4, 0, 1, 2>("RGBX8", 2), layout8<4, 2, 1, 0>("BGRX8", 3),
    layout8<4, 1, 2, 3>("XRGB8", 4), layout8<4, 3, 2, 1>("XBGR8", 5),
};

struct Case {
    Layout8 layout;
    bool bottomUp;
};

class Rgb8Strips : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this CPU";
    }
    int pixelBytes() const { return rgb24::layouts[GetParam().layout.layout].pixelBytes; }
};

TEST_P(Rgb8Strips, StripsMatchThePortableLoopBlockByBlock) {
    const Case& c = GetParam();
    ASSERT_NE(c.layout.avx2, nullptr) << "the table has no AVX2 kernel for " << c.layout.name;
    // Unblocked, the geometry of large frames, and odd ones that cut strips
    // and row tiles; large frames (delivered unblocked by the other test)
    // only with the large-frame geometry.
    const ColorBlocking blockings[] = {forcedColorBlocking(256, 64), ColorBlocking{},
                                       forcedColorBlocking(7, 5), forcedColorBlocking(40, 33)};
    std::uint32_t seed = 11;
    for (const kernel_test::Size& size : kSizes) {
        const Bytes raw = kernel_test::randomBytes(
            static_cast<std::size_t>(size.width) * size.height * pixelBytes(), seed++);
        const std::size_t planeBytes = static_cast<std::size_t>(size.width) * size.height;
        const RowWalk rows =
            rowWalk(raw.data(), std::int64_t{size.width} * pixelBytes(), size.height, c.bottomUp);
        const BlockArea area{size.width, size.height};
        const std::size_t blockingCount = planeBytes > 100000 ? 1 : std::size(blockings);
        for (const ColorBlocking& blocking : std::span(blockings, blockingCount)) {
            Planes expected(planeBytes), actual(planeBytes);
            const PlaneTargets e = expected.targets(), a = actual.targets();
            forEachBlock(area, blocking,
                         [&](const BlockRange& range) { c.layout.portable(rows, e, area, range); });
            forEachBlock(area, blocking,
                         [&](const BlockRange& range) { c.layout.avx2(rows, a, area, range); });
            for (int p = 0; p < 3; ++p)
                ASSERT_EQ(actual.bytes[p], expected.bytes[p])
                    << "plane " << p << " size " << size.width << "x" << size.height << " blocks "
                    << blocking.blockColumns << "x" << blocking.blockRows;
        }
    }
}

// The delivery as the frame runs it (kernel table, dispatch, blocking
// chosen for the size) against the per-pixel reference.
TEST_P(Rgb8Strips, FastDeliveryMatchesTheReference) {
    const Case& c = GetParam();
    const Rgb24Layout& layout = rgb24::layouts[c.layout.layout];
    std::uint32_t seed = 71;
    for (const kernel_test::Size& size : kSizes) {
        const Bytes raw = kernel_test::randomBytes(
            static_cast<std::size_t>(size.width) * size.height * pixelBytes(), seed++);
        const std::size_t planeBytes = static_cast<std::size_t>(size.width) * size.height;
        const InterleavedImage image{raw.data(), size.width, size.height, c.bottomUp};
        Planes expected(planeBytes), actual(planeBytes);
        deliverRgb24Scalar(layout, image, expected.targets());
        deliverRgb24Fast(c.layout.layout, image, actual.targets(),
                         chooseColorBlocking(size.width, size.height, {64, 32768}),
                         qovaframekit::simd::useAvx2() ? KernelSet::Avx2 : KernelSet::Sse2);
        for (int p = 0; p < 3; ++p)
            ASSERT_EQ(actual.bytes[p], expected.bytes[p])
                << "plane " << p << " size " << size.width << "x" << size.height;
    }
}

// Every layout top-down; bottom-up (the row walk and the over-read at the
// last stored row, which the byte offsets play no part in) for one layout
// of each pixel size.
std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const Layout8& l : kLayouts) cases.push_back({l, false});
    cases.push_back({kLayouts[1], true});
    cases.push_back({kLayouts[3], true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, Rgb8Strips, ::testing::ValuesIn(allCases()),
                         [](const auto& info) {
                             return std::string(info.param.layout.name) +
                                    (info.param.bottomUp ? "BottomUp" : "TopDown");
                         });

}  // namespace
