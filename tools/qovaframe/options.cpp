/*
 * Reads the command line in two stages. Arguments sorts the words into positional ones, flags and
 * options with a value, without looking into the values. The parse functions then turn a value's
 * text into checked numbers or codes, with parseNumber beneath size, count and origin so that they
 * accept the same digits. Bad input leaves as a ToolError whose message quotes what was typed,
 * except that parseNumber returns nothing and lets its caller word the message.
 */
#include "options.h"

#include <charconv>

#include "names.h"
#include "tool_error.h"

namespace qovaframe {
namespace {

// The whole text must be a decimal number: "640px" stops before the end, and a value too large for
// 64 bits sets the error. A minus sign passes, so callers check the range; a leading space or plus
// sign does not.
std::optional<std::int64_t> parseNumber(std::string_view text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || rest != end) return std::nullopt;
    return value;
}

// Both spellings are stored under "--output", so giving "-o" and "--output" together counts as
// giving it twice, and lookups must use the long name.
std::string canonical(const std::string& name) {
    return name == "-o" ? "--output" : name;
}

}  // namespace

Arguments::Arguments(int argc, char** argv, int first, std::set<std::string> valued,
                     std::set<std::string> flags) {
    for (int i = first; i < argc; ++i) {
        std::string word = argv[i];
        // A lone "-" is positional, since it stands for standard input; so is an empty word.
        if (word.size() < 2 || word[0] != '-') {
            positional_.push_back(word);
            continue;
        }
        std::optional<std::string> inlineValue;
        // "--size=640x480" splits at the first equals sign; later ones stay in the value.
        if (const auto equals = word.find('='); equals != std::string::npos) {
            inlineValue = word.substr(equals + 1);
            word.resize(equals);
        }
        const std::string name = canonical(word);
        // A flag written with "=value" does not match here and ends as an unknown option below,
        // unless it is also listed as valued. Repeating a flag has no effect.
        if (flags.count(name) != 0 && !inlineValue) {
            flags_.insert(name);
            continue;
        }
        if (valued.count(name) == 0) throw ToolError("unknown option " + word);
        if (values_.count(name) != 0) throw ToolError(name + " is given twice");
        if (!inlineValue) {
            if (i + 1 >= argc) throw ToolError(name + " needs a value");
            // Takes the next word whatever it starts with, which is what makes "-o -" work, and
            // moves i on so that the word is not read again as an option.
            inlineValue = argv[++i];
        }
        values_[name] = *inlineValue;
    }
}

// Nothing means the option was not given; "--size=" gives an empty string instead, which also
// satisfies required().
std::optional<std::string> Arguments::value(const std::string& name) const {
    const auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

bool Arguments::flag(const std::string& name) const {
    return flags_.count(name) != 0;
}

std::string Arguments::required(const std::string& name) const {
    const auto found = value(name);
    if (!found) throw ToolError("missing " + name);
    return *found;
}

Size parseSize(std::string_view text, std::string_view option) {
    const auto bad = [&] {
        return ToolError(std::string(option) + " wants WIDTHxHEIGHT such as 640x480, not \"" +
                         std::string(text) + "\"");
    };
    // Splits at the first x only; in "640x480x2" the second part is "480x2", which parseNumber
    // refuses.
    const auto cross = text.find('x');
    if (cross == std::string_view::npos) throw bad();
    const auto width = parseNumber(text.substr(0, cross));
    const auto height = parseNumber(text.substr(cross + 1));
    if (!width || !height) throw bad();
    // The tests run from left to right, so both sides are known to be within kMaxExtent before
    // they are multiplied, and the product is taken in 64 bits.
    if (*width < 1 || *height < 1 || *width > kMaxExtent || *height > kMaxExtent ||
        *width * *height > kMaxPixels)
        throw ToolError(std::string(option) + " " + std::string(text) +
                        ": width and height run from 1 to " + std::to_string(kMaxExtent) +
                        ", and at most " + std::to_string(kMaxPixels) + " pixels in all");
    return {static_cast<int>(*width), static_cast<int>(*height)};
}

std::uint64_t parseCount(std::string_view text, std::string_view option) {
    const auto value = parseNumber(text);
    // The sign is tested before the cast, which would turn -1 into a huge count. The limit of 2^62
    // leaves room to add two such counts without leaving the signed 64-bit range.
    if (!value || *value < 0 || *value >= (std::int64_t{1} << 62))
        throw ToolError(std::string(option) + " wants a whole number of 0 or more, not \"" +
                        std::string(text) + "\"");
    return static_cast<std::uint64_t>(*value);
}

const char* articleFor(std::uint64_t number) {
    // Read aloud, a number starts with a vowel when it starts with "eight",
    // or with "eleven" or "eighteen" (11, 18, 11000 to 11999, 18000 ...).
    const std::string digits = std::to_string(number);
    if (digits.front() == '8') return "an";
    // Only two or five digits are read as "eleven" or "eighteen" something: 11 and 18000 give
    // "an", while 110 and 1100 start with "one" and give "a".
    if ((digits.size() == 2 || digits.size() == 5) &&
        (digits.starts_with("11") || digits.starts_with("18")))
        return "an";
    return "a";
}

// Without a comma both parts are empty, so the one test below covers a missing comma, bad digits
// and values out of range. Whether the region fits its source image is not checked here.
Origin parseOrigin(std::string_view text) {
    const auto comma = text.find(',');
    const auto left =
        comma == std::string_view::npos ? std::nullopt : parseNumber(text.substr(0, comma));
    const auto top =
        comma == std::string_view::npos ? std::nullopt : parseNumber(text.substr(comma + 1));
    if (!left || !top || *left < 0 || *top < 0 || *left > kMaxExtent || *top > kMaxExtent)
        throw ToolError("--origin wants LEFT,TOP such as 16,8 (0 or more each), not \"" +
                        std::string(text) + "\"");
    return {static_cast<int>(*left), static_cast<int>(*top)};
}

// Words match in lower case only. The second field is the Bayer alignment, 0 for the other color
// spaces, and the third keeps the word as typed.
ColorRequest parseColor(std::string_view text) {
    using namespace qovaframekit::colorspaces;
    const std::string word(text);
    if (text == "gray" || text == "grayscale") return {CS_GRAYSCALE, 0, word};
    if (text == "rgb") return {CS_RGB, 0, word};
    if (text == "ycbcr") return {CS_YCBCR, 0, word};
    if (text.starts_with("bayer:")) {
        const std::string_view alignment = text.substr(6);
        // Each alignment has a number and a pattern name for the same code, and 3 is not among
        // them. "bayer:RGGB" and "bayer:4" both give code 4.
        constexpr std::pair<std::string_view, int> kAlignments[] = {
            {"0", 0},    {"1", 1},    {"2", 2},    {"4", 4},
            {"GRBG", 0}, {"GBRG", 1}, {"BGGR", 2}, {"RGGB", 4}};
        for (const auto& [name, code] : kAlignments)
            if (alignment == name) return {CS_BAYER, code, word};
        throw ToolError("--color " + word +
                        ": the Bayer alignment is 0 (GRBG), 1 (GBRG), 2 (BGGR) or 4 (RGGB)");
    }
    throw ToolError("--color wants gray, rgb, ycbcr or bayer:ALIGN, not \"" + word + "\"");
}

// The reference is to the description that `exact` points at, not to anything inside the local
// answer. A near name is refused too, and its message says how the layout differs.
const qovaframekit::FormatDescription& parseType(std::string_view text) {
    const std::string word(text);
    const NameAnswer answer = lookUpName(word);
    if (answer.exact == nullptr)
        throw ToolError(answer.text +
                        " (--type takes an enumerator name, a 0x code or a standard name: "
                        "qovaframe formats --names)");
    return *answer.exact;
}

}  // namespace qovaframe
