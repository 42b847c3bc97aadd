#include "image_files.h"

#include <limits.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "names.h"
#include "tool_error.h"

namespace qovaframe {
namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary files being written, for the signal handler: a slot's
// name is complete whenever it is marked in use. A slot is marked before
// mkstemp fills in its name, so a signal in between at worst unlinks a
// name that does not exist yet.
constexpr int kSlots = 4;
char gTemporaryNames[kSlots][PATH_MAX];
std::atomic<bool> gSlotInUse[kSlots];
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void removeTemporariesAndDie(int signal) {
    for (int i = 0; i < kSlots; ++i)
        if (gSlotInUse[i].load()) ::unlink(gTemporaryNames[i]);
    // Ends the process by the same signal, so the caller sees it.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

int takeSlot(const std::string& name) {
    if (name.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (gSlotInUse[i].load() || !gSlotInUse[i].compare_exchange_strong(expected, true))
            continue;
        std::memcpy(gTemporaryNames[i], name.c_str(), name.size() + 1);
        return i;
    }
    return -1;
}

void putLittle16(std::vector<unsigned char>& out, std::uint32_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void putLittle32(std::vector<unsigned char>& out, std::uint32_t value) {
    putLittle16(out, value & 0xFFFF);
    putLittle16(out, value >> 16);
}

// libpng reports errors by longjmp; this function keeps no C++ object with
// a destructor between setjmp and the calls that may jump, so nothing is
// skipped when they do.
struct PngError {
    char message[256];
};

void onPngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

bool encodePng(std::FILE* stream, std::uint32_t width, std::uint32_t height, int channels,
               int bitDepth, int significantBits, unsigned char** rows, PngError* error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, error, onPngError, onPngWarning);
    if (png == nullptr) {
        std::snprintf(error->message, sizeof error->message, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, stream);
    // Quick to write; the pictures are for looking at, not archiving.
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, width, height, bitDepth,
                 channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (bitDepth == 16) {
        png_color_8 bits{};
        const auto significant = static_cast<png_byte>(significantBits);
        bits.gray = bits.red = bits.green = bits.blue = significant;
        png_set_sBIT(png, info, &bits);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void removeTemporariesOnSignals() {
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (path_.empty()) throw ToolError("the output file has no name");
    if (path_ == "-") {
        kind_ = Kind::StandardOutput;
        stream_ = stdout;
        return;
    }
    struct stat status {};
    if (::stat(path_.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) fail(std::strerror(EISDIR));
        if (!S_ISREG(status.st_mode)) {
            // A device or a pipe: nothing to rename into place.
            kind_ = Kind::Direct;
            stream_ = std::fopen(path_.c_str(), "wb");
            if (stream_ == nullptr) fail(std::strerror(errno));
            return;
        }
    }
    const std::string pattern = folderOf(path_) + "/." + baseName(path_) + ".partXXXXXX";
    slot_ = takeSlot(pattern);
    if (slot_ < 0) fail("the temporary file name is too long");
    char* name = gTemporaryNames[slot_];
    const int descriptor = ::mkstemp(name);
    if (descriptor < 0) {
        const int error = errno;
        gSlotInUse[slot_].store(false);
        fail(std::strerror(error));
    }
    stream_ = ::fdopen(descriptor, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(name);
        gSlotInUse[slot_].store(false);
        fail(std::strerror(error));
    }
}

OutputFile::~OutputFile() {
    if (kind_ == Kind::StandardOutput) return;
    if (stream_ != nullptr) std::fclose(stream_);
    if (kind_ == Kind::Temporary) {
        if (!committed_) ::unlink(gTemporaryNames[slot_]);
        gSlotInUse[slot_].store(false);
    }
}

void OutputFile::fail(const std::string& what) const {
    throw ToolError("cannot write " + path_ + ": " + what);
}

void OutputFile::failWrite(const std::string& what) const {
    throw WriteError("cannot write " + (kind_ == Kind::StandardOutput ? "standard output" : path_) +
                     ": " + what);
}

void OutputFile::write(const void* bytes, std::size_t count) {
    if (count != 0 && std::fwrite(bytes, 1, count, stream_) != count)
        failWrite(std::strerror(errno));
}

void OutputFile::commit() {
    if (std::fflush(stream_) != 0) failWrite(std::strerror(errno));
    if (kind_ == Kind::StandardOutput) {
        committed_ = true;
        return;
    }
    if (kind_ == Kind::Temporary) {
        // mkstemp makes the file private; give it the mode a new file would get.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(::fileno(stream_), 0666 & ~mask) != 0) failWrite(std::strerror(errno));
    }
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (closed != 0) failWrite(std::strerror(errno));
    if (kind_ == Kind::Temporary && ::rename(gTemporaryNames[slot_], path_.c_str()) != 0)
        fail(std::strerror(errno));
    committed_ = true;
}

bool pngAccepts(int dataType) {
    return dataType == qovaframekit::DT_UINT8 || dataType == qovaframekit::DT_UINT16;
}

void writePng(const std::string& path, const ReturnedImage& image, int significantBits) {
    const qovaframekit::FrameDims& dims = image.dims();
    if (!pngAccepts(image.dataType()))
        throw ToolError("cannot write " + path + ": PNG holds uint8 or uint16 samples, not " +
                        dataTypeName(image.dataType()) + " (write .npy or .raw instead)");
    if (dims.bands != 1 && dims.bands != 3)
        throw ToolError("cannot write " + path + ": PNG holds 1 or 3 bands, not " +
                        std::to_string(dims.bands));
    // Column-major planes to interleaved rows; 16-bit PNG samples are
    // big-endian.
    const std::uint64_t width = dims.width, height = dims.height, bands = dims.bands;
    const int sampleBytes = static_cast<int>(qovaframekit::dataTypeBytes(image.dataType()));
    const std::uint64_t rowBytes = width * bands * static_cast<std::uint64_t>(sampleBytes);
    std::vector<unsigned char> pixels(rowBytes * height);
    std::vector<unsigned char*> rows(height);
    for (std::uint64_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * rowBytes;
    for (std::uint64_t b = 0; b < bands; ++b)
        for (std::uint64_t x = 0; x < width; ++x)
            for (std::uint64_t y = 0; y < height; ++y) {
                const std::uint64_t from = y + height * (x + width * b);
                unsigned char* to =
                    rows[y] + (x * bands + b) * static_cast<std::uint64_t>(sampleBytes);
                if (sampleBytes == 1) {
                    to[0] = image.samples<std::uint8_t>()[from];
                } else {
                    const std::uint16_t value = image.samples<std::uint16_t>()[from];
                    to[0] = static_cast<unsigned char>(value >> 8);
                    to[1] = static_cast<unsigned char>(value);
                }
            }
    OutputFile file(path);
    PngError error{};
    if (!encodePng(file.stream(), dims.width, dims.height, static_cast<int>(bands), 8 * sampleBytes,
                   std::clamp(significantBits, 1, 16), rows.data(), &error)) {
        // libpng's own writes fail as "Write Error"; say what the system said.
        if (std::ferror(file.stream())) file.failWrite(std::strerror(errno));
        file.fail(error.message);
    }
    file.commit();
}

void writeNpy(const std::string& path, const ReturnedImage& image) {
    constexpr const char* kDescriptors[] = {"|u1", "|i1", "<u2", "<i2", "<u4", "<i4", "<f4", "<f8"};
    const qovaframekit::FrameDims& dims = image.dims();
    // Built by appending: g++ 12 at -O3 takes `"literal" + std::string&&`
    // for an overlapping copy (a known false -Wrestrict).
    std::string shape = "(";
    shape += std::to_string(dims.height);
    shape += ", ";
    shape += std::to_string(dims.width);
    if (dims.bands != 1) {
        shape += ", ";
        shape += std::to_string(dims.bands);
    }
    shape += ")";
    std::string header = std::string("{'descr': '") + kDescriptors[image.dataType()] +
                         "', 'fortran_order': True, 'shape': " + shape + ", }";
    // Magic, version 1.0, a 16-bit header length, then the header padded
    // with spaces and ended by a newline so the data starts on a multiple
    // of 64 bytes.
    const std::size_t prefix = 10;
    const std::size_t total = (prefix + header.size() + 1 + 63) / 64 * 64;
    header.append(total - prefix - header.size() - 1, ' ');
    header.push_back('\n');
    std::vector<unsigned char> start = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0};
    putLittle16(start, static_cast<std::uint32_t>(header.size()));
    OutputFile file(path);
    file.write(start.data(), start.size());
    file.write(header.data(), header.size());
    // Fortran order of (height, width, bands) is exactly the returned
    // layout: y + height * (x + width * b).
    file.write(image.data(), static_cast<std::size_t>(image.byteCount()));
    file.commit();
}

void writeRaw(const std::string& path, const ReturnedImage& image) {
    OutputFile file(path);
    file.write(image.data(), static_cast<std::size_t>(image.byteCount()));
    file.commit();
}

void writeBmp(const std::string& path, const qovaframekit::BitmapInfoHeader& header,
              const std::vector<unsigned char>& pixels) {
    const std::uint32_t paletteBytes = header.biBitCount == 8 ? 256 * 4 : 0;
    const std::uint32_t offset = 14 + 40 + paletteBytes;
    std::vector<unsigned char> head = {'B', 'M'};
    putLittle32(head, offset + static_cast<std::uint32_t>(pixels.size()));
    putLittle32(head, 0);  // two reserved words
    putLittle32(head, offset);
    putLittle32(head, header.biSize);
    putLittle32(head, static_cast<std::uint32_t>(header.biWidth));
    putLittle32(head, static_cast<std::uint32_t>(header.biHeight));
    putLittle16(head, header.biPlanes);
    putLittle16(head, header.biBitCount);
    putLittle32(head, header.biCompression);
    putLittle32(head, header.biSizeImage);
    putLittle32(head, static_cast<std::uint32_t>(header.biXPelsPerMeter));
    putLittle32(head, static_cast<std::uint32_t>(header.biYPelsPerMeter));
    putLittle32(head, header.biClrUsed);
    putLittle32(head, header.biClrImportant);
    // 8-bit previews are gray levels: palette entry k is (B, G, R, 0) = k.
    for (std::uint32_t k = 0; k < paletteBytes / 4; ++k) {
        const auto level = static_cast<unsigned char>(k);
        head.insert(head.end(), {level, level, level, 0});
    }
    OutputFile file(path);
    file.write(head.data(), head.size());
    file.write(pixels.data(), pixels.size());
    file.commit();
}

void writePreview(const std::string& path, IFrame& frame, const char* formatName) {
    if (!frame.hasData())
        throw ToolError(std::string(formatName) + ": the frame has no pixels to preview");
    const int size = frame.getDIBSize();
    // A frame with pixels reports 0 bytes only when its rows do not fit an int.
    const qovaframekit::FrameDims* dims = frame.getDims();
    if (size == 0 && dims->width != 0 && dims->height != 0)
        throw ToolError(std::string(formatName) + ": the preview is too large");
    // Pad bytes at row ends are not written by the frame: they stay 0.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(size), 0);
    qovaframekit::BitmapInfoHeader header{};
    try {
        frame.writeDIB(&header, pixels.data());
    } catch (const std::exception& error) {
        throw ToolError(std::string(formatName) + ": the preview cannot be drawn: " + error.what());
    }
    if (header.biSize != 40)
        throw ToolError(std::string(formatName) + ": the frame wrote no preview");
    writeBmp(path, header, pixels);
}

}  // namespace qovaframe
