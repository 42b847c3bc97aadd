#include "mono/mono8_transpose.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qovaframekit::mono {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the 8 x 8 tiles read byte j of a 64-bit word as column j");

// Stored row that holds image row `row`.
template <RowOrder Rows>
inline const std::uint8_t* imageRow(const Mono8Strip& strip, std::int64_t row) {
    const std::int64_t storedRow = Rows == RowOrder::BottomUp ? strip.height - 1 - row : row;
    return strip.storedRows + storedRow * strip.width;
}

template <RowOrder Rows, bool Invert>
void transposeStripScalar(const Mono8Strip& strip) {
    const std::uint8_t flip = Invert ? 0xFF : 0x00;  // 255 - v == ~v for a byte
    const std::int64_t height = strip.height;
    const std::int64_t lastColumn = std::min(strip.width, strip.firstColumn + strip.blockColumns);
    for (std::int64_t rowStart = 0; rowStart < height; rowStart += strip.blockRows) {
        const std::int64_t rowEnd = std::min(height, rowStart + strip.blockRows);
        for (std::int64_t column = strip.firstColumn; column < lastColumn; ++column) {
            std::uint8_t* out = strip.columnMajor + column * height;
            for (std::int64_t row = rowStart; row < rowEnd; ++row)
                out[row] = static_cast<std::uint8_t>(imageRow<Rows>(strip, row)[column] ^ flip);
        }
    }
}

// One round of the 8 x 8 byte transpose: swaps the `Shift`-bit elements
// that lie across the diagonal between words lo and hi = lo + distance.
template <int Shift, std::uint64_t Mask>
inline void swapAcrossDiagonal(std::uint64_t& lo, std::uint64_t& hi) {
    const std::uint64_t t = ((lo >> Shift) ^ hi) & Mask;
    hi ^= t;
    lo ^= t << Shift;
}

// Word i holds row i, its byte j (least significant first) column j; after
// the call word j holds column j, its byte i row i:
//
//   a0 a1 a2 .. a7        a0 b0 c0 .. h0
//   b0 b1 b2 .. b7   ->   a1 b1 c1 .. h1
//   ..                    ..
//   h0 h1 h2 .. h7        a7 b7 c7 .. h7
//
// Three rounds swap the off-diagonal quarters of ever larger squares:
// single bytes inside each 2 x 2, 2 x 2 squares inside each 4 x 4, and the
// two 4 x 4 squares.
inline void transpose8x8(std::uint64_t (&words)[8]) {
    constexpr std::uint64_t bytes = 0x00FF00FF00FF00FFull;
    constexpr std::uint64_t pairs = 0x0000FFFF0000FFFFull;
    constexpr std::uint64_t quads = 0x00000000FFFFFFFFull;
    for (int i = 0; i < 8; i += 2) swapAcrossDiagonal<8, bytes>(words[i], words[i + 1]);
    for (int i : {0, 1, 4, 5}) swapAcrossDiagonal<16, pairs>(words[i], words[i + 2]);
    for (int i = 0; i < 4; ++i) swapAcrossDiagonal<32, quads>(words[i], words[i + 4]);
}

template <RowOrder Rows, bool Invert>
void transposeStripTiled(const Mono8Strip& strip) {
    const std::uint64_t flip = Invert ? ~std::uint64_t{0} : 0;
    const std::uint8_t flipByte = Invert ? 0xFF : 0x00;
    const std::int64_t height = strip.height;
    const std::int64_t lastColumn = std::min(strip.width, strip.firstColumn + strip.blockColumns);
    for (std::int64_t rowStart = 0; rowStart < height; rowStart += strip.blockRows) {
        const std::int64_t rowEnd = std::min(height, rowStart + strip.blockRows);
        std::int64_t column = strip.firstColumn;
        for (; column + 8 <= lastColumn; column += 8) {
            std::uint8_t* out = strip.columnMajor + column * height;
            std::int64_t row = rowStart;
            for (; row + 8 <= rowEnd; row += 8) {
                std::uint64_t words[8];
                for (int k = 0; k < 8; ++k)
                    std::memcpy(&words[k], imageRow<Rows>(strip, row + k) + column, 8);
                transpose8x8(words);
                for (int k = 0; k < 8; ++k) {
                    words[k] ^= flip;
                    std::memcpy(out + k * height + row, &words[k], 8);
                }
            }
            // The block's last rows when blockRows (or the image) is not a
            // multiple of 8.
            for (; row < rowEnd; ++row) {
                const std::uint8_t* in = imageRow<Rows>(strip, row) + column;
                for (int k = 0; k < 8; ++k)
                    out[k * height + row] = static_cast<std::uint8_t>(in[k] ^ flipByte);
            }
        }
        // The strip's last columns when it is not a multiple of 8 wide.
        for (; column < lastColumn; ++column) {
            std::uint8_t* out = strip.columnMajor + column * height;
            for (std::int64_t row = rowStart; row < rowEnd; ++row)
                out[row] = static_cast<std::uint8_t>(imageRow<Rows>(strip, row)[column] ^ flipByte);
        }
    }
}

template <template <RowOrder, bool> class Kernel>
void dispatch(const Mono8Strip& strip) {
    if (strip.rowOrder == RowOrder::BottomUp) {
        strip.invert ? Kernel<RowOrder::BottomUp, true>::run(strip)
                     : Kernel<RowOrder::BottomUp, false>::run(strip);
    } else {
        strip.invert ? Kernel<RowOrder::TopDown, true>::run(strip)
                     : Kernel<RowOrder::TopDown, false>::run(strip);
    }
}

template <RowOrder Rows, bool Invert>
struct ScalarKernel {
    static void run(const Mono8Strip& strip) { transposeStripScalar<Rows, Invert>(strip); }
};
template <RowOrder Rows, bool Invert>
struct TiledKernel {
    static void run(const Mono8Strip& strip) { transposeStripTiled<Rows, Invert>(strip); }
};

}  // namespace

void transposeStrip8Scalar(const Mono8Strip& strip) {
    dispatch<ScalarKernel>(strip);
}
void transposeStrip8Fast(const Mono8Strip& strip) {
    dispatch<TiledKernel>(strip);
}

}  // namespace qovaframekit::mono
