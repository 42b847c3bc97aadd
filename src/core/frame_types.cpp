/*
 * Maps a frame type to its color space by the code's top byte alone, without looking the code up
 * in the format table.
 */
#include "qovaframekit/frame_types.h"

namespace qovaframekit {

colorspaces::COLORSPACE getFrameTypeColorSpace(frametypes::FRAMETYPE type) {
    // Unsigned, so the shift fills with zeros; the low 24 bits are dropped unchecked, so
    // 0x010000FF gives CS_RGB whether or not a row has it.
    switch (static_cast<std::uint32_t>(type) >> 24) {
        case 0x11:
            return colorspaces::CS_GRAYSCALE;
        case 0x01:
        case 0x02:
        case 0x05:
        case 0x06:
            return colorspaces::CS_RGB;
        case 0x03:
        case 0x04:
        case 0x07:
            return colorspaces::CS_YCBCR;
        default:
            return colorspaces::CS_NONE;
    }
}

}  // namespace qovaframekit
