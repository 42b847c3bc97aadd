// Linked into every test program; does something only under
// ThreadSanitizer.
//
// Suppressions. The system oneTBB is not built for ThreadSanitizer: its
// worker start-up and task hand-off run unseen, and the calls it makes into
// the detector's interceptors (memcmp, free) would be reported as races
// inside oneTBB. Its task objects also come from oneTBB's own,
// uninstrumented small-object pool and are reused across threads, so the
// constructor of a recycled task (inlined from oneTBB's headers into our
// code) looks like a race with the task's previous owner. Both are left
// out, by oneTBB's library and by its pooled-object construction alone (not
// the tasks' execution, so a race inside a demosaic task still shows);
// races in this project's own code are still found (the demosaic restates
// the ordering of its tasks with atomics the detector sees).
//
// Worker cap. Under the detector, oneTBB 2021.8 with a worker per core of a
// many-core machine can stop for good inside task_group::run when small
// demosaics follow each other fast: the spawning thread and two workers
// sleep on the scheduler's own lock and nobody wakes them (seen with 14
// workers; never with 3, nor without the detector). Four threads in all,
// the caller and three workers, still run the four tasks of a demosaic at
// once, so every interleaving the detector should see remains possible.
#if defined(__SANITIZE_THREAD__)
#include <oneapi/tbb/global_control.h>

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libtbb.so.12\n"
           "race:oneapi/tbb/detail/_small_object_pool.h\n";
}

namespace {
const tbb::global_control workerCap(tbb::global_control::max_allowed_parallelism, 4);
}  // namespace
#endif
