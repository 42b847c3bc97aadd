// The same job on both sides: column-major R, G, B planes of 8-bit samples
// from a YUV or packed-RGB frame. libyuv converts row-major only, so a user
// of it converts to ARGB (packed RGB24 skips that step), splits the planes
// and transposes each one; the Cmp/<job> rows of bench_peers.cpp time the
// row-major conversion alone. Names are Cmp/<job>_job/<side>/<w>x<h>, side
// "ours" (getReturnedData), "peer" (the steps over strips of kStripRows
// rows, whose scratch stays in the cache: the fastest form of the user code
// we found) or "peer_frame" (the same steps over whole frames, as most
// users would write them). Every buffer comes from malloc and goes back to
// free inside the timed loop, on both sides.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "compare_rows.h"
#include "qovaframekit/frame.h"
#include "qovaframekit/frame_types.h"

namespace {

namespace ft = qovaframekit::frametypes;
namespace cs = qovaframekit::colorspaces;
using qfk_bench::randomBytes;

using qfk_bench::Size;
constexpr auto& sizes = qfk_bench::compareSizes;

// Rows per strip of the peer's strip form (even, for the 4:2:0 chroma).
// Tried 16, 32, 64 and 128: 16 and 64 tie at 1920 x 1080, 64 is 15-20 %
// faster at 4096 x 3000 (each transposed column piece is a whole line).
constexpr int kStripRows = 64;

using qfk_bench::finish;

// Writes image rows [y0, y0 + rows) of `src` as row-major R, G, B planes of
// `width`-byte rows, through `argb` (4 * width * rows bytes) where the
// format needs the conversion.
using ToPlanes = std::function<void(const std::uint8_t* src, int y0, int rows, std::uint8_t* argb,
                                    std::uint8_t* r, std::uint8_t* g, std::uint8_t* b)>;

void splitArgb(const std::uint8_t* argb, int width, int rows, std::uint8_t* r, std::uint8_t* g,
               std::uint8_t* b) {
    libyuv::SplitARGBPlane(argb, 4 * width, r, width, g, width, b, width, nullptr, 0, width, rows);
}

struct Job {
    const char* name;
    ft::FRAMETYPE code;
    int dataType;  // -1: the frame's own
    // Raw bytes of a frame, over width * height.
    double bytesPerPixel;
    std::function<ToPlanes(Size)> toPlanes;
    // How the peer's planes may differ from ours: by `tolerance` (the
    // rounding of libyuv's YCbCr conversion), in the bits that `keep`
    // clears (it widens 5- and 6-bit fields by repeating their top bits).
    int tolerance = 0;
    std::uint8_t keep[3] = {0xFF, 0xFF, 0xFF};
};

// The user's code: `toPlanes` over strips of `stripRows` rows, each plane
// of the strip transposed into its place in the column-major `out`
// (3 * width * height bytes); `argb` and `planes` hold one strip.
void peerPass(const std::uint8_t* src, Size s, int stripRows, const ToPlanes& toPlanes,
              std::uint8_t* out, std::uint8_t* argb, std::uint8_t* planes) {
    const std::size_t n = std::size_t(s.width) * s.height;
    const std::size_t stripPixels = std::size_t(s.width) * std::min(stripRows, s.height);
    for (int y0 = 0; y0 < s.height; y0 += stripRows) {
        const int rows = std::min(stripRows, s.height - y0);
        toPlanes(src, y0, rows, argb, planes, planes + stripPixels, planes + 2 * stripPixels);
        for (int c = 0; c < 3; ++c)
            libyuv::TransposePlane(planes + c * stripPixels, s.width, out + c * n + y0, s.height,
                                   s.width, rows);
    }
}

// Whether the peer's pass over `src` gives our planes (within the job's
// differences): an empty string, or what differs. Checked once for each
// job, size and strip height, outside the timed loop.
std::string differences(const Job& job, Size s, const std::vector<std::uint8_t>& src, int stripRows,
                        const ToPlanes& toPlanes) {
    IFrame* frame = frameFactory(job.code, s.width, s.height);
    if (frame == nullptr) return "no frame for this code";
    frame->addRef();
    std::string found;
    const std::size_t n = std::size_t(s.width) * s.height;
    if (frame->getDataSize() != src.size()) {
        found = "raw sizes differ";
    } else {
        frame->copyDataIn(src.data());
        qfk_bench::MallocAllocator allocator;
        qovaframekit::FrameDims dims{};
        qovaframekit::FrameDims* dimsPointer = &dims;
        void* result = nullptr;
        const int* type = job.dataType < 0 ? nullptr : &job.dataType;
        frame->getReturnedData(&result, &dimsPointer, cs::CS_RGB, type, 0, &allocator);
        const std::size_t rows = std::size_t(std::min(stripRows, s.height));
        std::vector<std::uint8_t> out(3 * n), argb(4 * s.width * rows), planes(3 * s.width * rows);
        peerPass(src.data(), s, stripRows, toPlanes, out.data(), argb.data(), planes.data());
        const auto* mine = static_cast<const std::uint8_t*>(result);
        for (std::size_t i = 0; i < 3 * n && found.empty() && mine != nullptr; ++i) {
            const int theirs = out[i] & job.keep[i / n];
            if (std::abs(theirs - int{mine[i]}) > job.tolerance)
                found = "plane " + std::to_string(i / n) + " sample " + std::to_string(i % n) +
                        ": peer " + std::to_string(theirs) + ", ours " + std::to_string(mine[i]);
        }
        if (mine == nullptr) found = "no delivery";
        allocator.deallocate(result);
    }
    frame->release();
    return found;
}

void peer(benchmark::State& state, const Job& job, Size s, int stripRows) {
    const std::size_t n = std::size_t(s.width) * s.height;
    const auto src = randomBytes(static_cast<std::size_t>(job.bytesPerPixel * double(n)));
    const ToPlanes toPlanes = job.toPlanes(s);
    static std::map<std::string, std::string> checked;
    const std::string key = std::string(job.name) + std::to_string(s.width) + "x" +
                            std::to_string(s.height) + "/" + std::to_string(stripRows);
    if (checked.count(key) == 0) checked[key] = differences(job, s, src, stripRows, toPlanes);
    if (!checked[key].empty()) {
        state.SkipWithError(("not the same job: " + checked[key]).c_str());
        return;
    }
    const std::size_t stripPixels = std::size_t(s.width) * std::min(stripRows, s.height);
    for (auto _ : state) {
        auto* out = static_cast<std::uint8_t*>(std::malloc(3 * n));
        auto* argb = static_cast<std::uint8_t*>(std::malloc(4 * stripPixels));
        auto* planes = static_cast<std::uint8_t*>(std::malloc(3 * stripPixels));
        peerPass(src.data(), s, stripRows, toPlanes, out, argb, planes);
        std::free(planes);
        std::free(argb);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        std::free(out);
    }
}

// A packed layout libyuv converts with `convert(src, stride, argb, stride,
// width, rows)`.
std::function<ToPlanes(Size)> packed(int (*convert)(const std::uint8_t*, int, std::uint8_t*, int,
                                                    int, int),
                                     int pixelBytes) {
    return [=](Size s) -> ToPlanes {
        return [=](const std::uint8_t* src, int y0, int rows, std::uint8_t* argb, std::uint8_t* r,
                   std::uint8_t* g, std::uint8_t* b) {
            const int stride = pixelBytes * s.width;
            convert(src + std::size_t(y0) * stride, stride, argb, 4 * s.width, s.width, rows);
            splitArgb(argb, s.width, rows, r, g, b);
        };
    };
}

// NV12: the Cb Cr pairs follow the luma plane.
ToPlanes nv12(Size s) {
    return [=](const std::uint8_t* src, int y0, int rows, std::uint8_t* argb, std::uint8_t* r,
               std::uint8_t* g, std::uint8_t* b) {
        const std::size_t w = std::size_t(s.width);
        const std::uint8_t* chroma = src + w * s.height + (y0 / 2) * w;
        libyuv::NV12ToARGB(src + y0 * w, s.width, chroma, s.width, argb, 4 * s.width, s.width,
                           rows);
        splitArgb(argb, s.width, rows, r, g, b);
    };
}

// I420 stores the Cb plane first, YV12 the Cr plane.
ToPlanes planar420(Size s, bool crFirst) {
    return [=](const std::uint8_t* src, int y0, int rows, std::uint8_t* argb, std::uint8_t* r,
               std::uint8_t* g, std::uint8_t* b) {
        const std::size_t w = std::size_t(s.width);
        const std::size_t luma = w * s.height;
        const std::uint8_t* first = src + luma + (y0 / 2) * (w / 2);
        const std::uint8_t* second = first + luma / 4;
        const std::uint8_t* cb = crFirst ? second : first;
        const std::uint8_t* cr = crFirst ? first : second;
        libyuv::I420ToARGB(src + y0 * w, s.width, cb, s.width / 2, cr, s.width / 2, argb,
                           4 * s.width, s.width, rows);
        splitArgb(argb, s.width, rows, r, g, b);
    };
}

// B, G, R bytes: split straight away.
ToPlanes bgr8(Size s) {
    return [=](const std::uint8_t* src, int y0, int rows, std::uint8_t*, std::uint8_t* r,
               std::uint8_t* g, std::uint8_t* b) {
        libyuv::SplitRGBPlane(src + std::size_t(y0) * 3 * s.width, 3 * s.width, b, s.width, g,
                              s.width, r, s.width, s.width, rows);
    };
}

// B, G, R, X bytes are libyuv's ARGB already.
ToPlanes bgrx8(Size s) {
    return [=](const std::uint8_t* src, int y0, int rows, std::uint8_t*, std::uint8_t* r,
               std::uint8_t* g, std::uint8_t* b) {
        splitArgb(src + std::size_t(y0) * 4 * s.width, s.width, rows, r, g, b);
    };
}

void registerJob(const Job& job) {
    for (const Size size : sizes) {
        const std::string dims = std::to_string(size.width) + "x" + std::to_string(size.height);
        const std::string name = std::string("Cmp/") + job.name + "_job/";
        benchmark::RegisterBenchmark((name + "ours/" + dims).c_str(),
                                     [=](benchmark::State& state) {
                                         qfk_bench::deliverEachPass(state, job.code, size,
                                                                    cs::CS_RGB, job.dataType);
                                     })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((name + "peer/" + dims).c_str(),
                                     [=](benchmark::State& state) {
                                         peer(state, job, size, kStripRows);
                                         finish(state, size);
                                     })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((name + "peer_frame/" + dims).c_str(),
                                     [=](benchmark::State& state) {
                                         peer(state, job, size, size.height);
                                         finish(state, size);
                                     })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
}

[[maybe_unused]] const bool registered = [] {
    const int u8 = qovaframekit::DT_UINT8;
    const int native = -1;
    // No NV21 row: no frame code here stores Cr Cb pairs.
    const Job jobs[] = {
        {"yuyv", ft::YUVPACKED_YUYV, u8, 2, packed(libyuv::YUY2ToARGB, 2), 2},
        {"uyvy", ft::YUVPACKED_UYVY, u8, 2, packed(libyuv::UYVYToARGB, 2), 2},
        {"nv12", ft::YUVHYBRID_NV12, u8, 1.5, nv12, 2},
        {"i420", ft::YUVPLANAR_I420, u8, 1.5, [](Size s) { return planar420(s, false); }, 2},
        {"yv12", ft::YUVPLANAR_YV12, u8, 1.5, [](Size s) { return planar420(s, true); }, 2},
        {"bgr8", ft::RGB24_BGR8, native, 3, bgr8},
        {"bgrx8", ft::RGB24_BGRX8, native, 4, bgrx8},
        {"rgb565",
         ft::RGB16_565,
         native,
         2,
         packed(libyuv::RGB565ToARGB, 2),
         0,
         {0xF8, 0xFC, 0xF8}},
        {"rgb555",
         ft::RGB16_555,
         native,
         2,
         packed(libyuv::ARGB1555ToARGB, 2),
         0,
         {0xF8, 0xF8, 0xF8}},
    };
    for (const Job& job : jobs) registerJob(job);
    return true;
}();

}  // namespace
