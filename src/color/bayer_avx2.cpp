// The AVX2 demosaicing steps: twice the lanes of the SSE2 ones, whose
// steps take the columns too short for these. The shared body is
// QFK_BAYER_VECTOR_STEPS of bayer_lanes.h; these functions carry their own
// target and run only where kernelSetRuns(KernelSet::Avx2).
#include "color/bayer_lanes.h"

#if QFK_X86_64
#include <immintrin.h>

namespace BayerUtil::lanes {
namespace {

// 128-bit halves are packed in place, so each half of a packed register
// holds its own 8 (or 4) results per plane.
#define QFK_AVX2 __attribute__((target("avx2,prfchw"), always_inline)) static inline

// One step works on 32 samples and yields 16 outputs, with the sums in 16-bit lanes. The weighted
// sums stay within -3060 .. 7140, so wrapping adds and subtracts lose nothing.
struct Avx2Lanes8 {
    using Lanes = __m256i;
    using Sample = std::uint8_t;
    static constexpr std::uint64_t kOutputs = 16;
    // The 1 asks for the line with intent to write, the 3 for keeping it close in the caches. A
    // prefetch is only a hint and does not fault, even past the end of a plane.
    QFK_AVX2 void prefetchWrite(const Sample* p) { __builtin_prefetch(p, 1, 3); }
    QFK_AVX2 __m256i load(const Sample* p) {
        // Needs no alignment, but all 32 bytes from p must be readable.
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    QFK_AVX2 __m256i splat(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    // In little-endian order the low byte of each 16-bit lane is the sample at the even offset;
    // the mask leaves it zero-extended.
    QFK_AVX2 __m256i even(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi16(0x00FF)); }
    // The shift must be logical: a sample of 200 stays 200, where an arithmetic shift would make
    // it negative.
    QFK_AVX2 __m256i odd(__m256i v) { return _mm256_srli_epi16(v, 8); }
    QFK_AVX2 __m256i add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
    QFK_AVX2 __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
    template <int N>
    QFK_AVX2 __m256i shl(__m256i a) {
        return _mm256_slli_epi16(a, N);
    }
    // Turns sixteenths into output values: 7140 becomes 446 and is cut to maxOut, 100 becomes 6,
    // and -3060 becomes 0.
    QFK_AVX2 __m256i clamp(__m256i s, __m256i maxOut) {
        const __m256i positive = _mm256_max_epi16(s, _mm256_setzero_si256());
        return _mm256_min_epi16(_mm256_srai_epi16(positive, 4), maxOut);
    }
    // packus(a, b) = [a0-7 b0-7 | a8-15 b8-15]: quadwords 0 and 2 are a's,
    // 1 and 3 are b's.
    QFK_AVX2 void store3(Sample* a, __m256i va, Sample* b, __m256i vb, Sample* c, __m256i vc) {
        const __m256i ab = _mm256_packus_epi16(va, vb);
        // Packing vc with itself puts lanes 0-7 in quadword 0 and lanes 8-15 in quadword 2.
        const __m256i cc = _mm256_packus_epi16(vc, vc);
        const __m128i abLow = _mm256_castsi256_si128(ab);
        const __m128i abHigh = _mm256_extracti128_si256(ab, 1);
        storeEveryOther(a, static_cast<std::uint64_t>(_mm_cvtsi128_si64(abLow)));
        // Eight outputs on every other element span 16 elements, so lane 8 belongs at a[16].
        storeEveryOther(a + 16, static_cast<std::uint64_t>(_mm_cvtsi128_si64(abHigh)));
        storeEveryOther(b, static_cast<std::uint64_t>(_mm_extract_epi64(abLow, 1)));
        storeEveryOther(b + 16, static_cast<std::uint64_t>(_mm_extract_epi64(abHigh, 1)));
        storeEveryOther(c, static_cast<std::uint64_t>(_mm256_extract_epi64(cc, 0)));
        storeEveryOther(c + 16, static_cast<std::uint64_t>(_mm256_extract_epi64(cc, 2)));
    }
};

// The same interface for 16-bit samples: 16 per load, 8 outputs per step. Sums reach 28 * 65535 =
// 1834980, hence the 32-bit lanes.
struct Avx2Lanes16 {
    using Lanes = __m256i;
    using Sample = std::uint16_t;
    static constexpr std::uint64_t kOutputs = 8;
    QFK_AVX2 void prefetchWrite(const Sample* p) { __builtin_prefetch(p, 1, 3); }
    QFK_AVX2 __m256i load(const Sample* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    QFK_AVX2 __m256i splat(int v) { return _mm256_set1_epi32(v); }
    QFK_AVX2 __m256i even(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)); }
    QFK_AVX2 __m256i odd(__m256i v) { return _mm256_srli_epi32(v, 16); }
    QFK_AVX2 __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
    QFK_AVX2 __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
    template <int N>
    QFK_AVX2 __m256i shl(__m256i a) {
        return _mm256_slli_epi32(a, N);
    }
    QFK_AVX2 __m256i clamp(__m256i s, __m256i maxOut) {
        const __m256i positive = _mm256_max_epi32(s, _mm256_setzero_si256());
        // The logical shift is correct only because negative lanes are already zero.
        return _mm256_min_epi32(_mm256_srli_epi32(positive, 4), maxOut);
    }
    // Lanes hold 0 .. 65535 in their low halves. packus(a, b) = [a0-3 b0-3 |
    // a4-7 b4-7] as 16-bit values: quadwords 0 and 2 are a's, 1 and 3 b's.
    QFK_AVX2 void store3(Sample* a, __m256i va, Sample* b, __m256i vb, Sample* c, __m256i vc) {
        // The unsigned pack keeps values above 32767, which a signed one would cut off.
        const __m256i ab = _mm256_packus_epi32(va, vb);
        const __m256i cc = _mm256_packus_epi32(vc, vc);
        const __m128i abLow = _mm256_castsi256_si128(ab);
        const __m128i abHigh = _mm256_extracti128_si256(ab, 1);
        storeFourEveryOther(a, static_cast<std::uint64_t>(_mm_cvtsi128_si64(abLow)));
        // Four outputs span 8 elements, so the upper half starts at a + 8.
        storeFourEveryOther(a + 8, static_cast<std::uint64_t>(_mm_cvtsi128_si64(abHigh)));
        storeFourEveryOther(b, static_cast<std::uint64_t>(_mm_extract_epi64(abLow, 1)));
        storeFourEveryOther(b + 8, static_cast<std::uint64_t>(_mm_extract_epi64(abHigh, 1)));
        storeFourEveryOther(c, static_cast<std::uint64_t>(_mm256_extract_epi64(cc, 0)));
        storeFourEveryOther(c + 8, static_cast<std::uint64_t>(_mm256_extract_epi64(cc, 2)));
    }
};

#undef QFK_AVX2

template <typename T>
using Avx2Lanes = std::conditional_t<sizeof(T) == 1, Avx2Lanes8, Avx2Lanes16>;

// The target attribute must match that of the always_inline lane helpers, or the compiler refuses
// to inline them here.
template <typename T, int P>
__attribute__((target("avx2,prfchw"))) std::uint64_t avx2Rows(const ColumnView<T>& column,
                                                              Sum<T> maxOut) {
    QFK_BAYER_VECTOR_STEPS(Avx2Lanes<T>, P, column, maxOut);
}

struct Avx2Steps {
    template <typename T, int P>
    static std::uint64_t rows(const ColumnView<T>& column, Sum<T> maxOut) {
        const std::uint64_t done = avx2Rows<T, P>(column, maxOut);
        // Zero means no AVX2 step ran, so the SSE2 steps get the whole column. A nonzero count is
        // returned as it is; SSE2 does not continue from there.
        return done != 0 ? done : sse2Rows<T, P>(column, maxOut);
    }
};

}  // namespace

// Only hands out the kernel and executes no AVX2 itself; the CPU check must come before the
// returned kernel is called.
TaskKernel<std::uint8_t> avx2Task8() {
    return runFastTaskT<Avx2Steps, std::uint8_t>;
}
TaskKernel<std::uint16_t> avx2Task16() {
    return runFastTaskT<Avx2Steps, std::uint16_t>;
}

}  // namespace BayerUtil::lanes

#endif  // QFK_X86_64
