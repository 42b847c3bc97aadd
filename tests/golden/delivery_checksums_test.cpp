// Every delivery, pinned bit for bit: each frame type code at three awkward
// sizes, filled with the same pseudo-random bytes, asked for every color
// space mask (and CS_BAYER at each alignment where the family takes one) in
// the frame's own and every sample type, and previewed. One FNV-1a hash per
// (code, size, request) covers the nine sample types' dims and bytes; the
// hashes are kept in delivery_checksums.txt beside this file. A change to a
// kernel, a table or the pipeline that moves one bit of any picture shows
// here with the code, size and request it touched; the fast and the plain
// kernels must both reproduce the same file.
//
// After a deliberate change of output, write the file anew with
//   QFK_GOLDEN_WRITE=tests/golden/delivery_checksums.txt build/tests/golden/golden_test
// and say in the commit why the pictures changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qovaframekit/qovaframekit.h"
#include "support/deliveries.h"
#include "support/xorshift_bytes.h"

namespace {

using namespace qovaframekit;

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{7, 5}, {77, 20}, {133, 67}};

class Fnv1a {
public:
    void add(const void* data, std::size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < bytes; ++i) hash_ = (hash_ ^ p[i]) * 0x100000001b3ull;
    }
    template <typename T>
    void addValue(T value) {
        add(&value, sizeof value);
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// The raw bytes of a frame: xorshift64 seeded by the code and the size, so
// each line of the file stands for a fixed input.
std::vector<unsigned char> rawBytes(std::uint64_t count, int code, Size size) {
    std::uint64_t state = 0x9e3779b97f4a7c15ull ^ static_cast<std::uint32_t>(code);
    state ^= static_cast<std::uint64_t>(size.width) << 32 | static_cast<std::uint32_t>(size.height);
    return qfk_test::xorshiftBytes(count, state);
}

std::uint64_t sampleBytes(int dataType) {
    static constexpr std::uint64_t bytes[] = {1, 1, 2, 2, 4, 4, 4, 8};
    return bytes[dataType];
}

struct Request {
    std::string name;
    int colorSpaces;
    int bayerAlignment;
};

std::vector<Request> requestsFor(const FormatDescription& format) {
    std::vector<Request> requests;
    for (int mask = 1; mask <= 7; ++mask)
        requests.push_back({"mask" + std::to_string(mask), mask, 0});
    const bool takesAlignment =
        format.family == FormatFamily::Monochrome || format.family == FormatFamily::Bayer;
    if (takesAlignment)
        for (int alignment : {0, 1, 2, 4})
            requests.push_back(
                {"bayer" + std::to_string(alignment), colorspaces::CS_BAYER, alignment});
    return requests;
}

// One request in the frame's own sample type and in each of the eight;
// a refusal, an exception and every delivered picture go into the hash.
std::uint64_t hashRequest(IFrame& frame, const Request& request) {
    static constexpr int kTypes[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7};
    Fnv1a hash;
    qfk_test::deliverInTypes(frame, request.colorSpaces, request.bayerAlignment, kTypes,
                             [&hash](const qfk_test::Delivery& delivery) {
                                 switch (delivery.outcome) {
                                     case qfk_test::Delivery::Outcome::Threw:
                                         hash.addValue<std::uint32_t>(0xE0E0E0E0u);
                                         return;
                                     case qfk_test::Delivery::Outcome::Refused:
                                         hash.addValue<std::uint32_t>(0xDEADu);
                                         return;
                                     case qfk_test::Delivery::Outcome::Picture:
                                         break;
                                 }
                                 const FrameDims& dims = delivery.dims;
                                 hash.addValue(dims.width);
                                 hash.addValue(dims.height);
                                 hash.addValue(dims.bands);
                                 hash.addValue(delivery.deliveredType);
                                 hash.add(delivery.data, std::uint64_t(dims.width) * dims.height *
                                                             dims.bands *
                                                             sampleBytes(delivery.deliveredType));
                             });
    return hash.value();
}

std::uint64_t hashPreview(IFrame& frame) {
    Fnv1a hash;
    const int size = frame.getDIBSize();
    hash.addValue(size);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(size), 0);
    BitmapInfoHeader header{};
    try {
        frame.writeDIB(&header, pixels.data());
    } catch (const std::exception&) {
        hash.addValue<std::uint32_t>(0xE0E0E0E0u);
        return hash.value();
    }
    hash.add(&header, sizeof header);
    hash.add(pixels.data(), pixels.size());
    return hash.value();
}

// "CODE_NAME WxH request" -> hash, for every line of the current library.
std::map<std::string, std::uint64_t> currentChecksums() {
    std::map<std::string, std::uint64_t> sums;
    for (const FormatDescription& format : allFormats()) {
        for (const Size size : kSizes) {
            IFrame* frame = frameFactory(format.code, size.width, size.height);
            if (frame == nullptr) {
                ADD_FAILURE() << format.name << " refused at " << size.width << "x" << size.height;
                continue;
            }
            frame->addRef();
            const auto raw = rawBytes(frame->getDataSize(), format.code, size);
            frame->copyDataIn(raw.data());
            const std::string prefix = std::string(format.name) + " " + std::to_string(size.width) +
                                       "x" + std::to_string(size.height) + " ";
            for (const Request& request : requestsFor(format))
                sums[prefix + request.name] = hashRequest(*frame, request);
            sums[prefix + "dib"] = hashPreview(*frame);
            frame->release();
        }
    }
    return sums;
}

std::string goldenPath() {
    return std::string(QFK_GOLDEN_DIR) + "/delivery_checksums.txt";
}

TEST(DeliveryChecksums, EveryPictureMatchesTheRecordedOne) {
    const auto current = currentChecksums();
    if (const char* out = std::getenv("QFK_GOLDEN_WRITE"); out != nullptr && *out != '\0') {
        std::ofstream file(out);
        file << "# code WxH request fnv1a64 (tests/golden/delivery_checksums_test.cpp)\n";
        for (const auto& [key, sum] : current)
            file << key << " " << std::hex << sum << std::dec << "\n";
        ASSERT_TRUE(file.good()) << "cannot write " << out;
        GTEST_SKIP() << "wrote " << current.size() << " checksums to " << out;
    }

    std::ifstream file(goldenPath());
    ASSERT_TRUE(file.is_open()) << "cannot read " << goldenPath();
    std::map<std::string, std::uint64_t> recorded;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto cut = line.rfind(' ');
        ASSERT_NE(cut, std::string::npos) << line;
        recorded[line.substr(0, cut)] = std::stoull(line.substr(cut + 1), nullptr, 16);
    }
    ASSERT_EQ(recorded.size(), current.size()) << "the file and the library list other requests";
    int mismatches = 0;
    for (const auto& [key, sum] : current) {
        const auto it = recorded.find(key);
        if (it == recorded.end()) {
            ADD_FAILURE() << "not recorded: " << key;
        } else if (it->second != sum && ++mismatches <= 40) {
            ADD_FAILURE() << "picture changed: " << key;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
