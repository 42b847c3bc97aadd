// A fixture for tests of delivery split over tasks: the minimum frame size
// is lowered so that small, awkward frames take the split paths, and the
// library-wide task count a test sets is put back afterwards. With a noise
// source for the frames' bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/delivery_tasks.h"
#include "qovaframekit/delivery.h"
#include "support/xorshift_bytes.h"

namespace qfk_test {

class SplitDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        before_ = qovaframekit::deliveryConcurrency();
        qovaframekit::delivery::setMinimumPixels(1);
    }
    void TearDown() override {
        qovaframekit::setDeliveryConcurrency(before_);
        qovaframekit::delivery::setMinimumPixels(0);
    }

private:
    int before_ = 1;
};

/// The task counts the split tests deliver with, besides one.
inline constexpr int kTaskCounts[] = {2, 3, 4, 7};

/// `deliver()` on the calling thread, then over each of kTaskCounts tasks,
/// every result expected to equal the first; `label` names the case in a
/// failure. Gives the one-thread result.
template <class Deliver>
auto expectTasksGiveOneThreadsResult(const Deliver& deliver, const std::string& label) {
    qovaframekit::setDeliveryConcurrency(1);
    const auto serial = deliver();
    for (const int tasks : kTaskCounts) {
        qovaframekit::setDeliveryConcurrency(tasks);
        EXPECT_TRUE(deliver() == serial) << label << ", " << tasks << " tasks";
    }
    return serial;
}

/// `count` xorshift bytes, the same for the same seed.
inline std::vector<unsigned char> noiseBytes(std::uint64_t count, std::uint64_t seed) {
    return xorshiftBytes(count, 0x2545f4914f6cdd1dull ^ (seed * 0x9e3779b97f4a7c15ull));
}

}  // namespace qfk_test
