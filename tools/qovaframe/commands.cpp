// formats, convert and preview: a raw camera dump in, a picture out.
#include "commands.h"

#include <qovaframekit/format_names.h>
#include <qovaframekit/formats.h>
#include <qovaframekit/frame.h>
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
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

std::string hexCode(std::int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<std::uint32_t>(code));
    return text;
}

std::string jsonString(const char* text) {
    std::string quoted = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') quoted.push_back('\\');
        quoted.push_back(*c);
    }
    return quoted + "\"";
}

std::string extensionOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string sizeText(Size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::vector<unsigned char> readExactly(const std::string& path, std::uint64_t expected,
                                       const std::string& what) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw ToolError("cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode)) throw ToolError("cannot read " + path + ": not a regular file");
    const auto actual = static_cast<std::uint64_t>(status.st_size);
    if (actual != expected)
        throw ToolError(path + " holds " + std::to_string(actual) + " bytes, but " + what +
                        " takes " + std::to_string(expected) + " bytes");
    std::vector<unsigned char> bytes(static_cast<std::size_t>(expected));
    std::ifstream in(path, std::ios::binary);
    if (!in ||
        !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw ToolError("cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

// The input of convert and preview: a frame filled from IN.raw, whole or as
// the region of a larger source image.
struct Input {
    const FormatDescription* format;
    Size size;
};

Input inputOf(const Arguments& args) {
    if (args.positional().size() != 1)
        throw ToolError(args.positional().empty() ? "missing the input file IN.raw"
                                                  : "one input file only, not " +
                                                        std::to_string(args.positional().size()));
    return {&parseType(args.required("--type")), parseSize(args.required("--size"), "--size")};
}

FrameRef loadFrame(const Arguments& args, const Input& input) {
    const FormatDescription& format = *input.format;
    const std::string& path = args.positional().front();
    const auto sourceText = args.value("--source-size");
    const auto originText = args.value("--origin");
    if (originText && !sourceText) throw ToolError("--origin needs --source-size");

    const Size size = input.size;
    FrameRef frame(frameFactory(format.code, size.width, size.height));
    if (!frame) throw ToolError(std::string(format.name) + ": the library made no frame");
    if (!sourceText) {
        const std::uint64_t expected = qovaframekit::rawFrameSize(format, size.width, size.height);
        if (frame->getDataSize() != expected)
            throw ToolError(std::string(format.name) + ": the frame wants " +
                            std::to_string(frame->getDataSize()) + " bytes, the registry says " +
                            std::to_string(expected));
        const auto bytes =
            readExactly(path, expected, "a " + sizeText(size) + " " + format.name + " frame");
        frame->copyDataIn(bytes.data());
    } else {
        const Size source = parseSize(*sourceText, "--source-size");
        const Origin origin = originText ? parseOrigin(*originText) : Origin{0, 0};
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
        const std::uint64_t expected =
            qovaframekit::rawFrameSize(format, source.width, source.height);
        const auto bytes = readExactly(
            path, expected, "a " + sizeText(source) + " " + format.name + " source image");
        frame->copyRegionIn(bytes.data(), source.width, source.height, origin.left, origin.top);
    }
    if (!frame->hasData())
        throw ToolError(std::string(format.name) + ": the frame got no pixel buffer");
    return frame;
}

// {"pfnc": ..., "pfncValue": ..., "fourcc": [...], "gstreamer": ..., "ffmpeg": ...,
// "near": [{"name", "convention", "difference"}]}; null for a convention without a name.
std::string standardNamesJson(std::int32_t code) {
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
    const auto line = [](const char* name, const std::string& code, const char* pfnc,
                         const std::string& fourcc, const char* gstreamer, const char* ffmpeg,
                         const std::string& near) {
        char text[512];
        std::snprintf(text, sizeof text, "%-26s %-10s %-16s %-13s %-10s %-15s %s", name,
                      code.c_str(), pfnc, fourcc.c_str(), gstreamer, ffmpeg, near.c_str());
        std::string out = text;
        out.erase(out.find_last_not_of(' ') + 1);
        std::printf("%s\n", out.c_str());
    };
    line("name", "code", "PFNC", "FourCC", "GStreamer", "FFmpeg", "near (not the same)");
    const auto text = [](const char* name) { return name != nullptr ? name : "-"; };
    std::size_t named = 0;
    for (const FormatDescription& f : formats) {
        const qovaframekit::FormatNames* row = qovaframekit::findFormatNames(f.code);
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

const std::set<std::string> kInputOptions = {"--type", "--size", "--source-size", "--origin",
                                             "--output"};

}  // namespace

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

int runConvert(int argc, char** argv) {
    std::set<std::string> options = kInputOptions;
    options.insert({"--color", "--datatype"});
    const Arguments args(argc, argv, 2, options, {});
    const Input input = inputOf(args);
    const std::string out = args.required("--output");
    const std::string extension = extensionOf(out);
    if (extension != ".png" && extension != ".npy" && extension != ".bmp" && extension != ".raw")
        throw ToolError("the output " + out + " must end in .png, .npy, .bmp or .raw");

    const FormatDescription& format = *input.format;
    std::optional<int> dataType;
    if (const auto name = args.value("--datatype")) {
        dataType = parseDataType(*name);
        if (!dataType)
            throw ToolError(
                "--datatype wants uint8, int8, uint16, int16, uint32, int32, single "
                "or double, not \"" +
                *name + "\"");
    }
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
    if (extension == ".bmp") {
        writePreview(out, *frame.get(), format.name);
        std::printf("wrote %s: the %s preview\n", out.c_str(), format.name);
        return 0;
    }
    ToolAllocator allocator;
    const ReturnedImage image = deliver(*frame.get(), format, color, dataType, allocator);
    if (extension == ".png")
        writePng(out, image);
    else if (extension == ".npy")
        writeNpy(out, image);
    else
        writeRaw(out, image);
    std::printf("wrote %s: %ux%ux%u %s samples\n", out.c_str(), image.dims().width,
                image.dims().height, image.dims().bands, dataTypeName(image.dataType()).c_str());
    return 0;
}

int runPreview(int argc, char** argv) {
    const Arguments args(argc, argv, 2, kInputOptions, {});
    const Input input = inputOf(args);
    const std::string out = args.required("--output");
    if (extensionOf(out) != ".bmp") throw ToolError("the preview " + out + " must end in .bmp");
    FrameRef frame = loadFrame(args, input);
    writePreview(out, *frame.get(), input.format->name);
    std::printf("wrote %s: the %s preview\n", out.c_str(), input.format->name);
    return 0;
}

}  // namespace qovaframe
