// The SSE2 (x86-64 baseline) kernels of the sample type step: the
// non-temporal copy of the streaming stores.
#include "convert/data_type_kernels.h"

#if QFK_X86_64
#include <emmintrin.h>

namespace qovaframekit::sampletype {

void streamChunkSse2(void* __restrict to, const void* __restrict from, std::size_t bytes) {
    auto* out = static_cast<__m128i*>(to);
    const auto* in = static_cast<const __m128i*>(from);
    for (std::size_t i = 0; i < bytes / 16; i += 4) {
        const __m128i a = _mm_load_si128(in + i), b = _mm_load_si128(in + i + 1);
        const __m128i c = _mm_load_si128(in + i + 2), d = _mm_load_si128(in + i + 3);
        _mm_stream_si128(out + i, a);
        _mm_stream_si128(out + i + 1, b);
        _mm_stream_si128(out + i + 2, c);
        _mm_stream_si128(out + i + 3, d);
    }
}

void streamFenceSse2() {
    _mm_sfence();
}

}  // namespace qovaframekit::sampletype

#endif  // QFK_X86_64
