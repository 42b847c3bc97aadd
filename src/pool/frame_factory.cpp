// frameFactory: from a frame type code to the frame class that holds its
// format. The registry row of the code (findFormat, which ignores the bits
// the parametrised families do not look at) says everything: the
// monochrome class follows from the row's sample type, byte order, depth,
// packing, inversion and row order; a Bayer frame takes the row's depth,
// alignment and packing; the parametrised families take the code's low
// byte as the layout index and the row order. The frame keeps the code as
// given.
//
// Extents are checked before any frame is built: there is none for a
// negative width or height, nor for a raw size (rawFrameSize) past
// kMaxFrameBytes, the most one buffer can span and an offset into it reach.
// A frame counts every size in 64 bits (padded strides, planes, lines); the
// layouts a region copy can give it (an extra chroma cell or pixel pair)
// store at most 2 bytes a pixel, so they stay below 2^63 bytes as well for
// any extents an int holds.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "color/bayer_frame.h"
#include "color/rgb16_frame.h"
#include "color/rgb24_frame.h"
#include "color/yuv_frames.h"
#include "core/format_table.h"
#include "mono/monochrome_frame.h"
#include "mono/packed_monochrome_frame.h"
#include "qovaframekit/formats.h"

using namespace qovaframekit::frametypes;

namespace {

namespace registry = qovaframekit::registry;
namespace mono = qovaframekit::mono;
using qovaframekit::FormatDescription;
using qovaframekit::FormatFamily;

using Maker = IFrame* (*)(int width, int height);

template <typename Frame>
IFrame* make(int width, int height) {
    return new Frame(width, height);
}

template <int Bits>
IFrame* makePacked(int width, int height) {
    return new PackedMonochromeFrame(width, height, Bits);
}

// Single bytes have no order; they are read like little-endian samples.
constexpr mono::ByteOrder monoByteOrder(qovaframekit::ByteOrder order) {
    return order == qovaframekit::ByteOrder::BigEndian ? mono::ByteOrder::BigEndian
                                                       : mono::ByteOrder::LittleEndian;
}

constexpr mono::RowOrder monoRowOrder(qovaframekit::RowOrder order) {
    return order == qovaframekit::RowOrder::BottomUp ? mono::RowOrder::BottomUp
                                                     : mono::RowOrder::TopDown;
}

// The monochrome class of registry row `Row`; null for the other families.
template <std::size_t Row>
constexpr Maker monochromeMaker() {
    constexpr FormatDescription f = registry::kFormats[Row];
    constexpr mono::ByteOrder order = monoByteOrder(f.byteOrder);
    constexpr mono::RowOrder rows = monoRowOrder(f.rowOrder);
    if constexpr (f.family != FormatFamily::Monochrome) {
        return nullptr;
    } else if constexpr (f.packedSamples) {
        return &makePacked<f.bitsPerSample>;
    } else if constexpr (f.sampleType == qovaframekit::DT_UINT8) {
        static_assert(
            f.bitsPerSample == 8 && (!f.invertedSamples || rows == mono::RowOrder::TopDown),
            "an 8-bit class exists for inverted top-down rows and plain rows");
        if constexpr (f.invertedSamples)
            return &make<MonochromeFrame8bitInv>;
        else if constexpr (rows == mono::RowOrder::TopDown)
            return &make<MonochromeFrame8bitTopDown>;
        else
            return &make<MonochromeFrame8bitBottomUp>;
    } else if constexpr (f.sampleType == qovaframekit::DT_UINT16) {
        return &make<MonochromeFrameNbit<MonochromeFrameUINT16<order, rows>, f.bitsPerSample>>;
    } else if constexpr (f.sampleType == qovaframekit::DT_INT8) {
        return &make<MonochromeFrameINT<signed char, unsigned char, order, rows>>;
    } else if constexpr (f.sampleType == qovaframekit::DT_INT16) {
        return &make<MonochromeFrameINT<short, unsigned short, order, rows>>;
    } else if constexpr (f.sampleType == qovaframekit::DT_INT32) {
        return &make<MonochromeFrameINT<int, unsigned int, order, rows>>;
    } else if constexpr (f.sampleType == qovaframekit::DT_SINGLE) {
        return &make<MonochromeFrameFloat<float, order, rows>>;
    } else if constexpr (f.sampleType == qovaframekit::DT_DOUBLE) {
        return &make<MonochromeFrameFloat<double, order, rows>>;
    } else {
        static_assert(Row != Row, "no monochrome class for this sample type");
        return nullptr;
    }
}

template <std::size_t... Row>
constexpr std::array<Maker, sizeof...(Row)> monochromeMakers(std::index_sequence<Row...>) {
    return {monochromeMaker<Row>()...};
}

// One entry per registry row, by row index.
constexpr auto kMonochromeMakers =
    monochromeMakers(std::make_index_sequence<registry::kFormatCount>{});

IFrame* makeFrame(const FormatDescription& f, std::size_t row, int width, int height) {
    const int layout = static_cast<int>(registry::layoutIndex(f));
    const bool bottomUp = f.rowOrder == qovaframekit::RowOrder::BottomUp;
    switch (f.family) {
        case FormatFamily::Monochrome:
            return kMonochromeMakers[row](width, height);
        case FormatFamily::Bayer:
            return new BayerFrame(width, height, f.bitsPerSample, f.bayerAlignment,
                                  f.packedSamples);
        case FormatFamily::RgbInterleaved:
            return new RGB24Frame(width, height, layout, bottomUp);
        case FormatFamily::RgbPlanar:
            return new RGB24Planar(width, height, layout);
        case FormatFamily::YuvPacked:
            return new YUVPackedFrame(width, height, layout);
        case FormatFamily::YuvPlanar:
            return new YUVPlanarFrame(width, height, layout);
        case FormatFamily::RgbPackedPixels:
            return new RGB16Frame(width, height, layout, bottomUp);
        case FormatFamily::YuvHybrid:
            return new YUVHybridFrame(width, height, layout);
    }
    return nullptr;
}

}  // namespace

IFrame* frameFactory(FRAMETYPE type, int width, int height) {
    if (width < 0 || height < 0) return nullptr;
    const FormatDescription* format = qovaframekit::findFormat(type);
    if (format == nullptr ||
        qovaframekit::rawFrameSize(*format, width, height) > qovaframekit::kMaxFrameBytes)
        return nullptr;
    const auto row = static_cast<std::size_t>(format - registry::kFormats);
    IFrame* frame = makeFrame(*format, row, width, height);
    if (frame != nullptr) frame->setFrameType(type);
    return frame;
}
