// Memory limiters: bounds on the pixel buffers of frames.
#pragma once

#include <cstdint>
#include <mutex>

#include "qovaframekit/export.h"

namespace qovaframekit {

/// What a frame asks before it allocates its pixel buffer and charges or
/// credits afterwards. All amounts are bytes. A frame allocates s bytes
/// only if getMemoryUsed() + s <= getMemoryLimit(); the check and the
/// charge are two calls, so frames allocating at the same moment may pass
/// the limit by up to one buffer each.
class QFK_API IMemoryLimiter {
public:
    IMemoryLimiter() = default;
    IMemoryLimiter(const IMemoryLimiter&) = default;
    IMemoryLimiter& operator=(const IMemoryLimiter&) = default;
    virtual ~IMemoryLimiter();

    virtual std::uint64_t getMemoryUsed() const = 0;
    virtual void incMemoryUsed(std::uint64_t bytes) = 0;
    virtual void decMemoryUsed(std::uint64_t bytes) = 0;
    virtual std::uint64_t getMemoryLimit() const = 0;
    virtual void setMemoryLimit(std::uint64_t limit) = 0;
    virtual void reset() = 0;
};

/// A fixed byte budget kept by counting. Every operation is indivisible
/// with respect to the others, so one limiter may be shared by frames on
/// many threads: a small lock guards the counters, since reset() changes
/// the limit and the used amount together, which no pair of separate
/// atomics could do in one step.
class QFK_API MemoryLimiter : public IMemoryLimiter {
public:
    /// `unused` is kept for compatibility and has no effect; `limit` is the
    /// budget, which reset() restores. The default budget is unlimited.
    explicit MemoryLimiter(std::uint64_t unused = 12288000, std::uint64_t limit = UINT64_MAX);
    /// Copies the counters as they stand, read in one step.
    MemoryLimiter(const MemoryLimiter& other);
    MemoryLimiter& operator=(const MemoryLimiter& other);
    ~MemoryLimiter() override;

    std::uint64_t getMemoryUsed() const override;
    /// Charges `bytes` without looking at the limit. The used amount
    /// saturates at 2^64 - 1 rather than wrapping.
    void incMemoryUsed(std::uint64_t bytes) override;
    /// Credits `bytes`; a credit larger than the charged amount leaves 0.
    void decMemoryUsed(std::uint64_t bytes) override;
    std::uint64_t getMemoryLimit() const override;
    /// Changes the current limit; reset() still returns to the initial one.
    void setMemoryLimit(std::uint64_t limit) override;
    /// Restores the initial limit and sets the used amount to 0, both in
    /// one step.
    void reset() override;

private:
    std::uint64_t unused_;
    mutable std::mutex mutex_;  // guards the three fields below
    std::uint64_t initialLimit_;
    std::uint64_t memoryUsed_ = 0;
    std::uint64_t memoryLimit_;
};

/// A share of the machine's physical memory. The used amount is always 0
/// and the limit is the headroom left before the memory in use reaches
/// `percent` percent of the total, read afresh on every getMemoryLimit().
///
/// The total is read once, by the constructor. When the system cannot be
/// asked (at construction or at a later getMemoryLimit), the limit is 0:
/// every non-empty pixel buffer is refused rather than allowed blindly.
///
/// On Linux the figures come from /proc/meminfo (MemTotal, MemAvailable),
/// kept open and read again from its start on each getMemoryLimit. Where
/// the process's memory cgroup sets a limit (cgroup v2 memory.max, v1
/// memory.limit_in_bytes; the smallest of the cgroup and its ancestors),
/// the machine is the container: the total is the smaller of MemTotal and
/// that limit, and the available memory the smaller of MemAvailable and
/// the limit minus the cgroup's usage (memory.current, or v1
/// memory.usage_in_bytes, read on each call). The cgroup's limit itself is
/// read once per process, on the first query. "max", or a limit beyond the
/// machine's memory, leaves the machine's figures.
class QFK_API PhysicalMemoryMemoryLimiter : public IMemoryLimiter {
public:
    explicit PhysicalMemoryMemoryLimiter(std::uint64_t percent = 90);
    PhysicalMemoryMemoryLimiter(const PhysicalMemoryMemoryLimiter& other);
    PhysicalMemoryMemoryLimiter& operator=(const PhysicalMemoryMemoryLimiter& other);
    ~PhysicalMemoryMemoryLimiter() override;

    /// Always 0: the operating system's accounting replaces the counting.
    std::uint64_t getMemoryUsed() const override;
    void incMemoryUsed(std::uint64_t bytes) override;  ///< does nothing
    void decMemoryUsed(std::uint64_t bytes) override;  ///< does nothing
    /// Bytes that may still be taken before the physical memory in use
    /// reaches the share; 0 when it is already past it or when the system
    /// cannot be asked. Available memory above the total read at
    /// construction counts as nothing in use.
    std::uint64_t getMemoryLimit() const override;
    /// `percent` is a percentage of the total read at construction (above
    /// 100 allowed); a share beyond 2^64 - 1 bytes is held as 2^64 - 1.
    void setMemoryLimit(std::uint64_t percent) override;
    void reset() override;  ///< does nothing

private:
    mutable std::mutex mutex_;  // guards the three fields below
    std::uint64_t percentOfPhysical_;
    std::uint64_t totalPhysical_;
    std::uint64_t physicalLimit_;
};

}  // namespace qovaframekit
