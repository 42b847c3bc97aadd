// The machine queries: level-1 cache geometry and physical memory.
#include "platform/system_info.h"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>
#include <unistd.h>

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
    EXPECT_EQ(status.total, std::uint64_t{info.totalram} * info.mem_unit);
    EXPECT_GT(status.available, 0u);
    EXPECT_LE(status.available, status.total);
}
