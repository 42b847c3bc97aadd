// Facts about the machine that the frames and limiters need: the geometry
// of the first level-1 cache and the physical memory (with the limit of
// the process's memory cgroup).
#pragma once

#include <cstdint>
#include <string>

namespace qovaframekit::platform {

/// Line size and total size in bytes of the first level-1 cache that the
/// system reports (data, instruction or unified alike); zeros when none is
/// found.
struct CacheGeometry {
    int lineSize = 0;
    int size = 0;
};

CacheGeometry queryFirstLevel1Cache();

/// Total and available physical memory in bytes. `ok` is false when the
/// system could not be asked; the byte counts are then 0.
struct PhysicalMemoryStatus {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    bool ok = false;
};

/// The memory figures of the machine and of the memory cgroup the process
/// runs in, from files opened once and read again from offset 0 on every
/// query (one read of meminfo, plus one of the cgroup's usage where the
/// cgroup has a limit):
///   total      MemTotal, or the cgroup's limit where that is smaller;
///   available  MemAvailable (MemFree on kernels without it), or the
///              cgroup's limit minus its usage where that is smaller.
/// The cgroup comes from proc/self/cgroup and proc/self/mountinfo: v2
/// (memory.max, memory.current) and v1 (memory.limit_in_bytes,
/// memory.usage_in_bytes) alike. Of the cgroup and its ancestors up to the
/// root of the mount, the one with the smallest limit counts ("max", or a
/// v1 limit beyond the machine, is no limit). The limit is read once, by
/// the constructor; the usage on every query.
///
/// Every path is taken under `root`: "" is the running system, and tests
/// lay out the same files under a directory of their own.
class MemoryFiles {
public:
    explicit MemoryFiles(const std::string& root = "");
    MemoryFiles(const MemoryFiles&) = delete;
    MemoryFiles& operator=(const MemoryFiles&) = delete;
    ~MemoryFiles();

    /// `ok` is false when meminfo cannot be read or lacks the figures.
    /// Safe to call from several threads at once.
    PhysicalMemoryStatus query() const;
    /// The binding cgroup limit in bytes; UINT64_MAX when there is none.
    std::uint64_t cgroupLimit() const { return cgroupLimit_; }

private:
    int meminfo_ = -1;
    int cgroupUsage_ = -1;  // open only where the cgroup has a limit
    std::uint64_t cgroupLimit_ = UINT64_MAX;
};

/// The running system's figures (MemoryFiles of the real root, made on
/// first use and kept for the process), or the replacement installed for
/// tests.
PhysicalMemoryStatus queryPhysicalMemory();

/// Replaces the physical memory query (tests pin the machine's figures);
/// null restores the system's. Returns the previous replacement.
using PhysicalMemoryQuery = PhysicalMemoryStatus (*)();
PhysicalMemoryQuery setPhysicalMemoryQuery(PhysicalMemoryQuery query);

}  // namespace qovaframekit::platform
