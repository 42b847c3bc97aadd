// The event thread: one std::thread that takes events off a queue and runs
// them in the order they were posted.
//
// The queue (its lock, its condition variable and the events) is shared
// between the EventThread and its thread, so the thread never depends on
// the EventThread object outliving it; every other field belongs to the
// callers' side and is guarded by `control_`.
#include <new>
#include <system_error>

#include "platform/brelutil.h"

namespace brelutil {

IEventInfo::~IEventInfo() = default;
IMatchEventFcn::~IMatchEventFcn() = default;
IMergeEventInfoFcn::~IMergeEventInfoFcn() = default;

IEvent::IEvent(IEventInfo* info) : info_(info) {}
IEvent::~IEvent() {
    delete info_;
}
bool IEvent::isExecutable() const {
    return true;
}
bool IEvent::serviceEvent(bool executeNow) {
    return executeNow ? execute() : false;
}
void IEvent::postEvent(EventThread& thread) {
    thread.postEvent(this, nullptr, nullptr);
}

WorkThread::WorkThread() = default;
WorkThread::~WorkThread() = default;
ThreadState WorkThread::getState() const {
    return static_cast<ThreadState>(state_.load(std::memory_order_acquire));
}
void WorkThread::setState(ThreadState state) {
    state_.store(state, std::memory_order_release);
}

EventThread::EventThread(StopProcessingMode) : queue_(std::make_shared<Queue>()) {}

EventThread::~EventThread() {
    if (onEventThread()) {
        // Destroyed from inside one of its own events: the thread cannot be
        // joined from here. It is told to end and let go; it holds its own
        // reference to the queue and touches nothing else.
        std::deque<std::unique_ptr<IEvent>> pending = closeQueue();
        thread_.detach();
        return;  // the queued events are deleted here, unrun
    }
    std::lock_guard<std::mutex> control(control_);
    if (thread_.joinable()) stopAndJoin();
}

bool EventThread::start() {
    if (onEventThread()) {
        // The caller is an event, so the thread runs, unless a stop that
        // is under way has already closed the queue.
        std::lock_guard<std::mutex> lock(queue_->mutex);
        return queue_->accepting;
    }
    std::lock_guard<std::mutex> control(control_);
    if (EventThreadFaults::failStart.load(std::memory_order_acquire)) return false;
    if (thread_.joinable()) return true;

    const ThreadState previous = getState();
    setState(THREAD_STARTING);
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        queue_->accepting = true;
    }
    // No thread (none left, or no memory for its start-up state): events
    // posted in the meantime go, unrun.
    const auto noThread = [&] {
        closeQueue();
        setState(previous);
        return false;
    };
    try {
        thread_ = std::thread([queue = queue_] { run(queue); });
    } catch (const std::system_error&) {
        return noThread();
    } catch (const std::bad_alloc&) {
        return noThread();
    }
    setState(THREAD_RUNNING);
    return true;
}

bool EventThread::stop() {
    // An event cannot wait for itself to finish.
    if (onEventThread()) return false;
    std::lock_guard<std::mutex> control(control_);
    if (EventThreadFaults::failStop.load(std::memory_order_acquire)) return false;
    if (!thread_.joinable()) return true;
    stopAndJoin();
    return true;
}

void EventThread::postEvent(IEvent* event, IMatchEventFcn*, IMergeEventInfoFcn*) {
    // Declared before the lock so that a refused event is deleted after the
    // lock is left: its destructor may post again.
    std::unique_ptr<IEvent> owned(event);
    if (owned == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        if (!queue_->accepting) return;
        queue_->events.push_back(std::move(owned));
    }
    queue_->wake.notify_one();
}

void EventThread::run(const std::shared_ptr<Queue>& queue) {
    queue->runner.store(std::this_thread::get_id(), std::memory_order_release);
    for (;;) {
        std::unique_ptr<IEvent> event;
        {
            std::unique_lock<std::mutex> lock(queue->mutex);
            queue->wake.wait(lock, [&] { return !queue->accepting || !queue->events.empty(); });
            if (!queue->accepting) break;
            event = std::move(queue->events.front());
            queue->events.pop_front();
        }
        // A failing event must not end the process from a thread nobody
        // waits on; it is dropped like a finished one.
        try {
            if (event->isExecutable()) event->serviceEvent(true);
        } catch (...) {
        }
    }
    queue->runner.store(std::thread::id(), std::memory_order_release);
}

bool EventThread::onEventThread() const {
    return queue_->runner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

std::deque<std::unique_ptr<IEvent>> EventThread::closeQueue() {
    std::deque<std::unique_ptr<IEvent>> pending;
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        queue_->accepting = false;
        pending.swap(queue_->events);
    }
    queue_->wake.notify_all();
    return pending;
}

void EventThread::stopAndJoin() {
    setState(THREAD_STOPPING);
    // Queued events go unrun, deleted here outside the queue's lock (their
    // destructors may post); the event under way finishes before the join
    // returns.
    closeQueue().clear();
    thread_.join();
    setState(THREAD_STOPPED);
}

}  // namespace brelutil
