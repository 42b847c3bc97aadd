// Printable names of the registry's vocabularies, and their parsing.
#pragma once

#include <qovaframekit/format_names.h>
#include <qovaframekit/formats.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qovaframe {

const char* familyName(qovaframekit::FormatFamily family);
/// "uint8" ... "double"; "type N" for a code outside 0..7.
std::string dataTypeName(int dataType);
/// "gray", "rgb", "ycbcr".
const char* colorSpaceName(int colorSpace);
/// The article and name used in messages: "a grayscale", "an RGB", "a YCbCr".
const char* colorSpacePhrase(int colorSpace);
const char* rowOrderName(qovaframekit::RowOrder order);
/// "-", "LE", "BE".
const char* byteOrderName(qovaframekit::ByteOrder order);

/// A DATATYPE from its name ("uint16", "single", ...).
std::optional<int> parseDataType(std::string_view name);

/// "PFNC", "FourCC", "GStreamer", "FFmpeg".
const char* conventionName(qovaframekit::NameConvention convention);

/// One standard name of a code, or a near name of it.
struct StandardName {
    qovaframekit::NameConvention convention;
    std::string name;  // a FourCC keeps its trailing spaces
    const qovaframekit::NearName* near = nullptr;
};
/// The exact names of `code`, convention by convention, then its near names.
std::vector<StandardName> standardNames(std::int32_t code);
/// A FourCC quoted as 'Y16 '; other names as they are.
std::string displayName(const StandardName& name);

/// What a frame type name means, as `formats --find` and `--type` tell it.
struct NameAnswer {
    /// The code it names exactly (an enumerator, a 0x code or an exact
    /// standard name), or null.
    const qovaframekit::FormatDescription* exact = nullptr;
    /// One line: what it names, or what differs, or the names it is close to.
    std::string text;
};
NameAnswer lookUpName(std::string_view name);

/// The names (enumerators, exact and near standard names) closest to
/// `name` by edit distance, ignoring letter case; none when nothing is
/// close.
std::vector<std::string> closeNames(std::string_view name);

}  // namespace qovaframe
