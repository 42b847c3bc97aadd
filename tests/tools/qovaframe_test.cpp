// The qovaframe command run as a user runs it: small raw files and dumps of
// several frames written here from the layouts' descriptions, converted by
// the tool from files and pipes, and read back with independent readers
// (libpng for PNG, Pillow for BMP, NumPy for .npy, identify and pngcheck
// for 16-bit PNGs). Bad input must give one line naming the problem,
// status 2, and no file; an output that cannot be written in full, status 1.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/frame_type_table.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------
// Running the tool

struct ToolRun {
    // The tool's exit code, or -1 when the command line did not exit normally. Tests compare it
    // with 0 for success, 2 for bad input and 1 for an output that could not be written.
    int status;
    std::string out;
    std::string err;
};

// Wraps a word in single quotes so that the shell takes every character literally. A quote inside
// closes the string, adds an escaped quote and opens the string again: it's becomes 'it'\''s'.
// Each path and argument that goes into a command line has to pass through here, or a space in it
// would split it.
std::string quoted(const std::string& word) {
    std::string text = "'";
    for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Reads a whole file as bytes, without newline translation. A file that cannot be opened gives an
// empty string rather than an error, and run() relies on that when standard output was sent
// elsewhere and no captured file exists.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own new directory and removes it afterwards. Inputs and outputs live in the
// work subfolder, while the captured stdout and stderr sit one level above it, so a test can
// compare the listing of work before and after a run without seeing the captures.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place and creates the directory, which is why
        // the pattern is a modifiable string and is stored in dir_ only after the call.
        std::string pattern = (fs::temp_directory_path() / "qovaframe-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        work_ = dir_ / "work";
        fs::create_directory(work_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Joins a file name to the work directory without creating anything. On POSIX an fs::path
    // converts implicitly to std::string, so the argument lists below can mix the result of at()
    // with plain strings.
    fs::path at(const std::string& name) const { return work_ / name; }

    // Runs the Python `script` on the JSON text `json` (its first argument)
    // and gives its exit status; both files are named after `stem`.
    int pythonOnJson(const std::string& stem, const std::string& script,
                     const std::string& json) const {
        // Each temporary stream is closed at the end of its own statement, so the JSON and the
        // script are completely on disk before Python starts.
        std::ofstream(at(stem + ".json")) << json;
        std::ofstream(at(stem + ".py")) << script;
        std::string command = quoted(QFK_PYTHON);
        command += ' ';
        command += quoted(at(stem + ".py").string());
        command += ' ';
        command += quoted(at(stem + ".json").string());
        // The value from std::system is a wait status, not a plain exit code: a failed Python
        // assertion, exit code 1, appears as 256 on Linux. Callers therefore only compare it with
        // 0, which means that Python ran and every assertion held.
        return std::system(command.c_str());
    }

    // `piped`: a file fed to standard input through a pipe (cat FILE |);
    // `stdoutTo`: where standard output goes instead of the captured file.
    ToolRun run(const std::vector<std::string>& args, const std::string& piped = "",
                const std::string& stdoutTo = "") const {
        // Appended piece by piece: g++ 12 at -O3 takes `"literal" +
        // std::string&&` for an overlapping copy (a known false -Wrestrict).
        std::string command;
        // The shell reports the status of the last command in a pipeline, so the status seen by
        // run() is still the tool's. A failure of cat would show only through the tool receiving
        // too little input.
        if (!piped.empty()) {
            command += "cat ";
            command += quoted(piped);
            command += " | ";
        }
        command += quoted(QOVAFRAME_PATH);
        for (const std::string& arg : args) {
            command += ' ';
            command += quoted(arg);
        }
        command += " >";
        command += quoted(stdoutTo.empty() ? (dir_ / "stdout").string() : stdoutTo);
        command += " 2>";
        command += quoted((dir_ / "stderr").string());
        const int status = std::system(command.c_str());
        // The exit code is extracted with WEXITSTATUS only after WIFEXITED, because it has no
        // meaning for a process that was killed. When stdoutTo is set there is no captured file
        // and out is empty.
        const ToolRun result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir_ / "stdout"),
                             slurp(dir_ / "stderr")};
        // Without this removal a later run that sends standard output elsewhere would pick up the
        // text captured by an earlier one. The stderr file can stay, since every run truncates it
        // through its own redirection.
        fs::remove(dir_ / "stdout");
        return result;
    }

    // Runs the tool and expects success.
    void succeed(const std::vector<std::string>& args) const {
        // A failed ASSERT here leaves only this function, not the calling test, which goes on to
        // read an output that may not exist. Success also means silence on standard error: a
        // warning with status 0 fails as well.
        const ToolRun result = run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_TRUE(result.err.empty()) << result.err;
    }

    // `qovaframe convert ARGS`, expecting success.
    void convert(std::vector<std::string> args) const {
        // The list is taken by value, so putting the command in front does not change the caller's
        // list. Tests depend on this when they build several conversions from one set of common
        // arguments.
        args.insert(args.begin(), "convert");
        succeed(args);
    }

    // Writes exactly the given bytes to a file in work, replacing any file of that name. The
    // stream is closed on return, so the tool can read the file straight away.
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::ofstream out(at(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // Lists the names directly inside work, folders and dot files included, so a leftover
    // temporary file shows up in a comparison. The names are sorted because directory_iterator has
    // no defined order and the lists are compared element by element.
    std::vector<std::string> filesInWork() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Root of the test's files: the captured stdout and stderr and the work folder. TearDown
    // removes it with everything below it.
    fs::path dir_;
    // The only folder the tests hand to the tool for inputs and outputs, and the one filesInWork()
    // lists.
    fs::path work_;
};

// ---------------------------------------------------------------------
// Independent readers

// libpng, no transforms: samples row by row as stored (16-bit ones
// assembled from their big-endian bytes).
struct Png {
    std::uint32_t width = 0, height = 0;
    int channels = 0, bitDepth = 0;
    // Samples in row order from the top, the channels of a pixel side by side. 8-bit samples are
    // widened to 16 bits with their value unchanged, so both depths are read through the same
    // at().
    std::vector<std::uint16_t> samples;
    // Index of a sample is (y * width + x) * channels + band: in a picture 5 wide with 3 channels,
    // pixel (4, 2) starts at 14 * 3 = 42. There is no bounds check, so a test should assert the
    // size, depth or channels it relies on first.
    std::uint16_t at(std::uint32_t x, std::uint32_t y, int band) const {
        return samples[(std::size_t{y} * width + x) * static_cast<std::size_t>(channels) +
                       static_cast<std::size_t>(band)];
    }
};

// Reads an open PNG into *png and returns false on any libpng error. The samples are copied into
// the caller's vector, so nothing of libpng's is needed after the return. The caller keeps
// ownership of the file and closes it.
bool readPngRows(std::FILE* file, Png* png) {
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (reader == nullptr) return false;
    png_infop info = png_create_info_struct(reader);
    // With no error handler given, libpng reports errors by jumping back to this setjmp, which
    // then returns nonzero and lands in the cleanup. No local object with a destructor exists when
    // that can happen, and info is not changed after setjmp, so its value is still valid there.
    if (info == nullptr || setjmp(png_jmpbuf(reader))) {
        png_destroy_read_struct(&reader, &info, nullptr);
        return false;
    }
    png_init_io(reader, file);
    // Reads header and pixels in one call. The identity transform leaves the samples as stored, so
    // the bit depth and channel count seen below are those of the file and not of a conversion
    // made by the reader.
    png_read_png(reader, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png->width = png_get_image_width(reader, info);
    png->height = png_get_image_height(reader, info);
    png->channels = png_get_channels(reader, info);
    png->bitDepth = png_get_bit_depth(reader, info);
    png_bytepp rows = png_get_rows(reader, info);
    const std::size_t perRow = std::size_t{png->width} * static_cast<std::size_t>(png->channels);
    png->samples.resize(perRow * png->height);
    // A 16-bit sample takes two bytes with the high one first: bytes 0x0A and 0xBC give 0x0ABC.
    // Other depths are read as one byte per sample, which fits the 8-bit files tested here but
    // would not unpack samples of 1, 2 or 4 bits.
    for (std::uint32_t y = 0; y < png->height; ++y)
        for (std::size_t i = 0; i < perRow; ++i)
            png->samples[y * perRow + i] =
                png->bitDepth == 16
                    ? static_cast<std::uint16_t>(rows[y][2 * i] << 8 | rows[y][2 * i + 1])
                    : rows[y][i];
    // The row pointers belong to info and are freed here, so the copy above has to be finished
    // first.
    png_destroy_read_struct(&reader, &info, nullptr);
    return true;
}

// Opens and reads a PNG, recording a failure without stopping the test. On failure the result can
// have zero sizes and no samples, so an ASSERT on the size, depth or channels is what keeps the
// caller from indexing into nothing.
Png readPng(const fs::path& path) {
    Png png;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) return png;
    EXPECT_TRUE(readPngRows(file, &png)) << path;
    std::fclose(file);
    return png;
}

// What image_probe.py dumped: its header words and the bytes after them.
struct Probe {
    // For an .npy these are the dtype, 1 or 0 for Fortran order, and then the dimensions; for a
    // BMP they are Pillow's mode, the width and the height. The list is empty if the dump had no
    // complete first line.
    std::vector<std::string> header;
    // The picture data after the header line. Both kinds are indexed by the tests as rows from the
    // top with the bands of a pixel side by side, whatever order the file itself uses.
    std::string bytes;

    // Gives sample number index, counted in samples and not in bytes. memcpy is used because the
    // string promises no alignment for T. It takes the bytes in the host's order, so the
    // little-endian dtypes of the tests read correctly on a little-endian machine. The index is
    // not checked: expectNpy compares the total size first.
    template <typename T>
    T sample(std::size_t index) const {
        T value;
        std::memcpy(&value, bytes.data() + index * sizeof(T), sizeof(T));
        return value;
    }
};

// Runs the probe script on one file and parses what it dumps. A script that fails is recorded as a
// test failure, but a Probe is still returned; its header is then normally empty, which the size
// check in expectNpy or the header comparison of a BMP test turns into a clear message.
Probe probe(const std::string& kind, const fs::path& file) {
    const fs::path dump = file.string() + ".probe";
    const std::string command = quoted(QFK_PYTHON) + " " + quoted(QFK_IMAGE_PROBE) + " " + kind +
                                " " + quoted(file.string()) + " " + quoted(dump.string());
    Probe result;
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command << " (scripts/setup installs python3-pil and python3-numpy)";
    const std::string text = slurp(dump);
    // The dump lies beside the probed file, inside work, so it is removed at once to keep it out
    // of later listings by filesInWork().
    fs::remove(dump);
    // Only the first newline separates the header from the data. The bytes after it are binary and
    // may contain newline values of their own.
    const auto newline = text.find('\n');
    if (newline == std::string::npos) return result;
    std::istringstream words(text.substr(0, newline));
    for (std::string word; words >> word;) result.header.push_back(word);
    result.bytes = text.substr(newline + 1);
    return result;
}

// ---------------------------------------------------------------------
// Raw layouts, from their descriptions

void putLittle(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    // Appends the low bytes of value, least significant first: 0x0ABC in 2 bytes becomes BC 0A.
    // The order comes from shifts, not from memory, so the files are the same on any host. bytes
    // may be at most 8.
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

void putBig(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    // Counts down so that the most significant byte comes first: 0x0ABC in 2 bytes becomes 0A BC.
    // The counter has to be signed for the loop to end after 0.
    for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// Two pixels in three bytes: |p0 >> (B-8)| low(p1) << 4 | low(p0) |p1 >> (B-8)|,
// rows rounded up to an even pixel count (the pad repeats the last pixel).
std::vector<std::uint8_t> packPairs(const std::vector<std::uint16_t>& values, int width, int height,
                                    int bits) {
    std::vector<std::uint8_t> out;
    // Number of bits left over below the high 8. Samples of 12 bits leave 4 and samples of 10 bits
    // leave 2; more than 4 would make the two remainders overlap in the middle byte.
    const int low = bits - 8;
    const unsigned mask = (1u << low) - 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2) {
            const unsigned first = values[static_cast<std::size_t>(y * width + x)];
            const unsigned second =
                values[static_cast<std::size_t>(y * width + std::min(x + 1, width - 1))];
            // Example with 12 bits, first 0xABC and second 0x123: the bytes are AB, then C | 3 <<
            // 4 = 3C, then 12. With 10 bits the remainders are two bits each, in bits 0 to 1 and 4
            // to 5 of the middle byte, and the other bits stay 0.
            out.push_back(static_cast<std::uint8_t>(first >> low));
            out.push_back(static_cast<std::uint8_t>((first & mask) | (second & mask) << 4));
            out.push_back(static_cast<std::uint8_t>(second >> low));
        }
    return out;
}

// Random samples over the full range of the given bits, at most 16. The fixed seed makes a failure
// repeatable. How the distribution maps the generator's numbers is left to the standard library,
// so tests compare with the returned samples and never with numbers written down here.
std::vector<std::uint16_t> randomSamples(std::size_t count, unsigned bits, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<unsigned> value(0, (1u << bits) - 1);
    std::vector<std::uint16_t> samples(count);
    for (auto& s : samples) s = static_cast<std::uint16_t>(value(random));
    return samples;
}

std::string sizeArg(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Checks a probed .npy against expected values for (x, y, band).
template <typename T>
void expectNpy(const Probe& npy, const std::string& dtype, int width, int height, int bands,
               const std::function<T(int, int, int)>& expected) {
    // Guards the four header words read below. A failed ASSERT in this helper ends the comparison
    // but not the calling test.
    ASSERT_GE(npy.header.size(), 4u);
    EXPECT_EQ(npy.header[0], dtype);
    // The array must be stored column by column. The probe's bytes are nevertheless read in row
    // order below, so the callers' formulas can work in plain (x, y, band) terms.
    EXPECT_EQ(npy.header[1], "1") << "fortran_order";
    EXPECT_EQ(npy.header[2], std::to_string(height));
    EXPECT_EQ(npy.header[3], std::to_string(width));
    // A picture of one band has the shape (height, width), without a third axis of length 1;
    // several bands add that axis at the end.
    if (bands == 1) {
        EXPECT_EQ(npy.header.size(), 4u);
    } else {
        ASSERT_EQ(npy.header.size(), 5u);
        EXPECT_EQ(npy.header[4], std::to_string(bands));
    }
    // Has to hold before the loop, because Probe::sample() reads without a bounds check.
    ASSERT_EQ(npy.bytes.size(), sizeof(T) * static_cast<std::size_t>(width * height * bands));
    // Stops at the first wrong sample, so one wrong layout gives a single message with its
    // position instead of one for every pixel.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b)
                ASSERT_EQ(npy.sample<T>(static_cast<std::size_t>((y * width + x) * bands + b)),
                          expected(x, y, b))
                    << "x " << x << " y " << y << " band " << b;
}

// ---------------------------------------------------------------------
// Monochrome

TEST_F(ToolTest, Mono12LittleEndianToNpyPngAndBmp) {
    // An odd width, different from the height, so that swapped axes or a row length rounded to an
    // even number move samples to the wrong place.
    const int w = 5, h = 3;
    const auto v = randomSamples(w * h, 12, 1);
    std::vector<std::uint8_t> raw;
    for (const auto s : v) putLittle(raw, s, 2);
    write("in.raw", raw);
    // Input, layout and size shared by the conversions below. Each one copies this list and adds
    // its own options, so every output comes from the same 30 input bytes.
    const std::vector<std::string> common = {at("in.raw"), "--type", "MONO12_LE_TOPDOWN", "--size",
                                             sizeArg(w, h)};
    const auto sample = [&](int x, int y) { return v[static_cast<std::size_t>(y * w + x)]; };

    auto args = common;
    args.insert(args.end(), {"-o", at("own.npy")});
    convert(args);
    expectNpy<std::uint16_t>(probe("npy", at("own.npy")), "<u2", w, h, 1,
                             [&](int x, int y, int) { return sample(x, y); });

    args = common;
    // No --datatype is given: the .npy above keeps the frame's uint16 samples, while a PNG
    // defaults to 8 bits. A sample 0xABC is then expected as 0xAB, its top 8 bits.
    args.insert(args.end(), {"-o", at("gray8.png")});
    convert(args);
    const Png gray8 = readPng(at("gray8.png"));
    ASSERT_EQ(gray8.width, 5u);
    ASSERT_EQ(gray8.height, 3u);
    ASSERT_EQ(gray8.channels, 1);
    ASSERT_EQ(gray8.bitDepth, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(gray8.at(x, y, 0), sample(x, y) >> 4);

    // uint16 is the frame's own type: the 12-bit values as they are.
    args = common;
    args.insert(args.end(), {"--datatype", "uint16", "-o", at("gray16.png")});
    convert(args);
    const Png gray16 = readPng(at("gray16.png"));
    ASSERT_EQ(gray16.bitDepth, 16);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(gray16.at(x, y, 0), sample(x, y));

    // Grayscale replicated to RGB.
    args = common;
    args.insert(args.end(), {"--color", "rgb", "-o", at("rgb.png")});
    convert(args);
    const Png rgb = readPng(at("rgb.png"));
    ASSERT_EQ(rgb.channels, 3);
    // Checks the last pixel, column 4 of row 2, in all three bands. Each band must hold the same
    // 8-bit gray value.
    for (int b = 0; b < 3; ++b) EXPECT_EQ(rgb.at(4, 2, b), sample(4, 2) >> 4);

    // The 8-bit preview keeps the top 8 of the 12 bits.
    args = common;
    args.insert(args.end(), {"-o", at("preview.bmp")});
    convert(args);
    const Probe bmp = probe("bmp", at("preview.bmp"));
    // L is Pillow's mode for 8-bit grayscale, so the preview of a monochrome frame is not stored
    // as a color bitmap.
    ASSERT_EQ(bmp.header, (std::vector<std::string>{"L", "5", "3"}));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(static_cast<std::uint8_t>(bmp.bytes[static_cast<std::size_t>(y * w + x)]),
                      sample(x, y) >> 4);
}

// Sample type conversions of a 12-bit frame, aligned on the target's top bit.
struct DataTypeCase {
    // Used both as the value of --datatype and as the name of the test, so it may hold only
    // letters, digits and underscores and must be unique.
    const char* name;
    const char* dtype;
    // The converted value of a 12-bit sample, as a double, which represents every 32-bit integer
    // and every v / 4096 exactly. One function type therefore serves all eight sample types, and
    // the casts in the test lose nothing.
    double (*expected)(unsigned v);
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const DataTypeCase& c, std::ostream* out) {
    *out << c.name;
}

class Mono12DataTypes : public ToolTest, public ::testing::WithParamInterface<DataTypeCase> {};

TEST_P(Mono12DataTypes, NpyHoldsTheConvertedSamples) {
    const DataTypeCase& c = GetParam();
    const int w = 4, h = 3;
    std::vector<std::uint16_t> v = randomSamples(w * h, 12, 2);
    // Both ends of the range are always present, whatever the seed gives: 0 and 4095 must become
    // -128 and 127 in int8, and 0 and 255 in uint8.
    v[0] = 0, v[1] = 4095;
    std::vector<std::uint8_t> raw;
    for (const auto s : v) putLittle(raw, s, 2);
    write("in.raw", raw);
    convert({at("in.raw"), "--type", "MONO12_LE_TOPDOWN", "--size", sizeArg(w, h), "--datatype",
             c.name, "-o", at("out.npy")});
    const Probe npy = probe("npy", at("out.npy"));
    const auto expected = [&](int x, int y) {
        return c.expected(v[static_cast<std::size_t>(y * w + x)]);
    };
    // expectNpy needs its sample type at compile time, so the dtype string selects one of these
    // calls. Exactly one matches for each case in the table; a case with a further dtype needs its
    // own branch, or its samples are not compared.
    const std::string dtype = c.dtype;
    if (dtype == "|u1")
        expectNpy<std::uint8_t>(npy, dtype, w, h, 1, [&](int x, int y, int) {
            return static_cast<std::uint8_t>(expected(x, y));
        });
    if (dtype == "|i1")
        expectNpy<std::int8_t>(npy, dtype, w, h, 1, [&](int x, int y, int) {
            return static_cast<std::int8_t>(expected(x, y));
        });
    if (dtype == "<u2")
        expectNpy<std::uint16_t>(npy, dtype, w, h, 1, [&](int x, int y, int) {
            return static_cast<std::uint16_t>(expected(x, y));
        });
    if (dtype == "<i2")
        expectNpy<std::int16_t>(npy, dtype, w, h, 1, [&](int x, int y, int) {
            return static_cast<std::int16_t>(expected(x, y));
        });
    if (dtype == "<u4")
        expectNpy<std::uint32_t>(npy, dtype, w, h, 1, [&](int x, int y, int) {
            return static_cast<std::uint32_t>(expected(x, y));
        });
    if (dtype == "<i4")
        expectNpy<std::int32_t>(npy, dtype, w, h, 1, [&](int x, int y, int) {
            return static_cast<std::int32_t>(expected(x, y));
        });
    if (dtype == "<f4")
        expectNpy<float>(npy, dtype, w, h, 1,
                         [&](int x, int y, int) { return static_cast<float>(expected(x, y)); });
    if (dtype == "<f8")
        expectNpy<double>(npy, dtype, w, h, 1, [&](int x, int y, int) { return expected(x, y); });
}

// The middle value 2048 shows the scaling: 128 in uint8, 0 in int8, int16 and int32, 2^31 in
// uint32 and 0.5 in the floating types. uint16 alone is not shifted, being the frame's own type.
// The int32 row multiplies in 64 bits, since 4095 * 2^20 is beyond the range of a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Worked, Mono12DataTypes,
    ::testing::Values(
        DataTypeCase{"uint8", "|u1", [](unsigned v) { return double(v >> 4); }},
        DataTypeCase{"int8", "|i1", [](unsigned v) { return double(int(v >> 4) - 128); }},
        DataTypeCase{"uint16", "<u2", [](unsigned v) { return double(v); }},
        DataTypeCase{"int16", "<i2", [](unsigned v) { return double(int(v << 4) - 32768); }},
        DataTypeCase{"uint32", "<u4", [](unsigned v) { return double(std::uint32_t{v} << 20); }},
        DataTypeCase{"int32", "<i4",
                     [](unsigned v) { return double(std::int64_t{v} * (1 << 20) - 2147483648.0); }},
        DataTypeCase{"single", "<f4", [](unsigned v) { return v / 4096.0; }},
        DataTypeCase{"double", "<f8", [](unsigned v) { return v / 4096.0; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, Mono16BigEndianBottomUp) {
    const int w = 3, h = 4;
    const auto v = randomSamples(w * h, 16, 3);  // v[y * w + x], y from the top
    std::vector<std::uint8_t> raw;
    // Builds the file in stored order from samples kept in picture order. Stored row 0 is picture
    // row 3, stored row 3 is picture row 0, and each sample is written with its high byte first.
    for (int stored = 0; stored < h; ++stored)
        for (int x = 0; x < w; ++x)
            putBig(raw, v[static_cast<std::size_t>((h - 1 - stored) * w + x)], 2);
    write("in.raw", raw);
    const std::vector<std::string> common = {at("in.raw"), "--type", "MONO16_BE_BOTTOMUP", "--size",
                                             sizeArg(w, h)};
    auto args = common;
    args.insert(args.end(), {"-o", at("out.npy")});
    convert(args);
    expectNpy<std::uint16_t>(probe("npy", at("out.npy")), "<u2", w, h, 1, [&](int x, int y, int) {
        return v[static_cast<std::size_t>(y * w + x)];
    });
    args = common;
    args.insert(args.end(), {"-o", at("out.bmp")});
    convert(args);
    const Probe bmp = probe("bmp", at("out.bmp"));
    ASSERT_EQ(bmp.header, (std::vector<std::string>{"L", "3", "4"}));
    // A 16-bit sample keeps its high byte in the preview. The rows are compared from the top, so
    // this also shows that the bitmap is the right way up.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(static_cast<std::uint8_t>(bmp.bytes[static_cast<std::size_t>(y * w + x)]),
                      v[static_cast<std::size_t>(y * w + x)] >> 8);
}

TEST_F(ToolTest, PackedMono10OddWidth) {
    const int w = 5, h = 2;
    const auto v = randomSamples(w * h, 10, 4);
    // The last pair of each row holds pixel 4 twice. The second copy is padding and must not
    // appear in the output, and the next row must start at byte 9.
    write("in.raw", packPairs(v, w, h, 10));  // rows of 3 pairs, 9 bytes
    convert(
        {at("in.raw"), "--type", "MONO10_PACKED", "--size", sizeArg(w, h), "-o", at("out.npy")});
    expectNpy<std::uint16_t>(probe("npy", at("out.npy")), "<u2", w, h, 1, [&](int x, int y, int) {
        return v[static_cast<std::size_t>(y * w + x)];
    });
}

TEST_F(ToolTest, MonoSingleToPngIsEightBit) {
    // Floating samples reach a PNG through the uint8 default: v * 256.
    const std::vector<float> v = {0.0f, 0.25f, 0.5f, 0.99f, 0.125f, 0.75f};
    std::vector<std::uint8_t> raw;
    for (const float f : v) {
        // memcpy takes the bit pattern of the float without converting its value. putLittle then
        // writes it in the byte order the layout asks for, independent of the host.
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        putLittle(raw, bits, 4);
    }
    write("in.raw", raw);
    convert(
        {at("in.raw"), "--type", "MONO_SINGLE_LE_TOPDOWN", "--size", "3x2", "-o", at("out.png")});
    const Png png = readPng(at("out.png"));
    ASSERT_EQ(png.bitDepth, 8);
    // 0.99 * 256 is 253.44 and gives 253; the other inputs are multiples of 1/256 and come out
    // exact. The whole vector can be compared because the input list is also in row order from the
    // top.
    EXPECT_EQ(png.samples, (std::vector<std::uint16_t>{0, 64, 128, 253, 32, 192}));
}

// ---------------------------------------------------------------------
// Bayer

TEST_F(ToolTest, BayerRawMosaicAndUniformColor) {
    const int w = 6, h = 4;
    // BAYER12_PACKED_GRBG: the top-left cell is  G R
    //                                             B G
    const unsigned red = 0xC80, green = 0x640, blue = 0x190;
    // Where x + y is even the cell is green; of the rest, even rows hold red and odd rows hold
    // blue. The first row thus starts G R G R and the second B G B G, which is the GRBG cell
    // repeated.
    std::vector<std::uint16_t> mosaic(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mosaic[static_cast<std::size_t>(y * w + x)] =
                static_cast<std::uint16_t>((x + y) % 2 == 0 ? green
                                           : y % 2 == 0     ? red
                                                            : blue);
    write("in.raw", packPairs(mosaic, w, h, 12));
    const std::vector<std::string> common = {at("in.raw"), "--type", "BAYER12_PACKED_GRBG",
                                             "--size", sizeArg(w, h)};
    // Grayscale: the raw mosaic, unpacked.
    auto args = common;
    // Asking for gray gives the sensor values as they are, without demosaicing. This checks the
    // unpacking and the position of each cell separately from the color calculation that follows.
    args.insert(args.end(), {"--color", "gray", "--datatype", "uint16", "-o", at("mosaic.npy")});
    convert(args);
    expectNpy<std::uint16_t>(
        probe("npy", at("mosaic.npy")), "<u2", w, h, 1,
        [&](int x, int y, int) { return mosaic[static_cast<std::size_t>(y * w + x)]; });
    // RGB: a uniform color demosaics to itself, borders included.
    args = common;
    args.insert(args.end(), {"--datatype", "uint8", "-o", at("rgb.npy")});
    convert(args);
    // The 8-bit values expected everywhere are 0xC8, 0x64 and 0x19, that is 200, 100 and 25. Since
    // every cell of one color has the same value, any average of neighbors of that color gives it
    // back, and the expected function does not need x or y.
    const unsigned rgb[3] = {red, green, blue};
    expectNpy<std::uint8_t>(probe("npy", at("rgb.npy")), "|u1", w, h, 3, [&](int, int, int b) {
        return static_cast<std::uint8_t>(rgb[b] >> 4);
    });
    // The same mosaic read as a grayscale frame and demosaiced on request.
    std::vector<std::uint8_t> raw8;
    // The mosaic is reduced to 8 bits before the tool sees it, so the demosaiced result must have
    // the same three bytes as the RGB output above. MONO8 says nothing about color cells; the
    // alignment comes only from the --color argument.
    for (const auto s : mosaic) raw8.push_back(static_cast<std::uint8_t>(s >> 4));
    write("mono.raw", raw8);
    convert({at("mono.raw"), "--type", "MONO8_TOPDOWN", "--size", sizeArg(w, h), "--color",
             "bayer:GRBG", "-o", at("demosaiced.npy")});
    expectNpy<std::uint8_t>(
        probe("npy", at("demosaiced.npy")), "|u1", w, h, 3,
        [&](int, int, int b) { return static_cast<std::uint8_t>(rgb[b] >> 4); });
}

// ---------------------------------------------------------------------
// RGB

TEST_F(ToolTest, RgbBgr8BottomUpToPngBmpNpy) {
    const int w = 5, h = 3;
    const auto v = randomSamples(static_cast<std::size_t>(w * h * 3), 8, 5);  // (y, x, RGB)
    const auto sample = [&](int x, int y, int b) {
        return v[static_cast<std::size_t>((y * w + x) * 3 + b)];
    };
    std::vector<std::uint8_t> raw;
    // Writes the last picture row first and the bands of a pixel as B, G, R. A row takes 5 * 3 =
    // 15 bytes with nothing after it: this raw layout does not round rows up to 4 bytes as a BMP
    // file does.
    for (int stored = 0; stored < h; ++stored)
        for (int x = 0; x < w; ++x)
            for (int b = 2; b >= 0; --b)
                raw.push_back(static_cast<std::uint8_t>(sample(x, h - 1 - stored, b)));
    write("in.raw", raw);
    const std::vector<std::string> common = {at("in.raw"), "--type", "RGB24_BGR8_BOTTOMUP",
                                             "--size", sizeArg(w, h)};
    auto args = common;
    args.insert(args.end(), {"-o", at("out.png")});
    convert(args);
    const Png png = readPng(at("out.png"));
    ASSERT_EQ(png.channels, 3);
    ASSERT_EQ(png.bitDepth, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < 3; ++b) EXPECT_EQ(png.at(x, y, b), sample(x, y, b));

    args = common;
    args.insert(args.end(), {"-o", at("out.npy")});
    convert(args);
    expectNpy<std::uint8_t>(probe("npy", at("out.npy")), "|u1", w, h, 3, [&](int x, int y, int b) {
        return static_cast<std::uint8_t>(sample(x, y, b));
    });

    args = common;
    args.insert(args.end(), {"-o", at("out.bmp")});
    convert(args);
    const Probe bmp = probe("bmp", at("out.bmp"));
    ASSERT_EQ(bmp.header, (std::vector<std::string>{"RGB", "5", "3"}));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < 3; ++b)
                EXPECT_EQ(static_cast<std::uint8_t>(
                              bmp.bytes[static_cast<std::size_t>((y * w + x) * 3 + b)]),
                          sample(x, y, b));

    // The raw output is the returned buffer itself: the .npy's data.
    args = common;
    args.insert(args.end(), {"-o", at("out.raw")});
    convert(args);
    // An .npy is a header followed by the array, so its last 45 bytes are the array itself,
    // whatever the length of the header. The raw file must equal them, in the same
    // column-by-column order.
    const std::string npyFile = slurp(at("out.npy"));
    EXPECT_EQ(slurp(at("out.raw")),
              npyFile.substr(npyFile.size() - static_cast<std::size_t>(w * h * 3)));
}

TEST_F(ToolTest, Rgb16BigEndianToSixteenBitPng) {
    const int w = 3, h = 2;
    const auto v = randomSamples(static_cast<std::size_t>(w * h * 3), 16, 6);
    std::vector<std::uint8_t> raw;
    for (const auto s : v) putBig(raw, s, 2);  // R, G, B per pixel, big-endian
    write("in.raw", raw);
    convert({at("in.raw"), "--type", "RGB24_RGB16_BE", "--size", sizeArg(w, h), "--datatype",
             "uint16", "-o", at("out.png")});
    const Png png = readPng(at("out.png"));
    ASSERT_EQ(png.bitDepth, 16);
    ASSERT_EQ(png.channels, 3);
    // The samples were written pixel by pixel as R, G, B from the top, which is also the order of
    // Png::samples, so the two vectors can be compared whole at full 16-bit precision.
    EXPECT_EQ(png.samples, v);
}

TEST_F(ToolTest, RgbPlanar12OwnTypeAndGray) {
    const int w = 4, h = 3;
    const auto v = randomSamples(static_cast<std::size_t>(w * h * 3), 12, 7);  // planes R, G, B
    std::vector<std::uint8_t> raw;
    for (const auto s : v) putLittle(raw, s, 2);
    write("in.raw", raw);
    convert({at("in.raw"), "--type", "RGB24PLANAR_12_LE", "--size", sizeArg(w, h), "-o",
             at("out.npy")});
    expectNpy<std::uint16_t>(probe("npy", at("out.npy")), "<u2", w, h, 3, [&](int x, int y, int b) {
        // Each band is a plane of h rows that follows the previous one. For band 2 at (1, 2) the
        // index is (2 * 3 + 2) * 4 + 1 = 33 of the 36 samples.
        return v[static_cast<std::size_t>((b * h + y) * w + x)];
    });
}

TEST_F(ToolTest, Rgb565ToPngAndBmp) {
    const int w = 4, h = 2;
    std::mt19937 random(8);
    std::vector<std::uint16_t> words(static_cast<std::size_t>(w * h));
    // Keeps the low 16 bits of each draw, so all bits of red, green and blue are exercised.
    for (auto& word : words) word = static_cast<std::uint16_t>(random());
    std::vector<std::uint8_t> raw;
    for (const auto word : words) putLittle(raw, word, 2);
    write("in.raw", raw);
    const std::vector<std::string> common = {at("in.raw"), "--type", "RGB16_565", "--size",
                                             sizeArg(w, h)};
    auto args = common;
    args.insert(args.end(), {"-o", at("out.png")});
    convert(args);
    const Png png = readPng(at("out.png"));
    //  15      11 10        5 4       0
    //  R R R R R  G G G G G G  B B B B B
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The fields move to the top of the byte and the low bits stay 0. Full red, 31, is
            // expected as 248 and full green, 63, as 252; neither is stretched to 255.
            const unsigned p = words[static_cast<std::size_t>(y * w + x)];
            EXPECT_EQ(png.at(x, y, 0), (p >> 11) << 3);
            EXPECT_EQ(png.at(x, y, 1), ((p >> 5) & 63) << 2);
            EXPECT_EQ(png.at(x, y, 2), (p & 31) << 3);
        }
    // The preview is a 16-bit 5-5-5 bitmap; green loses its lowest bit.
    args = common;
    args.insert(args.end(), {"-o", at("out.bmp")});
    convert(args);
    const Probe bmp = probe("bmp", at("out.bmp"));
    ASSERT_EQ(bmp.header, (std::vector<std::string>{"RGB", "4", "2"}));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned p = words[static_cast<std::size_t>(y * w + x)];
            // Pillow widens each 5-bit field to 8 bits when it reads the bitmap. The shift takes
            // the top five bits again, so the comparison is with the stored field and not with the
            // way the reader widens it.
            const auto pixel = [&](int b) {
                return static_cast<std::uint8_t>(
                           bmp.bytes[static_cast<std::size_t>((y * w + x) * 3 + b)]) >>
                       3;
            };
            EXPECT_EQ(pixel(0), p >> 11);
            EXPECT_EQ(pixel(1), (p >> 6) & 31);
            EXPECT_EQ(pixel(2), p & 31);
        }
}

TEST_F(ToolTest, RgbX2R10G10B10ToNpy) {
    const int w = 3, h = 2;
    const auto v = randomSamples(static_cast<std::size_t>(w * h * 3), 10, 9);  // (y, x, RGB)
    std::vector<std::uint8_t> raw;
    // The two unused top bits are set on purpose. A conversion that failed to mask them would add
    // 0xC00, or 3072, to red, so red 5 would come out as 3077.
    for (int i = 0; i < w * h; ++i) {
        // 31 30 | 29 .. 20 | 19 .. 10 | 9 .. 0
        //  x  x |    R     |    G     |   B      (the x bits set: ignored)
        const std::uint32_t word = 0xC0000000u |
                                   std::uint32_t{v[static_cast<std::size_t>(3 * i)]} << 20 |
                                   std::uint32_t{v[static_cast<std::size_t>(3 * i + 1)]} << 10 |
                                   v[static_cast<std::size_t>(3 * i + 2)];
        putLittle(raw, word, 4);
    }
    write("in.raw", raw);
    convert({at("in.raw"), "--type", "RGB16_X2R10G10B10", "--size", sizeArg(w, h), "-o",
             at("out.npy")});
    expectNpy<std::uint16_t>(probe("npy", at("out.npy")), "<u2", w, h, 3, [&](int x, int y, int b) {
        return v[static_cast<std::size_t>((y * w + x) * 3 + b)];
    });
}

// ---------------------------------------------------------------------
// YUV

std::vector<std::uint8_t> randomBytes(std::size_t count, unsigned seed) {
    // Takes the low byte of each number from the generator directly. The standard fixes the
    // sequence of mt19937, so the same count and seed always give the same bytes; the dump tests
    // use this to make a frame again instead of keeping it.
    std::vector<std::uint8_t> bytes(count);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST_F(ToolTest, YuvPackedUyvyYcbcrAndRgb) {
    const int w = 5, h = 2;  // three groups per row, the last one half used
    const auto raw = randomBytes(static_cast<std::size_t>(3 * 4 * h), 10);
    write("in.raw", raw);
    convert({at("in.raw"), "--type", "YUVPACKED_UYVY", "--size", sizeArg(w, h), "--color", "ycbcr",
             "-o", at("out.npy")});
    // | U | Y0 | V | Y1 |
    expectNpy<std::uint8_t>(probe("npy", at("out.npy")), "|u1", w, h, 3, [&](int x, int y, int b) {
        // A row takes 3 groups of 4 bytes, 12 in all. For x 3, y 1 the group starts at 12 + 4 =
        // 16, so Y is byte 19, U byte 16 and V byte 18. The two pixels of a group share U and V,
        // and the second Y of the last group lies outside the picture.
        const std::size_t group = static_cast<std::size_t>(y * 12 + (x / 2) * 4);
        const std::size_t offset = b == 0   ? static_cast<std::size_t>(1 + 2 * (x % 2))
                                   : b == 1 ? 0
                                            : 2;
        return raw[group + offset];
    });
    // Black (Y 16) and white (Y 235) without chroma come out exact in RGB.
    const std::vector<std::uint8_t> gray = {128, 16, 128, 235, 128, 235, 128, 16};
    write("gray.raw", gray);
    convert({at("gray.raw"), "--type", "YUVPACKED_UYVY", "--size", "4x1", "-o", at("gray.png")});
    const Png png = readPng(at("gray.png"));
    ASSERT_EQ(png.channels, 3);
    // The two groups hold Y 16, 235, 235, 16 with U and V at 128, the value for no color. Y runs
    // from 16 to 235, so 235 becomes (235 - 16) * 255 / 219 = 255 and 16 becomes 0. The order
    // dark, light, light, dark also shows up swapped pixels.
    const std::uint16_t expected[4] = {0, 255, 255, 0};
    for (int x = 0; x < 4; ++x)
        for (int b = 0; b < 3; ++b) EXPECT_EQ(png.at(x, 0, b), expected[x]);
}

TEST_F(ToolTest, YuvPackedY41PSharesChromaByFours) {
    const int w = 9, h = 1;  // two groups of 8 pixels in 12 bytes
    const auto raw = randomBytes(24, 11);
    write("in.raw", raw);
    convert({at("in.raw"), "--type", "YUVPACKED_Y41P", "--size", sizeArg(w, h), "--color", "ycbcr",
             "-o", at("out.npy")});
    // | U0 Y0 V0 Y1 | U4 Y2 V4 Y3 | Y4 Y5 Y6 Y7 |
    constexpr int kY[8] = {1, 3, 5, 7, 8, 9, 10, 11};
    expectNpy<std::uint8_t>(probe("npy", at("out.npy")), "|u1", w, h, 3, [&](int x, int, int b) {
        const std::size_t group = static_cast<std::size_t>(x / 8 * 12);
        const int i = x % 8;
        // Pixels 0 to 3 take U and V from bytes 0 and 2, pixels 4 to 7 from bytes 4 and 6. For x 5
        // that means Y at byte 9, U at 4 and V at 6. The last pixel, x 8, is the first of the
        // second group, with Y at byte 13 of the file.
        const int offset = b == 0 ? kY[i] : (i < 4 ? 0 : 4) + (b == 2 ? 2 : 0);
        return raw[group + static_cast<std::size_t>(offset)];
    });
}

TEST_F(ToolTest, YuvPlanarI420OddSize) {
    const int w = 5, h = 3;  // planes padded to 6 x 4: luma 24 bytes, chroma 3 x 2 each
    const auto raw = randomBytes(24 + 2 * 6, 12);
    write("in.raw", raw);
    convert({at("in.raw"), "--type", "YUVPLANAR_I420", "--size", sizeArg(w, h), "--color", "ycbcr",
             "-o", at("out.npy")});
    expectNpy<std::uint8_t>(probe("npy", at("out.npy")), "|u1", w, h, 3, [&](int x, int y, int b) {
        if (b == 0) return raw[static_cast<std::size_t>(y * 6 + x)];
        // One chroma sample serves a block of 2 x 2 pixels, and each chroma row is 3 bytes. The
        // last pixel, (4, 2), reads U at 24 + 3 + 2 = 29 and V at 35, the final byte of the file.
        // The fourth luma row, bytes 18 to 23, is padding.
        return raw[static_cast<std::size_t>(24 + (b - 1) * 6 + (y / 2) * 3 + x / 2)];
    });
}

TEST_F(ToolTest, YuvHybridNv12OddSize) {
    const int w = 5, h = 3;  // lines of 6 bytes: 3 luma lines, 2 chroma lines
    const auto raw = randomBytes(6 * 5, 13);
    write("in.raw", raw);
    convert({at("in.raw"), "--type", "YUVHYBRID_NV12", "--size", sizeArg(w, h), "--color", "ycbcr",
             "-o", at("out.npy")});
    expectNpy<std::uint8_t>(probe("npy", at("out.npy")), "|u1", w, h, 3, [&](int x, int y, int b) {
        if (b == 0) return raw[static_cast<std::size_t>(y * 6 + x)];
        // Chroma follows directly after the 3 luma lines, without a padding line to make their
        // number even as in the planar layout above. U and V alternate: pixel (4, 2) reads U at (3
        // + 1) * 6 + 4 = 28 and V at 29, the end of the file.
        return raw[static_cast<std::size_t>((3 + y / 2) * 6 + (x / 2) * 2 + (b - 1))];
    });
}

// ---------------------------------------------------------------------
// Regions of a larger source image

TEST_F(ToolTest, RegionsOfLargerSources) {
    // 8-bit gray: the 3 x 2 block at 4,1 of an 8 x 5 source.
    const auto mono = randomBytes(40, 14);
    write("mono.raw", mono);
    convert({at("mono.raw"), "--type", "MONO8_TOPDOWN", "--size", "3x2", "--source-size", "8x5",
             "--origin", "4,1", "-o", at("mono.npy")});
    // The region starts at byte 1 * 8 + 4 = 12 of the source and ends with byte 22. The second row
    // comes 8 bytes after the first, by the width of the source and not of the region.
    expectNpy<std::uint8_t>(probe("npy", at("mono.npy")), "|u1", 3, 2, 1, [&](int x, int y, int) {
        return mono[static_cast<std::size_t>((1 + y) * 8 + 4 + x)];
    });

    // Packed 12-bit, starting at an odd column: the frame keeps whole pairs.
    const int sw = 8, sh = 3;
    const auto packed = randomSamples(sw * sh, 12, 15);
    write("packed.raw", packPairs(packed, sw, sh, 12));
    // Columns 3 to 6 begin with the second pixel of one pair and end with the first pixel of
    // another, so they touch three pairs. The delivered frame must still be exactly 4 wide and
    // start at column 3.
    convert({at("packed.raw"), "--type", "MONO12_PACKED", "--size", "4x2", "--source-size",
             sizeArg(sw, sh), "--origin", "3,1", "-o", at("packed.npy")});
    expectNpy<std::uint16_t>(
        probe("npy", at("packed.npy")), "<u2", 4, 2, 1,
        [&](int x, int y, int) { return packed[static_cast<std::size_t>((1 + y) * sw + 3 + x)]; });

    // YUYV from an odd column: the frame starts inside a group.
    const auto yuyv = randomBytes(4 * 4 * 2, 16);  // 8 x 2 source, 4 groups per row
    write("yuyv.raw", yuyv);
    convert({at("yuyv.raw"), "--type", "YUVPACKED_YUYV", "--size", "5x1", "--source-size", "8x2",
             "--origin", "1,1", "--color", "ycbcr", "-o", at("yuyv.npy")});
    expectNpy<std::uint8_t>(probe("npy", at("yuyv.npy")), "|u1", 5, 1, 3, [&](int x, int, int b) {
        const int column = 1 + x;
        // Row 1 begins at byte 16, after 4 groups of 4 bytes. The first pixel is column 1, the
        // second of its group: Y is byte 18, U byte 17 and V byte 19.
        const std::size_t group = static_cast<std::size_t>(16 + (column / 2) * 4);  // row 1
        const int offset = b == 0 ? 2 * (column % 2) : b == 1 ? 1 : 3;              // Y0 U Y1 V
        return yuyv[group + static_cast<std::size_t>(offset)];
    });

    // A bottom-up source: the origin counts from the top of the picture.
    const auto bgr = randomBytes(6 * 4 * 3, 17);  // 6 x 4, stored rows bottom first
    write("bgr.raw", bgr);
    convert({at("bgr.raw"), "--type", "RGB24_BGR8_BOTTOMUP", "--size", "2x2", "--source-size",
             "6x4", "--origin", "3,0", "-o", at("bgr.npy")});
    expectNpy<std::uint8_t>(probe("npy", at("bgr.npy")), "|u1", 2, 2, 3, [&](int x, int y, int b) {
        // Picture row 0 is the last of the four stored rows, row 3. The red sample of the region's
        // first pixel is thus at (3 * 6 + 3) * 3 + 2 = 65.
        const int storedRow = 3 - y;
        return bgr[static_cast<std::size_t>((storedRow * 6 + 3 + x) * 3 + (2 - b))];
    });
}

TEST_F(ToolTest, PreviewCommandWritesTheFramesPreview) {
    const auto raw = randomBytes(6 * 3 * 2, 18);
    write("in.raw", raw);
    succeed(
        {"preview", at("in.raw"), "--type", "YUVPACKED_YUYV", "--size", "6x3", "-o", at("a.bmp")});
    succeed(
        {"convert", at("in.raw"), "--type", "YUVPACKED_YUYV", "--size", "6x3", "-o", at("b.bmp")});
    // The preview command and a conversion to .bmp must give the same file byte for byte, so the
    // checks on bitmaps made with convert hold for preview too.
    EXPECT_EQ(slurp(at("a.bmp")), slurp(at("b.bmp")));
    const Probe bmp = probe("bmp", at("a.bmp"));
    EXPECT_EQ(bmp.header, (std::vector<std::string>{"RGB", "6", "3"}));
}

// ---------------------------------------------------------------------
// demo

TEST_F(ToolTest, DemoWritesReadablePicturesAndItsTable) {
    const ToolRun result = run({"demo", "--size", "64x48", "--codes", "RGB24_RGB8,MONO12_PACKED",
                                "--out", at("demo").string()});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("all 2 layouts passed their checks"), std::string::npos);
    // Taken from the demo's own report: no buffer may still be counted once the pool is gone.
    EXPECT_NE(result.out.find("0 after the pool is gone"), std::string::npos);
    // Bars of 8 columns across the top: white, yellow, ... black.
    const Png rgb = readPng(at("demo") / "RGB24_RGB8.png");
    ASSERT_EQ(rgb.width, 64u);
    ASSERT_EQ(rgb.height, 48u);
    ASSERT_EQ(rgb.channels, 3);
    const std::uint16_t white[3] = {255, 255, 255}, yellow[3] = {255, 255, 0}, black[3] = {0, 0, 0};
    // The columns 3, 12 and 60 lie inside bars 0, 1 and 7, away from the edges between bars.
    // White, yellow and black together differ in all three bands.
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(rgb.at(3, 2, b), white[b]);
        EXPECT_EQ(rgb.at(12, 2, b), yellow[b]);
        EXPECT_EQ(rgb.at(60, 2, b), black[b]);
    }
    const Png gray = readPng(at("demo") / "MONO12_PACKED.png");
    EXPECT_EQ(gray.channels, 1);
    EXPECT_EQ(gray.at(3, 2, 0), 255);
    const Probe bmp = probe("bmp", at("demo") / "MONO12_PACKED.bmp");
    EXPECT_EQ(bmp.header, (std::vector<std::string>{"L", "64", "48"}));
    ASSERT_EQ(bmp.bytes.size(), 64u * 48u);
    // Row 2, column 60 of the gray bitmap, the same point in the black bar as in the RGB picture.
    // The size assertion above makes the index valid.
    EXPECT_EQ(static_cast<std::uint8_t>(bmp.bytes[2 * 64 + 60]), 0);
    EXPECT_TRUE(fs::exists(at("demo") / "RGB24_RGB8.bmp"));
}

// ---------------------------------------------------------------------
// formats

TEST_F(ToolTest, FormatsListsEveryCodeAsTextAndJson) {
    const ToolRun text = run({"formats", "--size", "5x3"});
    ASSERT_EQ(text.status, 0) << text.err;
    // The expected count comes from the table of formats, so adding a layout there needs no change
    // in this test.
    const std::string codes = std::to_string(std::size(qfk_test::kAllFormats));
    EXPECT_NE(text.out.find(codes + " frame type codes"), std::string::npos);
    EXPECT_NE(text.out.find("BAYER12_PACKED_GRBG"), std::string::npos);

    // At 5 x 3, packed rows take 3 pairs * 3 bytes * 3 rows = 27 bytes, NV12 takes (3 + 2) lines
    // of 6 bytes = 30, and 16-bit RGB takes 5 * 3 * 6 = 90. The odd width is what brings the
    // padding of each layout into these sizes.
    const ToolRun json = run({"formats", "--json", "--size", "5x3"});
    ASSERT_EQ(json.status, 0) << json.err;
    // An independent JSON reader: an entry per code, and a few sizes and fields
    // worked out by hand (packed rows of 3 pairs; YVU9 planes padded to 8x4).
    const std::string check =
        "import json,sys\n"
        "f={e['name']:e for e in json.load(open(sys.argv[1]))}\n"
        "assert len(f)==" +
        codes +
        ", len(f)\n"
        "assert f['MONO12_PACKED']['rawBytes']==27\n"
        "assert f['YUVPLANAR_YVU9']['rawBytes']==8*4+2*2*1\n"
        "assert f['YUVHYBRID_NV12']['rawBytes']==6*5\n"
        "assert f['RGB24_RGB16_BE_BOTTOMUP']['rawBytes']==5*3*6\n"
        "e=f['BAYER12_PACKED_GRBG']\n"
        "assert "
        "(e['code'],e['bayerAlignment'],e['arrangement'],e['packedSamples'])==('0x06030018',0,'"
        "GRBG',True)\n"
        "e=f['MONO16_BE_BOTTOMUP']\n"
        "assert "
        "(e['byteOrder'],e['rowOrder'],e['sampleType'],e['bitsPerSample'])==('BE','bottom-up','"
        "uint16',16)\n";
    // The script builds a dictionary keyed by name, so a name listed twice would lower its length
    // and fail the count. Malformed JSON or a failed assertion makes Python exit with a nonzero
    // status, and its message goes to the test's own output.
    EXPECT_EQ(pythonOnJson("formats", check, json.out), 0);
}

// What `formats --find` says of a name: the code it names exactly (status
// 0), the code it is close to and what differs, or the names a typo is
// close to (status 1).
TEST_F(ToolTest, FormatsFindAnswersWhatANameMeans) {
    struct Case {
        const char* name;
        int status;
        // Every one of these pieces must occur somewhere in the single line of the answer, in any
        // order.
        std::vector<const char*> says;
    };
    // Letter case matters for standard names but not for the enumerators: mono8 only gets a
    // suggestion and status 1, while mono12_packed is accepted with status 0. A near name such as
    // Mono12p has status 1 although the layout it is close to is known.
    const Case cases[] = {
        {"Mono8", 0, {"PFNC", "MONO8_TOPDOWN", "0x11010000"}},
        {"Y16", 0, {"FourCC", "'Y16 '", "MONO16_LE_TOPDOWN"}},
        {"BGRx", 0, {"GStreamer", "RGB24_BGRX8"}},
        {"bayer_rggb8", 0, {"FFmpeg", "BAYER8_RGGB"}},
        {"mono12_packed", 0, {"MONO12_PACKED", "0x11010019"}},
        {"Mono12p",
         1,
         {"close to MONO12_PACKED", "least significant bits first",
          "high 8 bits whole in bytes 0 and 2"}},
        {"nv21", 1, {"close to YUVHYBRID_NV12", "Cr Cb"}},
        {"Mno8", 1, {"unknown frame type \"Mno8\"", "did you mean Mono8?"}},
        {"mono8", 1, {"did you mean Mono8?"}},
        {"MONO13_PACKED", 1, {"did you mean MONO10_PACKED or MONO12_PACKED?"}},
        {"zzzzzzzzzz", 1, {"unknown frame type"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run({"formats", "--find", c.name});
        EXPECT_EQ(result.status, c.status) << result.err;
        // The answer is one line on standard output even when the name is unknown, unlike convert,
        // which reports a bad --type on standard error.
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
        for (const char* part : c.says)
            EXPECT_NE(result.out.find(part), std::string::npos) << result.out;
    }
    // A name that resembles no known one must not get a far-fetched suggestion. The table can only
    // ask for text that is present, so the absence is checked here.
    EXPECT_EQ(run({"formats", "--find", "zzzzzzzzzz"}).out.find("did you mean"), std::string::npos);
}

// formats --names lists the standard names per code; --json carries them.
TEST_F(ToolTest, FormatsShowTheStandardNames) {
    const ToolRun text = run({"formats", "--names"});
    ASSERT_EQ(text.status, 0) << text.err;
    std::istringstream lines(text.out);
    std::string line;
    // The checks inside the loop run only if the line is found; without these flags a listing that
    // lacked both codes would pass.
    bool sawMono12Packed = false, sawI420 = false;
    while (std::getline(lines, line)) {
        // The space after the name keeps a longer code that begins with the same letters from
        // matching. In the listing a ~ marks a name that is close to the layout but not the same.
        if (line.starts_with("MONO12_PACKED ")) {
            sawMono12Packed = true;
            EXPECT_NE(line.find("Mono12Packed"), std::string::npos) << line;
            EXPECT_NE(line.find("~Mono12p"), std::string::npos) << line;
        }
        if (line.starts_with("YUVPLANAR_I420 ")) {
            sawI420 = true;
            for (const char* name : {"'YU12','I420'", "I420", "yuv420p", "~yuvj420p"})
                EXPECT_NE(line.find(name), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(sawMono12Packed && sawI420) << text.out;

    const ToolRun json = run({"formats", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::string check =
        "import json,sys\n"
        "f={e['name']:e['names'] for e in json.load(open(sys.argv[1]))}\n"
        "n=f['MONO12_PACKED']\n"
        "assert (n['pfnc'],n['pfncValue'],n['fourcc'])==('Mono12Packed','0x010C0006',[]), n\n"
        "assert [x['name'] for x in n['near']]==['Mono12p'], n\n"
        "assert 'least significant' in n['near'][0]['difference'], n\n"
        "n=f['YUVPACKED_YUYV']\n"
        "assert (n['fourcc'],n['gstreamer'],n['ffmpeg'])==(['YUYV','YUY2'],'YUY2','yuyv422'), n\n"
        "assert f['MONO16_LE_TOPDOWN']['fourcc']==['Y16 ']\n"
        "assert f['YUVHYBRID_YYC']=={'pfnc':None,'pfncValue':None,'fourcc':[],'gstreamer':None,"
        "'ffmpeg':None,'near':[]}\n";
    // A layout without standard names must still carry every key, with null for a single name and
    // an empty list for the others, so that a reader can rely on the keys being there.
    EXPECT_EQ(pythonOnJson("names", check, json.out), 0);
}

// --type takes the exact standard names and gives the same samples as the
// enumerator; a near name is refused with the difference spelled out.
TEST_F(ToolTest, TypeTakesStandardNamesAndRefusesNearOnes) {
    // Two 12-bit pixels a row as GigE Vision Mono12Packed sends them.
    const std::uint16_t pixels[2][2] = {{0xABC, 0x123}, {0xFFF, 0x001}};
    // The first row, 0xABC and 0x123, packs to AB 3C 12 and the second, 0xFFF and 0x001, to FF 1F
    // 00. The bytes are computed here without packPairs so that the test states the packing by
    // itself.
    std::vector<std::uint8_t> dump;
    for (const auto& row : pixels) {
        dump.push_back(static_cast<std::uint8_t>(row[0] >> 4));
        dump.push_back(static_cast<std::uint8_t>((row[0] & 0xF) | (row[1] & 0xF) << 4));
        dump.push_back(static_cast<std::uint8_t>(row[1] >> 4));
    }
    write("mono12.raw", dump);
    for (const char* type : {"MONO12_PACKED", "Mono12Packed"}) {
        SCOPED_TRACE(type);
        const std::string out = at(std::string(type) + ".raw").string();
        succeed({"convert", at("mono12.raw").string(), "--type", type, "--size", "2x2",
                 "--datatype", "uint16", "-o", out});
        const std::string samples = slurp(out);
        // Four samples of two bytes. The raw output has no header, so its size alone shows that
        // the samples are 16-bit.
        ASSERT_EQ(samples.size(), 8u);
        // Column-major: (0,0), (0,1), (1,0), (1,1).
        const std::uint16_t expected[4] = {pixels[0][0], pixels[1][0], pixels[0][1], pixels[1][1]};
        for (int i = 0; i < 4; ++i) {
            // The casts to uint8_t are needed because char may be signed: a byte such as 0xBC
            // would otherwise be extended to a negative int and spoil the combined value.
            const auto lo = static_cast<std::uint8_t>(samples[2 * i]);
            const auto hi = static_cast<std::uint8_t>(samples[2 * i + 1]);
            EXPECT_EQ(lo | hi << 8, expected[i]) << i;
        }
    }

    // Taken after the two successful conversions, so their outputs belong to the expected listing
    // and only a file left by the refused call would change it.
    const auto before = filesInWork();
    const ToolRun near = run({"convert", at("mono12.raw").string(), "--type", "Mono12p", "--size",
                              "2x2", "-o", at("near.png").string()});
    EXPECT_EQ(near.status, 2);
    EXPECT_NE(near.err.find("Mono12p packs least significant bits first; MONO12_PACKED keeps the "
                            "high 8 bits whole in bytes 0 and 2"),
              std::string::npos)
        << near.err;
    EXPECT_EQ(std::count(near.err.begin(), near.err.end(), '\n'), 1) << near.err;
    EXPECT_EQ(filesInWork(), before);

    const ToolRun typo = run({"convert", at("mono12.raw").string(), "--type", "Mono12Packd",
                              "--size", "2x2", "-o", at("typo.png").string()});
    EXPECT_EQ(typo.status, 2);
    EXPECT_NE(typo.err.find("did you mean Mono12Packed?"), std::string::npos) << typo.err;
}

// ---------------------------------------------------------------------
// Bad input: one line naming the problem, status 2, no file left

struct BadInput {
    // Becomes the name of the test, so it must be unique and made of letters, digits and
    // underscores only.
    const char* name;
    std::vector<std::string> args;  // "IN" and "OUT/" are replaced by paths
    // A part of the expected line on standard error. It may stand anywhere in that line, so paths
    // that change from run to run can be left out.
    const char* message;
};

void PrintTo(const BadInput& c, std::ostream* out) {
    *out << c.name;
}

class BadInputTest : public ToolTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, OneLineStatusTwoNoFile) {
    // Every case gets all the inputs, whether it uses them or not. The tests depend on the sizes
    // of these files, not on their contents, so one byte value fills them all.
    write("rgb16.raw", std::vector<std::uint8_t>(4 * 3 * 6, 7));  // a 4x3 RGB24_RGB16_LE frame
    write("mono8.raw", std::vector<std::uint8_t>(12, 7));         // a 4x3 MONO8_TOPDOWN frame
    write("int16.raw", std::vector<std::uint8_t>(24, 7));         // a 4x3 16-bit gray frame
    write("packed.raw", std::vector<std::uint8_t>(5 * 3 * 3 / 2 + 3, 7));
    // A folder with the name of a picture, for the case whose output path is a directory. It is
    // also checked for being empty at the end, in case a temporary file was left inside it.
    fs::create_directory(at("folder.png"));
    const auto before = filesInWork();
    std::vector<std::string> args;
    // The cases are built before any test has its directory, so they mark file names with a prefix
    // that is resolved here: IN:mono8.raw becomes the path of mono8.raw in work. Arguments without
    // a prefix, such as an absolute path or -, go through unchanged.
    for (std::string arg : GetParam().args) {
        if (arg.starts_with("IN:")) arg = at(arg.substr(3)).string();
        if (arg.starts_with("OUT:")) arg = at(arg.substr(4)).string();
        args.push_back(arg);
    }
    const ToolRun result = run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    // Exactly one newline: the message is a single complete line, without a usage text or a second
    // error after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
    // Neither an output nor a temporary file may have been added, and no input removed.
    EXPECT_EQ(filesInWork(), before);
    EXPECT_TRUE(fs::is_empty(at("folder.png")));
}

// The conversion of mono8.raw as a MONO8_TOPDOWN frame of `size`, before
// its output and further options.
std::vector<std::string> mono8At(const std::string& size) {
    return {"convert", "IN:mono8.raw", "--type", "MONO8_TOPDOWN", "--size", size};
}

// The arguments that fit mono8.raw, whose 12 bytes are one 4 x 3 frame. Cases built on this list
// are refused because of the options they add or, with no --output at all, because of what they
// lack.
const std::vector<std::string> kMono8 = mono8At("4x3");

// Returns a longer copy of a list of arguments. Taking args by value leaves the shared lists such
// as kMono8 unchanged.
std::vector<std::string> with(std::vector<std::string> args,
                              std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
}

// Each case is one run of the tool with one mistake. The size cases are measured against the 12
// bytes of mono8.raw: 4x4 needs 16, and frame 1 of 4x3 would begin at byte 12 and end at byte 24.
// Several cases ask for the article as well, so the message must say an 8x3, an 11x1 and an 800x1,
// but a 110x1.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadInput{"UnknownTypeName",
                 {"convert", "IN:mono8.raw", "--type", "MONO13_PACKED", "--size", "4x3", "-o",
                  "OUT:a.png"},
                 "unknown frame type \"MONO13_PACKED\""},
        BadInput{
            "InvalidHexCode",
            {"convert", "IN:mono8.raw", "--type", "0x11010023", "--size", "4x3", "-o", "OUT:a.png"},
            "unknown frame type \"0x11010023\""},
        BadInput{"FileSizeMismatch", with(mono8At("4x4"), {"-o", "OUT:a.png"}),
                 "holds 12 bytes, but a 4x4 MONO8_TOPDOWN frame takes 16 bytes"},
        BadInput{"SourceSizeMismatch", with(kMono8, {"--source-size", "5x3", "-o", "OUT:a.png"}),
                 "holds 12 bytes, but a 5x3 MONO8_TOPDOWN source image takes 15 bytes"},
        BadInput{"RegionOutsideSource",
                 with(kMono8, {"--source-size", "4x3", "--origin", "1,0", "-o", "OUT:a.png"}),
                 "the 4x3 region at 1,0 does not fit in the 4x3 source image"},
        BadInput{"OddPackedSource",
                 {"convert", "IN:packed.raw", "--type", "MONO12_PACKED", "--size", "2x3",
                  "--source-size", "5x3", "-o", "OUT:a.npy"},
                 "a packed source image needs an even width"},
        BadInput{"MissingInput",
                 {"convert", "IN:none.raw", "--type", "MONO8_TOPDOWN", "--size", "4x3", "-o",
                  "OUT:a.png"},
                 "cannot read"},
        BadInput{"UnwritableOutput", with(kMono8, {"-o", "/nonexistent-qovaframe/a.png"}),
                 "cannot write /nonexistent-qovaframe/a.png: No such file or directory"},
        BadInput{"OutputIsAFolder", with(kMono8, {"-o", "OUT:folder.png"}),
                 "folder.png: Is a directory"},
        BadInput{
            "RgbToGrayNeedsEightBits",
            {"convert", "IN:rgb16.raw", "--type", "RGB24_RGB16_LE", "--size", "4x3", "--color",
             "gray", "-o", "OUT:a.npy"},
            "an RGB frame cannot be delivered as grayscale in uint16 samples: RGB to grayscale "
            "needs 8-bit samples"},
        BadInput{"RgbToYcbcrNeedsEightBits",
                 {"convert", "IN:rgb16.raw", "--type", "RGB24_RGB16_LE", "--size", "4x3", "--color",
                  "ycbcr", "-o", "OUT:a.npy"},
                 "RGB to YCbCr needs 8-bit samples"},
        BadInput{
            "SignedGrayToRgb",
            {"convert", "IN:int16.raw", "--type", "MONO_INT16_LE_TOPDOWN", "--size", "4x3",
             "--color", "rgb", "-o", "OUT:a.npy"},
            "a grayscale frame cannot be delivered as RGB in int16 samples: grayscale to RGB needs "
            "uint8 or uint16 samples"},
        BadInput{"BayerRequestOnRgb",
                 {"convert", "IN:rgb16.raw", "--type", "RGB24_RGB16_LE", "--size", "4x3", "--color",
                  "bayer:RGGB", "-o", "OUT:a.npy"},
                 "cannot be demosaiced on request"},
        BadInput{"BadBayerAlignment", with(kMono8, {"--color", "bayer:3", "-o", "OUT:a.npy"}),
                 "the Bayer alignment is 0 (GRBG), 1 (GBRG), 2 (BGGR) or 4 (RGGB)"},
        BadInput{"PngOfInt16", with(kMono8, {"--datatype", "int16", "-o", "OUT:a.png"}),
                 "PNG holds uint8 or uint16 samples, not int16"},
        BadInput{"PngOfYcbcr", with(kMono8, {"--color", "ycbcr", "-o", "OUT:a.png"}),
                 "PNG holds gray or RGB pictures"},
        BadInput{"BmpWithColor", with(kMono8, {"--color", "rgb", "-o", "OUT:a.bmp"}),
                 "--color and --datatype do not apply"},
        BadInput{"UnknownDataType", with(kMono8, {"--datatype", "float16", "-o", "OUT:a.npy"}),
                 "--datatype wants uint8"},
        BadInput{"UnknownExtension", with(kMono8, {"-o", "OUT:a.tiff"}),
                 "must end in .png, .npy, .bmp or .raw"},
        BadInput{"BadSize", with(mono8At("4by3"), {"-o", "OUT:a.png"}),
                 "--size wants WIDTHxHEIGHT such as 640x480, not \"4by3\""},
        BadInput{"ZeroSize", with(mono8At("0x3"), {"-o", "OUT:a.png"}),
                 "width and height run from 1 to"},
        BadInput{"OriginWithoutSource", with(kMono8, {"--origin", "1,1", "-o", "OUT:a.png"}),
                 "--origin needs --source-size"},
        BadInput{"UnknownOption", with(kMono8, {"--colour", "rgb", "-o", "OUT:a.png"}),
                 "unknown option --colour"},
        BadInput{"MissingOutput", kMono8, "missing --output"},
        BadInput{"PreviewNotBmp",
                 {"preview", "IN:mono8.raw", "--type", "MONO8_TOPDOWN", "--size", "4x3", "-o",
                  "OUT:a.png"},
                 "must end in .bmp"},
        BadInput{"UnknownCommand", {"transmogrify"}, "unknown command \"transmogrify\""},
        BadInput{"DemoTooSmall", {"demo", "--size", "8x8", "--out", "OUT:demo"}, "at least 64x48"},
        // The article before a size, as the number is read aloud.
        BadInput{"AnEight", with(mono8At("8x3"), {"-o", "OUT:a.png"}),
                 "holds 12 bytes, but an 8x3 MONO8_TOPDOWN frame takes 24 bytes"},
        BadInput{"AnEleven", with(mono8At("11x1"), {"-o", "OUT:a.png"}),
                 "but an 11x1 MONO8_TOPDOWN frame"},
        BadInput{"AnEighteen", with(mono8At("18x1"), {"-o", "OUT:a.png"}),
                 "but an 18x1 MONO8_TOPDOWN frame"},
        BadInput{"AnEightHundred", with(mono8At("800x1"), {"-o", "OUT:a.png"}),
                 "but an 800x1 MONO8_TOPDOWN frame"},
        BadInput{"AOneHundredTen", with(mono8At("110x1"), {"-o", "OUT:a.png"}),
                 "but a 110x1 MONO8_TOPDOWN frame"},
        BadInput{"AnElevenThousandSource",
                 with(mono8At("4x1"), {"--source-size", "11000x1", "-o", "OUT:a.png"}),
                 "but an 11000x1 MONO8_TOPDOWN source image"},
        // Dumps of several frames, padded rows, standard output.
        BadInput{"FramePastTheEnd", with(kMono8, {"--frame", "1", "-o", "OUT:a.npy"}),
                 "holds 12 bytes, too few for frame 1, a 4x3 MONO8_TOPDOWN frame: 12 bytes from "
                 "byte 12, up to byte 24"},
        BadInput{"OffsetPastTheEnd", with(kMono8, {"--offset", "1", "-o", "OUT:a.npy"}),
                 "too few for frame 0, a 4x3 MONO8_TOPDOWN frame: 12 bytes from byte 1"},
        BadInput{"NegativeFrame", with(kMono8, {"--frame", "-1", "-o", "OUT:a.npy"}),
                 "--frame wants a whole number of 0 or more, not \"-1\""},
        BadInput{"StrideShorterThanARow", with(kMono8, {"--stride", "3", "-o", "OUT:a.npy"}),
                 "--stride 3 is shorter than a row: a 4x1 MONO8_TOPDOWN row takes 4 bytes"},
        BadInput{"StrideOfPlanes",
                 {"convert", "IN:mono8.raw", "--type", "YUVPLANAR_I420", "--size", "2x2",
                  "--stride", "4", "-o", "OUT:a.npy"},
                 "YUVPLANAR_I420: --stride needs a layout stored as one row of bytes per picture "
                 "row"},
        BadInput{"StandardOutputNeedsTo", with(kMono8, {"-o", "-"}),
                 "-o - writes to standard output: say what to write with --to"},
        BadInput{"ToAgainstTheExtension", with(kMono8, {"--to", "npy", "-o", "OUT:a.png"}),
                 "does not end in .npy, which --to asks for"},
        BadInput{"UnknownTo", with(kMono8, {"--to", "tiff", "-o", "-"}),
                 "--to wants png, npy, bmp or raw"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, FailedConversionKeepsTheOldOutput) {
    write("rgb16.raw", std::vector<std::uint8_t>(4 * 3 * 6, 7));
    // An output from an earlier run. The request is refused, since 16-bit RGB cannot become gray,
    // and these three bytes must survive: the tool may not truncate the target before it knows
    // that the conversion works.
    write("out.npy", {'o', 'l', 'd'});
    const ToolRun result = run({"convert", at("rgb16.raw"), "--type", "RGB24_RGB16_LE", "--size",
                                "4x3", "--color", "gray", "-o", at("out.npy")});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(slurp(at("out.npy")), "old");
    EXPECT_EQ(filesInWork(), (std::vector<std::string>{"out.npy", "rgb16.raw"}));
}

// ---------------------------------------------------------------------
// Camera dumps: frames back to back after a header, padded rows, pipes

using Frame = std::vector<std::uint8_t>;

// A layout, how one of its frames is read, and what --stride pads: the
// bytes of one stored row (0 for planar layouts, which take no --stride).
struct DumpCase {
    const char* name;
    const char* type;
    int width, height;
    // Size of one frame without header or row padding. Where rowBytes is not 0, this equals
    // rowBytes * height, which dump() needs to cut a frame into rows.
    int frameBytes;
    int rowBytes;
    // The color form the layout already has, so the samples arrive without a color conversion and
    // can be compared with the input bytes.
    const char* color;
    int bands;
    const char* dtype;
    // Finds the sample of band b at (x, y) in the bytes of one unpadded frame. Padding and header
    // never enter into it, so the same function serves each way of storing the dump. unsigned
    // holds both the 8-bit and the 16-bit samples.
    unsigned (*expected)(const Frame& frame, int x, int y, int b);
};

void PrintTo(const DumpCase& c, std::ostream* out) {
    *out << c.name;
}

const DumpCase kDumpCases[] = {
    {"Mono8", "MONO8_TOPDOWN", 5, 3, 15, 5, "gray", 1, "|u1",
     [](const Frame& f, int x, int y, int) -> unsigned { return f[std::size_t(y * 5 + x)]; }},
    {"Mono16Le", "MONO16_LE_TOPDOWN", 3, 2, 12, 6, "gray", 1, "<u2",
     [](const Frame& f, int x, int y, int) -> unsigned {
         const std::size_t at = std::size_t(2 * (y * 3 + x));
         return f[at] | f[at + 1] << 8;
     }},
    // Pairs in three bytes: high 8 bits of the first, the two low nibbles,
    // high 8 bits of the second; a row of 5 pixels holds 3 pairs.
    {"Mono12PackedOddWidth", "MONO12_PACKED", 5, 2, 18, 9, "gray", 1, "<u2",
     [](const Frame& f, int x, int y, int) -> unsigned {
         // Pixel (3, 1) is the second of its pair, which starts at 9 + 3 = 12: byte 14 gives the
         // high 8 bits and the upper half of byte 13 the low 4. An even pixel takes the lower half
         // of the middle byte instead.
         const std::size_t pair = std::size_t(y * 9 + (x / 2) * 3);
         return x % 2 == 0 ? unsigned(f[pair] << 4 | (f[pair + 1] & 0xF))
                           : unsigned(f[pair + 2] << 4 | f[pair + 1] >> 4);
     }},
    // Y0 U Y1 V groups; 5 pixels take 3 groups.
    {"YuyvOddWidth", "YUVPACKED_YUYV", 5, 2, 24, 12, "ycbcr", 3, "|u1",
     [](const Frame& f, int x, int y, int b) -> unsigned {
         const std::size_t group = std::size_t(y * 12 + (x / 2) * 4);
         return f[group + std::size_t(b == 0 ? 2 * (x % 2) : b == 1 ? 1 : 3)];
     }},
    // Rows stored bottom first, pixels as B G R.
    {"Bgr8BottomUp", "RGB24_BGR8_BOTTOMUP", 3, 2, 18, 9, "rgb", 3, "|u1",
     [](const Frame& f, int x, int y, int b) -> unsigned {
         return f[std::size_t(((1 - y) * 3 + x) * 3 + (2 - b))];
     }},
    // The Y plane, then U and V at half size.
    {"I420", "YUVPLANAR_I420", 6, 4, 36, 0, "ycbcr", 3, "|u1",
     [](const Frame& f, int x, int y, int b) -> unsigned {
         if (b == 0) return f[std::size_t(y * 6 + x)];
         // The Y plane takes 24 bytes and each chroma plane 2 rows of 3. The last pixel, (5, 3),
         // reads V at 24 + 6 + 3 + 2 = 35, the final byte of the frame.
         return f[std::size_t(24 + (b - 1) * 6 + (y / 2) * 3 + x / 2)];
     }},
};

class DumpTest : public ToolTest, public ::testing::WithParamInterface<DumpCase> {
protected:
    // Frame k of a dump: its own random bytes.
    static Frame frameBytes(const DumpCase& c, unsigned k) {
        // The seed depends on k, so the frames of a dump differ and delivering the wrong one fails
        // the comparison. dump() and expectFrame() both call this and get identical bytes, so no
        // frame has to be passed between them.
        return randomBytes(std::size_t(c.frameBytes), 100 + k);
    }

    // `header` bytes, then `count` frames whose rows are `stride` bytes
    // apart (0: no padding), the pad bytes 0xEE.
    static std::vector<std::uint8_t> dump(const DumpCase& c, int header, unsigned count,
                                          int stride) {
        // The header bytes have a fixed value that is no part of any frame, so only the right
        // --offset lines the samples up.
        std::vector<std::uint8_t> out(std::size_t(header), 0x55);
        for (unsigned k = 0; k < count; ++k) {
            const Frame f = frameBytes(c, k);
            if (stride == 0) {
                out.insert(out.end(), f.begin(), f.end());
                continue;
            }
            // Every row is followed by padding, the last one included, so a padded frame takes
            // exactly height * stride bytes. stride must be at least rowBytes, since the
            // difference is converted to an unsigned count, and the layout must be one stored by
            // rows.
            for (int y = 0; y < c.height; ++y) {
                out.insert(out.end(), f.begin() + y * c.rowBytes, f.begin() + (y + 1) * c.rowBytes);
                out.insert(out.end(), std::size_t(stride - c.rowBytes), 0xEE);
            }
        }
        return out;
    }

    // The convert command for the current case, with more appended for the options under test and
    // the output. in is a path, or - for standard input.
    std::vector<std::string> args(const std::string& in, std::vector<std::string> more) const {
        const DumpCase& c = GetParam();
        std::vector<std::string> all = {"convert", in,       "--type",
                                        c.type,    "--size", sizeArg(c.width, c.height),
                                        "--color", c.color};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    // Makes frame k again and compares the .npy with it through the case's own formula. Any
    // failure means that the tool picked the wrong bytes or decoded them wrongly.
    void expectFrame(const fs::path& npyFile, unsigned k) const {
        const DumpCase& c = GetParam();
        const Frame f = frameBytes(c, k);
        const Probe npy = probe("npy", npyFile);
        const auto expected = [&](int x, int y, int b) { return c.expected(f, x, y, b); };
        // The cases deliver either 8-bit or 16-bit unsigned samples. A case with another dtype
        // would need a branch of its own here.
        if (std::string(c.dtype) == "|u1")
            expectNpy<std::uint8_t>(
                npy, c.dtype, c.width, c.height, c.bands,
                [&](int x, int y, int b) { return static_cast<std::uint8_t>(expected(x, y, b)); });
        else
            expectNpy<std::uint16_t>(
                npy, c.dtype, c.width, c.height, c.bands,
                [&](int x, int y, int b) { return static_cast<std::uint16_t>(expected(x, y, b)); });
    }
};

TEST_P(DumpTest, FramesAfterAHeader) {
    // The header has 7 bytes, an odd number, so the 16-bit samples do not start at an even
    // position in the file. Frame k begins at 7 + k * frameBytes: for Mono8, frame 2 begins at
    // byte 37 and ends with the file at byte 52.
    write("dump.raw", dump(GetParam(), 7, 3, 0));
    // The first and the last frame: one is followed by data that must be ignored, the other ends
    // exactly at the end of the file.
    for (const unsigned k : {0u, 2u}) {
        SCOPED_TRACE("frame " + std::to_string(k));
        succeed(args(at("dump.raw"),
                     {"--offset", "7", "--frame", std::to_string(k), "-o", at("out.npy")}));
        expectFrame(at("out.npy"), k);
    }
    // --offset alone: the frame right after the header, the rest ignored.
    succeed(args(at("dump.raw"), {"--offset", "7", "-o", at("first.npy")}));
    expectFrame(at("first.npy"), 0);
}

TEST_P(DumpTest, FrameOfAPipedDumpToStandardOutput) {
    // The middle frame is asked for, so there is data on both sides of it. A pipe cannot be
    // positioned like a file: the bytes of frame 0 have to be read before frame 1 can be reached.
    write("dump.raw", dump(GetParam(), 0, 3, 0));
    const ToolRun result =
        run(args("-", {"--frame", "1", "--to", "npy", "-o", "-"}), at("dump.raw").string());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.err.empty()) << result.err;
    // The captured bytes go into a file because the probe takes a path. Anything besides the array
    // on standard output, such as a status line, would spoil the .npy.
    std::ofstream(at("piped.npy"), std::ios::binary) << result.out;
    expectFrame(at("piped.npy"), 1);
}

// A fixture of its own, because padding applies only to some of the layouts. The tests written for
// DumpTest are not run again for it; it shares only the helpers.
class PaddedDumpTest : public DumpTest {};

TEST_P(PaddedDumpTest, PaddedRows) {
    const DumpCase& c = GetParam();
    // Pads of 3 bytes: no whole number of pixels of any of the layouts.
    const int stride = c.rowBytes + 3;
    // With padding, a frame is height * stride bytes long, and --frame must count in that unit.
    // For Mono8 the stride is 8 and frame 1 begins at byte 24, not at byte 15.
    write("padded.raw", dump(c, 0, 2, stride));
    succeed(args(at("padded.raw"),
                 {"--stride", std::to_string(stride), "--frame", "1", "-o", at("second.npy")}));
    expectFrame(at("second.npy"), 1);
    // One padded frame on its own is the whole file.
    write("one.raw", dump(c, 0, 1, stride));
    succeed(args(at("one.raw"), {"--stride", std::to_string(stride), "-o", at("one.npy")}));
    expectFrame(at("one.npy"), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DumpTest, ::testing::ValuesIn(kDumpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The layouts stored row by row (planes take no --stride).
std::vector<DumpCase> rowLayouts() {
    std::vector<DumpCase> rows;
    // The row size 0 marks the planar layout, which is left out here and so never reaches the
    // padding code in dump().
    for (const DumpCase& c : kDumpCases)
        if (c.rowBytes != 0) rows.push_back(c);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Layouts, PaddedDumpTest, ::testing::ValuesIn(rowLayouts()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolTest, PaddedRowsOfALargerSource) {
    // The 2 x 2 block at 1,1 of a 4 x 3 source whose rows are 6 bytes apart.
    const auto source = randomBytes(6 * 3, 19);
    write("source.raw", source);
    convert({at("source.raw"), "--type", "MONO8_TOPDOWN", "--size", "2x2", "--source-size", "4x3",
             "--origin", "1,1", "--stride", "6", "-o", at("block.npy")});
    // The stride belongs to the rows of the source, not to those of the region. The block starts
    // at byte 1 * 6 + 1 = 7 and ends with byte 14. The two pad bytes of each row are random as
    // well, so a sample taken from them would most likely differ.
    expectNpy<std::uint8_t>(probe("npy", at("block.npy")), "|u1", 2, 2, 1, [&](int x, int y, int) {
        return source[static_cast<std::size_t>((1 + y) * 6 + 1 + x)];
    });
}

TEST_F(ToolTest, StandardInputHoldingMoreThanOneFrame) {
    // Eight bytes are two frames of 2 x 2. Without --frame or --offset the input has to be exactly
    // one frame, and this holds for standard input too, although its length is known only after
    // reading it.
    write("two.raw", std::vector<std::uint8_t>(8, 1));
    const ToolRun result =
        run({"convert", "-", "--type", "MONO8_TOPDOWN", "--size", "2x2", "-o", at("a.npy")},
            at("two.raw").string());
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("standard input holds 8 bytes, but a 2x2 MONO8_TOPDOWN frame takes 4 "
                              "bytes"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(at("a.npy")));
}

TEST_F(ToolTest, EveryOutputFormatGoesToStandardOutput) {
    const int w = 5, h = 3;
    const auto v = randomSamples(w * h, 12, 20);
    std::vector<std::uint8_t> raw;
    for (const auto sample : v) putLittle(raw, sample, 2);
    write("in.raw", raw);
    const std::vector<std::string> common = {"convert",           at("in.raw"), "--type",
                                             "MONO12_LE_TOPDOWN", "--size",     sizeArg(w, h)};
    for (const std::string to : {"png", "npy", "raw", "bmp"}) {
        SCOPED_TRACE(to);
        auto args = with(common, {"--to", to, "-o", "-"});
        const ToolRun piped = run(args);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_TRUE(piped.err.empty()) << piped.err;
        // What a file of that format holds, and nothing else.
        succeed(with(common, {"-o", at("file." + to)}));
        // The bytes on standard output must equal the file made by the same conversion. This shows
        // that no report is mixed into the data and that the two ways of writing do not differ.
        EXPECT_EQ(piped.out, slurp(at("file." + to)));
        // Saved under another name so that the readers below work on what came through the pipe
        // and not on the file written by the tool.
        std::ofstream(at("piped." + to), std::ios::binary) << piped.out;
    }
    const Png png = readPng(at("piped.png"));
    ASSERT_EQ(png.bitDepth, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(png.at(x, y, 0), v[std::size_t(y * w + x)] >> 4);
    expectNpy<std::uint16_t>(probe("npy", at("piped.npy")), "<u2", w, h, 1,
                             [&](int x, int y, int) { return v[std::size_t(y * w + x)]; });
    EXPECT_EQ(probe("bmp", at("piped.bmp")).header, (std::vector<std::string>{"L", "5", "3"}));
    // .raw is column-major: sample (x, y) at y + height * x.
    const std::string samples = slurp(at("piped.raw"));
    ASSERT_EQ(samples.size(), std::size_t(2 * w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint16_t value;
            // Column by column, the samples of one column are adjacent: sample (0, 1) is at byte 2
            // and sample (1, 0) at byte 2 * 3 = 6.
            std::memcpy(&value, samples.data() + 2 * (y + h * x), 2);
            EXPECT_EQ(value, v[std::size_t(y * w + x)]) << "x " << x << " y " << y;
        }
    // preview -o - is the same bitmap.
    const ToolRun preview = run({"preview", at("in.raw"), "--type", "MONO12_LE_TOPDOWN", "--size",
                                 sizeArg(w, h), "-o", "-"});
    ASSERT_EQ(preview.status, 0) << preview.err;
    EXPECT_EQ(preview.out, slurp(at("file.bmp")));
}

// ---------------------------------------------------------------------
// Write failures: status 1, one line, no file left

struct WriteFailure {
    const char* name;
    std::vector<std::string> args;  // "IN:" replaced by a path
    // A path here replaces the captured file as standard output. /dev/full can be opened like any
    // file, but every write to it fails as on a full disk.
    const char* stdoutTo;           // "" keeps standard output captured
    const char* message;
    // The name of a file in work that must be there afterwards although the status is 1. Null
    // means that the run may leave no new file.
    const char* written = nullptr;  // an output complete before the failure
};

void PrintTo(const WriteFailure& c, std::ostream* out) {
    *out << c.name;
}

class WriteFailureTest : public ToolTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(WriteFailureTest, StatusOneAndAMessage) {
    // Exactly one 64 x 48 frame of 3072 bytes, so that the conversion itself is valid and only the
    // writing can fail.
    write("mono8.raw", randomBytes(64 * 48, 21));
    const auto before = filesInWork();
    std::vector<std::string> args;
    for (std::string arg : GetParam().args) {
        if (arg.starts_with("IN:")) arg = at(arg.substr(3)).string();
        if (arg.starts_with("OUT:")) arg = at(arg.substr(4)).string();
        args.push_back(arg);
    }
    const ToolRun result = run(args, "", GetParam().stdoutTo);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // The listing before the run plus the one output that was finished, sorted again because
    // filesInWork() gives its names in order.
    auto expected = before;
    if (GetParam().written != nullptr) {
        expected.push_back(GetParam().written);
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(filesInWork(), expected);
}

const std::vector<std::string> kMono8Frame = {"convert",       "IN:mono8.raw", "--type",
                                              "MONO8_TOPDOWN", "--size",       "64x48"};

// Opening /dev/full succeeds, so these failures come from writing or from flushing at the end, and
// a tool that ignored either would report success. The case that sends only its report to a full
// device still needs status 1, and keeps the finished a.npy.
INSTANTIATE_TEST_SUITE_P(
    FullDisk, WriteFailureTest,
    ::testing::Values(
        WriteFailure{"NpyToDevFull", with(kMono8Frame, {"--to", "npy", "-o", "/dev/full"}), "",
                     "cannot write /dev/full: No space left on device"},
        WriteFailure{"PngToDevFull", with(kMono8Frame, {"--to", "png", "-o", "/dev/full"}), "",
                     "cannot write /dev/full: No space left on device"},
        WriteFailure{"RawToFullStandardOutput", with(kMono8Frame, {"--to", "raw", "-o", "-"}),
                     "/dev/full", "cannot write standard output: No space left on device"},
        WriteFailure{"PngToFullStandardOutput", with(kMono8Frame, {"--to", "png", "-o", "-"}),
                     "/dev/full", "cannot write standard output: No space left on device"},
        WriteFailure{
            "PreviewToFullStandardOutput",
            {"preview", "IN:mono8.raw", "--type", "MONO8_TOPDOWN", "--size", "64x48", "-o", "-"},
            "/dev/full",
            "cannot write standard output: No space left on device"},
        // The picture is written; the line saying so is not.
        WriteFailure{"ReportToFullStandardOutput", with(kMono8Frame, {"-o", "OUT:a.npy"}),
                     "/dev/full", "cannot write standard output: No space left on device", "a.npy"},
        WriteFailure{"FormatsToFullStandardOutput",
                     {"formats"},
                     "/dev/full",
                     "cannot write standard output: No space left on device"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------
// Signals while an output is being written

class SignalTest : public ToolTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalTest, TemporaryFileIsRemoved) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds a signal back until the process reaches one of
    // its own safe points, which a tool busy compressing may pass only once
    // it has written its file; the other builds run this test.
    GTEST_SKIP() << "signals are deferred under ThreadSanitizer";
#endif
    // A large RGB PNG of noise, which takes a while to compress.
    const int w = 4096, h = 4096;
    // 16 MiB of noise, delivered as three 16-bit bands, makes 96 MiB of samples to compress. That
    // keeps the tool at work between the moment its temporary file appears and the arrival of the
    // signal.
    write("big.raw", randomBytes(std::size_t(w) * h, 22));
    // An older output under the target name. It has to survive the interrupted run, so the new
    // picture may take its place only when it is complete.
    write("out.png", {'o', 'l', 'd'});
    const std::vector<std::string> args = {QOVAFRAME_PATH,
                                           "convert",
                                           at("big.raw").string(),
                                           "--type",
                                           "MONO8_TOPDOWN",
                                           "--size",
                                           sizeArg(w, h),
                                           "--color",
                                           "rgb",
                                           "--datatype",
                                           "uint16",
                                           "-o",
                                           at("out.png").string()};
    // The pointers refer to the strings in args, which must stay alive and unchanged until execv
    // has run. execv does not modify them, so casting away const is allowed, and the list has to
    // end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The tool is started directly and not with run(), because the test needs its process id and a
    // signal must reach the tool itself and not a shell in between.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Keeps the child's report out of the test's output.
        std::freopen("/dev/null", "w", stdout);
        ::execv(argv[0], argv.data());
        // Reached only when execv failed. _Exit leaves without running exit handlers or flushing
        // buffers copied from the parent, which would repeat the test program's output.
        std::_Exit(127);
    }
    // Wait for the temporary file, then signal.
    bool seen = false;
    int status = 0;
    // Polls every 200 microseconds until a name beginning with .out.png.part appears. If the tool
    // ends first, waitpid returns its id and the loop stops with seen still false; without that
    // check an early failure of the tool would leave the test waiting for ever.
    while (!seen) {
        for (const std::string& name : filesInWork())
            if (name.starts_with(".out.png.part")) seen = true;
        if (!seen && ::waitpid(child, &status, WNOHANG) == child) break;
        if (!seen) ::usleep(200);
    }
    ASSERT_TRUE(seen) << "the tool ended before it wrote anything";
    // The child has not been waited for at this point, so its process id still belongs to it and
    // cannot have been given to another process.
    ASSERT_EQ(::kill(child, GetParam()), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The tool must end through the signal itself and not by exiting with a code, so that whoever
    // started it can tell that it was interrupted. The same check would fail if the tool had
    // finished before the signal came.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), GetParam());
    // The temporary file is gone and the target is still there, so the cleanup ran before the
    // process ended.
    EXPECT_EQ(filesInWork(), (std::vector<std::string>{"big.raw", "out.png"}));
    EXPECT_EQ(slurp(at("out.png")), "old");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             // Test names must be unique, so a third signal in the list would need
                             // a name of its own here.
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

// ---------------------------------------------------------------------
// sBIT of 16-bit PNGs, read by ImageMagick's identify and pngcheck

struct SbitCase {
    const char* type;
    int width, height;
    // The exact size of one frame: 4 x 3 in packed 10-bit pairs is 2 pairs * 3 bytes * 3 rows =
    // 18, and 4 x 3 in 32-bit words is 48. A value that does not fit the size would make the
    // conversion fail.
    int rawBytes;
    const char* color;
    int channels;
    int sbit;  // 0: an 8-bit PNG, which has none
    const char* datatype;
};

void PrintTo(const SbitCase& c, std::ostream* out) {
    *out << c.type << " " << c.color << " " << c.datatype;
}

class SbitTest : public ToolTest, public ::testing::WithParamInterface<SbitCase> {};

// Runs a command and returns its standard output; standard error is not captured. A nonzero status
// is recorded as a failure, but the text read so far is still returned for the comparison.
std::string shell(const std::string& command) {
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    // fread returns 0 at the end of the output or on an error, and both end the loop. The count is
    // passed to append because the buffer has no terminating zero.
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    EXPECT_EQ(::pclose(pipe), 0) << command << " (scripts/setup installs imagemagick and pngcheck)";
    return out;
}

TEST_P(SbitTest, SixteenBitPngCarriesTheFramesSignificantBits) {
    const SbitCase& c = GetParam();
    // The contents may be random, since the test looks only at the picture's size, its depth and
    // its sBIT chunk.
    write("in.raw", randomBytes(std::size_t(c.rawBytes), 23));
    convert({at("in.raw"), "--type", c.type, "--size", sizeArg(c.width, c.height), "--color",
             c.color, "--datatype", c.datatype, "-o", at("out.png")});
    const std::string file = quoted(at("out.png").string());
    const int depth = c.sbit == 0 ? 8 : 16;
    EXPECT_EQ(shell("identify -format '%m %w %h %z' " + file), "PNG " + std::to_string(c.width) +
                                                                   " " + std::to_string(c.height) +
                                                                   " " + std::to_string(depth));
    const std::string chunks = shell("pngcheck -v " + file);
    // An 8-bit picture must not have the chunk at all, even when the frame itself has 12 bits. The
    // band checks below would have nothing to find, so the test ends here.
    if (c.sbit == 0) {
        EXPECT_EQ(chunks.find("sBIT"), std::string::npos) << chunks;
        return;
    }
    EXPECT_NE(chunks.find("chunk sBIT"), std::string::npos) << chunks;
    // pngcheck prints each band as "gray = 12 = 0x0c" or "red = 10 = 0x0a, ...".
    const std::vector<std::string> bands = c.channels == 1
                                               ? std::vector<std::string>{"gray"}
                                               : std::vector<std::string>{"red", "green", "blue"};
    // The " = " after the number makes the match complete, so that an expected 1 could not match
    // 10 or 12. All bands of an RGB picture must carry the same number.
    for (const std::string& band : bands)
        EXPECT_NE(chunks.find(band + " = " + std::to_string(c.sbit) + " = "), std::string::npos)
            << chunks;
}

// The expected number is that of the frame's samples and not of the PNG's: MONO8 written in 16
// bits still states 8, and Bayer states 12 after demosaicing. Only MONO16 fills all 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Frames, SbitTest,
    ::testing::Values(SbitCase{"MONO12_LE_TOPDOWN", 4, 3, 24, "gray", 1, 12, "uint16"},
                      SbitCase{"MONO10_PACKED", 4, 3, 18, "gray", 1, 10, "uint16"},
                      SbitCase{"MONO16_LE_TOPDOWN", 4, 3, 24, "gray", 1, 16, "uint16"},
                      SbitCase{"MONO8_TOPDOWN", 4, 3, 12, "gray", 1, 8, "uint16"},
                      SbitCase{"BAYER12_PACKED_GRBG", 4, 4, 24, "rgb", 3, 12, "uint16"},
                      SbitCase{"RGB16_X2R10G10B10", 4, 3, 48, "rgb", 3, 10, "uint16"},
                      SbitCase{"MONO12_LE_TOPDOWN", 4, 3, 24, "gray", 1, 0, "uint8"}),
    [](const auto& info) {
        // Type, color and sample type together, because MONO12_LE_TOPDOWN occurs twice and differs
        // only in the last of them.
        return std::string(info.param.type) + "_" + info.param.color + "_" + info.param.datatype;
    });

// ---------------------------------------------------------------------
// Help, version, the usage

TEST_F(ToolTest, VersionAndHelp) {
    const ToolRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("qovaframe ") + QFK_VERSION + "\n");

    const ToolRun help = run({"--help"});
    ASSERT_EQ(help.status, 0);
    for (const char* part : {"exit status:", "column-major", "--stride BYTES", "--frame N",
                             "(counted from 0)", "standard output"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;

    const std::vector<std::string> commands = {"formats", "convert", "preview", "demo"};
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const ToolRun own = run({command, "--help"});
        ASSERT_EQ(own.status, 0) << own.err;
        EXPECT_TRUE(own.out.starts_with("usage:\n  qovaframe " + command + " ")) << own.out;
        // That command's part of the usage, and no other's.
        for (const std::string& other : commands)
            if (other != command) {
                // The space after the command's name limits the match to its usage line, where the
                // options follow.
                EXPECT_EQ(own.out.find("qovaframe " + other + " "), std::string::npos) << own.out;
            }
        // Every line of it is in the whole usage.
        std::istringstream lines(own.out);
        // Compares line by line, so the help of a single command cannot drift away from the full
        // help. The order of the lines is not checked, and an empty line matches trivially.
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(help.out.find(line), std::string::npos) << line;
    }
    // Help comes first, whatever else is on the line.
    const ToolRun late = run({"convert", "nothing.raw", "--type", "BOGUS", "-h"});
    // The input does not exist and the type is unknown, yet the status is 0: the request for help
    // is honored before any other argument is checked.
    EXPECT_EQ(late.status, 0);
    EXPECT_TRUE(late.out.starts_with("usage:\n  qovaframe convert ")) << late.out;
}

// ---------------------------------------------------------------------
// demo sizes beyond the memory

std::uint64_t availableMemory() {
    // Reads Linux's memory report as groups of name, number and unit, and converts the value from
    // units of 1024 bytes. It returns 0 if the file or the entry is missing, and the test below is
    // then run rather than skipped.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit)
        if (key == "MemAvailable:") return kilobytes * 1024;
    return 0;
}

TEST_F(ToolTest, DemoRefusesASizeBeyondTheMemoryBeforeItStarts) {
    // 16384 x 16384 pixels: scene, encodings and deliveries take well over
    // 30 GB.
    if (availableMemory() >= (std::uint64_t{32} << 30))
        GTEST_SKIP() << "this machine has 32 GiB or more available";
    // Reached only when less than 32 GiB is available, so the size asked for, 268 million pixels,
    // cannot fit. The tool has to find this out by estimating, before it allocates anything,
    // instead of running until memory is used up.
    const ToolRun result = run({"demo", "--size", "16384x16384", "--out", at("demo").string()});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("demo --size 16384x16384 needs about "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("are available: choose a smaller --size"), std::string::npos)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
    // The output folder must not exist either: the size is refused before the first directory or
    // file is created.
    EXPECT_FALSE(fs::exists(at("demo")));
}

}  // namespace
