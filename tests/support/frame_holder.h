// Test helpers for frames: FramePtr owns a frame made by frameFactory and
// deletes it (the frame is never shared), HeldFrame holds one reference to
// a frame and releases it, and GoogleTest prints a format description by
// its name.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>

#include "qovaframekit/formats.h"
#include "qovaframekit/frame.h"

namespace qfk_test {

struct FrameDeleter {
    void operator()(::IFrame* frame) const { delete frame; }
};
using FramePtr = std::unique_ptr<::IFrame, FrameDeleter>;

struct FrameReleaser {
    void operator()(::IFrame* frame) const { frame->release(); }
};
using HeldFrame = std::unique_ptr<::IFrame, FrameReleaser>;

/// A frame of `code` from frameFactory holding one reference, null when the
/// factory refuses.
inline HeldFrame holdFrame(std::uint32_t code, int width, int height) {
    ::IFrame* frame =
        frameFactory(static_cast<qovaframekit::frametypes::FRAMETYPE>(code), width, height);
    if (frame != nullptr) frame->addRef();
    return HeldFrame(frame);
}

}  // namespace qfk_test

namespace qovaframekit {
// Test names and failure messages show the code by name.
inline void PrintTo(const FormatDescription& format, std::ostream* out) {
    *out << format.name;
}
}  // namespace qovaframekit
