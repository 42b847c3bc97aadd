// Cache geometry from sysfs (falling back to sysconf) and physical memory
// from /proc/meminfo and the memory cgroup's files.
#include "platform/system_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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

// --- Physical memory --------------------------------------------------------

constexpr std::uint64_t kNoLimit = UINT64_MAX;

int openForReading(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// Up to `size` - 1 bytes of the file from offset 0, zero-terminated; the
// length read, or -1.
ssize_t readFromStart(int fd, char* buffer, std::size_t size) {
    if (fd < 0) return -1;
    ssize_t length;
    do {
        length = ::pread(fd, buffer, size - 1, 0);
    } while (length < 0 && errno == EINTR);
    buffer[length < 0 ? 0 : length] = '\0';
    return length;
}

// A cgroup value: a byte count, or kNoLimit for "max" and anything else
// that is not a number. `ok` is false when the file cannot be read.
std::uint64_t readCgroupValue(int fd, bool* ok) {
    char text[64];
    *ok = readFromStart(fd, text, sizeof text) > 0;
    if (!*ok || text[0] < '0' || text[0] > '9') return kNoLimit;
    return std::strtoull(text, nullptr, 10);
}

std::uint64_t readCgroupFile(const std::string& path, bool* ok) {
    const int fd = openForReading(path);
    const std::uint64_t value = readCgroupValue(fd, ok);
    if (fd >= 0) ::close(fd);
    return value;
}

std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type from = 0;
    for (;;) {
        const std::string::size_type at = text.find(separator, from);
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// One cgroup hierarchy that may hold the process's memory limit.
struct CgroupHierarchy {
    bool v2;
    std::string path;  // the process's cgroup in it, as /proc/self/cgroup says
};

// Where `hierarchy` is mounted, as the directory of the process's cgroup
// and the mount's own directory (both under `root`); false when it is not
// mounted.
bool locate(const std::string& root, const CgroupHierarchy& hierarchy, std::string* cgroupDir,
            std::string* mountDir) {
    std::ifstream mounts(root + "/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        // id parent dev root mount-point options... - fstype source super-options
        const std::string::size_type dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        const std::vector<std::string> fields = splitOn(line.substr(0, dash), ' ');
        const std::vector<std::string> tail = splitOn(line.substr(dash + 3), ' ');
        if (fields.size() < 5 || tail.size() < 3) continue;
        if (hierarchy.v2) {
            if (tail[0] != "cgroup2") continue;
        } else {
            if (tail[0] != "cgroup") continue;
            const std::vector<std::string> options = splitOn(tail[2], ',');
            if (std::find(options.begin(), options.end(), "memory") == options.end()) continue;
        }
        const std::string& mountRoot = fields[3];
        std::string relative;  // the cgroup below the mount's root
        if (mountRoot == "/") {
            relative = hierarchy.path;
        } else if (hierarchy.path.compare(0, mountRoot.size(), mountRoot) == 0) {
            relative = hierarchy.path.substr(mountRoot.size());
        }  // else: outside the mount's view (a cgroup namespace): the mount itself
        while (!relative.empty() && relative.back() == '/') relative.pop_back();
        *mountDir = root + fields[4];
        *cgroupDir = *mountDir + relative;
        return true;
    }
    return false;
}

}  // namespace

MemoryFiles::MemoryFiles(const std::string& root) {
    meminfo_ = openForReading(root + "/proc/meminfo");

    std::vector<CgroupHierarchy> hierarchies;
    std::ifstream groups(root + "/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        // hierarchy-id:controllers:path
        const std::string::size_type first = line.find(':');
        const std::string::size_type second =
            first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            hierarchies.push_back({true, path});
        } else {
            const std::vector<std::string> names = splitOn(controllers, ',');
            if (std::find(names.begin(), names.end(), "memory") != names.end())
                hierarchies.push_back({false, path});
        }
    }

    std::string usagePath;
    for (const CgroupHierarchy& hierarchy : hierarchies) {
        std::string dir;
        std::string mountDir;
        if (!locate(root, hierarchy, &dir, &mountDir)) continue;
        const char* limitName = hierarchy.v2 ? "/memory.max" : "/memory.limit_in_bytes";
        const char* usageName = hierarchy.v2 ? "/memory.current" : "/memory.usage_in_bytes";
        // The cgroup and each ancestor up to the mount's root.
        for (;;) {
            bool ok = false;
            const std::uint64_t limit = readCgroupFile(dir + limitName, &ok);
            if (ok && limit < cgroupLimit_) {
                cgroupLimit_ = limit;
                usagePath = dir + usageName;
            }
            if (dir.size() <= mountDir.size()) break;
            dir.erase(dir.rfind('/'));
        }
    }
    if (cgroupLimit_ != kNoLimit) {
        cgroupUsage_ = openForReading(usagePath);
        // A limit whose usage cannot be read still caps the total; the
        // available memory is then the machine's.
    }
}

MemoryFiles::~MemoryFiles() {
    if (meminfo_ >= 0) ::close(meminfo_);
    if (cgroupUsage_ >= 0) ::close(cgroupUsage_);
}

PhysicalMemoryStatus MemoryFiles::query() const {
    PhysicalMemoryStatus status;
    // The three lines wanted lead the file; the kernel writes all of it
    // anyway, so one read of a page takes what it gives.
    char text[4096];
    if (readFromStart(meminfo_, text, sizeof text) <= 0) return status;
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    std::uint64_t free = 0;
    bool haveTotal = false;
    bool haveAvailable = false;
    bool haveFree = false;
    for (const char* line = text; *line != '\0' && !(haveTotal && haveAvailable);) {
        const char* colon = std::strchr(line, ':');
        if (colon == nullptr) break;
        const std::size_t keyLength = static_cast<std::size_t>(colon - line);
        char* end = nullptr;
        const std::uint64_t kibibytes = std::strtoull(colon + 1, &end, 10);
        const auto is = [&](const char* key) {
            return keyLength == std::strlen(key) && std::strncmp(line, key, keyLength) == 0;
        };
        if (is("MemTotal")) {
            total = kibibytes * 1024;
            haveTotal = true;
        } else if (is("MemAvailable")) {
            available = kibibytes * 1024;
            haveAvailable = true;
        } else if (is("MemFree")) {
            free = kibibytes * 1024;
            haveFree = true;
        }
        const char* next = std::strchr(end, '\n');
        if (next == nullptr) break;
        line = next + 1;
    }
    if (!haveTotal || !(haveAvailable || haveFree)) return status;
    // Kernels without MemAvailable: free memory is the best we know.
    if (!haveAvailable) available = free;

    if (cgroupLimit_ != kNoLimit) {
        total = std::min(total, cgroupLimit_);
        bool ok = false;
        const std::uint64_t usage = readCgroupValue(cgroupUsage_, &ok);
        if (ok && usage != kNoLimit) {
            available = std::min(available, usage >= cgroupLimit_ ? 0 : cgroupLimit_ - usage);
        }
    }
    status.total = total;
    status.available = available;
    status.ok = true;
    return status;
}

namespace {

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
    // Kept open for the life of the process (never destroyed, so no query
    // made while the process ends finds it closed).
    static const MemoryFiles* const system = new MemoryFiles();
    return system->query();
}

PhysicalMemoryQuery setPhysicalMemoryQuery(PhysicalMemoryQuery query) {
    return replacementQuery.exchange(query, std::memory_order_acq_rel);
}

}  // namespace qovaframekit::platform
