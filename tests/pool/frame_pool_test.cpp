// Behaviour of the frame pool: reuse order, the reserve kept by the
// reserver thread, flushing on a change of kind, and who deletes which
// frame when.
#include "pool/frame_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "pool/counting_frame.h"
#include "pool/pool_test_util.h"
#include "qovaframekit/memory_limiter.h"

namespace {

using pooltest::filledFrame;
using pooltest::kFrameBytes;
using pooltest::kHeight;
using pooltest::kWidth;
using pooltest::waitForFreeFrames;
using qovaframekit::FramePoolOptions;
using qovaframekit::MemoryLimiter;
using qovaframekit::frametypes::FRAMETYPE;
using qovaframekit::frametypes::MONO8_TOPDOWN;

// A pool of factory-made frames under a counting limiter: a frame with a
// pixel buffer is alive exactly as long as the limiter carries its bytes.
class FramePoolTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (pool != nullptr) pool->destroy();
        EXPECT_EQ(limiter.getMemoryUsed(), 0u) << "a frame with a pixel buffer outlived the test";
    }

    MemoryLimiter limiter;
    FramePool* pool = createFramePool(&limiter);
};

TEST_F(FramePoolTest, FreshPoolCreatesFramesOwnedByItAndCannotReserveYet) {
    EXPECT_EQ(pool->getFreeFrameCount(), 0u);
    IFrame* frame = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getOwnerPool(), pool);
    EXPECT_EQ(frame->getMemoryLimiter(), &limiter);
    EXPECT_EQ(frame->getFrameType(), MONO8_TOPDOWN);
    EXPECT_FALSE(frame->hasData());

    // No frame has been kept, so the pool has no kind to reserve: a check
    // run right here, with a minimum of 2, makes nothing.
    pool->startReserver(2, 4);
    CheckListEvent(static_cast<QOVAFramePool*>(pool)).execute();
    EXPECT_EQ(pool->getFreeFrameCount(), 0u);

    EXPECT_EQ(pool->getFrame(static_cast<FRAMETYPE>(0x08000000), kWidth, kHeight), nullptr);
    frame->release();
}

TEST_F(FramePoolTest, FramesOfAPoolWithoutLimiterHaveNone) {
    FramePool* unlimited = createFramePool(nullptr);
    IFrame* frame = unlimited->getFrame(MONO8_TOPDOWN, 8, 8);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getMemoryLimiter(), nullptr);
    EXPECT_NE(frame->getData(), nullptr);
    frame->release();
    unlimited->destroy();
}

TEST_F(FramePoolTest, WithoutReserverAReturnedFrameIsDestroyed) {
    IFrame* frame = filledFrame(*pool, 7);
    ASSERT_TRUE(frame->hasData());
    EXPECT_EQ(limiter.getMemoryUsed(), kFrameBytes);
    frame->release();
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
    EXPECT_EQ(pool->getFreeFrameCount(), 0u);
}

TEST_F(FramePoolTest, ReuseIsLastInFirstOut) {
    pool->startReserver(0, 10);  // a reserve that neither grows nor trims
    std::vector<IFrame*> frames;
    for (unsigned char tag = 1; tag <= 3; ++tag) frames.push_back(filledFrame(*pool, tag));
    for (IFrame* frame : frames) frame->release();
    ASSERT_EQ(pool->getFreeFrameCount(), 3u);
    EXPECT_EQ(limiter.getMemoryUsed(), 3 * kFrameBytes);

    for (int expected = 2; expected >= 0; --expected) {
        IFrame* frame = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
        EXPECT_EQ(frame, frames[expected]);
        ASSERT_TRUE(frame->hasData());
        EXPECT_EQ(frame->getData()[0], expected + 1) << "kept frames keep their pixels";
        EXPECT_EQ(frame->getOwnerPool(), pool);
    }
    EXPECT_EQ(pool->getFreeFrameCount(), 0u);
    EXPECT_EQ(limiter.getMemoryUsed(), 3 * kFrameBytes) << "reuse allocates nothing";
    for (IFrame* frame : frames) {
        frame->addRef();
        frame->release();
    }
}

TEST_F(FramePoolTest, ReserverTopsUpWithTheKindOfTheFirstKeptFrame) {
    pool->startReserver(2, 4);
    IFrame* kept = filledFrame(*pool, 1);
    kept->release();  // kept: its kind becomes current, the reserver adds one
    ASSERT_EQ(waitForFreeFrames(*pool, 2), 2u);

    IFrame* reserved = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
    ASSERT_NE(reserved, nullptr);
    EXPECT_NE(reserved, kept) << "the reserved frame went to the front";
    EXPECT_FALSE(reserved->hasData()) << "reserved frames get their buffer on first use";
    EXPECT_EQ(reserved->getFrameType(), MONO8_TOPDOWN);
    EXPECT_EQ(reserved->getDims()->width, static_cast<std::uint32_t>(kWidth));
    EXPECT_EQ(reserved->getDims()->height, static_cast<std::uint32_t>(kHeight));
    EXPECT_EQ(reserved->getOwnerPool(), pool);
    EXPECT_EQ(reserved->getMemoryLimiter(), &limiter);
    EXPECT_EQ(limiter.getMemoryUsed(), kFrameBytes) << "only the kept frame has a buffer";

    // The handout is replaced, and the reserve settles at the minimum.
    EXPECT_EQ(waitForFreeFrames(*pool, 2), 2u);
    reserved->addRef();
    reserved->release();
}

TEST_F(FramePoolTest, ACheckTrimsTheNewestFramesAboveTheMaximum) {
    pool->startReserver(0, 10);
    std::vector<IFrame*> frames;
    for (unsigned char tag = 1; tag <= 6; ++tag) frames.push_back(filledFrame(*pool, tag));
    for (IFrame* frame : frames) frame->release();
    ASSERT_EQ(pool->getFreeFrameCount(), 6u);

    pool->startReserver(0, 4);  // already running: new bounds and one check
    ASSERT_EQ(waitForFreeFrames(*pool, 4), 4u);
    EXPECT_EQ(limiter.getMemoryUsed(), 4 * kFrameBytes);

    // Frames 6 and 5 (the front) are gone; 4, 3, 2, 1 are left in order.
    for (unsigned char expected = 4; expected >= 1; --expected) {
        IFrame* frame = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
        ASSERT_TRUE(frame->hasData());
        EXPECT_EQ(frame->getData()[0], expected);
        frames[expected - 1] = frame;
    }
    for (int i = 0; i < 4; ++i) {
        frames[i]->addRef();
        frames[i]->release();
    }
}

TEST_F(FramePoolTest, AKeptFrameOfAnotherSizeFlushesAndDetaches) {
    constexpr int kSmallWidth = 320;
    constexpr int kSmallHeight = 240;
    constexpr std::uint64_t kSmallBytes = std::uint64_t{kSmallWidth} * kSmallHeight;
    pool->startReserver(0, 10);
    IFrame* oldFree = filledFrame(*pool, 1);
    IFrame* oldInUse = filledFrame(*pool, 2);
    oldFree->release();
    ASSERT_EQ(pool->getFreeFrameCount(), 1u);

    // Another size: a new frame, the free frame and the current kind untouched.
    IFrame* small = filledFrame(*pool, 3, kSmallWidth, kSmallHeight);
    ASSERT_NE(small, oldFree);
    EXPECT_EQ(pool->getFreeFrameCount(), 1u);
    EXPECT_EQ(limiter.getMemoryUsed(), 2 * kFrameBytes + kSmallBytes);

    small->release();  // kept: the old free frame is deleted, the one in use detached
    EXPECT_EQ(pool->getFreeFrameCount(), 1u);
    EXPECT_EQ(limiter.getMemoryUsed(), kFrameBytes + kSmallBytes);
    EXPECT_EQ(oldInUse->getOwnerPool(), nullptr);
    EXPECT_EQ(oldInUse->getData()[0], 2) << "a detached frame stays usable";

    EXPECT_EQ(pool->getFrame(MONO8_TOPDOWN, kSmallWidth, kSmallHeight), small)
        << "the new size is current";
    oldInUse->release();  // detached: deletes itself instead of coming back
    EXPECT_EQ(limiter.getMemoryUsed(), kSmallBytes);
    EXPECT_EQ(pool->getFreeFrameCount(), 0u);
    small->addRef();
    small->release();
    EXPECT_EQ(pool->getFreeFrameCount(), 1u);
}

TEST_F(FramePoolTest, StopDeletesTheFreeFramesAndDetachesTheOnesInUse) {
    pool->startReserver(0, 10);
    std::vector<IFrame*> frames;
    for (unsigned char tag = 1; tag <= 3; ++tag) frames.push_back(filledFrame(*pool, tag));
    IFrame* inUse = filledFrame(*pool, 9);
    for (IFrame* frame : frames) frame->release();
    ASSERT_EQ(pool->getFreeFrameCount(), 3u);

    pool->stopReserver();
    EXPECT_EQ(pool->getFreeFrameCount(), 0u);
    EXPECT_EQ(limiter.getMemoryUsed(), kFrameBytes);
    EXPECT_EQ(inUse->getOwnerPool(), nullptr);
    inUse->release();
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);

    // The pool may be started again and keeps frames once more.
    pool->startReserver(0, 10);
    filledFrame(*pool, 4)->release();
    EXPECT_EQ(pool->getFreeFrameCount(), 1u);
}

TEST_F(FramePoolTest, FramesInUseOutliveTheirPool) {
    IFrame* frame = filledFrame(*pool, 5);
    pool->startReserver(1, 2);
    pool->destroy();
    pool = nullptr;
    EXPECT_EQ(frame->getOwnerPool(), nullptr);
    EXPECT_EQ(frame->getData()[kFrameBytes - 1], 5);
    EXPECT_EQ(limiter.getMemoryUsed(), kFrameBytes);
    frame->release();
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
}

TEST_F(FramePoolTest, ReturningNullDoesNothing) {
    pool->startReserver(0, 10);
    filledFrame(*pool, 1)->release();
    pool->returnFrame(nullptr);
    EXPECT_EQ(pool->getFreeFrameCount(), 1u);
}

TEST_F(FramePoolTest, AFrameDeletedByItsUserLeavesBothLists) {
    pool->startReserver(0, 10);
    IFrame* free = filledFrame(*pool, 1);
    IFrame* inUse = filledFrame(*pool, 2);
    free->release();
    ASSERT_EQ(pool->getFreeFrameCount(), 1u);

    delete inUse;
    delete free;
    EXPECT_EQ(pool->getFreeFrameCount(), 0u);
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
    // A flush that still knew either frame would touch freed memory here.
    pool->flush();
    pool->stopReserver();
}

TEST_F(FramePoolTest, AFrameRefusedItsBufferIsNotKept) {
    limiter.setMemoryLimit(kFrameBytes);
    pool->startReserver(0, 10);
    IFrame* first = filledFrame(*pool, 1);
    IFrame* refused = filledFrame(*pool, 2);
    ASSERT_TRUE(first->hasData());
    EXPECT_FALSE(refused->hasData());
    refused->release();
    EXPECT_EQ(pool->getFreeFrameCount(), 0u);
    first->release();
    EXPECT_EQ(pool->getFreeFrameCount(), 1u);
}

// However unbalanced its last holder left the count, a frame goes back to
// the pool, and out of it, at count 0: two new holders each add a
// reference, and only the second release returns the frame. A count kept
// at -1 (or 1) would return it on the first release (or never), and the
// pool would hand a frame still held to a third user.
enum class WayBack { ReleaseWithoutAddRef, RecycleWhileHeld };

void PrintTo(WayBack way, std::ostream* out) {
    *out << (way == WayBack::ReleaseWithoutAddRef ? "release without addRef"
                                                  : "recycle while held");
}

class FrameCountAtThePoolTest : public FramePoolTest,
                                public ::testing::WithParamInterface<WayBack> {};

TEST_P(FrameCountAtThePoolTest, AFrameComesBackAndGoesOutAtCountZero) {
    pool->startReserver(0, 10);  // keeps returns, makes nothing
    IFrame* frame = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
    ASSERT_NE(frame->getData(), nullptr);
    if (GetParam() == WayBack::ReleaseWithoutAddRef) {
        frame->release();  // count -1: recycled, as a release to 0 or below is
    } else {
        frame->addRef();
        frame->recycle();  // count 1, back in the pool all the same
    }
    ASSERT_EQ(pool->getFreeFrameCount(), 1u);

    IFrame* shared = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
    ASSERT_EQ(shared, frame);
    shared->addRef();  // first holder
    shared->addRef();  // second holder
    shared->release();
    EXPECT_EQ(pool->getFreeFrameCount(), 0u) << "returned while the second holder has it";
    IFrame* third = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
    EXPECT_NE(third, shared) << "a frame still held was handed out again";
    shared->release();
    EXPECT_EQ(pool->getFreeFrameCount(), 1u) << "the last release returns it";
    if (third != shared) third->release();
}

INSTANTIATE_TEST_SUITE_P(WaysBack, FrameCountAtThePoolTest,
                         ::testing::Values(WayBack::ReleaseWithoutAddRef,
                                           WayBack::RecycleWhileHeld),
                         [](const auto& info) {
                             return info.param == WayBack::ReleaseWithoutAddRef
                                        ? "ReleaseWithoutAddRef"
                                        : "RecycleWhileHeld";
                         });

// Frames without a pixel buffer are invisible to the limiter; the counting
// pool shows that they are destroyed too.
class CountingPoolTest : public ::testing::Test {
protected:
    void SetUp() override { CountingFrame::live = 0; }
    void TearDown() override {
        pool->destroy();
        EXPECT_EQ(CountingFrame::live.load(), 0) << "frames outlived the pool and their users";
        EXPECT_EQ(limiter.getMemoryUsed(), 0u);
    }

    MemoryLimiter limiter;
    FramePool* pool = new CountingPool(&limiter);
};

TEST_F(CountingPoolTest, AReservedFrameReturnedUnusedIsDestroyed) {
    pool->startReserver(2, 4);
    filledFrame(*pool, 1)->release();
    ASSERT_EQ(waitForFreeFrames(*pool, 2), 2u);
    IFrame* reserved = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
    ASSERT_FALSE(reserved->hasData());
    ASSERT_EQ(waitForFreeFrames(*pool, 2), 2u);  // the handout has been replaced
    const long liveBefore = CountingFrame::live.load();

    reserved->addRef();
    reserved->release();
    EXPECT_EQ(CountingFrame::live.load(), liveBefore - 1);
    EXPECT_EQ(pool->getFreeFrameCount(), 2u);
}

TEST_F(CountingPoolTest, StopAndDestroyDeleteEveryFreeFrame) {
    pool->startReserver(3, 5);
    filledFrame(*pool, 1)->release();
    ASSERT_EQ(waitForFreeFrames(*pool, 3), 3u);
    EXPECT_EQ(CountingFrame::live.load(), 3);
    pool->stopReserver();
    EXPECT_EQ(CountingFrame::live.load(), 0);

    // A flush keeps the current kind: restarted, the reserver refills at
    // once, without waiting for a kept frame.
    pool->startReserver(3, 5);
    ASSERT_EQ(waitForFreeFrames(*pool, 3), 3u);
    EXPECT_EQ(CountingFrame::live.load(), 3);
    // TearDown destroys the running pool and finds no frame left.
}

// A reserve of "as many as possible" is bounded by the limiter: the
// reserver adds frames while the limiter could still give every free frame
// without a buffer its buffer, and each of them then gets it.
TEST_F(CountingPoolTest, TheReserveStopsWhereTheLimiterCouldNoLongerFillIt) {
    constexpr std::uint64_t kRoom = 10;
    limiter.setMemoryLimit(kRoom * kFrameBytes);
    pool->startReserver(UINT64_MAX, UINT64_MAX);
    filledFrame(*pool, 1)->release();  // kept: one buffer charged, the kind current
    ASSERT_EQ(waitForFreeFrames(*pool, kRoom), kRoom);
    // Another check, run right here, adds nothing.
    const long made = CountingFrame::made.load();
    CheckListEvent(static_cast<QOVAFramePool*>(pool)).execute();
    EXPECT_EQ(CountingFrame::made.load(), made);
    EXPECT_EQ(pool->getFreeFrameCount(), kRoom);
    EXPECT_EQ(limiter.getMemoryUsed(), kFrameBytes);

    // Reserving no more, the pool hands out every frame it holds, and each
    // gets its buffer; a frame beyond them does not.
    pool->startReserver(0, UINT64_MAX);
    std::vector<IFrame*> frames;
    for (std::uint64_t i = 0; i < kRoom; ++i) {
        frames.push_back(pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight));
        EXPECT_NE(frames.back()->getData(), nullptr) << "frame " << i;
    }
    IFrame* beyond = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
    EXPECT_EQ(beyond->getData(), nullptr);
    frames.push_back(beyond);
    for (IFrame* frame : frames) frame->release();
    pool->stopReserver();  // returns, and leaves nothing behind
    EXPECT_EQ(CountingFrame::live.load(), 0);
}

// Reserved frames trimmed or handed out no longer count against the
// limiter: after a trim the reserve grows back to the same bound.
TEST_F(CountingPoolTest, TrimmedReservedFramesFreeTheirShareOfTheBudget) {
    constexpr std::uint64_t kRoom = 10;
    limiter.setMemoryLimit(kRoom * kFrameBytes);
    pool->startReserver(UINT64_MAX, UINT64_MAX);
    filledFrame(*pool, 1)->release();
    ASSERT_EQ(waitForFreeFrames(*pool, kRoom), kRoom);
    pool->startReserver(0, 2);  // trims all but the two newest
    ASSERT_EQ(waitForFreeFrames(*pool, 2), 2u);
    IFrame* handedOut = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
    ASSERT_FALSE(handedOut->hasData());
    handedOut->release();  // unused: destroyed
    pool->startReserver(UINT64_MAX, UINT64_MAX);
    EXPECT_EQ(waitForFreeFrames(*pool, kRoom), kRoom);
}

// Without a limiter a reserve of UINT64_MAX frames grows as long as it
// runs; a stop still ends it between two frames.
TEST(UnboundedReserve, AStopEndsItBetweenTwoFrames) {
    CountingFrame::live = 0;
    auto* pool = new CountingPool(nullptr);
    pool->startReserver(UINT64_MAX, UINT64_MAX);
    filledFrame(*pool, 1, 4, 4)->release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pool->getFreeFrameCount() < 1000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(pool->getFreeFrameCount(), 1000u);
    pool->stopReserver();
    EXPECT_EQ(CountingFrame::live.load(), 0);
    EXPECT_EQ(pool->getFreeFrameCount(), 0u);
    pool->destroy();
}

// Whichever thread drops a frame's last reference reads its owner pool and
// calls returnFrame while another thread may flush or stop the pool. The
// hook runs that other thread's act in the window after returnFrame's
// first look: the frame, detached meanwhile, must be deleted, not kept
// without an owner (it would later delete itself and leave a dangling
// entry in the in-use list).
enum class Interloper { Flush, Stop, KindChange };

void PrintTo(Interloper who, std::ostream* out) {
    *out << (who == Interloper::Flush ? "flush" : who == Interloper::Stop ? "stop" : "kind change");
}

class FrameComingBackTest : public CountingPoolTest,
                            public ::testing::WithParamInterface<Interloper> {};

TEST_P(FrameComingBackTest, AFrameDetachedOnItsWayBackIsDeleted) {
    pool->startReserver(0, 10);
    auto* frame = static_cast<CountingFrame*>(filledFrame(*pool, 1));
    IFrame* other = nullptr;
    switch (GetParam()) {
        case Interloper::Flush:
            frame->beforeKindRead = [&] { pool->flush(); };
            break;
        case Interloper::Stop:
            frame->beforeKindRead = [&] { pool->stopReserver(); };
            break;
        case Interloper::KindChange:
            // A frame of another size comes back first: its kind becomes
            // current, and the flush it causes detaches `frame`.
            filledFrame(*pool, 2)->release();  // something free to flush
            other = filledFrame(*pool, 3, 16, 16);
            frame->beforeKindRead = [&] { other->release(); };
            break;
    }
    frame->release();
    EXPECT_EQ(CountingFrame::live.load(), GetParam() == Interloper::KindChange ? 1 : 0);
    EXPECT_EQ(pool->getFreeFrameCount(), GetParam() == Interloper::KindChange ? 1u : 0u);

    // Nothing dangles: reuse and flush again (AddressSanitizer would see a
    // stale entry here).
    pool->startReserver(0, 10);
    IFrame* next = filledFrame(*pool, 4);
    EXPECT_EQ(next->getOwnerPool(), pool) << "a frame handed out belongs to the pool";
    next->release();
    pool->flush();
    EXPECT_EQ(CountingFrame::live.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Interlopers, FrameComingBackTest,
                         ::testing::Values(Interloper::Flush, Interloper::Stop,
                                           Interloper::KindChange),
                         [](const auto& info) {
                             return info.param == Interloper::Flush  ? "Flush"
                                    : info.param == Interloper::Stop ? "Stop"
                                                                     : "KindChange";
                         });

// Polls `done` until it holds or ten seconds pass; the last answer.
template <typename Done>
bool waitUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// Counts the free-count reads made off the thread that created the pool:
// every check the reserver runs makes at least one.
class ReserverWatchPool : public CountingPool {
public:
    using CountingPool::CountingPool;

    std::atomic<long> readsOffThread{0};
    // Runs once, on the reserver's thread, right after a check has read the
    // count: it stands for another thread acting on the pool at that moment.
    std::function<void()> afterReserverRead;

    std::uint64_t getFreeFrameCount() override {
        const std::uint64_t count = CountingPool::getFreeFrameCount();
        if (std::this_thread::get_id() != owner_) {
            // Taken before the count goes up: a test that waits for the
            // count may then set the next hook.
            auto hook = std::exchange(afterReserverRead, nullptr);
            ++readsOffThread;
            if (hook) hook();
        }
        return count;
    }

private:
    const std::thread::id owner_ = std::this_thread::get_id();
};

// getFrame and a kept return that leave the count within the bounds have
// nothing for the reserver to do, and do not wake it.
TEST_F(CountingPoolTest, ACycleWithinTheBoundsRunsNoCheck) {
    pool->destroy();
    auto* watched = new ReserverWatchPool(&limiter);
    pool = watched;
    pool->startReserver(2, 4);
    filledFrame(*pool, 1)->release();  // kept; the reserver adds one
    ASSERT_EQ(waitForFreeFrames(*pool, 2), 2u);
    pool->startReserver(1, 4);  // one check, which finds 2 within the bounds

    constexpr long kCycles = 100;
    for (long i = 0; i < kCycles; ++i) filledFrame(*pool, 2)->release();  // 2, 1, 2 free

    // Checks run in the order posted: once this one has topped the reserve
    // up, any check the cycles posted has run before it.
    pool->startReserver(3, 4);
    ASSERT_EQ(waitForFreeFrames(*pool, 3), 3u);
    EXPECT_LT(watched->readsOffThread.load(), kCycles)
        << "checks were posted for counts within the bounds";
}

// A frame that comes back while the reserver fills up can find the count
// within the bounds and post no check; the reserve then ends one above the
// maximum. The reserver looks again and trims the newest frame, as that
// return's own check would have.
TEST_F(CountingPoolTest, AReturnDuringAReserveIsTrimmedAfterIt) {
    pool->destroy();
    auto* watched = new ReserverWatchPool(&limiter);
    pool = watched;
    pool->startReserver(0, 10);  // keeps returns, makes nothing
    // A check reads the bounds before the count: once this one has read
    // the count, it is done, and the reserve below is the only check.
    ASSERT_TRUE(waitUntil([&] { return watched->readsOffThread.load() >= 1; }));
    IFrame* held = filledFrame(*pool, 1);
    IFrame* other = filledFrame(*pool, 2);
    other->release();  // kept: its kind is current
    ASSERT_EQ(pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight), other);
    other->addRef();  // none free now

    // Of the two reserved frames, the second brings `held` back just before
    // it goes in itself: 1 free, then 2 (within the bounds), then 3.
    std::atomic<int> made{0};
    CountingFrame* second = nullptr;
    watched->onMade = [&](CountingFrame& frame) {
        if (++made != 2) return;
        second = &frame;
        frame.beforeKindRead = [held] { held->release(); };
    };
    pool->startReserver(2, 2);
    ASSERT_TRUE(waitUntil([&] { return made.load() == 2 && CountingFrame::live.load() == 3; }))
        << "the reserve was left above the maximum";
    EXPECT_EQ(pool->getFreeFrameCount(), 2u);
    IFrame* front = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
    EXPECT_EQ(front, held) << "the newest frame, the second reserved one, went";
    EXPECT_NE(front, second);
    front->addRef();
    front->release();
    other->release();
}

// A frame that comes back between the check's count and its reserve
// counts towards the minimum: the reserve makes one frame, not two.
TEST_F(CountingPoolTest, AReserveStopsAtTheMinimumWhenFramesCameBackMeanwhile) {
    pool->destroy();
    auto* watched = new ReserverWatchPool(&limiter);
    pool = watched;
    pool->startReserver(0, 10);
    ASSERT_TRUE(waitUntil([&] { return watched->readsOffThread.load() >= 1; }));
    IFrame* held = filledFrame(*pool, 1);
    IFrame* other = filledFrame(*pool, 2);
    other->release();  // kept: its kind is current
    ASSERT_EQ(pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight), other);
    other->addRef();  // none free now

    watched->afterReserverRead = [held] { held->release(); };
    const long made = CountingFrame::made.load();
    const long reads = watched->readsOffThread.load();
    pool->startReserver(2, 4);  // counts 0, then `held` is back
    // This check reads the count before its move and after it; `held`,
    // back to 1 free, posts another check, which reads it once more.
    ASSERT_TRUE(waitUntil([&] { return watched->readsOffThread.load() == reads + 3; }));
    EXPECT_EQ(CountingFrame::made.load(), made + 1);
    EXPECT_EQ(pool->getFreeFrameCount(), 2u);
    other->release();
}

// The same on the other side: a frame taken between the check's count and
// its trim leaves the count within the bounds and posts nothing, and the
// trim then leaves one below the minimum. The reserver tops up again.
TEST_F(CountingPoolTest, AFrameTakenBeforeATrimIsReplacedAfterIt) {
    pool->destroy();
    auto* watched = new ReserverWatchPool(&limiter);
    pool = watched;
    pool->startReserver(0, 10);
    ASSERT_TRUE(waitUntil([&] { return watched->readsOffThread.load() >= 1; }));
    std::vector<IFrame*> frames;
    for (unsigned char tag = 1; tag <= 3; ++tag) frames.push_back(filledFrame(*pool, tag));
    for (IFrame* frame : frames) frame->release();
    ASSERT_EQ(pool->getFreeFrameCount(), 3u);

    IFrame* taken = nullptr;
    watched->afterReserverRead = [&] { taken = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight); };
    const long made = CountingFrame::made.load();
    pool->startReserver(2, 2);  // counts 3, then 2 after the hook, trims one
    ASSERT_TRUE(waitUntil([&] { return CountingFrame::made.load() == made + 1; }))
        << "the trim was left below the minimum";
    EXPECT_EQ(waitForFreeFrames(*pool, 2), 2u);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken, frames[2]) << "the hook took the front frame";
    taken->addRef();
    taken->release();
}

// Grants the first `grants` asks for the limit, then refuses every buffer.
class RationedLimiter : public MemoryLimiter {
public:
    mutable std::atomic<long> grants{1000};

    std::uint64_t getMemoryLimit() const override {
        return grants.fetch_sub(1) > 0 ? MemoryLimiter::getMemoryLimit() : 0;
    }
};

// A pool whose reserver gives every frame it makes its pixel buffer.
class BufferedReserveTest : public ::testing::Test {
protected:
    void SetUp() override { CountingFrame::live = 0; }
    void TearDown() override {
        if (pool != nullptr) pool->destroy();
        EXPECT_EQ(CountingFrame::live.load(), 0) << "frames outlived the pool and their users";
        EXPECT_EQ(limiter.getMemoryUsed(), 0u) << "a buffer was not credited back";
    }

    CountingPool* makePool() {
        FramePoolOptions options;
        options.reserveWithBuffers = true;
        auto* made = new CountingPool(&limiter, options);
        pool = made;
        return made;
    }

    RationedLimiter limiter;
    FramePool* pool = nullptr;
};

TEST_F(BufferedReserveTest, ReservedFramesAreHandedOutWithTheirBuffersCharged) {
    makePool();
    pool->startReserver(3, 5);
    filledFrame(*pool, 1)->release();  // kept; the reserver adds two
    ASSERT_EQ(waitForFreeFrames(*pool, 3), 3u);
    EXPECT_EQ(limiter.getMemoryUsed(), 3 * kFrameBytes);
    EXPECT_EQ(CountingFrame::live.load(), 3);
    pool->startReserver(0, 5);  // no more reserving

    std::vector<IFrame*> frames;
    for (int i = 0; i < 3; ++i) {
        IFrame* frame = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
        ASSERT_NE(frame, nullptr);
        frame->addRef();
        EXPECT_TRUE(frame->hasData()) << "frame " << i;
        EXPECT_NE(frame->getData(), nullptr);
        frames.push_back(frame);
    }
    EXPECT_EQ(frames.back()->getData()[0], 1) << "the kept frame comes last";
    EXPECT_EQ(limiter.getMemoryUsed(), 3 * kFrameBytes) << "the first getData charged again";

    // A reserved frame that comes back unused has its buffer, and is kept.
    frames.front()->release();
    EXPECT_EQ(pool->getFreeFrameCount(), 1u);
    EXPECT_EQ(CountingFrame::live.load(), 3);
    frames[1]->release();
    frames[2]->release();
}

// Trimming, flush and stop delete reserved frames with their buffers.
TEST_F(BufferedReserveTest, TrimFlushAndStopCreditEveryBuffer) {
    makePool();
    pool->startReserver(4, 4);
    filledFrame(*pool, 1)->release();
    ASSERT_EQ(waitForFreeFrames(*pool, 4), 4u);
    EXPECT_EQ(limiter.getMemoryUsed(), 4 * kFrameBytes);

    pool->startReserver(0, 1);
    ASSERT_EQ(waitForFreeFrames(*pool, 1), 1u);
    EXPECT_EQ(limiter.getMemoryUsed(), kFrameBytes);
    EXPECT_EQ(CountingFrame::live.load(), 1);

    pool->startReserver(3, 3);
    ASSERT_EQ(waitForFreeFrames(*pool, 3), 3u);
    pool->startReserver(0, 3);  // so that no refill races the flush
    IFrame* inUse = filledFrame(*pool, 2);
    pool->flush();
    EXPECT_EQ(limiter.getMemoryUsed(), kFrameBytes) << "only the frame in use is left";
    inUse->release();  // detached: deletes itself
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);

    pool->startReserver(3, 3);  // the kind survives the flush
    ASSERT_EQ(waitForFreeFrames(*pool, 3), 3u);
    EXPECT_EQ(limiter.getMemoryUsed(), 3 * kFrameBytes);
    pool->stopReserver();
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
    EXPECT_EQ(CountingFrame::live.load(), 0);

    pool->startReserver(2, 2);
    ASSERT_EQ(waitForFreeFrames(*pool, 2), 2u);
    // TearDown destroys the running pool and finds every buffer credited.
}

// Under a budget the reserve stops at the last buffer that fits; no frame
// without one is kept.
TEST_F(BufferedReserveTest, TheReserveStopsAtTheLastBufferTheLimiterGives) {
    makePool();
    limiter.setMemoryLimit(4 * kFrameBytes);
    pool->startReserver(10, 10);
    filledFrame(*pool, 1)->release();
    ASSERT_EQ(waitForFreeFrames(*pool, 4), 4u);
    EXPECT_EQ(limiter.getMemoryUsed(), 4 * kFrameBytes);
    pool->startReserver(10, 10);  // one more check, which adds nothing
    pool->startReserver(0, 10);
    std::vector<IFrame*> frames;
    for (int i = 0; i < 4; ++i) {
        frames.push_back(pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight));
        EXPECT_TRUE(frames.back()->hasData()) << "frame " << i;
    }
    EXPECT_EQ(CountingFrame::live.load(), 4);
    for (IFrame* frame : frames) {
        frame->addRef();
        frame->release();
    }
}

// The limiter lets the reserver make a frame, then refuses its buffer: the
// bare frame goes, and the reserve ends there.
TEST_F(BufferedReserveTest, ABufferRefusedEndsTheReserveAndLeavesNoBareFrame) {
    CountingPool* counting = makePool();
    pool->startReserver(0, 5);
    filledFrame(*pool, 1)->release();
    ASSERT_EQ(pool->getFreeFrameCount(), 1u);

    std::atomic<int> made{0};
    counting->onMade = [&](CountingFrame&) { ++made; };
    limiter.grants = 1;  // the reserver's own look passes, the frame's is refused
    pool->startReserver(3, 5);
    ASSERT_TRUE(waitUntil([&] { return made.load() == 1 && CountingFrame::live.load() == 1; }));
    EXPECT_EQ(pool->getFreeFrameCount(), 1u);
    EXPECT_EQ(limiter.getMemoryUsed(), kFrameBytes);

    limiter.grants = 1000;
    IFrame* kept = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);  // a check: it refills
    ASSERT_TRUE(kept->hasData());
    EXPECT_EQ(kept->getData()[0], 1);
    EXPECT_EQ(waitForFreeFrames(*pool, 3), 3u);
    EXPECT_EQ(limiter.getMemoryUsed(), 4 * kFrameBytes);
    kept->addRef();
    kept->release();
}

// The default stays as it was: reserved frames have no buffer (also through
// the options).
TEST(FramePoolOptionsDefault, ReservesFramesWithoutBuffers) {
    MemoryLimiter limiter;
    FramePool* pool = createFramePool(&limiter, FramePoolOptions{});
    pool->startReserver(2, 2);
    filledFrame(*pool, 1)->release();
    ASSERT_EQ(waitForFreeFrames(*pool, 2), 2u);
    EXPECT_EQ(limiter.getMemoryUsed(), kFrameBytes);
    IFrame* reserved = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
    EXPECT_FALSE(reserved->hasData());
    reserved->release();
    pool->destroy();
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
}

TEST(FramePoolOptionsBuffered, FactoryFramesComeWithBuffers) {
    MemoryLimiter limiter;
    FramePoolOptions options;
    options.reserveWithBuffers = true;
    FramePool* pool = createFramePool(&limiter, options);
    pool->startReserver(2, 2);
    filledFrame(*pool, 1)->release();
    ASSERT_EQ(waitForFreeFrames(*pool, 2), 2u);
    EXPECT_EQ(limiter.getMemoryUsed(), 2 * kFrameBytes);
    IFrame* reserved = pool->getFrame(MONO8_TOPDOWN, kWidth, kHeight);
    EXPECT_TRUE(reserved->hasData());
    EXPECT_EQ(reserved->getMemoryLimiter(), &limiter);
    reserved->addRef();
    reserved->release();
    pool->destroy();
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
}

}  // namespace
