// The sample type step: every cell of the 8 x 8 matrix against an oracle
// written from the cell rules, the worked values, the allocator protocol
// and the refusals.
#include "convert/data_type.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "convert_fixtures.h"

namespace {

using namespace convert_test;
using qovaframekit::convertDataType;
using qovaframekit::DT_DOUBLE;
using qovaframekit::DT_INT16;
using qovaframekit::DT_INT32;
using qovaframekit::DT_INT8;
using qovaframekit::DT_SINGLE;
using qovaframekit::DT_UINT16;
using qovaframekit::DT_UINT32;
using qovaframekit::DT_UINT8;
using qovaframekit::colorspaces::CS_GRAYSCALE;

// ---------------------------------------------------------------------------
// Oracle. Samples travel as a long double (exact for every integer sample
// and every float or double) together with their type code.

struct TypeInfo {
    // Sample width in memory. It serves as the stride through raw buffers, and times 8 as the
    // target precision in expectedCell, so it must be the stored width and not the significant
    // bits a frame reports.
    int bytes;
    bool isFloat;
    // Also set in the two floating rows, but expectedCell reads it for integer types only.
    bool isSigned;
};
// Indexed directly by type code, so the row order has to follow the numeric values of the DT_
// constants, as kTypeNames further down does too.
constexpr TypeInfo kInfo[8] = {{1, false, false}, {1, false, true},  {2, false, false},
                               {2, false, true},  {4, false, false}, {4, false, true},
                               {4, true, true},   {8, true, true}};

// Reads sample i of type `code` from raw bytes.
long double readSample(int code, const unsigned char* bytes, std::size_t i) {
    // The byte position need not suit the sample type and the buffer holds plain bytes, so each
    // wider case copies into a local with memcpy instead of casting the pointer.
    const unsigned char* p = bytes + i * kInfo[code].bytes;
    switch (code) {
        case DT_UINT8:
            return *p;
        case DT_INT8: {
            std::int8_t v;
            std::memcpy(&v, p, 1);
            return v;
        }
        case DT_UINT16: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case DT_INT16: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case DT_UINT32: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        case DT_INT32: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        case DT_SINGLE: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        // Takes any code not listed above, so callers must pass a code from 0 to 7; the matrix
        // does.
        default: {
            double v;
            std::memcpy(&v, p, 8);
            return v;
        }
    }
}

// The expected target bytes of one source sample.
std::vector<unsigned char> expectedCell(int source, int target, long double value, int bits) {
    const TypeInfo s = kInfo[source];
    const TypeInfo t = kInfo[target];
    const int targetBits = t.bytes * 8;
    std::vector<unsigned char> out(t.bytes);
    // Writes the least significant byte first, so the result matches the memory of a little-endian
    // host. Bits above the target width are dropped here, which is what makes oversized values
    // wrap instead of saturate.
    const auto storeLowBits = [&](std::uint64_t pattern) {
        for (int k = 0; k < t.bytes; ++k) out[k] = static_cast<unsigned char>(pattern >> (8 * k));
    };

    if (!s.isFloat && !t.isFloat) {
        // Widen to 64 bits, shift by B - t (arithmetic to the right), add
        // 2^(t-1) when signedness differs, keep t bits.
        std::int64_t v = static_cast<std::int64_t>(value);
        // Uses the reported bits, not the source's stored width. A 12-bit word going to uint8
        // gives 12 - 8 = 4, so 4095 becomes 255, while 4096 becomes 256 and wraps to 0. Going to
        // uint16 gives -4, a left shift.
        const int shift = bits - targetBits;
        std::uint64_t pattern;
        // C++ leaves a shift by 64 or more undefined on a 64-bit value. Reported bits of 100 with
        // an 8-bit target ask for 92, so the outcome of a long arithmetic shift is written out:
        // all ones for a negative value, zero otherwise.
        if (shift >= 0) {
            pattern = shift >= 64 ? (v < 0 ? ~std::uint64_t{0} : 0)
                                  : static_cast<std::uint64_t>(v >> shift);
        } else {
            // The value turns unsigned before the left shift, so a negative sample moves as a
            // plain bit pattern: -1 from int8 to int16 becomes 0xFF00, which is -256.
            pattern = -shift >= 64 ? 0 : static_cast<std::uint64_t>(v) << -shift;
        }
        // Adding half the target range, modulo that range, flips the top bit, so one addition
        // serves both directions. For int8 -1 to uint8, the all-ones pattern plus 0x80 leaves the
        // low byte 0x7F, which is 127.
        if (s.isSigned != t.isSigned) pattern += std::uint64_t{1} << (targetBits - 1);
        storeLowBits(pattern);
        return out;
    }
    if (!s.isFloat) {
        // Integer (offset included) to the target precision, then divided.
        long double integer = value;
        long double divisor;
        // The divisor ignores the reported bits here: a uint8 frame of 5 bits still divides by
        // 256, so 255 gives 0.99609375.
        if (source == DT_UINT8) {
            divisor = 256;
        } else if (s.bytes == 4) {
            // The 32-bit types always divide by 2^32, also when a frame reports 24, 40 or 100
            // bits. The offset maps INT_MIN to 0.
            if (s.isSigned) integer += 2147483648.0L;
            divisor = 4294967296.0L;
        } else {
            // The offset follows the stored width while the divisor follows the reported bits. An
            // int16 frame of 12 bits therefore leaves the unit range: 32767 becomes 65535 / 4096,
            // just under 16.
            if (s.isSigned) integer += s.bytes == 1 ? 128 : 32768;
            divisor = static_cast<long double>(std::uint32_t{1} << (bits % 32));
        }
        // Numerator and divisor are rounded to the target type before dividing. For INT_MAX the
        // numerator 4294967295 rounds to 2^32 as a float, so the single result is exactly 1.0,
        // while the double result stays below it.
        if (target == DT_SINGLE) {
            const float r = static_cast<float>(integer) / static_cast<float>(divisor);
            std::memcpy(out.data(), &r, 4);
        } else {
            const double r = static_cast<double>(integer) / static_cast<double>(divisor);
            std::memcpy(out.data(), &r, 8);
        }
        return out;
    }
    if (!t.isFloat) {
        // x = v * 2^t (- 2^(t-1)) in the source precision, truncated into
        // int32 / int64; out of range or NaN gives that integer's minimum.
        long double x;
        const long double scale = std::ldexp(1.0L, targetBits);
        const long double offset = t.isSigned ? std::ldexp(1.0L, targetBits - 1) : 0.0L;
        // Each step is cast back to the source precision, because the rounding of the product and
        // of the difference is part of the expected value; working in long double throughout could
        // truncate to a different integer.
        if (source == DT_SINGLE) {
            x = static_cast<float>(static_cast<float>(value) * static_cast<float>(scale)) -
                static_cast<float>(offset);
            x = static_cast<float>(x);
        } else {
            x = static_cast<double>(static_cast<double>(value) * static_cast<double>(scale)) -
                static_cast<double>(offset);
            x = static_cast<double>(x);
        }
        // Full scale for uint32 reaches 2^32, which does not fit in int32, so this target alone
        // goes through a 64-bit integer. The narrower targets and int32 go through 32 bits.
        const int wideBits = target == DT_UINT32 ? 64 : 32;
        const long double lowest = -std::ldexp(1.0L, wideBits - 1);
        const long double highest = std::ldexp(1.0L, wideBits - 1) - 1;
        // NaN needs its own test because it compares false with both limits and would pass the
        // range check below. Truncation is toward zero: 0.0001f to int8 is 0.0256 - 128 =
        // -127.9744, giving -127.
        long double truncated = std::isnan(x) ? lowest : std::trunc(x);
        if (truncated < lowest || truncated > highest) truncated = lowest;
        // Two's complement pattern of the truncated integer.
        const std::uint64_t pattern = truncated < 0 ? ~static_cast<std::uint64_t>(-(truncated + 1))
                                                    : static_cast<std::uint64_t>(truncated);
        // The pattern avoids converting a negative floating value to unsigned, which is undefined:
        // -127 becomes ~126, whose low byte is 0x81. The replacement minimum has zero low bits, so
        // NaN stores 0 in every integer target except int32, where it stores INT_MIN.
        storeLowBits(pattern);
        return out;
    }
    // Between the floating types nothing is scaled or clamped; values outside 0 to 1 keep their
    // size and only lose precision. The double 1e-310 becomes 0 as a float.
    if (target == DT_SINGLE) {
        const float r = static_cast<float>(static_cast<double>(value));
        std::memcpy(out.data(), &r, 4);
    } else {
        const double r = static_cast<double>(value);
        std::memcpy(out.data(), &r, 8);
    }
    return out;
}

// Source samples that reach the edges of each type.
std::vector<unsigned char> sampleBytes(int code) {
    const float fInf = std::numeric_limits<float>::infinity();
    const double dInf = std::numeric_limits<double>::infinity();
    switch (code) {
        case DT_UINT8:
            return bytesOf<std::uint8_t>({0, 1, 15, 16, 127, 128, 200, 254, 255});
        case DT_INT8:
            return bytesOf<std::int8_t>({-128, -127, -64, -1, 0, 1, 63, 126, 127});
        // Several values lie on both sides of a precision limit, such as 1023 and 1024 or 4095 and
        // 4096. Those above the reported bits show whether the high part wraps.
        case DT_UINT16:
            return bytesOf<std::uint16_t>(
                {0, 1, 255, 256, 511, 1023, 1024, 4095, 4096, 0x7FFF, 0x8000, 0xABCD, 0xFFFF});
        case DT_INT16:
            return bytesOf<std::int16_t>({-32768, -32767, -2048, -1, 0, 1, 2047, 4095, 32767});
        // 0x00FFFFFF is the last value below 2^24 and 0x01000001 is the first integer a float
        // cannot hold, so the pair exercises rounding on the way to single.
        case DT_UINT32:
            return bytesOf<std::uint32_t>({0u, 1u, 255u, 65535u, 0x00FFFFFFu, 0x01000001u,
                                           0x7FFFFFFFu, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu});
        case DT_INT32:
            return bytesOf<std::int32_t>({INT_MIN, INT_MIN + 1, -16777217, -65536, -1, 0, 1,
                                          16777217, INT_MAX - 64, INT_MAX});
        // The values near 8388608 sit at the int32 limit after scaling by 256 for uint8.
        // 8388607.5f gives 2147483520, still in range with low byte 0x80; 8388608.0f gives 2^31,
        // out of range, and stores 0.
        case DT_SINGLE:
            return bytesOf<float>(
                {0.0f,           -0.0f,      0.5f,       1.0f,          -0.0001f,    0.0001f,
                 0.99609375f,    0.999999f,  1.5f,       -0.5f,         -1.0f,       127.3f,
                 1e-40f,         8388607.5f, 8388608.0f, -8388608.0f,   -8388609.0f, 2147483648.0f,
                 -2147483648.0f, 1e30f,      -1e30f,     std::nanf(""), fInf,        -fInf});
        // The extra digits put results within one unit of the int32 limits. For uint8, 8388607.999
        // scales to 2147483647.744 and truncates to INT_MAX, so the low byte is 255.
        default:
            return bytesOf<double>({0.0,          -0.0,          0.5,
                                    1.0,          -0.0001,       0.0001,
                                    0.99609375,   0.9999999999,  1.5,
                                    -0.5,         -1.0,          127.3,
                                    1e-310,       8388607.999,   8388608.0,
                                    -8388608.003, -8388608.004,  2147483647.9999,
                                    2147483648.0, -2147483648.0, -2147483648.5,
                                    1e30,         -1e300,        std::nan(""),
                                    dInf,         -dInf});
    }
}

// Significant bits to try per source type: what frames report, plus a few
// abnormal values that the rules still define.
std::vector<int> bitsFor(int code) {
    switch (code) {
        case DT_UINT8:
            return {8, 5};
        case DT_INT8:
            return {8};
        case DT_UINT16:
            // 20 is wider than the 16-bit storage. It gives a right shift of 12 toward uint8 and
            // of 4 toward the 16-bit types, and a divisor of 2^20 toward the floating types.
            return {9, 10, 12, 14, 16, 20};
        case DT_INT16:
            return {16, 12};
        case DT_UINT32:
        case DT_INT32:
            // 24 forces a left shift even between the two 32-bit types, 40 shifts right by more
            // than 31 toward uint8 and int8, and 100 reaches the shifts of 64 or more.
            return {32, 24, 40, 100};
        case DT_SINGLE:
            // The oracle does not use the bits of a floating source, so one value is enough.
            return {32};
        default:
            return {64};
    }
}

// Walks from the last byte to the first, so on a little-endian host a mismatch prints as an
// ordinary hexadecimal number with the most significant digit first.
std::string hex(const unsigned char* bytes, int count) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (int k = count - 1; k >= 0; --k) {
        text += digits[bytes[k] >> 4];
        text += digits[bytes[k] & 15];
    }
    return text;
}

struct Cell {
    int source;
    int target;
};

class DataTypeMatrix : public testing::TestWithParam<Cell> {};

// Runs one source and target pair for each bit count of the source type. Off the diagonal each
// output sample is compared with expectedCell; on the diagonal the buffer itself must come back.
TEST_P(DataTypeMatrix, MatchesTheCellRule) {
    const auto [source, target] = GetParam();
    const std::vector<unsigned char> input = sampleBytes(source);
    const std::size_t n = input.size() / kInfo[source].bytes;
    for (int bits : bitsFor(source)) {
        SCOPED_TRACE("bits " + std::to_string(bits));
        // n samples as one column of a single-band frame.
        FixtureFrame frame({1, static_cast<std::uint32_t>(n), 1}, CS_GRAYSCALE, source, bits,
                           input);
        // A new allocator for each bit count keeps the event positions fixed: 0 is the working
        // buffer, 1 the converted buffer, 2 the release of the working buffer.
        RecordingAllocator allocator;
        void* working = allocator.allocate(input.size());
        // The conversion gives the working buffer back, so the loop below reads its source samples
        // from input, which stays valid.
        std::memcpy(working, input.data(), input.size());
        FrameDims dims = *frame.getDims();
        FrameDims* dimsPointer = &dims;

        void* result =
            convertDataType(frame, working, CS_GRAYSCALE, &target, 0, &allocator, &dimsPointer);

        if (source == target) {
            EXPECT_EQ(result, working);
            EXPECT_EQ(allocator.events.size(), 1u) << "neither allocate nor deallocate";
        } else {
            // These two checks end the test at once, because the lines after them read through
            // result and index the events.
            ASSERT_NE(result, nullptr);
            ASSERT_EQ(allocator.events.size(), 3u);
            EXPECT_EQ(allocator.events[1].bytes, n * kInfo[target].bytes);
            EXPECT_EQ(allocator.events[1].buffer, result);
            EXPECT_FALSE(allocator.events[2].allocate);
            EXPECT_EQ(allocator.events[2].buffer, working);
            const auto* out = static_cast<const unsigned char*>(result);
            for (std::size_t i = 0; i < n; ++i) {
                const long double value = readSample(source, input.data(), i);
                const std::vector<unsigned char> expected =
                    expectedCell(source, target, value, bits);
                const int size = kInfo[target].bytes;
                // Comparing byte patterns instead of numbers lets a NaN equal itself and tells
                // -0.0 from 0.0.
                EXPECT_EQ(hex(out + i * size, size), hex(expected.data(), size))
                    << "sample " << i << " = " << static_cast<double>(value);
            }
        }
        // The type step changes only the sample width, so the extent must stay as it was passed
        // in.
        EXPECT_EQ(dims.width, 1u);
        EXPECT_EQ(dims.height, n);
        EXPECT_EQ(dims.bands, 1u);
        // The returned buffer is the caller's to release. On the diagonal it is the working buffer
        // itself, so one release is right in both branches.
        allocator.giveBack(result);
    }
}

std::vector<Cell> allCells() {
    std::vector<Cell> cells;
    for (int s = 0; s < 8; ++s) {
        for (int t = 0; t < 8; ++t) cells.push_back({s, t});
    }
    return cells;
}
const char* const kTypeNames[8] = {"uint8",  "int8",  "uint16", "int16",
                                   "uint32", "int32", "single", "double"};

INSTANTIATE_TEST_SUITE_P(AllCells, DataTypeMatrix, testing::ValuesIn(allCells()),
                         [](const testing::TestParamInfo<Cell>& info) {
                             // Builds names such as uint8_to_int16. GoogleTest requires them to be
                             // unique and made of letters, digits and underscores.
                             return std::string(kTypeNames[info.param.source]) + "_to_" +
                                    kTypeNames[info.param.target];
                         });

// ---------------------------------------------------------------------------
// Worked values, straight from the rules' examples.

// Converts `samples` of type S into `target` through convertDataType and
// returns the converted samples as type T.
template <typename T, typename S>
std::vector<T> convert(int source, int bits, int target, const std::vector<S>& samples) {
    // The samples form one row of a single band. T must have the width of the target type, because
    // samplesOf copies that many bytes per sample out of the result.
    FixtureFrame frame({static_cast<std::uint32_t>(samples.size()), 1, 1}, CS_GRAYSCALE, source,
                       bits, bytesOf(samples));
    RecordingAllocator allocator;
    void* working = allocator.allocate(samples.size() * sizeof(S));
    std::memcpy(working, samples.data(), samples.size() * sizeof(S));
    FrameDims dims = *frame.getDims();
    FrameDims* dimsPointer = &dims;
    void* result = convertDataType(frame, working, 0, &target, 0, &allocator, &dimsPointer);
    // An EXPECT is needed because ASSERT macros return without a value and cannot be used in a
    // function that returns one. A null result then yields an empty vector.
    EXPECT_NE(result, nullptr);
    std::vector<T> out = result ? samplesOf<T>(result, samples.size()) : std::vector<T>{};
    allocator.giveBack(result);
    return out;
}

TEST(DataTypeWorkedValues, Uint8ToFloatIsAFractionBelowOne) {
    EXPECT_EQ(convert<float>(DT_UINT8, 8, DT_SINGLE, std::vector<std::uint8_t>{255, 0}),
              (std::vector<float>{0.99609375f, 0.0f}));
    EXPECT_EQ(convert<double>(DT_UINT8, 8, DT_DOUBLE, std::vector<std::uint8_t>{255, 128}),
              (std::vector<double>{0.99609375, 0.5}));
}

TEST(DataTypeWorkedValues, FullScaleSingleWrapsInEveryIntegerTarget) {
    const std::vector<float> v{1.0f, 0.5f, 0.0001f};
    // 1.0 scales to 256, whose low byte is 0, so full scale wraps to black instead of reaching
    // 255.
    EXPECT_EQ(convert<std::uint8_t>(DT_SINGLE, 32, DT_UINT8, v),
              (std::vector<std::uint8_t>{0, 128, 0}));
    // With the offset, 1.0 gives 256 - 128 = 128, stored as 0x80 and read as -128.
    EXPECT_EQ(convert<std::int8_t>(DT_SINGLE, 32, DT_INT8, v),
              (std::vector<std::int8_t>{-128, 0, -127}));
    EXPECT_EQ(convert<std::uint16_t>(DT_SINGLE, 32, DT_UINT16, v)[0], 0);
    EXPECT_EQ(convert<std::int16_t>(DT_SINGLE, 32, DT_INT16, v)[0], -32768);
    EXPECT_EQ(convert<std::uint32_t>(DT_SINGLE, 32, DT_UINT32, v)[0], 0u);
    // 2^32 - 2^31 is 2^31, one past INT_MAX, so this is the out-of-range replacement and not a
    // wrap.
    EXPECT_EQ(convert<std::int32_t>(DT_SINGLE, 32, DT_INT32, v)[0], INT_MIN);
}

TEST(DataTypeWorkedValues, TwelveBitWordsAlignOnTheTopBit) {
    const std::vector<std::uint16_t> v{4095, 4096, 0x0ABC};
    EXPECT_EQ(convert<std::uint8_t>(DT_UINT16, 12, DT_UINT8, v),
              (std::vector<std::uint8_t>{255, 0, 0xAB}));
    EXPECT_EQ(convert<std::int8_t>(DT_UINT16, 12, DT_INT8, v)[2], 0xAB - 128);
    // 4095 << 4 is 65520, and taking off 32768 leaves 32752, not 32767: the four bits shifted in
    // are zero.
    EXPECT_EQ(convert<std::int16_t>(DT_UINT16, 12, DT_INT16, v)[0], 32752);
    EXPECT_EQ(convert<std::int16_t>(DT_UINT16, 12, DT_INT16, v)[2], (0x0ABC << 4) - 32768);
    EXPECT_EQ(convert<std::uint32_t>(DT_UINT16, 12, DT_UINT32, v)[2], 0x0ABCu << 20);
    EXPECT_EQ(convert<float>(DT_UINT16, 12, DT_SINGLE, v)[0], 4095.0f / 4096.0f);
}

TEST(DataTypeWorkedValues, SignedEightBitMovesByHalfTheRange) {
    const std::vector<std::int8_t> v{-128, 127, -1};
    EXPECT_EQ(convert<std::uint8_t>(DT_INT8, 8, DT_UINT8, v),
              (std::vector<std::uint8_t>{0, 255, 127}));
    // 127 << 8 is 32512, plus 32768 gives 65280. For -1 the sum is -256 + 32768 = 32512.
    EXPECT_EQ(convert<std::uint16_t>(DT_INT8, 8, DT_UINT16, v),
              (std::vector<std::uint16_t>{0, 65280, 32512}));
    EXPECT_EQ(convert<std::int16_t>(DT_INT8, 8, DT_INT16, v)[2], -256);
    EXPECT_EQ(convert<std::int32_t>(DT_INT8, 8, DT_INT32, v)[2], -16777216);
}

TEST(DataTypeWorkedValues, Int32Extremes) {
    const std::vector<std::int32_t> v{INT_MIN, INT_MAX, -0x12345678};
    EXPECT_EQ(convert<float>(DT_INT32, 32, DT_SINGLE, v)[0], 0.0f);
    EXPECT_EQ(convert<float>(DT_INT32, 32, DT_SINGLE, v)[1], 1.0f);
    // The right shift rounds toward minus infinity, so this expects -0x1235 and not -0x1234. The
    // next check likewise has -19 + 128 = 109.
    EXPECT_EQ(convert<std::int16_t>(DT_INT32, 32, DT_INT16, v)[2], -0x12345678 >> 16);
    EXPECT_EQ(convert<std::uint8_t>(DT_INT32, 32, DT_UINT8, v)[2], (-0x12345678 >> 24) + 128);
}

// ---------------------------------------------------------------------------
// The allocator protocol.

struct ProtocolCase {
    const char* name;
    bool nullRequest;
    int requested;
};

class DataTypeProtocol : public testing::Test {
protected:
    // Twelve uint16 samples take 24 bytes, the size working() allocates and the traces below
    // expect. This member must stay ahead of dims, whose initializer reads it.
    FixtureFrame frame{
        {4, 3, 1}, CS_GRAYSCALE, DT_UINT16, 12, bytesOf(std::vector<std::uint16_t>(12, 0x0FFF))};
    RecordingAllocator allocator;
    FrameDims dims = *frame.getDims();
    FrameDims* dimsPointer = &dims;

    // Makes the first recorded allocation, so in the tests that use it the target buffer is
    // allocation number 2 and event index 1.
    void* working() {
        void* buffer = allocator.allocate(24);
        std::memset(buffer, 0, 24);
        return buffer;
    }
};

TEST_F(DataTypeProtocol, NoRequestOrTheOwnTypeReturnsTheSameBufferUntouched) {
    void* buffer = working();
    EXPECT_EQ(convertDataType(frame, buffer, 0, nullptr, 0, &allocator, &dimsPointer), buffer);
    const int own = DT_UINT16;
    EXPECT_EQ(convertDataType(frame, buffer, 0, &own, 0, &allocator, &dimsPointer), buffer);
    EXPECT_EQ(allocator.events.size(), 1u);
    allocator.giveBack(buffer);
}

TEST_F(DataTypeProtocol, ConvertingAllocatesThenGivesTheSourceBack) {
    void* buffer = working();
    const int target = DT_DOUBLE;
    void* result = convertDataType(frame, buffer, 0, &target, 0, &allocator, &dimsPointer);
    // The 96 bytes are 12 doubles. The source may be released only after the new buffer exists and
    // the samples have been read from it.
    EXPECT_EQ(trace(allocator), (std::vector<std::pair<bool, std::uint64_t>>{
                                    {kAlloc, 24}, {kAlloc, 96}, {kFree, 24}}));
    EXPECT_EQ(allocator.liveCount(), 1u);
    EXPECT_TRUE(allocator.isLive(result));
    EXPECT_EQ(dims.bands, 1u);
    allocator.giveBack(result);
}

class DataTypeRefusedCode : public DataTypeProtocol, public testing::WithParamInterface<int> {};

TEST_P(DataTypeRefusedCode, GivesTheBufferBackAndReturnsNull) {
    void* buffer = working();
    const int target = GetParam();
    EXPECT_EQ(convertDataType(frame, buffer, 0, &target, 0, &allocator, &dimsPointer), nullptr);
    // No second allocation appears, so the code is refused before a target buffer is requested.
    // The source buffer is consumed even on refusal, and the caller must not release it again.
    EXPECT_EQ(trace(allocator),
              (std::vector<std::pair<bool, std::uint64_t>>{{kAlloc, 24}, {kFree, 24}}));
    EXPECT_EQ(allocator.liveCount(), 0u);
}

// 8 and -1 are the nearest codes on either side of the valid range 0 to 7; the extremes would
// expose a table lookup made before the range check.
INSTANTIATE_TEST_SUITE_P(OutsideTheTypes, DataTypeRefusedCode,
                         testing::Values(8, -1, INT_MAX, INT_MIN, 100));

TEST_F(DataTypeProtocol, FrameReportingAnUnknownTypeIsRefused) {
    // Here the source code 9 is the invalid one while the requested target is valid, so both codes
    // have to be checked.
    FixtureFrame odd({4, 3, 1}, CS_GRAYSCALE, 9, 12, std::vector<unsigned char>(12));
    void* buffer = working();
    const int target = DT_UINT8;
    EXPECT_EQ(convertDataType(odd, buffer, 0, &target, 0, &allocator, &dimsPointer), nullptr);
    EXPECT_EQ(trace(allocator),
              (std::vector<std::pair<bool, std::uint64_t>>{{kAlloc, 24}, {kFree, 24}}));
}

TEST_F(DataTypeProtocol, NullFromAllocateGivesTheSourceBack) {
    void* buffer = working();
    // Aims at the target buffer, since the working buffer was allocation 1. The failed request
    // still shows in the trace, with its 12 bytes.
    allocator.failAllocation(2);
    const int target = DT_UINT8;
    EXPECT_EQ(convertDataType(frame, buffer, 0, &target, 0, &allocator, &dimsPointer), nullptr);
    EXPECT_EQ(trace(allocator), (std::vector<std::pair<bool, std::uint64_t>>{
                                    {kAlloc, 24}, {kAlloc, 12}, {kFree, 24}}));
    EXPECT_EQ(allocator.liveCount(), 0u);
}

TEST_F(DataTypeProtocol, ExceptionFromAllocateGivesTheSourceBack) {
    void* buffer = working();
    allocator.throwOnAllocation(2);
    const int target = DT_SINGLE;
    EXPECT_THROW(convertDataType(frame, buffer, 0, &target, 0, &allocator, &dimsPointer),
                 std::bad_alloc);
    // The exception reaches the caller, yet the source buffer must already have been given back,
    // as on the null path.
    EXPECT_EQ(allocator.liveCount(), 0u);
}

TEST_F(DataTypeProtocol, ZeroSamplesAllocateZeroBytes) {
    // Only the passed dims change; the frame still reports 4 by 3. The result must be non-null all
    // the same, because null means failure.
    dims.width = 0;
    void* buffer = working();
    const int target = DT_INT32;
    void* result = convertDataType(frame, buffer, 0, &target, 0, &allocator, &dimsPointer);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(allocator.events[1].bytes, 0u);
    allocator.giveBack(result);
}

TEST_F(DataTypeProtocol, CountUsesTheBandsTheColorStepLeft) {
    // The color step turned one band into three: n is three planes.
    FixtureFrame gray({2, 2, 1}, CS_GRAYSCALE, DT_UINT8, 8, std::vector<unsigned char>(4));
    // The frame still reports one band of 4 samples, so a count taken from it would allocate 8
    // bytes instead of the 24 checked below.
    dims = {2, 2, 3};
    void* buffer = allocator.allocate(12);
    for (int i = 0; i < 12; ++i)
        static_cast<std::uint8_t*>(buffer)[i] = static_cast<std::uint8_t>(i * 20);
    const int target = DT_UINT16;
    void* result = convertDataType(gray, buffer, 0, &target, 0, &allocator, &dimsPointer);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(allocator.events[1].bytes, 24u);
    const auto out = samplesOf<std::uint16_t>(result, 12);
    // Eight reported bits going to 16 give a left shift of 8, so the last sample, 220, becomes
    // 56320. Checking all 12 covers the two added planes.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], (i * 20) << 8);
    allocator.giveBack(result);
}

}  // namespace
