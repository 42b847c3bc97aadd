// Facts about the machine that the frames and limiters need: the geometry
// of the first level-1 cache and the physical memory.
#pragma once

#include <cstdint>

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

/// Asks the system, or the replacement installed for tests.
PhysicalMemoryStatus queryPhysicalMemory();

/// Replaces the physical memory query (tests pin the machine's figures);
/// null restores the system's. Returns the previous replacement.
using PhysicalMemoryQuery = PhysicalMemoryStatus (*)();
PhysicalMemoryQuery setPhysicalMemoryQuery(PhysicalMemoryQuery query);

}  // namespace qovaframekit::platform
