// Out of memory inside a demosaic: the padded copy's allocation fails, and
// every buffer the pipeline took from the caller's allocator must be back
// before std::bad_alloc reaches the caller. This program replaces the
// global operator new so that one allocation of at least a given size, or
// the n-th allocation from a given moment, can be made to fail on the
// calling thread.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "convert/color_space.h"
#include "convert_fixtures.h"
#include "platform/delivery_tasks.h"
#include "qovaframekit/delivery.h"
#include "qovaframekit/frame.h"

namespace {

thread_local std::size_t failFromBytes = 0;  // 0: never fail
thread_local long failAtCount = 0;           // 0: never; 1: the next allocation
thread_local int injectedFailures = 0;

void* allocateOrThrow(std::size_t size) {
    if (failFromBytes != 0 && size >= failFromBytes) {
        failFromBytes = 0;
        ++injectedFailures;
        throw std::bad_alloc();
    }
    if (failAtCount != 0 && --failAtCount == 0) {
        ++injectedFailures;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

// The replacements pair malloc with free. All of them stay out of line:
// once malloc or free is inlined into a caller of the standard new or delete
// (a std::map node, say), g++ takes the pair for a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
__attribute__((noinline)) void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace convert_test;
using qovaframekit::DT_UINT16;
using qovaframekit::DT_UINT8;
using qovaframekit::colorspaces::CS_BAYER;
using qovaframekit::colorspaces::CS_GRAYSCALE;
using Trace = std::vector<std::pair<bool, std::uint64_t>>;

constexpr std::uint32_t kSide = 512;
constexpr std::uint64_t kPixels = std::uint64_t{kSide} * kSide;
// The padded copy holds (width + 4) x (height + 4) samples; nothing else
// the calling thread allocates in the step comes near that.
constexpr std::size_t kPaddedSamples = std::size_t{kSide + 4} * (kSide + 4);

TEST(DemosaicOutOfMemory, PipelineGivesEveryBufferBack) {
    FixtureFrame frame({kSide, kSide, 1}, CS_GRAYSCALE, DT_UINT8, 8,
                       std::vector<unsigned char>(kPixels, 9));
    RecordingAllocator allocator;
    void* result = nullptr;
    FrameDims dims{};
    FrameDims* record = &dims;
    failFromBytes = kPaddedSamples;
    injectedFailures = 0;
    EXPECT_THROW(frame.getReturnedData(&result, &record, CS_BAYER, nullptr, 4, &allocator),
                 std::bad_alloc);
    failFromBytes = 0;
    EXPECT_EQ(injectedFailures, 1);
    EXPECT_EQ(result, nullptr);
    // The new planes go back first, then the working buffer.
    EXPECT_EQ(
        trace(allocator),
        (Trace{{kAlloc, kPixels}, {kAlloc, 3 * kPixels}, {kFree, 3 * kPixels}, {kFree, kPixels}}));
}

TEST(DemosaicOutOfMemory, ColorStepGivesBothBuffersBack16bit) {
    FixtureFrame frame({kSide, kSide, 1}, CS_GRAYSCALE, DT_UINT16, 12,
                       std::vector<unsigned char>(2 * kPixels, 1));
    RecordingAllocator allocator;
    FrameDims dims = *frame.getDims();
    void* working = allocator.allocate(2 * kPixels);
    failFromBytes = 2 * kPaddedSamples;
    injectedFailures = 0;
    EXPECT_THROW(qovaframekit::convertColorSpace(frame, working, CS_BAYER, 0, &allocator, &dims),
                 std::bad_alloc);
    failFromBytes = 0;
    EXPECT_EQ(injectedFailures, 1);
    EXPECT_EQ(allocator.liveCount(), 0u);
    EXPECT_EQ(allocator.deallocations(), 2u);
}

// --- The first parallel work of a process ---------------------------------
//
// The first parallel demosaic, or the first delivery split over tasks,
// also sets up the task scheduler, whose own allocations can fail too.
// Each run below is a fresh process (a death test child) in which the
// n-th allocation of the calling thread during the first getReturnedData
// fails, for n = 1, 2, ... until the call makes fewer than n allocations.
// Every run must end: with std::bad_alloc and every buffer given back, or
// with the right picture. After a clean failure the process is not stuck:
// the next call, on a new thread and on the same one, gives the right
// picture.

// An allocator that itself never calls operator new, so that the counted
// allocations are the library's alone.
class PlainAllocator : public qovaframekit::OutputAllocator {
public:
    void* allocate(std::uint64_t bytes) override {
        void* buffer = std::malloc(bytes == 0 ? 1 : bytes);
        if (buffer != nullptr) ++live;
        return buffer;
    }
    void deallocate(void* buffer) override {
        --live;
        std::free(buffer);
    }
    int live = 0;
};

// Outcomes of one child, as its exit code.
enum FirstUse : int {
    kThrewCleanly = 0,  // std::bad_alloc, nothing held, no result
    kNotReached = 1,    // the call made fewer than n allocations; right picture
    kSurvived = 2,      // the failure was absorbed; right picture
    kWrongPicture = 3,  // a result, but not the demosaiced one
    kBufferKept = 4,    // std::bad_alloc with a buffer still out, or a result set
    kOtherException = 5,
    kNoRecovery = 6,  // after a clean failure, a later call gave no right picture
};

constexpr std::uint32_t kFirstSide = 64;
constexpr unsigned char kGray = 77;

// A demosaic (four tasks), or a monochrome frame's RGB planes delivered
// over four tasks.
enum class FirstJob { Demosaic, SplitDelivery };

IFrame* grayFrameFor(FirstJob job) {
    if (job == FirstJob::SplitDelivery) {
        qovaframekit::delivery::setMinimumPixels(1);
        qovaframekit::setDeliveryConcurrency(4);
    }
    IFrame* frame =
        frameFactory(job == FirstJob::Demosaic ? qovaframekit::frametypes::BAYER8_RGGB
                                               : qovaframekit::frametypes::MONO8_TOPDOWN,
                     kFirstSide, kFirstSide);
    const std::vector<unsigned char> samples(std::size_t{kFirstSide} * kFirstSide, kGray);
    frame->copyDataIn(samples.data());
    return frame;
}

// An RGB request of `frame` (gray all over) with no failure injected:
// whether it gives the gray picture. Nothing stays out.
bool deliversGray(IFrame* frame, PlainAllocator& allocator) {
    void* result = nullptr;
    FrameDims dims{};
    FrameDims* record = &dims;
    frame->getReturnedData(&result, &record, qovaframekit::colorspaces::CS_RGB, nullptr, 4,
                           &allocator);
    bool right = result != nullptr && dims.bands == 3;
    const auto* samples = static_cast<const unsigned char*>(result);
    for (std::size_t i = 0; right && i < std::size_t{3} * kFirstSide * kFirstSide; ++i)
        right = samples[i] == kGray;
    if (result != nullptr) allocator.deallocate(result);
    return right && allocator.live == 0;
}

[[noreturn]] void firstCallFailingAt(FirstJob job, long n) {
    alarm(60);  // a hang ends as SIGALRM instead of blocking the suite
    IFrame* frame = grayFrameFor(job);
    constexpr std::size_t kSamples = std::size_t{3} * kFirstSide * kFirstSide;
    PlainAllocator allocator;
    void* result = nullptr;
    FrameDims dims{};
    FrameDims* record = &dims;
    int outcome = kOtherException;
    injectedFailures = 0;
    failAtCount = n;
    try {
        frame->getReturnedData(&result, &record, qovaframekit::colorspaces::CS_RGB, nullptr, 4,
                               &allocator);
        failAtCount = 0;
        bool right = result != nullptr && dims.bands == 3;
        const auto* samples = static_cast<const unsigned char*>(result);
        for (std::size_t i = 0; right && i < kSamples; ++i) right = samples[i] == kGray;
        outcome = !right ? kWrongPicture : injectedFailures == 0 ? kNotReached : kSurvived;
        if (result != nullptr) allocator.deallocate(result);
        if (allocator.live != 0) outcome = kBufferKept;
    } catch (const std::bad_alloc&) {
        failAtCount = 0;
        outcome = allocator.live == 0 && result == nullptr ? kThrewCleanly : kBufferKept;
    } catch (...) {
        failAtCount = 0;
    }
    if (outcome == kThrewCleanly) {
        bool onANewThread = false;
        std::thread([&] { onANewThread = deliversGray(frame, allocator); }).join();
        if (!onANewThread || !deliversGray(frame, allocator)) outcome = kNoRecovery;
    }
    frame->release();
    std::_Exit(outcome);
}

int lastOutcome = -1;

bool endedWell(int status) {
    lastOutcome = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return lastOutcome == kThrewCleanly || lastOutcome == kNotReached || lastOutcome == kSurvived;
}

void expectEveryAllocationMayFail(FirstJob job) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr long kMostAllocations = 5000;
    long n = 1;
    int cleanFailures = 0;
    for (; n <= kMostAllocations; ++n) {
        lastOutcome = -1;
        EXPECT_EXIT(firstCallFailingAt(job, n), endedWell, "") << "allocation " << n;
        if (lastOutcome == kNotReached) break;
        if (lastOutcome == kThrewCleanly) ++cleanFailures;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_LT(n, kMostAllocations) << "the call never ran out of allocations to fail";
    EXPECT_GT(cleanFailures, 0);
}

TEST(FirstParallelWorkOutOfMemory, EveryAllocationOfTheFirstDemosaicMayFail) {
    expectEveryAllocationMayFail(FirstJob::Demosaic);
}

TEST(FirstParallelWorkOutOfMemory, EveryAllocationOfTheFirstSplitDeliveryMayFail) {
    expectEveryAllocationMayFail(FirstJob::SplitDelivery);
}

}  // namespace
