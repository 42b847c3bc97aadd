// Reading one stored monochrome sample and reducing it to the 8 bits of the
// preview. The frame classes are built from these hooks: byte order and row
// order are template parameters, the reduction is the family's own.
#pragma once

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qovaframekit::mono {

/// How the bytes of one stored sample are ordered.
enum class ByteOrder { LittleEndian, BigEndian };

/// Which image row stored row 0 holds: the top one or the bottom one.
enum class RowOrder { TopDown, BottomUp };

/// The unsigned integer with the size of `Sample`; carries its bit pattern.
template <typename Sample>
using SampleBits = std::conditional_t<
    sizeof(Sample) == 1, std::uint8_t,
    std::conditional_t<sizeof(Sample) == 2, std::uint16_t,
                       std::conditional_t<sizeof(Sample) == 4, std::uint32_t, std::uint64_t>>>;

/// The bytes of `bits` in reverse order: 0x1234 -> 0x3412.
template <typename Bits>
constexpr Bits reverseBytes(Bits bits) {
    static_assert(std::is_unsigned_v<Bits>);
    Bits reversed = 0;
    for (std::size_t i = 0; i < sizeof(Bits); ++i) {
        reversed = static_cast<Bits>((reversed << 8) | (bits & 0xFF));
        bits = static_cast<Bits>(bits >> 8);
    }
    return reversed;
}

/// The sample stored at `bytes` in byte order `Order`, as a value of the
/// machine. Floating-point samples are reversed as bit patterns before they
/// are read as numbers, so a reversed NaN or denormal never passes through
/// the floating-point unit.
template <typename Sample, ByteOrder Order>
inline Sample loadSample(const unsigned char* bytes) {
    using Bits = SampleBits<Sample>;
    static_assert(sizeof(Bits) == sizeof(Sample));
    Bits bits;
    std::memcpy(&bits, bytes, sizeof bits);
    constexpr bool storedLittle = Order == ByteOrder::LittleEndian;
    constexpr bool machineLittle = std::endian::native == std::endian::little;
    if constexpr (sizeof(Bits) > 1 && storedLittle != machineLittle) bits = reverseBytes(bits);
    return std::bit_cast<Sample>(bits);
}

/// Preview of an unsigned sample with `bitsPerSample` significant bits: its
/// top 8 significant bits (the low 8 bits of v >> (bitsPerSample - 8)), so
/// bits set above the significant ones wrap: 12-bit 0x0FFF -> 255,
/// 0x1000 -> 0.
/// The shift is clamped to 0..16, which keeps a width outside 8..24 bits
/// defined (below 8 the sample is taken as it is).
constexpr int unsignedPreviewShift(int bitsPerSample) {
    const int shift = bitsPerSample - 8;
    return shift < 0 ? 0 : (shift > 16 ? 16 : shift);
}
constexpr std::uint8_t previewUnsigned(std::uint16_t value, int shift) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift);
}

/// Preview of a signed sample of B bits: its range moved to 0 .. 2^B - 1
/// (v + 2^(B-1) mod 2^B, which is flipping the sign bit), then the top 8
/// bits. int16 -32768 -> 0, 0 -> 128, 32767 -> 255; int8 -1 -> 127.
template <typename Signed>
constexpr std::uint8_t previewSigned(Signed value) {
    static_assert(std::is_signed_v<Signed> && std::is_integral_v<Signed>);
    using Unsigned = std::make_unsigned_t<Signed>;
    constexpr int bits = static_cast<int>(8 * sizeof(Signed));
    const std::uint64_t moved =
        static_cast<Unsigned>(value) ^ (std::uint64_t{1} << (bits - 1));  // (v + 2^(B-1)) mod 2^B
    return static_cast<std::uint8_t>(moved >> (bits - 8));
}

/// `value` truncated toward zero into int32; INT32_MIN when the truncated
/// value does not fit or `value` is not a number. The range is tested
/// before the conversion, so no build (optimised, or checking float casts)
/// ever converts an out-of-range value. Every float and double converts to
/// double exactly, so one test serves both: the values that truncate into
/// int32 are exactly those strictly between -2^31 - 1 and 2^31.
template <typename Float>
constexpr std::int32_t truncateToInt32(Float value) {
    static_assert(std::is_floating_point_v<Float>);
    const double wide = static_cast<double>(value);
    if (!(wide > -2147483649.0 && wide < 2147483648.0)) return INT32_MIN;  // NaN fails too
    return static_cast<std::int32_t>(wide);
}

/// Preview of a floating-point sample: v * 255 in the sample's own
/// precision, truncated toward zero into int32 (out of range or NaN gives
/// INT32_MIN), low 8 bits. 1.0 -> 255, 0.5 -> 127, 1.5 -> 382 -> 126,
/// -0.5 -> -127 -> 129, NaN -> 0.
template <typename Float>
constexpr std::uint8_t previewFloat(Float value) {
    const Float product = value * static_cast<Float>(255);
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(truncateToInt32(product)));
}

}  // namespace qovaframekit::mono
