// Linked into every test program. The system oneTBB is not built for
// ThreadSanitizer: its worker start-up and task hand-off run unseen, and
// the calls it makes into the detector's interceptors (memcmp, free) would
// be reported as races inside oneTBB. They are left out; races in this
// project's own code are still found (the demosaic restates the ordering
// of its tasks with atomics the detector sees).
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libtbb.so.12\n";
}
#endif
