// Filling frames through the public interface: whole-image copies after
// region copies, the row rule of packed sources, regions that do not lie
// inside their source, null arguments, and frames whose limiter refused the
// pixel buffer. Sources end where their allocation ends (a guard page
// follows), so a read past them faults at once.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/frame_type_table.h"
#include "qovaframekit/frame.h"
#include "qovaframekit/memory_limiter.h"
#include "support/frame_holder.h"
#include "support/vector_allocator.h"
#include "sweep/guarded_allocator.h"

namespace {

namespace ft = qovaframekit::frametypes;
using namespace qovaframekit::colorspaces;
using qfk_test::ExpectedFormat;
using qfk_test::Family;
using qfk_test::GuardedAllocator;
using qovaframekit::FrameDims;

using qfk_test::HeldFrame;
using qfk_test::holdFrame;

using Bytes = std::vector<unsigned char>;

// The delivery of one request in the frame's own sample type, or an empty
// vector for a null result.
Bytes delivery(IFrame& frame, int colorSpaces) {
    qfk_test::VectorAllocator allocator;
    FrameDims dims{};
    FrameDims* record = &dims;
    void* result = nullptr;
    frame.getReturnedData(&result, &record, colorSpaces, nullptr, 0, &allocator);
    if (result == nullptr) return {};
    const std::size_t bytes = std::size_t{dims.width} * dims.height * dims.bands *
                              ((static_cast<std::size_t>(frame.getBitsPerSample()) + 7) / 8);
    const auto* p = static_cast<const unsigned char*>(result);
    Bytes out(p, p + bytes);
    allocator.release(result);
    return out;
}

// Everything a frame shows: its raw size, a delivery per request and the
// preview with its header.
struct Picture {
    std::uint64_t dataSize;
    std::vector<Bytes> deliveries;
    Bytes preview;
    bool operator==(const Picture&) const = default;
};

std::vector<int> requestsFor(Family family) {
    switch (family) {
        case Family::Bayer:
            return {CS_GRAYSCALE, CS_RGB};
        case Family::YuvPacked:
        case Family::YuvPlanar:
        case Family::YuvHybrid:
            return {CS_YCBCR, CS_RGB};
        default:
            return {CS_GRAYSCALE};
    }
}

Picture pictureOf(IFrame& frame, Family family) {
    Picture picture{frame.getDataSize(), {}, {}};
    for (int request : requestsFor(family)) picture.deliveries.push_back(delivery(frame, request));
    picture.preview.assign(
        sizeof(qovaframekit::BitmapInfoHeader) + static_cast<std::size_t>(frame.getDIBSize()),
        0xEE);
    frame.writeDIB(reinterpret_cast<qovaframekit::BitmapInfoHeader*>(picture.preview.data()),
                   picture.preview.data() + sizeof(qovaframekit::BitmapInfoHeader));
    return picture;
}

// Rows of `values` (row-major, `width` per row) packed two pixels in three
// bytes; an odd row ends in a pad pixel of value `pad`.
Bytes packRows(const std::vector<std::uint16_t>& values, int width, int bits,
               std::uint16_t pad = 0) {
    const int low = bits - 8;
    const unsigned mask = (1u << low) - 1;
    Bytes out;
    for (std::size_t row = 0; row * width < values.size(); ++row) {
        for (int c = 0; c < width; c += 2) {
            const unsigned even = values[row * width + c];
            const unsigned odd = c + 1 < width ? values[row * width + c + 1] : pad;
            out.push_back(static_cast<unsigned char>(even >> low));
            out.push_back(static_cast<unsigned char>((even & mask) | ((odd & mask) << 4)));
            out.push_back(static_cast<unsigned char>(odd >> low));
        }
    }
    return out;
}

// Distinct samples of `bits` bits, row-major.
std::vector<std::uint16_t> samples(int width, int height, int bits, unsigned seed) {
    std::vector<std::uint16_t> values;
    for (int i = 0; i < width * height; ++i)
        values.push_back(static_cast<std::uint16_t>((seed + 0x9E5u * i) & ((1u << bits) - 1)));
    return values;
}

// Column-major 16-bit samples of the `w` x `h` block at (left, top) of a
// row-major image `width` wide, as a little-endian delivery.
Bytes columnMajor(const std::vector<std::uint16_t>& values, int width, int left, int top, int w,
                  int h) {
    Bytes out;
    for (int c = 0; c < w; ++c)
        for (int r = 0; r < h; ++r) {
            const std::uint16_t v = values[static_cast<std::size_t>(top + r) * width + left + c];
            out.push_back(static_cast<unsigned char>(v & 0xFF));
            out.push_back(static_cast<unsigned char>(v >> 8));
        }
    return out;
}

// A copy of `bytes` that ends at a guard page.
unsigned char* guardedCopy(GuardedAllocator& memory, const Bytes& bytes) {
    unsigned char* p = memory.flushEnd(bytes.size());
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

// --- a whole-image copy after region copies --------------------------------

struct PackedCase {
    const char* name;
    std::uint32_t code;
    Family family;
    int bits;
    int width, height;
};

const PackedCase kPackedCases[] = {
    {"MONO12_PACKED", ft::MONO12_PACKED, Family::Packed, 12, 6, 2},
    {"MONO10_PACKED", ft::MONO10_PACKED, Family::Packed, 10, 5, 3},
    {"BAYER12_PACKED_GRBG", ft::BAYER12_PACKED_GRBG, Family::Bayer, 12, 6, 4},
    {"BAYER10_PACKED_RGGB", ft::BAYER10_PACKED_RGGB, Family::Bayer, 10, 7, 3},
};

class PackedWholeCopy : public testing::TestWithParam<PackedCase> {};

// After region copies at odd columns (leading pads, longer rows), a
// whole-image copy of B reads exactly the rawFrameSize bytes of B and the
// frame shows what a new frame given B shows.
TEST_P(PackedWholeCopy, AfterRegionCopiesShowsWhatANewFrameShows) {
    const PackedCase& c = GetParam();
    GuardedAllocator memory;
    const std::vector<std::uint16_t> values = samples(c.width, c.height, c.bits, 0x5A3);
    const Bytes whole = packRows(values, c.width, c.bits);
    const int sourceWidth = c.width + 4, sourceHeight = c.height + 1;
    const Bytes region =
        packRows(samples(sourceWidth, sourceHeight, c.bits, 0x777), sourceWidth, c.bits);

    HeldFrame fresh = holdFrame(c.code, c.width, c.height);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->getDataSize(), whole.size());
    unsigned char* wholeSource = guardedCopy(memory, whole);
    fresh->copyDataIn(wholeSource);
    const Picture expected = pictureOf(*fresh, c.family);
    // The picture is the samples given, bit for bit.
    EXPECT_EQ(expected.deliveries[0], columnMajor(values, c.width, 0, 0, c.width, c.height));

    for (int left : {1, 3, 2}) {
        SCOPED_TRACE("region at column " + std::to_string(left));
        HeldFrame frame = holdFrame(c.code, c.width, c.height);
        unsigned char* regionSource = guardedCopy(memory, region);
        frame->copyRegionIn(regionSource, sourceWidth, sourceHeight, left, 1);
        memory.deallocate(regionSource);
        ASSERT_TRUE(frame->hasData());
        frame->copyDataIn(wholeSource);
        EXPECT_TRUE(pictureOf(*frame, c.family) == expected);
        EXPECT_EQ(frame->getDataSize(), whole.size());
    }
    memory.deallocate(wholeSource);
}

// The region copy and the whole-image copy take the same rows from the same
// bytes: every region inside an odd-width packed source shows the
// source's own samples, the whole image at (0, 0) included.
TEST_P(PackedWholeCopy, EveryRegionOfAnOddWidthSourceShowsItsSamples) {
    const PackedCase& c = GetParam();
    GuardedAllocator memory;
    const int sourceWidth = 5, sourceHeight = 3;
    const std::vector<std::uint16_t> values = samples(sourceWidth, sourceHeight, c.bits, 0x3C1);
    // Rows of 9 bytes: five pixels and a pad.
    const Bytes bytes = packRows(values, sourceWidth, c.bits, 0xFFF);
    ASSERT_EQ(bytes.size(), 27u);
    unsigned char* source = guardedCopy(memory, bytes);
    for (int w = 1; w <= sourceWidth; ++w)
        for (int h = 1; h <= sourceHeight; ++h)
            for (int left = 0; left + w <= sourceWidth; ++left)
                for (int top = 0; top + h <= sourceHeight; ++top) {
                    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " at (" +
                                 std::to_string(left) + ", " + std::to_string(top) + ")");
                    HeldFrame frame = holdFrame(c.code, w, h);
                    frame->copyRegionIn(source, sourceWidth, sourceHeight, left, top);
                    EXPECT_EQ(delivery(*frame, CS_GRAYSCALE),
                              columnMajor(values, sourceWidth, left, top, w, h));
                }
    HeldFrame whole = holdFrame(c.code, sourceWidth, sourceHeight);
    whole->copyDataIn(source);
    HeldFrame region = holdFrame(c.code, sourceWidth, sourceHeight);
    region->copyRegionIn(source, sourceWidth, sourceHeight, 0, 0);
    EXPECT_TRUE(pictureOf(*region, c.family) == pictureOf(*whole, c.family));
    memory.deallocate(source);
}

INSTANTIATE_TEST_SUITE_P(Formats, PackedWholeCopy, testing::ValuesIn(kPackedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- pooled frames ------------------------------------------------------------

struct PooledCase {
    const char* name;
    std::uint32_t code;
    Family family;
    int width, height;
    int left;  // of the region copy before the frame goes back
};

class PooledFrame : public testing::TestWithParam<PooledCase> {};

// A frame that held a region goes back to the pool, keeps its buffer, and
// comes out again with the layout of a new frame.
TEST_P(PooledFrame, ComesBackWithTheLayoutOfANewFrame) {
    const PooledCase& c = GetParam();
    const ExpectedFormat* format = nullptr;
    for (const auto& f : qfk_test::kAllFormats)
        if (f.code == c.code) format = &f;
    ASSERT_NE(format, nullptr);
    GuardedAllocator memory;
    const int sourceWidth = c.width + 9, sourceHeight = c.height + 2;
    Bytes region(qfk_test::expectedDataSize(*format, sourceWidth, sourceHeight));
    for (std::size_t i = 0; i < region.size(); ++i)
        region[i] = static_cast<unsigned char>(i * 37 + 11);
    Bytes whole(qfk_test::expectedDataSize(*format, c.width, c.height));
    for (std::size_t i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<unsigned char>(i * 101 + 7);

    HeldFrame fresh = holdFrame(c.code, c.width, c.height);
    unsigned char* wholeSource = guardedCopy(memory, whole);
    fresh->copyDataIn(wholeSource);
    const Picture expected = pictureOf(*fresh, c.family);

    FramePool* pool = createFramePool(nullptr);
    pool->startReserver(0, 4);
    IFrame* first = pool->getFrame(static_cast<ft::FRAMETYPE>(c.code), c.width, c.height);
    ASSERT_NE(first, nullptr);
    first->addRef();
    unsigned char* regionSource = guardedCopy(memory, region);
    first->copyRegionIn(regionSource, sourceWidth, sourceHeight, c.left, 1);
    memory.deallocate(regionSource);
    ASSERT_NE(first->getDataSize(), whole.size()) << "the region needs another layout";
    first->release();
    ASSERT_EQ(pool->getFreeFrameCount(), 1u) << "kept with its pixels";

    IFrame* again = pool->getFrame(static_cast<ft::FRAMETYPE>(c.code), c.width, c.height);
    ASSERT_EQ(again, first);
    again->addRef();
    EXPECT_TRUE(again->hasData());
    EXPECT_EQ(again->getDataSize(), whole.size());
    again->copyDataIn(wholeSource);
    EXPECT_TRUE(pictureOf(*again, c.family) == expected);
    // The same region again: the kept buffer serves it.
    regionSource = guardedCopy(memory, region);
    again->copyRegionIn(regionSource, sourceWidth, sourceHeight, c.left, 1);
    memory.deallocate(regionSource);
    HeldFrame cut = holdFrame(c.code, c.width, c.height);
    regionSource = guardedCopy(memory, region);
    cut->copyRegionIn(regionSource, sourceWidth, sourceHeight, c.left, 1);
    memory.deallocate(regionSource);
    EXPECT_TRUE(pictureOf(*again, c.family) == pictureOf(*cut, c.family));
    again->release();

    pool->stopReserver();
    pool->destroy();
    memory.deallocate(wholeSource);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PooledFrame,
    testing::Values(PooledCase{"MONO12_PACKED", ft::MONO12_PACKED, Family::Packed, 6, 2, 1},
                    PooledCase{"BAYER10_PACKED_BGGR", ft::BAYER10_PACKED_BGGR, Family::Bayer, 6, 4,
                               3},
                    PooledCase{"YUVPACKED_YUYV", ft::YUVPACKED_YUYV, Family::YuvPacked, 4, 2, 1},
                    PooledCase{"YUVPLANAR_I420", ft::YUVPLANAR_I420, Family::YuvPlanar, 4, 4, 1},
                    PooledCase{"YUVHYBRID_NV12", ft::YUVHYBRID_NV12, Family::YuvHybrid, 4, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- regions not inside the source --------------------------------------------

struct Outside {
    const char* what;
    int sourceWidth, sourceHeight, left, top;
};

// For a 6 x 4 frame.
const Outside kOutside[] = {
    {"left of the source", 10, 7, -1, 0},
    {"above the source", 10, 7, 0, -1},
    {"past the right edge", 10, 7, 5, 0},
    {"past the bottom edge", 10, 7, 0, 4},
    {"wholly right of the source", 10, 7, 10, 0},
    {"wholly below the source", 10, 7, 0, 7},
    {"far left", 10, 7, INT_MIN, 0},
    {"far above", 10, 7, 0, INT_MIN},
    {"left at INT_MAX", 10, 7, INT_MAX, 0},
    {"top at INT_MAX", 10, 7, 0, INT_MAX},
    {"sums past INT_MAX", INT_MAX, INT_MAX, INT_MAX - 2, INT_MAX - 1},
    {"source narrower than the frame", 5, 7, 0, 0},
    {"source lower than the frame", 10, 3, 0, 0},
    {"negative source width", -1, 7, 0, 0},
    {"negative source height", 10, INT_MIN, 0, 0},
    {"empty source", 0, 0, 0, 0},
};

// Every family: a region not inside its source is not copied. A new frame
// stays without pixels, a filled one keeps its bytes and layout, and
// nothing of the source (which ends at a guard page) is read past its end.
TEST(RegionOutsideTheSource, LeavesEveryFrameUntouched) {
    GuardedAllocator memory;
    for (const ExpectedFormat& f : qfk_test::kAllFormats) {
        for (const Outside& o : kOutside) {
            SCOPED_TRACE(std::string(f.name) + ": " + o.what);
            const bool modest = o.sourceWidth >= 0 && o.sourceWidth <= 1000 &&
                                o.sourceHeight >= 0 && o.sourceHeight <= 1000;
            const std::uint64_t sourceBytes =
                modest ? qfk_test::expectedDataSize(f, o.sourceWidth, o.sourceHeight) : 16;
            unsigned char* source = memory.flushEnd(sourceBytes);

            HeldFrame empty = holdFrame(f.code, 6, 4);
            ASSERT_NE(empty, nullptr);
            const std::uint64_t size = empty->getDataSize();
            empty->copyRegionIn(source, o.sourceWidth, o.sourceHeight, o.left, o.top);
            EXPECT_FALSE(empty->hasData()) << "nothing allocated";
            EXPECT_EQ(empty->getDataSize(), size);

            HeldFrame filled = holdFrame(f.code, 6, 4);
            Bytes bytes(size);
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<unsigned char>(i * 7 + 3);
            filled->copyDataIn(bytes.data());
            ASSERT_TRUE(filled->hasData());
            filled->copyRegionIn(source, o.sourceWidth, o.sourceHeight, o.left, o.top);
            EXPECT_EQ(filled->getDataSize(), size);
            EXPECT_EQ(0, std::memcmp(filled->getData(), bytes.data(), bytes.size()));
            memory.deallocate(source);
        }
    }
}

// The bounds are inclusive: a region that touches every edge of its source
// is copied, from a source that ends at a guard page.
TEST(RegionOutsideTheSource, ARegionFillingTheSourceIsCopied) {
    GuardedAllocator memory;
    for (const ExpectedFormat& f : qfk_test::kAllFormats) {
        SCOPED_TRACE(f.name);
        for (int left : {0, 1, 4}) {
            const std::uint64_t sourceBytes = qfk_test::expectedDataSize(f, 6 + left, 5);
            unsigned char* source = memory.flushEnd(sourceBytes);
            for (std::uint64_t i = 0; i < sourceBytes; ++i)
                source[i] = static_cast<unsigned char>(i);
            HeldFrame frame = holdFrame(f.code, 6, 4);
            frame->copyRegionIn(source, 6 + left, 5, left, 1);
            EXPECT_TRUE(frame->hasData());
            memory.deallocate(source);
        }
    }
}

// --- null arguments -----------------------------------------------------------

TEST(NullArguments, CopiesFromANullSourceDoNothing) {
    for (const ExpectedFormat& f : qfk_test::kAllFormats) {
        SCOPED_TRACE(f.name);
        HeldFrame empty = holdFrame(f.code, 5, 3);
        empty->copyDataIn(nullptr);
        empty->copyRegionIn(nullptr, 5, 3, 0, 0);
        EXPECT_FALSE(empty->hasData());

        HeldFrame filled = holdFrame(f.code, 5, 3);
        Bytes bytes(filled->getDataSize(), 0x42);
        filled->copyDataIn(bytes.data());
        filled->copyDataIn(nullptr);
        filled->copyRegionIn(nullptr, 5, 3, 0, 0);
        EXPECT_EQ(0, std::memcmp(filled->getData(), bytes.data(), bytes.size()));
    }
}

// A frame with pixels given a buffer list it cannot write into (empty, a
// null first buffer, or, where three planes go one to a buffer, a null
// among the three) writes nothing, through either entry.
TEST(NullArguments, BufferListsWithoutAUsablePlaneAreIgnored) {
    constexpr int kWidth = 6, kHeight = 4;
    for (const ExpectedFormat& f : qfk_test::kAllFormats) {
        SCOPED_TRACE(f.name);
        HeldFrame frame = holdFrame(f.code, kWidth, kHeight);
        const Bytes stored(frame->getDataSize(), 0x42);
        frame->copyDataIn(stored.data());
        ASSERT_TRUE(frame->hasData());
        // Room for every plane of any layout, 8 bytes a sample.
        const Bytes untouched(std::size_t{3} * kWidth * kHeight * 8, 0xEE);
        Bytes a = untouched, c = untouched;
        for (const std::vector<void*>& original :
             std::vector<std::vector<void*>>{{}, {nullptr}, {nullptr, a.data(), c.data()}}) {
            std::vector<void*> list = original;
            frame->fillWorkingBuffer(list);
            for (const int rowMajor : {0, 1}) {
                list = original;
                frame->fillWorkingBufferFrom(list, stored.data(), rowMajor);
            }
            EXPECT_TRUE(a == untouched && c == untouched) << original.size() << " buffers";
        }
        if (frame->getDims()->bands == 3) {
            std::vector<void*> list = {a.data(), nullptr, c.data()};
            frame->fillWorkingBuffer(list);
            EXPECT_TRUE(a == untouched && c == untouched) << "a null second plane";
        }
    }
}

TEST(NullArguments, ReturnedDataWithoutItsPointersDeliversNothing) {
    HeldFrame frame = holdFrame(ft::MONO8_TOPDOWN, 3, 2);
    const unsigned char stored[6] = {1, 2, 3, 4, 5, 6};
    frame->copyDataIn(stored);
    qfk_test::VectorAllocator allocator;
    FrameDims dims{};
    FrameDims* record = &dims;
    FrameDims* noRecord = nullptr;
    void* result = &dims;

    frame->getReturnedData(nullptr, &record, CS_GRAYSCALE, nullptr, 0, &allocator);
    frame->getReturnedData(&result, nullptr, CS_GRAYSCALE, nullptr, 0, &allocator);
    EXPECT_EQ(result, nullptr);
    result = &dims;
    frame->getReturnedData(&result, &noRecord, CS_GRAYSCALE, nullptr, 0, &allocator);
    EXPECT_EQ(result, nullptr);
    result = &dims;
    frame->getReturnedData(&result, &record, CS_GRAYSCALE, nullptr, 0, nullptr);
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(allocator.allocated.empty());

    // With every pointer given the same frame delivers.
    frame->getReturnedData(&result, &record, CS_GRAYSCALE, nullptr, 0, &allocator);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::memcmp(result, "\1\4\2\5\3\6", 6), 0);
    allocator.release(result);
}

TEST(NullArguments, MetadataWithoutItsValuesIsNotStored) {
    HeldFrame frame = holdFrame(ft::MONO8_TOPDOWN, 2, 2);
    frame->addIntegerMetaData("kept", 7);
    const double row[2] = {1.0, 2.0};
    const double* rows[2] = {row, nullptr};
    const double* const* planes[1] = {rows};
    const double* const* noPlanes[1] = {nullptr};

    frame->addCStrMetaData("kept", nullptr);
    frame->addDoubleArrayMetaData("kept", nullptr, 3);
    frame->addBooleanArrayMetaData("kept", nullptr, 1);
    frame->addDouble2DArrayMetaData("kept", nullptr, 2, 2);
    frame->addDouble2DArrayMetaData("kept", rows, 2, 2);  // second row missing
    frame->addDouble3DArrayMetaData("kept", nullptr, 1, 2, 2);
    frame->addDouble3DArrayMetaData("kept", planes, 1, 2, 2);
    frame->addDouble3DArrayMetaData("kept", noPlanes, 1, 2, 2);
    frame->addIntegerMetaData(nullptr, 1);
    frame->addDoubleMetaData(nullptr, 1.0);
    frame->addTimeVectorMetaData(nullptr, 1.0);
    frame->addCStrMetaData(nullptr, "x");
    frame->addDoubleArrayMetaData(nullptr, row, 2);
    frame->addBooleanArrayMetaData(nullptr, nullptr, 0);
    frame->addDouble2DArrayMetaData(nullptr, rows, 1, 2);
    frame->addDouble3DArrayMetaData(nullptr, planes, 1, 1, 2);

    ASSERT_EQ(frame->getMetaDataCount(), 1u);
    auto* kept = dynamic_cast<IntegerMetaDataItem*>(frame->getMetaDataItem("kept"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getItem(), 7);
    EXPECT_EQ(frame->getMetaDataItem(nullptr), nullptr);
    frame->getMetaDataNames(nullptr);

    // Pointers of empty extents may be null: those items are stored.
    frame->addDoubleArrayMetaData("empty", nullptr, 0);
    frame->addDouble2DArrayMetaData("rows", rows, 1, 0);
    frame->addDouble2DArrayMetaData("columnless", nullptr, 0, 5);
    frame->addDouble3DArrayMetaData("depthless", noPlanes, 1, 0, 4);
    EXPECT_EQ(frame->getMetaDataCount(), 5u);
    auto* empty = dynamic_cast<DoubleArrayMetaDataItem*>(frame->getMetaDataItem("empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getLength(), 0u);
}

// --- frames without pixels ----------------------------------------------------

// A frame whose limiter refused the buffer has no picture: every request
// delivers null and every buffer taken from the allocator went back.
TEST(FrameWithoutPixels, DeliversNullAndGivesEveryBufferBack) {
    qovaframekit::MemoryLimiter limiter(0, 0);
    const int types[] = {qovaframekit::DT_UINT8, qovaframekit::DT_DOUBLE};
    for (const ExpectedFormat& f : qfk_test::kAllFormats) {
        SCOPED_TRACE(f.name);
        HeldFrame frame = holdFrame(f.code, 4, 4);
        frame->setMemoryLimiter(&limiter);
        Bytes bytes(frame->getDataSize(), 0x10);
        frame->copyDataIn(bytes.data());
        ASSERT_FALSE(frame->hasData());
        for (int request : {int{CS_GRAYSCALE}, int{CS_RGB}, int{CS_YCBCR}, CS_RGB | CS_GRAYSCALE}) {
            for (const int* type : {static_cast<const int*>(nullptr), &types[0], &types[1]}) {
                qfk_test::VectorAllocator allocator;
                FrameDims dims{};
                FrameDims* record = &dims;
                void* result = &dims;
                frame->getReturnedData(&result, &record, request, type, 0, &allocator);
                EXPECT_EQ(result, nullptr);
                EXPECT_EQ(allocator.liveBuffers(), 0u);
            }
        }
        frame->setMemoryLimiter(nullptr);
    }
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
}

}  // namespace
