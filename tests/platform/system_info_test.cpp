// The machine queries: level-1 cache geometry and physical memory.
#include "platform/system_info.h"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "qovaframekit/memory_limiter.h"

using qovaframekit::platform::PhysicalMemoryStatus;

TEST(SystemInfo, FirstLevel1CacheAgreesWithSysconf) {
    const long lineSize = sysconf(_SC_LEVEL1_DCACHE_LINESIZE);
    const long size = sysconf(_SC_LEVEL1_DCACHE_SIZE);
    if (lineSize <= 0 || size <= 0) GTEST_SKIP() << "the C library does not know the L1 cache";
    const qovaframekit::platform::CacheGeometry geometry =
        qovaframekit::platform::queryFirstLevel1Cache();
    EXPECT_EQ(geometry.lineSize, lineSize);
    EXPECT_EQ(geometry.size, size);
}

namespace {

PhysicalMemoryStatus pinnedFigures() {
    return {17179869184ull, 10000000000ull, true};
}
PhysicalMemoryStatus failingQuery() {
    return {};
}

}  // namespace

TEST(SystemInfo, PhysicalMemoryQueryIsReplacedAndRestored) {
    namespace platform = qovaframekit::platform;
    EXPECT_EQ(platform::setPhysicalMemoryQuery(pinnedFigures), nullptr);
    PhysicalMemoryStatus status = platform::queryPhysicalMemory();
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(status.total, 17179869184ull);
    EXPECT_EQ(status.available, 10000000000ull);

    EXPECT_EQ(platform::setPhysicalMemoryQuery(failingQuery), pinnedFigures);
    EXPECT_FALSE(platform::queryPhysicalMemory().ok);

    EXPECT_EQ(platform::setPhysicalMemoryQuery(nullptr), failingQuery);
    // The system's own answer again.
    struct sysinfo info {};
    ASSERT_EQ(sysinfo(&info), 0);
    status = platform::queryPhysicalMemory();
    EXPECT_TRUE(status.ok);
    const std::uint64_t machine = std::uint64_t{info.totalram} * info.mem_unit;
    // In a memory cgroup with a smaller limit, the total is that limit.
    if (platform::MemoryFiles().cgroupLimit() >= machine) {
        EXPECT_EQ(status.total, machine);
    } else {
        EXPECT_EQ(status.total, platform::MemoryFiles().cgroupLimit());
    }
    EXPECT_GT(status.available, 0u);
    EXPECT_LE(status.available, status.total);
}

// --- The memory files, laid out by the test under a root of its own ------

namespace {

using qovaframekit::platform::MemoryFiles;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
const std::string k4GiB = std::to_string(4 * kGiB);

// A directory standing for "/": proc/meminfo, proc/self/cgroup,
// proc/self/mountinfo and the cgroup files, as a test writes them. Files
// are rewritten in place, as the kernel's change under an open descriptor.
class FakeRoot {
public:
    FakeRoot() {
        char pattern[] = "/tmp/qfk-memory-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made != nullptr) dir_ = made;
    }
    ~FakeRoot() {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    FakeRoot(const FakeRoot&) = delete;
    FakeRoot& operator=(const FakeRoot&) = delete;

    const std::string& path() const { return dir_; }

    void write(const std::string& relative, const std::string& text) {
        const std::filesystem::path file = dir_ + "/" + relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::trunc) << text;
    }
    // meminfo as the kernel starts it, figures in bytes.
    void meminfo(std::uint64_t total, std::uint64_t available) {
        write("proc/meminfo", "MemTotal:       " + std::to_string(total / 1024) +
                                  " kB\nMemFree:        " + std::to_string(available / 2048) +
                                  " kB\nMemAvailable:   " + std::to_string(available / 1024) +
                                  " kB\nBuffers:          123 kB\n");
    }
    // The unified hierarchy at /sys/fs/cgroup, the process in `group`.
    void cgroupV2(const std::string& group) {
        write("proc/self/cgroup", "0::" + group + "\n");
        write("proc/self/mountinfo",
              "22 1 259:1 / / rw,relatime - ext4 /dev/root rw\n"
              "30 22 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n");
    }

    // A container limited to 4 GiB, 1 GiB of it in use, on a 64 GiB host
    // with 50 GiB available.
    void containerOf4GiBOn64GiB() {
        meminfo(64 * kGiB, 50 * kGiB);
        cgroupV2("/box");
        write("sys/fs/cgroup/box/memory.max", k4GiB);
        write("sys/fs/cgroup/box/memory.current", std::to_string(kGiB));
    }

private:
    std::string dir_;
};

struct Case {
    const char* name;
    const char* limit;  // memory.max of the process's cgroup; null: no cgroup files

    std::uint64_t usage;
    std::uint64_t total;  // expected
    std::uint64_t available;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class CgroupV2 : public ::testing::TestWithParam<Case> {};

// A 64 GiB machine with 50 GiB available.
TEST_P(CgroupV2, TotalAndAvailableAreTheSmallerOfMachineAndCgroup) {
    const Case& c = GetParam();
    FakeRoot root;
    root.meminfo(64 * kGiB, 50 * kGiB);
    if (c.limit != nullptr) {
        root.cgroupV2("/box");
        root.write("sys/fs/cgroup/box/memory.max", std::string(c.limit) + "\n");
        root.write("sys/fs/cgroup/box/memory.current", std::to_string(c.usage) + "\n");
    }
    const MemoryFiles files(root.path());
    const PhysicalMemoryStatus status = files.query();
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(status.total, c.total);
    EXPECT_EQ(status.available, c.available);
}

const std::string k128GiB = std::to_string(128 * kGiB);

INSTANTIATE_TEST_SUITE_P(
    Limits, CgroupV2,
    ::testing::Values(Case{"NoCgroup", nullptr, 0, 64 * kGiB, 50 * kGiB},
                      Case{"NoLimit", "max", 3 * kGiB, 64 * kGiB, 50 * kGiB},
                      Case{"FourGiB", k4GiB.c_str(), kGiB, 4 * kGiB, 3 * kGiB},
                      Case{"FourGiBFull", k4GiB.c_str(), 5 * kGiB, 4 * kGiB, 0},
                      // More than the machine: the machine's total, and what
                      // is left of the limit only where it is tighter.
                      Case{"BeyondTheMachine", k128GiB.c_str(), 100 * kGiB, 64 * kGiB, 28 * kGiB},
                      Case{"BeyondTheMachineLittleUsed", k128GiB.c_str(), kGiB, 64 * kGiB,
                           50 * kGiB}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryFiles, TheTightestAncestorCounts) {
    FakeRoot root;
    root.meminfo(64 * kGiB, 50 * kGiB);
    root.cgroupV2("/outer/inner");
    root.write("sys/fs/cgroup/outer/memory.max", std::to_string(3 * kGiB));
    root.write("sys/fs/cgroup/outer/memory.current", std::to_string(2 * kGiB));
    root.write("sys/fs/cgroup/outer/inner/memory.max", "max\n");
    root.write("sys/fs/cgroup/outer/inner/memory.current", std::to_string(kGiB));
    const MemoryFiles files(root.path());
    EXPECT_EQ(files.cgroupLimit(), 3 * kGiB);
    const PhysicalMemoryStatus status = files.query();
    EXPECT_EQ(status.total, 3 * kGiB);
    EXPECT_EQ(status.available, kGiB);
}

// v1, as a container sees it: /proc/self/cgroup names the host's path,
// and the memory hierarchy is mounted with that path as its root.
TEST(MemoryFiles, CgroupV1UnderAContainersMount) {
    FakeRoot root;
    root.meminfo(64 * kGiB, 50 * kGiB);
    root.write("proc/self/cgroup", "5:cpu,cpuacct:/docker/abc\n4:memory:/docker/abc\n0::/\n");
    root.write("proc/self/mountinfo",
               "22 1 259:1 / / rw - ext4 /dev/root rw\n"
               "40 36 0:36 /docker/abc /sys/fs/cgroup/memory rw,relatime - cgroup cgroup "
               "rw,memory\n"
               "41 36 0:37 /docker/abc /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n");
    root.write("sys/fs/cgroup/memory/memory.limit_in_bytes", std::to_string(2 * kGiB) + "\n");
    root.write("sys/fs/cgroup/memory/memory.usage_in_bytes", std::to_string(kGiB / 2) + "\n");
    // The host's unlimited value on the other hierarchy does not count.
    root.write("sys/fs/cgroup/cpu/memory.limit_in_bytes", "1\n");
    const MemoryFiles files(root.path());
    const PhysicalMemoryStatus status = files.query();
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(status.total, 2 * kGiB);
    EXPECT_EQ(status.available, 2 * kGiB - kGiB / 2);
}

TEST(MemoryFiles, EveryQueryReadsTheFilesAgain) {
    FakeRoot root;
    root.containerOf4GiBOn64GiB();
    const MemoryFiles files(root.path());
    EXPECT_EQ(files.query().available, 3 * kGiB);
    root.write("sys/fs/cgroup/box/memory.current", std::to_string(3 * kGiB + 5));
    EXPECT_EQ(files.query().available, kGiB - 5);
    root.meminfo(64 * kGiB, kGiB / 4);  // the machine is tighter now
    EXPECT_EQ(files.query().available, kGiB / 4);
}

TEST(MemoryFiles, MeminfoWithoutAvailableOrUnreadable) {
    FakeRoot root;
    root.write("proc/meminfo", "MemTotal:       1000 kB\nMemFree:         600 kB\n");
    EXPECT_EQ(MemoryFiles(root.path()).query().available, 600u * 1024);
    EXPECT_EQ(MemoryFiles(root.path()).query().total, 1000u * 1024);
    root.write("proc/meminfo", "nonsense\n");
    EXPECT_FALSE(MemoryFiles(root.path()).query().ok);
    EXPECT_FALSE(MemoryFiles(root.path() + "/absent").query().ok);
}

// The physical memory limiter in a container limited to 4 GiB on a 64 GiB
// host: its share and its headroom are of the container's memory.
const MemoryFiles* containerFiles = nullptr;
PhysicalMemoryStatus containerQuery() {
    return containerFiles->query();
}

TEST(MemoryFiles, ThePhysicalLimiterTakesItsShareOfTheContainer) {
    FakeRoot root;
    root.containerOf4GiBOn64GiB();
    const MemoryFiles files(root.path());
    containerFiles = &files;
    const auto previous = qovaframekit::platform::setPhysicalMemoryQuery(containerQuery);
    qovaframekit::PhysicalMemoryMemoryLimiter limiter(90);
    // 90 % of 4 GiB is 3,865,470,566 bytes; 1 GiB of it is in use.
    EXPECT_EQ(limiter.getMemoryLimit(), 3865470566u - kGiB);
    root.write("sys/fs/cgroup/box/memory.current", std::to_string(3865470566u));
    EXPECT_EQ(limiter.getMemoryLimit(), 0u);
    qovaframekit::platform::setPhysicalMemoryQuery(previous);
}

}  // namespace
