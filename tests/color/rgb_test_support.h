// Helpers shared by the RGB frame tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "qovaframekit/frame.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define RGBTEST_GUARD_PAGES 1
#endif

namespace rgbtest {

using Bytes = std::vector<unsigned char>;

inline Bytes randomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<unsigned char>(byte(engine));
    return bytes;
}

/// Bytes that end where a page ends, the next page inaccessible: a kernel
/// that reads or writes one byte past the end faults at once (where the
/// system offers no page protection, a plain heap buffer).
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t size, unsigned char fill = 0) : size_(size) {
#ifdef RGBTEST_GUARD_PAGES
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        mapped_ = (size + page - 1) / page * page + page;
        void* base =
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<unsigned char*>(base);
        mprotect(base_ + mapped_ - page, page, PROT_NONE);
        data_ = base_ + mapped_ - page - size;
#else
        heap_.resize(size + 1);
        data_ = heap_.data();
#endif
        std::memset(data_, fill, size);
    }
    GuardedBuffer(const Bytes& bytes) : GuardedBuffer(bytes.size()) {
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer() {
#ifdef RGBTEST_GUARD_PAGES
        munmap(base_, mapped_);
#endif
    }
    unsigned char* data() {
        return data_;
    }
    const unsigned char* data() const {
        return data_;
    }
    std::size_t size() const {
        return size_;
    }
    Bytes bytes() const {
        return Bytes(data_, data_ + size_);
    }

private:
    std::size_t size_;
    unsigned char* data_ = nullptr;
#ifdef RGBTEST_GUARD_PAGES
    unsigned char* base_ = nullptr;
    std::size_t mapped_ = 0;
#else
    Bytes heap_;
#endif
};

/// Three output planes, each ending at a guard page.
class GuardedPlanes {
public:
    explicit GuardedPlanes(std::size_t planeBytes)
        : r_(planeBytes, 0xEE), g_(planeBytes, 0xEE), b_(planeBytes, 0xEE) {}
    std::array<unsigned char*, 3> pointers() { return {r_.data(), g_.data(), b_.data()}; }
    /// The planes one after another, as a one-element list would hold them.
    Bytes joined() const {
        Bytes all = r_.bytes();
        for (const GuardedBuffer* plane : {&g_, &b_}) {
            const Bytes bytes = plane->bytes();
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        return all;
    }

private:
    GuardedBuffer r_, g_, b_;
};

/// Image sizes that put every kernel on its edges: single rows and
/// columns, widths and heights one past the SIMD tile sizes, odd sizes.
struct Size {
    int width;
    int height;
};

inline const std::vector<Size>& awkwardSizes() {
    // 16 x 16 and 20 x 48: SIMD tiles end exactly at the last column and
    // the last row, where an over-read would leave the buffer.
    static const std::vector<Size> sizes = {{1, 1},   {1, 2},   {2, 1},    {3, 3},
                                            {5, 4},   {7, 16},  {16, 16},  {20, 48},
                                            {17, 33}, {77, 20}, {107, 16}, {33, 17}};
    return sizes;
}

inline std::string sizeName(const Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

/// Little-endian bytes of `value`, `count` of them.
inline void putLittleEndian(unsigned char* out, std::uint32_t value, int count) {
    for (int k = 0; k < count; ++k) out[k] = static_cast<unsigned char>(value >> (8 * k));
}

inline std::uint32_t getLittleEndian(const unsigned char* in, int count) {
    std::uint32_t value = 0;
    for (int k = 0; k < count; ++k) value |= std::uint32_t{in[k]} << (8 * k);
    return value;
}

}  // namespace rgbtest
