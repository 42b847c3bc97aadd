// Many threads getting, filling, sharing and releasing pooled frames while
// the reserver keeps bounds (2, 6), a limiter refuses some buffers, the
// kind changes now and then (flushing and detaching frames in use) and a
// control thread stops and restarts the reserver. Run it under
// ThreadSanitizer and AddressSanitizer: the hand-over of a frame between
// its last release and a concurrent flush is what it is for.
//
// QFK_POOL_SOAK=<n> multiplies the cycles for a longer soak.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "pool/counting_frame.h"
#include "pool/frame_pool.h"
#include "qovaframekit/memory_limiter.h"

namespace {

using qovaframekit::MemoryLimiter;
using qovaframekit::frametypes::MONO8_TOPDOWN;

constexpr int kThreads = 8;
constexpr int kCycles = 20000;
constexpr int kRestarts = 300;
// The usual kind, and every 61st frame of another one.
constexpr int kWidth = 32, kHeight = 24;
constexpr int kOtherWidth = 24, kOtherHeight = 16;
// Room for about twelve usual buffers: with up to six kept and two or more
// in use per thread, some buffers are refused.
constexpr std::uint64_t kLimit = 12 * kWidth * kHeight;

int soakFactor() {
    const char* soak = std::getenv("QFK_POOL_SOAK");
    const int factor = soak != nullptr ? std::atoi(soak) : 1;
    return factor > 0 ? factor : 1;
}

// A frame handed to another thread with the tag its sender wrote into it
// (0: it got no buffer).
struct Parcel {
    IFrame* frame;
    std::uint64_t tag;
};

struct Inbox {
    std::mutex mutex;
    std::vector<Parcel> parcels;

    std::vector<Parcel> takeAll() {
        std::lock_guard<std::mutex> guard(mutex);
        return std::move(parcels);
    }
};

struct Tally {
    std::atomic<long> nullFrames{0};
    std::atomic<long> wrongSize{0};
    std::atomic<long> refused{0};
    std::atomic<long> reusedWithData{0};
    std::atomic<long> corrupted{0};
    std::atomic<long> progress{0};
};

// Checks what the sender wrote and drops the parcel's reference.
void receive(const Parcel& parcel, Tally& tally) {
    IFrame* frame = parcel.frame;
    if (parcel.tag == 0) {
        if (frame->hasData()) ++tally.corrupted;
    } else {
        std::uint64_t seen = 0;
        if (!frame->hasData()) {
            ++tally.corrupted;
        } else {
            std::memcpy(&seen, frame->getData(), sizeof seen);
            if (seen != parcel.tag) ++tally.corrupted;
        }
    }
    frame->release();
}

void work(FramePool& pool, int self, int cycles, std::vector<std::unique_ptr<Inbox>>& inboxes,
          Tally& tally) {
    Inbox& neighbour = *inboxes[(self + 1) % kThreads];
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const bool other = (cycle + self) % 61 == 0;
        const int width = other ? kOtherWidth : kWidth;
        const int height = other ? kOtherHeight : kHeight;
        IFrame* frame = pool.getFrame(MONO8_TOPDOWN, width, height);
        if (frame == nullptr) {
            ++tally.nullFrames;
            continue;
        }
        if (frame->getDims()->width != static_cast<std::uint32_t>(width) ||
            frame->getDims()->height != static_cast<std::uint32_t>(height))
            ++tally.wrongSize;
        frame->addRef();
        if (frame->hasData()) ++tally.reusedWithData;

        // The tag names this thread and cycle: a frame handed out twice at
        // once would show another tag to its receiver.
        std::uint64_t tag = 0;
        if (unsigned char* data = frame->getData()) {
            tag = (static_cast<std::uint64_t>(self + 1) << 32) | static_cast<std::uint32_t>(cycle);
            std::memcpy(data, &tag, sizeof tag);
        } else {
            ++tally.refused;
        }

        frame->addRef();  // the neighbour's reference
        {
            std::lock_guard<std::mutex> guard(neighbour.mutex);
            neighbour.parcels.push_back({frame, tag});
        }
        frame->release();  // this thread's; the last of the two recycles
        for (const Parcel& parcel : inboxes[self]->takeAll()) receive(parcel, tally);
        ++tally.progress;
    }
}

enum class PoolKind { Counting, Factory };

// Which frames, and whether the reserver gives them their buffers.
struct StressCase {
    PoolKind kind;
    bool reserveWithBuffers;
};

void PrintTo(const StressCase& run, std::ostream* out) {
    *out << (run.kind == PoolKind::Counting ? "counting frames" : "factory frames")
         << (run.reserveWithBuffers ? ", reserved with buffers" : "");
}

class FramePoolStressTest : public ::testing::TestWithParam<StressCase> {};

TEST_P(FramePoolStressTest, ThreadsSharingFramesWhileTheReserverRestarts) {
    CountingFrame::live = 0;
    MemoryLimiter limiter(0, kLimit);
    qovaframekit::FramePoolOptions options;
    options.reserveWithBuffers = GetParam().reserveWithBuffers;
    FramePool* pool = GetParam().kind == PoolKind::Counting
                          ? static_cast<FramePool*>(new CountingPool(&limiter, options))
                          : createFramePool(&limiter, options);
    pool->startReserver(2, 6);

    const int cycles = kCycles * soakFactor();
    const long total = static_cast<long>(cycles) * kThreads;
    std::vector<std::unique_ptr<Inbox>> inboxes;
    for (int i = 0; i < kThreads; ++i) inboxes.push_back(std::make_unique<Inbox>());
    Tally tally;

    // Restarts spread evenly over the work: restart k waits until k/300 of
    // all cycles are done.
    std::thread control([&] {
        for (int restart = 1; restart <= kRestarts; ++restart) {
            while (tally.progress.load() < total * restart / kRestarts)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            pool->stopReserver();
            pool->startReserver(2, 6);
        }
    });
    std::vector<std::thread> workers;
    for (int self = 0; self < kThreads; ++self)
        workers.emplace_back(work, std::ref(*pool), self, cycles, std::ref(inboxes),
                             std::ref(tally));
    for (std::thread& worker : workers) worker.join();
    control.join();
    for (auto& inbox : inboxes)
        for (const Parcel& parcel : inbox->takeAll()) receive(parcel, tally);

    EXPECT_EQ(tally.nullFrames.load(), 0);
    EXPECT_EQ(tally.wrongSize.load(), 0);
    EXPECT_EQ(tally.corrupted.load(), 0) << "a frame was handed out while still in use";
    // The run covered refusals by the limiter. How often a kept frame (one
    // with a buffer) is handed out again depends on how the reserver's new
    // frames interleave with returns, which the scheduler decides: on two
    // cores it can be never. LIFO reuse of kept frames is shown
    // deterministically by the pool's own tests; here it is only reported.
    EXPECT_GT(tally.refused.load(), 0);
    RecordProperty("reused_with_data", static_cast<int>(tally.reusedWithData.load()));

    pool->destroy();
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
    if (GetParam().kind == PoolKind::Counting) {
        EXPECT_EQ(CountingFrame::live.load(), 0) << "frames outlived the pool and their users";
        EXPECT_GT(CountingFrame::made.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pools, FramePoolStressTest,
    ::testing::Values(StressCase{PoolKind::Counting, false}, StressCase{PoolKind::Factory, false},
                      StressCase{PoolKind::Counting, true}, StressCase{PoolKind::Factory, true}),
    [](const auto& info) {
        return std::string(info.param.kind == PoolKind::Counting ? "CountingFrames"
                                                                 : "FactoryFrames") +
               (info.param.reserveWithBuffers ? "ReservedWithBuffers" : "");
    });

}  // namespace
