// Which kernels a delivery runs: the fast ones (vector code where the CPU
// has it) or their plain reference twins. Every delivery asks once per call,
// never per pixel.
//
// The plain kernels are forced for a whole process by building with
// -DQOVAFRAMEKIT_FORCE_SCALAR=ON, by the environment variable
// QOVAFRAMEKIT_FORCE_SCALAR=1 (read on first use, so a test run can take the
// plain road without a rebuild), or by forceScalar(true) from a test.
#pragma once

// 1 on x86-64, 0 elsewhere: the one test for x86 code. SSE2 is part of
// every x86-64 processor, so SSE2 code needs no run-time check; the wider
// sets are asked for at run time (useSse41, useAvx2).
#if defined(__x86_64__) || defined(_M_X64)
#define QFK_X86_64 1
#else
#define QFK_X86_64 0
#endif

namespace qovaframekit::simd {

/// The kernels a call runs, from the plain ones to the widest vectors; each
/// set includes the ones before it. Scalar: the plain kernels. Sse2: the
/// x86-64 baseline. Sse41: also SSSE3 and SSE4.1. Avx2: also AVX2.
enum class KernelSet { Scalar, Sse2, Sse41, Avx2 };

/// The widest set this CPU runs, or Scalar while the plain kernels are
/// forced (and on processors other than x86-64). The one run-time choice
/// behind every dispatch below.
KernelSet kernelSet();

/// Switches every dispatch in the library to the plain kernels (true) or
/// back to the fast ones (false). Safe to call from any thread; deliveries
/// already under way finish with the kernels they chose.
void forceScalar(bool on);

/// True while the plain kernels are forced.
bool scalarForced();

/// The fast kernels may run (nothing forces the plain ones).
inline bool useFast() {
    return !scalarForced();
}

/// The CPU runs AVX2 code and nothing forces the plain kernels.
inline bool useAvx2() {
    return kernelSet() == KernelSet::Avx2;
}

/// The CPU runs SSE4.1 code and nothing forces the plain kernels.
inline bool useSse41() {
    return kernelSet() >= KernelSet::Sse41;
}

/// The CPU prefetches for writing (PREFETCHW, CPUID 0x80000001 ECX bit 8),
/// asked directly: not every compiler's __builtin_cpu_supports knows it.
bool cpuHasPrefetchW();

}  // namespace qovaframekit::simd
