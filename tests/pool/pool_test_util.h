// Shared helpers of the pool tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "qovaframekit/frame.h"

namespace pooltest {

using qovaframekit::frametypes::MONO8_TOPDOWN;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::uint64_t kFrameBytes = std::uint64_t{kWidth} * kHeight;

// The reserver works on its own thread: poll the free frame count until it
// reaches `expected` or ten seconds pass, and hand back the last count seen
// for the test to assert on.
inline std::uint64_t waitForFreeFrames(FramePool& pool, std::uint64_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::uint64_t count = pool.getFreeFrameCount();
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = pool.getFreeFrameCount();
    }
    return count;
}

// A pooled frame with one reference, its pixel buffer filled with `value`.
inline IFrame* filledFrame(FramePool& pool, unsigned char value, int width = kWidth,
                           int height = kHeight) {
    IFrame* frame = pool.getFrame(MONO8_TOPDOWN, width, height);
    if (frame == nullptr) return nullptr;
    frame->addRef();
    if (unsigned char* data = frame->getData()) std::memset(data, value, frame->getDataSize());
    return frame;
}

}  // namespace pooltest
