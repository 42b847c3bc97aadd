// Test instruments shared by the sweep, the fault tests and the fuzzers:
// an OutputAllocator whose buffers end at a page boundary in front of a
// PROT_NONE guard page, so that a read or write past the end faults at
// once, and a frame pool stand-in that counts the frames it sees die.
//
//   | head canary ... | buffer (size bytes) | tail canary | guard page |
//   ^ page start                                          ^ page boundary
//
// Buffers are 8-byte aligned (the allocator promises alignment for any
// sample type), so up to 7 tail bytes lie between the end of a buffer and
// the guard page; they and the head of the first page hold a canary that
// check() reads after every call. Every buffer is filled with a byte
// pattern first, so that a result that was never written shows up as that
// pattern rather than as zeros.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "qovaframekit/frame.h"

namespace qfk_test {

class GuardedAllocator final : public qovaframekit::OutputAllocator {
public:
    enum class Failing { Never, Always, EverySeventh };

    static constexpr unsigned char kCanary = 0xA5;
    static constexpr unsigned char kFill = 0xCD;
    // Requests above this are refused (as a real allocator would refuse an
    // absurd size) instead of being mapped.
    static constexpr std::uint64_t kLargest = std::uint64_t{1} << 30;

    explicit GuardedAllocator(Failing failing = Failing::Never) : failing_(failing) {}
    GuardedAllocator(const GuardedAllocator&) = delete;
    GuardedAllocator& operator=(const GuardedAllocator&) = delete;
    ~GuardedAllocator() override {
        for (auto& [pointer, block] : live_) unmap(block);
        for (auto& [pages, blocks] : spare_)
            for (auto& block : blocks) unmap(block);
    }

    void* allocate(std::uint64_t bytes) override {
        ++requests_;
        if (failing_ == Failing::Always) return nullptr;
        if (failing_ == Failing::EverySeventh && requests_ % 7 == 0) return nullptr;
        if (bytes > kLargest) return nullptr;
        Block block = take(bytes);
        auto* base = static_cast<unsigned char*>(block.base);
        const std::size_t usable = block.pages * pageSize();
        const std::size_t rounded = (bytes + 7) / 8 * 8;
        block.start = base + usable - rounded;
        block.size = bytes;
        std::memset(base, kCanary, usable - rounded);
        std::memset(block.start, kFill, bytes);
        std::memset(block.start + bytes, kCanary, rounded - bytes);
        live_[block.start] = block;
        return block.start;
    }

    void deallocate(void* buffer) override {
        auto found = live_.find(static_cast<unsigned char*>(buffer));
        if (found == live_.end()) {
            errors_.push_back("deallocate of a buffer not from this allocator");
            return;
        }
        checkCanary(found->second);
        spare_[found->second.pages].push_back(found->second);
        live_.erase(found);
    }

    /// Bytes asked for the live buffer `buffer`, or -1 if it is none.
    std::int64_t sizeOf(const void* buffer) const {
        auto found = live_.find(static_cast<unsigned char*>(const_cast<void*>(buffer)));
        return found == live_.end() ? -1 : static_cast<std::int64_t>(found->second.size);
    }
    std::size_t liveCount() const { return live_.size(); }
    std::uint64_t requests() const { return requests_; }

    /// Canaries of every live buffer intact, no bad deallocate so far:
    /// an empty string, or what went wrong.
    std::string check() {
        for (auto& [pointer, block] : live_) checkCanary(block);
        std::string all;
        for (auto& e : errors_) all += e + "; ";
        errors_.clear();
        return all;
    }

    /// A buffer of `bytes` bytes from the same kind of guarded mapping, for
    /// inputs (sources of region copies, DIB pixel rows); give it back with
    /// deallocate.
    unsigned char* guarded(std::uint64_t bytes) {
        const Failing saved = failing_;
        failing_ = Failing::Never;
        auto* p = static_cast<unsigned char*>(allocate(bytes));
        failing_ = saved;
        --requests_;
        return p;
    }

    /// A buffer that ends exactly at the guard page, for byte data only
    /// (no alignment promised): an over-read by a single byte faults.
    unsigned char* flushEnd(std::uint64_t bytes) {
        Block block = take(bytes);
        auto* base = static_cast<unsigned char*>(block.base);
        const std::size_t usable = block.pages * pageSize();
        block.start = base + usable - bytes;
        block.size = bytes;
        std::memset(base, kCanary, usable - bytes);
        std::memset(block.start, kFill, bytes);
        live_[block.start] = block;
        return block.start;
    }

private:
    struct Block {
        void* base = nullptr;  // first data page; the guard page follows
        std::size_t pages = 0;
        unsigned char* start = nullptr;
        std::uint64_t size = 0;
    };

    static std::size_t pageSize() {
        static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        return size;
    }

    Block take(std::uint64_t bytes) {
        const std::size_t pages = (static_cast<std::size_t>(bytes) + 7 + pageSize()) / pageSize();
        auto& spares = spare_[pages];
        if (!spares.empty()) {
            Block block = spares.back();
            spares.pop_back();
            return block;
        }
        void* base = mmap(nullptr, (pages + 1) * pageSize(), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        mprotect(static_cast<unsigned char*>(base) + pages * pageSize(), pageSize(), PROT_NONE);
        Block block;
        block.base = base;
        block.pages = pages;
        return block;
    }

    static void unmap(Block& block) { munmap(block.base, (block.pages + 1) * pageSize()); }

    void checkCanary(const Block& block) {
        auto* base = static_cast<unsigned char*>(block.base);
        const auto* end = base + block.pages * pageSize();
        for (const unsigned char* p = base; p < block.start; ++p)
            if (*p != kCanary) {
                errors_.push_back("write in front of a buffer of " + std::to_string(block.size) +
                                  " bytes");
                break;
            }
        for (const unsigned char* p = block.start + block.size; p < end; ++p)
            if (*p != kCanary) {
                errors_.push_back("write past a buffer of " + std::to_string(block.size) +
                                  " bytes");
                break;
            }
    }

    Failing failing_;
    std::uint64_t requests_ = 0;
    std::map<unsigned char*, Block> live_;
    std::map<std::size_t, std::vector<Block>> spare_;
    std::vector<std::string> errors_;
};

/// Stands in for a pool to count deaths: every frame given it as owner
/// reports its destructor here (removeFrame), and its last release comes
/// here (returnFrame) to be deleted.
class DeathCounter final : public FramePool {
public:
    long born = 0;
    long died = 0;

    IFrame* adopt(IFrame* frame) {
        if (frame != nullptr) {
            frame->setOwnerPool(this);
            ++born;
        }
        return frame;
    }

    IFrame* getFrame(qovaframekit::frametypes::FRAMETYPE, int, int) override { return nullptr; }
    void returnFrame(IFrame* frame) override { delete frame; }
    void removeFrame(IFrame*) override { ++died; }
    std::uint64_t getFreeFrameCount() override { return 0; }
    void flush() override {}
    void startReserver(std::uint64_t, std::uint64_t) override {}
    void stopReserver() override {}
    void destroy() override {}
};

}  // namespace qfk_test
