// Delivery split over tasks: every family, request and sample type gives
// the bytes of one thread with 2, 3, 4 and 7 tasks; the caller's allocator
// sees only the calling thread; frames delivered from several threads at
// once stay independent. The minimum frame size is lowered so that small,
// awkward frames take the split paths.
//
// A request runs its layout and color steps whatever sample type it asks
// for, and the sample type step sees only the source type, its bits and the
// sample count. So every format is checked in its own type, and every
// target type on one format of each source type and bit count.
#include "platform/delivery_tasks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "color/rgb16_frame.h"
#include "color/rgb24_frame.h"
#include "mono/monochrome_frame.h"
#include "qovaframekit/qovaframekit.h"
#include "support/deliveries.h"
#include "support/delivery_settings.h"
#include "support/frame_holder.h"
#include "support/vector_allocator.h"

namespace {

using namespace qovaframekit;

class DeliveryTasks : public qfk_test::SplitDeliveryTest {};

struct Request {
    int colorSpaces;
    int bayerAlignment;
};

// Each color space alone: a mask of several only chooses among them, before
// any work is split.
std::vector<Request> requestsFor(const FormatDescription& format) {
    std::vector<Request> requests;
    for (int space : {colorspaces::CS_GRAYSCALE, colorspaces::CS_RGB, colorspaces::CS_YCBCR})
        requests.push_back({space, 0});
    if (format.family == FormatFamily::Monochrome || format.family == FormatFamily::Bayer)
        for (int alignment : {0, 1, 2, 4}) requests.push_back({colorspaces::CS_BAYER, alignment});
    return requests;
}

// The frame's own sample type (-1) and every DATATYPE.
constexpr int kEveryType[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr int kOwnType[] = {-1};

// Appends a delivery's record and bytes, or a marker for a refusal or an
// exception.
void appendDelivery(std::vector<unsigned char>& out, const qfk_test::Delivery& delivery) {
    using Outcome = qfk_test::Delivery::Outcome;
    if (delivery.outcome != Outcome::Picture) {
        out.push_back(delivery.outcome == Outcome::Threw ? 0xEE : 0xDD);
        return;
    }
    const FrameDims& dims = delivery.dims;
    const auto* record = reinterpret_cast<const unsigned char*>(&dims);
    out.insert(out.end(), record, record + sizeof dims);
    const auto* p = static_cast<const unsigned char*>(delivery.data);
    out.insert(out.end(), p,
               p + std::uint64_t{dims.width} * dims.height * dims.bands *
                       dataTypeBytes(delivery.deliveredType));
}

// Every delivered picture of `frame` (each request in each of `types`),
// one after another.
std::vector<unsigned char> everyPicture(IFrame& frame, const FormatDescription& format,
                                        std::span<const int> types) {
    std::vector<unsigned char> out;
    for (const Request& request : requestsFor(format))
        qfk_test::deliverInTypes(frame, request.colorSpaces, request.bayerAlignment, types,
                                 [&out](const qfk_test::Delivery& d) { appendDelivery(out, d); });
    return out;
}

struct Size {
    int width, height;
};

// Narrower than 7 columns, one column, odd columns and rows.
constexpr Size kSizes[] = {{5, 9}, {1, 13}, {133, 67}, {258, 3}};

// Delivers `format` at every size in `types`, serially and over 2, 3, 4
// and 7 tasks, and compares.
void expectSplitGivesSerialBytes(const FormatDescription& format, std::span<const int> types) {
    for (const Size size : kSizes) {
        qfk_test::HeldFrame frame = qfk_test::holdFrame(format.code, size.width, size.height);
        ASSERT_NE(frame, nullptr) << format.name;
        const auto raw = qfk_test::noiseBytes(frame->getDataSize(), format.code ^ size.width);
        frame->copyDataIn(raw.data());
        qfk_test::expectTasksGiveOneThreadsResult(
            [&] { return everyPicture(*frame, format, types); },
            std::string(format.name) + " " + std::to_string(size.width) + "x" +
                std::to_string(size.height));
    }
}

TEST_F(DeliveryTasks, EveryFormatGivesTheBytesOfOneThread) {
    for (const FormatDescription& format : allFormats())
        expectSplitGivesSerialBytes(format, kOwnType);
}

TEST_F(DeliveryTasks, EverySampleTypeGivesTheBytesOfOneThread) {
    std::set<std::pair<int, int>> sources;  // sample type, bits
    for (const FormatDescription& format : allFormats()) {
        qfk_test::HeldFrame frame = qfk_test::holdFrame(format.code, 2, 2);
        ASSERT_NE(frame, nullptr) << format.name;
        if (!sources.insert({frame->getDataType(), frame->getBitsPerSample()}).second) continue;
        expectSplitGivesSerialBytes(format, kEveryType);
    }
    // 8-bit, 10- to 16-bit words, single and double samples at least.
    EXPECT_GE(sources.size(), 8u);
}

// The 8-bit monochrome layout splits by its cache blocks, which only frames
// of at least 1280 x 720 have; a small cache gives many narrow blocks.
TEST_F(DeliveryTasks, BlockedMonochromeGivesTheBytesOfOneThread) {
    for (const FormatDescription& format : allFormats()) {
        if (format.family != FormatFamily::Monochrome) continue;
        qfk_test::HeldFrame frame = qfk_test::holdFrame(format.code, 1283, 723);
        ASSERT_NE(frame, nullptr) << format.name;
        auto* mono = dynamic_cast<MonochromeFrame*>(frame.get());
        if (mono == nullptr) continue;  // the packed layouts
        mono->chooseBlockSizes(L1Cache{8, 1000});
        ASSERT_EQ(mono->getBlockColumns(), 62) << format.name;
        const auto raw = qfk_test::noiseBytes(frame->getDataSize(), format.code);
        frame->copyDataIn(raw.data());
        // In the frame's own type: the sample type step is checked on its own.
        const auto deliver = [&] {
            std::vector<unsigned char> bytes;
            qfk_test::deliverInTypes(
                *frame, colorspaces::CS_GRAYSCALE, 0, kOwnType, [&](const qfk_test::Delivery& d) {
                    EXPECT_EQ(d.outcome, qfk_test::Delivery::Outcome::Picture) << format.name;
                    appendDelivery(bytes, d);
                });
            return bytes;
        };
        qfk_test::expectTasksGiveOneThreadsResult(deliver, format.name);
    }
}

// Forces a small cache blocking on an RGB frame; false for other frames.
template <class Shape>
bool forceBlocking(IFrame* frame, const color::ColorBlocking& blocking) {
    auto* body = dynamic_cast<color::RgbFrameBody<Shape>*>(frame);
    if (body == nullptr) return false;
    body->setBlocking(blocking);
    return body->blocking().blocked;
}

// The RGB layouts split by whole block columns, each strip's blocks in
// their order; ragged last columns and rows of blocks included.
TEST_F(DeliveryTasks, BlockedRgbGivesTheBytesOfOneThread) {
    const color::ColorBlocking blocking = color::forcedColorBlocking(13, 9);
    for (const FormatDescription& format : allFormats()) {
        if (format.family != FormatFamily::RgbInterleaved &&
            format.family != FormatFamily::RgbPlanar &&
            format.family != FormatFamily::RgbPackedPixels)
            continue;
        qfk_test::HeldFrame frame = qfk_test::holdFrame(format.code, 301, 77);
        ASSERT_NE(frame, nullptr) << format.name;
        const bool blocked = forceBlocking<color::Rgb24Shape>(frame.get(), blocking) ||
                             forceBlocking<color::Rgb24PlanarShape>(frame.get(), blocking) ||
                             forceBlocking<color::Rgb16Shape>(frame.get(), blocking);
        ASSERT_TRUE(blocked) << format.name;
        const auto raw = qfk_test::noiseBytes(frame->getDataSize(), format.code ^ 0x55u);
        frame->copyDataIn(raw.data());
        qfk_test::expectTasksGiveOneThreadsResult(
            [&] { return everyPicture(*frame, format, kOwnType); }, format.name);
    }
}

TEST_F(DeliveryTasks, PartsFollowTheSettingTheSizeAndTheUnits) {
    struct Case {
        int concurrency;
        std::uint64_t minimum, pixels, units;
        int parts;
    };
    const Case cases[] = {
        {1, 1, 1'000'000, 4096, 1},  // the default: one thread
        {4, 1000, 999, 4096, 1},     // below the minimum
        {4, 1000, 1000, 4096, 4},    // at it
        {7, 1, 100, 3, 3},           // no more parts than pieces
        {7, 1, 100, 1, 1},           //
        {7, 1, 100, 0, 1},           // an empty frame
    };
    for (const Case& c : cases) {
        setDeliveryConcurrency(c.concurrency);
        delivery::setMinimumPixels(c.minimum);
        EXPECT_EQ(delivery::deliveryParts(c.pixels, c.units), c.parts)
            << c.concurrency << " " << c.minimum << " " << c.pixels << " " << c.units;
    }
    // The default minimum: one million pixels.
    setDeliveryConcurrency(4);
    delivery::setMinimumPixels(0);
    EXPECT_EQ(delivery::deliveryParts(999'999, 1000), 1);
    EXPECT_EQ(delivery::deliveryParts(1'000'000, 1000), 4);
}

TEST_F(DeliveryTasks, SettingIsClampedToAtLeastOne) {
    for (int value : {0, -3}) {
        setDeliveryConcurrency(value);
        EXPECT_EQ(deliveryConcurrency(), 1) << value;
    }
    setDeliveryConcurrency(5);
    EXPECT_EQ(deliveryConcurrency(), 5);
}

TEST(DeliveryTaskCount, EnvironmentTextIsACountOrOne) {
    struct Case {
        const char* text;
        int tasks;
    };
    const Case cases[] = {{nullptr, 1}, {"", 1},   {"4", 4},  {"1", 1},        {"0", 1},
                          {"-2", 1},    {"3x", 1}, {" 3", 1}, {"100000", 256}, {"12", 12}};
    for (const Case& c : cases) {
        EXPECT_EQ(delivery::tasksFromText(c.text), c.tasks) << (c.text ? c.text : "(unset)");
    }
}

TEST(DeliveryTaskCount, PartRangesCoverTheCountInOrder) {
    for (std::uint64_t count : {0ull, 1ull, 6ull, 7ull, 100ull, 4097ull}) {
        for (int parts : {1, 2, 3, 4, 7}) {
            std::uint64_t next = 0;
            for (int part = 0; part < parts; ++part) {
                const delivery::PartRange range = delivery::partRange(count, part, parts);
                EXPECT_EQ(range.first, next) << count << " " << parts << " " << part;
                EXPECT_LE(range.last - range.first, count / parts + 1);
                next = range.last;
            }
            EXPECT_EQ(next, count) << count << " " << parts;
        }
    }
    // Large counts do not overflow on the way.
    const std::uint64_t huge = ~std::uint64_t{0} - 5;
    EXPECT_EQ(delivery::partRange(huge, 6, 7).last, huge);
}

// An allocator that notes every thread it is called on.
class ThreadNotingAllocator : public qfk_test::VectorAllocator {
public:
    void* allocate(std::uint64_t bytes) override {
        threads.insert(std::this_thread::get_id());
        return VectorAllocator::allocate(bytes);
    }
    void deallocate(void* buffer) override {
        threads.insert(std::this_thread::get_id());
        VectorAllocator::deallocate(buffer);
    }
    std::set<std::thread::id> threads;
};

TEST_F(DeliveryTasks, AllocatorIsCalledOnlyFromTheCallingThread) {
    setDeliveryConcurrency(4);
    // A color step that allocates, then a sample type step that allocates.
    qfk_test::HeldFrame frame = qfk_test::holdFrame(frametypes::RGB24_BGR8, 301, 77);
    ASSERT_NE(frame, nullptr);
    const auto raw = qfk_test::noiseBytes(frame->getDataSize(), 5);
    frame->copyDataIn(raw.data());
    ThreadNotingAllocator allocator;
    FrameDims dims{};
    FrameDims* dimsPointer = &dims;
    void* result = nullptr;
    const int type = DT_SINGLE;
    frame->getReturnedData(&result, &dimsPointer, colorspaces::CS_GRAYSCALE, &type, 0, &allocator);
    ASSERT_NE(result, nullptr);
    allocator.release(result);
    EXPECT_EQ(allocator.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(allocator.liveBuffers(), 0u);
}

// Several threads deliver their own frames at once, each split into tasks
// of the one shared scheduler; each gets the picture it gets alone.
TEST_F(DeliveryTasks, SeveralThreadsDeliverAtOnce) {
    setDeliveryConcurrency(3);
    struct Job {
        frametypes::FRAMETYPE code;
        int colorSpaces;
        int type;  // -1: the frame's own
    };
    const Job jobs[] = {
        {frametypes::MONO8_TOPDOWN, colorspaces::CS_RGB, DT_SINGLE},
        {frametypes::YUVPACKED_YUYV, colorspaces::CS_RGB, -1},
        {frametypes::RGB24_BGR8, colorspaces::CS_YCBCR, DT_UINT16},
        {frametypes::MONO16_LE_BOTTOMUP, colorspaces::CS_YCBCR, DT_DOUBLE},
    };
    constexpr int kWidth = 211, kHeight = 45, kRounds = 6;
    const auto deliver = [&](IFrame& frame, const Job& job) {
        std::vector<unsigned char> bytes;
        qfk_test::deliverInTypes(frame, job.colorSpaces, 0, std::span<const int>(&job.type, 1),
                                 [&](const qfk_test::Delivery& d) {
                                     if (d.outcome == qfk_test::Delivery::Outcome::Picture)
                                         appendDelivery(bytes, d);
                                 });
        return bytes;
    };

    std::vector<qfk_test::HeldFrame> frames;
    std::vector<std::vector<unsigned char>> alone;
    for (const Job& job : jobs) {
        frames.push_back(qfk_test::holdFrame(job.code, kWidth, kHeight));
        ASSERT_NE(frames.back(), nullptr);
        const auto raw = qfk_test::noiseBytes(frames.back()->getDataSize(), job.code);
        frames.back()->copyDataIn(raw.data());
        alone.push_back(deliver(*frames.back(), job));
        ASSERT_FALSE(alone.back().empty());
    }
    std::vector<int> matches(std::size(jobs), 0);
    std::vector<std::thread> threads;
    for (std::size_t j = 0; j < std::size(jobs); ++j) {
        threads.emplace_back([&, j] {
            for (int round = 0; round < kRounds; ++round)
                matches[j] += deliver(*frames[j], jobs[j]) == alone[j] ? 1 : 0;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t j = 0; j < std::size(jobs); ++j) EXPECT_EQ(matches[j], kRounds) << j;
}

}  // namespace
