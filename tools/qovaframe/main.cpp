// qovaframe: look at what a camera really sends.
//
//   qovaframe formats [--json] [--size WxH] | --names | --find NAME
//   qovaframe convert IN.raw --type NAME|0xCODE --size WxH [options] -o OUT
//   qovaframe preview IN.raw --type NAME|0xCODE --size WxH [options] -o OUT.bmp
//   qovaframe demo [--out DIR] [--size WxH] [--codes all|NAME,...]
//
// Bad input ends the program with one line on standard error and status 2;
// an output that could not be written in full, with status 1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "commands.h"
#include "image_files.h"
#include "tool_error.h"

namespace {

// These usage strings hold no format directives of their own: printUsage and printCommandUsage
// pass them as %s arguments. Each ends with a newline, because they are printed back to back with
// nothing in between.
constexpr const char* kFormatsUsage =
    "  qovaframe formats [--json] [--size WxH]\n"
    "      every frame type code: name, code, family, bits, sample type, color space,\n"
    "      row order, byte order, raw bytes of a WxH frame (default 640x480), arrangement\n"
    "  qovaframe formats --names | --find NAME\n"
    "      the PFNC, FourCC, GStreamer and FFmpeg names of each code (~ marks a close\n"
    "      but different layout); --find tells what NAME is (status 0 when it names a\n"
    "      code exactly, 1 otherwise). --type takes these exact names too\n";

// What convert and preview read: the options they share.
#define QOVAFRAME_INPUT_OPTIONS                                            \
    "          [--source-size WxH [--origin LEFT,TOP]] [--stride BYTES]\n" \
    "          [--offset BYTES] [--frame N]\n"
// A macro rather than a constant, because joining adjacent string literals needs a literal: the
// text is spliced onto the end of kConvertUsage and also makes up kInputText.
#define QOVAFRAME_INPUT_TEXT                                                                   \
    "      IN.raw is a file, a pipe or - (standard input). The frame is the whole input, or\n" \
    "      with --offset and --frame one frame of a dump of back-to-back frames: frame N\n"    \
    "      (counted from 0) starts at byte BYTES + N * (bytes of one frame); bytes after it\n" \
    "      are allowed. --source-size names a larger picture the frame is the WxH region\n"    \
    "      at LEFT,TOP of: its width is a stride in whole pixels. --stride BYTES is the\n"     \
    "      distance from one stored row's start to the next, for rows padded with bytes\n"     \
    "      that are no pixels (of the frame, or of the source image); one frame then\n"        \
    "      takes BYTES * height bytes. --stride needs a layout stored row by row (not the\n"   \
    "      planar RGB, planar YUV or hybrid YUV layouts).\n"

// The same text as a string of its own, for "preview --help". The preview usage only refers to
// convert's input options, which is enough in the full usage but not when preview's part is
// printed alone.
constexpr const char* kInputText = QOVAFRAME_INPUT_TEXT;

// Ends with the input text, so printing this string alone already explains --offset, --frame and
// --stride.
constexpr const char* kConvertUsage =
    "  qovaframe convert IN.raw --type NAME|0xCODE --size WxH\n" QOVAFRAME_INPUT_OPTIONS
    "          [--color gray|rgb|ycbcr|bayer:ALIGN]\n"
    "          [--datatype uint8|int8|uint16|int16|uint32|int32|single|double]\n"
    "          [--to png|npy|raw|bmp] -o OUT\n"
    "      fills a frame from IN.raw and writes OUT by its extension (or --to): .png\n"
    "      (gray or RGB, uint8 or uint16; uint8 unless --datatype says otherwise; a 16-bit\n"
    "      PNG carries an sBIT chunk with the frame's significant bits, the samples\n"
    "      themselves as returned), .npy (NumPy, Fortran order), .raw (the returned\n"
    "      samples, column-major: sample (x, y) of band b at y + height * (x + width * b))\n"
    "      or .bmp (the frame's preview). -o - writes to standard output, in any of the\n"
    "      four formats, and needs --to.\n" QOVAFRAME_INPUT_TEXT;

constexpr const char* kPreviewUsage =
    "  qovaframe preview IN.raw --type NAME|0xCODE --size WxH\n" QOVAFRAME_INPUT_OPTIONS
    "          -o OUT.bmp\n"
    "      the frame's own preview bitmap; -o - writes it to standard output. The input\n"
    "      options are those of convert.\n";

constexpr const char* kDemoUsage =
    "  qovaframe demo [--out DIR] [--size WxH] [--codes all|NAME,NAME,...]\n"
    "      draws a test scene, encodes it in notable layouts (or every layout), delivers\n"
    "      each frame through a frame pool, writes NAME.png and NAME.bmp into DIR\n"
    "      (default ./qovaframe-demo) and checks every picture against the scene. A size\n"
    "      whose buffers would not fit in the memory available is refused before the\n"
    "      demo starts.\n";

// The status numbers are plain text here, while main returns kBadInput and kWriteFailed by name. A
// change to either constant, or to which exception leads to which status, has to be repeated in
// this table.
constexpr const char* kCommonUsage =
    "  qovaframe --version | --help | COMMAND --help\n"
    "\n"
    "exit status:\n"
    "  0  done\n"
    "  1  an output could not be written in full (a full disk, an I/O error), a demo\n"
    "     picture failed its checks, or formats --find NAME found no exact code\n"
    "  2  bad input: an argument, an input file, a request the library refuses, an\n"
    "     output that cannot be created, a demo too large for the memory available\n"
    "  ended by SIGINT, SIGTERM or SIGHUP (a shell shows 128 + the signal's number):\n"
    "     the file being written is removed, an older file of that name kept\n";

// The caller picks the stream: standard output when help was asked for, standard error when the
// command line was empty. The number of %s must match the number of strings passed.
void printUsage(std::FILE* to) {
    std::fprintf(to, "usage:\n%s%s%s%s%s", kFormatsUsage, kConvertUsage, kPreviewUsage, kDemoUsage,
                 kCommonUsage);
}

// "COMMAND --help": that command's part of the usage.
bool printCommandUsage(std::string_view command) {
    // An unknown command gives null, and the false returned for it lets main go on to its "unknown
    // command" error. So "qovaframe foo --help" ends as bad input instead of printing a usage.
    const char* text = command == "formats"   ? kFormatsUsage
                       : command == "convert" ? kConvertUsage
                       : command == "preview" ? kPreviewUsage
                       : command == "demo"    ? kDemoUsage
                                              : nullptr;
    if (text == nullptr) return false;
    std::printf("usage:\n%s%s", text, command == "preview" ? kInputText : "");
    return true;
}

// Starts at 2 because argv[0] is the program and argv[1] the command. A match at any later
// position counts, even where the word would otherwise be read as an option's value.
bool asksForHelp(int argc, char** argv) {
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

// What went to standard output must have arrived (a full disk, a closed pipe).
int finish(int status) {
    // Output is buffered, so a full disk may show only at the flush. The ferror test adds the
    // writes that failed earlier, whose error mark stays on the stream even if this last flush
    // succeeds. Either one replaces the command's own status.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "qovaframe: cannot write standard output: %s\n", std::strerror(errno));
        return qovaframe::kWriteFailed;
    }
    return status;
}

}  // namespace

// Questions about the program itself are answered first, then a command's help, and only then does
// a command run. Paths that print to standard output return through finish(), so lost output turns
// a success into kWriteFailed.
int main(int argc, char** argv) {
    using namespace qovaframe;
    if (argc < 2) {
        printUsage(stderr);
        return kBadInput;
    }
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        printUsage(stdout);
        return finish(0);
    }
    if (command == "--version") {
        std::printf("qovaframe %s\n", QOVAFRAME_VERSION);
        return finish(0);
    }
    // The usage is printed only if help was asked for, since && stops at the first false. This
    // comes before any option is parsed, so help works next to incomplete or wrong arguments.
    if (asksForHelp(argc, argv) && printCommandUsage(command)) return finish(0);
    // Has to come before the commands run, so that the handlers are in place before a command
    // opens its first OutputFile.
    removeTemporariesOnSignals();
    // Catching here also guarantees that the stack is unwound, which is what runs the destructors
    // of uncommitted OutputFiles and removes their temporary files. An exception that left main
    // could end the program without that.
    try {
        // The command runs to its end first; finish() then flushes what it printed and passes on
        // its status.
        if (command == "formats") return finish(runFormats(argc, argv));
        if (command == "convert") return finish(runConvert(argc, argv));
        if (command == "preview") return finish(runPreview(argc, argv));
        if (command == "demo") return finish(runDemo(argc, argv));
        // Thrown inside the try block so that it is printed and given its status by the ToolError
        // handler below, like a command's own errors.
        throw ToolError("unknown command \"" + std::string(command) +
                        "\" (formats, convert, preview or demo; qovaframe --help)");
    } catch (const WriteError& error) {
        // Handlers are tried from top to bottom. This one stands first and is the only one that
        // yields kWriteFailed; the others report bad input.
        std::fprintf(stderr, "qovaframe: %s\n", error.what());
        return kWriteFailed;
    } catch (const ToolError& error) {
        std::fprintf(stderr, "qovaframe: %s\n", error.what());
        return kBadInput;
    } catch (const std::bad_alloc&) {
        // The message is a fixed text, so no string has to be built when memory has run out. This
        // handler must stay ahead of the std::exception one, which would catch bad_alloc as well.
        std::fprintf(stderr, "qovaframe: out of memory\n");
        return kBadInput;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qovaframe: %s\n", error.what());
        return kBadInput;
    }
}
