// The walk both transposes of mono_wide_transpose.h share: the stored
// row of an image row, the output column of an image column, the plain
// sample-by-sample copy of a rectangle (the edges of every fast path), and
// the dispatch on sample size, byte swap and row order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mono/mono_samples.h"
#include "mono/mono_wide_transpose.h"

namespace qovaframekit::mono {

template <typename Bits, bool Swap>
inline Bits wideLoad(const std::uint8_t* bytes) {
    Bits bits;
    std::memcpy(&bits, bytes, sizeof bits);
    if constexpr (Swap) bits = reverseBytes(bits);
    return bits;
}

template <typename Bits>
inline void wideStore(std::uint8_t* bytes, Bits bits) {
    std::memcpy(bytes, &bits, sizeof bits);
}

template <typename Bits, bool Swap, RowOrder Rows>
struct WideWalk {
    const WideImage& image;
    std::ptrdiff_t rowStep;  // bytes from image row y to y + 1 in the stored rows

    explicit WideWalk(const WideImage& i)
        : image(i),
          rowStep((Rows == RowOrder::BottomUp ? -1 : 1) *
                  static_cast<std::ptrdiff_t>(i.width * sizeof(Bits))) {}

    const std::uint8_t* row(std::int64_t y) const {
        const std::int64_t stored = Rows == RowOrder::BottomUp ? image.height - 1 - y : y;
        return image.storedRows + stored * image.width * static_cast<std::int64_t>(sizeof(Bits));
    }
    std::uint8_t* column(std::int64_t x) const {
        return image.columnMajor + x * image.height * static_cast<std::int64_t>(sizeof(Bits));
    }
    // Columns x0 .. x1 - 1 of rows y0 .. y1 - 1, one sample at a time.
    void plain(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) const {
        for (std::int64_t x = x0; x < x1; ++x) {
            std::uint8_t* out = column(x);
            for (std::int64_t y = y0; y < y1; ++y)
                wideStore(out + y * sizeof(Bits), wideLoad<Bits, Swap>(row(y) + x * sizeof(Bits)));
        }
    }
};

/// Body<Bits, Swap, Rows>::run(image) for the image's sample size (2, 4 or
/// 8 bytes; nothing for any other), byte swap and row order.
template <template <typename, bool, RowOrder> class Body>
void dispatchWide(const WideImage& image) {
    auto bySize = [&image]<bool Swap, RowOrder Rows>() {
        switch (image.sampleBytes) {
            case 2:
                return Body<std::uint16_t, Swap, Rows>::run(image);
            case 4:
                return Body<std::uint32_t, Swap, Rows>::run(image);
            case 8:
                return Body<std::uint64_t, Swap, Rows>::run(image);
            default:
                return;
        }
    };
    const bool up = image.rowOrder == RowOrder::BottomUp;
    if (image.swapBytes) {
        up ? bySize.template operator()<true, RowOrder::BottomUp>()
           : bySize.template operator()<true, RowOrder::TopDown>();
    } else {
        up ? bySize.template operator()<false, RowOrder::BottomUp>()
           : bySize.template operator()<false, RowOrder::TopDown>();
    }
}

}  // namespace qovaframekit::mono
