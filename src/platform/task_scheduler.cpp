/*
 * Sets up each thread's oneTBB state once and latches a failure for the whole process.
 */
#include "platform/task_scheduler.h"

#include <oneapi/tbb/task_arena.h>

#include <atomic>

namespace qovaframekit::platform {
namespace {

std::atomic<bool> failed{false};

}  // namespace

bool prepareTaskScheduler() {
    // Tested before the thread's own flag, so a thread already set up is refused too after a
    // failure elsewhere.
    if (failed.load(std::memory_order_acquire)) return false;
    thread_local bool ready = false;
    if (ready) return true;
    try {
        tbb::this_task_arena::isolate([] {});
    } catch (...) {
        markTaskSchedulerFailed();
        throw;
    }
    ready = true;
    return true;
}

void markTaskSchedulerFailed() noexcept {
    failed.store(true, std::memory_order_release);
}

}  // namespace qovaframekit::platform
