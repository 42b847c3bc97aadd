/*
 * Turns 8- and 16-bit RGB images, stored interleaved or as three planes, into column-major R, G
 * and B planes, row-major RGB triples or B, G, R preview bytes. planeTargetsFrom and the blocking
 * functions prepare the output pointers and the walk that the deliveries take as arguments. The
 * scalar deliveries read the layout row for each pixel, while the fast ones use the layout index
 * to pick a kernel built at compile time and run it block by block. The planar frame at the end
 * has its own region copy and preview writer, built on the same layout rows.
 */
#include "color/rgb24_frame.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "color/rgb_block_tasks.h"
#include "color/rgb_kernels.h"
#include "core/byte_sizes.h"
#include "core/dib_header.h"
#include "platform/simd.h"

using qovaframekit::BitmapInfoHeader;
using qovaframekit::FrameDims;

namespace qovaframekit::color {

// The block width comes from the cache size and the block height from the line size. A 32768-byte
// cache with 64-byte lines gives 32768 / 128 = 256 columns by 64 rows.
ColorBlocking chooseColorBlocking(int width, int height, const L1Cache& cache) {
    // One small side is enough to get the default blocking: 4000 x 700 gets it, 1024 x 768 does
    // not.
    if (width < 1024 || height < 768) return {};
    if (cache.lineSize <= 0 || cache.size <= 0) return {};
    // A cache smaller than two lines would give 0 columns; one column per
    // block still walks the image.
    return {std::max(1, cache.size / (2 * cache.lineSize)), cache.lineSize, true};
}

// The size limits are repeated from the overload above, so a change to them has to be made in both
// places.
ColorBlocking chooseColorBlocking(int width, int height) {
    if (width < 1024 || height < 768) return {};  // no need to ask the system
    return chooseColorBlocking(width, height, queryL1Cache());
}

// Unlike chooseColorBlocking this has no minimum image size, so even a tiny image can be walked in
// blocks of the given shape. A zero or negative extent gives the default blocking.
ColorBlocking forcedColorBlocking(int blockColumns, int blockRows) {
    if (blockColumns <= 0 || blockRows <= 0) return {};
    return {blockColumns, blockRows, true};
}

// Three or more buffers hold one plane each, and those past the third are ignored. With one or
// two, only the first is used and must hold all three planes. The targets are meaningful only when
// the result is true, since a null second or third buffer is found after earlier entries have been
// set.
bool planeTargetsFrom(const std::vector<void*>& buffers, std::uint64_t planeBytes,
                      PlaneTargets& targets) {
    if (buffers.empty()) return false;
    if (buffers.size() >= 3) {
        for (std::size_t c = 0; c < 3; ++c) {
            if (buffers[c] == nullptr) return false;
            targets.plane[c] = static_cast<unsigned char*>(buffers[c]);
        }
        return true;
    }
    auto* first = static_cast<unsigned char*>(buffers[0]);
    if (first == nullptr) return false;
    // planeBytes matters only in this case: with 100 bytes a plane, R starts at 0, G at 100 and B
    // at 200.
    targets.plane = {first, first + planeBytes, first + 2 * planeBytes};
    return true;
}

// ---------------------------------------------------------------------------
// RGB24Frame delivery

void deliverRgb24Scalar(const Rgb24Layout& layout, const InterleavedImage& image,
                        const PlaneTargets& targets) {
    // The extents are widened to 64 bits first, so that the row, pixel and sample products below
    // are not computed in int.
    const std::int64_t width = image.width;
    const std::int64_t height = image.height;
    const std::int64_t rowBytes = width * layout.pixelBytes;
    for (std::int64_t x = 0; x < width; ++x) {
        for (std::int64_t y = 0; y < height; ++y) {
            // Output row 0 is the top of the image, so a bottom-up image of height 3 reads stored
            // rows 2, 1, 0.
            const std::int64_t storedRow = image.bottomUp ? height - 1 - y : y;
            const unsigned char* pixel =
                image.pixels + storedRow * rowBytes + x * layout.pixelBytes;
            // The planes are column-major: consecutive samples run down a column. In a 4 x 3 image
            // the pixel at x = 2, y = 1 becomes sample 2 * 3 + 1 = 7, which is bytes 14 and 15 of
            // the plane when samples take two bytes.
            const std::int64_t sample = x * height + y;
            for (int c = 0; c < 3; ++c) {
                // byteOf counts from the least significant byte, so samples leave here least
                // significant byte first whatever order they are stored in.
                for (int k = 0; k < layout.sampleBytes; ++k)
                    targets.plane[c][sample * layout.sampleBytes + k] = pixel[layout.byteOf(c, k)];
            }
        }
    }
}

namespace {

// One kernel per layout for one block, built from the table row at compile
// time: the byte offsets become constants of the loop.

template <std::size_t Layout, KernelSet Set>
constexpr RgbBlockKernel rgb24KernelFor() {
    constexpr Rgb24Layout l = rgb24::layouts[Layout];
    constexpr bool UseSimd = Set != KernelSet::Scalar;
    // There is no compile-time AVX2 variant; deliverRgb24Fast swaps those kernels in at run time.
    static_assert(Set == KernelSet::Scalar || Set == KernelSet::Sse2);
    if constexpr (l.sampleBytes == 1) {
        if constexpr (UseSimd)
            return &interleaved8Best<l.pixelBytes, l.bytes.rMsb, l.bytes.gMsb, l.bytes.bMsb>;
        else
            return &interleaved8Scalar<l.pixelBytes, l.bytes.rMsb, l.bytes.gMsb, l.bytes.bMsb>;
    } else {
        if constexpr (UseSimd)
            return &interleaved16Best<l.pixelBytes, l.bytes.rLsb, l.bytes.rMsb, l.bytes.gLsb,
                                      l.bytes.gMsb, l.bytes.bLsb, l.bytes.bMsb>;
        else
            return &interleaved16Scalar<l.pixelBytes, l.bytes.rLsb, l.bytes.rMsb, l.bytes.gLsb,
                                        l.bytes.gMsb, l.bytes.bLsb, l.bytes.bMsb>;
    }
}

// The pack expands in index order, so entry i is the kernel of layout i. The lookup by layoutIndex
// depends on this.
template <KernelSet Set, std::size_t... Layout>
constexpr std::array<RgbBlockKernel, sizeof...(Layout)> rgb24Kernels(
    std::index_sequence<Layout...>) {
    return {rgb24KernelFor<Layout, Set>()...};
}

constexpr auto rgb24ScalarKernels =
    rgb24Kernels<KernelSet::Scalar>(std::make_index_sequence<rgb24::layouts.size()>{});
constexpr auto rgb24Sse2Kernels =
    rgb24Kernels<KernelSet::Sse2>(std::make_index_sequence<rgb24::layouts.size()>{});

}  // namespace

// layoutIndex is used directly as an index into the layout and kernel tables, so it must already
// be a valid row number.
void deliverRgb24Fast(int layoutIndex, const InterleavedImage& image, const PlaneTargets& targets,
                      const ColorBlocking& blocking, KernelSet set) {
    if (image.width <= 0 || image.height <= 0) return;
    const Rgb24Layout& layout = rgb24::layouts[static_cast<std::size_t>(layoutIndex)];
    // Every set other than Scalar starts from the SSE2 table, so an AVX2 request already has a
    // usable kernel before the replacements below.
    const auto& kernels = set == KernelSet::Scalar ? rgb24ScalarKernels : rgb24Sse2Kernels;
    RgbBlockKernel block = kernels[static_cast<std::size_t>(layoutIndex)];
#if QFK_X86_64
    // AVX2 adds strips to the 8-bit layouts.
    if (set == KernelSet::Avx2 && layout.sampleBytes == 1)
        block = interleaved8Avx2Kernel(layoutIndex);
    // And tiles to the 16-bit ones.
    if (set == KernelSet::Avx2 && layout.sampleBytes == 2) {
        // A null result means there is no wide kernel for this layout, and the SSE2 one chosen
        // above stays in place.
        if (const RgbBlockKernel wide = interleaved16Avx2Kernel(layoutIndex)) block = wide;
    }
#endif
    // The row walk takes in the bottom-up flag here, so the kernel call below needs no separate
    // case for it.
    const RowWalk rows = rowWalk(image.pixels, std::int64_t{image.width} * layout.pixelBytes,
                                 image.height, image.bottomUp);
    const BlockArea whole{image.width, image.height};
    // The kernel gets the whole area as well as its range, because a sample's place in a
    // column-major plane depends on the full image height. The lambda holds references to locals
    // of this call and is valid only while the call runs.
    forEachBlockInTasks(whole, blocking,
                        [&](const BlockRange& range) { block(rows, targets, whole, range); });
}

// Writes rows top-down as R, G, B triples with no padding between rows, so destination needs
// height * width * 3 * sampleBytes bytes.
void deliverRgb24RowMajor(const Rgb24Layout& layout, const InterleavedImage& image,
                          unsigned char* destination) {
    const std::int64_t width = image.width;
    const std::int64_t height = image.height;
    if (width <= 0 || height <= 0) return;
    const int sampleBytes = layout.sampleBytes;
    const std::int64_t rowBytes = width * layout.pixelBytes;
    const std::int64_t outRowBytes = width * 3 * sampleBytes;
    // The three samples lie one after another from the lowest byte any of
    // them uses (1 for XRGB8 and XBGR8, 0 otherwise); they run B, G, R when
    // R lies after B. The byte order inside a sample plays no part: samples
    // are written as stored.
    const int first = std::min({layout.bytes.rLsb, layout.bytes.rMsb, layout.bytes.gLsb,
                                layout.bytes.gMsb, layout.bytes.bLsb, layout.bytes.bMsb});
    const bool reversed = layout.bytes.rMsb > layout.bytes.bMsb;
    // A whole row can be copied only if its pixels are already R, G, B with no unused byte before,
    // between or after them. Bottom-up images qualify too, since the row walk picks the source
    // row.
    const bool plainCopy = first == 0 && !reversed && layout.pixelBytes == 3 * sampleBytes;
    const RowWalk rows = rowWalk(image.pixels, rowBytes, image.height, image.bottomUp);

    for (std::int64_t y = 0; y < height; ++y) {
        const unsigned char* row = rows.row(y);
        unsigned char* out = destination + y * outRowBytes;
        if (plainCopy) {
            std::memcpy(out, row, static_cast<std::size_t>(outRowBytes));
            continue;
        }
        for (std::int64_t x = 0; x < width; ++x) {
            // With 4-byte pixels and first = 1, the samples of pixel 2 start at byte 2 * 4 + 1 = 9
            // of the row.
            const unsigned char* samples = row + x * layout.pixelBytes + first;
            for (int c = 0; c < 3; ++c) {
                // For a B, G, R pixel, output channel 0 (R) takes stored sample 2, and G stays in
                // the middle.
                const int stored = reversed ? 2 - c : c;
                std::memcpy(out + (3 * x + c) * sampleBytes, samples + stored * sampleBytes,
                            static_cast<std::size_t>(sampleBytes));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// RGB24Planar delivery

void deliverRgb24PlanarScalar(const Rgb24PlanarLayout& layout, const PlanarImage& image,
                              const PlaneTargets& targets) {
    // Each plane is transposed from row-major to column-major. In a 4 x 3 image the pixel at x =
    // 2, y = 1 is read from sample 1 * 4 + 2 = 6 and written to sample 2 * 3 + 1 = 7.
    const std::int64_t width = image.width;
    const std::int64_t height = image.height;
    const int sampleBytes = layout.sampleBytes;
    const std::int64_t planeBytes = width * height * sampleBytes;
    for (int c = 0; c < 3; ++c) {
        const unsigned char* plane = image.pixels + c * planeBytes;
        for (std::int64_t x = 0; x < width; ++x) {
            for (std::int64_t y = 0; y < height; ++y) {
                const unsigned char* sample = plane + (y * width + x) * sampleBytes;
                unsigned char* out = targets.plane[c] + (x * height + y) * sampleBytes;
                // Big-endian samples are reversed so that the output is least significant byte
                // first. With one-byte samples both index forms give 0.
                for (int k = 0; k < sampleBytes; ++k)
                    out[k] = sample[layout.bigEndian ? sampleBytes - 1 - k : k];
            }
        }
    }
}

namespace {

// The byte order is a template argument of the 16-bit kernels only, as a one-byte sample has none.
template <std::size_t Layout, bool UseSimd>
constexpr PlaneBlockKernel planarKernelFor() {
    constexpr Rgb24PlanarLayout l = rgb24planar::layouts[Layout];
    if constexpr (l.sampleBytes == 1)
        return UseSimd ? &plane8Best : &plane8Scalar;
    else
        return UseSimd ? &plane16Best<l.bigEndian> : &plane16Scalar<l.bigEndian>;
}

template <bool UseSimd, std::size_t... Layout>
constexpr std::array<PlaneBlockKernel, sizeof...(Layout)> planarKernels(
    std::index_sequence<Layout...>) {
    return {planarKernelFor<Layout, UseSimd>()...};
}

constexpr auto planarScalarKernels =
    planarKernels<false>(std::make_index_sequence<rgb24planar::layouts.size()>{});
constexpr auto planarBestKernels =
    planarKernels<true>(std::make_index_sequence<rgb24planar::layouts.size()>{});

}  // namespace

void deliverRgb24PlanarFast(int layoutIndex, const PlanarImage& image, const PlaneTargets& targets,
                            const ColorBlocking& blocking, KernelSet set) {
    if (image.width <= 0 || image.height <= 0) return;
    const Rgb24PlanarLayout& layout = rgb24planar::layouts[static_cast<std::size_t>(layoutIndex)];
    // Any set but Scalar takes the same table here; unlike deliverRgb24Fast, there is no separate
    // AVX2 choice.
    const PlaneBlockKernel block =
        (set == KernelSet::Scalar ? planarScalarKernels
                                  : planarBestKernels)[static_cast<std::size_t>(layoutIndex)];
    const std::int64_t planeBytes = std::int64_t{image.width} * image.height * layout.sampleBytes;
    const BlockArea whole{image.width, image.height};
    // The kernel handles one plane at a time, so the block walk is run once for each channel.
    for (int c = 0; c < 3; ++c) {
        const unsigned char* plane = image.pixels + c * planeBytes;
        forEachBlockInTasks(whole, blocking, [&](const BlockRange& range) {
            block(plane, targets.plane[c], whole, range);
        });
    }
}

// ---------------------------------------------------------------------------
// The frames

namespace {

// The top eight bits of a sample whose bytes are given least significant
// first, plus 128 for signed samples (mod 256): the byte a preview shows.
unsigned char previewByte(unsigned lsb, unsigned msb, int sampleBytes, int bitsPerSample,
                          bool isSigned) {
    // bitsPerSample must be at least 8, or the shift count below would be negative. For a 12-bit
    // sample 0xABC, lsb 0xBC and msb 0x0A join to 0xABC, and the shift by 4 leaves 0xAB.
    const unsigned sample = sampleBytes == 1 ? lsb : (lsb | (msb << 8));
    unsigned value = (sample >> (bitsPerSample - 8)) & 0xFFu;
    // Adding 128 puts signed zero at mid-grey: 0x80, the lowest value, becomes 0x00 and 0x7F
    // becomes 0xFF.
    if (isSigned) value = (value + 128u) & 0xFFu;
    return static_cast<unsigned char>(value);
}

}  // namespace

void deliverRgb24PlanarRowMajor(const Rgb24PlanarLayout& layout, const PlanarImage& image,
                                unsigned char* destination) {
    // Source and destination are both row-major, so one running index serves for both and no x or
    // y is needed. Sample bytes are copied as stored: big-endian samples stay big-endian here,
    // unlike in the column-major delivery.
    const std::size_t sampleBytes = static_cast<std::size_t>(layout.sampleBytes);
    const std::uint64_t samples =
        static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
    const std::uint64_t planeBytes = samples * sampleBytes;
    for (std::uint64_t i = 0; i < samples; ++i) {
        // With four one-byte samples a plane, pixel 1 gathers source bytes 1, 5 and 9 into
        // destination bytes 3, 4 and 5.
        for (std::uint64_t c = 0; c < 3; ++c)
            std::memcpy(destination + (3 * i + c) * sampleBytes,
                        image.pixels + c * planeBytes + i * sampleBytes, sampleBytes);
    }
}

void Rgb24Shape::previewRow(const Row& row, const unsigned char* stored, unsigned char* out,
                            std::int64_t width) {
    // Converts a single row and writes exactly 3 * width bytes, so the order of the rows and any
    // padding after them are left to the caller.
    for (std::int64_t x = 0; x < width; ++x) {
        const unsigned char* pixel = stored + x * row.pixelBytes;
        for (int c = 0; c < 3; ++c) {  // the DIB pixel is B, G, R
            const int channel = 2 - c;
            out[3 * x + c] = previewByte(pixel[row.byteOf(channel, 0)], pixel[row.msbOf(channel)],
                                         row.sampleBytes, row.bitsPerSample, row.isSigned);
        }
    }
}

// Explicit instantiation emits the template members here, so their definitions must be visible at
// this point. The planar shape needs only RgbFrameBody, the direct base of RGB24Planar.
template class RgbFrameBody<Rgb24Shape>;
template class InterleavedFrameBody<Rgb24Shape>;
template class RgbFrameBody<Rgb24PlanarShape>;

}  // namespace qovaframekit::color

using namespace qovaframekit::color;

// The size passed to the base is three planes of imageBytes each. The sample size is looked up
// from the layout argument because row() cannot be used before the base is constructed.
RGB24Planar::RGB24Planar(int width, int height, int layout)
    : RgbFrameBody(
          width, height, layout, false,
          qovaframekit::sizes::times(
              3, imageBytes(width, height,
                            qovaframekit::layoutRow<Rgb24PlanarShape>(layout).sampleBytes))) {}

// Copies a window of this frame's size out of a larger planar image with the same sample format.
// The window must lie inside the source, so left + width may not exceed sourceWidth, nor top +
// height sourceHeight; neither is checked here.
void RGB24Planar::copyRegion(const void* source, int sourceWidth, int sourceHeight, int left,
                             int top) {
    unsigned char* destination = getData();
    if (destination == nullptr) return;
    const auto* src = static_cast<const unsigned char*>(source);
    const std::int64_t sampleBytes = row().sampleBytes;
    const std::int64_t width = dims_.width;
    const std::int64_t height = dims_.height;
    const std::int64_t sourcePlaneBytes = std::int64_t{sourceWidth} * sourceHeight * sampleBytes;
    const std::size_t rowBytes = static_cast<std::size_t>(width * sampleBytes);
    for (std::int64_t c = 0; c < 3; ++c) {
        for (std::int64_t i = 0; i < height; ++i) {
            // With a 10 x 8 source of one-byte samples, left = 3 and top = 2, the first G row
            // starts at 80 + 2 * 10 + 3 = 103.
            const std::int64_t offset =
                c * sourcePlaneBytes + (std::int64_t{sourceWidth} * (top + i) + left) * sampleBytes;
            std::memcpy(
                destination + c * static_cast<std::int64_t>(planeBytes_) + i * width * sampleBytes,
                src + offset, rowBytes);
        }
    }
}

void RGB24Planar::writeDIB(BitmapInfoHeader* header, unsigned char* pixels) {
    const qovaframekit::DibLayout preview = qovaframekit::dibLayout(dims_.width, dims_.height, 24);
    // Without data, or when the DIB size does not fit, neither the header nor the pixels are
    // touched.
    if (!hasData() || !preview.fits) return;
    const Rgb24PlanarLayout& layout = row();
    const std::int64_t width = dims_.width;
    const std::int64_t height = dims_.height;
    qovaframekit::writeDibHeader(header, static_cast<std::int32_t>(width),
                                 static_cast<std::int32_t>(height), 24);
    // DIB rows are padded to a multiple of 4 bytes: at width 5 the 15 pixel bytes sit in a 16-byte
    // stride, and the loop below writes only those 15.
    const std::int64_t stride = preview.stride;
    const int sampleBytes = layout.sampleBytes;
    // Byte of a stored sample that is its least / most significant one.
    const int lsbByte = layout.bigEndian ? sampleBytes - 1 : 0;
    // Both indexes are 0 for one-byte samples. For two-byte big-endian samples the least
    // significant byte is byte 1 and the most significant byte 0.
    const int msbByte = layout.bigEndian ? 0 : sampleBytes - 1;
    for (std::int64_t k = 0; k < height; ++k) {
        // The DIB is written bottom row first while the planes are stored top-down, so k = 0 reads
        // the last stored row.
        const std::int64_t storedRow = height - 1 - k;
        unsigned char* out = pixels + k * stride;
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int64_t sample = (storedRow * width + x) * sampleBytes;
            for (int c = 0; c < 3; ++c) {  // the DIB pixel is B, G, R
                // The planes are stored R, G, B, so c = 0 (B) reads plane 2. All three channels
                // share the same sample offset within their plane.
                const unsigned char* s =
                    data() + (2 - c) * static_cast<std::int64_t>(planeBytes_) + sample;
                out[3 * x + c] = previewByte(s[lsbByte], s[msbByte], sampleBytes,
                                             layout.bitsPerSample, layout.isSigned);
            }
        }
    }
}
