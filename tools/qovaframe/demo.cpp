// qovaframe demo: a test scene through notable layouts (or all of them),
// each frame taken from a frame pool whose reserver runs under a memory
// limiter, delivered as RGB (or gray) in uint8 and in double, written as
// PNG and BMP, and checked against the scene.
//
// Checks per layout:
//  - the uint8 and double deliveries agree: u8 == floor(double * 256);
//  - a layout modelled exactly (every one but the Bayer and YUV layouts)
//    delivers in double exactly the picture its encoder stored;
//  - PSNR of the uint8 delivery: a lossless layout is identical (infinite
//    PSNR) to the picture it holds at 8 bits, which is the scene itself for
//    integer samples of 8 bits or more; a lossy one (chroma subsampling,
//    the 16-bit RGB words, Bayer mosaics) clears a floor against the scene.
// And once: the limiter is back to 0 bytes when the pool is gone, and every
// buffer the library allocated came back.
#include <qovaframekit/br_exception.h>
#include <qovaframekit/formats.h>
#include <qovaframekit/frame.h>
#include <qovaframekit/memory_limiter.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "delivery.h"
#include "encoders.h"
#include "image_files.h"
#include "names.h"
#include "options.h"
#include "scene.h"
#include "tool_error.h"

namespace qovaframe {
namespace {

using qovaframekit::FormatDescription;
using qovaframekit::FormatFamily;

// One code of each family, then the layouts cameras and drivers trip on.
constexpr const char* kNotableCodes[] = {
    "MONO8_TOPDOWN",       "BAYER8_RGGB",    "RGB24_RGB8",         "RGB24PLANAR_8",
    "RGB16_555",           "YUVPACKED_YUYV", "YUVPLANAR_YV12",     "YUVHYBRID_YYC",
    "BAYER12_PACKED_GRBG", "MONO12_PACKED",  "MONO16_BE_BOTTOMUP", "MONO_SINGLE_LE_TOPDOWN",
    "RGB24_BGR8_BOTTOMUP", "RGB24_RGB16_BE", "RGB24PLANAR_12_LE",  "RGB16_565",
    "RGB16_X2R10G10B10",   "YUVPACKED_UYVY", "YUVPACKED_Y41P",     "YUVPLANAR_I420",
    "YUVHYBRID_NV12",
};

// PSNR floors of the lossy layouts against the scene, by enumerator prefix
// (the bottom-up twins and all Bayer depths and patterns share their
// layout's floor). Measured on the demo scene at sizes from 64x48 to
// 1921x1083, odd ones included, and set about 3 dB below the lowest value
// seen: one floor for scenes smaller than 1280x720, where the edges of
// bars, disc and checkerboard weigh more, and one for larger scenes.
//
//   layout          lowest seen (small / large)   floor (small / large)
//   Bayer           19.4 / 28.7                   16 / 26
//   RGB16 444       28.0 / 28.1                   25 / 25
//   RGB16 555       34.8 / 34.8                   32 / 32
//   RGB16 565       36.2 / 36.2                   33 / 33
//   4:2:2 packed    33.8 / 47.1                   30 / 44
//   4:1:1 packed    27.6 / 41.7                   24 / 39
//   4:4:4 packed    57.0 / 57.2                   54 / 54
//   4:2:0           30.8 / 44.7                   27 / 41
//   4:1:0 (YVU9)    24.9 / 39.5                   22 / 36
struct Floor {
    std::string_view prefix;
    double small;
    double large;
};

constexpr Floor kFloors[] = {
    {"BAYER", 16, 26},          {"RGB16_444", 25, 25},        {"RGB16_555", 32, 32},
    {"RGB16_565", 33, 33},      {"YUVPACKED_YUYV", 30, 44},   {"YUVPACKED_UYVY", 30, 44},
    {"YUVPACKED_YVYU", 30, 44}, {"YUVPACKED_UYYVYY", 24, 39}, {"YUVPACKED_Y41P", 24, 39},
    {"YUVPACKED_UYV", 54, 54},  {"YUVPACKED_UVY", 54, 54},    {"YUVPLANAR_YV12", 27, 41},
    {"YUVPLANAR_I420", 27, 41}, {"YUVHYBRID", 27, 41},        {"YUVPLANAR_YVU9", 22, 36},
};

constexpr double kLossless = std::numeric_limits<double>::infinity();

double floorOf(const FormatDescription& format, Size size) {
    const std::string_view name = format.name;
    const bool large = size.width >= 1280 && size.height >= 720;
    // The longest matching prefix wins: YUVPACKED_UYVY also starts with
    // YUVPACKED_UYV.
    const Floor* best = nullptr;
    for (const Floor& floor : kFloors)
        if (name.starts_with(floor.prefix) &&
            (best == nullptr || floor.prefix.size() > best->prefix.size()))
            best = &floor;
    if (best == nullptr) return kLossless;
    return large ? best->large : best->small;
}

struct Row {
    const FormatDescription* format = nullptr;
    double milliseconds = 0;
    double megapixelsPerSecond = 0;
    double psnr = 0;
    double floor = kLossless;
    std::string failure;  // empty: every check passed
};

// PSNR on the 0..255 scale; infinite for identical pictures.
double psnr(const ReturnedImage& image, const std::vector<double>& reference8) {
    const auto* samples = image.samples<std::uint8_t>();
    const std::uint64_t width = image.dims().width, height = image.dims().height;
    double squares = 0;
    for (std::uint64_t b = 0; b < image.dims().bands; ++b)
        for (std::uint64_t x = 0; x < width; ++x)
            for (std::uint64_t y = 0; y < height; ++y) {
                const double error = samples[y + height * (x + width * b)] -
                                     reference8[(b * height + y) * width + x];
                squares += error * error;
            }
    if (squares == 0) return kLossless;
    const double mean = squares / static_cast<double>(image.sampleCount());
    return 10 * std::log10(255.0 * 255.0 / mean);
}

// The picture a layout holds, at 8 bits: what a lossless layout must
// deliver in uint8 (for integer layouts this is the scene itself; a
// single-precision sample can round across a step of 1/256).
std::vector<double> held8(const Encoded& encoded) {
    std::vector<double> out(encoded.held.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::floor(encoded.held[i] * 256);
    return out;
}

// The scene at 8 bits, what a lossy layout is measured against.
std::vector<double> scene8(const Scene& scene, int bands) {
    const std::size_t pixels = scene.gray.size();
    std::vector<double> out(pixels * static_cast<std::size_t>(bands));
    for (int b = 0; b < bands; ++b) {
        const std::vector<double>& plane = bands == 1 ? scene.gray : scene.plane(b);
        for (std::size_t i = 0; i < pixels; ++i)
            out[static_cast<std::size_t>(b) * pixels + i] =
                static_cast<double>(quantise(plane[i], 8));
    }
    return out;
}

// The first sample where the two deliveries disagree, or where the double
// one differs from the held picture; empty when there is none.
std::string compareDeliveries(const ReturnedImage& bytes, const ReturnedImage& doubles,
                              const Encoded& encoded) {
    const qovaframekit::FrameDims& dims = bytes.dims();
    const qovaframekit::FrameDims& other = doubles.dims();
    if (dims.width != other.width || dims.height != other.height || dims.bands != other.bands ||
        static_cast<int>(dims.bands) != encoded.bands)
        return "the uint8 and double deliveries have different extents";
    const std::uint64_t width = dims.width, height = dims.height;
    const auto* u8 = bytes.samples<std::uint8_t>();
    const auto* f64 = doubles.samples<double>();
    for (std::uint64_t b = 0; b < dims.bands; ++b)
        for (std::uint64_t x = 0; x < width; ++x)
            for (std::uint64_t y = 0; y < height; ++y) {
                const std::uint64_t at = y + height * (x + width * b);
                const auto where = [&] {
                    return " at x " + std::to_string(x) + ", y " + std::to_string(y) + ", band " +
                           std::to_string(b);
                };
                if (u8[at] != std::floor(f64[at] * 256))
                    return "uint8 " + std::to_string(u8[at]) + " but double " +
                           std::to_string(f64[at]) + where();
                if (encoded.exact && f64[at] != encoded.held[(b * height + y) * width + x])
                    return "double " + std::to_string(f64[at]) + " but the layout holds " +
                           std::to_string(encoded.held[(b * height + y) * width + x]) + where();
            }
    return "";
}

void progress(std::size_t done, std::size_t total, const char* name, const std::string& what) {
    std::printf("[%2zu/%zu] %-26s %s\n", done, total, name, what.c_str());
    std::fflush(stdout);
}

// The pool and its reserver thread end with this guard, before the
// limiter they charge goes.
struct PoolGuard {
    FramePool* pool;
    ~PoolGuard() {
        try {
            pool->stopReserver();
        } catch (brelutil::BRException* error) {
            std::fprintf(stderr, "qovaframe: %s\n", error->getMessage());
            delete error;
        }
        pool->destroy();
    }
};

std::vector<const FormatDescription*> chosenFormats(const Arguments& args) {
    std::vector<const FormatDescription*> formats;
    const std::string codes = args.value("--codes").value_or("");
    if (codes == "all") {
        for (const FormatDescription& f : qovaframekit::allFormats()) formats.push_back(&f);
    } else if (codes.empty()) {
        for (const char* name : kNotableCodes) formats.push_back(&parseType(name));
    } else {
        std::size_t start = 0;
        while (start <= codes.size()) {
            const std::size_t comma = std::min(codes.find(',', start), codes.size());
            formats.push_back(&parseType(std::string_view(codes).substr(start, comma - start)));
            start = comma + 1;
        }
    }
    return formats;
}

// The most the demo holds at once for `formats` at `size`, in bytes: the
// scene (four planes of doubles) and its 8-bit copies (four more), then for
// the largest layout its encoding (the raw bytes and the held picture in
// doubles), the pool's frames (the frame in use and the one it keeps), the
// uint8 and double deliveries with a timed one and the library's working
// buffer of the double one, and the PNG rows and the preview being written.
std::uint64_t peakBytes(const std::vector<const FormatDescription*>& formats, Size size) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(size.width) * size.height;
    std::uint64_t largest = 0;
    for (const FormatDescription* f : formats) {
        const std::uint64_t raw = qovaframekit::rawFrameSize(*f, size.width, size.height);
        const std::uint64_t bands = f->family == FormatFamily::Monochrome ? 1 : 3;
        const std::uint64_t held = pixels * bands * sizeof(double);
        const std::uint64_t deliveries = pixels * bands * (2 + 2 * sizeof(double));
        const std::uint64_t written = pixels * bands + pixels * 3;
        largest = std::max(largest, 3 * raw + held + deliveries + written);
    }
    return pixels * 8 * sizeof(double) + largest;
}

std::string gigabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

std::string decibels(double value) {
    if (std::isinf(value)) return "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

int runDemo(int argc, char** argv) {
    const Arguments args(argc, argv, 2, {"--out", "--size", "--codes"}, {});
    if (!args.positional().empty())
        throw ToolError("demo takes no file, not \"" + args.positional().front() + "\"");
    const Size size =
        args.value("--size") ? parseSize(*args.value("--size"), "--size") : Size{1920, 1080};
    if (size.width < 64 || size.height < 48)
        throw ToolError("demo --size: the scene needs at least 64x48 pixels");
    const std::string folder = args.value("--out").value_or("qovaframe-demo");
    const std::vector<const FormatDescription*> formats = chosenFormats(args);
    // Refused before anything starts: a size the machine cannot hold would
    // otherwise run for minutes and end killed.
    const std::uint64_t needed = peakBytes(formats, size);
    const std::uint64_t available = qovaframekit::PhysicalMemoryMemoryLimiter(100).getMemoryLimit();
    if (needed > available)
        throw ToolError("demo --size " + std::to_string(size.width) + "x" +
                        std::to_string(size.height) + " needs about " + gigabytes(needed) + " (" +
                        std::to_string(needed) + " bytes) of memory, and " + gigabytes(available) +
                        " are available: choose a smaller --size");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw ToolError("cannot make the folder " + folder + ": " + error.message());

    std::printf("qovaframe demo: %dx%d scene, %zu layouts, pictures into %s/\n", size.width,
                size.height, formats.size(), folder.c_str());
    const Scene scene = drawScene(size.width, size.height);
    const std::vector<double> gray8 = scene8(scene, 1), rgb8 = scene8(scene, 3);

    // A budget of a few frames: the frame in use and the returned one the
    // pool keeps until a frame of the next kind comes back.
    std::uint64_t largest = 0;
    for (const FormatDescription* f : formats)
        largest = std::max(largest, qovaframekit::rawFrameSize(*f, size.width, size.height));
    qovaframekit::MemoryLimiter limiter(0, 4 * largest);
    ToolAllocator allocator;
    std::vector<Row> rows;
    std::uint64_t peakCharge = 0;
    {
        FramePool* pool = createFramePool(&limiter);
        if (pool == nullptr) throw ToolError("no frame pool");
        PoolGuard guard{pool};
        try {
            pool->startReserver(1, 2);
        } catch (brelutil::BRException* error) {
            const std::string message = error->getMessage();
            delete error;
            throw ToolError(message);
        }
        for (const FormatDescription* format : formats) {
            Row row;
            row.format = format;
            row.floor = floorOf(*format, size);
            const char* name = format->name;
            const Encoded encoded = encode(*format, scene);
            FrameRef frame(pool->getFrame(format->code, size.width, size.height));
            if (!frame) throw ToolError(std::string(name) + ": the pool made no frame");
            if (frame->getDataSize() != encoded.raw.size()) {
                row.failure = "the frame wants " + std::to_string(frame->getDataSize()) +
                              " bytes, the encoder made " + std::to_string(encoded.raw.size());
                progress(rows.size() + 1, formats.size(), name, "FAILED: " + row.failure);
                rows.push_back(row);
                continue;
            }
            frame->copyDataIn(encoded.raw.data());
            peakCharge = std::max(peakCharge, limiter.getMemoryUsed());
            if (!frame->hasData()) {
                row.failure = "the memory limiter refused the pixel buffer";
                progress(rows.size() + 1, formats.size(), name, "FAILED: " + row.failure);
                rows.push_back(row);
                continue;
            }
            const bool gray = format->family == FormatFamily::Monochrome;
            const ColorRequest color = parseColor(gray ? "gray" : "rgb");
            // Delivery time: the median of a few uint8 deliveries.
            std::vector<double> seconds;
            const auto started = std::chrono::steady_clock::now();
            for (int run = 0; run < 25; ++run) {
                const auto before = std::chrono::steady_clock::now();
                const ReturnedImage timed =
                    deliver(*frame.get(), *format, color, qovaframekit::DT_UINT8, allocator);
                seconds.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - before)
                        .count());
                if (run >= 2 &&
                    std::chrono::steady_clock::now() - started > std::chrono::milliseconds(150))
                    break;
            }
            std::sort(seconds.begin(), seconds.end());
            const double median = seconds[seconds.size() / 2];
            row.milliseconds = median * 1e3;
            row.megapixelsPerSecond = static_cast<double>(size.width) * size.height / median / 1e6;

            const ReturnedImage bytes =
                deliver(*frame.get(), *format, color, qovaframekit::DT_UINT8, allocator);
            const ReturnedImage doubles =
                deliver(*frame.get(), *format, color, qovaframekit::DT_DOUBLE, allocator);
            row.failure = compareDeliveries(bytes, doubles, encoded);
            const bool lossless = std::isinf(row.floor);
            if (lossless && !encoded.exact)
                throw ToolError(std::string(name) +
                                ": a layout without a floor needs an exact model");
            row.psnr = psnr(bytes, lossless ? held8(encoded) : encoded.bands == 1 ? gray8 : rgb8);
            if (row.failure.empty() && row.psnr < row.floor)
                row.failure = lossless
                                  ? "a lossless layout differs from the picture it holds (PSNR " +
                                        decibels(row.psnr) + " dB)"
                                  : "PSNR " + decibels(row.psnr) + " dB is below the floor of " +
                                        decibels(row.floor) + " dB";
            const std::string base = folder + "/" + name;
            writePng(base + ".png", bytes);
            writePreview(base + ".bmp", *frame.get(), name);
            char summary[160];
            std::snprintf(summary, sizeof summary, "%7.2f ms  PSNR %s dB  wrote %s.png, %s.bmp",
                          row.milliseconds, decibels(row.psnr).c_str(), name, name);
            progress(rows.size() + 1, formats.size(), name,
                     row.failure.empty() ? summary : "FAILED: " + row.failure);
            rows.push_back(row);
        }
    }

    std::vector<std::string> failures;
    if (limiter.getMemoryUsed() != 0)
        failures.push_back("the memory limiter still counts " +
                           std::to_string(limiter.getMemoryUsed()) +
                           " bytes after the pool is gone");
    if (allocator.liveBuffers() != 0)
        failures.push_back(std::to_string(allocator.liveBuffers()) +
                           " returned-data buffers did not come back");

    std::printf("\n%-26s %-15s %10s %9s %9s %9s  %s\n", "code", "family", "deliver ms", "MP/s",
                "PSNR dB", "floor dB", "check");
    for (const Row& row : rows) {
        std::printf("%-26s %-15s %10.3f %9.1f %9s %9s  %s\n", row.format->name,
                    familyName(row.format->family), row.milliseconds, row.megapixelsPerSecond,
                    decibels(row.psnr).c_str(),
                    std::isinf(row.floor) ? "exact" : decibels(row.floor).c_str(),
                    row.failure.empty() ? "ok" : "FAILED");
        if (!row.failure.empty())
            failures.push_back(std::string(row.format->name) + ": " + row.failure);
    }
    std::printf("\nmemory limiter: budget %" PRIu64 " bytes, peak charge %" PRIu64
                " bytes, %" PRIu64 " after the pool is gone; %" PRId64
                " returned-data buffers allocated, %" PRId64 " still out\n",
                limiter.getMemoryLimit(), peakCharge, limiter.getMemoryUsed(),
                allocator.allocations(), allocator.liveBuffers());
    if (failures.empty()) {
        std::printf("all %zu layouts passed their checks\n", rows.size());
        return 0;
    }
    for (const std::string& failure : failures) std::printf("FAILED: %s\n", failure.c_str());
    return kCheckFailed;
}

}  // namespace qovaframe
