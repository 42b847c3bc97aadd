#include "platform/delivery_tasks.h"

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/task_scheduler.h"
#include "qovaframekit/delivery.h"

namespace qovaframekit {
namespace {

// More tasks than this only cost their hand-over.
constexpr int kMostTasks = 256;

int clampTasks(long long tasks) {
    if (tasks < 1) return 1;
    return tasks > kMostTasks ? kMostTasks : static_cast<int>(tasks);
}

int fromEnvironment() {
    return delivery::tasksFromText(std::getenv("QOVAFRAMEKIT_DELIVERY_THREADS"));
}

// The environment is read on first use, once; a call to
// setDeliveryConcurrency overwrites it.
std::atomic<int>& concurrency() {
    static std::atomic<int> tasks{fromEnvironment()};
    return tasks;
}

std::atomic<std::uint64_t> minimumPixels{delivery::kDefaultMinimumPixels};

// oneTBB hands tasks over inside its library, where a race detector cannot
// see it. As in the demosaic, two atomics restate the ordering here: each
// task first acquires `released`, which the calling thread increments
// (release) after building the tasks; each counts itself in `finished`
// (release) after its last write, read (acquire) after the wait.
std::atomic<std::uint64_t> released{0};

// The calling thread's own arena of `parts` threads (itself and parts - 1
// workers), made again when the count changes. As for the demosaic: in the
// process-wide arena every parallel delivery woke up a worker per core and
// let them go, a churn under which oneTBB 2021.8 was seen to stop for good
// inside task_group::run. An arena of the caller's own also keeps other
// threads' tasks off this thread while it waits, and never hands this
// delivery to another thread for want of a slot.
// Never more threads than oneTBB would give the process (asked for more
// workers than it has, it prints a warning on standard error); the parts
// beyond them wait their turn.
tbb::task_arena& deliveryArena(int parts) {
    const int threads = std::min(parts, tbb::info::default_concurrency());
    thread_local std::optional<tbb::task_arena> arena;
    if (!arena || arena->max_concurrency() != threads) arena.emplace(threads, 1);
    return *arena;
}

// Runs parts 1.. as tasks of the caller's arena and part 0 here, and waits.
void runInArena(int parts, void (*run)(const void* context, int part), const void* context,
                std::atomic<int>& finished) {
    // Only tasks of this delivery run on this thread while it waits: a
    // caller inside a task of its own never finds itself resuming that
    // task's siblings halfway through a frame.
    deliveryArena(parts).execute([&] {
        tbb::task_group group;
        std::vector<tbb::task_handle> handles;
        handles.reserve(static_cast<std::size_t>(parts - 1));
        for (int part = 1; part < parts; ++part) {
            handles.push_back(group.defer([run, context, part, &finished] {
                (void)released.load(std::memory_order_acquire);
                run(context, part);
                finished.fetch_add(1, std::memory_order_release);
            }));
        }
        released.fetch_add(1, std::memory_order_release);
        for (tbb::task_handle& handle : handles) group.run(std::move(handle));
        // Part 0 here; should it throw, the group's destructor still waits
        // for the others before the exception goes on.
        run(context, 0);
        group.wait();
    });
}

}  // namespace

void setDeliveryConcurrency(int tasks) {
    concurrency().store(clampTasks(tasks), std::memory_order_relaxed);
}

int deliveryConcurrency() {
    return concurrency().load(std::memory_order_relaxed);
}

namespace delivery {

int tasksFromText(const char* text) {
    if (text == nullptr) return 1;
    long long value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    // Too large for a long long is still "many".
    if (error == std::errc::result_out_of_range && stop == end) return kMostTasks;
    if (error != std::errc{} || stop != end) return 1;
    return clampTasks(value);
}

int deliveryParts(std::uint64_t pixels, std::uint64_t units) {
    const int tasks = deliveryConcurrency();
    if (tasks <= 1 || pixels < minimumPixels.load(std::memory_order_relaxed)) return 1;
    if (units <= 1) return 1;
    return units < static_cast<std::uint64_t>(tasks) ? static_cast<int>(units) : tasks;
}

void setMinimumPixels(std::uint64_t pixels) {
    minimumPixels.store(pixels == 0 ? kDefaultMinimumPixels : pixels, std::memory_order_relaxed);
}

void runParts(int parts, void (*run)(const void* context, int part), const void* context) {
    if (parts <= 1) {
        run(context, 0);
        return;
    }
    // The scheduler's per-thread state is made first, outside any task
    // group; once oneTBB has failed in this process the parts run here, in
    // order (they write apart, so the picture is the same).
    if (!platform::prepareTaskScheduler()) {
        for (int part = 0; part < parts; ++part) run(context, part);
        return;
    }
    std::atomic<int> finished{0};
    try {
        runInArena(parts, run, context, finished);
    } catch (...) {
        // oneTBB does not recover from a failure inside it (the next run in
        // the arena would wait forever); the parts themselves do not throw.
        platform::markTaskSchedulerFailed();
        throw;
    }
    (void)finished.load(std::memory_order_acquire);
}

}  // namespace delivery
}  // namespace qovaframekit
