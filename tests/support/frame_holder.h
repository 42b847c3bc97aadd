// Test helpers for frames: FramePtr owns a frame made by frameFactory and
// deletes it (the frame is never shared), and GoogleTest prints a format
// description by its name.
#pragma once

#include <memory>
#include <ostream>

#include "qovaframekit/formats.h"
#include "qovaframekit/frame.h"

namespace qfk_test {

struct FrameDeleter {
    void operator()(::IFrame* frame) const { delete frame; }
};
using FramePtr = std::unique_ptr<::IFrame, FrameDeleter>;

}  // namespace qfk_test

namespace qovaframekit {
// Test names and failure messages show the code by name.
inline void PrintTo(const FormatDescription& format, std::ostream* out) {
    *out << format.name;
}
}  // namespace qovaframekit
