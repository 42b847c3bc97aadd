// formats, convert and preview: a raw camera dump in, a picture out.
#include "commands.h"

#include <qovaframekit/format_names.h>
#include <qovaframekit/formats.h>
#include <qovaframekit/frame.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "delivery.h"
#include "image_files.h"
#include "names.h"
#include "options.h"
#include "tool_error.h"

namespace qovaframe {
namespace {

using qovaframekit::FormatDescription;
using qovaframekit::FormatFamily;

// The cast to unsigned makes a negative code print as its two's complement bit pattern: 255 gives
// 0x000000FF and -1 gives 0xFFFFFFFF. Each code therefore takes ten characters, which fit the
// buffer and fill the 10-wide code column of the tables.
std::string hexCode(std::int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<std::uint32_t>(code));
    return text;
}

// Puts text in double quotes for the JSON output and escapes the quote and the backslash. Other
// characters pass unchanged, so the text must hold no control characters. A null pointer would be
// dereferenced; callers with optional names test for null first.
std::string jsonString(const char* text) {
    std::string quoted = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') quoted.push_back('\\');
        quoted.push_back(*c);
    }
    return quoted + "\"";
}

// Returns the last extension in lower case with its dot, so "shot.PNG" gives ".png". A dot before
// the last slash belongs to a directory: "run.1/shot" gives an empty string, as does "/dev/full".
// Callers compare the result with literals such as ".bmp".
std::string extensionOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot);
    // std::tolower is undefined for negative values other than EOF, and a plain char above 127 may
    // be negative, hence the step through unsigned char.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string sizeText(Size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// "a 640x480" or "an 8x8".
std::string aSize(Size size) {
    // The width is what the reader meets right after the article, so the height plays no part in
    // the choice.
    return std::string(articleFor(static_cast<std::uint64_t>(size.width))) + " " + sizeText(size);
}

std::uint64_t parsedCount(const Arguments& args, const std::string& option,
                          std::uint64_t fallback) {
    const auto text = args.value(option);
    return text ? parseCount(*text, option) : fallback;
}

// Where the wanted bytes sit in the input: `count` bytes from `start`.
// `whole` asks the input to hold exactly those bytes and nothing else.
struct Extent {
    std::uint64_t start;
    std::uint64_t count;
    bool whole;
};

// Builds the sentence for an input whose length does not fit the extent. The whole form serves
// inputs that are too long as well as too short, so it states both sizes. The other form names the
// range: 50 bytes from byte 100 read "up to byte 150", the end being one past the last byte
// wanted.
std::string shortMessage(const std::string& name, std::uint64_t actual, const Extent& extent,
                         const std::string& what) {
    if (extent.whole)
        return name + " holds " + std::to_string(actual) + " bytes, but " + what + " takes " +
               std::to_string(extent.count) + " bytes";
    return name + " holds " + std::to_string(actual) + " bytes, too few for " + what + ": " +
           std::to_string(extent.count) + " bytes from byte " + std::to_string(extent.start) +
           ", up to byte " + std::to_string(extent.start + extent.count);
}

// Reads a pipe or standard input front to back: the bytes before the
// extent are read and dropped.
std::vector<unsigned char> readStream(std::FILE* in, const std::string& name, const Extent& extent,
                                      const std::string& what) {
    // This 64 KiB buffer takes the bytes that are dropped, both before the extent and after it, so
    // a large offset costs reading time but no memory.
    std::vector<unsigned char> chunk(1 << 16);
    std::uint64_t seen = 0;
    // The message is built when fail() is called, from errno as it stands then, so no other
    // library call should come between the failed read and this one.
    const auto fail = [&] {
        return ToolError("cannot read " + name + ": " + std::strerror(errno));
    };
    // A pipe cannot seek, so the bytes before the extent are consumed in pieces. With a start of
    // 100000 the first pass drops 65536 bytes and the second the remaining 34464; the min keeps
    // the last pass from eating into the extent.
    while (seen < extent.start) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), extent.start - seen));
        const std::size_t got = std::fread(chunk.data(), 1, want, in);
        seen += got;
        // fread returns fewer bytes than asked at the end of the stream or on an error, and ferror
        // tells the two apart. The error test has to come first, or a failing device would be
        // reported as a short input.
        if (got < want) {
            if (std::ferror(in)) throw fail();
            throw ToolError(shortMessage(name, seen, extent, what));
        }
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(extent.count));
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
    seen += got;
    if (std::ferror(in)) throw fail();
    if (got < bytes.size()) throw ToolError(shortMessage(name, seen, extent, what));
    // The length of a stream is known once it has ended, so an exact fit means reading on to the
    // end. From a pipe this waits until the writer closes it. When an offset or frame was given,
    // the rest of the stream is left unread.
    if (extent.whole) {
        // Count the rest, to say how much there was.
        std::uint64_t more = 0;
        while (const std::size_t rest = std::fread(chunk.data(), 1, chunk.size(), in)) more += rest;
        if (std::ferror(in)) throw fail();
        if (more != 0) throw ToolError(shortMessage(name, seen + more, extent, what));
    }
    return bytes;
}

// The extent's bytes of `path` ("-": standard input). A regular file is
// measured first and read from the extent's start; anything else is read
// as a stream.
std::vector<unsigned char> readInput(const std::string& path, const Extent& extent,
                                     const std::string& what) {
    if (path == "-") return readStream(stdin, "standard input", extent, what);
    // The struct keyword is needed because stat is also the name of the function called on the
    // next line.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw ToolError("cannot read " + path + ": " + std::strerror(errno));
    // A directory is not a regular file either, so without this test it would go on to the stream
    // branch below.
    if (S_ISDIR(status.st_mode)) throw ToolError("cannot read " + path + ": Is a directory");
    if (!S_ISREG(status.st_mode)) {
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (in == nullptr) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
        // readStream throws on short or unreadable input, and the FILE pointer has no owner that
        // would close it. Both ways out of this block must therefore close it, and the rethrow
        // passes the original error on.
        try {
            auto bytes = readStream(in, path, extent, what);
            std::fclose(in);
            return bytes;
        } catch (...) {
            std::fclose(in);
            throw;
        }
    }
    const auto actual = static_cast<std::uint64_t>(status.st_size);
    // The min keeps the unsigned subtraction from wrapping when the start lies past the end. A
    // 1000-byte file with a start of 1200 leaves 0 bytes; a plain subtraction would give a huge
    // number and pass the test. With a start of 400 it leaves 600, too few for a count of 700. The
    // test comes before the buffer is allocated, so a mistyped size is refused without claiming
    // memory for it.
    if (extent.whole ? actual != extent.count
                     : actual - std::min(actual, extent.start) < extent.count)
        throw ToolError(shortMessage(path, actual, extent, what));
    std::vector<unsigned char> bytes(static_cast<std::size_t>(extent.count));
    std::ifstream in(path, std::ios::binary);
    // The file was measured by an earlier call and may have shrunk since. read() sets the fail
    // state when fewer bytes arrive than asked, so a partly filled buffer is not returned.
    if (!in || !in.seekg(static_cast<std::streamoff>(extent.start)) ||
        !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw ToolError("cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

// The input of convert and preview: a frame filled from IN.raw, whole or as
// the region of a larger source image.
struct Input {
    // Not owned: this is the address of the description that parseType returned by reference.
    const FormatDescription* format;
    Size size;
};

// Checks the command line before any input is opened. Exactly one positional argument is accepted,
// and the braces evaluate in order, so --type is handled before --size.
Input inputOf(const Arguments& args) {
    if (args.positional().size() != 1)
        throw ToolError(args.positional().empty() ? "missing the input file IN.raw"
                                                  : "one input file only, not " +
                                                        std::to_string(args.positional().size()));
    return {&parseType(args.required("--type")), parseSize(args.required("--size"), "--size")};
}

// The stored picture of `size` (the frame, or the source image it is cut
// from) out of the input: frame N of back-to-back frames after an offset,
// each row `--stride` bytes apart. The result has the rows packed tight,
// as the frame copies them.
std::vector<unsigned char> storedPicture(const Arguments& args, const FormatDescription& format,
                                         Size size, const std::string& what) {
    // These two sizes drive the rest of the method: the bytes of the full picture, and those of a
    // picture one row high. With --source-size the size passed in is that of the source image, so
    // --frame and --stride then count in source images too.
    const std::uint64_t tight = qovaframekit::rawFrameSize(format, size.width, size.height);
    const std::uint64_t rowBytes = qovaframekit::rawFrameSize(format, size.width, 1);
    const auto strideText = args.value("--stride");
    std::uint64_t stride = rowBytes;
    if (strideText) {
        stride = parseCount(*strideText, "--stride");
        // A stride describes one run of bytes per picture row, so the planar and hybrid families
        // are refused. The product test also refuses any other layout whose size is not the height
        // times one row; the packing at the end relies on this equality.
        const bool rows = format.family != FormatFamily::RgbPlanar &&
                          format.family != FormatFamily::YuvPlanar &&
                          format.family != FormatFamily::YuvHybrid &&
                          tight == rowBytes * static_cast<std::uint64_t>(size.height);
        if (!rows)
            throw ToolError(std::string(format.name) +
                            ": --stride needs a layout stored as one row of bytes per picture "
                            "row, not planes");
        // Tested by division before stride is multiplied by the height below, so the product stays
        // within 2^62 and cannot wrap. For a height of 4 the largest stride accepted is 2^60.
        if (stride > (std::uint64_t{1} << 62) / static_cast<std::uint64_t>(size.height))
            throw ToolError("--stride " + std::to_string(stride) + " makes frames past any file");
        if (stride < rowBytes)
            throw ToolError("--stride " + std::to_string(stride) +
                            " is shorter than a row: " + aSize({size.width, 1}) + " " +
                            format.name + " row takes " + std::to_string(rowBytes) + " bytes");
    }
    // With a stride, the last row counts with its padding too: 3 rows of 640 bytes that lie 700
    // apart take 2100 bytes, not 2040. An input that drops the padding after its last row is
    // therefore reported as short.
    const std::uint64_t frameBytes =
        strideText ? stride * static_cast<std::uint64_t>(size.height) : tight;
    const std::uint64_t offset = parsedCount(args, "--offset", 0);
    const auto frameText = args.value("--frame");
    const std::uint64_t index = frameText ? parseCount(*frameText, "--frame") : 0;
    // Division again avoids the overflow being tested for. For an offset within half the 64-bit
    // range, the start computed below stays within that half too, which is also what a signed
    // 64-bit file position can hold.
    if (index > (std::numeric_limits<std::uint64_t>::max() / 2 - offset) / frameBytes)
        throw ToolError("--frame " + std::to_string(index) + " starts past any file");
    // Frames are counted from 0 after the offset: with an offset of 100 and frames of 307200
    // bytes, frame 2 starts at byte 614500. Giving either option, even "--frame 0", turns off the
    // exact length test. A file of two frames is thus refused without options, while "--frame 0"
    // reads its first frame.
    const Extent extent{offset + index * frameBytes, frameBytes,
                        !frameText && !args.value("--offset")};
    std::string described = what;
    if (strideText) described += " of rows " + std::to_string(stride) + " bytes apart";
    if (!extent.whole) described = "frame " + std::to_string(index) + ", " + described;
    std::vector<unsigned char> bytes = readInput(args.positional().front(), extent, described);
    // Rows that already touch need no packing. This return also covers each call without --stride,
    // including the planar layouts, for which the row loop below would be wrong.
    if (stride == rowBytes) return bytes;
    // Row 0 is already in place. Here stride is larger than rowBytes, so each row moves towards
    // the front, and going upwards in y never overwrites a row still to be moved. With rows of 640
    // bytes 700 apart, row 1 moves from byte 700 to 640 and overlaps itself, which memmove allows
    // and memcpy does not.
    for (std::uint64_t y = 1; y < static_cast<std::uint64_t>(size.height); ++y)
        std::memmove(bytes.data() + y * rowBytes, bytes.data() + y * stride,
                     static_cast<std::size_t>(rowBytes));
    bytes.resize(static_cast<std::size_t>(tight));
    return bytes;
}

// Makes the frame and fills it from the input. Without --source-size the input is the frame
// itself; with it, the input is a larger image and the frame copies its own region out of it.
// Throws rather than return a frame without pixels.
FrameRef loadFrame(const Arguments& args, const Input& input) {
    const FormatDescription& format = *input.format;
    const auto sourceText = args.value("--source-size");
    const auto originText = args.value("--origin");
    if (originText && !sourceText) throw ToolError("--origin needs --source-size");

    const Size size = input.size;
    FrameRef frame(frameFactory(format.code, size.width, size.height));
    if (!frame) throw ToolError(std::string(format.name) + ": the library made no frame");
    if (!sourceText) {
        const std::uint64_t expected = qovaframekit::rawFrameSize(format, size.width, size.height);
        // copyDataIn below receives a bare pointer and no length. The buffer is sized by the
        // registry, so the frame has to agree on the byte count before it copies.
        if (frame->getDataSize() != expected)
            throw ToolError(std::string(format.name) + ": the frame wants " +
                            std::to_string(frame->getDataSize()) + " bytes, the registry says " +
                            std::to_string(expected));
        const auto bytes =
            storedPicture(args, format, size, aSize(size) + " " + format.name + " frame");
        frame->copyDataIn(bytes.data());
    } else {
        const Size source = parseSize(*sourceText, "--source-size");
        const Origin origin = originText ? parseOrigin(*originText) : Origin{0, 0};
        // The sums are made in 64 bits, so a large origin cannot overflow int and slip through. A
        // region 640 wide at left 8 needs 648 columns and is refused for a source 640 wide; one
        // that ends exactly at the edge is accepted.
        if (std::int64_t{origin.left} + size.width > source.width ||
            std::int64_t{origin.top} + size.height > source.height)
            throw ToolError("the " + sizeText(size) + " region at " + std::to_string(origin.left) +
                            "," + std::to_string(origin.top) + " does not fit in the " +
                            sizeText(source) + " source image");
        // A packed source row of odd width would end inside a pixel pair,
        // which the frame still copies whole.
        if (format.packedSamples && source.width % 2 != 0)
            throw ToolError(std::string(format.name) +
                            ": a packed source image needs an even width (rows of whole pixel "
                            "pairs), not " +
                            std::to_string(source.width));
        const auto bytes = storedPicture(args, format, source,
                                         aSize(source) + " " + format.name + " source image");
        frame->copyRegionIn(bytes.data(), source.width, source.height, origin.left, origin.top);
    }
    if (!frame->hasData())
        throw ToolError(std::string(format.name) + ": the frame got no pixel buffer");
    return frame;
}

// {"pfnc": ..., "pfncValue": ..., "fourcc": [...], "gstreamer": ..., "ffmpeg": ...,
// "near": [{"name", "convention", "difference"}]}; null for a convention without a name.
std::string standardNamesJson(std::int32_t code) {
    // The result is null for a code without standard names. The branch below then writes the same
    // keys with null or empty values, so a reader of the JSON meets one shape for each format.
    const qovaframekit::FormatNames* row = qovaframekit::findFormatNames(code);
    const auto text = [](const char* name) { return name != nullptr ? jsonString(name) : "null"; };
    if (row == nullptr)
        return "{\"pfnc\": null, \"pfncValue\": null, \"fourcc\": [], \"gstreamer\": null, "
               "\"ffmpeg\": null, \"near\": []}";
    std::string json =
        "{\"pfnc\": " + text(row->pfnc) + ", \"pfncValue\": " +
        (row->pfnc != nullptr ? "\"" + hexCode(static_cast<std::int32_t>(row->pfncValue)) + "\""
                              : "null") +
        ", \"fourcc\": [";
    // Tracks whether a comma is due. The fourcc slots may be null and are skipped, so the loop
    // position cannot tell which entry is the first one written. It is set again before the near
    // list.
    bool first = true;
    for (const char* fourcc : row->fourcc)
        if (fourcc != nullptr) {
            json += (first ? "" : ", ") + jsonString(fourcc);
            first = false;
        }
    json += "], \"gstreamer\": " + text(row->gstreamer) + ", \"ffmpeg\": " + text(row->ffmpeg) +
            ", \"near\": [";
    first = true;
    for (const qovaframekit::NearName& near : row->near) {
        json += std::string(first ? "" : ", ") + "{\"name\": " + jsonString(near.name) +
                ", \"convention\": \"" + conventionName(near.convention) +
                "\", \"difference\": " + jsonString(near.difference) + "}";
        first = false;
    }
    return json + "]}";
}

// formats --names: each code that has standard names, one line with its
// exact names by convention, then its near names (marked ~).
void printStandardNames(std::span<const FormatDescription> formats) {
    // The header and the rows share this one format string, which keeps the columns aligned.
    const auto line = [](const char* name, const std::string& code, const char* pfnc,
                         const std::string& fourcc, const char* gstreamer, const char* ffmpeg,
                         const std::string& near) {
        char text[512];
        std::snprintf(text, sizeof text, "%-26s %-10s %-16s %-13s %-10s %-15s %s", name,
                      code.c_str(), pfnc, fourcc.c_str(), gstreamer, ffmpeg, near.c_str());
        std::string out = text;
        // Padding leaves spaces at the end of a row whose near column is empty. If nothing but
        // spaces remained, npos + 1 would wrap to 0 and the whole string would be erased.
        out.erase(out.find_last_not_of(' ') + 1);
        std::printf("%s\n", out.c_str());
    };
    line("name", "code", "PFNC", "FourCC", "GStreamer", "FFmpeg", "near (not the same)");
    const auto text = [](const char* name) { return name != nullptr ? name : "-"; };
    std::size_t named = 0;
    for (const FormatDescription& f : formats) {
        const qovaframekit::FormatNames* row = qovaframekit::findFormatNames(f.code);
        // Codes without a row are left out of the listing, yet the closing line still counts them
        // in its total through formats.size().
        if (row == nullptr) continue;
        std::string fourcc, near;
        for (const char* c : row->fourcc)
            if (c != nullptr) fourcc += (fourcc.empty() ? "'" : ",'") + std::string(c) + "'";
        for (const qovaframekit::NearName& n : row->near)
            near += (near.empty() ? "~" : " ~") + displayName({n.convention, n.name, &n});
        line(f.name, hexCode(f.code), text(row->pfnc), fourcc.empty() ? "-" : fourcc,
             text(row->gstreamer), text(row->ffmpeg), near);
        ++named;
    }
    std::printf("%zu of %zu frame type codes have standard names\n", named, formats.size());
}

// The options shared by convert and preview, which both read their input through inputOf and
// loadFrame. runConvert adds its own to a copy.
const std::set<std::string> kInputOptions = {"--type",   "--size",  "--source-size", "--origin",
                                             "--offset", "--frame", "--stride",      "--output"};

// The significant bits of a frame's samples in a 16-bit PNG: a 12-bit
// frame's own uint16 samples keep 12; samples widened from 8 bits keep 8.
int significantBits(const FormatDescription& format) {
    // The bit depth of a floating-point sample is no count of integer bits, so the full 16 are
    // reported. For the other types the clamp keeps the result from 1 to 16: a 32-bit sample gives
    // 16.
    if (format.sampleType == qovaframekit::DT_SINGLE ||
        format.sampleType == qovaframekit::DT_DOUBLE)
        return 16;
    return std::clamp(static_cast<int>(format.bitsPerSample), 1, 16);
}

}  // namespace

// One of four answers is given, tested in this order: --find, --json, --names, then the plain
// table. A later option is ignored once an earlier one has matched, and --size affects only the
// byte counts in the JSON and the table.
int runFormats(int argc, char** argv) {
    const Arguments args(argc, argv, 2, {"--size", "--find"}, {"--json", "--names"});
    if (!args.positional().empty())
        throw ToolError("formats takes no file, not \"" + args.positional().front() + "\"");
    if (args.value("--find")) {
        // What a name means: 0 when it names a code exactly, 1 otherwise.
        const NameAnswer answer = lookUpName(*args.value("--find"));
        std::printf("%s\n", answer.text.c_str());
        return answer.exact != nullptr ? 0 : 1;
    }
    const Size size =
        args.value("--size") ? parseSize(*args.value("--size"), "--size") : Size{640, 480};
    const auto formats = qovaframekit::allFormats();
    if (args.flag("--json")) {
        std::cout << "[\n";
        for (std::size_t i = 0; i < formats.size(); ++i) {
            const FormatDescription& f = formats[i];
            std::cout << "  {\"name\": " << jsonString(f.name) << ", \"code\": \""
                      << hexCode(f.code) << "\", \"family\": \"" << familyName(f.family)
                      << "\", \"bitsPerSample\": " << f.bitsPerSample << ", \"sampleType\": \""
                      << dataTypeName(f.sampleType) << "\", \"colorSpace\": \""
                      << colorSpaceName(f.colorSpace) << "\", \"rowOrder\": \""
                      << rowOrderName(f.rowOrder) << "\", \"byteOrder\": \""
                      << (f.byteOrder == qovaframekit::ByteOrder::None ? "none"
                                                                       : byteOrderName(f.byteOrder))
                      << "\", \"arrangement\": " << jsonString(f.arrangement)
                      << ", \"bayerAlignment\": ";
            // A negative alignment marks a format without one and becomes null in the JSON, so
            // that a reader does not take it for a position.
            if (f.bayerAlignment >= 0)
                std::cout << f.bayerAlignment;
            else
                std::cout << "null";
            std::cout << ", \"packedSamples\": " << (f.packedSamples ? "true" : "false")
                      << ", \"names\": " << standardNamesJson(f.code)
                      << ", \"width\": " << size.width << ", \"height\": " << size.height
                      << ", \"rawBytes\": "
                      << qovaframekit::rawFrameSize(f, size.width, size.height) << "}"
                      << (i + 1 < formats.size() ? ",\n" : "\n");
        }
        std::cout << "]\n";
        return 0;
    }
    if (args.flag("--names")) {
        printStandardNames(formats);
        return 0;
    }
    const std::string bytesTitle = "bytes " + sizeText(size);
    std::printf("%-26s %-10s %-15s %4s %-6s %-5s %-9s %-2s %14s  %s\n", "name", "code", "family",
                "bits", "sample", "color", "rows", "BO", bytesTitle.c_str(), "arrangement");
    for (const FormatDescription& f : formats)
        std::printf("%-26s %-10s %-15s %4d %-6s %-5s %-9s %-2s %14" PRIu64 "  %s\n", f.name,
                    hexCode(f.code).c_str(), familyName(f.family), f.bitsPerSample,
                    dataTypeName(f.sampleType).c_str(), colorSpaceName(f.colorSpace),
                    rowOrderName(f.rowOrder), byteOrderName(f.byteOrder),
                    qovaframekit::rawFrameSize(f, size.width, size.height), f.arrangement);
    std::printf("%zu frame type codes\n", formats.size());
    return 0;
}

// Settles the output type, sample type and color before loadFrame runs, so a mistake in these
// options is reported before standard input is consumed or a large file is read.
int runConvert(int argc, char** argv) {
    std::set<std::string> options = kInputOptions;
    options.insert({"--color", "--datatype", "--to"});
    const Arguments args(argc, argv, 2, options, {});
    const Input input = inputOf(args);
    const std::string out = args.required("--output");
    const bool toStdout = out == "-";
    std::string extension;
    if (const auto to = args.value("--to")) {
        // The value of --to is compared as typed, so "PNG" is refused, while the extension of the
        // output path is lowered first and "shot.PNG" agrees with "--to png".
        extension = "." + *to;
        if (extension != ".png" && extension != ".npy" && extension != ".bmp" &&
            extension != ".raw")
            throw ToolError("--to wants png, npy, bmp or raw, not \"" + *to + "\"");
        // A device such as /dev/full has no extension; a file's must agree.
        if (!toStdout && !extensionOf(out).empty() && extensionOf(out) != extension)
            throw ToolError("the output " + out + " does not end in " + extension +
                            ", which --to asks for");
    } else {
        if (toStdout)
            throw ToolError(
                "-o - writes to standard output: say what to write with --to "
                "png|npy|raw|bmp");
        extension = extensionOf(out);
        if (extension != ".png" && extension != ".npy" && extension != ".bmp" &&
            extension != ".raw")
            throw ToolError("the output " + out + " must end in .png, .npy, .bmp or .raw");
    }

    const FormatDescription& format = *input.format;
    // Stays empty when --datatype is absent. For .npy and .raw it reaches deliver that way; the
    // PNG branch below fills it in.
    std::optional<int> dataType;
    if (const auto name = args.value("--datatype")) {
        dataType = parseDataType(*name);
        if (!dataType)
            throw ToolError(
                "--datatype wants uint8, int8, uint16, int16, uint32, int32, single "
                "or double, not \"" +
                *name + "\"");
    }
    // Without --color, a grayscale format is delivered as gray and every other color space as RGB,
    // YCbCr formats included.
    const ColorRequest color = args.value("--color") ? parseColor(*args.value("--color"))
                               : format.colorSpace == qovaframekit::colorspaces::CS_GRAYSCALE
                                   ? parseColor("gray")
                                   : parseColor("rgb");
    if (extension == ".bmp" && (args.value("--color") || args.value("--datatype")))
        throw ToolError(
            "a .bmp holds the frame's own preview: --color and --datatype do not apply");
    if (extension == ".png") {
        if (dataType && !pngAccepts(*dataType))
            throw ToolError("PNG holds uint8 or uint16 samples, not " + dataTypeName(*dataType) +
                            ": write " + dataTypeName(*dataType) + " samples to .npy or .raw");
        if (color.colorSpaces == qovaframekit::colorspaces::CS_YCBCR)
            throw ToolError("PNG holds gray or RGB pictures: write --color ycbcr to .npy or .raw");
        // A viewable picture by default: full-scale 8-bit samples.
        if (!dataType) dataType = qovaframekit::DT_UINT8;
    }

    FrameRef frame = loadFrame(args, input);
    // The preview is written straight from the frame, so this branch returns before any image is
    // delivered.
    if (extension == ".bmp") {
        writePreview(out, *frame.get(), format.name);
        if (!toStdout) std::printf("wrote %s: the %s preview\n", out.c_str(), format.name);
        return 0;
    }
    // Declared before the image so that it is destroyed after it, locals being destroyed in
    // reverse order.
    ToolAllocator allocator;
    const ReturnedImage image = deliver(*frame.get(), format, color, dataType, allocator);
    // The significant bits come from the frame's format rather than from the delivered type: a
    // 12-bit frame delivered as uint16 still passes 12. The .npy and .raw writers take the image
    // alone.
    if (extension == ".png")
        writePng(out, image, significantBits(format));
    else if (extension == ".npy")
        writeNpy(out, image);
    else
        writeRaw(out, image);
    // Standard output carries the picture itself.
    if (!toStdout)
        std::printf("wrote %s: %ux%ux%u %s samples\n", out.c_str(), image.dims().width,
                    image.dims().height, image.dims().bands,
                    dataTypeName(image.dataType()).c_str());
    return 0;
}

// Takes the same input options as convert but has one output type, so "-" needs no --to here. The
// extension is tested before the frame is loaded, and the closing message is left out when the
// picture itself goes to standard output.
int runPreview(int argc, char** argv) {
    const Arguments args(argc, argv, 2, kInputOptions, {});
    const Input input = inputOf(args);
    const std::string out = args.required("--output");
    if (out != "-" && extensionOf(out) != ".bmp")
        throw ToolError("the preview " + out + " must end in .bmp");
    FrameRef frame = loadFrame(args, input);
    writePreview(out, *frame.get(), input.format->name);
    if (out != "-") std::printf("wrote %s: the %s preview\n", out.c_str(), input.format->name);
    return 0;
}

}  // namespace qovaframe
