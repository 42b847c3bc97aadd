// The fast routes of the 8-bit YCbCr to RGB delivery, each forced on the
// same stored lines, so that one can be held against the others:
//   TwoPass    gather Y, Cb, Cr planes, then ycbcrToRgbPlanesFast in place
//              (AVX2; TwoPassSse2: its SSE2 form)
//   RowTiles   row-major 16-row tiles (deliverRgbRowTiles)
//   Tiles420   column tiles of the 4:2:0 lines (deliverRgb420Tiles)
//   Packed     the 4:2:2 packed tiles (deliverRgbPackedPairs)
//
//   taskset -c 8 qfk_bench --benchmark_filter=YuvRoute --benchmark_repetitions=9
//             --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "color/ycbcr_kernels.h"
#include "color/yuv_frames.h"
#include "platform/simd.h"

namespace {

namespace yuv = qovaframekit::yuv;

// Builds one synthetic YCbCr image in memory and times a chosen conversion route from it to R, G
// and B planes. Image owns the stored bytes and describes them twice: as line pointers with
// per-column byte offsets, which the two-pass route gathers from, and as an RgbSource, which the
// tile routes read. BM_YuvRoute builds the image, its source and the output once, then runs the
// selected route in the timed loop. The macro at the end registers the pairs of kind and route
// that are measured.
enum class Kind { Nv12, I420, Yuyv };
// The tile routes are tied to the storage: RowTiles and Tiles420 are registered for the two 4:2:0
// kinds, Packed for Yuyv.
enum class Route { TwoPass, TwoPassSse2, RowTiles, Tiles420, Packed };

// The fixed seed gives equal bytes for equal sizes, so routes over the same kind and size convert
// the same image.
std::vector<std::uint8_t> noise(std::size_t bytes) {
    std::vector<std::uint8_t> raw(bytes);
    std::mt19937 generator(7);
    for (auto& b : raw) b = static_cast<std::uint8_t>(generator() >> 24);
    return raw;
}

// Stored lines of one image of `kind`, with the line tables and column
// maps each route reads.
struct Image {
    Kind kind;
    int width;
    int height;
    std::vector<std::uint8_t> bytes;
    // One pointer per image row, not per stored line: a 4:2:0 chroma line appears twice in a row.
    // Yuyv leaves chroma and cr empty.
    std::vector<const std::uint8_t*> luma, chroma, cr;
    // For each output column, the byte offset of its sample within a stored line.
    std::vector<std::size_t> lumaOffset, cbOffset, crOffset;
    std::size_t lumaBytes = 0, chromaBytes = 0;

    // The line tables point into bytes, so bytes must not be resized after they are filled, and a
    // copied Image would still point into the original. Width and height are expected to be even,
    // since two columns share a chroma sample and 4:2:0 rows share chroma lines in pairs.
    Image(Kind k, int w, int h) : kind(k), width(w), height(h) {
        const auto W = static_cast<std::size_t>(w);
        const auto H = static_cast<std::size_t>(h);
        lumaOffset.resize(W);
        cbOffset.resize(W);
        crOffset.resize(W);
        if (kind == Kind::Yuyv) {
            lumaBytes = chromaBytes = 2 * W;
            bytes = noise(lumaBytes * H);
            for (std::size_t y = 0; y < H; ++y) luma.push_back(bytes.data() + y * lumaBytes);
            for (std::size_t x = 0; x < W; ++x) {
                // Two pixels share four bytes, Y Cb Y Cr. Column 5 reads luma at 10, Cb at 9 and
                // Cr at 11; column 4 reads luma at 8 and the same chroma.
                lumaOffset[x] = 2 * x;
                cbOffset[x] = 4 * (x / 2) + 1;
                crOffset[x] = 4 * (x / 2) + 3;
            }
            return;
        }
        lumaBytes = W;
        // An Nv12 line holds W / 2 pairs, hence W bytes; an I420 line holds W / 2 single samples.
        chromaBytes = kind == Kind::Nv12 ? W : W / 2;
        const std::size_t chromaPlanes = kind == Kind::Nv12 ? 1 : 2;
        // Both 4:2:0 kinds come to 1.5 bytes per pixel: 640 x 480 takes 307200 luma and 153600
        // chroma bytes.
        bytes = noise(W * H + chromaPlanes * chromaBytes * (H / 2));
        const std::uint8_t* chromaStart = bytes.data() + W * H;
        for (std::size_t y = 0; y < H; ++y) {
            luma.push_back(bytes.data() + y * W);
            chroma.push_back(chromaStart + (y / 2) * chromaBytes);
            cr.push_back(chromaStart + (H / 2 + y / 2) * chromaBytes);
        }
        for (std::size_t x = 0; x < W; ++x) {
            lumaOffset[x] = x;
            // Column 5 reads bytes 4 and 5 of an Nv12 chroma line, or byte 2 of each I420 chroma
            // line.
            cbOffset[x] = kind == Kind::Nv12 ? 2 * (x / 2) : x / 2;
            crOffset[x] = kind == Kind::Nv12 ? 2 * (x / 2) + 1 : x / 2;
        }
    }

    // The result borrows this image's tables, so the image must outlive it.
    yuv::RgbSource source() const {
        yuv::RgbSource s{};
        s.luma = luma.data();
        if (kind == Kind::Yuyv) {
            s.kind = yuv::RgbSourceKind::PackedPairs;
            // Slots are byte positions within a four-byte group, one per pixel of the pair; both
            // pixels name the same Cb and Cr byte. They must agree with the offsets the
            // constructor computes.
            s.ySlot = {0, 2};
            s.cbSlot = {1, 1};
            s.crSlot = {3, 3};
        } else if (kind == Kind::Nv12) {
            s.kind = yuv::RgbSourceKind::InterleavedChroma;
            s.chroma = chroma.data();
        } else {
            s.kind = yuv::RgbSourceKind::PlanarChroma;
            s.chroma = chroma.data();
            s.cr = cr.data();
            s.factor = 2;
        }
        return s;
    }

    // The output planes double as scratch: r, g and b first receive Y, Cb and Cr at full
    // resolution, the offsets repeating each chroma sample, and are then converted in place. No
    // further buffer is needed.
    void twoPass(std::uint8_t* r, std::uint8_t* g, std::uint8_t* b,
                 qovaframekit::simd::KernelSet set) const {
        const auto n = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        const yuv::ColumnMap lumaMap{lumaOffset.data(), r};
        const yuv::ColumnMap cb{cbOffset.data(), g};
        const yuv::ColumnMap crMap{crOffset.data(), b};
        if (kind == Kind::Yuyv) {
            // Packed lines carry all three components, so one gather over the luma table fills the
            // three planes.
            const yuv::ColumnMap maps[3] = {lumaMap, cb, crMap};
            yuv::gatherColumnsFast(luma.data(), lumaBytes, maps, 3, width, height);
        } else if (kind == Kind::Nv12) {
            const yuv::ColumnMap maps[2] = {cb, crMap};
            yuv::gatherColumnsFast(luma.data(), lumaBytes, &lumaMap, 1, width, height);
            yuv::gatherColumnsFast(chroma.data(), chromaBytes, maps, 2, width, height);
        } else {
            yuv::gatherColumnsFast(luma.data(), lumaBytes, &lumaMap, 1, width, height);
            yuv::gatherColumnsFast(chroma.data(), chromaBytes, &cb, 1, width, height);
            yuv::gatherColumnsFast(cr.data(), chromaBytes, &crMap, 1, width, height);
        }
        // The set reaches only this conversion, not the gathers, so TwoPass and TwoPassSse2 differ
        // in the second step alone.
        qovaframekit::ycbcrToRgbPlanesFast(r, g, b, n, set);
    }
};

void BM_YuvRoute(benchmark::State& state, Kind kind, Route route) {
    // This guards the SSE2 route too, so its rows appear only beside the AVX2 rows they are
    // compared with.
    if (qovaframekit::simd::kernelSet() != qovaframekit::simd::KernelSet::Avx2) {
        state.SkipWithError("needs AVX2");
        return;
    }
    const Image image(kind, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const auto n = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    // Zero-filling touches the output pages before the timing starts.
    std::vector<std::uint8_t> out(3 * n, 0);
    const yuv::RgbPlanes rgb{out.data(), out.data() + n, out.data() + 2 * n};
    const yuv::RgbSource source = image.source();
    for (auto _ : state) {
        switch (route) {
            case Route::TwoPass:
                image.twoPass(rgb.r, rgb.g, rgb.b, qovaframekit::simd::KernelSet::Avx2);
                break;
            case Route::TwoPassSse2:
                image.twoPass(rgb.r, rgb.g, rgb.b, qovaframekit::simd::KernelSet::Sse2);
                break;
            case Route::RowTiles:
                yuv::deliverRgbRowTiles(source, rgb, image.width, image.height);
                break;
            case Route::Tiles420:
                if (!yuv::deliverRgb420Tiles(source, rgb, image.width, image.height))
                    state.SkipWithError("route declines this image");
                break;
            case Route::Packed:
                yuv::deliverRgbPackedPairs(source, rgb, image.width, image.height);
                break;
        }
        benchmark::ClobberMemory();
    }
    // Items are pixels here, so the rate reads as pixels per second whatever the kind stores per
    // pixel.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// The short images probe the tile height: with 16-row tiles, 24 rows make one full tile and a
// half, and 16 rows exactly one.
void sizes(benchmark::internal::Benchmark* b, bool shortImages) {
    b->Args({640, 480})->Args({1920, 1080})->Args({4096, 3000});
    if (shortImages) b->Args({1920, 24})->Args({4096, 16});
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

// Kind and route are pasted into the case name, such as Nv12_TwoPass. The lambda captures nothing,
// so shortImages must be a constant such as true or false.
#define QFK_ROUTE(kind, route, shortImages)                                                       \
    BENCHMARK_CAPTURE(BM_YuvRoute, kind##_##route, Kind::kind, Route::route)->Apply([](auto* b) { \
        sizes(b, shortImages);                                                                    \
    })

QFK_ROUTE(Nv12, TwoPass, true);
QFK_ROUTE(Nv12, TwoPassSse2, false);
QFK_ROUTE(Nv12, RowTiles, true);
QFK_ROUTE(Nv12, Tiles420, false);
QFK_ROUTE(I420, TwoPass, true);
QFK_ROUTE(I420, TwoPassSse2, false);
QFK_ROUTE(I420, RowTiles, true);
QFK_ROUTE(I420, Tiles420, false);
QFK_ROUTE(Yuyv, TwoPass, true);
QFK_ROUTE(Yuyv, TwoPassSse2, false);
// Yuyv alone gets this route, as source() sets the pair slots for no other kind.
QFK_ROUTE(Yuyv, Packed, true);

#undef QFK_ROUTE

}  // namespace
