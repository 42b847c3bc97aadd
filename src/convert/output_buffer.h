// Ownership of one buffer from the caller's OutputAllocator inside a
// conversion step: given back through deallocate when the owner goes out of
// scope, unless handed on with release(). A step that returns early, or that
// an exception leaves, thus never loses a buffer.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "qovaframekit/frame.h"

namespace qovaframekit {

class OutputBuffer {
public:
    OutputBuffer(OutputAllocator* allocator, void* buffer)
        : allocator_(allocator), buffer_(buffer) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    ~OutputBuffer() {
        if (buffer_ != nullptr) allocator_->deallocate(buffer_);
    }

    void* get() const { return buffer_; }
    template <typename T>
    T* as() const {
        return static_cast<T*>(buffer_);
    }
    /// Hands the buffer on; this owner no longer gives it back.
    void* release() {
        void* buffer = buffer_;
        buffer_ = nullptr;
        return buffer;
    }

private:
    OutputAllocator* allocator_;
    void* buffer_;
};

/// product = the product of `factors`; false when it does not fit 64 bits
/// (no allocator could serve such a request).
inline bool checkedProduct(std::uint64_t& product, std::initializer_list<std::uint64_t> factors) {
    std::uint64_t result = 1;
    for (std::uint64_t factor : factors) {
        if (__builtin_mul_overflow(result, factor, &result)) return false;
    }
    product = result;
    return true;
}

}  // namespace qovaframekit
