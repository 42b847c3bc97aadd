// The size arithmetic of every family at extents up to 2^31 - 1, without a
// pixel buffer. The factory makes a frame exactly when both extents are
// non-negative and the raw size is at most kMaxFrameBytes; the frame's
// getDataSize is rawFrameSize, and both are the layout's size counted in
// 128 bits (saturated at 2^64 - 1); getDIBSize is the padded preview rows
// or 0. Region copies at input-chosen phases, under a limiter that refuses
// every buffer, re-lay the frame out: each layout stays addressable, holds
// at least a byte a pixel and leaves the preview alone.
//
// Input: two bytes pick the code, four bytes each (big-endian) the width
// and the height as int32, then pairs of bytes the region offsets.
#include <cstdlib>
#include <limits>

#include "core/format_previews.h"
#include "fuzz_input.h"
#include "qovaframekit/formats.h"
#include "qovaframekit/frame.h"
#include "qovaframekit/memory_limiter.h"

namespace {

using qovaframekit::FormatDescription;
using qovaframekit::SizeRule;

__extension__ typedef unsigned __int128 Wide;

void require(bool holds) {
    if (!holds) std::abort();
}

std::int32_t extent(FuzzInput& in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | in.byte();
    return static_cast<std::int32_t>(value);
}

// The size rules of formats.h, in arithmetic that cannot overflow for
// int32 extents.
Wide wideRawSize(const FormatDescription& format, std::int64_t width, std::int64_t height) {
    const Wide w = width > 0 ? static_cast<Wide>(width) : 0;
    const Wide h = height > 0 ? static_cast<Wide>(height) : 0;
    const Wide bytes = format.unitBytes, pixels = format.unitPixels;
    switch (format.sizeRule) {
        case SizeRule::PerPixel:
            return w * h * bytes;
        case SizeRule::PackedPairs:
            return h * ((w + 1) / 2) * 3;
        case SizeRule::PixelGroups:
            return h * ((w + pixels - 1) / pixels) * bytes;
        case SizeRule::ChromaPlanes: {
            const Wide lumaWidth = (w + pixels - 1) / pixels * pixels;
            const Wide lumaHeight = (h + pixels - 1) / pixels * pixels;
            return lumaWidth * lumaHeight + 2 * (lumaWidth / pixels) * (lumaHeight / pixels);
        }
        case SizeRule::LumaChromaLines: {
            const Wide stride = (w + 1) / 2 * 2, rowPairs = (h + 1) / 2;
            return stride * (pixels == 3 ? 3 * rowPairs : h + rowPairs);
        }
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const auto formats = qovaframekit::allFormats();
    const FormatDescription& format =
        formats[(unsigned{in.byte()} << 8 | in.byte()) % formats.size()];
    const std::int32_t width = extent(in), height = extent(in);

    const Wide exact = wideRawSize(format, width, height);
    const std::uint64_t raw = qovaframekit::rawFrameSize(format, width, height);
    require(raw == (exact > std::numeric_limits<std::uint64_t>::max()
                        ? std::numeric_limits<std::uint64_t>::max()
                        : static_cast<std::uint64_t>(exact)));

    IFrame* frame = frameFactory(format.code, width, height);
    if (width < 0 || height < 0 || exact > qovaframekit::kMaxFrameBytes) {
        require(frame == nullptr);
        return 0;
    }
    require(frame != nullptr);
    frame->addRef();
    require(frame->getDataSize() == raw);
    const int dibSize = frame->getDIBSize();
    require(dibSize == qfk_test::expectedDibSize(format, width, height));

    // A frame of no pixels may get its 0-byte buffer even from this
    // limiter; region copies would then walk its rows.
    if (raw != 0) {
        qovaframekit::MemoryLimiter refusing(0, 0);
        frame->setMemoryLimiter(&refusing);
        const unsigned char unread[1] = {};
        constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
        for (int copies = 0; copies < 4 && !in.done(); ++copies) {
            const int left = in.upTo(7), top = in.upTo(7);
            if (width > kMax - left || height > kMax - top) continue;
            frame->copyRegionIn(unread, width + left, height + top, left, top);
            require(!frame->hasData());
            const std::uint64_t bytes = frame->getDataSize();
            require(bytes <= qovaframekit::kMaxFrameBytes);
            require(bytes >=
                    static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
            require(frame->getDIBSize() == dibSize);
        }
        require(refusing.getMemoryUsed() == 0);
        frame->setMemoryLimiter(nullptr);
    }
    frame->release();
    return 0;
}
