// Output files: each is written to a temporary file in the destination's
// folder and renamed into place only when complete, so a failure never
// leaves a partial file behind.
#pragma once

#include <qovaframekit/dib.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "delivery.h"

namespace qovaframe {

/// A file being written: a temporary sibling of `path` until commit()
/// renames it to `path`; destroyed uncommitted, it is removed. Failures
/// are ToolErrors naming `path`.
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

private:
    std::string path_;
    std::string temporaryPath_;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

/// Whether a PNG can hold samples of `dataType` (8- or 16-bit unsigned).
bool pngAccepts(int dataType);
/// 8- or 16-bit gray (1 band) or RGB (3 bands) PNG, rows top-down, the
/// samples as returned.
void writePng(const std::string& path, const ReturnedImage& image);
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
