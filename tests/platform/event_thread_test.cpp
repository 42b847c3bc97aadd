// The event thread: order, thread, ownership of events, start and stop in
// every state, calls from inside an event, and the test hook that makes
// start and stop fail.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/allocation_probe.h"
#include "platform/brelutil.h"

using brelutil::EventThread;
using brelutil::EventThreadFaults;
using brelutil::IEvent;
using brelutil::ThreadState;

namespace {

// What happened to the events of one test: which ran (in what order, on
// which thread) and how many were deleted.
struct EventLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    int deleted = 0;
    std::atomic<int> created{0};

    void ran(int id) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(id);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
    }
    void gone() {
        std::lock_guard<std::mutex> lock(mutex);
        ++deleted;
        changed.notify_all();
    }
    // Waits (bounded) until `runs` events have run.
    bool waitForRuns(std::size_t runs) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return order.size() >= runs; });
    }
    bool waitForDeleted(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return deleted >= count; });
    }
    std::size_t runs() {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size();
    }
    int deletions() {
        std::lock_guard<std::mutex> lock(mutex);
        return deleted;
    }
};

class LoggedEvent : public IEvent {
public:
    LoggedEvent(EventLog& log, int id, brelutil::IEventInfo* info = nullptr)
        : IEvent(info), log_(log), id_(id) {
        ++log_.created;
    }
    ~LoggedEvent() override { log_.gone(); }
    bool execute() override {
        log_.ran(id_);
        return true;
    }

protected:
    EventLog& log_;
    int id_;
};

// A one-shot latch that an event can wait on.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Signals `started`, then blocks until `release` opens, then logs.
class BlockingEvent : public LoggedEvent {
public:
    BlockingEvent(EventLog& log, int id, Gate& started, Gate& release)
        : LoggedEvent(log, id), started_(started), release_(release) {}
    bool execute() override {
        started_.open();
        release_.wait();
        log_.ran(id_);
        return true;
    }

private:
    Gate& started_;
    Gate& release_;
};

// Posts events until one is deleted inside postEvent itself, which shows
// that the thread no longer takes events. Probes posted before that stay
// queued and share the log.
void waitUntilQueueClosed(EventThread& thread, EventLog& log) {
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const int before = log.deletions();
        thread.postEvent(new LoggedEvent(log, -1), nullptr, nullptr);
        if (log.deletions() > before) return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    FAIL() << "the queue never closed";
}

// Resets the fault switches however a test ends.
struct FaultGuard {
    ~FaultGuard() {
        EventThreadFaults::failStart = false;
        EventThreadFaults::failStop = false;
    }
};

}  // namespace

TEST(EventThread, RunsEventsInPostedOrderOnItsOwnThread) {
    EventLog log;
    {
        EventThread thread(brelutil::STOP_DISCARD_PENDING);
        ASSERT_TRUE(thread.start());
        for (int id = 0; id < 200; ++id)
            thread.postEvent(new LoggedEvent(log, id), nullptr, nullptr);
        ASSERT_TRUE(log.waitForRuns(200));
        EXPECT_TRUE(thread.stop());
    }
    std::vector<int> expected(200);
    for (int id = 0; id < 200; ++id) expected[id] = id;
    EXPECT_EQ(log.order, expected);
    for (const std::thread::id& id : log.threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, log.threads.front());  // one thread runs them all
    }
    EXPECT_EQ(log.deleted, 200);  // each deleted after it ran
}

// An event that posts another from inside execute: the second runs after
// the first has returned, never inside postEvent.
TEST(EventThread, EventPostedFromAnEventRunsAfterItReturns) {
    struct Poster : LoggedEvent {
        Poster(EventLog& log, EventThread& thread) : LoggedEvent(log, 1), thread_(thread) {}
        bool execute() override {
            log_.ran(1);
            thread_.postEvent(new LoggedEvent(log_, 3), nullptr, nullptr);
            log_.ran(2);  // still inside execute
            return true;
        }
        EventThread& thread_;
    };
    EventLog log;
    EventThread thread(brelutil::STOP_DISCARD_PENDING);
    ASSERT_TRUE(thread.start());
    thread.postEvent(new Poster(log, thread), nullptr, nullptr);
    ASSERT_TRUE(log.waitForRuns(3));
    EXPECT_EQ(log.order, (std::vector<int>{1, 2, 3}));
}

TEST(EventThread, StateFollowsStartAndStop) {
    EventThread thread(brelutil::STOP_DISCARD_PENDING);
    EXPECT_EQ(thread.getState(), brelutil::THREAD_NOT_STARTED);
    EXPECT_TRUE(thread.stop());  // not running: nothing to do
    EXPECT_EQ(thread.getState(), brelutil::THREAD_NOT_STARTED);
    ASSERT_TRUE(thread.start());
    EXPECT_EQ(thread.getState(), 2);  // the value callers test
    EXPECT_TRUE(thread.start());      // already running
    EXPECT_EQ(thread.getState(), brelutil::THREAD_RUNNING);
    EXPECT_TRUE(thread.stop());
    EXPECT_EQ(thread.getState(), brelutil::THREAD_STOPPED);
    EXPECT_TRUE(thread.stop());  // stopped already
    EXPECT_EQ(thread.getState(), brelutil::THREAD_STOPPED);
}

TEST(EventThread, RestartsAfterStop) {
    EventLog log;
    EventThread thread(brelutil::STOP_DISCARD_PENDING);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(thread.start());
        thread.postEvent(new LoggedEvent(log, round), nullptr, nullptr);
        ASSERT_TRUE(log.waitForRuns(round + 1));
        ASSERT_TRUE(thread.stop());
    }
    EXPECT_EQ(log.order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(log.deletions(), 3);
}

TEST(EventThread, EventPostedWhileNotRunningIsDeletedAtOnceUnrun) {
    EventLog log;
    EventThread thread(brelutil::STOP_DISCARD_PENDING);
    thread.postEvent(new LoggedEvent(log, 1), nullptr, nullptr);  // before start
    EXPECT_EQ(log.deletions(), 1);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.stop());
    thread.postEvent(new LoggedEvent(log, 2), nullptr, nullptr);  // after stop
    EXPECT_EQ(log.deletions(), 2);
    thread.postEvent(nullptr, nullptr, nullptr);  // ignored
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.stop());
    EXPECT_EQ(log.runs(), 0u);  // neither ran on the restarted thread
}

// stop() waits for the event under way and deletes the queued ones unrun;
// once it has returned nothing runs any more.
TEST(EventThread, StopFinishesRunningEventAndDeletesQueuedOnes) {
    EventLog log;
    Gate started, release;
    EventThread thread(brelutil::STOP_DISCARD_PENDING);
    ASSERT_TRUE(thread.start());
    thread.postEvent(new BlockingEvent(log, 0, started, release), nullptr, nullptr);
    for (int id = 1; id <= 5; ++id) thread.postEvent(new LoggedEvent(log, id), nullptr, nullptr);
    started.wait();

    std::atomic<bool> stopReturned{false};
    auto stopper = std::async(std::launch::async, [&] {
        const bool stopped = thread.stop();
        stopReturned = true;
        return stopped;
    });
    waitUntilQueueClosed(thread, log);
    EXPECT_FALSE(stopReturned.load());  // still waiting for the blocked event
    EXPECT_EQ(thread.getState(), brelutil::THREAD_STOPPING);
    release.open();
    EXPECT_TRUE(stopper.get());

    EXPECT_EQ(log.order, std::vector<int>{0});       // only the event under way ran
    EXPECT_EQ(log.deletions(), log.created.load());  // every other one deleted
    EXPECT_EQ(thread.getState(), brelutil::THREAD_STOPPED);
}

TEST(EventThread, DestructorStopsTheThread) {
    EventLog log;
    Gate started, release;
    auto thread = std::make_unique<EventThread>(brelutil::STOP_DISCARD_PENDING);
    ASSERT_TRUE(thread->start());
    thread->postEvent(new BlockingEvent(log, 0, started, release), nullptr, nullptr);
    for (int id = 1; id <= 5; ++id) thread->postEvent(new LoggedEvent(log, id), nullptr, nullptr);
    started.wait();
    auto destroyer = std::async(std::launch::async, [&] { thread.reset(); });
    // The destructor deletes the queued events before it waits for the
    // event under way.
    for (int attempt = 0; attempt < 100000 && log.deletions() < 5; ++attempt)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    release.open();
    destroyer.get();
    EXPECT_EQ(log.order, std::vector<int>{0});
    EXPECT_EQ(log.deletions(), 6);
}

TEST(EventThread, StopFromInsideAnEventFailsWithoutDeadlock) {
    struct SelfStopper : LoggedEvent {
        SelfStopper(EventLog& log, EventThread& thread, std::promise<bool>& result)
            : LoggedEvent(log, 0), thread_(thread), result_(result) {}
        bool execute() override {
            result_.set_value(thread_.stop());
            started_ = thread_.start();  // still running: true
            log_.ran(0);
            return true;
        }
        EventThread& thread_;
        std::promise<bool>& result_;
        bool started_ = false;
    };
    EventLog log;
    std::promise<bool> result;
    EventThread thread(brelutil::STOP_DISCARD_PENDING);
    ASSERT_TRUE(thread.start());
    thread.postEvent(new SelfStopper(log, thread, result), nullptr, nullptr);
    std::future<bool> stopped = result.get_future();
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(stopped.get());
    // The thread still runs and takes events.
    thread.postEvent(new LoggedEvent(log, 1), nullptr, nullptr);
    ASSERT_TRUE(log.waitForRuns(2));
    EXPECT_EQ(log.order, (std::vector<int>{0, 1}));
    EXPECT_EQ(thread.getState(), brelutil::THREAD_RUNNING);
    EXPECT_TRUE(thread.stop());
}

// An event that deletes its own EventThread: the thread lets go and ends
// after that event; the events queued behind it are deleted unrun.
TEST(EventThread, DestroyedFromInsideItsOwnEvent) {
    struct Destroyer : LoggedEvent {
        Destroyer(EventLog& log, EventThread* thread, Gate& queued, Gate& done)
            : LoggedEvent(log, 0), thread_(thread), queued_(queued), done_(done) {}
        ~Destroyer() override { done_.open(); }
        bool execute() override {
            queued_.wait();
            delete thread_;
            log_.ran(0);
            return true;
        }
        EventThread* thread_;
        Gate& queued_;
        Gate& done_;
    };
    EventLog log;
    Gate queued, done;
    auto* thread = new EventThread(brelutil::STOP_DISCARD_PENDING);
    ASSERT_TRUE(thread->start());
    thread->postEvent(new Destroyer(log, thread, queued, done), nullptr, nullptr);
    for (int id = 1; id <= 3; ++id) thread->postEvent(new LoggedEvent(log, id), nullptr, nullptr);
    queued.open();
    done.wait();  // the destroying event itself has been deleted
    ASSERT_TRUE(log.waitForDeleted(4));
    EXPECT_EQ(log.order, std::vector<int>{0});
    // Give the detached thread a moment to leave before the test's objects
    // go; it touches only its own share of the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(EventThread, FailingEventDoesNotStopTheThread) {
    struct Thrower : LoggedEvent {
        using LoggedEvent::LoggedEvent;
        bool execute() override {
            log_.ran(id_);
            throw std::runtime_error("event failed");
        }
    };
    EventLog log;
    EventThread thread(brelutil::STOP_DISCARD_PENDING);
    ASSERT_TRUE(thread.start());
    thread.postEvent(new Thrower(log, 0), nullptr, nullptr);
    thread.postEvent(new LoggedEvent(log, 1), nullptr, nullptr);
    ASSERT_TRUE(log.waitForRuns(2));
    EXPECT_EQ(log.order, (std::vector<int>{0, 1}));
    EXPECT_TRUE(thread.stop());
    EXPECT_EQ(log.deletions(), 2);
}

TEST(EventThread, NonExecutableEventIsDeletedUnrun) {
    struct Refuser : LoggedEvent {
        using LoggedEvent::LoggedEvent;
        bool isExecutable() const override { return false; }
    };
    EventLog log;
    EventThread thread(brelutil::STOP_DISCARD_PENDING);
    ASSERT_TRUE(thread.start());
    thread.postEvent(new Refuser(log, 0), nullptr, nullptr);
    thread.postEvent(new LoggedEvent(log, 1), nullptr, nullptr);
    ASSERT_TRUE(log.waitForRuns(1));
    ASSERT_TRUE(log.waitForDeleted(2));
    EXPECT_EQ(log.order, std::vector<int>{1});
}

TEST(IEvent, DefaultOperations) {
    struct Counted : brelutil::IEventInfo {
        explicit Counted(int& deleted) : deleted_(deleted) {}
        ~Counted() override { ++deleted_; }
        int& deleted_;
    };
    struct Answer : IEvent {
        explicit Answer(brelutil::IEventInfo* info) : IEvent(info) {}
        bool execute() override {
            ++runs;
            return false;
        }
        int runs = 0;
    };
    int infosDeleted = 0;
    {
        Answer event(new Counted(infosDeleted));
        EXPECT_TRUE(event.isExecutable());
        EXPECT_FALSE(event.serviceEvent(false));  // not asked: not run
        EXPECT_EQ(event.runs, 0);
        EXPECT_FALSE(event.serviceEvent(true));  // execute's own answer
        EXPECT_EQ(event.runs, 1);
    }
    EXPECT_EQ(infosDeleted, 1);  // the event owns its info

    EventLog log;
    EventThread thread(brelutil::STOP_DISCARD_PENDING);
    ASSERT_TRUE(thread.start());
    (new LoggedEvent(log, 7))->postEvent(thread);  // posts itself
    ASSERT_TRUE(log.waitForRuns(1));
    EXPECT_EQ(log.order, std::vector<int>{7});
}

TEST(EventThreadFaults, MakeStartAndStopFailLeavingTheThreadAsItWas) {
    FaultGuard guard;
    EventLog log;
    EventThread thread(brelutil::STOP_DISCARD_PENDING);

    EventThreadFaults::failStart = true;
    EXPECT_FALSE(thread.start());
    EXPECT_EQ(thread.getState(), brelutil::THREAD_NOT_STARTED);
    thread.postEvent(new LoggedEvent(log, 0), nullptr, nullptr);
    EXPECT_EQ(log.deletions(), 1);  // not running: deleted at once
    EventThreadFaults::failStart = false;

    ASSERT_TRUE(thread.start());
    EventThreadFaults::failStop = true;
    EXPECT_FALSE(thread.stop());
    EXPECT_EQ(thread.getState(), brelutil::THREAD_RUNNING);
    thread.postEvent(new LoggedEvent(log, 1), nullptr, nullptr);
    ASSERT_TRUE(log.waitForRuns(1));  // still running
    EXPECT_EQ(log.order, std::vector<int>{1});
    EventThreadFaults::failStop = false;
    EXPECT_TRUE(thread.stop());

    // A running thread stays running when a start fails, and a stopped one
    // stays stopped.
    EventThreadFaults::failStart = true;
    EXPECT_FALSE(thread.start());
    EXPECT_EQ(thread.getState(), brelutil::THREAD_STOPPED);
}

// Running out of memory while the thread is made (its start-up state is
// allocated) is a start that fails, not an exception that leaves the
// thread half started.
TEST(EventThreadFaults, StartOutOfMemoryLeavesTheThreadNotStarted) {
    EventLog log;
    int failures = 0;
    for (std::int64_t n = 1;; ++n) {
        EventThread thread(brelutil::STOP_DISCARD_PENDING);
        allocation_probe::failAllocation(n);
        bool started = false;
        EXPECT_NO_THROW(started = thread.start()) << n;
        const bool hit = !allocation_probe::failurePending();
        allocation_probe::failAllocation(0);
        if (!hit) {
            EXPECT_TRUE(started);
            break;
        }
        if (started) continue;  // the failed allocation was not the thread's
        ++failures;
        EXPECT_EQ(thread.getState(), brelutil::THREAD_NOT_STARTED) << n;
        const int deletedBefore = log.deletions();
        thread.postEvent(new LoggedEvent(log, 0), nullptr, nullptr);
        EXPECT_EQ(log.deletions(), deletedBefore + 1) << n;  // not running: deleted at once
        ASSERT_TRUE(thread.start()) << n;
        thread.postEvent(new LoggedEvent(log, 1), nullptr, nullptr);
        EXPECT_TRUE(log.waitForRuns(1)) << n;
        EXPECT_TRUE(thread.stop()) << n;
        log.order.clear();
        log.threads.clear();
    }
    EXPECT_GE(failures, 1);
}

TEST(EventThreadFaults, DestructorStopsEvenWhenStopIsMadeToFail) {
    FaultGuard guard;
    EventLog log;
    {
        EventThread thread(brelutil::STOP_DISCARD_PENDING);
        ASSERT_TRUE(thread.start());
        thread.postEvent(new LoggedEvent(log, 0), nullptr, nullptr);
        ASSERT_TRUE(log.waitForRuns(1));
        EventThreadFaults::failStop = true;
    }
    EXPECT_EQ(log.deletions(), 1);
}

// Posting from several threads while another starts and stops the thread
// over and over: every event is either run or deleted, exactly once, and
// none runs after a stop has returned until the next start.
TEST(EventThread, ConcurrentPostingStartAndStop) {
    struct Checked : IEvent {
        Checked(std::atomic<int>& runs, std::atomic<int>& deleted, std::atomic<bool>& stopped,
                std::atomic<int>& lateRuns)
            : IEvent(nullptr), runs_(runs), deleted_(deleted), stopped_(stopped), late_(lateRuns) {}
        ~Checked() override { ++deleted_; }
        bool execute() override {
            if (stopped_.load()) ++late_;
            ++runs_;
            return true;
        }
        std::atomic<int>& runs_;
        std::atomic<int>& deleted_;
        std::atomic<bool>& stopped_;
        std::atomic<int>& late_;
    };
    std::atomic<int> runs{0}, deleted{0}, lateRuns{0};
    std::atomic<bool> stopped{true};
    std::atomic<bool> done{false};
    constexpr int kPosters = 4;
    constexpr int kEventsEach = 3000;
    {
        EventThread thread(brelutil::STOP_DISCARD_PENDING);
        std::vector<std::thread> posters;
        for (int p = 0; p < kPosters; ++p)
            posters.emplace_back([&] {
                for (int i = 0; i < kEventsEach; ++i)
                    thread.postEvent(new Checked(runs, deleted, stopped, lateRuns), nullptr,
                                     nullptr);
            });
        std::thread controller([&] {
            for (int cycle = 0; cycle < 300 || !done.load(); ++cycle) {
                // `stopped` is cleared before start and set after stop
                // returns: an event that sees it set ran after a stop.
                stopped = false;
                EXPECT_TRUE(thread.start());
                std::this_thread::yield();
                EXPECT_TRUE(thread.stop());
                stopped = true;
            }
        });
        for (std::thread& poster : posters) poster.join();
        done = true;
        controller.join();
    }
    EXPECT_EQ(deleted.load(), kPosters * kEventsEach);
    EXPECT_LE(runs.load(), kPosters * kEventsEach);
    EXPECT_EQ(lateRuns.load(), 0);
}
