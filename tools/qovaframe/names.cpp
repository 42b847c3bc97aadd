/*
 * Turns the registry's codes into words for people and finds the code a typed name means. The
 * first half is fixed tables and switches from a value to its name, with a fallback text for
 * values they do not know. The second half works on the library's name table: standardNames
 * flattens one table row into a list, which both lookUpName and closeNames read. lookUpName tries
 * an exact match, then a near name, and only then asks closeNames for suggestions by edit
 * distance. Nothing here keeps state between calls.
 */
#include "names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace qovaframe {
namespace {

// The position is the data type's code, and it is read both ways: dataTypeName indexes with the
// code, and parseDataType returns the index. Reordering the entries changes what every name means.
constexpr std::array<const char*, 8> kDataTypeNames = {"uint8",  "int8",  "uint16", "int16",
                                                       "uint32", "int32", "single", "double"};

}  // namespace

// The switch has no default, so a compiler that checks switches can point out a newly added
// family. The return after it covers a value that matches no enumerator.
const char* familyName(qovaframekit::FormatFamily family) {
    using enum qovaframekit::FormatFamily;
    switch (family) {
        case Monochrome:
            return "monochrome";
        case RgbInterleaved:
            return "rgb-interleaved";
        case RgbPlanar:
            return "rgb-planar";
        case YuvPacked:
            return "yuv-packed";
        case YuvPlanar:
            return "yuv-planar";
        case RgbPackedPixels:
            return "rgb-packed";
        case Bayer:
            return "bayer";
        case YuvHybrid:
            return "yuv-hybrid";
    }
    return "unknown";
}

// The range is tested while the code is still signed; after the cast a negative one would be a
// huge index. Code 6 gives "single", code 8 gives "type 8".
std::string dataTypeName(int dataType) {
    if (dataType < 0 || dataType >= static_cast<int>(kDataTypeNames.size()))
        return "type " + std::to_string(dataType);
    return kDataTypeNames[static_cast<std::size_t>(dataType)];
}

// A color space other than these three, Bayer included, comes out as "none".
const char* colorSpaceName(int colorSpace) {
    using namespace qovaframekit::colorspaces;
    switch (colorSpace) {
        case CS_GRAYSCALE:
            return "gray";
        case CS_RGB:
            return "rgb";
        case CS_YCBCR:
            return "ycbcr";
        default:
            return "none";
    }
}

// The article is part of the text because it depends on how the name is spoken, so a message can
// insert the phrase as it is.
const char* colorSpacePhrase(int colorSpace) {
    using namespace qovaframekit::colorspaces;
    switch (colorSpace) {
        case CS_GRAYSCALE:
            return "a grayscale";
        case CS_RGB:
            return "an RGB";
        case CS_YCBCR:
            return "a YCbCr";
        default:
            return "a colorless";
    }
}

const char* rowOrderName(qovaframekit::RowOrder order) {
    return order == qovaframekit::RowOrder::BottomUp ? "bottom-up" : "top-down";
}

// None leaves the switch and shares the "-" with values outside the enumeration.
const char* byteOrderName(qovaframekit::ByteOrder order) {
    switch (order) {
        case qovaframekit::ByteOrder::LittleEndian:
            return "LE";
        case qovaframekit::ByteOrder::BigEndian:
            return "BE";
        case qovaframekit::ByteOrder::None:
            break;
    }
    return "-";
}

// The match is exact, letter case included: "uint16" gives 2, "UINT16" gives nothing. "float" is
// accepted as a second spelling of single, though dataTypeName does not print it.
std::optional<int> parseDataType(std::string_view name) {
    for (std::size_t i = 0; i < kDataTypeNames.size(); ++i)
        if (name == kDataTypeNames[i]) return static_cast<int>(i);
    if (name == "float") return qovaframekit::DT_SINGLE;
    return std::nullopt;
}

}  // namespace qovaframe

namespace qovaframe {
namespace {

using qovaframekit::NameConvention;

// Levenshtein distance, letters compared without case.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char above 127 can be.
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    // One row of the distance table is enough. After round i, row[j] is the distance between the
    // first i letters of a and the first j letters of b; it starts as j insertions into an empty
    // text.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's value at j - 1, which the loop has overwritten by the time it
        // is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t substitute = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
            // The cheapest of a deletion, an insertion, and a substitution that costs nothing for
            // equal letters. For "Y8" and "Y16" the row goes from 0 1 2 3 to 1 0 1 2 and then 2 1
            // 1 2, so the distance is 2.
            row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

const char* conventionName(NameConvention convention) {
    switch (convention) {
        case NameConvention::Pfnc:
            return "PFNC";
        case NameConvention::FourCC:
            return "FourCC";
        case NameConvention::GStreamer:
            return "GStreamer";
        case NameConvention::FFmpeg:
            return "FFmpeg";
    }
    return "?";
}

// A code without a table row gives an empty list, and conventions without a name are skipped. The
// order matters: lookUpName reports the first exact name that matches.
std::vector<StandardName> standardNames(std::int32_t code) {
    std::vector<StandardName> names;
    const qovaframekit::FormatNames* row = qovaframekit::findFormatNames(code);
    if (row == nullptr) return names;
    if (row->pfnc != nullptr) names.push_back({NameConvention::Pfnc, row->pfnc});
    for (const char* fourcc : row->fourcc)
        if (fourcc != nullptr) names.push_back({NameConvention::FourCC, fourcc});
    if (row->gstreamer != nullptr) names.push_back({NameConvention::GStreamer, row->gstreamer});
    if (row->ffmpeg != nullptr) names.push_back({NameConvention::FFmpeg, row->ffmpeg});
    // Taken by reference so that the stored pointer leads to the table's entry and not to a copy
    // that dies with the loop. A non-null pointer is what marks a name as near rather than exact.
    for (const qovaframekit::NearName& near : row->near)
        names.push_back({near.convention, near.name, &near});
    return names;
}

// The quotes make a FourCC's trailing spaces visible.
std::string displayName(const StandardName& name) {
    return name.convention == NameConvention::FourCC ? "'" + name.name + "'" : name.name;
}

std::vector<std::string> closeNames(std::string_view name) {
    std::vector<std::string> candidates;
    for (const qovaframekit::FormatDescription& f : qovaframekit::allFormats()) {
        candidates.emplace_back(f.name);
        // Trimmed so that a FourCC's padding does not count as edits.
        for (const StandardName& n : standardNames(f.code)) candidates.push_back(trimmed(n.name));
    }
    // Close: at most a third of the longer name differs (one edit at least).
    std::size_t best = std::string_view::npos;
    std::vector<std::string> closest;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = editDistance(name, candidate);
        // Names of up to five letters may differ by one edit; with a longer name of seven letters,
        // 7 / 3 allows two.
        const std::size_t allowed =
            std::max<std::size_t>(1, std::max(name.size(), candidate.size()) / 3);
        // Ties with the best distance stay in the list, and a smaller distance empties it first.
        // One spelling can stand under several codes or conventions, hence the search for
        // duplicates.
        if (distance > allowed || distance > best) continue;
        if (distance < best) {
            best = distance;
            closest.clear();
        }
        if (std::find(closest.begin(), closest.end(), candidate) == closest.end())
            closest.push_back(candidate);
    }
    if (closest.size() > 5) closest.resize(5);
    return closest;
}

// A null `exact` in the answer means the name cannot be used as a type; `text` is filled in on
// every path.
NameAnswer lookUpName(std::string_view name) {
    // The library functions take a C string, and a string_view need not end in a null character.
    const std::string word(name);
    NameAnswer answer;
    if (const qovaframekit::FormatDescription* f = qovaframekit::parseFormat(word.c_str())) {
        answer.exact = f;
        // This wording stays for an enumerator name or a 0x code, where no exact standard name
        // equals the word.
        std::string what = "the frame type code";
        for (const StandardName& n : standardNames(f->code))
            if (n.near == nullptr && trimmed(n.name) == trimmed(word)) {
                what = std::string("the ") + conventionName(n.convention) + " name " +
                       displayName(n) + " of";
                break;
            }
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(f->code));
        answer.text = word + ": " + what + " " + f->name + " (" + code + ")";
        return answer;
    }
    const qovaframekit::NearName* near = nullptr;
    if (const qovaframekit::FormatDescription* f =
            qovaframekit::findNearFormat(word.c_str(), &near)) {
        answer.text = word + " (" + conventionName(near->convention) + ") is close to " + f->name +
                      " but not the same: " + near->difference;
        return answer;
    }
    answer.text = "unknown frame type \"" + word + "\"";
    const std::vector<std::string> close = closeNames(name);
    if (!close.empty()) {
        answer.text += "; did you mean ";
        // Three names are joined as "A, B or C": nothing before the first, " or " before the last,
        // a comma before the others.
        for (std::size_t i = 0; i < close.size(); ++i)
            answer.text += (i == 0 ? "" : i + 1 == close.size() ? " or " : ", ") + close[i];
        answer.text += "?";
    }
    return answer;
}

}  // namespace qovaframe
