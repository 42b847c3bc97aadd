// The preview a format's frame renders, worked out from its description:
// the bits of one preview pixel and the bytes getDIBSize reports.
#pragma once

#include <cstdint>
#include <limits>

#include "qovaframekit/formats.h"
#include "qovaframekit/frame_types.h"

namespace qfk_test {

/// 8-bit gray for the monochrome family, 5-5-5 words for the 16-bit RGB
/// words, the stored rows of BGRX8 as they are, 24-bit B, G, R otherwise.
inline int previewBitsPerPixel(const qovaframekit::FormatDescription& format) {
    using qovaframekit::FormatFamily;
    constexpr std::uint32_t kBgrx8Layout = qovaframekit::frametypes::RGB24_BGRX8 & 0xFFu;
    switch (format.family) {
        case FormatFamily::Monochrome:
            return 8;
        case FormatFamily::RgbPackedPixels:
            return format.unitBytes == 2 ? 16 : 24;
        case FormatFamily::RgbInterleaved:
            return (static_cast<std::uint32_t>(format.code) & 0xFFu) == kBgrx8Layout ? 32 : 24;
        default:
            return 24;
    }
}

/// Rows padded to 4 bytes times the height, or 0 when that is more than an
/// int32 holds (the preview then cannot be asked for).
inline std::int32_t expectedDibSize(const qovaframekit::FormatDescription& format,
                                    std::int64_t width, std::int64_t height) {
    const std::int64_t rowBytes = (width * previewBitsPerPixel(format) + 31) / 32 * 4;
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (height > 0 && rowBytes > kMax / height) return 0;
    return static_cast<std::int32_t>(rowBytes * height);
}

}  // namespace qfk_test
