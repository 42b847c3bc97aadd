// The row-major Bayer preview: its AVX2 rows against its plain integer
// rows, and the whole preview against the plain per-pixel walk over the
// double-precision demosaic, on taller pictures than the every-code
// preview test takes, down to one-sample sides, and with samples above
// the frame's bits (refused the same way, after the same bytes).
#include "color/bayer_preview.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "color/bayer_util.h"
#include "platform/simd.h"
#include "qovaframekit/dib.h"
#include "qovaframekit/frame.h"
#include "qovaframekit/frame_types.h"

namespace {

namespace ft = qovaframekit::frametypes;
using BayerUtil::preview::RowPlan;
using BayerUtil::preview::RowWindow;

// The phases of the even and odd pixels of the two kinds of rows, each
// order.
const RowPlan kPhasePairs[] = {
    {BayerUtil::PHASE_RED, BayerUtil::PHASE_GREEN_RED_ROW, 0},
    {BayerUtil::PHASE_GREEN_RED_ROW, BayerUtil::PHASE_RED, 0},
    {BayerUtil::PHASE_BLUE, BayerUtil::PHASE_GREEN_BLUE_ROW, 0},
    {BayerUtil::PHASE_GREEN_BLUE_ROW, BayerUtil::PHASE_BLUE, 0},
};

// Five random padded rows of `width` pixels below 2^bits; `extreme` takes
// only 0 and the maximum, which drive the sums to both clamps.
template <typename T>
std::vector<T> randomRows(std::size_t width, int bits, bool extreme, unsigned seed) {
    std::mt19937 engine(seed);
    const unsigned maximum = (1u << bits) - 1;
    std::vector<T> rows(5 * (width + 4));
    for (T& v : rows)
        v = static_cast<T>(extreme ? ((engine() & 1) != 0 ? maximum : 0) : engine() & maximum);
    return rows;
}

template <typename T>
void expectAvx2RowsMatchPlainRows(int bits) {
    const std::size_t widths[] = {16, 17, 18, 31, 32, 33, 34, 47, 48, 63, 64, 65, 66, 95, 97, 1001};
    for (const std::size_t width : widths) {
        for (const bool extreme : {false, true}) {
            const auto rows = randomRows<T>(width, bits, extreme, static_cast<unsigned>(width));
            RowWindow<T> window{};
            for (std::size_t k = 0; k < 5; ++k) window.rows[k] = rows.data() + k * (width + 4);
            for (RowPlan plan : kPhasePairs) {
                plan.bits = bits;
                SCOPED_TRACE(::testing::Message()
                             << "width " << width << " bits " << bits << " extreme " << extreme
                             << " phases " << plan.phaseEven << ", " << plan.phaseOdd);
                std::vector<std::uint8_t> expected(3 * width, 0xA5);
                std::vector<std::uint8_t> actual(3 * width, 0x5A);
                BayerUtil::preview::rowRunsScalar(window, plan, width, 0, expected.data(),
                                                  expected.data() + width,
                                                  expected.data() + 2 * width);
                const std::size_t done = BayerUtil::preview::rowRunsAvx2(
                    window, plan, width, actual.data(), actual.data() + width,
                    actual.data() + 2 * width);
                const std::size_t step = sizeof(T) == 1 ? 32 : 16;
                if (width < step) {
                    EXPECT_EQ(done, 0u);
                    continue;
                }
                // All but at most the last pixel; the plain loop does the rest.
                ASSERT_GE(done + 1, width);
                ASSERT_LE(done, width);
                BayerUtil::preview::rowRunsScalar(window, plan, width, done, actual.data(),
                                                  actual.data() + width, actual.data() + 2 * width);
                for (std::size_t i = 0; i < actual.size(); ++i)
                    ASSERT_EQ(actual[i], expected[i])
                        << "channel " << i / width << " pixel " << i % width;
            }
        }
    }
}

TEST(BayerPreviewRows, Avx2RowsMatchThePlainRows) {
    if (!qovaframekit::simd::useAvx2()) GTEST_SKIP() << "no AVX2";
    expectAvx2RowsMatchPlainRows<std::uint8_t>(8);
    for (const int bits : {10, 12, 14, 16}) expectAvx2RowsMatchPlainRows<std::uint16_t>(bits);
}

struct Picture {
    int width;
    int height;
};

// One, two and three rows or columns; widths whose last vector step would
// start at an odd pixel; heights past the five-row ring several times.
const Picture kPictures[] = {{1, 1},  {1, 40},  {2, 35},  {3, 17},  {40, 1},  {37, 2},
                             {35, 3}, {33, 40}, {34, 37}, {64, 33}, {97, 66}, {1283, 5}};

struct Preview {
    std::vector<std::uint8_t> pixels;
    bool threw = false;
};

Preview writePreview(IFrame& frame, bool scalar) {
    Preview out;
    qovaframekit::BitmapInfoHeader header{};
    out.pixels.assign(static_cast<std::size_t>(frame.getDIBSize()), 0xA5);
    qovaframekit::simd::forceScalar(scalar);
    try {
        frame.writeDIB(&header, out.pixels.data());
    } catch (const std::exception&) {
        out.threw = true;
    }
    qovaframekit::simd::forceScalar(false);
    return out;
}

struct Code {
    ft::FRAMETYPE code;
    int bits;
};

const Code kCodes[] = {
    {ft::BAYER8_GRBG, 8},   {ft::BAYER8_GBRG, 8},   {ft::BAYER8_BGGR, 8},   {ft::BAYER8_RGGB, 8},
    {ft::BAYER12_GRBG, 12}, {ft::BAYER12_GBRG, 12}, {ft::BAYER12_BGGR, 12}, {ft::BAYER12_RGGB, 12},
    {ft::BAYER16_GRBG, 16}, {ft::BAYER10_BGGR, 10}, {ft::BAYER14_RGGB, 14},
};

class BayerPreviews : public ::testing::TestWithParam<Picture> {
protected:
    void TearDown() override { qovaframekit::simd::forceScalar(false); }
};

// Three fillings: samples within the frame's bits; the same with one
// sample above them (at a pixel past the middle, so the plain walk has
// written rows before it refuses); and only 0 and the maximum.
TEST_P(BayerPreviews, FastAndPlainWriteTheSameBytes) {
    const Picture picture = GetParam();
    for (const Code& code : kCodes) {
        IFrame* frame = frameFactory(code.code, picture.width, picture.height);
        ASSERT_NE(frame, nullptr);
        frame->addRef();
        const std::size_t n = std::size_t(picture.width) * std::size_t(picture.height);
        std::mt19937 engine(static_cast<unsigned>(n) + static_cast<unsigned>(code.code));
        const unsigned maximum = (1u << code.bits) - 1;
        std::vector<std::uint16_t> samples(n);
        for (int pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(::testing::Message()
                         << std::hex << code.code << std::dec << " " << picture.width << " x "
                         << picture.height << " pass " << pass);
            if (pass == 1 && code.bits == 16) continue;  // no sample is above 16 bits
            for (std::uint16_t& v : samples)
                v = static_cast<std::uint16_t>(pass == 2 ? ((engine() & 1) != 0 ? maximum : 0)
                                                         : engine() & maximum);
            if (pass == 1) {
                if (code.bits == 8) continue;
                samples[n / 2 + n / 4] = static_cast<std::uint16_t>(maximum + 1);
            }
            std::vector<unsigned char> bytes;  // little-endian words above 8 bits
            for (const std::uint16_t v : samples) {
                bytes.push_back(static_cast<unsigned char>(v & 0xFF));
                if (code.bits > 8) bytes.push_back(static_cast<unsigned char>(v >> 8));
            }
            ASSERT_EQ(bytes.size(), frame->getDataSize());
            frame->copyDataIn(bytes.data());
            const Preview fast = writePreview(*frame, false);
            const Preview plain = writePreview(*frame, true);
            EXPECT_EQ(fast.threw, plain.threw);
            EXPECT_EQ(plain.threw, pass == 1);
            ASSERT_TRUE(fast.pixels == plain.pixels);
        }
        frame->release();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BayerPreviews, ::testing::ValuesIn(kPictures),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
