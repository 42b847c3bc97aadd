// The AVX2 kernels of the sample type step. Built for the x86-64 baseline;
// these functions carry their own target and run only when the CPU has
// AVX2.
#include "convert/data_type_kernels.h"

#if QFK_X86_64
#include <immintrin.h>

namespace qovaframekit::sampletype {

// k / 256 without the table: the byte widened to an integer, converted
// exactly, times 2^-8 (exact, a power of two), so every value is the
// table's bit for bit.
__attribute__((target("avx2"))) std::uint64_t unitFromUint8Avx2(const std::uint8_t* __restrict in,
                                                                double* __restrict out,
                                                                std::uint64_t n) {
    const __m256d scale = _mm256_set1_pd(0x1p-8);
    std::uint64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
        const __m256i words = _mm256_cvtepu8_epi32(bytes);
        _mm256_storeu_pd(out + i,
                         _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(words)), scale));
        _mm256_storeu_pd(
            out + i + 4,
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(words, 1)), scale));
    }
    return i;
}

__attribute__((target("avx2"))) std::uint64_t unitFromUint8Avx2(const std::uint8_t* __restrict in,
                                                                float* __restrict out,
                                                                std::uint64_t n) {
    const __m256 scale = _mm256_set1_ps(0x1p-8f);
    std::uint64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
        _mm256_storeu_ps(out + i,
                         _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)), scale));
    }
    return i;
}

}  // namespace qovaframekit::sampletype

#endif  // QFK_X86_64
