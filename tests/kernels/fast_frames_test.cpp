// Every frame type delivered through getReturnedData twice, once with the
// fast kernels and once with the plain ones forced: the results must be the
// same bytes, for the native request, an RGB request and a double request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/frame_type_table.h"
#include "kernels/kernels_test_support.h"
#include "platform/simd.h"
#include "support/recording_allocator.h"

namespace {

namespace cs = qovaframekit::colorspaces;

// One way of asking a frame for its picture. colorSpaces is a mask of the spaces the caller
// accepts, and a negative dataType becomes a null pointer in deliver.
struct Request {
    const char* name;
    int colorSpaces;
    int dataType;  // -1: the frame's own
};
// The region test takes entry 0 by index, so the request without a type or colour restriction has
// to stay first.
constexpr Request kRequests[] = {{"Own", cs::CS_GRAYSCALE | cs::CS_RGB | cs::CS_YCBCR, -1},
                                 {"Rgb", cs::CS_RGB, -1},
                                 {"GrayDouble", cs::CS_GRAYSCALE, qovaframekit::DT_DOUBLE},
                                 {"GraySingle", cs::CS_GRAYSCALE, qovaframekit::DT_SINGLE},
                                 {"RgbUint8", cs::CS_RGB, qovaframekit::DT_UINT8}};

// A copy of one result that outlives its allocator. The delivered flag tells a null result from an
// allocation of zero bytes.
struct Delivery {
    std::vector<std::uint8_t> bytes;
    qovaframekit::FrameDims dims{};
    bool delivered = false;
};

// Runs one delivery with its own allocator, so the byte count and the leak check concern this call
// alone. The kernel choice is global state, set just before the call and put back right after it.
Delivery deliver(IFrame& frame, const Request& request, bool scalar) {
    qfk_test::RecordingAllocator allocator;
    Delivery out;
    qovaframekit::FrameDims* dims = &out.dims;
    void* result = nullptr;
    qovaframekit::simd::forceScalar(scalar);
    frame.getReturnedData(&result, &dims, request.colorSpaces,
                          request.dataType < 0 ? nullptr : &request.dataType, 0, &allocator);
    qovaframekit::simd::forceScalar(false);
    if (result != nullptr) {
        out.delivered = true;
        const auto* p = static_cast<const std::uint8_t*>(result);
        // The whole allocation is copied, not just the size the dims imply, so an over-long buffer
        // also shows as a difference. The size has to be asked for before the block is given back.
        out.bytes.assign(p, p + allocator.sizeOf(result));
        allocator.deallocate(result);
    }
    // Holds for a null result too: a frame that delivers nothing must not leave a block behind.
    EXPECT_EQ(allocator.liveCount(), 0u);
    return out;
}

class FastFrames : public ::testing::TestWithParam<qfk_test::ExpectedFormat> {
protected:
    // Covers a test body left by an exception between the two forceScalar calls, which would
    // otherwise hold later tests to the plain kernels.
    void TearDown() override { qovaframekit::simd::forceScalar(false); }
};

TEST_P(FastFrames, FastAndPlainKernelsDeliverTheSameBytes) {
    const auto& format = GetParam();
    const auto code = static_cast<qovaframekit::frametypes::FRAMETYPE>(format.code);
    for (const auto size : kernel_test::kAwkwardSizes) {
        IFrame* frame = frameFactory(code, size.width, size.height);
        ASSERT_NE(frame, nullptr);
        frame->addRef();
        const auto raw =
            kernel_test::randomBytes(frame->getDataSize(), format.code ^ unsigned(size.width));
        // The frame is filled once per size, so both kernel sets and every request read the same
        // stored bytes.
        frame->copyDataIn(raw.data());
        for (const Request& request : kRequests) {
            SCOPED_TRACE(::testing::Message() << format.name << " " << size.width << " x "
                                              << size.height << " " << request.name);
            const Delivery fast = deliver(*frame, request, false);
            const Delivery plain = deliver(*frame, request, true);
            // A frame may turn a request down, but then both runs must. Both byte vectors are then
            // empty and the checks below still hold.
            ASSERT_EQ(fast.delivered, plain.delivered);
            EXPECT_EQ(fast.dims.width, plain.dims.width);
            EXPECT_EQ(fast.dims.height, plain.dims.height);
            EXPECT_EQ(fast.dims.bands, plain.dims.bands);
            ASSERT_EQ(fast.bytes.size(), plain.bytes.size());
            ASSERT_TRUE(fast.bytes == plain.bytes);
        }
        frame->release();
    }
}

// The format's name becomes part of the test name, so gtest needs it to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(EveryFrameType, FastFrames, ::testing::ValuesIn(qfk_test::kAllFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// A region that starts at an odd column leaves a leading pad: the strips
// then start on the second pixel of a pair.
TEST(FastPackedFrames, RegionsWithPadsDeliverTheSameBytes) {
    for (const auto code :
         {qovaframekit::frametypes::MONO12_PACKED, qovaframekit::frametypes::MONO10_PACKED}) {
        for (const auto size : kernel_test::kAwkwardSizes) {
            // Column 0 starts on a pair boundary, while 1 and 3 are the second pixels of the first
            // and second pairs.
            for (const int left : {0, 1, 3}) {
                SCOPED_TRACE(::testing::Message()
                             << std::hex << code << std::dec << " " << size.width << " x "
                             << size.height << " left " << left);
                // Four spare columns keep the region inside the source even at left 3. For width 5
                // a source row has 9 pixels, rounded up to 10, which take 15 bytes.
                const int sourceWidth = size.width + 4;
                // Source rows are whole pairs, as the frame's own rows are.
                const auto source = kernel_test::randomBytes(
                    std::size_t(sourceWidth + 1) / 2 * 3 * (size.height + 1), 31u + left);
                IFrame* frame = frameFactory(code, size.width, size.height);
                ASSERT_NE(frame, nullptr);
                frame->addRef();
                // The last argument skips the first source row, which is why the source has height
                // + 1 rows.
                frame->copyRegionIn(source.data(), sourceWidth, size.height + 1, left, 1);
                const Request own = kRequests[0];
                const Delivery fast = deliver(*frame, own, false);
                const Delivery plain = deliver(*frame, own, true);
                // Without this, two null results would compare as equal empty vectors and the test
                // would pass on nothing.
                ASSERT_TRUE(fast.delivered);
                ASSERT_TRUE(fast.bytes == plain.bytes);
                frame->release();
            }
        }
    }
}
