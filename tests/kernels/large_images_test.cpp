// The paths large images take: the streaming stores of the sample type
// step, the wide strips of the packed 12- and 10-bit unpack, and the
// prefetching 8-bit blocked transpose. Each is checked against its plain
// twin and, where the layout is simple to write down, against the layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "convert/data_type.h"
#include "kernels/kernels_test_support.h"
#include "mono/mono_wide_transpose.h"
#include "platform/simd.h"
#include "qovaframekit/frame_types.h"
#include "support/recording_allocator.h"

namespace {

namespace ft = qovaframekit::frametypes;
using qovaframekit::TargetStores;

// A 64-byte aligned block with room for `bytes` after `offset` bytes.
struct AlignedBytes {
    AlignedBytes(std::size_t bytes, std::size_t offset, std::uint8_t fill)
        : storage(
              static_cast<std::uint8_t*>(std::aligned_alloc(64, (bytes + offset + 63) / 64 * 64))),
          at(storage + offset),
          size(bytes) {
        std::memset(storage, fill, (bytes + offset + 63) / 64 * 64);
    }
    ~AlignedBytes() { std::free(storage); }
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    std::vector<std::uint8_t> bytes() const { return {at, at + size}; }

    std::uint8_t* storage;
    std::uint8_t* at;
    std::size_t size;
};

// Every cell of the sample type matrix, streamed and stored plainly, for
// counts that leave a head before the first aligned line, whole 4 KiB
// chunks and a tail, into targets that start on and off a line boundary.
TEST(StreamingSampleTypes, EveryCellWritesTheValuesOfThePlainLoop) {
    const std::uint64_t counts[] = {1, 3, 77 * 20, 3 * 4096 + 1};
    for (int source = 0; source < 8; ++source) {
        for (int target = 0; target < 8; ++target) {
            const std::size_t sourceBytes = qovaframekit::dataTypeBytes(source);
            const std::size_t targetBytes = qovaframekit::dataTypeBytes(target);
            for (const std::uint64_t n : counts) {
                const auto in = kernel_test::randomBytes(
                    n * sourceBytes, static_cast<std::uint32_t>(source * 8 + target));
                for (const std::size_t offset : {std::size_t{0}, targetBytes, 3 * targetBytes}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "type " << source << " -> " << target << ", " << n
                                 << " samples, offset " << offset);
                    const std::size_t bytes = n * targetBytes;
                    AlignedBytes cached(bytes, offset, 0xCD), streamed(bytes, offset, 0xAB),
                        plain(bytes, offset, 0x5A);
                    qovaframekit::convertSamples(source, target, in.data(), cached.at, n, 12,
                                                 TargetStores::Cached);
                    qovaframekit::convertSamples(source, target, in.data(), streamed.at, n, 12,
                                                 TargetStores::Streaming);
                    qovaframekit::simd::forceScalar(true);
                    qovaframekit::convertSamples(source, target, in.data(), plain.at, n, 12,
                                                 TargetStores::Cached);
                    qovaframekit::simd::forceScalar(false);
                    ASSERT_TRUE(streamed.bytes() == cached.bytes());
                    ASSERT_TRUE(plain.bytes() == cached.bytes());
                }
            }
        }
    }
}

struct Delivered {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> allocations;
};

// getReturnedData into a recording allocator; the plain kernels when `scalar`.
Delivered deliver(IFrame& frame, int colorSpace, const int* dataType, bool scalar) {
    qfk_test::RecordingAllocator allocator;
    qovaframekit::FrameDims dims{};
    qovaframekit::FrameDims* dimsPointer = &dims;
    void* result = nullptr;
    qovaframekit::simd::forceScalar(scalar);
    frame.getReturnedData(&result, &dimsPointer, colorSpace, dataType, 0, &allocator);
    qovaframekit::simd::forceScalar(false);
    Delivered out;
    if (result != nullptr) {
        const auto* p = static_cast<const std::uint8_t*>(result);
        out.bytes.assign(p, p + allocator.sizeOf(result));
        allocator.deallocate(result);
    }
    out.allocations = allocator.allocatedBytes();
    EXPECT_EQ(allocator.liveCount(), 0u);
    return out;
}

// 2048 x 1536 as double is exactly the 24 MiB from which the step streams.
TEST(StreamingSampleTypes, LargeMono8AsDoubleIsTheSameThroughEitherPath) {
    const int width = 2048, height = 1536;
    IFrame* frame = frameFactory(ft::MONO8_TOPDOWN, width, height);
    ASSERT_NE(frame, nullptr);
    frame->addRef();
    const auto raw = kernel_test::randomBytes(std::size_t(width) * height, 41);
    frame->copyDataIn(raw.data());
    const int type = qovaframekit::DT_DOUBLE;
    const Delivered fast = deliver(*frame, qovaframekit::colorspaces::CS_GRAYSCALE, &type, false);
    const Delivered plain = deliver(*frame, qovaframekit::colorspaces::CS_GRAYSCALE, &type, true);
    frame->release();
    const std::uint64_t n = std::uint64_t{width} * height;
    ASSERT_EQ(fast.allocations, (std::vector<std::uint64_t>{n, 8 * n}));
    ASSERT_EQ(plain.allocations, fast.allocations);
    ASSERT_TRUE(fast.bytes == plain.bytes);
    // Column-major, v / 256, at the corners and a sample in between.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{width - 1, 0}, std::pair{0, height - 1},
                               std::pair{width - 1, height - 1}, std::pair{1029, 771}}) {
        double value;
        std::memcpy(&value, fast.bytes.data() + (std::size_t(x) * height + y) * 8, 8);
        EXPECT_EQ(value, raw[std::size_t(y) * width + x] / 256.0) << x << ", " << y;
    }
}

// Packed rows built from the written layout: pixels 2j, 2j + 1 in bytes
// 3j (2j's high bits), 3j + 1 (2j's low bits in the low nibble, 2j + 1's
// in the high one), 3j + 2 (2j + 1's high bits).
std::vector<std::uint8_t> packRows(const std::vector<std::uint16_t>& pixels, int rowPixels,
                                   int rows, int bits) {
    std::vector<std::uint8_t> packed(std::size_t(rowPixels) * 3 / 2 * rows);
    const int low = bits - 8;
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < rowPixels / 2; ++j) {
            const unsigned a = pixels[std::size_t(r) * rowPixels + 2 * j];
            const unsigned b = pixels[std::size_t(r) * rowPixels + 2 * j + 1];
            std::uint8_t* pair = &packed[(std::size_t(r) * rowPixels / 2 + j) * 3];
            pair[0] = static_cast<std::uint8_t>(a >> low);
            pair[1] =
                static_cast<std::uint8_t>((a & ((1u << low) - 1)) | ((b & ((1u << low) - 1)) << 4));
            pair[2] = static_cast<std::uint8_t>(b >> low);
        }
    return packed;
}

struct PackedCase {
    int width;
    int height;
    int left;  // column of the region in a source two pixels wider
};

// Widths that end in a narrower strip (288, 300, 513), tall images whose
// strips prefetch the rows further down, power-of-two widths, and one of
// 8 MiB of samples that prefetches the lines it writes as well.
constexpr PackedCase kPackedCases[] = {
    {1, 1, 0},    {3, 3, 1},      {77, 20, 0},   {107, 16, 1},  {288, 41, 0},  {300, 45, 1},
    {513, 40, 1}, {1281, 721, 0}, {4096, 40, 0}, {4097, 41, 1}, {4096, 33, 1}, {4097, 1030, 1}};

TEST(LargePackedFrames, WideStripsUnpackTheWrittenLayout) {
    for (const int bits : {10, 12}) {
        for (const PackedCase c : kPackedCases) {
            SCOPED_TRACE(::testing::Message()
                         << bits << "-bit " << c.width << " x " << c.height << " left " << c.left);
            // Whole pairs around the region, so the source packs exactly.
            const int sourceWidth = (c.width + 3) / 2 * 2 + 2;
            std::mt19937 engine(static_cast<std::uint32_t>(c.width * 31 + bits));
            std::vector<std::uint16_t> pixels(std::size_t(sourceWidth) * c.height);
            for (auto& p : pixels) p = static_cast<std::uint16_t>(engine() & ((1u << bits) - 1));
            const auto source = packRows(pixels, sourceWidth, c.height, bits);
            IFrame* frame =
                frameFactory(bits == 12 ? ft::MONO12_PACKED : ft::MONO10_PACKED, c.width, c.height);
            ASSERT_NE(frame, nullptr);
            frame->addRef();
            frame->copyRegionIn(source.data(), sourceWidth, c.height, c.left, 0);
            const Delivered fast =
                deliver(*frame, qovaframekit::colorspaces::CS_GRAYSCALE, nullptr, false);
            const Delivered plain =
                deliver(*frame, qovaframekit::colorspaces::CS_GRAYSCALE, nullptr, true);
            frame->release();
            std::vector<std::uint8_t> expected(std::size_t(c.width) * c.height * 2);
            for (int x = 0; x < c.width; ++x)
                for (int y = 0; y < c.height; ++y) {
                    const std::uint16_t value = pixels[std::size_t(y) * sourceWidth + c.left + x];
                    std::memcpy(&expected[(std::size_t(x) * c.height + y) * 2], &value, 2);
                }
            ASSERT_TRUE(fast.bytes == expected);
            ASSERT_TRUE(plain.bytes == expected);
        }
    }
}

// A blocked 8-bit frame large enough for the prefetching walk, with
// several strips and row blocks, the last of each narrower or shorter
// (4100 = 16 x 256 + 4 columns, 2050 = 16 x 128 + 2 rows): every variant
// against the stored rows written out.
TEST(LargeMono8Frames, BlockedPrefetchingTransposeMatchesTheStoredRows) {
    const int width = 4100, height = 2050;
    const auto raw = kernel_test::randomBytes(std::size_t(width) * height, 77);
    for (const auto code : {ft::MONO8_TOPDOWN, ft::MONO8_BOTTOMUP, ft::MONO8_INVERTED}) {
        SCOPED_TRACE(::testing::Message() << std::hex << code);
        IFrame* frame = frameFactory(code, width, height);
        ASSERT_NE(frame, nullptr);
        frame->addRef();
        frame->copyDataIn(raw.data());
        const Delivered fast =
            deliver(*frame, qovaframekit::colorspaces::CS_GRAYSCALE, nullptr, false);
        const Delivered plain =
            deliver(*frame, qovaframekit::colorspaces::CS_GRAYSCALE, nullptr, true);
        frame->release();
        std::vector<std::uint8_t> expected(raw.size());
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y) {
                const int stored = code == ft::MONO8_BOTTOMUP ? height - 1 - y : y;
                const std::uint8_t v = raw[std::size_t(stored) * width + x];
                expected[std::size_t(x) * height + y] =
                    code == ft::MONO8_INVERTED ? static_cast<std::uint8_t>(255 - v) : v;
            }
        ASSERT_TRUE(fast.bytes == expected);
        ASSERT_TRUE(plain.bytes == expected);
    }
}

// 16-bit images of 16 MiB and more take 128-column strips with prefetch:
// 4139 = 32 x 128 + 32 + 8 + 3 columns leave every narrower strip and the
// last columns; 2030 rows end with six rows outside a tile.
TEST(LargeWideFrames, WideStripsWriteTheBytesOfThePlainWalk) {
    const int width = 4139, height = 2030;
    const std::size_t bytes = std::size_t(width) * height * 2;
    const auto source = kernel_test::randomBytes(bytes, 123);
    std::vector<std::uint8_t> plain(bytes), fast(bytes);
    for (const bool swap : {false, true}) {
        for (const auto rows :
             {qovaframekit::mono::RowOrder::TopDown, qovaframekit::mono::RowOrder::BottomUp}) {
            SCOPED_TRACE(::testing::Message() << "swap " << swap << " bottom-up "
                                              << (rows == qovaframekit::mono::RowOrder::BottomUp));
            std::memset(plain.data(), 0xCD, bytes);
            std::memset(fast.data(), 0xAB, bytes);
            qovaframekit::mono::WideImage image{source.data(), plain.data(), width, height, 2,
                                                swap,          rows};
            qovaframekit::mono::transposeWideScalar(image);
            image.columnMajor = fast.data();
            qovaframekit::mono::transposeWideFast(image);
            ASSERT_TRUE(plain == fast);
        }
    }
}

}  // namespace
