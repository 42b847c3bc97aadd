/*
 * Chooses the kernel set at run time: the process-wide force flag is read on each call, then CPU
 * features, detected once and cached, are tried from widest to narrowest.
 */
#include "platform/simd.h"

#if QFK_X86_64
#include <cpuid.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace qovaframekit::simd {
namespace {

bool forcedAtStart() {
#ifdef QOVAFRAMEKIT_FORCE_SCALAR
    return true;
#else
    // Unset, empty or "0" leaves the fast kernels on; any other text, even "00" or "false", forces
    // the plain ones.
    const char* value = std::getenv("QOVAFRAMEKIT_FORCE_SCALAR");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
#endif
}

std::atomic<bool>& forced() {
    // Built on first use, so a forceScalar call that comes first still reads the environment, then
    // overwrites the result.
    static std::atomic<bool> flag{forcedAtStart()};
    return flag;
}

#if QFK_X86_64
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
#endif

}  // namespace

void forceScalar(bool on) {
    forced().store(on, std::memory_order_relaxed);
}

bool scalarForced() {
    return forced().load(std::memory_order_relaxed);
}

bool cpuHasPrefetchW() {
#if QFK_X86_64
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // __get_cpuid returns 0 when the CPU lacks this leaf, which counts as no support.
        return __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0 && ((ecx >> 8) & 1u) != 0;
    }();
    return has;
#else
    return false;
#endif
}

KernelSet kernelSet() {
    if (scalarForced()) return KernelSet::Scalar;
#if QFK_X86_64
    if (cpuHasAvx2()) return KernelSet::Avx2;
    if (cpuHasSse41()) return KernelSet::Sse41;
    return KernelSet::Sse2;
#else
    return KernelSet::Scalar;
#endif
}

}  // namespace qovaframekit::simd
