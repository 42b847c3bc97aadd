// Side by side: getReturnedData against OpenCV and libyuv doing the same
// user-level job (a camera frame in, column-major planes out), at 640 x 480,
// 1920 x 1080 and 4096 x 3000. Names are Cmp/<job>/<side>/<width>x<height>,
// side "ours", "ours_scalar" (the plain kernels forced) or "peer";
// bench/compare runs them and prints the table. Every output buffer comes
// from malloc and goes back to free inside the timed loop, on both sides
// (bench_main pins glibc's thresholds so passes reuse memory malloc holds).
// Peers run single-threaded; the demosaic keeps its own four tasks. At
// 4096 x 3000 every row also runs with delivery split over 1, 2, 4 and 8
// tasks (side "tasks<n>"), and the rows whose peer is OpenCV run it on
// all cores as well (side "peer_mt", OpenCV's own default).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "compare_rows.h"
#include "platform/simd.h"
#include "qovaframekit/delivery.h"
#include "qovaframekit/dib.h"
#include "qovaframekit/frame.h"
#include "qovaframekit/frame_types.h"

#ifdef QFK_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef QFK_BENCH_LIBYUV
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/rotate.h>
// Exported by libyuv but not declared in the headers of this release.
namespace libyuv {
// C linkage carries no parameter types, so the linker will not notice if this declaration differs
// from the library's function. Both strides count 16-bit samples, not bytes.
extern "C" void TransposePlane_16(const uint16_t* src, int src_stride, uint16_t* dst,
                                  int dst_stride, int width, int height);
}
#endif

namespace {

namespace ft = qovaframekit::frametypes;
namespace cs = qovaframekit::colorspaces;

using qfk_bench::MallocAllocator;
using qfk_bench::randomBytes;

#if defined(QFK_BENCH_OPENCV) || defined(QFK_BENCH_LIBYUV)
// 16-bit samples with `bits` significant bits (only the peers' rows use them).
std::vector<std::uint16_t> randomSamples(std::size_t count, int bits) {
    std::mt19937 engine(7);
    std::vector<std::uint16_t> samples(count);
    // 12 bits give 4095 and 16 bits give 65535, the full range of the storage type.
    const std::uint32_t mask = (1u << bits) - 1;
    for (auto& s : samples) s = static_cast<std::uint16_t>(engine() & mask);
    return samples;
}
#endif

using qfk_bench::Size;
// A reference to the array, not a pointer, so std::begin and std::end still know its length.
constexpr auto& sizes = qfk_bench::compareSizes;
// Power-of-two widths, whose rows all map to the same cache sets in a
// column walk, for the transposes.
constexpr Size powerOfTwoSizes[] = {{1024, 768}, {2048, 1536}};

// What the OpenCV peers hand cv::setNumThreads: 1, or -1 (its default, all
// cores) for the peer_mt rows.
int peerThreads = 1;

using qfk_bench::deliverEachPass;
using qfk_bench::finish;

using PeerBody = std::function<void(benchmark::State&, Size)>;

// Registers one job at each size: our delivery, then the scalar and peer variants if asked for,
// then the threaded variants at the largest size. colorSpace and dataType are handed to the
// delivery unchanged. openCvPeer must be set only for peers that read peerThreads, since otherwise
// the peer_mt row would repeat the peer row.
void registerRow(const std::string& job, ft::FRAMETYPE code, int colorSpace, int dataType,
                 PeerBody peer, bool withScalar = false, bool powersOfTwo = false,
                 bool openCvPeer = false) {
    std::vector<Size> all(std::begin(sizes), std::end(sizes));
    if (powersOfTwo) all.insert(all.end(), std::begin(powerOfTwoSizes), std::end(powerOfTwoSizes));
    for (const Size size : all) {
        const std::string dims = std::to_string(size.width) + "x" + std::to_string(size.height);
        // The lambdas capture by value because they run long after this function has returned and
        // its loop variables are gone.
        benchmark::RegisterBenchmark(("Cmp/" + job + "/ours/" + dims).c_str(),
                                     [=](benchmark::State& state) {
                                         deliverEachPass(state, code, size, colorSpace, dataType,
                                                         false);
                                     })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        if (withScalar)
            benchmark::RegisterBenchmark(("Cmp/" + job + "/ours_scalar/" + dims).c_str(),
                                         [=](benchmark::State& state) {
                                             deliverEachPass(state, code, size, colorSpace,
                                                             dataType, true);
                                         })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        // An empty PeerBody tests false, so a build without the peer's library registers no peer
        // row and keeps our own.
        if (peer)
            benchmark::RegisterBenchmark(("Cmp/" + job + "/peer/" + dims).c_str(),
                                         [=](benchmark::State& state) {
                                             // The peer body holds only setup and the timed loop;
                                             // finish runs after it, so peers need no reporting
                                             // code of their own.
                                             peer(state, size);
                                             finish(state, size);
                                         })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        // Only sizes of at least 12,288,000 pixels go on to the threaded rows. The largest
        // power-of-two size, 2048 x 1536, has 3,145,728 and stops here.
        if (size.width * size.height < 4096 * 3000) continue;
        for (int tasks : {1, 2, 4, 8})
            benchmark::RegisterBenchmark(
                ("Cmp/" + job + "/tasks" + std::to_string(tasks) + "/" + dims).c_str(),
                [=](benchmark::State& state) {
                    deliverEachPass(state, code, size, colorSpace, dataType, false, tasks);
                })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        if (peer && openCvPeer)
            benchmark::RegisterBenchmark(("Cmp/" + job + "/peer_mt/" + dims).c_str(),
                                         [=](benchmark::State& state) {
                                             // Must be set before the call, since the peer reads
                                             // it once at its start to configure OpenCV. It is put
                                             // back to 1 afterwards so a later single-threaded
                                             // peer row does not run on all cores. This global
                                             // works because the benchmark body runs on one thread
                                             // at a time.
                                             peerThreads = -1;
                                             peer(state, size);
                                             peerThreads = 1;
                                             finish(state, size);
                                         })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
    }
}

#ifdef QFK_BENCH_LIBYUV
// The result has `width` rows of `height` samples, so the output stride is the image height. At
// 640 x 480 the source stride is 640 and the destination stride 480.
void peerTranspose8(benchmark::State& state, Size s) {
    const auto src = randomBytes(std::size_t(s.width) * s.height);
    for (auto _ : state) {
        auto* out = static_cast<std::uint8_t*>(std::malloc(src.size()));
        libyuv::TransposePlane(src.data(), s.width, out, s.height, s.width, s.height);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        std::free(out);
    }
}

void peerTranspose16(benchmark::State& state, Size s) {
    const auto src = randomSamples(std::size_t(s.width) * s.height, 16);
    for (auto _ : state) {
        // malloc wants bytes, hence the doubling, while the strides in the call below stay in
        // samples.
        auto* out = static_cast<std::uint16_t*>(std::malloc(src.size() * 2));
        libyuv::TransposePlane_16(src.data(), s.width, out, s.height, s.width, s.height);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        std::free(out);
    }
}

// The row-major ARGB conversions, which do less than a column-major
// delivery: no transpose, one interleaved output.
template <typename Convert>
void peerToArgb(benchmark::State& state, Size s, std::size_t rawBytes, Convert convert) {
    // rawBytes must cover all that `convert` reads, chroma planes included, because the callback
    // receives only the start of the buffer.
    const auto src = randomBytes(rawBytes);
    for (auto _ : state) {
        // Four bytes per pixel, 1,228,800 at 640 x 480, against the three per pixel of a delivery
        // into planes.
        auto* out = static_cast<std::uint8_t*>(std::malloc(std::size_t(s.width) * s.height * 4));
        convert(src.data(), out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        std::free(out);
    }
}

void peerYuyv(benchmark::State& state, Size s) {
    peerToArgb(state, s, std::size_t(s.width) * s.height * 2,
               [s](const std::uint8_t* in, std::uint8_t* out) {
                   // Both strides are in bytes: two per packed pixel in and four per ARGB pixel
                   // out, so 1280 and 2560 for a 640-pixel row.
                   libyuv::YUY2ToARGB(in, 2 * s.width, out, 4 * s.width, s.width, s.height);
               });
}
void peerNv12(benchmark::State& state, Size s) {
    peerToArgb(state, s, std::size_t(s.width) * s.height * 3 / 2,
               [s](const std::uint8_t* in, std::uint8_t* out) {
                   // The interleaved chroma follows the luma directly. It has half the rows but
                   // the same row length in bytes, so its stride is the full width. At 640 x 480
                   // it starts at byte 307,200 of 460,800.
                   libyuv::NV12ToARGB(in, s.width, in + std::size_t(s.width) * s.height, s.width,
                                      out, 4 * s.width, s.width, s.height);
               });
}
void peerI420(benchmark::State& state, Size s) {
    peerToArgb(state, s, std::size_t(s.width) * s.height * 3 / 2,
               [s](const std::uint8_t* in, std::uint8_t* out) {
                   const std::size_t luma = std::size_t(s.width) * s.height;
                   // Two quarter-size chroma planes follow the luma. At 640 x 480 they start at
                   // bytes 307,200 and 384,000, with a stride of 320. The halving and quartering
                   // are exact only for even widths and heights.
                   libyuv::I420ToARGB(in, s.width, in + luma, s.width / 2, in + luma + luma / 4,
                                      s.width / 2, out, 4 * s.width, s.width, s.height);
               });
}

// A plain unpack of the packed 12-bit pairs (3 bytes: p0 = b0 << 4 | low
// nibble of b1, p1 = b2 << 4 | high nibble of b1) into row-major 16-bit
// samples, then the 16-bit transpose.
void peerPacked12(benchmark::State& state, Size s) {
    const std::size_t n = std::size_t(s.width) * s.height;
    const auto src = randomBytes(n * 3 / 2);
    for (auto _ : state) {
        // The intermediate rows are allocated and freed within the pass, so the two-step route
        // pays for its extra buffer in the measured time.
        auto* rows = static_cast<std::uint16_t*>(std::malloc(n * 2));
        const std::uint8_t* in = src.data();
        // Each step turns 3 bytes into 2 samples: AB CD EF in hex becomes ABD and EFC. The loop
        // handles whole pairs only, so the pixel count must be even for each entry of `rows` to be
        // set before the transpose reads it.
        for (std::size_t i = 0; i + 1 < n; i += 2, in += 3) {
            rows[i] = static_cast<std::uint16_t>(in[0] << 4 | (in[1] & 0x0F));
            rows[i + 1] = static_cast<std::uint16_t>(in[2] << 4 | in[1] >> 4);
        }
        auto* out = static_cast<std::uint16_t*>(std::malloc(n * 2));
        libyuv::TransposePlane_16(rows, s.width, out, s.height, s.width, s.height);
        std::free(rows);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        std::free(out);
    }
}
#endif

#ifdef QFK_BENCH_OPENCV
// Transposed (width rows of height pixels) then split into planes of the
// caller's memory; the fourth channel of a 4-byte layout goes to a scratch
// plane.
void transposeSplit(const cv::Mat& image, std::uint8_t* out, std::size_t planeBytes,
                    std::uint8_t* scratch) {
    // A fresh Mat on each call, so its allocation is part of the timed work.
    cv::Mat transposed;
    cv::transpose(image, transposed);
    const int depth = image.depth();
    cv::Mat planes[4];
    // Each plane header wraps the caller's memory with rows and columns swapped and the depth of
    // the image. cv::split keeps a destination whose size and type already match, so it writes
    // straight into `out`; with a mismatch it would allocate its own memory and leave `out`
    // untouched. planeBytes is in bytes, so 16-bit callers pass twice the pixel count.
    for (int c = 0; c < image.channels(); ++c)
        planes[c] = cv::Mat(image.cols, image.rows, CV_MAKETYPE(depth, 1),
                            c < 3 ? out + c * planeBytes : scratch);
    cv::split(transposed, planes);
}

void peerBgr(benchmark::State& state, Size s, int channels) {
    cv::setNumThreads(peerThreads);
    const auto src = randomBytes(std::size_t(s.width) * s.height * channels);
    // The Mat constructor takes a non-const pointer, hence the cast; the image is only read from.
    // The Mat does not own the bytes, so `src` must outlive it.
    const cv::Mat image(s.height, s.width, CV_8UC(channels), const_cast<std::uint8_t*>(src.data()));
    const std::size_t plane = std::size_t(s.width) * s.height;
    for (auto _ : state) {
        auto* out = static_cast<std::uint8_t*>(std::malloc(3 * plane));
        // Only a 4-channel image needs the scratch plane. With 3 channels the pointer stays null,
        // transposeSplit does not use it, and freeing null does nothing.
        auto* scratch = channels == 4 ? static_cast<std::uint8_t*>(std::malloc(plane)) : nullptr;
        transposeSplit(image, out, plane, scratch);
        std::free(scratch);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        std::free(out);
    }
}

// cv::transpose of one plane of `cvType` samples into malloc'd memory.
void peerCvTranspose(benchmark::State& state, Size s, int cvType) {
    cv::setNumThreads(peerThreads);
    // CV_ELEM_SIZE gives the bytes of one element, 4 for CV_32FC1 and 8 for CV_64FC1, so a 640 x
    // 480 single image takes 1,228,800 bytes.
    const std::size_t bytes = std::size_t(s.width) * s.height * CV_ELEM_SIZE(cvType);
    // Random bytes can form NaNs or infinities when viewed as floating point. That does not matter
    // here, because a transpose moves elements without doing arithmetic on them.
    const auto src = randomBytes(bytes);
    const cv::Mat image(s.height, s.width, cvType, const_cast<std::uint8_t*>(src.data()));
    for (auto _ : state) {
        void* out = std::malloc(bytes);
        // Already has the size and type that cv::transpose will ask for, so the result lands in
        // `out` and no other buffer is allocated.
        cv::Mat transposed(s.width, s.height, cvType, out);
        cv::transpose(image, transposed);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        std::free(out);
    }
}

// 16-bit R, G, B pixels (6 bytes) transposed and split into three planes.
void peerRgb48(benchmark::State& state, Size s) {
    cv::setNumThreads(peerThreads);
    const std::size_t n = std::size_t(s.width) * s.height;
    const auto src = randomBytes(n * 6);
    const cv::Mat image(s.height, s.width, CV_16UC3, const_cast<std::uint8_t*>(src.data()));
    for (auto _ : state) {
        auto* out = static_cast<std::uint8_t*>(std::malloc(3 * n * 2));
        // The plane size is in bytes, two per sample. A 3-channel image never reaches the scratch
        // argument, so null is fine.
        transposeSplit(image, out, n * 2, nullptr);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        std::free(out);
    }
}

// Depths above 8 bits use 16-bit samples masked to `bits`, and others use plain bytes. sampleBytes
// then scales both the output allocation and the plane offsets.
void peerBayer(benchmark::State& state, Size s, int bits) {
    cv::setNumThreads(peerThreads);
    const std::size_t n = std::size_t(s.width) * s.height;
    const int sampleBytes = bits > 8 ? 2 : 1;
    std::vector<std::uint8_t> src;
    if (bits > 8) {
        const auto samples = randomSamples(n, bits);
        src.resize(n * 2);
        // The samples are copied into a byte vector so that both depths share one buffer type and
        // one Mat construction below.
        std::memcpy(src.data(), samples.data(), n * 2);
    } else {
        src = randomBytes(n);
    }
    const cv::Mat mosaic(s.height, s.width, bits > 8 ? CV_16UC1 : CV_8UC1, src.data());
    for (auto _ : state) {
        auto* out = static_cast<std::uint8_t*>(std::malloc(3 * n * sampleBytes));
        // Declared inside the loop, so cvtColor has to allocate the interleaved picture on each
        // pass. That cost, like the transpose and split after it, belongs to this peer's time.
        cv::Mat rgb;
        cv::cvtColor(mosaic, rgb, cv::COLOR_BayerRG2RGB);
        transposeSplit(rgb, out, n * sampleBytes, nullptr);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        std::free(out);
    }
}
#endif

#if defined(QFK_BENCH_OPENCV) && defined(QFK_BENCH_LIBYUV)
using PackedToArgb = int (*)(const uint8_t*, int, uint8_t*, int, int, int);

// The whole frame of `wordBytes`-byte packed pixels to ARGB with libyuv,
// the row-major conversion alone.
PeerBody peerPackedToArgb(PackedToArgb convert, int wordBytes) {
    // Captures by value because the returned body is stored at registration and called later,
    // after the parameters of this function are gone.
    return [=](benchmark::State& state, Size s) {
        peerToArgb(state, s, std::size_t(s.width) * s.height * wordBytes,
                   [=](const std::uint8_t* in, std::uint8_t* out) {
                       convert(in, wordBytes * s.width, out, 4 * s.width, s.width, s.height);
                   });
    };
}

// The same job as a delivery: libyuv to ARGB, then transpose and split
// into three column-major planes (alpha to a scratch plane).
PeerBody peerPackedJob(PackedToArgb convert, int wordBytes) {
    return [=](benchmark::State& state, Size s) {
        // Affects only the transpose and split; the libyuv conversion is a direct call that does
        // not consult OpenCV's thread setting.
        cv::setNumThreads(peerThreads);
        const std::size_t n = std::size_t(s.width) * s.height;
        const auto src = randomBytes(n * wordBytes);
        for (auto _ : state) {
            auto* argb = static_cast<std::uint8_t*>(std::malloc(n * 4));
            convert(src.data(), wordBytes * s.width, argb, 4 * s.width, s.width, s.height);
            auto* out = static_cast<std::uint8_t*>(std::malloc(3 * n));
            auto* scratch = static_cast<std::uint8_t*>(std::malloc(n));
            // The temporary Mat only wraps `argb`, so that buffer can be freed as soon as
            // transposeSplit returns, but not before. Four channels make the scratch plane
            // necessary here.
            transposeSplit(cv::Mat(s.height, s.width, CV_8UC4, argb), out, n, scratch);
            std::free(scratch);
            std::free(argb);
            benchmark::DoNotOptimize(out);
            benchmark::ClobberMemory();
            std::free(out);
        }
    };
}

// Transposes while the samples are still small integers, then widens and scales them in a second
// pass, so the transpose moves 1 or 2 bytes per sample, not 4 or 8.
void peerToFloating(benchmark::State& state, Size s, int bits, int cvType) {
    cv::setNumThreads(peerThreads);
    const std::size_t n = std::size_t(s.width) * s.height;
    // Divides by 2^bits, not by the largest sample, so results stay below 1: 255 becomes
    // 0.99609375 at 8 bits, and 4095 becomes about 0.99976 at 12.
    const double scale = 1.0 / static_cast<double>(1 << bits);
    const int outBytes = CV_ELEM_SIZE(cvType);
    const auto src8 = randomBytes(n);
    const auto src16 = randomSamples(n, bits);
    for (auto _ : state) {
        void* transposed = std::malloc(n * (bits > 8 ? 2 : 1));
        if (bits > 8) {
            libyuv::TransposePlane_16(src16.data(), s.width,
                                      static_cast<std::uint16_t*>(transposed), s.height, s.width,
                                      s.height);
        } else {
            libyuv::TransposePlane(src8.data(), s.width, static_cast<std::uint8_t*>(transposed),
                                   s.height, s.width, s.height);
        }
        void* out = std::malloc(n * outBytes);
        // The data is transposed by now, so the Mat has `width` rows of `height` columns.
        const cv::Mat in(s.width, s.height, bits > 8 ? CV_16UC1 : CV_8UC1, transposed);
        cv::Mat result(s.width, s.height, cvType, out);
        // `result` already has the requested size and type, so convertTo fills `out` in place.
        in.convertTo(result, cvType, scale);
        std::free(transposed);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        std::free(out);
    }
}
#endif

// ---------------------------------------------------------------------------
// Previews: writeDIB into a buffer of getDIBSize bytes, against the peer
// writing the same picture, bottom row first, into a buffer of the same
// size (rows padded to 4 bytes). Both buffers are made once, outside the
// timed loop. Names are Cmp/dib_<job>/<side>/<width>x<height>.

std::size_t dibStride(int width, int bitCount) {
    // Rounds the row up to a multiple of 4 bytes. At 24 bits, 640 pixels take 1920 bytes and stay
    // so, while 641 take 1923 and become 1924.
    return (std::size_t(width) * bitCount / 8 + 3) & ~std::size_t{3};
}

void oursDib(benchmark::State& state, ft::FRAMETYPE code, int bits, Size size, bool scalar) {
    IFrame* frame = frameFactory(code, size.width, size.height);
    if (frame == nullptr) {
        state.SkipWithError("no frame for this code");
        return;
    }
    // Taken only after the null check, and paired with the release below, so the early return has
    // no reference to give back.
    frame->addRef();
    auto raw = randomBytes(frame->getDataSize());
    // 16-bit little-endian samples of `bits` bits (the preview refuses any
    // above them).
    if (bits > 8)
        for (std::size_t i = 1; i < raw.size(); i += 2)
            raw[i] = static_cast<std::uint8_t>(raw[i] & ((1u << (bits - 8)) - 1));
    // Must follow the masking above. For 12 bits that mask is 0x0F on each odd byte, the high half
    // of a little-endian sample, which limits samples to 4095.
    frame->copyDataIn(raw.data());
    std::vector<unsigned char> pixels(static_cast<std::size_t>(frame->getDIBSize()));
    qovaframekit::BitmapInfoHeader header{};
    // The switch is not tied to this frame, so it has to be cleared after the loop; left on, it
    // would make later rows measure the scalar kernels.
    qovaframekit::simd::forceScalar(scalar);
    for (auto _ : state) {
        frame->writeDIB(&header, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    qovaframekit::simd::forceScalar(false);
    frame->release();
    finish(state, size);
}

// The peer's side: `row(k, out)` writes DIB row k (image row height-1-k)
// from `src`, for every row, each pass.
template <typename Row>
void peerDibRows(benchmark::State& state, Size s, std::size_t rawBytes, int bitCount, Row row) {
    const auto src = randomBytes(rawBytes);
    const std::size_t stride = dibStride(s.width, bitCount);
    std::vector<std::uint8_t> pixels(stride * s.height);
    for (auto _ : state) {
        // k is the row in the output and the value passed to `row` is the image row. At height
        // 480, k = 0 takes image row 479 and k = 479 takes row 0, so the output is written front
        // to back while the source is read from its last row upwards.
        for (int k = 0; k < s.height; ++k)
            row(src.data(), s.height - 1 - k, pixels.data() + k * stride);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

// Row-flipped memcpy of `pixelBytes`-byte pixels.
void peerDibCopy(benchmark::State& state, Size s, int pixelBytes) {
    // The source rows are tightly packed, so their length is not the padded output stride. Each
    // copy moves only rowBytes and leaves any padding as it was.
    const std::size_t rowBytes = std::size_t(s.width) * pixelBytes;
    peerDibRows(state, s, rowBytes * s.height, 8 * pixelBytes,
                [rowBytes](const std::uint8_t* src, int image, std::uint8_t* out) {
                    std::memcpy(out, src + image * rowBytes, rowBytes);
                });
}

#ifdef QFK_BENCH_LIBYUV
// One image row to ARGB with `toArgb(src, imageRow, argbRow)`, then to the
// DIB row with `fromArgb(argbRow, out, width)`.
template <typename ToArgb, typename FromArgb>
void peerDibViaArgb(benchmark::State& state, Size s, std::size_t rawBytes, int bitCount,
                    ToArgb toArgb, FromArgb fromArgb) {
    // Holds a single row and is reused for the whole image, so the intermediate stays small and no
    // allocation falls inside the timed loop.
    std::vector<std::uint8_t> argb(std::size_t(s.width) * 4);
    peerDibRows(state, s, rawBytes, bitCount,
                [&](const std::uint8_t* src, int image, std::uint8_t* out) {
                    toArgb(src, image, argb.data());
                    fromArgb(argb.data(), out, s.width);
                });
}

// With a height of 1 there is no second row to step to, so both strides can be 0.
void toRgb24(const std::uint8_t* argb, std::uint8_t* out, int width) {
    libyuv::ARGBToRGB24(argb, 0, out, 0, width, 1);
}
void to1555(const std::uint8_t* argb, std::uint8_t* out, int width) {
    libyuv::ARGBToARGB1555(argb, 0, out, 0, width, 1);
}

// bitCount decides two things: the padded row length of the output and the last step, RGB24 for 24
// and ARGB1555 for anything else. Callers must therefore pass only 24 or 16.
PeerBody peerDibPacked(int (*convert)(const uint8_t*, int, uint8_t*, int, int, int),
                       int srcBytesPerPixel, int bitCount) {
    return [=](benchmark::State& state, Size s) {
        const std::size_t rowBytes = std::size_t(s.width) * srcBytesPerPixel;
        peerDibViaArgb(
            state, s, rowBytes * s.height, bitCount,
            [=](const std::uint8_t* src, int image, std::uint8_t* argb) {
                // Finds the row by offset and converts just that one, since the order of rows is
                // set by peerDibRows and not by libyuv.
                convert(src + image * rowBytes, 0, argb, 0, s.width, 1);
            },
            bitCount == 24 ? toRgb24 : to1555);
    };
}

void peerDibNv12(benchmark::State& state, Size s) {
    const std::size_t luma = std::size_t(s.width) * s.height;
    peerDibViaArgb(
        state, s, luma * 3 / 2, 24,
        [s, luma](const std::uint8_t* src, int image, std::uint8_t* argb) {
            // Two image rows share one chroma row, hence image / 2: rows 478 and 479 both read
            // chroma row 239. The chroma row length equals the width, because each pair of bytes
            // serves two pixels.
            libyuv::NV12ToARGB(src + std::size_t(image) * s.width, 0,
                               src + luma + std::size_t(image / 2) * s.width, 0, argb, 0, s.width,
                               1);
        },
        toRgb24);
}

void peerDibI420(benchmark::State& state, Size s) {
    const std::size_t luma = std::size_t(s.width) * s.height;
    peerDibViaArgb(
        state, s, luma * 3 / 2, 24,
        [s, luma](const std::uint8_t* src, int image, std::uint8_t* argb) {
            // The same offset applies in both chroma planes. For image row 479 of a 640 x 480
            // frame it is 239 * 320 = 76,480, the start of the last row of a 76,800-byte plane.
            const std::size_t chroma = std::size_t(image / 2) * (s.width / 2);
            libyuv::I420ToARGB(src + std::size_t(image) * s.width, 0, src + luma + chroma, 0,
                               src + luma + luma / 4 + chroma, 0, argb, 0, s.width, 1);
        },
        toRgb24);
}
#endif

#ifdef QFK_BENCH_OPENCV
// The bilinear demosaic straight into the DIB rows (top row first: the
// peer has no bottom-up output, and the order costs nothing); 12-bit
// samples go through a 16-bit picture and a scaling to 8 bits.
void peerDibBayer(benchmark::State& state, Size s, int bits) {
    // Fixed at 1 because previews have no peer_mt row. It still has to be set, since OpenCV's
    // thread count is process-wide and an earlier benchmark may have raised it.
    cv::setNumThreads(1);
    const std::size_t n = std::size_t(s.width) * s.height;
    std::vector<std::uint8_t> src;
    if (bits > 8) {
        const auto samples = randomSamples(n, bits);
        src.resize(n * 2);
        std::memcpy(src.data(), samples.data(), n * 2);
    } else {
        src = randomBytes(n);
    }
    const cv::Mat mosaic(s.height, s.width, bits > 8 ? CV_16UC1 : CV_8UC1, src.data());
    const std::size_t stride = dibStride(s.width, 24);
    std::vector<std::uint8_t> pixels(stride * s.height);
    // Wraps `pixels` with the padded stride, so OpenCV steps over the padding at the end of each
    // row.
    cv::Mat dib(s.height, s.width, CV_8UC3, pixels.data(), stride);
    // Kept outside the loop so the 16-bit picture is allocated on the first pass and reused from
    // then on, in line with the preview buffers being made once.
    cv::Mat wide;
    for (auto _ : state) {
        if (bits > 8) {
            cv::cvtColor(mosaic, wide, cv::COLOR_BayerRG2BGR);
            // For 12-bit samples the scale is 1/16. The top value, 4095, gives 255.94, which
            // rounds to 256 and is saturated to 255 rather than wrapping to 0.
            wide.convertTo(dib, CV_8UC3, 1.0 / (1 << (bits - 8)));
        } else {
            cv::cvtColor(mosaic, dib, cv::COLOR_BayerRG2BGR);
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}
#endif

// Previews get our vector and scalar rows at each size, plus a peer row if one is given. `bits`
// goes only to oursDib, for masking the raw samples; a peer must already carry its own depth.
void registerDibRow(const std::string& job, ft::FRAMETYPE code, PeerBody peer, int bits = 8) {
    for (const Size size : sizes) {
        const std::string dims = std::to_string(size.width) + "x" + std::to_string(size.height);
        const std::string name = "Cmp/dib_" + job + "/";
        benchmark::RegisterBenchmark(
            (name + "ours/" + dims).c_str(),
            [=](benchmark::State& state) { oursDib(state, code, bits, size, false); })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(
            (name + "ours_scalar/" + dims).c_str(),
            [=](benchmark::State& state) { oursDib(state, code, bits, size, true); })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        if (peer)
            benchmark::RegisterBenchmark((name + "peer/" + dims).c_str(),
                                         [=](benchmark::State& state) {
                                             peer(state, size);
                                             finish(state, size);
                                         })
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
    }
}

// The lambda runs while this constant is initialized, before main, so the rows exist by the time
// the benchmarks are run. The bool is there only to give the call something to initialize.
[[maybe_unused]] const bool registeredDib = [] {
    // For these layouts the peer's preview is a flipped row copy; the number is the bytes per
    // pixel, which also sets the output's bit count.
    const PeerBody copy1 = [](benchmark::State& st, Size s) { peerDibCopy(st, s, 1); };
    const PeerBody copy2 = [](benchmark::State& st, Size s) { peerDibCopy(st, s, 2); };
    const PeerBody copy3 = [](benchmark::State& st, Size s) { peerDibCopy(st, s, 3); };
    const PeerBody copy4 = [](benchmark::State& st, Size s) { peerDibCopy(st, s, 4); };
#ifdef QFK_BENCH_LIBYUV
    const PeerBody yuyv = peerDibPacked(libyuv::YUY2ToARGB, 2, 24);
    const PeerBody uyvy = peerDibPacked(libyuv::UYVYToARGB, 2, 24);
    const PeerBody nv12 = peerDibNv12, i420 = peerDibI420;
    // These 16-bit layouts are not copied but go through ARGB and end as 16-bit 1555 pixels,
    // whereas the 4-byte AR30 below ends as 24-bit.
    const PeerBody rgb565 = peerDibPacked(libyuv::RGB565ToARGB, 2, 16);
    const PeerBody rgb444 = peerDibPacked(libyuv::ARGB4444ToARGB, 2, 16);
    const PeerBody ar30 = peerDibPacked(libyuv::AR30ToARGB, 4, 24);
#else
    // Empty bodies under the same names let the registrations below compile unchanged in each
    // build; registerDibRow skips the peer row for them.
    const PeerBody yuyv, uyvy, nv12, i420, rgb565, rgb444, ar30;
#endif
#ifdef QFK_BENCH_OPENCV
    const PeerBody bayer8 = [](benchmark::State& st, Size s) { peerDibBayer(st, s, 8); };
    const PeerBody bayer12 = [](benchmark::State& st, Size s) { peerDibBayer(st, s, 12); };
#else
    const PeerBody bayer8, bayer12;
#endif
    registerDibRow("mono8", ft::MONO8_TOPDOWN, copy1);
    registerDibRow("bgr8", ft::RGB24_BGR8, copy3);
    registerDibRow("bgrx8", ft::RGB24_BGRX8, copy4);
    registerDibRow("yuyv", ft::YUVPACKED_YUYV, yuyv);
    registerDibRow("uyvy", ft::YUVPACKED_UYVY, uyvy);
    registerDibRow("nv12", ft::YUVHYBRID_NV12, nv12);
    registerDibRow("i420", ft::YUVPLANAR_I420, i420);
    registerDibRow("bayer8", ft::BAYER8_RGGB, bayer8);
    // The 12 must agree with the depth given to bayer12 above, so that both sides work on samples
    // of the same range.
    registerDibRow("bayer12", ft::BAYER12_RGGB, bayer12, 12);
    registerDibRow("rgb555", ft::RGB16_555, copy2);
    registerDibRow("rgb565", ft::RGB16_565, rgb565);
    registerDibRow("rgb444", ft::RGB16_444, rgb444);
    registerDibRow("x2r10g10b10", ft::RGB16_X2R10G10B10, ar30);
    return true;
}();

// Initialized after registeredDib, as both are in one source file, so the preview rows are
// registered ahead of these.
[[maybe_unused]] const bool registered = [] {
    PeerBody none;
#ifdef QFK_BENCH_LIBYUV
    const PeerBody transpose8 = peerTranspose8, transpose16 = peerTranspose16;
    const PeerBody yuyv = peerYuyv, nv12 = peerNv12, i420 = peerI420, packed12 = peerPacked12;
#else
    const PeerBody transpose8, transpose16, yuyv, nv12, i420, packed12;
#endif
#ifdef QFK_BENCH_OPENCV
    const PeerBody bgr = [](benchmark::State& st, Size s) { peerBgr(st, s, 3); };
    const PeerBody bgrx = [](benchmark::State& st, Size s) { peerBgr(st, s, 4); };
    const PeerBody bayer8 = [](benchmark::State& st, Size s) { peerBayer(st, s, 8); };
    const PeerBody bayer12 = [](benchmark::State& st, Size s) { peerBayer(st, s, 12); };
#else
    const PeerBody bgr, bgrx, bayer8, bayer12;
#endif
#if defined(QFK_BENCH_OPENCV) && defined(QFK_BENCH_LIBYUV)
    // The depth and output type here must match the rows that use them: 8 bits to double for
    // mono8_double, 12 bits to single for mono12_single.
    const PeerBody toDouble = [](benchmark::State& st, Size s) {
        peerToFloating(st, s, 8, CV_64FC1);
    };
    const PeerBody toSingle = [](benchmark::State& st, Size s) {
        peerToFloating(st, s, 12, CV_32FC1);
    };
#else
    const PeerBody toDouble, toSingle;
#endif
#ifdef QFK_BENCH_OPENCV
    const PeerBody single = [](benchmark::State& st, Size s) { peerCvTranspose(st, s, CV_32FC1); };
    const PeerBody doubles = [](benchmark::State& st, Size s) { peerCvTranspose(st, s, CV_64FC1); };
    const PeerBody rgb48 = peerRgb48;
#else
    const PeerBody single, doubles, rgb48;
#endif
#if defined(QFK_BENCH_OPENCV) && defined(QFK_BENCH_LIBYUV)
    // The number is the source bytes per pixel, used for the input size and the row stride. These
    // bodies stop at row-major ARGB; the Job ones below go on to three column-major planes.
    const PeerBody rgb565 = peerPackedToArgb(libyuv::RGB565ToARGB, 2),
                   rgb555 = peerPackedToArgb(libyuv::ARGB1555ToARGB, 2),
                   rgb444 = peerPackedToArgb(libyuv::ARGB4444ToARGB, 2),
                   x2r10 = peerPackedToArgb(libyuv::AR30ToARGB, 4);
    // RGB16_565 and RGB16_555 have their same-job rows in bench_same_job.cpp.
    const PeerBody rgb444Job = peerPackedJob(libyuv::ARGB4444ToARGB, 2),
                   x2r10Job = peerPackedJob(libyuv::AR30ToARGB, 4);
#else
    const PeerBody rgb565, rgb555, rgb444, x2r10, rgb444Job, x2r10Job;
#endif
    // Passed where a row asks for no particular DT_ type; rows that need a conversion name their
    // target instead.
    const int native = -1;
    // The trailing flags are, in order, the scalar row, the power-of-two sizes and the peer_mt
    // row.
    registerRow("mono8", ft::MONO8_TOPDOWN, cs::CS_GRAYSCALE, native, transpose8, true, true);
    registerRow("mono16le", ft::MONO16_LE_TOPDOWN, cs::CS_GRAYSCALE, native, transpose16, true,
                true);
    // The peer is the same transpose as for little-endian data. It moves samples without swapping
    // their bytes, so it does less work than a big-endian delivery.
    registerRow("mono16be", ft::MONO16_BE_TOPDOWN, cs::CS_GRAYSCALE, native, transpose16, true);
    registerRow("bgr8", ft::RGB24_BGR8, cs::CS_RGB, native, bgr, true, false, true);
    registerRow("bgrx8", ft::RGB24_BGRX8, cs::CS_RGB, native, bgrx, true, false, true);
    registerRow("yuyv", ft::YUVPACKED_YUYV, cs::CS_RGB, qovaframekit::DT_UINT8, yuyv, true);
    registerRow("nv12", ft::YUVHYBRID_NV12, cs::CS_RGB, qovaframekit::DT_UINT8, nv12, true);
    registerRow("i420", ft::YUVPLANAR_I420, cs::CS_RGB, qovaframekit::DT_UINT8, i420, true);
    registerRow("bayer8", ft::BAYER8_RGGB, cs::CS_RGB, native, bayer8, true, false, true);
    registerRow("bayer12", ft::BAYER12_RGGB, cs::CS_RGB, native, bayer12, true, false, true);
    // The last flag is set although this peer is only partly OpenCV: in its peer_mt row just the
    // convertTo step can use more cores, while the libyuv transpose stays on one.
    registerRow("mono8_double", ft::MONO8_TOPDOWN, cs::CS_GRAYSCALE, qovaframekit::DT_DOUBLE,
                toDouble, true, false, true);
    registerRow("mono12_single", ft::MONO12_LE_TOPDOWN, cs::CS_GRAYSCALE, qovaframekit::DT_SINGLE,
                toSingle, true, false, true);
    registerRow("packed12", ft::MONO12_PACKED, cs::CS_GRAYSCALE, native, packed12, true);
    registerRow("single", ft::MONO_SINGLE_LE_TOPDOWN, cs::CS_GRAYSCALE, native, single, true, true,
                true);
    registerRow("double", ft::MONO_DOUBLE_LE_TOPDOWN, cs::CS_GRAYSCALE, native, doubles, true, true,
                true);
    // As with mono16be, the peer only transposes and does no byte swap.
    registerRow("single_be", ft::MONO_SINGLE_BE_TOPDOWN, cs::CS_GRAYSCALE, native, single, true);
    registerRow("double_be", ft::MONO_DOUBLE_BE_TOPDOWN, cs::CS_GRAYSCALE, native, doubles, true);
    registerRow("rgb48", ft::RGB24_RGB16_LE, cs::CS_RGB, native, rgb48, true, false, true);
    // RGB16 to planes against the row-major conversion alone, then against
    // the same job done with it.
    registerRow("rgb565", ft::RGB16_565, cs::CS_RGB, native, rgb565, true);
    registerRow("rgb555", ft::RGB16_555, cs::CS_RGB, native, rgb555, true);
    registerRow("rgb444", ft::RGB16_444, cs::CS_RGB, native, rgb444, true);
    registerRow("x2r10", ft::RGB16_X2R10G10B10, cs::CS_RGB, native, x2r10, true);
    // No scalar row here, because the rgb444 row above already registers the same scalar delivery.
    // The last flag is set because the job's transpose and split run in OpenCV.
    registerRow("rgb444_job", ft::RGB16_444, cs::CS_RGB, native, rgb444Job, false, false, true);
    registerRow("x2r10_job", ft::RGB16_X2R10G10B10, cs::CS_RGB, native, x2r10Job, false, false,
                true);
    return true;
}();

}  // namespace
