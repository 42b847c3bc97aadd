// The counted budget and the physical-memory share.
#include "qovaframekit/memory_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/system_info.h"

using qovaframekit::MemoryLimiter;
using qovaframekit::PhysicalMemoryMemoryLimiter;

namespace {

constexpr std::uint64_t kMax = UINT64_MAX;

}  // namespace

TEST(MemoryLimiter, DefaultIsUnlimitedAndEmpty) {
    MemoryLimiter limiter;
    EXPECT_EQ(limiter.getMemoryLimit(), kMax);
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
    // The charge stays one below the ceiling, so saturation plays no part and reset has a large
    // figure to clear.
    limiter.incMemoryUsed(kMax - 1);
    limiter.reset();  // back to the default limit
    EXPECT_EQ(limiter.getMemoryLimit(), kMax);
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
}

TEST(MemoryLimiter, ChargesAndCreditsWithoutLookingAtTheLimit) {
    // The second argument is the limit that getMemoryLimit hands back. The counter is kept apart
    // from it, so enforcing a budget is left to the caller.
    MemoryLimiter limiter(0, 1000);
    EXPECT_EQ(limiter.getMemoryLimit(), 1000u);
    limiter.incMemoryUsed(1000);
    EXPECT_EQ(limiter.getMemoryUsed(), 1000u);
    limiter.incMemoryUsed(1);  // beyond the limit: still counted
    EXPECT_EQ(limiter.getMemoryUsed(), 1001u);
    limiter.decMemoryUsed(1001);
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
}

TEST(MemoryLimiter, CreditClampsAtZero) {
    MemoryLimiter limiter(0, 1000);
    limiter.incMemoryUsed(20);
    // An unchecked 20 - 50 would wrap to 2^64 - 30. The second credit below starts from zero,
    // where subtracting kMax would wrap to 1.
    limiter.decMemoryUsed(50);
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
    limiter.decMemoryUsed(kMax);
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
}

TEST(MemoryLimiter, ChargeSaturatesInsteadOfWrapping) {
    MemoryLimiter limiter;
    limiter.incMemoryUsed(kMax - 5);
    // Plain addition would wrap here: kMax - 5 + 10 comes out as 4, making a full budget look
    // almost empty.
    limiter.incMemoryUsed(10);
    EXPECT_EQ(limiter.getMemoryUsed(), kMax);
}

TEST(MemoryLimiter, ResetRestoresTheConstructorsLimitAndClearsUse) {
    MemoryLimiter limiter(12345, 4096);
    // This replaces the current limit only; the 4096 from construction is kept separately, which
    // is what reset goes back to.
    limiter.setMemoryLimit(10);
    EXPECT_EQ(limiter.getMemoryLimit(), 10u);
    limiter.incMemoryUsed(300);
    limiter.reset();
    EXPECT_EQ(limiter.getMemoryLimit(), 4096u);
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
}

TEST(MemoryLimiter, CopiesAreIndependent) {
    MemoryLimiter original(0, 500);
    // The current limit (200) now differs from the initial one (500), so the checks below can tell
    // which of the two a copy carries and which one reset uses.
    original.setMemoryLimit(200);
    original.incMemoryUsed(70);
    MemoryLimiter copy(original);
    EXPECT_EQ(copy.getMemoryLimit(), 200u);
    EXPECT_EQ(copy.getMemoryUsed(), 70u);
    copy.reset();  // the copy keeps the original's initial limit
    EXPECT_EQ(copy.getMemoryLimit(), 500u);
    EXPECT_EQ(original.getMemoryUsed(), 70u);

    MemoryLimiter assigned;
    assigned = original;
    EXPECT_EQ(assigned.getMemoryLimit(), 200u);
    EXPECT_EQ(assigned.getMemoryUsed(), 70u);
    MemoryLimiter& alias = assigned;
    // Source and target are the same object, so an assignment that cleared its target before
    // reading the source would lose the 70.
    assigned = alias;  // self-assignment keeps everything
    EXPECT_EQ(assigned.getMemoryUsed(), 70u);
}

// Threads charging and crediting at once, some crediting more than they
// charged. The used amount never wraps below zero (a reader would see a
// figure near 2^64) and ends where the balanced work leaves it.
TEST(MemoryLimiter, ConcurrentUseNeverWraps) {
    MemoryLimiter limiter;
    constexpr int kBalanced = 4;
    constexpr int kOverCrediting = 2;
    constexpr int kRounds = 20000;
    constexpr std::uint64_t kChunk = 64;
    // Everything the balanced threads can hold at once, plus what the
    // over-crediting ones may hold.
    constexpr std::uint64_t kMostEverUsed = (kBalanced + kOverCrediting) * kChunk;
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> highest{0};

    // Samples the counter while the workers run and keeps the largest value seen. A failed
    // exchange reloads `seen`, so the loop tries again only while `used` is still larger.
    std::thread reader([&] {
        while (!done.load()) {
            const std::uint64_t used = limiter.getMemoryUsed();
            std::uint64_t seen = highest.load();
            while (used > seen && !highest.compare_exchange_weak(seen, used)) {
            }
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kBalanced; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                limiter.incMemoryUsed(kChunk);
                limiter.decMemoryUsed(kChunk);
            }
        });
    for (int t = 0; t < kOverCrediting; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                limiter.incMemoryUsed(kChunk);
                // Each round charges 64 and credits 192, so it also takes back what other threads
                // have charged. That drives the counter into the clamp again and again, and a
                // balanced thread's own credit may then find less than 64 left.
                limiter.decMemoryUsed(3 * kChunk);
            }
        });
    for (std::thread& worker : workers) worker.join();
    // Set only after the workers are joined, so the reader samples throughout their run. It must
    // come before reader.join(), which would otherwise wait forever.
    done = true;
    reader.join();
    // At most one 64-byte charge per worker is outstanding, giving 6 * 64 = 384. A single wrapped
    // sample would be far above that.
    EXPECT_LE(highest.load(), kMostEverUsed);
    EXPECT_LE(limiter.getMemoryUsed(), kOverCrediting * kChunk);
}

// --- PhysicalMemoryMemoryLimiter, on a machine whose figures the test pins.

namespace {

// fakeQuery takes no arguments, so the figures it reports live at namespace scope. SetUp resets
// all four before each case.
std::atomic<std::uint64_t> fakeTotal{0};
std::atomic<std::uint64_t> fakeAvailable{0};
std::atomic<bool> fakeOk{true};
std::atomic<int> fakeCalls{0};

qovaframekit::platform::PhysicalMemoryStatus fakeQuery() {
    // Counted before the failure check, so failed queries count as well.
    ++fakeCalls;
    if (!fakeOk.load()) return {};
    return {fakeTotal.load(), fakeAvailable.load(), true};
}

// Installs fakeQuery before the test body runs, because a limiter already queries the machine in
// its constructor. TearDown puts the previous query back, which the real-machine test at the end
// relies on.
class PhysicalLimiter : public ::testing::Test {
protected:
    static constexpr std::uint64_t k16GiB = 17179869184ull;

    void SetUp() override {
        fakeTotal = k16GiB;
        fakeAvailable = k16GiB;
        fakeOk = true;
        fakeCalls = 0;
        previous_ = qovaframekit::platform::setPhysicalMemoryQuery(fakeQuery);
    }
    void TearDown() override { qovaframekit::platform::setPhysicalMemoryQuery(previous_); }

    // The limit with nothing in use is the share itself.
    static std::uint64_t share(const PhysicalMemoryMemoryLimiter& limiter) {
        // Making available equal to total means nothing is in use, so no usage is subtracted from
        // the share. The case's own figure is put back afterwards. The limit call here also adds
        // to fakeCalls.
        const std::uint64_t available = fakeAvailable.exchange(fakeTotal.load());
        const std::uint64_t limit = limiter.getMemoryLimit();
        fakeAvailable = available;
        return limit;
    }

private:
    qovaframekit::platform::PhysicalMemoryQuery previous_ = nullptr;
};

}  // namespace

TEST_F(PhysicalLimiter, NinetyPercentOfSixteenGibibytes) {
    PhysicalMemoryMemoryLimiter limiter;  // 90 percent
    // 90 percent of 17,179,869,184 is 15,461,882,265.6, and the fraction is dropped.
    EXPECT_EQ(share(limiter), 15461882265u);
    fakeAvailable = 10000000000ull;  // 7,179,869,184 in use
    // The limit is the share less what the machine has in use: 15,461,882,265 - 7,179,869,184 =
    // 8,282,013,081.
    EXPECT_EQ(limiter.getMemoryLimit(), 8282013081u);
    fakeAvailable = 1000000000ull;  // 16,179,869,184 in use: past the share
    EXPECT_EQ(limiter.getMemoryLimit(), 0u);
    fakeAvailable = k16GiB - 15461882265u;  // in use exactly at the share
    EXPECT_EQ(limiter.getMemoryLimit(), 0u);
    // One byte less in use than the share leaves a headroom of exactly 1, which pins the boundary
    // from the other side.
    fakeAvailable = k16GiB - 15461882264u;
    EXPECT_EQ(limiter.getMemoryLimit(), 1u);
}

TEST_F(PhysicalLimiter, SetMemoryLimitIsANewPercentage) {
    PhysicalMemoryMemoryLimiter limiter;
    limiter.setMemoryLimit(50);
    EXPECT_EQ(share(limiter), 8589934592u);
    fakeAvailable = 10000000000ull;
    EXPECT_EQ(limiter.getMemoryLimit(), 8589934592u - 7179869184u);
    limiter.setMemoryLimit(0);
    EXPECT_EQ(share(limiter), 0u);
}

TEST_F(PhysicalLimiter, TotalIsReadOnceAvailableOnEveryCall) {
    PhysicalMemoryMemoryLimiter limiter(50);
    fakeTotal = 2 * k16GiB;  // ignored: the total was read at construction
    fakeAvailable = k16GiB;
    // Half of the stored 16 GiB with nothing in use. Had the total been read again, 16 of 32 GiB
    // would be in use and the limit would be 0.
    EXPECT_EQ(limiter.getMemoryLimit(), 8589934592u);
    limiter.setMemoryLimit(100);  // recomputed from the stored total
    EXPECT_EQ(limiter.getMemoryLimit(), k16GiB);
    const int calls = fakeCalls.load();
    fakeAvailable = k16GiB / 2;
    EXPECT_EQ(limiter.getMemoryLimit(), k16GiB / 2);
    // One limit call makes exactly one query, which supplies the fresh available figure.
    EXPECT_EQ(fakeCalls.load(), calls + 1);
}

TEST_F(PhysicalLimiter, CountsNothingItself) {
    PhysicalMemoryMemoryLimiter limiter;
    limiter.incMemoryUsed(1000);
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
    limiter.decMemoryUsed(1000);
    limiter.reset();
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
    EXPECT_EQ(share(limiter), 15461882265u);  // reset keeps the percentage
}

TEST_F(PhysicalLimiter, FailedQueryRefusesEverything) {
    PhysicalMemoryMemoryLimiter limiter;
    fakeOk = false;
    // The failure lasts only as long as the query fails: the total from construction is kept, so
    // the next good query restores the full share.
    EXPECT_EQ(limiter.getMemoryLimit(), 0u);
    fakeOk = true;
    EXPECT_EQ(limiter.getMemoryLimit(), 15461882265u);

    fakeOk = false;
    PhysicalMemoryMemoryLimiter blind;  // no total to take a share of
    // The query works again before the limit is read, so the 0 comes from the total missed at
    // construction. A later setMemoryLimit does not fetch it either: 100 percent of nothing is
    // still 0.
    fakeOk = true;
    EXPECT_EQ(blind.getMemoryLimit(), 0u);
    blind.setMemoryLimit(100);
    EXPECT_EQ(blind.getMemoryLimit(), 0u);
}

TEST_F(PhysicalLimiter, MoreAvailableThanTheTotalMeansNothingInUse) {
    PhysicalMemoryMemoryLimiter limiter;
    // Total minus available would wrap below zero here; usage counts as 0 instead, leaving the
    // whole share.
    fakeAvailable = 2 * k16GiB;  // memory added since construction
    EXPECT_EQ(limiter.getMemoryLimit(), 15461882265u);
}

TEST_F(PhysicalLimiter, ShareBeyondTheLargestByteCountIsHeldThere) {
    // kMax percent of 16 GiB does not fit in 64 bits, so the share stops at the largest value
    // instead of wrapping to a small one.
    PhysicalMemoryMemoryLimiter limiter(kMax);
    EXPECT_EQ(share(limiter), kMax);
    limiter.setMemoryLimit(200);  // more than the machine: allowed
    EXPECT_EQ(share(limiter), 2 * k16GiB);
}

TEST_F(PhysicalLimiter, CopiesKeepTheShare) {
    PhysicalMemoryMemoryLimiter original(50);
    PhysicalMemoryMemoryLimiter copy(original);
    // Changed after the copy was made: the copy must stay at 50 percent, while the later
    // assignment must replace 10 with 90.
    original.setMemoryLimit(90);
    EXPECT_EQ(share(copy), 8589934592u);
    PhysicalMemoryMemoryLimiter assigned(10);
    assigned = original;
    EXPECT_EQ(share(assigned), 15461882265u);
}

// Uses no fixture, so the limiter asks the platform's own query. At 100 percent the limit is total
// - (total - available), which is why it must be above zero and no more than the total.
TEST(PhysicalMemoryMemoryLimiter, RealMachineGivesAShareOfItsMemory) {
    const qovaframekit::platform::PhysicalMemoryStatus status =
        qovaframekit::platform::queryPhysicalMemory();
    ASSERT_TRUE(status.ok);
    PhysicalMemoryMemoryLimiter limiter(100);
    // With the whole machine as the share the headroom is what is free.
    const std::uint64_t limit = limiter.getMemoryLimit();
    EXPECT_GT(limit, 0u);
    EXPECT_LE(limit, status.total);
}
