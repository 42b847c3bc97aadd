/*
 * Tests two lookups on frame type constants: the color space of a frame type code and the byte
 * size of a data type code. The first runs one parameterized test over a list of code and result
 * pairs, mixing valid codes with invalid ones that share a family byte. The second compares sizes
 * directly, with one check made at compile time.
 */
#include "qovaframekit/frame_types.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace qovaframekit::colorspaces;
using qovaframekit::getFrameTypeColorSpace;
using qovaframekit::frametypes::FRAMETYPE;

struct ColorSpaceCase {
    std::uint32_t code;
    COLORSPACE expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ColorSpaceCase. Without it a failure would show the raw bytes of the case. std::dec puts the
// stream back to decimal before the color space is written.
void PrintTo(const ColorSpaceCase& c, std::ostream* os) {
    *os << "0x" << std::hex << c.code << " -> " << std::dec << c.expected;
}

class FrameTypeColorSpace : public ::testing::TestWithParam<ColorSpaceCase> {};

TEST_P(FrameTypeColorSpace, FollowsTheFamilyByteAlone) {
    const ColorSpaceCase& c = GetParam();
    // The cast lets codes without an enumerator through: 0x01000012 must give CS_RGB from its top
    // byte 0x01.
    EXPECT_EQ(getFrameTypeColorSpace(static_cast<FRAMETYPE>(c.code)), c.expected)
        << std::hex << c.code;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FrameTypeColorSpace,
    ::testing::Values(ColorSpaceCase{0x11010000, CS_GRAYSCALE},
                      ColorSpaceCase{0x11FFFFFF, CS_GRAYSCALE},
                      ColorSpaceCase{0x1101000A, CS_GRAYSCALE},  // not a valid code, same family
                      ColorSpaceCase{0x11010118, CS_GRAYSCALE}, ColorSpaceCase{0x01000000, CS_RGB},
                      ColorSpaceCase{0x01000012, CS_RGB},  // layout 18: invalid, still RGB
                      ColorSpaceCase{0x01AB0005, CS_RGB}, ColorSpaceCase{0x02000005, CS_RGB},
                      ColorSpaceCase{0x05000108, CS_RGB}, ColorSpaceCase{0x06030013, CS_RGB},
                      ColorSpaceCase{0x06030020, CS_RGB}, ColorSpaceCase{0x03000000, CS_YCBCR},
                      ColorSpaceCase{0x03000007, CS_YCBCR}, ColorSpaceCase{0x04000002, CS_YCBCR},
                      ColorSpaceCase{0x07000001, CS_YCBCR}, ColorSpaceCase{0x00000000, CS_NONE},
                      ColorSpaceCase{0x08000000, CS_NONE}, ColorSpaceCase{0x12010000, CS_NONE},
                      ColorSpaceCase{0x10010000, CS_NONE},
                      ColorSpaceCase{0xFF000000, CS_NONE},    // negative as a signed code
                      ColorSpaceCase{0x00000011, CS_NONE}));  // the family is byte 3, not byte 0

// The sizes are those of the C++ types a delivery holds, usable in constant
// expressions, and 0 for codes on either side of the DATATYPE range.
TEST(DataTypeBytes, MatchesTheDeliveredTypesAndIsZeroOutsideTheCodes) {
    using namespace qovaframekit;
    // Stops the build, rather than failing the test, if dataTypeBytes is no longer constexpr.
    static_assert(dataTypeBytes(DT_DOUBLE) == sizeof(double));
    EXPECT_EQ(dataTypeBytes(DT_UINT8), sizeof(std::uint8_t));
    EXPECT_EQ(dataTypeBytes(DT_INT8), sizeof(std::int8_t));
    EXPECT_EQ(dataTypeBytes(DT_UINT16), sizeof(std::uint16_t));
    EXPECT_EQ(dataTypeBytes(DT_INT16), sizeof(std::int16_t));
    EXPECT_EQ(dataTypeBytes(DT_UINT32), sizeof(std::uint32_t));
    EXPECT_EQ(dataTypeBytes(DT_INT32), sizeof(std::int32_t));
    EXPECT_EQ(dataTypeBytes(DT_SINGLE), sizeof(float));
    EXPECT_EQ(dataTypeBytes(DT_DOUBLE), sizeof(double));
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit in a 32-bit
    // int.
    for (const int code : {-1, 8, 9, 255, -2147483647 - 1, 2147483647})
        EXPECT_EQ(dataTypeBytes(code), 0u) << code;
}
