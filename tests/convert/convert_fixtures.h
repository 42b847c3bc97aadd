// Fixtures of the conversion tests: the shared recording allocator, and a
// frame whose layout step writes a given picture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "core/qova_frame.h"
#include "qovaframekit/frame.h"
#include "support/recording_allocator.h"

namespace convert_test {

using qovaframekit::FrameDims;

using qfk_test::kAlloc;
using qfk_test::kFree;
using qfk_test::kUnwritten;
using qfk_test::RecordingAllocator;
using qfk_test::trace;

template <typename T>
std::vector<unsigned char> bytesOf(const std::vector<T>& samples) {
    std::vector<unsigned char> bytes(samples.size() * sizeof(T));
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

template <typename T>
std::vector<T> samplesOf(const void* buffer, std::size_t count) {
    std::vector<T> samples(count);
    if (count != 0) std::memcpy(samples.data(), buffer, count * sizeof(T));
    return samples;
}

/// A frame whose layout step copies `picture` (already column-major, band
/// after band, in `dataType` samples) into the working buffer. It reports
/// the color space, data type, bits and extent it was given.
class FixtureFrame : public QOVAFrame {
public:
    FixtureFrame(FrameDims dims, int colorSpace, int dataType, int bits,
                 std::vector<unsigned char> picture)
        : QOVAFrame(picture.size(), colorSpace),
          dims_(dims),
          dataType_(dataType),
          bits_(bits),
          picture_(std::move(picture)) {}

    void copyRegionIn(const void*, int, int, int, int) override {}
    // The picture stands for the pixel buffer; `pixels` false plays a frame
    // whose limiter refused it.
    bool hasData() override { return pixels; }
    void fillWorkingBuffer(std::vector<void*>& buffers) override {
        ++fillCalls;
        if (throwInFill) throw std::bad_alloc();
        if (!picture_.empty()) std::memcpy(buffers.at(0), picture_.data(), picture_.size());
    }
    int getDataType() override { return dataType_; }
    int getDIBSize() override { return 0; }
    void writeDIB(qovaframekit::BitmapInfoHeader*, unsigned char*) override {}
    int getBitsPerSample() override { return bits_; }
    FrameDims* getDims() override { return &dims_; }

    int fillCalls = 0;
    bool throwInFill = false;
    bool pixels = true;

private:
    FrameDims dims_;
    int dataType_;
    int bits_;
    std::vector<unsigned char> picture_;
};

}  // namespace convert_test
