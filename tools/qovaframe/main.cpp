// qovaframe: look at what a camera really sends.
//
//   qovaframe formats [--json] [--size WxH] | --names | --find NAME
//   qovaframe convert IN.raw --type NAME|0xCODE --size WxH [options] -o OUT
//   qovaframe preview IN.raw --type NAME|0xCODE --size WxH [options] -o OUT.bmp
//   qovaframe demo [--out DIR] [--size WxH] [--codes all|NAME,...]
//
// Bad input ends the program with one line on standard error and status 2.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "commands.h"
#include "tool_error.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  qovaframe formats [--json] [--size WxH]\n"
    "      every frame type code: name, code, family, bits, sample type, color space,\n"
    "      row order, byte order, raw bytes of a WxH frame (default 640x480), arrangement\n"
    "  qovaframe formats --names | --find NAME\n"
    "      the PFNC, FourCC, GStreamer and FFmpeg names of each code (~ marks a close\n"
    "      but different layout); --find tells what NAME is (status 0 when it names a\n"
    "      code exactly, 1 otherwise). --type takes these exact names too\n"
    "  qovaframe convert IN.raw --type NAME|0xCODE --size WxH\n"
    "          [--source-size WxH [--origin LEFT,TOP]]\n"
    "          [--color gray|rgb|ycbcr|bayer:ALIGN]\n"
    "          [--datatype uint8|int8|uint16|int16|uint32|int32|single|double] -o OUT\n"
    "      fills a frame from IN.raw (the whole file, or the WxH region at LEFT,TOP of a\n"
    "      larger source image) and writes OUT by its extension: .png (gray or RGB,\n"
    "      uint8 or uint16; uint8 unless --datatype says otherwise), .npy (NumPy,\n"
    "      Fortran order), .raw (the returned samples) or .bmp (the frame's preview)\n"
    "  qovaframe preview IN.raw --type NAME|0xCODE --size WxH\n"
    "          [--source-size WxH [--origin LEFT,TOP]] -o OUT.bmp\n"
    "      the frame's own preview bitmap\n"
    "  qovaframe demo [--out DIR] [--size WxH] [--codes all|NAME,NAME,...]\n"
    "      draws a test scene, encodes it in notable layouts (or every layout), delivers\n"
    "      each frame through a frame pool, writes NAME.png and NAME.bmp into DIR\n"
    "      (default ./qovaframe-demo) and checks every picture against the scene\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace qovaframe;
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kBadInput;
    }
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        if (command == "formats") return runFormats(argc, argv);
        if (command == "convert") return runConvert(argc, argv);
        if (command == "preview") return runPreview(argc, argv);
        if (command == "demo") return runDemo(argc, argv);
        throw ToolError("unknown command \"" + std::string(command) +
                        "\" (formats, convert, preview or demo; qovaframe --help)");
    } catch (const ToolError& error) {
        std::fprintf(stderr, "qovaframe: %s\n", error.what());
        return kBadInput;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "qovaframe: out of memory\n");
        return kBadInput;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qovaframe: %s\n", error.what());
        return kBadInput;
    }
}
