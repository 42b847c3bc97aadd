// The pool's thread control when the reserver thread refuses to start or
// to stop: the error thrown, and the state the pool is left in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/brelutil.h"
#include "pool/counting_frame.h"
#include "pool/frame_pool.h"
#include "pool/pool_test_util.h"
#include "qovaframekit/memory_limiter.h"

namespace {

using brelutil::BRException;
using brelutil::EventThreadFaults;
using pooltest::filledFrame;
using pooltest::kFrameBytes;
using qovaframekit::MemoryLimiter;

constexpr const char* kIdentifier = "lumetra:QOVAFramePool:threadError";

// The faults are process-wide switches; every case leaves them off.
class ReserverThreadErrorTest : public ::testing::Test {
protected:
    void SetUp() override { CountingFrame::live = 0; }
    void TearDown() override {
        EventThreadFaults::failStart = false;
        EventThreadFaults::failStop = false;
        if (pool != nullptr) pool->destroy();
        EXPECT_EQ(CountingFrame::live.load(), 0);
        EXPECT_EQ(limiter.getMemoryUsed(), 0u);
    }

    // Runs `call`, which must throw a BRException by pointer; returns its
    // identifier and message and deletes it, as every catcher must.
    template <class Call>
    static std::pair<std::string, std::string> thrownBy(Call call) {
        try {
            call();
        } catch (BRException* error) {
            std::pair<std::string, std::string> texts{error->getMessageIdentifier(),
                                                      error->getMessage()};
            delete error;
            return texts;
        }
        ADD_FAILURE() << "no BRException was thrown";
        return {};
    }

    // A running pool with `count` kept frames.
    void startWithFreeFrames(int count) {
        pool->startReserver(0, 10);
        std::vector<IFrame*> frames;
        for (int i = 0; i < count; ++i) frames.push_back(filledFrame(*pool, 1));
        for (IFrame* frame : frames) frame->release();
        ASSERT_EQ(pool->getFreeFrameCount(), static_cast<std::uint64_t>(count));
    }

    MemoryLimiter limiter;
    QOVAFramePool* pool = new CountingPool(&limiter);
};

TEST_F(ReserverThreadErrorTest, AFailedStartThrowsAndLeavesTheThreadStopped) {
    EventThreadFaults::failStart = true;
    const auto [identifier, message] = thrownBy([&] { pool->startReserver(2, 4); });
    EXPECT_EQ(identifier, kIdentifier);
    EXPECT_EQ(message, "Unable to start the QOVAFramePool reserver thread.");

    // Not running: a frame that comes back with pixels is destroyed.
    filledFrame(*pool, 1)->release();
    EXPECT_EQ(pool->getFreeFrameCount(), 0u);
    EXPECT_EQ(CountingFrame::live.load(), 0);
}

TEST_F(ReserverThreadErrorTest, AFailedStartKeepsTheNewBounds) {
    startWithFreeFrames(6);
    EventThreadFaults::failStart = true;  // the thread goes on running as it was
    const auto [identifier, message] = thrownBy([&] { pool->startReserver(2, 4); });
    EXPECT_EQ(identifier, kIdentifier);
    EXPECT_EQ(message, "Unable to start the QOVAFramePool reserver thread.");

    // A check run here reads the bounds: the new maximum of 4 trims two.
    CheckListEvent(pool).execute();
    EXPECT_EQ(pool->getFreeFrameCount(), 4u);
    EXPECT_EQ(limiter.getMemoryUsed(), 4 * kFrameBytes);
    EXPECT_EQ(CountingFrame::live.load(), 4);
}

TEST_F(ReserverThreadErrorTest, AFailedStopThrowsAndFlushesNothing) {
    startWithFreeFrames(4);
    IFrame* inUse = filledFrame(*pool, 2);  // the front free frame, handed out again
    ASSERT_EQ(pool->getFreeFrameCount(), 3u);
    EventThreadFaults::failStop = true;
    const auto [identifier, message] = thrownBy([&] { pool->stopReserver(); });
    EXPECT_EQ(identifier, kIdentifier);
    EXPECT_EQ(message, "Unable to stop the QOVAFramePool reserver thread.");

    EXPECT_EQ(pool->getFreeFrameCount(), 3u);
    EXPECT_EQ(inUse->getOwnerPool(), pool) << "frames in use stay attached";
    inUse->release();  // the thread still runs: kept
    EXPECT_EQ(pool->getFreeFrameCount(), 4u);

    EventThreadFaults::failStop = false;
    pool->stopReserver();
    EXPECT_EQ(pool->getFreeFrameCount(), 0u);
    EXPECT_EQ(CountingFrame::live.load(), 0);
}

TEST_F(ReserverThreadErrorTest, TheDestructorGoesOnWhenTheThreadCannotStop) {
    pool->startReserver(2, 4);
    filledFrame(*pool, 1)->release();
    ASSERT_EQ(pooltest::waitForFreeFrames(*pool, 2), 2u);
    IFrame* inUse = filledFrame(*pool, 3);

    EventThreadFaults::failStop = true;
    ::testing::internal::CaptureStderr();
    pool->destroy();
    pool = nullptr;
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Unable to stop the QOVAFramePool reserver thread."), std::string::npos);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;

    // Destroyed all the same: free frames deleted, the frame in use detached.
    EXPECT_EQ(CountingFrame::live.load(), 1);
    EXPECT_EQ(inUse->getOwnerPool(), nullptr);
    EXPECT_EQ(inUse->getData()[0], 3);
    inUse->release();
}

}  // namespace
