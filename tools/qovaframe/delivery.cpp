/*
 * Turns a frame into a picture the tool owns. The delivery function first has the color rules
 * judged by a pure check that returns a message, empty for yes, and throws that message before any
 * buffer is requested. Otherwise the library fills a buffer obtained from the tool's allocator,
 * and the image object takes it over and hands it back to the same allocator when destroyed. The
 * allocator must therefore outlive every image made with it.
 */
#include "delivery.h"

#include <new>

#include "names.h"
#include "tool_error.h"

namespace qovaframe {
namespace {

// Aligned new and delete must be given the same alignment, so both take it from here.
constexpr std::align_val_t kAlignment{64};

bool isUnsigned8Or16(int dataType) {
    return dataType == qovaframekit::DT_UINT8 || dataType == qovaframekit::DT_UINT16;
}

}  // namespace

void* ToolAllocator::allocate(std::uint64_t bytes) {
    // A zero-byte request (an empty plane) still gets an address of its own.
    const std::uint64_t size = bytes == 0 ? 1 : bytes;
    // Also keeps the cast to size_t below from cutting off high bits where size_t is narrower than
    // 64 bits.
    if (size > static_cast<std::uint64_t>(PTRDIFF_MAX)) return nullptr;
    void* buffer = ::operator new(static_cast<std::size_t>(size), kAlignment, std::nothrow);
    if (buffer != nullptr) {
        ++live_;
        ++allocations_;
    }
    return buffer;
}

void ToolAllocator::deallocate(void* buffer) {
    // A failed allocate was never counted, so null must leave live_ alone. allocations_ is a
    // running total and doesn't drop here.
    if (buffer == nullptr) return;
    ::operator delete(buffer, kAlignment);
    --live_;
}

ReturnedImage::ReturnedImage(void* buffer, qovaframekit::FrameDims dims, int dataType,
                             ToolAllocator& allocator)
    : buffer_(buffer, Return{&allocator}), dims_(dims), dataType_(dataType) {}

std::uint64_t ReturnedImage::sampleCount() const {
    // Widening the first factor makes the whole product 64-bit: 70000 x 70000 x 1 is
    // 4,900,000,000, too large for 32 bits.
    return std::uint64_t{dims_.width} * dims_.height * dims_.bands;
}

std::uint64_t ReturnedImage::byteCount() const {
    return sampleCount() * qovaframekit::dataTypeBytes(dataType_);
}

// The color step's rules, tried in the library's order; the first that
// matches decides, and it may still refuse the frame's sample type.
std::string refusalReason(const qovaframekit::FormatDescription& format, int colorSpace,
                          int dataType, const ColorRequest& request) {
    using namespace qovaframekit::colorspaces;
    const int wanted = request.colorSpaces;
    const std::string frame =
        std::string(format.name) + ": " + colorSpacePhrase(colorSpace) + " frame";
    const std::string samples = " in " + dataTypeName(dataType) + " samples: ";
    const std::string note =
        " (the color step works on the frame's own samples, before --datatype)";
    const auto cannot = [&](const char* as, const char* needs) {
        return frame + " cannot be delivered as " + as + samples + needs + note;
    };
    const bool eight = dataType == qovaframekit::DT_UINT8;
    // A Bayer frame asked for grayscale alone hands out its raw mosaic.
    if (format.family == qovaframekit::FormatFamily::Bayer && wanted == CS_GRAYSCALE) return "";
    // Color spaces are bit flags: one shared bit means no conversion, so any sample type passes.
    if ((wanted & colorSpace) != 0) return "";
    if (colorSpace == CS_YCBCR && (wanted & CS_RGB) != 0)
        return eight ? "" : cannot("RGB", "YCbCr to RGB needs 8-bit samples");
    if (colorSpace == CS_RGB && (wanted & CS_YCBCR) != 0)
        return eight ? "" : cannot("YCbCr", "RGB to YCbCr needs 8-bit samples");
    if (colorSpace == CS_GRAYSCALE && (wanted & CS_RGB) != 0)
        return isUnsigned8Or16(dataType)
                   ? ""
                   : cannot("RGB", "grayscale to RGB needs uint8 or uint16 samples");
    if (colorSpace == CS_GRAYSCALE && (wanted & CS_YCBCR) != 0)
        return isUnsigned8Or16(dataType)
                   ? ""
                   : cannot("YCbCr", "grayscale to YCbCr needs uint8 or uint16 samples");
    // Equality, not a bit test: this rule applies only when CS_BAYER is the sole request. With
    // CS_RGB also set, the rule for RGB has already decided.
    if (colorSpace == CS_GRAYSCALE && wanted == CS_BAYER)
        return isUnsigned8Or16(dataType) ? ""
                                         : frame + " cannot be demosaiced" + samples +
                                               "demosaicing needs uint8 or uint16 samples" + note;
    if (colorSpace == CS_YCBCR && (wanted & CS_GRAYSCALE) != 0)
        return eight ? "" : cannot("grayscale", "YCbCr to grayscale needs 8-bit samples");
    if (colorSpace == CS_RGB && (wanted & CS_GRAYSCALE) != 0)
        return eight ? "" : cannot("grayscale", "RGB to grayscale needs 8-bit samples");
    // Reached, for example, by an RGB frame asked for CS_BAYER alone; a grayscale frame with that
    // request has returned above.
    if ((wanted & CS_BAYER) != 0) {
        std::string reason = frame + " cannot be demosaiced on request: --color " + request.text +
                             " demosaics a grayscale frame that holds a mosaic";
        if (format.family == qovaframekit::FormatFamily::Bayer)
            reason += " (a Bayer frame is demosaiced by --color rgb)";
        return reason;
    }
    return frame + " cannot be delivered as " + request.text + ": no conversion rule leads there";
}

ReturnedImage deliver(IFrame& frame, const qovaframekit::FormatDescription& format,
                      const ColorRequest& request, std::optional<int> dataType,
                      ToolAllocator& allocator) {
    // Passes the frame's own sample type, not the requested one: a uint16 RGB frame asked for
    // grayscale is refused even if dataType is uint8.
    const std::string reason =
        refusalReason(format, frame.getColorSpace(), frame.getDataType(), request);
    if (!reason.empty()) throw ToolError(reason);
    qovaframekit::FrameDims dims{};
    qovaframekit::FrameDims* dimsPointer = &dims;
    void* result = nullptr;
    // Needs a name because its address is passed below. Without a dataType the call gets null, and
    // this value still labels the returned image.
    const int requestedType = dataType.value_or(frame.getDataType());
    frame.getReturnedData(&result, &dimsPointer, request.colorSpaces,
                          dataType ? &requestedType : nullptr, request.bayerAlignment, &allocator);
    if (result == nullptr)
        throw ToolError(std::string(format.name) + ": no picture came back for --color " +
                        request.text + " (out of memory?)");
    return ReturnedImage(result, dims, requestedType, allocator);
}

}  // namespace qovaframe
