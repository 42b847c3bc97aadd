// Cache geometry from sysfs (falling back to sysconf) and physical memory
// from sysinfo and /proc/meminfo.
#include "platform/system_info.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

namespace qovaframekit::platform {
namespace {

// Reads a sysfs value such as "32K" or "64" as bytes; 0 when absent.
long readSysfsBytes(const std::string& path) {
    std::ifstream in(path);
    long value = 0;
    if (!(in >> value)) return 0;
    char suffix = 0;
    if (in >> suffix) {
        if (suffix == 'K') value *= 1024;
        if (suffix == 'M') value *= 1024 * 1024;
    }
    return value;
}

std::string readSysfsText(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    in >> text;
    return text;
}

PhysicalMemoryStatus querySystemPhysicalMemory() {
    PhysicalMemoryStatus status;
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return status;
    status.total = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
    // MemAvailable counts reclaimable caches, as the machine's "available"
    // memory should; MemFree alone would call a busy page cache "used".
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kibibytes = 0;
    std::string unit;
    while (meminfo >> key >> kibibytes) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:") {
            status.available = kibibytes * 1024;
            status.ok = true;
            return status;
        }
    }
    // Kernels without MemAvailable: free memory is the best we know.
    status.available = static_cast<std::uint64_t>(info.freeram) * info.mem_unit;
    status.ok = true;
    return status;
}

std::atomic<PhysicalMemoryQuery> replacementQuery{nullptr};

}  // namespace

CacheGeometry queryFirstLevel1Cache() {
    // The cache descriptors of cpu0 in index order; the first of level 1
    // counts, whatever its type (on x86 that is the data cache).
    for (int index = 0; index < 16; ++index) {
        const std::string dir =
            "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        const std::string level = readSysfsText(dir + "level");
        if (level.empty()) break;
        if (level != "1") continue;
        CacheGeometry geometry;
        geometry.lineSize = static_cast<int>(readSysfsBytes(dir + "coherency_line_size"));
        geometry.size = static_cast<int>(readSysfsBytes(dir + "size"));
        if (geometry.lineSize > 0 && geometry.size > 0) return geometry;
        break;
    }
    CacheGeometry geometry;
    const long lineSize = sysconf(_SC_LEVEL1_DCACHE_LINESIZE);
    const long size = sysconf(_SC_LEVEL1_DCACHE_SIZE);
    if (lineSize > 0 && size > 0) {
        geometry.lineSize = static_cast<int>(lineSize);
        geometry.size = static_cast<int>(size);
    }
    return geometry;
}

PhysicalMemoryStatus queryPhysicalMemory() {
    if (PhysicalMemoryQuery query = replacementQuery.load(std::memory_order_acquire))
        return query();
    return querySystemPhysicalMemory();
}

PhysicalMemoryQuery setPhysicalMemoryQuery(PhysicalMemoryQuery query) {
    return replacementQuery.exchange(query, std::memory_order_acq_rel);
}

}  // namespace qovaframekit::platform
