// The sample type step: one kernel per (source, target) pair of DATATYPE
// codes, chosen once per call from an 8 x 8 table. Each kernel is a plain
// loop over n samples that the compiler vectorises; the rule it applies is
// picked at compile time from the two sample types:
//
//   integer  -> integer   aligned on the most significant bit, wrapping
//   integer  -> floating  fraction of full scale (uint8 through a table)
//   floating -> integer   scaled, truncated toward zero, range-checked
//   floating -> floating  widened, or rounded to nearest
#include "convert/data_type.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "convert/data_type_kernels.h"
#include "convert/output_buffer.h"
#include "platform/delivery_tasks.h"
#include "platform/simd.h"

namespace qovaframekit {
namespace {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "double to float narrowing relies on IEEE 754 overflow to infinity");

constexpr int kTypeCount = 8;

template <int Code>
struct SampleOf;
template <>
struct SampleOf<DT_UINT8> {
    using type = std::uint8_t;
};
template <>
struct SampleOf<DT_INT8> {
    using type = std::int8_t;
};
template <>
struct SampleOf<DT_UINT16> {
    using type = std::uint16_t;
};
template <>
struct SampleOf<DT_INT16> {
    using type = std::int16_t;
};
template <>
struct SampleOf<DT_UINT32> {
    using type = std::uint32_t;
};
template <>
struct SampleOf<DT_INT32> {
    using type = std::int32_t;
};
template <>
struct SampleOf<DT_SINGLE> {
    using type = float;
};
template <>
struct SampleOf<DT_DOUBLE> {
    using type = double;
};

template <typename T>
constexpr int kBits = static_cast<int>(sizeof(T) * 8);

template <int Bytes, bool Signed>
struct IntegerOf;
template <>
struct IntegerOf<1, true> {
    using type = std::int8_t;
};
template <>
struct IntegerOf<1, false> {
    using type = std::uint8_t;
};
template <>
struct IntegerOf<2, true> {
    using type = std::int16_t;
};
template <>
struct IntegerOf<2, false> {
    using type = std::uint16_t;
};
template <>
struct IntegerOf<4, true> {
    using type = std::int32_t;
};
template <>
struct IntegerOf<4, false> {
    using type = std::uint32_t;
};

// ---------------------------------------------------------------------------
// Integer to integer. The value is widened (sign- or zero-extended), shifted
// so that bit B-1 of the source lands on bit t-1 of the target, and the low
// t bits are kept; a change of signedness flips bit t-1 (adds 2^(t-1)
// modulo 2^t). Nothing saturates: bits above B-1 wrap.
//
//   12-bit uint16 -> uint8:   0000 hhhh hhhh llll  >> 4  ->  hhhh hhhh
//   int8 -> uint16 (B = 8):   sddd dddd  << 8 ^ 0x8000  ->  Sddd dddd 0000 0000
//
// The shift runs in an integer as wide as the wider of source and target,
// with the source's signedness: its right shift fills with the same
// extension bits a 64-bit widening would have, and a left shift only ever
// needs the low t bits. Each direction has its own loop, so the vectoriser
// sees a single uniform shift.
template <typename S, typename T>
struct AlignTraits {
    static constexpr int workBytes = sizeof(S) > sizeof(T) ? sizeof(S) : sizeof(T);
    using Work = typename IntegerOf<workBytes, std::is_signed_v<S>>::type;
    using UWork = std::make_unsigned_t<Work>;
    using UT = std::make_unsigned_t<T>;
    static constexpr int workBits = kBits<Work>;
    static constexpr UT flip =
        std::is_signed_v<S> != std::is_signed_v<T> ? static_cast<UT>(UT{1} << (kBits<T> - 1)) : 0;
};

template <typename S, typename T, bool ShiftLeft>
void alignShifted(const S* __restrict in, T* __restrict out, std::uint64_t n, int amount) {
    using A = AlignTraits<S, T>;
    using Work = typename A::Work;
    using UWork = typename A::UWork;
    using UT = typename A::UT;
    for (std::uint64_t i = 0; i < n; ++i) {
        const Work widened = static_cast<Work>(in[i]);
        UWork shifted;
        if constexpr (ShiftLeft) {
            // On the unsigned twin: no sign bit to shift into. The promoted
            // value fits an int (at most 0xFFFF << 15).
            shifted = static_cast<UWork>(static_cast<UWork>(widened) << amount);
        } else {
            shifted = static_cast<UWork>(widened >> amount);
        }
        out[i] = static_cast<T>(static_cast<UT>(static_cast<UT>(shifted) ^ A::flip));
    }
}

template <typename S, typename T>
void alignInteger(const S* __restrict in, T* __restrict out, std::uint64_t n, int bits) {
    using A = AlignTraits<S, T>;
    // B comes from the frame; widen before subtracting so no value of it
    // can overflow.
    const std::int64_t shift = std::int64_t{bits} - kBits<T>;
    if (shift >= A::workBits) {
        // Every significant bit is shifted out: what remains is the
        // extension, all ones for a negative signed value, zero otherwise.
        if constexpr (std::is_signed_v<S>) {
            alignShifted<S, T, false>(in, out, n, A::workBits - 1);
        } else {
            std::fill_n(out, n, static_cast<T>(A::flip));
        }
    } else if (shift >= 0) {
        alignShifted<S, T, false>(in, out, n, static_cast<int>(shift));
    } else if (-shift < kBits<T>) {
        alignShifted<S, T, true>(in, out, n, static_cast<int>(-shift));
    } else {
        // Shifted left past bit t-1: the low t bits are all zero.
        std::fill_n(out, n, static_cast<T>(A::flip));
    }
}

// ---------------------------------------------------------------------------
// Integer to floating point: a fraction of full scale.
//
//   uint8             v / 256, from a table of k / 256 (B is not used)
//   int8, int16       (v + 2^(w-1)) / 2^B
//   uint16            v / 2^B
//   uint32            v * 2^-32
//   int32             (v + 2^31) * 2^-32
//
// The integer, offset included, is converted to the target's precision
// first. 2^B is an unsigned 32-bit 1 << (B mod 32); dividing by it equals
// multiplying by its reciprocal bit for bit, both being exact powers of two.
template <typename F>
constexpr std::array<F, 256> makeUnitTable() {
    std::array<F, 256> table{};
    for (int k = 0; k < 256; ++k) table[k] = static_cast<F>(k) / F{256};
    return table;
}
template <typename F>
constexpr std::array<F, 256> kUnitTable = makeUnitTable<F>();

template <typename S, typename T>
void integerToFloat(const S* __restrict in, T* __restrict out, std::uint64_t n, int bits,
                    [[maybe_unused]] simd::KernelSet set) {
    if constexpr (std::is_same_v<S, std::uint8_t>) {
        std::uint64_t done = 0;
#if QFK_X86_64
        if (set == simd::KernelSet::Avx2) done = sampletype::unitFromUint8Avx2(in, out, n);
#endif
        sampletype::unitFromUint8Scalar(in + done, out + done, n - done);
    } else if constexpr (sizeof(S) == 4) {
        // v + 2^31 over the int32 range is the uint32 bit pattern with its
        // top bit flipped.
        constexpr std::uint32_t offset = std::is_signed_v<S> ? 0x80000000u : 0u;
        constexpr T scale = static_cast<T>(0x1p-32);
        for (std::uint64_t i = 0; i < n; ++i) {
            out[i] = static_cast<T>(static_cast<std::uint32_t>(in[i]) ^ offset) * scale;
        }
    } else {
        constexpr std::int32_t offset = std::is_signed_v<S> ? std::int32_t{1} << (kBits<S> - 1) : 0;
        const std::uint32_t fullScale = std::uint32_t{1} << (static_cast<unsigned>(bits) & 31u);
        const T scale = T{1} / static_cast<T>(fullScale);
        for (std::uint64_t i = 0; i < n; ++i) {
            out[i] = static_cast<T>(std::int32_t{in[i]} + offset) * scale;
        }
    }
}

// ---------------------------------------------------------------------------
// Floating point to integer: x = v * 2^t, less 2^(t-1) for a signed target,
// in the source's precision; x truncated toward zero into an int32 (an
// int64 for a uint32 target, whose whole range it must hold); the low t bits
// are stored. An x outside that intermediate's range, or NaN, gives its
// minimum (only the sign bit set): 0 in 8-, 16- and 32-bit unsigned
// targets after the low bits are kept, -2^31 in int32.
//
// The range check is explicit so that the result never depends on what a
// given instruction set does with an out-of-range conversion; the value
// converted is always in range.
template <typename S, typename T>
void floatToInteger(const S* __restrict in, T* __restrict out, std::uint64_t n) {
    using Wide = std::conditional_t<std::is_same_v<T, std::uint32_t>, std::int64_t, std::int32_t>;
    constexpr S scale = static_cast<S>(std::uint64_t{1} << kBits<T>);
    constexpr S offset =
        std::is_signed_v<T> ? static_cast<S>(std::uint64_t{1} << (kBits<T> - 1)) : 0;
    // Wide holds exactly the x with lowest - 1 < x < -lowest. Where lowest
    // - 1 rounds to lowest in S, x == lowest counts as out of range, which
    // yields the same value, lowest, as truncating it would.
    constexpr S upper = -static_cast<S>(std::numeric_limits<Wide>::min());
    constexpr S lower = static_cast<S>(std::numeric_limits<Wide>::min()) - S{1};
    constexpr Wide outside = std::numeric_limits<Wide>::min();
    for (std::uint64_t i = 0; i < n; ++i) {
        const S x = in[i] * scale - offset;
        const bool inRange = x > lower && x < upper;  // false for NaN
        const Wide truncated = static_cast<Wide>(inRange ? x : S{0});
        out[i] = static_cast<T>(inRange ? truncated : outside);
    }
}

// ---------------------------------------------------------------------------
// Floating point to floating point: single widens exactly, double rounds to
// nearest (overflowing to infinity).
template <typename S, typename T>
void floatToFloat(const S* __restrict in, T* __restrict out, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) out[i] = static_cast<T>(in[i]);
}

using Kernel = void (*)(const void* in, void* out, std::uint64_t n, int bits, simd::KernelSet set);

template <int SourceCode, int TargetCode>
void convertCell(const void* in, void* out, std::uint64_t n, int bits,
                 [[maybe_unused]] simd::KernelSet set) {
    using S = typename SampleOf<SourceCode>::type;
    using T = typename SampleOf<TargetCode>::type;
    const S* source = static_cast<const S*>(in);
    T* target = static_cast<T*>(out);
    if constexpr (std::is_same_v<S, T>) {
        // Not reached through convertDataType (a request for the frame's
        // own type returns the buffer), kept so every cell is defined.
        if (n != 0) std::memcpy(target, source, n * sizeof(T));
    } else if constexpr (std::is_integral_v<S> && std::is_integral_v<T>) {
        alignInteger(source, target, n, bits);
    } else if constexpr (std::is_integral_v<S>) {
        integerToFloat(source, target, n, bits, set);
    } else if constexpr (std::is_integral_v<T>) {
        floatToInteger(source, target, n);
    } else {
        floatToFloat(source, target, n);
    }
}

template <int SourceCode, std::size_t... TargetCodes>
constexpr std::array<Kernel, kTypeCount> kernelRow(std::index_sequence<TargetCodes...>) {
    return {&convertCell<SourceCode, static_cast<int>(TargetCodes)>...};
}

template <std::size_t... SourceCodes>
constexpr std::array<std::array<Kernel, kTypeCount>, kTypeCount> kernelMatrix(
    std::index_sequence<SourceCodes...>) {
    return {kernelRow<static_cast<int>(SourceCodes)>(std::make_index_sequence<kTypeCount>{})...};
}

// kKernels[source][target], indexed by DATATYPE code.
constexpr auto kKernels = kernelMatrix(std::make_index_sequence<kTypeCount>{});

constexpr std::array<std::uint64_t, kTypeCount> kElementBytes = {
    dataTypeBytes(0), dataTypeBytes(1), dataTypeBytes(2), dataTypeBytes(3),
    dataTypeBytes(4), dataTypeBytes(5), dataTypeBytes(6), dataTypeBytes(7)};
static_assert(kElementBytes[DT_UINT16] == sizeof(SampleOf<DT_UINT16>::type) &&
                  kElementBytes[DT_INT32] == sizeof(SampleOf<DT_INT32>::type) &&
                  kElementBytes[DT_SINGLE] == sizeof(SampleOf<DT_SINGLE>::type) &&
                  kElementBytes[DT_DOUBLE] == sizeof(SampleOf<DT_DOUBLE>::type),
              "element sizes follow the sample types");

constexpr bool isSampleType(int code) {
    return code >= 0 && code < kTypeCount;
}

// ---------------------------------------------------------------------------
// Streaming stores. A target far larger than the last-level cache (a
// 4096 x 3000 image as double is 96 MiB) would be read in line by line
// before each line is overwritten, and would push everything else out of
// the cache on the way. Above kStreamingBytes the cells convert chunk by
// chunk into a scratch buffer on the stack, which stays in the level-1
// cache, and copy each chunk out with non-temporal stores, which write
// whole lines without reading them. Every cell works sample by sample, so
// the values are those of the direct loop. Below the threshold (a
// 1920 x 1080 image as double, 16 MiB) the target may well stay in the
// cache until it is used, and plain stores are faster. The non-temporal
// copy is streamChunkSse2; the plain kernels copy with plain stores.
//
//   out:  | head: direct |  chunk 0 | chunk 1 | ... | tail: direct |
//         ^ any           ^ 64-byte aligned          ^ < one chunk
constexpr std::uint64_t kStreamingBytes = std::uint64_t{24} << 20;
constexpr std::size_t kChunkBytes = 4096;

void convertStreaming(Kernel kernel, std::uint64_t sourceBytes, std::uint64_t targetBytes,
                      const void* in, void* out, std::uint64_t n, int bits, simd::KernelSet set) {
    const auto* from = static_cast<const std::uint8_t*>(in);
    auto* to = static_cast<std::uint8_t*>(out);
    const auto address = reinterpret_cast<std::uintptr_t>(out);
    // Samples before the first 64-byte boundary of out; an out that is not
    // even aligned to its element size gets the direct loop throughout.
    const std::uint64_t head =
        address % targetBytes != 0 ? n : std::min(n, ((64 - address % 64) % 64) / targetBytes);
    kernel(from, to, head, bits, set);
    const std::uint64_t chunk = kChunkBytes / targetBytes;
    std::uint64_t i = head;
    alignas(64) std::uint8_t scratch[kChunkBytes];
#if QFK_X86_64
    const bool stream = set != simd::KernelSet::Scalar;
#else
    const bool stream = false;
#endif
    for (; i + chunk <= n; i += chunk) {
        kernel(from + i * sourceBytes, scratch, chunk, bits, set);
#if QFK_X86_64
        if (stream) {
            sampletype::streamChunkSse2(to + i * targetBytes, scratch, kChunkBytes);
            continue;
        }
#endif
        sampletype::copyChunkScalar(to + i * targetBytes, scratch, kChunkBytes);
    }
#if QFK_X86_64
    // The streamed lines are ordered before anything this thread writes
    // or publishes afterwards.
    if (stream) sampletype::streamFenceSse2();
#endif
    kernel(from + i * sourceBytes, to + i * targetBytes, n - i, bits, set);
}

}  // namespace

namespace sampletype {

void unitFromUint8Scalar(const std::uint8_t* __restrict in, double* __restrict out,
                         std::uint64_t n) {
    const double* table = kUnitTable<double>.data();
    for (std::uint64_t i = 0; i < n; ++i) out[i] = table[in[i]];
}

void unitFromUint8Scalar(const std::uint8_t* __restrict in, float* __restrict out,
                         std::uint64_t n) {
    const float* table = kUnitTable<float>.data();
    for (std::uint64_t i = 0; i < n; ++i) out[i] = table[in[i]];
}

void copyChunkScalar(void* __restrict to, const void* __restrict from, std::size_t bytes) {
    std::memcpy(to, from, bytes);
}

}  // namespace sampletype

void convertSamples(int sourceType, int targetType, const void* in, void* out, std::uint64_t n,
                    int bits, TargetStores stores, simd::KernelSet set) {
    if (!isSampleType(sourceType) || !isSampleType(targetType)) return;
    const auto source = static_cast<std::size_t>(sourceType);
    const auto target = static_cast<std::size_t>(targetType);
    const Kernel kernel = kKernels[source][target];
    if (stores == TargetStores::Streaming) {
        convertStreaming(kernel, kElementBytes[source], kElementBytes[target], in, out, n, bits,
                         set);
    } else {
        kernel(in, out, n, bits, set);
    }
}

void* runTypeStep(const TypeStep& step, void* buffer, OutputAllocator* allocator,
                  const FrameDims& record, simd::KernelSet set) {
    if (!step.converts) return buffer;
    const int target = step.targetType;
    const int sourceType = step.sourceType;

    // From here this step owns `buffer`: it goes back on every way out,
    // an exception from allocate included. A code outside 0..7 names no
    // sample type: rather than hand out a buffer nothing was written to,
    // the request is refused.
    OutputBuffer source(allocator, buffer);
    if (!isSampleType(target) || !isSampleType(sourceType)) return nullptr;

    std::uint64_t bytes = 0;
    if (!checkedProduct(bytes, {record.width, record.height, record.bands,
                                kElementBytes[static_cast<std::size_t>(target)]})) {
        return nullptr;
    }
    OutputBuffer converted(allocator, allocator->allocate(bytes));
    if (converted.get() == nullptr) return nullptr;

    const std::uint64_t n = std::uint64_t{record.width} * record.height * record.bands;
    const TargetStores stores = set != simd::KernelSet::Scalar && bytes >= kStreamingBytes
                                    ? TargetStores::Streaming
                                    : TargetStores::Cached;
    // Split by whole columns of the bands' planes, one after another.
    const std::uint64_t height = record.height;
    const std::uint64_t columns = std::uint64_t{record.width} * record.bands;
    const int parts = delivery::deliveryParts(std::uint64_t{record.width} * height, columns);
    const auto* from = source.as<const std::uint8_t>();
    auto* to = converted.as<std::uint8_t>();
    const std::uint64_t fromBytes = kElementBytes[static_cast<std::size_t>(sourceType)];
    const std::uint64_t toBytes = kElementBytes[static_cast<std::size_t>(target)];
    if (parts <= 1) {
        convertSamples(sourceType, target, from, to, n, step.bits, stores, set);
    } else {
        delivery::forEachRange(columns, parts, [&](std::uint64_t first, std::uint64_t last) {
            const std::uint64_t at = first * height;
            convertSamples(sourceType, target, from + at * fromBytes, to + at * toBytes,
                           (last - first) * height, step.bits, stores, set);
        });
    }
    return converted.release();  // `source` goes back as this returns
}

void* convertDataType(IFrame& frame, void* buffer, int /*colorSpaces*/, const int* dataType,
                      int /*bayerAlignment*/, OutputAllocator* allocator, FrameDims** dims,
                      simd::KernelSet set) {
    if (dataType == nullptr) return buffer;
    const int sourceType = frame.getDataType();
    if (*dataType == sourceType) return buffer;
    return runTypeStep(planTypeStep(sourceType, frame.getBitsPerSample(), dataType), buffer,
                       allocator, **dims, set);
}

}  // namespace qovaframekit
