// frameFactory: from a frame type code to the frame class that holds its
// format. The monochrome and Bayer families are matched exactly against
// their code tables; the parametrised families are matched on byte 3 and
// take byte 0 as the layout index (and bit 8 as bottom-up where the family
// has row orders). Other bits are not looked at, and the frame keeps the
// code as given.
//
// Extents are checked before any frame is built: there is none for a
// negative width or height, nor for a raw size (rawFrameSize) past
// kMaxFrameBytes, the most one buffer can span and an offset into it reach.
// A frame counts every size in 64 bits (padded strides, planes, lines); the
// layouts a region copy can give it (an extra chroma cell or pixel pair)
// store at most 2 bytes a pixel, so they stay below 2^63 bytes as well for
// any extents an int holds.
#include <array>
#include <cstdint>

#include "color/bayer_frame.h"
#include "color/rgb16_frame.h"
#include "color/rgb24_frame.h"
#include "color/yuv_frames.h"
#include "mono/monochrome_frame.h"
#include "mono/packed_monochrome_frame.h"
#include "qovaframekit/formats.h"

using namespace qovaframekit::frametypes;

namespace {

using Maker = IFrame* (*)(int width, int height);

template <typename Frame>
IFrame* make(int width, int height) {
    return new Frame(width, height);
}

template <int Bits>
IFrame* makePacked(int width, int height) {
    return new PackedMonochromeFrame(width, height, Bits);
}

struct MonoEntry {
    FRAMETYPE code;
    Maker maker;
};

constexpr MonoEntry kMonochromeFrames[] = {
    {MONO8_TOPDOWN, make<MonochromeFrame8bitTopDown>},
    {MONO10_LE_TOPDOWN, make<MonochromeFrame10bitLETopDown>},
    {MONO12_LE_TOPDOWN, make<MonochromeFrame12bitLETopDown>},
    {MONO14_LE_TOPDOWN, make<MonochromeFrame14bitLETopDown>},
    {MONO16_LE_TOPDOWN, make<MonochromeFrame16bitLETopDown>},
    {MONO10_BE_TOPDOWN, make<MonochromeFrame10bitBETopDown>},
    {MONO12_BE_TOPDOWN, make<MonochromeFrame12bitBETopDown>},
    {MONO14_BE_TOPDOWN, make<MonochromeFrame14bitBETopDown>},
    {MONO16_BE_TOPDOWN, make<MonochromeFrame16bitBETopDown>},
    {MONO_INT16_LE_TOPDOWN, make<MonochromeFrameINTLETopDown<short, unsigned short>>},
    {MONO_INT32_LE_TOPDOWN, make<MonochromeFrameINTLETopDown<int, unsigned int>>},
    {MONO_INT16_BE_TOPDOWN, make<MonochromeFrameINTBETopDown<short, unsigned short>>},
    {MONO_INT32_BE_TOPDOWN, make<MonochromeFrameINTBETopDown<int, unsigned int>>},
    {MONO_SINGLE_LE_TOPDOWN, make<MonochromeFrameFloatLETopDown<float>>},
    {MONO_DOUBLE_LE_TOPDOWN, make<MonochromeFrameFloatLETopDown<double>>},
    {MONO_SINGLE_BE_TOPDOWN, make<MonochromeFrameFloatBETopDown<float>>},
    {MONO_DOUBLE_BE_TOPDOWN, make<MonochromeFrameFloatBETopDown<double>>},
    {MONO_INT8_TOPDOWN, make<MonochromeFrameINTLETopDown<signed char, unsigned char>>},
    {MONO10_PACKED, makePacked<10>},
    {MONO12_PACKED, makePacked<12>},
    {MONO8_INVERTED, make<MonochromeFrame8bitInv>},
    {MONO9_LE_TOPDOWN, make<MonochromeFrame9bitLETopDown>},
    {MONO11_LE_TOPDOWN, make<MonochromeFrame11bitLETopDown>},
    {MONO13_LE_TOPDOWN, make<MonochromeFrame13bitLETopDown>},
    {MONO15_LE_TOPDOWN, make<MonochromeFrame15bitLETopDown>},
    {MONO9_BE_TOPDOWN, make<MonochromeFrame9bitBETopDown>},
    {MONO11_BE_TOPDOWN, make<MonochromeFrame11bitBETopDown>},
    {MONO13_BE_TOPDOWN, make<MonochromeFrame13bitBETopDown>},
    {MONO15_BE_TOPDOWN, make<MonochromeFrame15bitBETopDown>},
    {MONO8_BOTTOMUP, make<MonochromeFrame8bitBottomUp>},
    {MONO10_LE_BOTTOMUP, make<MonochromeFrame10bitLEBottomUp>},
    {MONO12_LE_BOTTOMUP, make<MonochromeFrame12bitLEBottomUp>},
    {MONO14_LE_BOTTOMUP, make<MonochromeFrame14bitLEBottomUp>},
    {MONO16_LE_BOTTOMUP, make<MonochromeFrame16bitLEBottomUp>},
    {MONO10_BE_BOTTOMUP, make<MonochromeFrame10bitBEBottomUp>},
    {MONO12_BE_BOTTOMUP, make<MonochromeFrame12bitBEBottomUp>},
    {MONO14_BE_BOTTOMUP, make<MonochromeFrame14bitBEBottomUp>},
    {MONO16_BE_BOTTOMUP, make<MonochromeFrame16bitBEBottomUp>},
    {MONO_INT16_LE_BOTTOMUP, make<MonochromeFrameINTLEBottomUp<short, unsigned short>>},
    {MONO_INT32_LE_BOTTOMUP, make<MonochromeFrameINTLEBottomUp<int, unsigned int>>},
    {MONO_INT16_BE_BOTTOMUP, make<MonochromeFrameINTBEBottomUp<short, unsigned short>>},
    {MONO_INT32_BE_BOTTOMUP, make<MonochromeFrameINTBEBottomUp<int, unsigned int>>},
    {MONO_SINGLE_LE_BOTTOMUP, make<MonochromeFrameFloatLEBottomUp<float>>},
    {MONO_DOUBLE_LE_BOTTOMUP, make<MonochromeFrameFloatLEBottomUp<double>>},
    {MONO_SINGLE_BE_BOTTOMUP, make<MonochromeFrameFloatBEBottomUp<float>>},
    {MONO_DOUBLE_BE_BOTTOMUP, make<MonochromeFrameFloatBEBottomUp<double>>},
    {MONO_INT8_BOTTOMUP, make<MonochromeFrameINTLEBottomUp<signed char, unsigned char>>},
    {MONO9_LE_BOTTOMUP, make<MonochromeFrame9bitLEBottomUp>},
    {MONO11_LE_BOTTOMUP, make<MonochromeFrame11bitLEBottomUp>},
    {MONO13_LE_BOTTOMUP, make<MonochromeFrame13bitLEBottomUp>},
    {MONO15_LE_BOTTOMUP, make<MonochromeFrame15bitLEBottomUp>},
    {MONO9_BE_BOTTOMUP, make<MonochromeFrame9bitBEBottomUp>},
    {MONO11_BE_BOTTOMUP, make<MonochromeFrame11bitBEBottomUp>},
    {MONO13_BE_BOTTOMUP, make<MonochromeFrame13bitBEBottomUp>},
    {MONO15_BE_BOTTOMUP, make<MonochromeFrame15bitBEBottomUp>},
};
static_assert(std::size(kMonochromeFrames) == 55, "55 monochrome codes");

IFrame* makeMonochrome(std::uint32_t code, int width, int height) {
    for (const MonoEntry& entry : kMonochromeFrames)
        if (static_cast<std::uint32_t>(entry.code) == code) return entry.maker(width, height);
    return nullptr;
}

// Bayer codes 0x0603VVVV: variants 0x00..0x13 are unpacked 8, 10, 12, 14
// and 16 bits, 0x14..0x1B packed 10 and 12 bits; within each group of four
// the patterns run GRBG, GBRG, BGGR, RGGB (alignment codes 0, 1, 2, 4).
IFrame* makeBayer(std::uint32_t code, int width, int height) {
    if ((code & 0xFFFF0000u) != 0x06030000u) return nullptr;
    const std::uint32_t variant = code & 0xFFFFu;
    if (variant > 0x1B) return nullptr;
    constexpr int kAlignments[4] = {0, 1, 2, 4};
    const bool packed = variant >= 0x14;
    const int bits = packed ? 10 + 2 * static_cast<int>((variant - 0x14) / 4)
                            : 8 + 2 * static_cast<int>(variant / 4);
    return new BayerFrame(width, height, bits, kAlignments[variant % 4], packed);
}

// Layouts per parametrised family: the rows of each family's table.
namespace color = qovaframekit::color;
namespace yuv = qovaframekit::yuv;
constexpr std::uint32_t kRgb24Layouts = color::rgb24::layouts.size();
constexpr std::uint32_t kRgb24PlanarLayouts = color::rgb24planar::layouts.size();
constexpr std::uint32_t kYuvPackedLayouts = yuv::kPackedLayouts.size();
constexpr std::uint32_t kYuvPlanarLayouts = yuv::kPlanarLayouts.size();
constexpr std::uint32_t kRgb16Layouts = color::rgb16::layouts.size();
constexpr std::uint32_t kYuvHybridLayouts = yuv::kHybridLayouts.size();

IFrame* makeFrame(std::uint32_t code, int width, int height) {
    const std::uint32_t layout = code & 0xFFu;
    const bool bottomUp = (code & 0x100u) != 0;
    const int index = static_cast<int>(layout);
    switch (code >> 24) {
        case 0x11:
            return makeMonochrome(code, width, height);
        case 0x06:
            return makeBayer(code, width, height);
        case 0x01:
            return layout < kRgb24Layouts ? new RGB24Frame(width, height, index, bottomUp)
                                          : nullptr;
        case 0x02:
            return layout < kRgb24PlanarLayouts ? new RGB24Planar(width, height, index) : nullptr;
        case 0x03:
            return layout < kYuvPackedLayouts ? new YUVPackedFrame(width, height, index) : nullptr;
        case 0x04:
            return layout < kYuvPlanarLayouts ? new YUVPlanarFrame(width, height, index) : nullptr;
        case 0x05:
            return layout < kRgb16Layouts ? new RGB16Frame(width, height, index, bottomUp)
                                          : nullptr;
        case 0x07:
            return layout < kYuvHybridLayouts ? new YUVHybridFrame(width, height, index) : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace

IFrame* frameFactory(FRAMETYPE type, int width, int height) {
    if (width < 0 || height < 0) return nullptr;
    // The registry accepts exactly the codes makeFrame builds.
    const qovaframekit::FormatDescription* format = qovaframekit::findFormat(type);
    if (format == nullptr ||
        qovaframekit::rawFrameSize(*format, width, height) > qovaframekit::kMaxFrameBytes)
        return nullptr;
    IFrame* frame = makeFrame(static_cast<std::uint32_t>(type), width, height);
    if (frame != nullptr) frame->setFrameType(type);
    return frame;
}
