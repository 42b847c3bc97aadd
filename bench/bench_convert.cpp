// Returned-data conversions on a 1920 x 1080 image, each beside a memcpy of
// the bytes it writes: the ratio shows how close a kernel runs to the
// memory bus. Output buffers are allocated and touched once, outside the
// timed loop, so page faults are not measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "convert/color_space.h"
#include "convert/data_type.h"
#include "core/qova_frame.h"

namespace {

using qovaframekit::FrameDims;
using qovaframekit::colorspaces::CS_GRAYSCALE;
using qovaframekit::colorspaces::CS_RGB;
using qovaframekit::colorspaces::CS_YCBCR;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
// Widened to 64 bits before the multiplication, so the byte counts derived from it stay 64-bit
// too: 2,073,600 pixels here, 16,588,800 bytes for 8-byte output.
constexpr std::uint64_t kPixels = std::uint64_t{kWidth} * kHeight;

// Hands out one preallocated output buffer and ignores deallocate, so the
// timed loop measures the conversion alone.
class ReusingAllocator : public qovaframekit::OutputAllocator {
public:
    // Filling the vector with ones writes to its pages here, before the timed loop starts.
    explicit ReusingAllocator(std::uint64_t bytes) : output_(bytes, 1) {}
    // The requested size is ignored, so the constructor's byte count must cover the largest
    // request. Repeated calls return the same pointer, so two results from one instance would
    // overlap.
    void* allocate(std::uint64_t) override { return output_.data(); }
    void deallocate(void*) override {}

private:
    std::vector<unsigned char> output_;
};

// Reports what the conversion step asks of a frame; nothing else is used.
class BenchFrame : public QOVAFrame {
public:
    BenchFrame(FrameDims dims, int colorSpace, int dataType, int bits)
        : QOVAFrame(0, colorSpace), dims_(dims), dataType_(dataType), bits_(bits) {}
    void copyRegionIn(const void*, int, int, int, int) override {}
    void fillWorkingBuffer(std::vector<void*>&) override {}
    int getDataType() override { return dataType_; }
    int getDIBSize() override { return 0; }
    void writeDIB(qovaframekit::BitmapInfoHeader*, unsigned char*) override {}
    int getBitsPerSample() override { return bits_; }
    // Hands out the frame's own member, not a copy. The benchmarks copy it into a local before a
    // conversion gets a writable pointer, so the frame keeps reporting its original size.
    FrameDims* getDims() override { return &dims_; }

private:
    FrameDims dims_;
    int dataType_;
    int bits_;
};

// Keeps the low `bits` bits of each draw: 12 bits give the mask 4095, so a uint16_t sample lies in
// 0..4095. The shift is on a 32-bit value, so `bits` must stay below 32. The fixed seed gives each
// run the same samples.
template <typename T>
std::vector<T> randomSamples(std::uint64_t count, unsigned bits) {
    std::mt19937 random(42);
    std::vector<T> samples(count);
    for (auto& s : samples) s = static_cast<T>(random() & ((1u << bits) - 1));
    return samples;
}

// S must be the storage type that `source` names, and targetBytes the size of one `target` sample.
// targetBytes sizes the output buffer as well as the reported rate, and the allocator does not
// check requests, so too small a value would let the conversion write past the end.
template <typename S>
void convertTypeBench(benchmark::State& state, int source, int bits, int target,
                      std::uint64_t targetBytes) {
    std::vector<S> input = randomSamples<S>(kPixels, static_cast<unsigned>(bits));
    BenchFrame frame({kWidth, kHeight, 1}, CS_GRAYSCALE, source, bits);
    ReusingAllocator allocator(kPixels * targetBytes);
    FrameDims dims = *frame.getDims();
    // The conversion takes the address of a FrameDims pointer, so it needs a named pointer
    // variable and not just &dims.
    FrameDims* record = &dims;
    for (auto _ : state) {
        void* out =
            qovaframekit::convertDataType(frame, input.data(), 0, &target, 0, &allocator, &record);
        // Together with the clobber below, this makes the compiler treat the output as read, so
        // the conversion cannot be dropped as dead work.
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    // Counts bytes written, not read. Uint8 to double reads 1 byte per pixel but reports 8, which
    // makes its rate comparable with the 8-byte memcpy.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels * targetBytes));
}

// Both buffers are filled before the loop, so the copy meets pages that are already mapped, just
// as the conversions do.
void memcpyBench(benchmark::State& state, std::uint64_t bytes) {
    std::vector<unsigned char> from(bytes, 3);
    std::vector<unsigned char> to(bytes, 1);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_Uint8ToDouble(benchmark::State& state) {
    convertTypeBench<std::uint8_t>(state, qovaframekit::DT_UINT8, 8, qovaframekit::DT_DOUBLE, 8);
}
void BM_Memcpy8BytesPerPixel(benchmark::State& state) {
    memcpyBench(state, 8 * kPixels);
}

void BM_Uint8ToSingle(benchmark::State& state) {
    convertTypeBench<std::uint8_t>(state, qovaframekit::DT_UINT8, 8, qovaframekit::DT_SINGLE, 4);
}
// Twelve significant bits in 16-bit storage: the samples stay at or below 4095 and the frame
// reports 12 bits, not 16.
void BM_Uint12ToSingle(benchmark::State& state) {
    convertTypeBench<std::uint16_t>(state, qovaframekit::DT_UINT16, 12, qovaframekit::DT_SINGLE, 4);
}
void BM_Memcpy4BytesPerPixel(benchmark::State& state) {
    memcpyBench(state, 4 * kPixels);
}

void BM_Uint12ToUint8(benchmark::State& state) {
    convertTypeBench<std::uint16_t>(state, qovaframekit::DT_UINT16, 12, qovaframekit::DT_UINT8, 1);
}
void BM_Memcpy1BytePerPixel(benchmark::State& state) {
    memcpyBench(state, kPixels);
}

// Has its own loop because randomSamples only makes masked integers. Dividing a 32-bit draw by
// 2^32 gives doubles in [0, 1), the largest being 4294967295 / 4294967296.
void BM_DoubleToInt16(benchmark::State& state) {
    std::vector<double> input(kPixels);
    std::mt19937 random(7);
    for (auto& v : input) v = static_cast<double>(random()) / 4294967296.0;
    BenchFrame frame({kWidth, kHeight, 1}, CS_GRAYSCALE, qovaframekit::DT_DOUBLE, 64);
    ReusingAllocator allocator(2 * kPixels);
    FrameDims dims = *frame.getDims();
    FrameDims* record = &dims;
    const int target = qovaframekit::DT_INT16;
    for (auto _ : state) {
        void* out =
            qovaframekit::convertDataType(frame, input.data(), 0, &target, 0, &allocator, &record);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels * 2));
}
void BM_Memcpy2BytesPerPixel(benchmark::State& state) {
    memcpyBench(state, 2 * kPixels);
}

// Color steps. The in-place ones rewrite their input each round, which does
// not change their speed (every pixel takes the same path).
void BM_YcbcrToRgbInPlace(benchmark::State& state) {
    std::vector<std::uint8_t> planes = randomSamples<std::uint8_t>(3 * kPixels, 8);
    BenchFrame frame({kWidth, kHeight, 3}, CS_YCBCR, qovaframekit::DT_UINT8, 8);
    // Holds no bytes, so this run relies on the conversion writing its result over `planes`
    // without asking for output memory.
    ReusingAllocator allocator(0);
    for (auto _ : state) {
        // Copied afresh each pass because the conversion gets a writable pointer to it; a change
        // made in one pass must not reach the next.
        FrameDims dims = *frame.getDims();
        void* out =
            qovaframekit::convertColorSpace(frame, planes.data(), CS_RGB, 0, &allocator, &dims);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * kPixels));
}
// From the second pass on, the input is the previous pass's output, while the frame still reports
// CS_RGB. The values drift but the work per pixel stays the same.
void BM_RgbToYcbcrInPlace(benchmark::State& state) {
    std::vector<std::uint8_t> planes = randomSamples<std::uint8_t>(3 * kPixels, 8);
    BenchFrame frame({kWidth, kHeight, 3}, CS_RGB, qovaframekit::DT_UINT8, 8);
    ReusingAllocator allocator(0);
    for (auto _ : state) {
        FrameDims dims = *frame.getDims();
        void* out =
            qovaframekit::convertColorSpace(frame, planes.data(), CS_YCBCR, 0, &allocator, &dims);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * kPixels));
}
void BM_GrayToRgb(benchmark::State& state) {
    std::vector<std::uint8_t> gray = randomSamples<std::uint8_t>(kPixels, 8);
    BenchFrame frame({kWidth, kHeight, 1}, CS_GRAYSCALE, qovaframekit::DT_UINT8, 8);
    // One gray plane in, three color planes out, so the buffer holds three bytes per pixel. The
    // rate counts those three, to match the 3-byte memcpy.
    ReusingAllocator allocator(3 * kPixels);
    for (auto _ : state) {
        FrameDims dims = *frame.getDims();
        void* out =
            qovaframekit::convertColorSpace(frame, gray.data(), CS_RGB, 0, &allocator, &dims);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * kPixels));
}
void BM_RgbToGray(benchmark::State& state) {
    std::vector<std::uint8_t> planes = randomSamples<std::uint8_t>(3 * kPixels, 8);
    BenchFrame frame({kWidth, kHeight, 3}, CS_RGB, qovaframekit::DT_UINT8, 8);
    ReusingAllocator allocator(kPixels);
    for (auto _ : state) {
        FrameDims dims = *frame.getDims();
        void* out = qovaframekit::convertColorSpace(frame, planes.data(), CS_GRAYSCALE, 0,
                                                    &allocator, &dims);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    // Only the single gray byte written per pixel is counted, although three are read, so the
    // matching baseline is the 1-byte memcpy.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels));
}
void BM_Memcpy3BytesPerPixel(benchmark::State& state) {
    memcpyBench(state, 3 * kPixels);
}

// Nine repetitions with only their aggregates reported, so one disturbed run shows up in the
// spread and not as a result of its own.
#define QFK_CONVERT_BENCH(name) \
    BENCHMARK(name)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true)

QFK_CONVERT_BENCH(BM_Uint8ToDouble);
QFK_CONVERT_BENCH(BM_Memcpy8BytesPerPixel);
QFK_CONVERT_BENCH(BM_Uint8ToSingle);
QFK_CONVERT_BENCH(BM_Uint12ToSingle);
QFK_CONVERT_BENCH(BM_Memcpy4BytesPerPixel);
QFK_CONVERT_BENCH(BM_DoubleToInt16);
QFK_CONVERT_BENCH(BM_Memcpy2BytesPerPixel);
QFK_CONVERT_BENCH(BM_Uint12ToUint8);
QFK_CONVERT_BENCH(BM_Memcpy1BytePerPixel);
QFK_CONVERT_BENCH(BM_YcbcrToRgbInPlace);
QFK_CONVERT_BENCH(BM_RgbToYcbcrInPlace);
QFK_CONVERT_BENCH(BM_GrayToRgb);
QFK_CONVERT_BENCH(BM_Memcpy3BytesPerPixel);
QFK_CONVERT_BENCH(BM_RgbToGray);

}  // namespace
