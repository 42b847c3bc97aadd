#include "platform/simd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qovaframekit::simd {
namespace {

bool forcedAtStart() {
#ifdef QOVAFRAMEKIT_FORCE_SCALAR
    return true;
#else
    const char* value = std::getenv("QOVAFRAMEKIT_FORCE_SCALAR");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
#endif
}

std::atomic<bool>& forced() {
    static std::atomic<bool> flag{forcedAtStart()};
    return flag;
}

bool cpuHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

bool cpuHasSse41() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("sse4.1") != 0;
    }();
    return has;
}

}  // namespace

void forceScalar(bool on) {
    forced().store(on, std::memory_order_relaxed);
}

bool scalarForced() {
    return forced().load(std::memory_order_relaxed);
}

bool useAvx2() {
    return !scalarForced() && cpuHasAvx2();
}

bool useSse41() {
    return !scalarForced() && cpuHasSse41();
}

}  // namespace qovaframekit::simd
