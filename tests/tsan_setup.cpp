// Linked into every test program: the suppressions of ThreadSanitizer.
// The system oneTBB is not built for ThreadSanitizer: its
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

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libtbb.so.12\n"
           "race:oneapi/tbb/detail/_small_object_pool.h\n";
}
#endif
