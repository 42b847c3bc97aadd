// Command-line arguments: options with values, flags and positional words,
// and the value syntaxes the subcommands share (WxH, LEFT,TOP, colors).
#pragma once

#include <qovaframekit/formats.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qovaframe {

/// Largest width or height the tool accepts, and the largest pixel count.
inline constexpr std::int64_t kMaxExtent = 65536;
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;

struct Size {
    int width;
    int height;
};

struct Origin {
    int left;
    int top;
};

/// What getReturnedData is asked for: a COLORSPACE mask (or CS_BAYER with
/// an alignment code) and how the user wrote it.
struct ColorRequest {
    int colorSpaces;
    int bayerAlignment;
    std::string text;
};

/// The words after the subcommand. "--name value", "--name=value" and the
/// short "-o" (for --output) are understood; an option that is not known,
/// given twice or missing its value is a ToolError.
class Arguments {
public:
    Arguments(int argc, char** argv, int first, std::set<std::string> valued,
              std::set<std::string> flags);

    std::optional<std::string> value(const std::string& name) const;
    bool flag(const std::string& name) const;
    const std::vector<std::string>& positional() const { return positional_; }
    /// The value of a required option, or a ToolError naming it.
    std::string required(const std::string& name) const;

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
    std::vector<std::string> positional_;
};

/// "640x480" (1 to kMaxExtent each, at most kMaxPixels in all).
Size parseSize(std::string_view text, std::string_view option);
/// A whole number of at least 0 (bytes, a frame index), below 2^62.
std::uint64_t parseCount(std::string_view text, std::string_view option);
/// "a" or "an" before `number` as it is read aloud ("an 8x8", "an 11x2",
/// "a 110x4").
const char* articleFor(std::uint64_t number);
/// "LEFT,TOP", both at least 0.
Origin parseOrigin(std::string_view text);
/// gray, rgb, ycbcr or bayer:ALIGN (ALIGN 0, 1, 2, 4 or GRBG, GBRG, BGGR, RGGB).
ColorRequest parseColor(std::string_view text);
/// An enumerator name or 0x code of a valid frame type.
const qovaframekit::FormatDescription& parseType(std::string_view text);

}  // namespace qovaframe
