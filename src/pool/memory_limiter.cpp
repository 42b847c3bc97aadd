// The two memory limiters: a counted byte budget and a share of the
// machine's physical memory.
#include "qovaframekit/memory_limiter.h"

#include <limits>

#include "platform/system_info.h"

namespace qovaframekit {

namespace {

constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

// percent % of total, computed in double and truncated. A product of 2^64
// or more has no uint64 value (converting it would be undefined), so it is
// held at the largest one.
std::uint64_t shareOf(std::uint64_t total, std::uint64_t percent) {
    const double share = static_cast<double>(total) * (static_cast<double>(percent) / 100.0);
    constexpr double kTwoTo64 = 18446744073709551616.0;
    if (share >= kTwoTo64) return kMaxBytes;
    return static_cast<std::uint64_t>(share);
}

}  // namespace

// --- MemoryLimiter ---------------------------------------------------------

MemoryLimiter::MemoryLimiter(std::uint64_t unused, std::uint64_t limit)
    : unused_(unused), initialLimit_(limit), memoryLimit_(limit) {}

MemoryLimiter::MemoryLimiter(const MemoryLimiter& other) : IMemoryLimiter(other) {
    std::lock_guard<std::mutex> lock(other.mutex_);
    unused_ = other.unused_;
    initialLimit_ = other.initialLimit_;
    memoryUsed_ = other.memoryUsed_;
    memoryLimit_ = other.memoryLimit_;
}

MemoryLimiter& MemoryLimiter::operator=(const MemoryLimiter& other) {
    if (this == &other) return *this;
    std::scoped_lock lock(mutex_, other.mutex_);
    unused_ = other.unused_;
    initialLimit_ = other.initialLimit_;
    memoryUsed_ = other.memoryUsed_;
    memoryLimit_ = other.memoryLimit_;
    return *this;
}

MemoryLimiter::~MemoryLimiter() = default;

std::uint64_t MemoryLimiter::getMemoryUsed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return memoryUsed_;
}

void MemoryLimiter::incMemoryUsed(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A wrapped count would let every later buffer through.
    memoryUsed_ = bytes > kMaxBytes - memoryUsed_ ? kMaxBytes : memoryUsed_ + bytes;
}

void MemoryLimiter::decMemoryUsed(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    memoryUsed_ = bytes > memoryUsed_ ? 0 : memoryUsed_ - bytes;
}

std::uint64_t MemoryLimiter::getMemoryLimit() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return memoryLimit_;
}

void MemoryLimiter::setMemoryLimit(std::uint64_t limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    memoryLimit_ = limit;
}

void MemoryLimiter::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    memoryLimit_ = initialLimit_;
    memoryUsed_ = 0;
}

// --- PhysicalMemoryMemoryLimiter --------------------------------------------

PhysicalMemoryMemoryLimiter::PhysicalMemoryMemoryLimiter(std::uint64_t percent)
    : percentOfPhysical_(percent) {
    const platform::PhysicalMemoryStatus status = platform::queryPhysicalMemory();
    // Without a total there is no share to give: limit 0, every buffer
    // refused.
    totalPhysical_ = status.ok ? status.total : 0;
    physicalLimit_ = shareOf(totalPhysical_, percent);
}

PhysicalMemoryMemoryLimiter::PhysicalMemoryMemoryLimiter(const PhysicalMemoryMemoryLimiter& other)
    : IMemoryLimiter(other) {
    std::lock_guard<std::mutex> lock(other.mutex_);
    percentOfPhysical_ = other.percentOfPhysical_;
    totalPhysical_ = other.totalPhysical_;
    physicalLimit_ = other.physicalLimit_;
}

PhysicalMemoryMemoryLimiter& PhysicalMemoryMemoryLimiter::operator=(
    const PhysicalMemoryMemoryLimiter& other) {
    if (this == &other) return *this;
    std::scoped_lock lock(mutex_, other.mutex_);
    percentOfPhysical_ = other.percentOfPhysical_;
    totalPhysical_ = other.totalPhysical_;
    physicalLimit_ = other.physicalLimit_;
    return *this;
}

PhysicalMemoryMemoryLimiter::~PhysicalMemoryMemoryLimiter() = default;

std::uint64_t PhysicalMemoryMemoryLimiter::getMemoryUsed() const {
    return 0;
}
void PhysicalMemoryMemoryLimiter::incMemoryUsed(std::uint64_t) {}
void PhysicalMemoryMemoryLimiter::decMemoryUsed(std::uint64_t) {}
void PhysicalMemoryMemoryLimiter::reset() {}

std::uint64_t PhysicalMemoryMemoryLimiter::getMemoryLimit() const {
    // Asked outside the lock: the query may read a file.
    const platform::PhysicalMemoryStatus status = platform::queryPhysicalMemory();
    if (!status.ok) return 0;
    std::uint64_t total;
    std::uint64_t limit;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        total = totalPhysical_;
        limit = physicalLimit_;
    }
    // More available than the total seen at construction (memory added
    // since, or two sources that disagree) means nothing in use, not a
    // wrapped difference.
    const std::uint64_t inUse = status.available > total ? 0 : total - status.available;
    return inUse > limit ? 0 : limit - inUse;
}

void PhysicalMemoryMemoryLimiter::setMemoryLimit(std::uint64_t percent) {
    std::lock_guard<std::mutex> lock(mutex_);
    percentOfPhysical_ = percent;
    physicalLimit_ = shareOf(totalPhysical_, percent);
}

}  // namespace qovaframekit
