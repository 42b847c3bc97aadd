// Frames and pools shared across threads: reference counts, pool traffic
// with the reserver started and stopped under it, pools made and destroyed
// while frames are released, and concurrent deliveries. Counts are full in
// the plain build; sanitizer builds scale them down (same structure) unless
// QFK_SWEEP_FULL=1.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pool/counting_frame.h"
#include "qovaframekit/frame.h"
#include "qovaframekit/memory_limiter.h"
#include "support/vector_allocator.h"

namespace fts = qovaframekit::frametypes;
namespace cs = qovaframekit::colorspaces;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Only the exact text "1" in the variable restores the full count; "0", "yes" or an empty value
// leaves a sanitizer build scaled. The division drops any remainder, so a divisor above full would
// give 0 and the loops would do nothing.
long scaled(long full, long divisor) {
    const char* env = std::getenv("QFK_SWEEP_FULL");
    if (!kSanitized || (env != nullptr && std::string(env) == "1")) return full;
    return full / divisor;
}

// Counts each frame's recycling; a frame owned by it reports here on its
// last release and is deleted.
class RecycleCounter final : public FramePool {
public:
    // One counter per frame, indexed by timestamp. They are atomic because returnFrame runs on
    // whichever thread drops the last reference. Atomics cannot be moved, so the vector takes its
    // size in the constructor and never grows.
    std::vector<std::atomic<int>> recycled;
    explicit RecycleCounter(std::size_t n) : recycled(n) {}
    // This pool hands out no frames: the test makes them with frameFactory and attaches them with
    // setOwnerPool.
    IFrame* getFrame(fts::FRAMETYPE, int, int) override { return nullptr; }
    void returnFrame(IFrame* frame) override {
        // The timestamp serves as the index, without a bounds check, so it must be set below the
        // counter's size before the frame can come back. It has to be read before the delete.
        recycled[static_cast<std::size_t>(frame->getTimestamp())].fetch_add(1);
        delete frame;
    }
    void removeFrame(IFrame*) override {}
    std::uint64_t getFreeFrameCount() override { return 0; }
    void flush() override {}
    void startReserver(std::uint64_t, std::uint64_t) override {}
    void stopReserver() override {}
    void destroy() override {}
};

TEST(Threads, ReferenceCountsRecycleEachFrameExactlyOnce) {
    constexpr int kThreads = 10, kFrames = 3;
    // 100000 pairs for each thread in the plain build, 5000 in a scaled one.
    const long pairs = scaled(100000, 20);
    for (int round = 0; round < 3; ++round) {
        // Declared ahead of the frames and threads because each frame keeps its address until the
        // last release.
        RecycleCounter counter(kFrames);
        std::vector<IFrame*> frames;
        for (int i = 0; i < kFrames; ++i) {
            IFrame* frame = frameFactory(fts::MONO8_TOPDOWN, 4, 4);
            frame->setTimestamp(i);
            frame->setOwnerPool(&counter);
            // Without it a worker's release could bring the count to zero and delete a frame that
            // other workers still reach through the shared vector.
            frame->addRef();  // the test's own reference, dropped last
            frames.push_back(frame);
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (long k = 0; k < pairs; ++k) {
                    // The offset t spreads the threads out while all of them visit all frames:
                    // thread 0 goes 0, 1, 2 and thread 1 goes 1, 2, 0, so ten threads keep
                    // colliding on three counts.
                    IFrame* frame = frames[static_cast<std::size_t>((t + k) % kFrames)];
                    frame->addRef();
                    frame->release();
                }
            });
        for (auto& thread : threads) thread.join();
        // The test still holds one reference to each frame, so any recycling by now means a count
        // was lost under contention.
        for (int i = 0; i < kFrames; ++i) EXPECT_EQ(counter.recycled[i].load(), 0);
        // The last references go on other threads at once.
        std::vector<std::thread> last;
        // The pointer is captured by value, as the loop variable is gone by the time the thread
        // may run.
        for (IFrame* frame : frames) last.emplace_back([frame] { frame->release(); });
        for (auto& thread : last) thread.join();
        // 0 would be a frame that never came back, 2 one that was returned twice.
        for (int i = 0; i < kFrames; ++i) EXPECT_EQ(counter.recycled[i].load(), 1) << i;
    }
}

// Frames handed from the thread that got them to another that releases
// them.
class Exchange {
public:
    // The caller's reference travels with the pointer; whoever takes the frame has to release it.
    void put(IFrame* frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(frame);
    }
    // Oldest frame first. An empty queue gives null at once instead of waiting, so a worker that
    // finds nothing just moves on to its next operation.
    IFrame* take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (frames_.empty()) return nullptr;
        IFrame* frame = frames_.front();
        frames_.pop_front();
        return frame;
    }

private:
    std::mutex mutex_;
    std::deque<IFrame*> frames_;
};

struct PoolCase {
    std::uint64_t minimum, maximum;
    // A cap of 0 is not the same as none: 0 still builds a limiter, with a budget of 0 bytes,
    // while none hands the pool a null pointer.
    std::optional<int> capFrames;  // limiter budget in frames; none: no limiter
};

class PoolTraffic : public ::testing::TestWithParam<PoolCase> {};

TEST_P(PoolTraffic, FramesMadeEqualFramesGoneAndTheLimiterReadsZero) {
    const PoolCase c = GetParam();
    constexpr int kThreads = 16, kWidth = 32, kHeight = 8;
    const long operations = scaled(100000, 200);
    // The count of frames made runs on across the test cases, so only its growth from here says
    // that this case made any.
    const long madeBefore = CountingFrame::made.load();
    std::optional<qovaframekit::MemoryLimiter> limiter;
    // A frame is 32 x 8 one-byte pixels, 256 bytes, so a cap of 4 frames is 1024 bytes.
    if (c.capFrames) limiter.emplace(0, std::uint64_t(*c.capFrames) * kWidth * kHeight);
    auto* pool = new CountingPool(limiter ? &*limiter : nullptr);
    Exchange exchange;
    std::atomic<bool> done{false};
    // Each pass both starts and stops the reserver, and the flag is read only between passes, so
    // the loop always ends with a stop as its last call.
    std::thread control([&] {
        while (!done.load()) {
            pool->startReserver(c.minimum, c.maximum);
            std::this_thread::yield();
            pool->stopReserver();
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Seeding by thread number repeats each thread's choices from run to run; how the
            // threads interleave still varies.
            std::minstd_rand rng(static_cast<unsigned>(t));
            for (long k = 0; k < operations; ++k) {
                if (rng() % 2) {
                    IFrame* frame = pool->getFrame(fts::MONO8_TOPDOWN, kWidth, kHeight);
                    // A frame is expected even under a cap of 0. A failed assertion here returns
                    // from the lambda, ending only this thread's work.
                    ASSERT_NE(frame, nullptr);
                    frame->addRef();
                    // The data pointer may be null when the budget is spent, and the frame is
                    // passed on all the same. The index wraps at 256, the size of the frame.
                    if (unsigned char* data = frame->getData()) data[k % (kWidth * kHeight)] = 1;
                    exchange.put(frame);
                } else if (IFrame* frame = exchange.take()) {
                    frame->release();
                }
            }
        });
    for (auto& thread : threads) thread.join();
    // Set only after the workers are joined, so the reserver keeps switching for the whole of the
    // traffic. The control thread must then end before destroy, since it uses the pool.
    done = true;
    control.join();
    while (IFrame* frame = exchange.take()) frame->release();
    pool->destroy();
    EXPECT_EQ(CountingFrame::live.load(), 0);
    EXPECT_GT(CountingFrame::made.load(), madeBefore);
    if (limiter) {
        EXPECT_EQ(limiter->getMemoryUsed(), 0u);
    }
}

// The bounds 0/0, 1/1 and 4/16 each run with and without a limiter; 16/16 runs with caps of 4 and
// 0 frames.
INSTANTIATE_TEST_SUITE_P(BoundsAndCaps, PoolTraffic,
                         ::testing::Values(PoolCase{0, 0, std::nullopt}, PoolCase{1, 1, 0},
                                           PoolCase{4, 16, 1}, PoolCase{16, 16, 4},
                                           PoolCase{0, 0, 4}, PoolCase{1, 1, std::nullopt},
                                           PoolCase{4, 16, std::nullopt}, PoolCase{16, 16, 0}));

// Pools made and destroyed over and over while other threads release the
// pool's frames, the last of them while the reserver trims the surplus
// (maximum 0 keeps nothing it is given).
TEST(Threads, PoolCyclesWhileFramesAreReleasedElsewhere) {
    const long cycles = scaled(10000, 100);
    // One limiter serves all cycles, so bytes left behind by any single pool still show in the
    // final check.
    qovaframekit::MemoryLimiter limiter;
    for (long cycle = 0; cycle < cycles; ++cycle) {
        auto* pool = new CountingPool(&limiter);
        // The remainders run through six pairs: 0/0, 1/1, 2/0, 0/1, 1/0, 2/1. Two of them put the
        // minimum above the maximum. The reserver is not stopped before destroy.
        pool->startReserver(cycle % 3, cycle % 2);
        std::vector<IFrame*> frames;
        for (int i = 0; i < 4; ++i) {
            IFrame* frame = pool->getFrame(fts::MONO8_TOPDOWN, 8, 4);
            frame->addRef();
            frame->getData();
            frames.push_back(frame);
        }
        // The two threads use separate elements of a vector that no longer changes, so it needs no
        // lock.
        std::thread a([&] {
            frames[0]->release();
            frames[1]->release();
        });
        std::thread b([&] {
            frames[2]->release();
            frames[3]->release();
        });
        a.join();
        b.join();
        pool->destroy();
    }
    EXPECT_EQ(CountingFrame::live.load(), 0);
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
}

// Deliveries on different frames at once (the Bayer ones run the
// scheduler's tasks) give the bytes of a delivery made alone.
TEST(Threads, ConcurrentDeliveriesMatchSingleThreaded) {
    struct Job {
        fts::FRAMETYPE type;
        int mask;
        int alignment;
    };
    const Job jobs[] = {
        {fts::BAYER8_GRBG, cs::CS_RGB, 0},          {fts::BAYER16_RGGB, cs::CS_RGB, 0},
        {fts::MONO8_TOPDOWN, cs::CS_BAYER, 1},      {fts::MONO16_LE_TOPDOWN, cs::CS_BAYER, 2},
        {fts::RGB24_RGB8, cs::CS_YCBCR, 0},         {fts::YUVPACKED_YUYV, cs::CS_RGB, 0},
        {fts::YUVPLANAR_I420, cs::CS_GRAYSCALE, 0}, {fts::MONO12_PACKED, cs::CS_BAYER, 4},
    };
    constexpr int kW = 67, kH = 33;
    const long repeats = scaled(200, 10);
    std::vector<IFrame*> frames;
    std::vector<std::vector<unsigned char>> expected;
    // The allocator and the dimensions record are local to each call, so deliveries on different
    // threads share none of the test's own state.
    auto deliver = [](IFrame* frame, const Job& job) {
        qfk_test::VectorAllocator allocator;
        qovaframekit::FrameDims record{};
        qovaframekit::FrameDims* dims = &record;
        void* result = nullptr;
        const int type = qovaframekit::DT_DOUBLE;
        frame->getReturnedData(&result, &dims, job.mask, &type, job.alignment, &allocator);
        std::vector<unsigned char> bytes;
        if (result != nullptr) {
            const auto* p = static_cast<unsigned char*>(result);
            // Doubles take 8 bytes a sample: 67 x 33 pixels in three bands come to 53064 bytes.
            // They are copied out before the buffer is given back.
            bytes.assign(p, p + std::size_t{dims->width} * dims->height * dims->bands * 8);
            allocator.deallocate(result);
        }
        return bytes;
    };
    std::mt19937 rng(5);
    for (const Job& job : jobs) {
        IFrame* frame = frameFactory(job.type, kW, kH);
        frame->addRef();
        std::vector<unsigned char> raw(frame->getDataSize());
        // Bytes stay within 0 to 15, so a 16-bit sample is at most 0x0F0F, 3855, in either byte
        // order.
        for (auto& b : raw) b = static_cast<unsigned char>(rng() & 0x0F);
        frame->copyDataIn(raw.data());
        frames.push_back(frame);
        expected.push_back(deliver(frame, job));
        // A delivery that fails gives an empty vector; without this check, failing every time
        // would count as a match.
        ASSERT_FALSE(expected.back().empty());
    }
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    // Thread t delivers only from frame t and only reads its expected bytes, so the atomic counter
    // is the one thing the threads write in common.
    for (std::size_t t = 0; t < std::size(jobs); ++t)
        threads.emplace_back([&, t] {
            for (long k = 0; k < repeats; ++k)
                if (deliver(frames[t], jobs[t]) != expected[t]) mismatches.fetch_add(1);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    for (IFrame* frame : frames) frame->release();
}

}  // namespace
