// The base frame: reference counting and recycling, the lazily allocated
// pixel buffer under a memory limiter, destruction, and the metadata
// store.
#include "core/qova_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "allocation_probe.h"
#include "qovaframekit/memory_limiter.h"
#include "test_frames.h"

using qovaframekit::MemoryLimiter;

// --- Construction --------------------------------------------------------

TEST(QOVAFrame, StartsEmptyWithZeroTypeAndTimestamp) {
    // The size is passed in directly: ProbeFrame reports fixed dimensions of 1 x 1 x 1, so the
    // 307200 bytes do not come from them.
    ProbeFrame frame(640 * 480, nullptr, qovaframekit::colorspaces::CS_RGB);
    EXPECT_EQ(frame.getDataSize(), 640u * 480u);
    EXPECT_FALSE(frame.hasData());
    EXPECT_EQ(frame.getColorSpace(), qovaframekit::colorspaces::CS_RGB);
    // Not fixed for frames made outside the factory; this library uses 0.
    EXPECT_EQ(frame.getFrameType(), 0);
    EXPECT_EQ(frame.getTimestamp(), 0.0);
    EXPECT_EQ(frame.getMetaDataCount(), 0u);
    // With neither set, the last release deletes the frame and a failed pixel allocation throws;
    // the tests below cover both.
    EXPECT_EQ(frame.getOwnerPool(), nullptr);
    EXPECT_EQ(frame.getMemoryLimiter(), nullptr);
}

// --- Reference counting and recycling ------------------------------------

TEST(QOVAFrame, RecycledOnlyByTheReleaseThatEndsTheLastReference) {
    RecordingPool pool;
    // On the heap because the frame's life is decided by its count and its owner, not by this
    // scope. The pool is declared first and must outlive the frame, whose destructor calls it.
    auto* frame = new ProbeFrame(16);
    frame->setOwnerPool(&pool);
    frame->addRef();
    frame->addRef();
    // The count goes from 2 to 1, so the pool must not hear of it yet.
    frame->release();
    EXPECT_EQ(pool.returned.load(), 0);
    frame->release();
    EXPECT_EQ(pool.returned.load(), 1);
    EXPECT_EQ(pool.lastReturned.load(), frame);  // handed to the pool, not deleted
    // RecordingPool::returnFrame only notes the pointer, so the frame is still alive and the test
    // has to delete it. The owner is still set, so the destructor reports to the pool through
    // removeFrame.
    delete frame;
    EXPECT_EQ(pool.removed, 1);
}

TEST(QOVAFrame, UnpooledFrameDeletesItselfOnLastRelease) {
    std::atomic<int> destroyed{0};
    // The counter lives outside the frame because the pointer dangles after the last release; the
    // destruction can be observed only through it.
    auto* frame = new ProbeFrame(16, &destroyed);
    frame->addRef();
    frame->addRef();
    frame->release();
    EXPECT_EQ(destroyed.load(), 0);
    frame->release();
    EXPECT_EQ(destroyed.load(), 1);
}

// A new frame starts with a count of 0, so releasing it at once gives -1 rather than 0. Recycling
// therefore cannot depend on the count being exactly 0 after the release, or a frame that nobody
// referenced would leak.
TEST(QOVAFrame, ReleaseWithoutAddRefRecycles) {
    std::atomic<int> destroyed{0};
    (new ProbeFrame(16, &destroyed))->release();
    EXPECT_EQ(destroyed.load(), 1);

    RecordingPool pool;
    auto* pooled = new ProbeFrame(16);
    pooled->setOwnerPool(&pool);
    pooled->release();  // the count goes to -1: still a recycle
    EXPECT_EQ(pool.returned.load(), 1);
    // Detaches the frame, so its destructor has no pool to call and removeFrame stays at 0.
    pooled->setOwnerPool(nullptr);
    delete pooled;
    EXPECT_EQ(pool.removed, 0);  // the owner was cleared first
}

// Several holders releasing at the same moment: exactly one recycle, for a
// pooled frame (one returnFrame) and an unpooled one (one delete).
TEST(QOVAFrame, ConcurrentReleasesRecycleExactlyOnce) {
    constexpr int kHolders = 8;
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        // Fresh counters each round, so a double recycle in one round cannot be hidden by a
        // missing one in another.
        RecordingPool pool;
        std::atomic<int> destroyed{0};
        auto* pooled = new ProbeFrame(16);
        pooled->setOwnerPool(&pool);
        auto* unpooled = new ProbeFrame(16, &destroyed);
        // All eight references are taken before any thread exists, so the count cannot run out
        // until the eighth release.
        for (int holder = 0; holder < kHolders; ++holder) {
            pooled->addRef();
            unpooled->addRef();
        }
        // Holds the threads until all eight have started. Without it the early ones could finish
        // releasing before the last was created, and the releases would hardly overlap.
        std::barrier sync(kHolders);
        std::vector<std::thread> holders;
        for (int holder = 0; holder < kHolders; ++holder)
            holders.emplace_back([&] {
                sync.arrive_and_wait();
                // Each thread gives up one reference to each frame and does not touch that frame
                // again, since any other thread's release may be the one that ends it.
                pooled->release();
                unpooled->release();
            });
        // The joins make the counters final before they are read, and keep the captured locals
        // alive for as long as the threads use them.
        for (std::thread& holder : holders) holder.join();
        ASSERT_EQ(pool.returned.load(), 1) << "round " << round;
        ASSERT_EQ(destroyed.load(), 1) << "round " << round;
        delete pooled;
    }
}

// --- Pixel buffer under a memory limiter --------------------------------

struct LimitCase {
    // Bytes already charged to the limiter by others before the frame asks for its buffer.
    std::uint64_t usedBefore;
    std::uint64_t size;
    std::uint64_t limit;
    bool allocates;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter;
// without it a failing case would be printed as raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << "used " << c.usedBefore << " + size " << c.size << " vs limit " << c.limit;
}

class LimitedAllocation : public ::testing::TestWithParam<LimitCase> {};

// The rule is used + size <= limit: 300 + 700 fits in 1000, while 301 + 700 = 1001 is refused. A
// refusal must leave both the frame and the limiter as they were.
TEST_P(LimitedAllocation, AllocatesOnlyWhenUsedPlusSizeIsWithinTheLimit) {
    const LimitCase& c = GetParam();
    MemoryLimiter limiter(0, c.limit);
    // This charge is not checked against the limit: the overdrawn case brings usage to 1001 under
    // a limit of 1000. The refusal happens when the frame asks for its buffer.
    limiter.incMemoryUsed(c.usedBefore);
    // Declared after the limiter so that it is destroyed first; its destructor credits the
    // limiter.
    ProbeFrame frame(c.size);
    frame.setMemoryLimiter(&limiter);
    unsigned char* data = frame.getData();
    // An allowed buffer of size 0 must still be a non-null pointer, because null is how a refusal
    // is reported.
    EXPECT_EQ(data != nullptr, c.allocates);
    EXPECT_EQ(frame.hasData(), c.allocates);
    EXPECT_EQ(limiter.getMemoryUsed(), c.allocates ? c.usedBefore + c.size : c.usedBefore);
    EXPECT_EQ(frame.getData(), data);  // allocated once, or refused again
    EXPECT_EQ(limiter.getMemoryUsed(), c.allocates ? c.usedBefore + c.size : c.usedBefore);
}

// In the last row 10 + (2^64 - 6) wraps round to 4, which a plain sum would accept as within the
// limit, so the check has to be made without overflow.
INSTANTIATE_TEST_SUITE_P(
    Budgets, LimitedAllocation,
    ::testing::Values(LimitCase{0, 1000, 1000, true},    // exactly at the limit
                      LimitCase{0, 1001, 1000, false},   // one byte over
                      LimitCase{300, 700, 1000, true},   // used + size = limit
                      LimitCase{301, 700, 1000, false},  // one byte over
                      LimitCase{1000, 0, 1000, true},    // an empty buffer fits a full budget
                      LimitCase{1001, 0, 1000, false},   // ...but not an overdrawn one
                      LimitCase{0, 0, 0, true},          // zero budget, empty buffer
                      LimitCase{10, UINT64_MAX - 5, UINT64_MAX, false}));  // sum would wrap

TEST(QOVAFrame, OneThousandByteBudgetSharedByTwoFrames) {
    MemoryLimiter limiter(0, 1000);
    // On the heap so that it can be destroyed halfway through, while the second frame is still
    // waiting for room.
    auto* first = new ProbeFrame(1000);
    first->setMemoryLimiter(&limiter);
    ASSERT_NE(first->getData(), nullptr);
    EXPECT_EQ(limiter.getMemoryUsed(), 1000u);

    ProbeFrame second(1);
    second.setMemoryLimiter(&limiter);
    const unsigned char source = 0x5A;
    // copyDataIn allocates the buffer itself when there is none, and a refusal raises no error, so
    // a caller has to look at hasData to learn whether the copy took place.
    second.copyDataIn(&source);  // refused: nothing copied, nothing charged
    EXPECT_FALSE(second.hasData());
    EXPECT_EQ(limiter.getMemoryUsed(), 1000u);

    delete first;  // destruction credits the buffer
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
    // A refusal is not remembered: the same frame asks again and succeeds now that 0 + 1 is within
    // 1000.
    second.copyDataIn(&source);
    ASSERT_TRUE(second.hasData());
    EXPECT_EQ(second.getData()[0], 0x5A);
    EXPECT_EQ(limiter.getMemoryUsed(), 1u);
}

TEST(QOVAFrame, AllocationFailureWithoutLimiterPropagates) {
    ProbeFrame frame(allocation_probe::kRefusedFrom);
    EXPECT_THROW(frame.getData(), std::bad_alloc);
    EXPECT_FALSE(frame.hasData());
    // One byte is enough because the allocation throws before anything is read from the source.
    const unsigned char source[1] = {0};
    EXPECT_THROW(frame.copyDataIn(source), std::bad_alloc);
    EXPECT_FALSE(frame.hasData());
}

// The same failed allocation as in the previous test, but with a limiter set the caller gets a
// null pointer instead of an exception. No charge may remain for a buffer that does not exist.
TEST(QOVAFrame, AllocationFailureUnderLimiterIsARefusal) {
    MemoryLimiter limiter;  // no limit: the allocation itself fails
    ProbeFrame frame(allocation_probe::kRefusedFrom);
    frame.setMemoryLimiter(&limiter);
    EXPECT_EQ(frame.getData(), nullptr);
    EXPECT_FALSE(frame.hasData());
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
    const unsigned char source[1] = {0};
    frame.copyDataIn(source);  // does nothing
    EXPECT_FALSE(frame.hasData());
}

// The column kernels rely on rows starting on a cache line whenever the
// row length is a multiple of 64 bytes.
TEST(QOVAFrame, PixelBuffersStartOnACacheLine) {
    MemoryLimiter limiter;
    for (const std::uint64_t size :
         {std::uint64_t{1}, std::uint64_t{77 * 20}, std::uint64_t{1920 * 1080 * 2}}) {
        // Buffers with and without a limiter behave differently on failure, so the alignment is
        // checked for both.
        for (const bool limited : {false, true}) {
            ProbeFrame frame(size);
            if (limited) frame.setMemoryLimiter(&limiter);
            const unsigned char* data = frame.getData();
            ASSERT_NE(data, nullptr);
            // The start must be aligned whatever the size: 1540 bytes is 24 cache lines and 4
            // bytes, yet the address still has to be a multiple of 64.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 64, 0u)
                << size << " bytes, limited " << limited;
        }
    }
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);  // every buffer credited back
}

TEST(QOVAFrame, CopyDataInCopiesTheWholeBuffer) {
    std::vector<unsigned char> source(77 * 20);
    // Since 7 is odd, the values run through all 256 bytes before repeating, so a copy shifted by
    // a few bytes or cut short would show up in the comparison.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 7);
    ProbeFrame frame(source.size());
    frame.copyDataIn(source.data());
    ASSERT_TRUE(frame.hasData());
    EXPECT_EQ(std::memcmp(frame.getData(), source.data(), source.size()), 0);
}

// A variant that re-lays out its storage frees the old buffer and sets a
// new size; the limiter is credited the old size and charged the new one.
TEST(QOVAFrame, FreeDataCreditsAndANewSizeIsChargedAnew) {
    MemoryLimiter limiter(0, 1000);
    ProbeFrame frame(600);
    frame.setMemoryLimiter(&limiter);
    ASSERT_NE(frame.getData(), nullptr);
    frame.freeData();
    EXPECT_FALSE(frame.hasData());
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
    frame.freeData();  // nothing to free: no second credit
    limiter.incMemoryUsed(50);
    // Done while no buffer is held, so the 600 is already credited. Then 50 + 900 = 950 fits in
    // 1000; with the 600 still charged the sum would be 1550 and the request refused.
    frame.setDataSize(900);
    ASSERT_NE(frame.getData(), nullptr);
    EXPECT_EQ(limiter.getMemoryUsed(), 950u);
}

// --- Destruction ---------------------------------------------------------

TEST(QOVAFrame, DestructionCreditsTheLimiterWithTheBufferSize) {
    MemoryLimiter limiter;
    auto* kept = new ProbeFrame(300);
    auto* dropped = new ProbeFrame(700);
    auto* empty = new ProbeFrame(50);  // never allocated
    // The limiter is attached before any buffer exists, so each allocation below is charged to it.
    for (ProbeFrame* frame : {kept, dropped, empty}) frame->setMemoryLimiter(&limiter);
    kept->getData();
    dropped->getData();
    EXPECT_EQ(limiter.getMemoryUsed(), 1000u);
    delete dropped;
    EXPECT_EQ(limiter.getMemoryUsed(), 300u);
    // This frame never held a buffer, so its 50 bytes were never charged and must not be credited;
    // usage stays at 300.
    delete empty;
    EXPECT_EQ(limiter.getMemoryUsed(), 300u);
    delete kept;
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);
}

TEST(QOVAFrame, DestructionTellsThePoolBeforeFreeingAnything) {
    RecordingPool pool;
    MemoryLimiter limiter;
    auto* frame = new ProbeFrame(256);
    frame->setOwnerPool(&pool);
    frame->setMemoryLimiter(&limiter);
    frame->getData();
    frame->addIntegerMetaData("exposure", 20);
    frame->addCStrMetaData("camera", "left");
    // ProbeFrame's own part is already gone when the base destructor calls removeFrame, so virtual
    // calls the pool makes on the frame then reach QOVAFrame's versions.
    delete frame;
    EXPECT_EQ(pool.removed, 1);
    // The frame no longer exists here; its address is only compared, not followed.
    EXPECT_EQ(pool.lastRemoved, frame);
    EXPECT_TRUE(pool.hadDataAtRemoval);      // the buffer was still there
    EXPECT_EQ(pool.usedAtRemoval, 256u);     // and still charged
    EXPECT_EQ(pool.metaDataAtRemoval, 2u);   // the metadata too
    EXPECT_EQ(limiter.getMemoryUsed(), 0u);  // then all of it went
}

TEST(QOVAFrame, DestructionFreesBufferAndMetadata) {
    // The baseline is taken before the frame is built and compared after the inner scope has
    // destroyed it, so a block left behind by the buffer, a name or an item shows as a difference.
    const std::int64_t before = allocation_probe::liveBlocks();
    {
        ProbeFrame frame(4096);
        frame.getData();
        const double row[3] = {1, 2, 3};
        const double* rows[2] = {row, row};
        frame.addDouble2DArrayMetaData("matrix", rows, 2, 3);
        frame.addCStrMetaData("a name long enough to need its own storage", "and a value too");
        frame.addDoubleArrayMetaData("samples", row, 3);
    }
    EXPECT_EQ(allocation_probe::liveBlocks(), before);
}

// --- Metadata store ------------------------------------------------------

TEST(QOVAFrameMetaData, NamesAreListedInByteOrder) {
    ProbeFrame frame(1);
    for (const char* name : {"b", "a", "ab", "B"}) frame.addIntegerMetaData(name, 1);
    ASSERT_EQ(frame.getMetaDataCount(), 4u);
    const char* names[4] = {};
    // The caller supplies an array with room for getMetaDataCount() pointers. 'B' (0x42) comes
    // before 'a' (0x61), and "a" before "ab" because a prefix sorts first; the order of adding
    // does not matter.
    frame.getMetaDataNames(names);
    EXPECT_STREQ(names[0], "B");
    EXPECT_STREQ(names[1], "a");
    EXPECT_STREQ(names[2], "ab");
    EXPECT_STREQ(names[3], "b");
}

// With a signed char, 0xC3 would be -61 and sort before 'A'; compared as unsigned it is 195, after
// 'z' at 122.
TEST(QOVAFrameMetaData, BytesAboveSevenBitsSortAfterAscii) {
    ProbeFrame frame(1);
    frame.addIntegerMetaData("\xC3\xA9t\xC3\xA9", 1);  // bytes compare unsigned: 0xC3 > 'z'
    frame.addIntegerMetaData("z", 2);
    frame.addIntegerMetaData("A", 3);
    const char* names[3] = {};
    frame.getMetaDataNames(names);
    EXPECT_STREQ(names[0], "A");
    EXPECT_STREQ(names[1], "z");
    EXPECT_STREQ(names[2], "\xC3\xA9t\xC3\xA9");
}

TEST(QOVAFrameMetaData, NamesAreTheFramesOwnCopies) {
    ProbeFrame frame(1);
    char name[] = "gain";
    frame.addDoubleMetaData(name, 1.5);
    // Overwrites the caller's array in place with a text of the same length. A store that kept the
    // pointer would now list "lost".
    std::strcpy(name, "lost");
    const char* names[1] = {};
    frame.getMetaDataNames(names);
    EXPECT_STREQ(names[0], "gain");
    EXPECT_NE(names[0], name);
    EXPECT_NE(frame.getMetaDataItem("gain"), nullptr);
    EXPECT_EQ(frame.getMetaDataItem("lost"), nullptr);
}

TEST(QOVAFrameMetaData, LookupIsExactAndCaseSensitive) {
    ProbeFrame frame(1);
    frame.addIntegerMetaData("Gain", 3);
    EXPECT_NE(frame.getMetaDataItem("Gain"), nullptr);
    EXPECT_EQ(frame.getMetaDataItem("gain"), nullptr);
    EXPECT_EQ(frame.getMetaDataItem("GAIN"), nullptr);
    // A prefix, a trailing space and an empty name must all miss; a miss is reported as null.
    EXPECT_EQ(frame.getMetaDataItem("Gai"), nullptr);
    EXPECT_EQ(frame.getMetaDataItem("Gain "), nullptr);
    EXPECT_EQ(frame.getMetaDataItem(""), nullptr);
}

TEST(QOVAFrameMetaData, SameNameReplacesAndDeletesTheOldItem) {
    ProbeFrame frame(1);
    frame.addDoubleMetaData("exposure", 0.25);
    const char* namesBefore[1] = {};
    frame.getMetaDataNames(namesBefore);
    // Taken once the first item and its name are in place, so only the replacing add falls between
    // the two counts.
    const std::int64_t before = allocation_probe::liveBlocks();
    frame.addIntegerMetaData("exposure", 40);
    // One item made, one deleted; the entry and its name stay.
    const std::int64_t after = allocation_probe::liveBlocks();
    EXPECT_EQ(after, before);
    EXPECT_EQ(frame.getMetaDataCount(), 1u);
    // The replacement may be of another class: the double is gone and the name now leads to an
    // integer item.
    auto* item = dynamic_cast<IntegerMetaDataItem*>(frame.getMetaDataItem("exposure"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getItem(), 40);
    const char* namesAfter[1] = {};
    frame.getMetaDataNames(namesAfter);
    // Compares the pointers, not the text: a name obtained earlier stays valid when its item is
    // replaced.
    EXPECT_EQ(namesAfter[0], namesBefore[0]);
}

// Every add... stores an item of its class holding a copy of the value.
TEST(QOVAFrameMetaData, EachAddStoresItsClassWithCopiedValues) {
    ProbeFrame frame(1);
    bool flags[3] = {true, false, true};
    double samples[2] = {1.5, -2.5};
    double row0[2] = {1, 2}, row1[2] = {3, 4};
    const double* rows[2] = {row0, row1};
    double cell00[2] = {5, 6}, cell01[2] = {7, 8};
    const double* middle[2] = {cell00, cell01};
    // One row of two columns, each pointing to two depth values, so elements are addressed as
    // [row][column][depth] and [0][1][0] is cell01[0].
    const double* const* outer[1] = {middle};
    char text[] = "left";

    frame.addIntegerMetaData("i", -9000000000LL);
    // Too large for 32 bits, so a narrowing anywhere on the way would change the value.
    frame.addDoubleMetaData("d", 0.5);
    frame.addTimeVectorMetaData("t", 0.5);
    frame.addCStrMetaData("s", text);
    frame.addBooleanArrayMetaData("bools", flags, 3);
    frame.addDoubleArrayMetaData("doubles", samples, 2);
    frame.addDouble2DArrayMetaData("2d", rows, 2, 2);
    frame.addDouble3DArrayMetaData("3d", outer, 1, 2, 2);
    // The caller's values change afterwards; the items keep theirs.
    flags[1] = true;
    samples[0] = 0;
    row1[1] = 0;
    cell01[0] = 0;
    text[0] = 'X';
    EXPECT_EQ(frame.getMetaDataCount(), 8u);

    auto* i = dynamic_cast<IntegerMetaDataItem*>(frame.getMetaDataItem("i"));
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->getItem(), -9000000000LL);
    auto* d = dynamic_cast<DoubleMetaDataItem*>(frame.getMetaDataItem("d"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getItem(), 0.5);
    auto* t = dynamic_cast<TimeVectorMetaDataItem*>(frame.getMetaDataItem("t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getItem(), 0.5);
    // A time vector also holds one double but is a class of its own, so callers can tell the two
    // apart by a cast.
    EXPECT_EQ(dynamic_cast<DoubleMetaDataItem*>(frame.getMetaDataItem("t")), nullptr);
    auto* s = dynamic_cast<CStrMetaDataItem*>(frame.getMetaDataItem("s"));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->getItem(), "left");
    auto* b = dynamic_cast<BooleanArrayMetaDataItem*>(frame.getMetaDataItem("bools"));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->getLength(), 3u);
    // The flag was false when added and was set to true afterwards, so reading false proves the
    // copy.
    EXPECT_FALSE(b->getItem()[1]);
    auto* da = dynamic_cast<DoubleArrayMetaDataItem*>(frame.getMetaDataItem("doubles"));
    ASSERT_NE(da, nullptr);
    ASSERT_EQ(da->getLength(), 2u);
    EXPECT_EQ(da->getItem()[0], 1.5);
    EXPECT_EQ(da->getItem()[1], -2.5);
    auto* d2 = dynamic_cast<Double2DArrayMetaDataItem*>(frame.getMetaDataItem("2d"));
    ASSERT_NE(d2, nullptr);
    EXPECT_EQ(d2->getNumRows(), 2u);
    EXPECT_EQ(d2->getNumColumns(), 2u);
    // The caller's row1[1] is 0 by now; 4 shows that the row contents were copied and not just the
    // row pointers.
    EXPECT_EQ(d2->getItem()[1][1], 4.0);
    auto* d3 = dynamic_cast<Double3DArrayMetaDataItem*>(frame.getMetaDataItem("3d"));
    ASSERT_NE(d3, nullptr);
    EXPECT_EQ(d3->getNumRows(), 1u);
    EXPECT_EQ(d3->getNumColumns(), 2u);
    EXPECT_EQ(d3->getDepth(), 2u);
    EXPECT_EQ(d3->getItem()[0][1][0], 7.0);
    EXPECT_EQ(d3->getItem()[0][1][1], 8.0);
}

TEST(QOVAFrameMetaData, EmptyArraysAreStoredAsSuch) {
    ProbeFrame frame(1);
    // C++ has no arrays of length 0, so one element is declared and a length of 0 is passed. The
    // item must exist with length 0, which a caller can tell from a missing name, where the lookup
    // gives null.
    const double none[1] = {0};
    frame.addDoubleArrayMetaData("empty", none, 0);
    auto* item = dynamic_cast<DoubleArrayMetaDataItem*>(frame.getMetaDataItem("empty"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getLength(), 0u);
}
