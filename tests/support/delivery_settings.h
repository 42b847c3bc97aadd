// A fixture for tests of delivery split over tasks: the minimum frame size
// is lowered so that small, awkward frames take the split paths, and the
// library-wide task count a test sets is put back afterwards. With a noise
// source for the frames' bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/delivery_tasks.h"
#include "qovaframekit/delivery.h"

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

/// `count` xorshift bytes, the same for the same seed.
inline std::vector<unsigned char> noiseBytes(std::uint64_t count, std::uint64_t seed) {
    std::uint64_t state = 0x2545f4914f6cdd1dull ^ (seed * 0x9e3779b97f4a7c15ull);
    if (state == 0) state = 1;
    std::vector<unsigned char> bytes(count);
    for (auto& b : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

}  // namespace qfk_test
