// Printable names of the registry's vocabularies, and their parsing.
#pragma once

#include <qovaframekit/formats.h>

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace qovaframe
