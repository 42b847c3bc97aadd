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

/// Payload of an event; unused by this library's own events.
class IEventInfo {
public:
    virtual ~IEventInfo();
};

/// Optional functors of EventThread::postEvent; this library passes null.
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
/// destructor and execute().
class IEvent {
public:
    explicit IEvent(IEventInfo* info);
    IEvent(const IEvent&) = delete;
    IEvent& operator=(const IEvent&) = delete;
    virtual ~IEvent();

    virtual bool isExecutable() const;
    virtual bool serviceEvent(bool executeNow);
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

/// What stop() does with events still queued; 0 (the only value this
/// library passes) deletes them unrun.
enum StopProcessingMode : int {
    STOP_DISCARD_PENDING = 0,
};

class WorkThread {
public:
    WorkThread();
    WorkThread(const WorkThread&) = delete;
    WorkThread& operator=(const WorkThread&) = delete;
    virtual ~WorkThread();

    ThreadState getState() const;

protected:
    void setState(ThreadState state);

private:
    std::atomic<int> state_{THREAD_NOT_STARTED};
};

/// Runs posted events one at a time, in the order posted, on a thread of
/// its own.
class EventThread : public WorkThread {
public:
    explicit EventThread(StopProcessingMode mode);
    ~EventThread() override;

    /// Starts the thread; true when it runs (also when it already ran).
    bool start();
    /// Stops the thread: the event under way finishes, queued events are
    /// deleted unrun. True when the thread no longer runs afterwards.
    bool stop();
    /// Takes ownership of `event` (allocated with new). It runs later on
    /// the event thread, never inside this call; an event posted while the
    /// thread does not run is deleted unrun.
    void postEvent(IEvent* event, IMatchEventFcn* match, IMergeEventInfoFcn* merge);
};

/// The exception of this library's thread control, thrown by pointer:
/// whoever catches it deletes it.
class BRException {
public:
    /// `identifier` has three colon-separated parts (component, class,
    /// condition); `message` is the text.
    BRException(const char* identifier, const char* message, ...);
    BRException(const BRException&) = delete;
    BRException& operator=(const BRException&) = delete;
    virtual ~BRException();

    const char* getMessageIdentifier() const;
    const char* getMessage() const;

private:
    std::string identifier_;
    std::string message_;
};

}  // namespace brelutil
