#include "allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> countdown{0};  // > 0: allocations until the failing one
// Only the thread that armed the probe counts: the failure lands at the
// same place on every run, never in a worker of the task scheduler where
// nothing can catch it.
thread_local bool armedHere = false;

bool injectedFailure() {
    if (!armedHere) return false;
    std::int64_t left = countdown.load(std::memory_order_relaxed);
    while (left > 0) {
        if (countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return left == 1;
    }
    return false;
}

// The ordinary forms pass no alignment and get malloc's; the aligned forms
// go to aligned_alloc, which wants a size that is a multiple of the
// alignment.
void* allocate(std::size_t size, std::size_t alignment = 0) {
    if (size >= allocation_probe::kRefusedFrom || injectedFailure()) return nullptr;
    void* block = alignment == 0
                      ? std::malloc(size == 0 ? 1 : size)
                      : std::aligned_alloc(
                            alignment,
                            size == 0 ? alignment : (size + alignment - 1) / alignment * alignment);
    if (block != nullptr) live.fetch_add(1, std::memory_order_relaxed);
    return block;
}
void* allocate(std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}

void release(void* block) {
    if (block == nullptr) return;
    live.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

std::int64_t allocation_probe::liveBlocks() {
    return live.load(std::memory_order_relaxed);
}

void allocation_probe::failAllocation(std::int64_t n) {
    armedHere = n > 0;
    countdown.store(n < 0 ? 0 : n, std::memory_order_relaxed);
}

bool allocation_probe::failurePending() {
    return countdown.load(std::memory_order_relaxed) > 0;
}

// Every form is replaced, ordinary and aligned, so that each block is
// allocated and freed by the same pair (malloc or aligned_alloc, then
// free), and the frames' aligned pixel buffers are counted and can be
// made to fail like any other allocation.
void* operator new(std::size_t size) {
    if (void* block = allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* block = allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* block) noexcept {
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* block = allocate(size, alignment)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* block = allocate(size, alignment)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, alignment);
}
void operator delete(void* block, std::align_val_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    release(block);
}
