// The small utility layer the frames and the pool stand on: a re-entrant
// lock with its scoped guard, an event thread that runs posted events in
// order on a thread of its own, and the exception the pool throws.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "qovaframekit/br_exception.h"

namespace brelutil {

/// A re-entrant lock: the thread that holds it may enter it again, and it
/// is free after as many leave() as enter() calls.
class BRCriticalSection {
public:
    BRCriticalSection();
    BRCriticalSection(const BRCriticalSection&) = delete;
    BRCriticalSection& operator=(const BRCriticalSection&) = delete;
    virtual ~BRCriticalSection();

    void enter();
    void leave();

private:
    std::recursive_mutex mutex_;
};

/// Scoped lock over a BRCriticalSection. It remembers whether it holds the
/// section and leaves it on destruction, also while an exception unwinds.
class BRAutoCriticalSection {
public:
    explicit BRAutoCriticalSection(BRCriticalSection* section, bool enterNow = true)
        : section_(section) {
        if (enterNow) enter();
    }
    BRAutoCriticalSection(const BRAutoCriticalSection&) = delete;
    BRAutoCriticalSection& operator=(const BRAutoCriticalSection&) = delete;
    virtual ~BRAutoCriticalSection() {
        if (held_) section_->leave();
    }

    void enter() {
        if (!held_) {
            section_->enter();
            held_ = true;
        }
    }
    void leave() {
        if (held_) {
            held_ = false;
            section_->leave();
        }
    }

private:
    BRCriticalSection* section_;
    bool held_ = false;
};

/// Payload of an event; this library's own events carry none. An event
/// owns its info and deletes it with itself.
class IEventInfo {
public:
    virtual ~IEventInfo();
};

/// Optional functors of EventThread::postEvent. The event thread does not
/// use them (every posted event is queued as it is) and does not take
/// ownership; this library passes null.
class IMatchEventFcn {
public:
    virtual ~IMatchEventFcn();
};
class IMergeEventInfoFcn {
public:
    virtual ~IMergeEventInfoFcn();
};

class EventThread;

/// Something to run on an event thread. Derived events implement the
/// destructor and execute(); the thread runs each posted event once and
/// then deletes it.
class IEvent {
public:
    /// Takes ownership of `info` (may be null).
    explicit IEvent(IEventInfo* info);
    IEvent(const IEvent&) = delete;
    IEvent& operator=(const IEvent&) = delete;
    virtual ~IEvent();

    /// Whether the event thread should run the event; an event that says
    /// no is deleted unrun. True here.
    virtual bool isExecutable() const;
    /// Runs execute() when `executeNow` is true and returns its result;
    /// false without running it otherwise.
    virtual bool serviceEvent(bool executeNow);
    /// Posts this event to `thread`, which takes ownership of it.
    virtual void postEvent(EventThread& thread);
    virtual bool execute() = 0;

protected:
    IEventInfo* info_;
};

/// States of a work thread. Only THREAD_RUNNING (2) has a meaning that
/// callers rely on.
enum ThreadState : int {
    THREAD_NOT_STARTED = 0,
    THREAD_STARTING = 1,
    THREAD_RUNNING = 2,
    THREAD_STOPPING = 3,
    THREAD_STOPPED = 4,
};

/// What stop() does with events still queued. 0, the only mode, deletes
/// them unrun; other values behave the same.
enum StopProcessingMode : int {
    STOP_DISCARD_PENDING = 0,
};

class WorkThread {
public:
    WorkThread();
    WorkThread(const WorkThread&) = delete;
    WorkThread& operator=(const WorkThread&) = delete;
    virtual ~WorkThread();

    /// Safe to call from any thread at any time.
    ThreadState getState() const;

protected:
    void setState(ThreadState state);

private:
    std::atomic<int> state_{THREAD_NOT_STARTED};
};

/// Test hook: process-wide switches that make EventThread::start and
/// EventThread::stop fail (return false, the thread left as it was), so
/// that the callers' error paths can be exercised. Both are off unless a
/// test sets them; the destructor's own stop ignores them.
struct EventThreadFaults {
    static inline std::atomic<bool> failStart{false};
    static inline std::atomic<bool> failStop{false};
};

/// Runs posted events one at a time, in the order posted, on a thread of
/// its own.
///
/// An event posted while the thread does not run (before start, after
/// stop, while it stops) is deleted at once, unrun. Once stop() has
/// returned true no event runs any more and none is left queued, so no
/// event is ever leaked. An exception that leaves an event's execute() is
/// caught and dropped on the event thread; the next event still runs.
///
/// Calls from the event thread itself (from inside an event): start()
/// returns true unless a stop is under way, and stop() returns false
/// without doing anything, since the thread cannot wait for the event that
/// is asking. The destructor, when it runs on the event thread, stops
/// taking events, deletes the queued ones and lets the thread end by
/// itself after the current event.
class EventThread : public WorkThread {
public:
    /// Only mode 0 exists (queued events are deleted on stop).
    explicit EventThread(StopProcessingMode mode);
    /// Stops the thread as stop() does.
    ~EventThread() override;

    /// Starts the thread; true when it runs (also when it already ran).
    /// A thread that was stopped may be started again. False when no
    /// thread could be created.
    bool start();
    /// Stops the thread: the event under way finishes, queued events are
    /// deleted unrun, the thread is joined. True when the thread no longer
    /// runs afterwards (also when it did not run); false when called on the
    /// event thread itself.
    bool stop();
    /// Takes ownership of `event` (allocated with new; null is ignored). It
    /// runs later on the event thread, never inside this call; an event
    /// posted while the thread does not run is deleted unrun. `match` and
    /// `merge` are not used. Safe to call from any thread, including the
    /// event thread and concurrently with start() and stop().
    void postEvent(IEvent* event, IMatchEventFcn* match, IMergeEventInfoFcn* merge);

private:
    // What the thread itself touches lives here, shared with the thread, so
    // a thread that ends after its EventThread (destroyed from inside an
    // event) never reaches freed memory.
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::unique_ptr<IEvent>> events;  // under mutex
        bool accepting = false;                      // under mutex
        std::atomic<std::thread::id> runner{};       // the event thread, while it runs
    };

    static void run(const std::shared_ptr<Queue>& queue);
    bool onEventThread() const;
    // Stops taking events and hands back the queued ones, to be deleted by
    // the caller outside the queue's lock.
    std::deque<std::unique_ptr<IEvent>> closeQueue();
    void stopAndJoin();

    std::shared_ptr<Queue> queue_;
    std::mutex control_;  // serialises start, stop and the destructor
    std::thread thread_;  // under control_
};

}  // namespace brelutil
