// The demosaic's kernel sets (scalar integer loop, SSE2, AVX2) against the
// double-precision reference, bit for bit, on random mosaics of awkward
// sizes for every alignment code and sample width. Heights around the
// vector widths exercise the overlapping last step of a column (and the
// columns too short for it); widths around a multiple of four, the quarter
// each task starts its walk at.
#include "color/bayer_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "color/bayer_util.h"

namespace {

using BayerUtil::KernelSet;

struct Case {
    std::int64_t width;
    std::int64_t height;
    bool allCodes;  // the large sizes run one code per sample width
};

const Case kCases[] = {
    {1, 1, true},
    {3, 3, true},
    {2, 5, true},
    {77, 20, true},
    {107, 16, true},
    {9, 15, true},
    {10, 16, true},
    {11, 17, true},
    {12, 31, true},
    {13, 32, true},
    {14, 33, true},
    {5, 34, true},
    {6, 35, true},
    {7, 63, true},
    {8, 66, true},
    {1281, 721, false},
    {4096, 9, false},
    {4097, 11, false},
    // One, two and three rows or columns against longer sides.
    {1, 7, true},
    {7, 1, true},
    {2, 2, true},
    {2, 19, true},
    {19, 2, true},
    {3, 40, true},
    {40, 3, true},
};

const int kCodes[] = {0, 1, 2, 4};

const KernelSet kFastSets[] = {KernelSet::Scalar, KernelSet::Sse2, KernelSet::Avx2};

const char* setName(KernelSet set) {
    switch (set) {
        case KernelSet::Scalar:
            return "scalar integer";
        case KernelSet::Sse2:
            return "sse2";
        case KernelSet::Avx2:
            return "avx2";
        default:
            return "reference";
    }
}

// The integer kernels of `set`, or the double-precision ones without a set.
template <typename T>
std::vector<T> demosaicked(const KernelSet* set, const std::vector<T>& mosaic, const Case& c,
                           int code, int bits) {
    const std::size_t n = mosaic.size();
    // Filled with a marker so an element left unwritten shows as a difference.
    std::vector<T> planes(3 * n, static_cast<T>(0xA5A5));
    const BayerUtil::Geometry geometry{c.height, c.width, 3};
    if (set != nullptr) {
        BayerUtil::demosaicWith(*set, mosaic.data(), planes.data(), planes.data() + n,
                                planes.data() + 2 * n, n, &geometry, code,
                                static_cast<std::uint8_t>(bits));
    } else {
        BayerUtil::demosaicScalar(mosaic.data(), planes.data(), planes.data() + n,
                                  planes.data() + 2 * n, n, &geometry, code,
                                  static_cast<std::uint8_t>(bits));
    }
    return planes;
}

template <typename T>
void expectEveryFastSetMatches(const std::vector<T>& mosaic, const Case& c, int code, int bits) {
    const std::vector<T> expected = demosaicked(nullptr, mosaic, c, code, bits);
    for (const KernelSet set : kFastSets) {
        if (!BayerUtil::kernelSetRuns(set)) continue;
        SCOPED_TRACE(setName(set));
        const std::vector<T> actual = demosaicked(&set, mosaic, c, code, bits);
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            const std::size_t n = mosaic.size();
            ASSERT_EQ(actual[i], expected[i])
                << "plane " << i / n << " x " << (i % n) / c.height << " y " << (i % n) % c.height;
        }
    }
}

template <typename T>
std::vector<T> randomMosaic(const Case& c, unsigned mask, unsigned seed) {
    std::mt19937 engine(seed);
    std::vector<T> mosaic(static_cast<std::size_t>(c.width * c.height));
    for (T& v : mosaic) v = static_cast<T>(engine() & mask);
    return mosaic;
}

class KernelSets : public ::testing::TestWithParam<Case> {};

TEST_P(KernelSets, EightBitMatchesTheReference) {
    const Case c = GetParam();
    const auto mosaic = randomMosaic<std::uint8_t>(c, 0xFF, static_cast<unsigned>(c.width));
    for (const int code : kCodes) {
        if (!c.allCodes && code != 4) continue;
        SCOPED_TRACE("code " + std::to_string(code));
        expectEveryFastSetMatches(mosaic, c, code, 8);
    }
}

// Samples within the significant bits, and full-range samples whose bits
// above them reach the clamp (and stay as they are at their own filter).
TEST_P(KernelSets, SixteenBitMatchesTheReference) {
    const Case c = GetParam();
    struct Depth {
        int bits;
        unsigned mask;
    };
    const Depth depths[] = {{10, 0x3FF}, {12, 0xFFF}, {12, 0xFFFF}, {16, 0xFFFF}};
    for (const Depth depth : depths) {
        const auto mosaic = randomMosaic<std::uint16_t>(c, depth.mask, depth.mask + depth.bits);
        for (const int code : kCodes) {
            if (!c.allCodes && (code != 0 || depth.bits != 12)) continue;
            SCOPED_TRACE("bits " + std::to_string(depth.bits) + " mask " +
                         std::to_string(depth.mask) + " code " + std::to_string(code));
            expectEveryFastSetMatches(mosaic, c, code, depth.bits);
        }
    }
}

// The padded copy filled from stored rows: the same planes as from the
// column-major mosaic, which the test builds by moving row-major sample
// (x, y) to element x * height + y. Both runs take the same kernel set.
TEST_P(KernelSets, StoredRowsMatchTheColumnMajorMosaic) {
    const Case c = GetParam();
    const auto rows = randomMosaic<std::uint16_t>(c, 0xFFFF, static_cast<unsigned>(c.height));
    std::vector<std::uint16_t> columns(rows.size());
    for (std::int64_t y = 0; y < c.height; ++y)
        for (std::int64_t x = 0; x < c.width; ++x)
            columns[static_cast<std::size_t>(x * c.height + y)] =
                rows[static_cast<std::size_t>(y * c.width + x)];
    const std::size_t n = rows.size();
    const BayerUtil::Geometry geometry{c.height, c.width, 3};
    for (const int code : kCodes) {
        if (!c.allCodes && code != 2) continue;
        SCOPED_TRACE("code " + std::to_string(code));
        std::vector<std::uint16_t> expected(3 * n, 0xA5A5);
        std::vector<std::uint16_t> actual(3 * n, 0x5A5A);
        BayerUtil::demosaic(columns.data(), expected.data(), expected.data() + n,
                            expected.data() + 2 * n, n, &geometry, code, 12);
        BayerUtil::demosaicStoredRows(rows.data(), actual.data(), actual.data() + n,
                                      actual.data() + 2 * n, n, &geometry, code, 12);
        for (std::size_t i = 0; i < actual.size(); ++i) {
            ASSERT_EQ(actual[i], expected[i])
                << "plane " << i / n << " x " << (i % n) / c.height << " y " << (i % n) % c.height;
        }
    }
}

// Rows and columns swapped: the mosaic's transpose, demosaiced with the
// transposed alignment code, gives the transposed planes, for the
// reference kernels and every integer set, at every size (the mirrored
// border included). The row-major previews rely on it: a stored-row
// mosaic is the column-major mosaic of its transpose.
template <typename T>
void expectTransposeSymmetry(const Case& c, unsigned mask, int bits) {
    const auto columns = randomMosaic<T>(c, mask, static_cast<unsigned>(c.width * 31 + c.height));
    std::vector<T> rows(columns.size());
    for (std::int64_t x = 0; x < c.width; ++x)
        for (std::int64_t y = 0; y < c.height; ++y)
            rows[static_cast<std::size_t>(y * c.width + x)] =
                columns[static_cast<std::size_t>(x * c.height + y)];
    const Case transposed{c.height, c.width, c.allCodes};
    const std::size_t n = columns.size();
    std::vector<const KernelSet*> sets{nullptr};
    for (const KernelSet& set : kFastSets)
        if (BayerUtil::kernelSetRuns(set)) sets.push_back(&set);
    for (const int code : kCodes) {
        if (!c.allCodes && code != 0 && code != 1) continue;
        for (const KernelSet* set : sets) {
            SCOPED_TRACE("code " + std::to_string(code) + " " +
                         (set != nullptr ? setName(*set) : "reference"));
            const std::vector<T> expected = demosaicked(set, columns, c, code, bits);
            const std::vector<T> actual =
                demosaicked(set, rows, transposed, BayerUtil::transposedAlignment(code), bits);
            for (std::size_t plane = 0; plane < 3; ++plane)
                for (std::int64_t x = 0; x < c.width; ++x)
                    for (std::int64_t y = 0; y < c.height; ++y)
                        ASSERT_EQ(actual[plane * n + static_cast<std::size_t>(y * c.width + x)],
                                  expected[plane * n + static_cast<std::size_t>(x * c.height + y)])
                            << "plane " << plane << " x " << x << " y " << y;
        }
    }
}

TEST_P(KernelSets, TransposedMosaicGivesTransposedPlanes) {
    const Case c = GetParam();
    expectTransposeSymmetry<std::uint8_t>(c, 0xFF, 8);
    expectTransposeSymmetry<std::uint16_t>(c, 0xFFF, 12);
    expectTransposeSymmetry<std::uint16_t>(c, 0xFFFF, 12);
}

INSTANTIATE_TEST_SUITE_P(Sizes, KernelSets, ::testing::ValuesIn(kCases), [](const auto& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});

}  // namespace
