#include "names.h"

#include <array>

namespace qovaframe {
namespace {

constexpr std::array<const char*, 8> kDataTypeNames = {"uint8",  "int8",  "uint16", "int16",
                                                       "uint32", "int32", "single", "double"};

}  // namespace

const char* familyName(qovaframekit::FormatFamily family) {
    using enum qovaframekit::FormatFamily;
    switch (family) {
        case Monochrome:
            return "monochrome";
        case RgbInterleaved:
            return "rgb-interleaved";
        case RgbPlanar:
            return "rgb-planar";
        case YuvPacked:
            return "yuv-packed";
        case YuvPlanar:
            return "yuv-planar";
        case RgbPackedPixels:
            return "rgb-packed";
        case Bayer:
            return "bayer";
        case YuvHybrid:
            return "yuv-hybrid";
    }
    return "unknown";
}

std::string dataTypeName(int dataType) {
    if (dataType < 0 || dataType >= static_cast<int>(kDataTypeNames.size()))
        return "type " + std::to_string(dataType);
    return kDataTypeNames[static_cast<std::size_t>(dataType)];
}

const char* colorSpaceName(int colorSpace) {
    using namespace qovaframekit::colorspaces;
    switch (colorSpace) {
        case CS_GRAYSCALE:
            return "gray";
        case CS_RGB:
            return "rgb";
        case CS_YCBCR:
            return "ycbcr";
        default:
            return "none";
    }
}

const char* colorSpacePhrase(int colorSpace) {
    using namespace qovaframekit::colorspaces;
    switch (colorSpace) {
        case CS_GRAYSCALE:
            return "a grayscale";
        case CS_RGB:
            return "an RGB";
        case CS_YCBCR:
            return "a YCbCr";
        default:
            return "a colorless";
    }
}

const char* rowOrderName(qovaframekit::RowOrder order) {
    return order == qovaframekit::RowOrder::BottomUp ? "bottom-up" : "top-down";
}

const char* byteOrderName(qovaframekit::ByteOrder order) {
    switch (order) {
        case qovaframekit::ByteOrder::LittleEndian:
            return "LE";
        case qovaframekit::ByteOrder::BigEndian:
            return "BE";
        case qovaframekit::ByteOrder::None:
            break;
    }
    return "-";
}

std::optional<int> parseDataType(std::string_view name) {
    for (std::size_t i = 0; i < kDataTypeNames.size(); ++i)
        if (name == kDataTypeNames[i]) return static_cast<int>(i);
    if (name == "float") return qovaframekit::DT_SINGLE;
    return std::nullopt;
}

}  // namespace qovaframe
