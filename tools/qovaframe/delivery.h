// Getting pictures out of frames: the tool's allocator, a held frame
// reference, and getReturnedData with its refusals explained.
#pragma once

#include <qovaframekit/formats.h>
#include <qovaframekit/frame.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "options.h"

namespace qovaframe {

/// Buffers for returned data: 64-byte aligned, null when memory is short
/// (the library then reports no picture). Counts what is still out, so
/// the demo can show that every intermediate buffer came back.
class ToolAllocator : public qovaframekit::OutputAllocator {
public:
    void* allocate(std::uint64_t bytes) override;
    void deallocate(void* buffer) override;
    std::int64_t liveBuffers() const { return live_; }
    std::int64_t allocations() const { return allocations_; }

private:
    std::int64_t live_ = 0;
    std::int64_t allocations_ = 0;
};

/// One reference to a frame, dropped on destruction (the frame then goes
/// back to its pool or deletes itself).
class FrameRef {
public:
    explicit FrameRef(IFrame* frame) : frame_(frame) {
        if (frame_ != nullptr) frame_->addRef();
    }
    FrameRef(FrameRef&& other) noexcept : frame_(other.frame_) { other.frame_ = nullptr; }
    FrameRef(const FrameRef&) = delete;
    FrameRef& operator=(const FrameRef&) = delete;
    FrameRef& operator=(FrameRef&&) = delete;
    ~FrameRef() {
        if (frame_ != nullptr) frame_->release();
    }
    IFrame* get() const { return frame_; }
    IFrame* operator->() const { return frame_; }
    explicit operator bool() const { return frame_ != nullptr; }

private:
    IFrame* frame_;
};

/// A picture as getReturnedData gave it: column-major, band after band,
/// sample (y, x, b) at y + height * (x + width * b).
class ReturnedImage {
public:
    ReturnedImage(void* buffer, qovaframekit::FrameDims dims, int dataType,
                  ToolAllocator& allocator);
    const void* data() const { return buffer_.get(); }
    const qovaframekit::FrameDims& dims() const { return dims_; }
    int dataType() const { return dataType_; }
    std::uint64_t sampleCount() const;
    std::uint64_t byteCount() const;
    template <typename T>
    const T* samples() const {
        return static_cast<const T*>(data());
    }

private:
    struct Return {
        ToolAllocator* allocator;
        void operator()(void* buffer) const { allocator->deallocate(buffer); }
    };
    std::unique_ptr<void, Return> buffer_;
    qovaframekit::FrameDims dims_;
    int dataType_;
};

/// The frame's picture in `request` and `dataType` (nullopt: the frame's
/// own sample type). A request the conversion rules refuse is a ToolError
/// that names the rule.
ReturnedImage deliver(IFrame& frame, const qovaframekit::FormatDescription& format,
                      const ColorRequest& request, std::optional<int> dataType,
                      ToolAllocator& allocator);

/// Why the conversion rules refuse `request` for a frame of color space
/// `colorSpace` with `dataType` samples; empty when they accept it.
std::string refusalReason(const qovaframekit::FormatDescription& format, int colorSpace,
                          int dataType, const ColorRequest& request);

}  // namespace qovaframe
