// The SSE2 demosaicing steps (every x86-64 CPU): 8 outputs per step for
// 8-bit samples in int16 lanes, 4 for 16-bit samples in int32 lanes. The
// shared body is QFK_BAYER_VECTOR_STEPS of bayer_lanes.h.
#include "color/bayer_lanes.h"

#if QFK_X86_64
#include <immintrin.h>

namespace BayerUtil::lanes {
namespace {

// The 8-bit operations that the shared step body is written against. The weighted sums stay within
// -3060 .. 7140 (the top is 10 * 255 + 8 * 510 + 510), so wrapping int16 arithmetic gives them
// exactly.
struct Sse2Lanes8 {
    using Lanes = __m128i;
    using Sample = std::uint8_t;
    // Outputs lie two rows apart, so 8 of them span the 16 samples of one load.
    static constexpr std::uint64_t kOutputs = 8;
    static void prefetchWrite(const Sample* p) { __builtin_prefetch(p, 1, 3); }
    static __m128i load(const Sample* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static __m128i splat(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    // x86 is little-endian, so the sample at the lower address is the low byte of its word:
    // samples 0x10, 0x20 load as 0x2010, even gives 0x10 and odd 0x20.
    static __m128i even(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }
    // The shift must be logical; an arithmetic one would turn samples of 128 and more negative.
    static __m128i odd(__m128i v) { return _mm_srli_epi16(v, 8); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
    template <int N>
    static __m128i shl(__m128i a) {
        return _mm_slli_epi16(a, N);
    }
    // Negatives are zeroed before the shift, which then truncates: s = -3060 gives 0, 100 gives 6,
    // and 7140 gives 446, cut to a maxOut of 255.
    static __m128i clamp(__m128i s, __m128i maxOut) {
        const __m128i positive = _mm_max_epi16(s, _mm_setzero_si128());
        return _mm_min_epi16(_mm_srai_epi16(positive, 4), maxOut);
    }
    // Lanes hold 0 .. 255: one pack gives a plane's 8 bytes in each half.
    static void store3(Sample* a, __m128i va, Sample* b, __m128i vb, Sample* c, __m128i vc) {
        const __m128i ab = _mm_packus_epi16(va, vb);
        const __m128i cc = _mm_packus_epi16(vc, vc);
        storeEveryOther(a, static_cast<std::uint64_t>(_mm_cvtsi128_si64(ab)));
        // The 64-bit move reads only the low half of a register, so the half holding b is brought
        // down first.
        storeEveryOther(b,
                        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(ab, ab))));
        storeEveryOther(c, static_cast<std::uint64_t>(_mm_cvtsi128_si64(cc)));
    }
};

// Sums reach 28 * 65535 = 1834980 in magnitude, beyond int16, so each sample is widened to 32 bits
// and a step yields half as many outputs.
struct Sse2Lanes16 {
    using Lanes = __m128i;
    using Sample = std::uint16_t;
    static constexpr std::uint64_t kOutputs = 4;
    static void prefetchWrite(const Sample* p) { __builtin_prefetch(p, 1, 3); }
    static __m128i load(const Sample* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static __m128i splat(int v) { return _mm_set1_epi32(v); }
    static __m128i even(__m128i v) { return _mm_and_si128(v, _mm_set1_epi32(0xFFFF)); }
    static __m128i odd(__m128i v) { return _mm_srli_epi32(v, 16); }
    static __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
    template <int N>
    static __m128i shl(__m128i a) {
        return _mm_slli_epi32(a, N);
    }
    // SSE2 has no 32-bit min and max: max(s, 0) clears negative lanes by
    // their sign, min selects maxOut where the value is greater.
    static __m128i clamp(__m128i s, __m128i maxOut) {
        // The arithmetic shift by 31 makes a mask of all ones for a negative lane and zero
        // otherwise.
        const __m128i positive = _mm_andnot_si128(_mm_srai_epi32(s, 31), s);
        const __m128i value = _mm_srli_epi32(positive, 4);
        // The signed compare is valid because value is at most 1834980 >> 4 = 114686. With maxOut
        // 4095, a value of 5000 sets the mask and becomes 4095, while 4095 itself passes through.
        const __m128i above = _mm_cmpgt_epi32(value, maxOut);
        return _mm_or_si128(_mm_and_si128(above, maxOut), _mm_andnot_si128(above, value));
    }
    // Lanes hold 0 .. 65535 in their low halves.
    static void store(Sample* out, __m128i v) {
        storeEveryOther(out, static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)));
        // Lanes 2 and 3 belong to out[4] and out[6], as outputs are two elements apart.
        storeEveryOther(out + 4,
                        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v))));
    }
    // The planes are stored unpacked, since the unsigned 32-to-16-bit pack arrived only with
    // SSE4.1.
    static void store3(Sample* a, __m128i va, Sample* b, __m128i vb, Sample* c, __m128i vc) {
        store(a, va);
        store(b, vb);
        store(c, vc);
    }
};

template <typename T>
using Sse2Lanes = std::conditional_t<sizeof(T) == 1, Sse2Lanes8, Sse2Lanes16>;

// Wraps the row function in a type, so that runFastTaskT can take it as a template argument.
struct Sse2Steps {
    template <typename T, int P>
    static std::uint64_t rows(const ColumnView<T>& column, Sum<T> maxOut) {
        return sse2Rows<T, P>(column, maxOut);
    }
};

}  // namespace

template <typename T, int P>
std::uint64_t sse2Rows(const ColumnView<T>& column, Sum<T> maxOut) {
    // The macro holds the return statements, so nothing placed after it would run.
    QFK_BAYER_VECTOR_STEPS(Sse2Lanes<T>, P, column, maxOut);
}

// Explicit instantiations for both sample types and all four phases emit the code here, for
// callers that see only a declaration. A further type or phase needs its own line.
template std::uint64_t sse2Rows<std::uint8_t, PHASE_GREEN_RED_ROW>(const ColumnView<std::uint8_t>&,
                                                                   Sum<std::uint8_t>);
template std::uint64_t sse2Rows<std::uint8_t, PHASE_GREEN_BLUE_ROW>(const ColumnView<std::uint8_t>&,
                                                                    Sum<std::uint8_t>);
template std::uint64_t sse2Rows<std::uint8_t, PHASE_RED>(const ColumnView<std::uint8_t>&,
                                                         Sum<std::uint8_t>);
template std::uint64_t sse2Rows<std::uint8_t, PHASE_BLUE>(const ColumnView<std::uint8_t>&,
                                                          Sum<std::uint8_t>);
template std::uint64_t sse2Rows<std::uint16_t, PHASE_GREEN_RED_ROW>(
    const ColumnView<std::uint16_t>&, Sum<std::uint16_t>);
template std::uint64_t sse2Rows<std::uint16_t, PHASE_GREEN_BLUE_ROW>(
    const ColumnView<std::uint16_t>&, Sum<std::uint16_t>);
template std::uint64_t sse2Rows<std::uint16_t, PHASE_RED>(const ColumnView<std::uint16_t>&,
                                                          Sum<std::uint16_t>);
template std::uint64_t sse2Rows<std::uint16_t, PHASE_BLUE>(const ColumnView<std::uint16_t>&,
                                                           Sum<std::uint16_t>);

// Hands back a function pointer; no task runs here.
TaskKernel<std::uint8_t> sse2Task8() {
    return runFastTaskT<Sse2Steps, std::uint8_t>;
}
TaskKernel<std::uint16_t> sse2Task16() {
    return runFastTaskT<Sse2Steps, std::uint16_t>;
}

}  // namespace BayerUtil::lanes

#endif  // QFK_X86_64
