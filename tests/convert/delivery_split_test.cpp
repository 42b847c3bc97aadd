// Delivery split over tasks where the parts do more than cut the output
// into column runs: the wide monochrome transpose (row bands through a
// scratch, several bands per part), the packed 10/12-bit rows after a region
// copy that leaves them starting on the odd pixel of a pair, and the fused
// YCbCr to RGB tiles (line tables moved per strip) on lines 4 KiB apart and
// after region copies with a row phase. Each against the plain reference,
// into buffers whose unwritten bytes show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "color/yuv_frames.h"
#include "mono/mono_wide_tasks.h"
#include "platform/delivery_tasks.h"
#include "platform/simd.h"
#include "qovaframekit/qovaframekit.h"
#include "support/delivery_settings.h"
#include "support/frame_holder.h"
#include "support/vector_allocator.h"

namespace {

using namespace qovaframekit;

class DeliverySplit : public qfk_test::SplitDeliveryTest {};

using qfk_test::kTaskCounts;

// Wide enough rows that a part walks several bands (the band scratch holds
// a few 8-row groups of these rows), and heights that end in a ragged group.
TEST_F(DeliverySplit, WideTransposeMatchesThePlainOneOverSeveralBands) {
    struct Case {
        int sampleBytes;
        std::int64_t width, height;
    };
    constexpr Case kCases[] = {{2, 4099, 300}, {4, 4097, 150}, {8, 4099, 75}, {2, 37, 1001}};
    for (const Case& c : kCases) {
        const auto samples = static_cast<std::size_t>(c.width * c.height);
        const auto bytes = samples * static_cast<std::size_t>(c.sampleBytes);
        const auto stored =
            qfk_test::noiseBytes(bytes, static_cast<std::uint64_t>(c.width + c.sampleBytes));
        for (const bool swap : {false, true}) {
            for (const mono::RowOrder order : {mono::RowOrder::TopDown, mono::RowOrder::BottomUp}) {
                std::vector<std::uint8_t> plain(bytes, 0x5A);
                const mono::WideImage reference{stored.data(), plain.data(), c.width, c.height,
                                                c.sampleBytes, swap,         order};
                mono::transposeWideScalar(reference);
                for (const int tasks : kTaskCounts) {
                    setDeliveryConcurrency(tasks);
                    std::vector<std::uint8_t> split(bytes, 0xA5);
                    mono::WideImage image = reference;
                    image.columnMajor = split.data();
                    mono::transposeWideInTasks(image, simd::kernelSet());
                    EXPECT_TRUE(split == plain)
                        << c.sampleBytes << "-byte " << c.width << "x" << c.height
                        << (swap ? " swapped" : "")
                        << (order == mono::RowOrder::BottomUp ? " bottom-up" : "") << ", " << tasks
                        << " tasks";
                }
            }
        }
    }
}

// The bytes and dims of getReturnedData, or empty when it gives nothing.
std::vector<std::uint8_t> delivered(IFrame& frame, int colorSpaces) {
    qfk_test::VectorAllocator allocator;
    FrameDims dims{};
    FrameDims* dimsPointer = &dims;
    void* result = nullptr;
    frame.getReturnedData(&result, &dimsPointer, colorSpaces, nullptr, 0, &allocator);
    if (result == nullptr) return {};
    const auto* p = static_cast<const std::uint8_t*>(result);
    std::vector<std::uint8_t> bytes(p, p + std::uint64_t{dims.width} * dims.height * dims.bands *
                                               dataTypeBytes(frame.getDataType()));
    allocator.release(result);
    return bytes;
}

// A region at an odd left column starts the stored rows on the odd pixel
// of a pair: the first strip keeps that pad, the others start on a pair.
// Rows that end on a whole 32-column group without a pad pixel (320 wide):
// the last strip's vector loads stop at the end of the pixel buffer.
TEST_F(DeliverySplit, PackedRowsFromOddAndEvenRegionsMatchOneThread) {
    constexpr int kSourceWidth = 331, kSourceHeight = 41;
    const auto source = qfk_test::noiseBytes(
        static_cast<std::size_t>((kSourceWidth + 1) / 2 * 3) * kSourceHeight, 3);
    struct Region {
        int left, top, width, height;
    };
    constexpr Region kRegions[] = {
        {1, 2, 301, 37}, {2, 0, 300, 41}, {3, 5, 128, 9}, {0, 0, 331, 41}, {6, 1, 320, 40}};
    for (const frametypes::FRAMETYPE code :
         {frametypes::MONO10_PACKED, frametypes::MONO12_PACKED}) {
        for (const Region& r : kRegions) {
            qfk_test::HeldFrame frame = qfk_test::holdFrame(code, r.width, r.height);
            ASSERT_NE(frame, nullptr);
            frame->copyRegionIn(source.data(), kSourceWidth, kSourceHeight, r.left, r.top);
            const auto serial = qfk_test::expectTasksGiveOneThreadsResult(
                [&] { return delivered(*frame, colorspaces::CS_GRAYSCALE); },
                std::to_string(code) + " region at " + std::to_string(r.left) + "," +
                    std::to_string(r.top) + " " + std::to_string(r.width) + "x" +
                    std::to_string(r.height));
            ASSERT_FALSE(serial.empty());
        }
    }
}

bool isYuv(const FormatDescription& format) {
    return format.family == FormatFamily::YuvPacked || format.family == FormatFamily::YuvPlanar ||
           format.family == FormatFamily::YuvHybrid;
}

// The fused delivery into planes pre-filled with `marker`; false when the
// frame declines it (the planes then stay as filled).
bool fusedRgb(YuvFrame& frame, std::vector<std::uint8_t>& planes, std::uint8_t marker) {
    const std::size_t n = std::size_t(frame.width()) * frame.height();
    planes.assign(3 * n, marker);
    return frame.deliverRgbFast({planes.data(), planes.data() + n, planes.data() + 2 * n});
}

void expectFusedMatchesPlain(YuvFrame& frame, const std::string& what) {
    const std::size_t n = std::size_t(frame.width()) * frame.height();
    std::vector<std::uint8_t> plain(3 * n, 0x5A);
    frame.deliverRgbScalar({plain.data(), plain.data() + n, plain.data() + 2 * n});
    std::vector<std::uint8_t> split;
    setDeliveryConcurrency(1);
    const bool fused = fusedRgb(frame, split, 0xA5);
    for (const int tasks : kTaskCounts) {
        setDeliveryConcurrency(tasks);
        EXPECT_EQ(fusedRgb(frame, split, 0xA5), fused) << what << ", " << tasks << " tasks";
        if (fused) {
            EXPECT_TRUE(split == plain) << what << ", " << tasks << " tasks";
        }
    }
}

// Whole frames: rows of 4096 pixels (luma lines a multiple of 4 KiB apart,
// which the 4:2:0 tiles stage), one unit past them, and a width that ends
// in a strip narrower than a tile, each tall enough for the column tiles.
TEST_F(DeliverySplit, FusedRgbWholeFramesMatchThePlainDelivery) {
    if (!simd::useAvx2() || !simd::cpuHasPrefetchW()) GTEST_SKIP() << "no fused delivery here";
    struct Size {
        int width, height;
    };
    constexpr Size kSizes[] = {{4096, 40}, {4100, 33}, {389, 70}, {262, 17}};
    for (const FormatDescription& format : allFormats()) {
        if (!isYuv(format)) continue;
        for (const Size size : kSizes) {
            qfk_test::HeldFrame frame = qfk_test::holdFrame(format.code, size.width, size.height);
            ASSERT_NE(frame, nullptr) << format.name;
            const auto raw = qfk_test::noiseBytes(frame->getDataSize(), format.code ^ size.width);
            frame->copyDataIn(raw.data());
            expectFusedMatchesPlain(dynamic_cast<YuvFrame&>(*frame),
                                    std::string(format.name) + " " + std::to_string(size.width) +
                                        "x" + std::to_string(size.height));
        }
    }
}

// Regions whose first row sits inside a chroma cell: every row finds its
// own chroma line, in every strip. (A region off a cell's first column is
// declined by the fused delivery, split or not.)
TEST_F(DeliverySplit, FusedRgbRegionsMatchThePlainDelivery) {
    if (!simd::useAvx2() || !simd::cpuHasPrefetchW()) GTEST_SKIP() << "no fused delivery here";
    constexpr int kSourceWidth = 520, kSourceHeight = 90;
    struct Region {
        int left, top, width, height;
    };
    constexpr Region kRegions[] = {
        {0, 1, 389, 67}, {4, 3, 300, 70}, {8, 2, 512, 33}, {2, 1, 258, 40}};
    for (const FormatDescription& format : allFormats()) {
        if (!isYuv(format)) continue;
        qfk_test::HeldFrame whole = qfk_test::holdFrame(format.code, kSourceWidth, kSourceHeight);
        ASSERT_NE(whole, nullptr) << format.name;
        const auto source = qfk_test::noiseBytes(whole->getDataSize(), format.code);
        for (const Region& r : kRegions) {
            qfk_test::HeldFrame frame = qfk_test::holdFrame(format.code, r.width, r.height);
            ASSERT_NE(frame, nullptr) << format.name;
            frame->copyRegionIn(source.data(), kSourceWidth, kSourceHeight, r.left, r.top);
            expectFusedMatchesPlain(dynamic_cast<YuvFrame&>(*frame),
                                    std::string(format.name) + " region at " +
                                        std::to_string(r.left) + "," + std::to_string(r.top));
        }
    }
}

}  // namespace
