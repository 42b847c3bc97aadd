// The re-entrant lock and its scoped guard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/brelutil.h"

using brelutil::BRAutoCriticalSection;
using brelutil::BRCriticalSection;

namespace {

// Whether another thread can take the section now: it tries for a while
// and reports whether it got in (and left again).
bool freeForOthers(BRCriticalSection& section) {
    std::atomic<bool> entered{false};
    std::thread other([&] {
        section.enter();
        entered = true;
        section.leave();
    });
    for (int wait = 0; wait < 200 && !entered.load(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool result = entered.load();
    if (!result) {
        // It is blocked inside enter(): let it through before joining.
        section.leave();
        other.join();
        section.enter();
    } else {
        other.join();
    }
    return result;
}

}  // namespace

TEST(BRCriticalSection, ReentrantAndFreeAfterAsManyLeavesAsEnters) {
    BRCriticalSection section;
    section.enter();
    section.enter();  // same thread: no deadlock
    section.leave();
    EXPECT_FALSE(freeForOthers(section));  // still held once
    section.leave();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        section.enter();
        entered = true;
        section.leave();
    });
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(BRCriticalSection, ExcludesOtherThreads) {
    BRCriticalSection section;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                BRAutoCriticalSection guard(&section);
                ++counter;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 80000);
}

TEST(BRAutoCriticalSection, LeavesOnUnwindingAndOnlyWhatItHolds) {
    BRCriticalSection section;
    EXPECT_THROW(
        {
            BRAutoCriticalSection guard(&section);
            BRAutoCriticalSection again(&section);  // re-entered
            throw std::runtime_error("unwind");
        },
        std::runtime_error);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        section.enter();
        entered = true;
        section.leave();
    });
    other.join();
    EXPECT_TRUE(entered.load());  // both guards left

    {
        BRAutoCriticalSection deferred(&section, false);  // holds nothing
        std::thread meanwhile([&] {
            section.enter();
            section.leave();
        });
        meanwhile.join();
        deferred.enter();
        deferred.enter();  // a guard enters at most once
        deferred.leave();
        deferred.leave();  // and leaves at most once
        deferred.enter();
    }  // leaves the one entry it holds
    std::thread after([&] {
        section.enter();
        section.leave();
    });
    after.join();
}
