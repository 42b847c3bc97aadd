// The library's use of oneTBB's task scheduler, shared by every part that
// hands work to it.
//
// A thread's scheduler state (its arena slot, the shared worker pool) is
// made on its first parallel work, with allocations that may fail. Made
// inside task_group::defer or run, a failure there leaves the group
// counting a task that never exists, and the group's destructor waits for
// it forever; so each thread sets the state up first, outside any task
// group, where a failure is an ordinary std::bad_alloc.
//
// oneTBB 2021.8 does not recover from such failures: after a failed setup
// its next one, on any thread, waits forever, and after a failed
// task_group::run the thread's next run in its arena does. So once a call
// into oneTBB has failed, the process stops using it: the callers run
// their parts on the calling thread instead.
#pragma once

namespace qovaframekit::platform {

/// Whether the calling thread may hand work to oneTBB: true once its state
/// is set up, false (without calling oneTBB) once a call has failed in the
/// process. Throws what the setup throws, and counts that as a failure.
bool prepareTaskScheduler();

/// Records that a call into oneTBB threw: from then on
/// prepareTaskScheduler returns false in every thread.
void markTaskSchedulerFailed() noexcept;

}  // namespace qovaframekit::platform
