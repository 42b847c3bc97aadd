// The pixel layout of every registry row against a layout worked out here
// from the enumerator's name ("RGB24_BGRX8": B, G, R, pad; "YUVPACKED_UYVY":
// U, Y0, V, Y1) and the test format list, with the few layouts a name does
// not spell written out by hand. The frames, the factory and the tool all
// read these fields, so a wrong row would go unnoticed by tests that
// compare them with each other.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/frame_type_table.h"
#include "qovaframekit/formats.h"

using namespace qovaframekit;

namespace qfk_test {
// Test names already say the code; failures print just the name.
void PrintTo(const ExpectedFormat& format, std::ostream* out) {
    *out << format.name;
}
}  // namespace qfk_test

namespace {

using Bytes3 = std::array<std::uint8_t, 3>;
using Group = std::array<std::uint8_t, 8>;

std::string describe(const PixelLayout& l) {
    std::ostringstream out;
    const auto list = [&](const char* label, const auto& values) {
        out << ' ' << label << '{';
        for (const auto v : values) out << static_cast<int>(v) << ',';
        out << '}';
    };
    const auto fields = [&](const char* label, const std::array<BitField, 3>& values) {
        out << ' ' << label << '{';
        for (const BitField& f : values)
            out << static_cast<int>(f.shift) << ':' << static_cast<int>(f.width) << ',';
        out << '}';
    };
    out << "sampleBytes " << static_cast<int>(l.sampleBytes) << " signed " << l.signedSamples
        << " dib " << static_cast<int>(l.dibBitCount) << " rowCopy " << l.previewRowCopy;
    list("lsb", l.lsbByte);
    list("msb", l.msbByte);
    fields("high", l.highBits);
    fields("low", l.lowBits);
    list("y", l.yByte);
    list("cb", l.cbByte);
    list("cr", l.crByte);
    list("planes", l.planeOf);
    out << " chroma " << static_cast<int>(l.chromaColumns) << 'x' << static_cast<int>(l.chromaRows);
    return out.str();
}

int channelIndex(char letter) {
    return letter == 'R' ? 0 : letter == 'G' ? 1 : letter == 'B' ? 2 : -1;
}

// "RGB24_BGR16S_BE": channels in pixel order (X a pad sample), the depth
// giving 1- or 2-byte samples, the byte order of the 2-byte ones.
void interleavedFromName(const std::string& name, PixelLayout& l) {
    std::string_view rest = name;
    ASSERT_TRUE(rest.starts_with("RGB24_")) << name;
    rest.remove_prefix(std::string_view("RGB24_").size());
    const std::size_t letters = rest.find_first_not_of("RGBX");
    const std::size_t digits = rest.find_first_not_of("0123456789", letters);
    ASSERT_TRUE(letters > 0 && letters != std::string_view::npos && digits > letters) << name;
    const std::string order(rest.substr(0, letters));
    const int depth = std::stoi(std::string(rest.substr(letters, digits - letters)));
    const int sampleBytes = depth > 8 ? 2 : 1;
    const bool bigEndian = rest.find("_BE") != std::string_view::npos;
    l.sampleBytes = static_cast<std::uint8_t>(sampleBytes);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const int c = channelIndex(order[i]);
        if (c < 0) continue;
        const int first = static_cast<int>(i) * sampleBytes, last = first + sampleBytes - 1;
        l.lsbByte[c] = static_cast<std::uint8_t>(bigEndian ? last : first);
        l.msbByte[c] = static_cast<std::uint8_t>(bigEndian ? first : last);
    }
    // DIB pixels are B, G, R bytes (24-bit) or B, G, R, pad (32-bit).
    l.previewRowCopy = sampleBytes == 1 && (order == "BGR" || order == "BGRX");
    if (l.previewRowCopy && order == "BGRX") l.dibBitCount = 32;
}

// "RGB16_X2R10G10B10": fields from the most significant bit down; the
// three 16-bit names say only the widths.
void packedFieldsFromName(const std::string& name, PixelLayout& l) {
    std::string layoutName = name.substr(std::string_view("RGB16_").size());
    if (layoutName.ends_with("_BOTTOMUP"))
        layoutName.resize(layoutName.size() - std::string_view("_BOTTOMUP").size());
    if (layoutName == "RGBL10") {  // bytes R G B L, L = r1 r0 g1 g0 b1 b0 x x
        l.highBits = {{{0, 8}, {8, 8}, {16, 8}}};
        l.lowBits = {{{30, 2}, {28, 2}, {26, 2}}};
        return;
    }
    if (layoutName == "LBGR10") {  // bytes L B G R, L = x x b1 b0 g1 g0 r1 r0
        l.highBits = {{{24, 8}, {16, 8}, {8, 8}}};
        l.lowBits = {{{0, 2}, {2, 2}, {4, 2}}};
        return;
    }
    const bool word16 = layoutName == "555" || layoutName == "565" || layoutName == "444";
    if (layoutName == "555") layoutName = "X1R5G5B5";
    if (layoutName == "565") layoutName = "R5G6B5";
    if (layoutName == "444") layoutName = "X4R4G4B4";
    std::vector<std::pair<char, int>> fields;  // letter and width, most significant first
    for (std::size_t i = 0; i < layoutName.size();) {
        const std::size_t end = layoutName.find_first_not_of("0123456789", i + 1);
        fields.emplace_back(layoutName[i], std::stoi(layoutName.substr(i + 1, end - i - 1)));
        i = end == std::string::npos ? layoutName.size() : end;
    }
    int shift = 0;
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        const int c = channelIndex(it->first);
        if (c >= 0)
            l.highBits[c] = {static_cast<std::uint8_t>(shift),
                             static_cast<std::uint8_t>(it->second)};
        shift += it->second;
    }
    EXPECT_EQ(shift, word16 ? 16 : 32) << name;
    l.dibBitCount = word16 ? 16 : 24;
    l.previewRowCopy = name.starts_with("RGB16_555");  // the DIB's own 5-5-5 words
}

// "YUVPACKED_UYYVYY": pixel p's luma is the p-th Y; each U (V) serves the
// same share of the group's pixels.
void groupFromName(const std::string& name, PixelLayout& l) {
    const std::string layoutName = name.substr(std::string_view("YUVPACKED_").size());
    l.sampleBytes = 1;
    l.chromaRows = 1;
    if (layoutName == "Y41P") {  // U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7
        l.yByte = {1, 3, 5, 7, 8, 9, 10, 11};
        l.cbByte = {0, 0, 0, 0, 4, 4, 4, 4};
        l.crByte = {2, 2, 2, 2, 6, 6, 6, 6};
        l.chromaColumns = 4;
        return;
    }
    std::vector<std::uint8_t> y, u, v;
    for (std::size_t i = 0; i < layoutName.size(); ++i) {
        auto& list = layoutName[i] == 'Y' ? y : layoutName[i] == 'U' ? u : v;
        list.push_back(static_cast<std::uint8_t>(i));
    }
    ASSERT_EQ(u.size(), v.size()) << name;
    const std::size_t share = y.size() / u.size();
    l.chromaColumns = static_cast<std::uint8_t>(share);
    for (std::size_t p = 0; p < y.size(); ++p) {
        l.yByte[p] = y[p];
        l.cbByte[p] = u[p / share];
        l.crByte[p] = v[p / share];
    }
}

PixelLayout expectedLayout(const qfk_test::ExpectedFormat& e) {
    const std::string name = e.name;
    PixelLayout l;
    const bool isSigned = e.dataType == DT_INT8 || e.dataType == DT_INT16 || e.dataType == DT_INT32;
    l.signedSamples = isSigned;
    switch (e.family) {
        case qfk_test::Family::Mono:
            l.sampleBytes = static_cast<std::uint8_t>(e.a);
            l.dibBitCount = 8;
            break;
        case qfk_test::Family::Packed:  // bit-packed pairs: no whole-byte sample
            l.dibBitCount = 8;
            break;
        case qfk_test::Family::Bayer:
            l.sampleBytes = static_cast<std::uint8_t>(e.a);
            break;
        case qfk_test::Family::Rgb24:
            interleavedFromName(name, l);
            break;
        case qfk_test::Family::Rgb24Planar:
            l.sampleBytes = static_cast<std::uint8_t>(e.a / 3);
            l.planeOf = {0, 1, 2};
            break;
        case qfk_test::Family::Rgb16:
            packedFieldsFromName(name, l);
            break;
        case qfk_test::Family::YuvPacked:
            groupFromName(name, l);
            break;
        case qfk_test::Family::YuvPlanar:
            // YVU9 and YV12: Y, V, U planes; I420: Y, U, V.
            l.sampleBytes = 1;
            l.planeOf = name == "YUVPLANAR_I420" ? Bytes3{0, 1, 2} : Bytes3{0, 2, 1};
            l.chromaColumns = l.chromaRows = static_cast<std::uint8_t>(e.a);
            break;
        case qfk_test::Family::YuvHybrid:
            l.sampleBytes = 1;
            l.chromaColumns = l.chromaRows = 2;
            break;
    }
    return l;
}

class FormatLayout : public ::testing::TestWithParam<qfk_test::ExpectedFormat> {};

TEST_P(FormatLayout, RowStatesTheLayoutItsNameDescribes) {
    const qfk_test::ExpectedFormat& e = GetParam();
    const FormatDescription* f = findFormat(static_cast<std::int32_t>(e.code));
    ASSERT_NE(f, nullptr) << e.name;
    EXPECT_EQ(describe(f->layout), describe(expectedLayout(e))) << e.name;
}

INSTANTIATE_TEST_SUITE_P(EveryCode, FormatLayout, ::testing::ValuesIn(qfk_test::kAllFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
