// The whole surface against every valid input: each frame type code at
// awkward sizes, filled with random bytes, asked for every color space mask,
// every sample type code (valid or not) and every Bayer alignment, previewed
// into a buffer of exactly getDIBSize() bytes, filled by region copies at
// odd offsets and charged to limiters at the edges of their budgets. Every
// buffer the library is given or gets from the allocator ends in front of a
// guard page, so an over-read faults; canaries catch small over-writes.
//
// The CI run takes a subset of sizes and of requests; QFK_SWEEP_FULL=1 (or
// --full on the command line) runs the whole grid.
#include <gtest/gtest.h>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/frame_type_table.h"
#include "qovaframekit/frame.h"
#include "qovaframekit/memory_limiter.h"
#include "sweep/guarded_allocator.h"

using qfk_test::DeathCounter;
using qfk_test::ExpectedFormat;
using qfk_test::Family;
using qfk_test::GuardedAllocator;

namespace {

bool fullGrid() {
    if (const char* env = std::getenv("QFK_SWEEP_FULL"); env != nullptr && std::string(env) == "1")
        return true;
    for (const std::string& arg : ::testing::internal::GetArgvs())
        if (arg == "--full") return true;
    return false;
}

struct Grid {
    std::vector<int> widths, heights;
    bool allRequests;  // every mask x type x alignment, or a rotating subset
};

const Grid& grid() {
    static const Grid full{{0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 67},
                           {0, 1, 2, 3, 5, 8, 17},
                           true};
    static const Grid ci{{0, 1, 2, 3, 5, 8, 16, 17, 33, 65}, {0, 1, 2, 3, 5, 17}, false};
    return fullGrid() ? full : ci;
}

// Requested sample types: null first, then -1..10 and the extremes.
const std::vector<std::optional<int>>& dataTypes() {
    static const std::vector<std::optional<int>> all = [] {
        std::vector<std::optional<int>> v{std::nullopt};
        for (int t = -1; t <= 10; ++t) v.emplace_back(t);
        v.emplace_back(INT_MIN);
        v.emplace_back(INT_MAX);
        return v;
    }();
    return all;
}

constexpr int kAlignments[] = {0, 1, 2, 3, 4, 5, -1, 255};

bool takesAlignment(Family f) {
    return f == Family::Mono || f == Family::Packed || f == Family::Bayer;
}

std::uint64_t sampleBytes(int dataType) {
    const std::uint32_t bytes = qovaframekit::dataTypeBytes(dataType);
    return bytes == 0 ? 1 : bytes;
}

struct Request {
    int mask;
    std::optional<int> dataType;
    int alignment;
};

// Every request for a frame of family `f`, or in the CI run three sample
// types per mask, rotating through types and alignments with the frame's
// place in the grid (`salt`), so that the whole CI run still touches every
// combination of mask with type and with alignment somewhere.
std::vector<Request> requests(Family f, unsigned salt) {
    const auto& types = dataTypes();
    const int nTypes = static_cast<int>(types.size());
    std::vector<Request> out;
    for (int mask = 0; mask < 16; ++mask) {
        if (grid().allRequests) {
            for (const auto& t : types) {
                if (takesAlignment(f))
                    for (int a : kAlignments) out.push_back({mask, t, a});
                else
                    out.push_back({mask, t, 0});
            }
        } else {
            for (int k = 0; k < 3; ++k) {
                const int ti = static_cast<int>((salt + static_cast<unsigned>(mask) + 5u * k) %
                                                static_cast<unsigned>(nTypes));
                const int a = takesAlignment(f) ? kAlignments[(salt + mask * 3 + k) % 8] : 0;
                out.push_back({mask, types[ti], a});
            }
        }
    }
    return out;
}

void fillRandom(unsigned char* p, std::uint64_t n, std::mt19937& rng) {
    for (std::uint64_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(rng());
}

std::string describe(const ExpectedFormat& f, int w, int h, const Request& r) {
    return std::string(f.name) + " " + std::to_string(w) + "x" + std::to_string(h) + " mask " +
           std::to_string(r.mask) + " type " +
           (r.dataType ? std::to_string(*r.dataType) : std::string("null")) + " alignment " +
           std::to_string(r.alignment);
}

// One request; checks what the call leaves behind: no write outside the
// buffers, every intermediate buffer given back, a result buffer large
// enough for the extent it reports.
void ask(IFrame* frame, GuardedAllocator& allocator, const Request& r, const ExpectedFormat& f,
         int w, int h, bool expectNull) {
    SCOPED_TRACE(describe(f, w, h, r));
    qovaframekit::FrameDims record{99, 99, 99};
    qovaframekit::FrameDims* dims = &record;
    void* result = reinterpret_cast<void*>(1);
    const int* type = r.dataType ? &*r.dataType : nullptr;
    try {
        frame->getReturnedData(&result, &dims, r.mask, type, r.alignment, &allocator);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "getReturnedData threw " << e.what();
        return;
    }
    EXPECT_EQ(allocator.check(), "");
    if (expectNull) {
        EXPECT_EQ(result, nullptr);
    }
    if (result == nullptr) {
        EXPECT_EQ(allocator.liveCount(), 0u) << "a buffer of a refused request was kept";
        return;
    }
    ASSERT_EQ(allocator.liveCount(), 1u) << "an intermediate buffer was not given back";
    EXPECT_EQ(dims->width, static_cast<std::uint32_t>(w));
    EXPECT_EQ(dims->height, static_cast<std::uint32_t>(h));
    EXPECT_TRUE(dims->bands == 1 || dims->bands == 3) << dims->bands;
    const std::uint64_t needed = std::uint64_t{dims->width} * dims->height * dims->bands *
                                 sampleBytes(type ? *type : frame->getDataType());
    EXPECT_GE(allocator.sizeOf(result), static_cast<std::int64_t>(needed));
    allocator.deallocate(result);
}

void previewChecks(IFrame* frame, const ExpectedFormat& f, int w, int h, bool filled) {
    SCOPED_TRACE(std::string("DIB of ") + f.name + " " + std::to_string(w) + "x" +
                 std::to_string(h));
    GuardedAllocator buffers;
    const int size = frame->getDIBSize();
    ASSERT_GE(size, 0);
    unsigned char* pixels = buffers.guarded(static_cast<std::uint64_t>(size));
    qovaframekit::BitmapInfoHeader header;
    std::memset(&header, 0x5A, sizeof header);
    try {
        frame->writeDIB(&header, pixels);
    } catch (const boost::numeric::positive_overflow&) {
        // The Bayer preview refuses samples above the frame's significant
        // bits (random bytes have them); the same image with those bits
        // cleared must draw.
        EXPECT_EQ(buffers.check(), "");
        ASSERT_TRUE(f.family == Family::Bayer && f.bitsPerSample > 8) << "threw";
        auto* raw = frame->getData();
        for (std::uint64_t i = 0; i + 1 < frame->getDataSize(); i += 2) {
            std::uint16_t v;
            std::memcpy(&v, raw + i, 2);
            v = static_cast<std::uint16_t>(v & ((1u << f.bitsPerSample) - 1));
            std::memcpy(raw + i, &v, 2);
        }
        std::memset(pixels, GuardedAllocator::kFill, static_cast<std::size_t>(size));
        EXPECT_NO_THROW(frame->writeDIB(&header, pixels));
    }
    EXPECT_EQ(buffers.check(), "");
    if (!filled) {
        for (int i = 0; i < size; ++i) ASSERT_EQ(pixels[i], GuardedAllocator::kFill);
    } else {
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, w);
        EXPECT_EQ(header.biHeight, h);
        EXPECT_EQ(header.biPlanes, 1);
        const std::uint64_t rowBytes = (std::uint64_t{header.biBitCount} * w + 7) / 8;
        const std::uint64_t stride = (rowBytes + 3) / 4 * 4;
        EXPECT_EQ(static_cast<std::uint64_t>(size), stride * static_cast<std::uint64_t>(h));
        // Pad bytes keep what the caller had there.
        for (int y = 0; y < h && stride * h == static_cast<std::uint64_t>(size); ++y)
            for (std::uint64_t x = rowBytes; x < stride; ++x)
                ASSERT_EQ(pixels[y * stride + x], GuardedAllocator::kFill) << "pad written";
    }
    buffers.deallocate(pixels);
}

class Sweep : public ::testing::TestWithParam<ExpectedFormat> {};

TEST_P(Sweep, EverySizeRequestPreviewRegionAndBudget) {
    const ExpectedFormat& f = GetParam();
    std::mt19937 rng(f.code);
    DeathCounter deaths;
    unsigned salt = 0;
    for (int h : grid().heights) {
        for (int w : grid().widths) {
            ++salt;
            const auto type = static_cast<qovaframekit::frametypes::FRAMETYPE>(f.code);
            IFrame* frame = deaths.adopt(frameFactory(type, w, h));
            ASSERT_NE(frame, nullptr) << f.name;
            frame->addRef();
            const std::uint64_t size = qfk_test::expectedDataSize(f, w, h);
            ASSERT_EQ(frame->getDataSize(), size) << f.name << " " << w << "x" << h;

            // Before any pixels: a buffer of undefined samples is delivered
            // (the frame writes nothing into it), nothing is drawn.
            GuardedAllocator allocator;
            ask(frame, allocator, {f.family == Family::Bayer ? 2 : 1, std::nullopt, 0}, f, w, h,
                false);
            previewChecks(frame, f, w, h, false);
            EXPECT_FALSE(frame->hasData());

            {
                unsigned char* pixels = allocator.flushEnd(size);
                fillRandom(pixels, size, rng);
                frame->copyDataIn(pixels);
                allocator.deallocate(pixels);
            }
            ASSERT_TRUE(frame->hasData());

            const auto all = requests(f.family, salt);
            for (const Request& r : all) ask(frame, allocator, r, f, w, h, false);
            {
                // Each fails at its first allocation.
                GuardedAllocator refusing(GuardedAllocator::Failing::Always);
                for (int mask = 0; mask < 16; ++mask)
                    ask(frame, refusing, {mask, std::nullopt, mask & 7}, f, w, h, true);
                // Fails at different steps of different requests.
                GuardedAllocator flaky(GuardedAllocator::Failing::EverySeventh);
                for (const Request& r : all) ask(frame, flaky, r, f, w, h, false);
            }
            previewChecks(frame, f, w, h, true);

            // Region copies from a larger random image at odd offsets.
            for (auto [left, top] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{5, 7}}) {
                const int sw = w + left + 3, sh = h + top + 2;
                const std::uint64_t sourceSize = qfk_test::expectedDataSize(f, sw, sh);
                unsigned char* source = allocator.flushEnd(sourceSize);
                fillRandom(source, sourceSize, rng);
                frame->copyRegionIn(source, sw, sh, left, top);
                allocator.deallocate(source);
                EXPECT_EQ(allocator.check(), "");
            }
            ask(frame, allocator, {f.family == Family::Bayer ? 2 : 1, std::nullopt, 0}, f, w, h,
                false);
            frame->release();

            // Budgets at the edges: the buffer is refused below its size
            // and allocated at it; the limiter goes back to 0.
            std::vector<std::uint64_t> budgets{0, 1, size};
            if (size > 1) budgets.push_back(size - 1);
            for (std::uint64_t budget : budgets) {
                qovaframekit::MemoryLimiter limiter(0, budget);
                IFrame* limited = deaths.adopt(frameFactory(type, w, h));
                limited->addRef();
                limited->setMemoryLimiter(&limiter);
                unsigned char* data = limited->getData();
                EXPECT_EQ(data != nullptr, size <= budget) << f.name << " budget " << budget;
                EXPECT_EQ(limiter.getMemoryUsed(), data != nullptr ? size : 0);
                GuardedAllocator out;
                ask(limited, out, {f.family == Family::Bayer ? 2 : 1, std::nullopt, 0}, f, w, h,
                    false);
                limited->release();
                EXPECT_EQ(limiter.getMemoryUsed(), 0u);
            }
            ASSERT_EQ(allocator.liveCount(), 0u);
        }
    }
    EXPECT_EQ(deaths.born, deaths.died) << "frames left alive";
}

std::string formatName(const ::testing::TestParamInfo<ExpectedFormat>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(AllCodes, Sweep, ::testing::ValuesIn(qfk_test::kAllFormats), formatName);

}  // namespace
