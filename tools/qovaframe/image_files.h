// Output files: each is written to a temporary file in the destination's
// folder and renamed into place only when complete, so a failure never
// leaves a partial file behind; an interrupt or termination signal removes
// the temporary file too. "-" is standard output, and a path that names a
// device or a pipe is written directly.
#pragma once

#include <qovaframekit/dib.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "delivery.h"

namespace qovaframe {

/// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of the
/// OutputFiles open at that moment before the process ends by the signal.
void removeTemporariesOnSignals();

/// A file being written: a temporary sibling of `path` until commit()
/// renames it to `path`; destroyed uncommitted, it is removed. "-" writes
/// to standard output, and a device or pipe is opened and written as it is.
/// An output that cannot be created is a ToolError naming `path`; bytes
/// that do not reach it are a WriteError.
class OutputFile {
public:
    explicit OutputFile(std::string path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    std::FILE* stream() { return stream_; }
    void write(const void* bytes, std::size_t count);
    void commit();
    /// A ToolError "cannot write PATH: what".
    [[noreturn]] void fail(const std::string& what) const;
    /// A WriteError "cannot write PATH: what".
    [[noreturn]] void failWrite(const std::string& what) const;

private:
    enum class Kind { Temporary, Direct, StandardOutput };
    std::string path_;
    Kind kind_ = Kind::Temporary;
    int slot_ = -1;  // the temporary file's entry for the signal handler
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

/// Whether a PNG can hold samples of `dataType` (8- or 16-bit unsigned).
bool pngAccepts(int dataType);
/// 8- or 16-bit gray (1 band) or RGB (3 bands) PNG, rows top-down, the
/// samples as returned. A 16-bit PNG carries an sBIT chunk of
/// `significantBits` (1 to 16) for every band.
void writePng(const std::string& path, const ReturnedImage& image, int significantBits = 16);
/// NumPy .npy version 1.0: shape (height, width) or (height, width, bands),
/// fortran_order True, the returned bytes as they are.
void writeNpy(const std::string& path, const ReturnedImage& image);
/// The returned bytes as they are.
void writeRaw(const std::string& path, const ReturnedImage& image);
/// A .bmp file around a frame's preview: the 14-byte file header, the
/// 40-byte header writeDIB filled, a 256-entry gray palette for 8-bit
/// previews, then the pixel rows.
void writeBmp(const std::string& path, const qovaframekit::BitmapInfoHeader& header,
              const std::vector<unsigned char>& pixels);

/// The frame's preview (getDIBSize and writeDIB) as a .bmp file; a frame
/// without pixels, or whose preview cannot be drawn, is a ToolError.
void writePreview(const std::string& path, IFrame& frame, const char* formatName);

}  // namespace qovaframe
