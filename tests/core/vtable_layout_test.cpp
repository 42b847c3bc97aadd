// The order of the virtual functions of the public interfaces. A consumer
// compiled against an earlier build calls them by slot, so inserting,
// removing or moving one breaks it without any compile error. Under the
// Itanium C++ ABI a pointer to a virtual member function holds 1 + the
// byte offset of its slot in the vtable; the tests read that offset for
// every function and compare it with the declared order.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qovaframekit/frame.h"
#include "qovaframekit/memory_limiter.h"

namespace {

struct Slot {
    std::string name;
    long slot;  // -1: not virtual, or not an Itanium x86-64 pointer
};

template <typename Pmf>
long slotOf(Pmf pmf) {
#if defined(__x86_64__) && !defined(_WIN32)
    static_assert(sizeof(Pmf) == 2 * sizeof(std::uintptr_t));
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adjust;
    } raw;
    std::memcpy(&raw, &pmf, sizeof raw);
    if ((raw.ptr & 1) == 0 || raw.adjust != 0) return -1;
    return static_cast<long>((raw.ptr - 1) / sizeof(void*));
#else
    (void)pmf;
    return -1;
#endif
}

#define QFK_SLOT(Class, function)           \
    Slot {                                  \
#function, slotOf(&Class::function) \
    }

// Each table lists the functions in their declared order, starting at
// `first`: 2 where the virtual destructor comes first (it takes two slots,
// the complete and the deleting destructor), 0 where it comes last.
void expectConsecutive(const std::vector<Slot>& slots, long first) {
#if !defined(__x86_64__) || defined(_WIN32)
    GTEST_SKIP() << "reads Itanium x86-64 member function pointers";
#endif
    long expected = first;
    for (const Slot& slot : slots) EXPECT_EQ(slot.slot, expected++) << slot.name;
}

TEST(VtableLayout, IFrame) {
    expectConsecutive({QFK_SLOT(IFrame, addRef),
                       QFK_SLOT(IFrame, release),
                       QFK_SLOT(IFrame, recycle),
                       QFK_SLOT(IFrame, getTimestamp),
                       QFK_SLOT(IFrame, setTimestamp),
                       QFK_SLOT(IFrame, getDataSize),
                       QFK_SLOT(IFrame, getData),
                       QFK_SLOT(IFrame, copyRegionIn),
                       QFK_SLOT(IFrame, copyDataIn),
                       QFK_SLOT(IFrame, hasData),
                       QFK_SLOT(IFrame, getReturnedData),
                       QFK_SLOT(IFrame, fillWorkingBufferFrom),
                       QFK_SLOT(IFrame, fillWorkingBuffer),
                       QFK_SLOT(IFrame, getDataType),
                       QFK_SLOT(IFrame, getDIBSize),
                       QFK_SLOT(IFrame, writeDIB),
                       QFK_SLOT(IFrame, getColorSpace),
                       QFK_SLOT(IFrame, setColorSpace),
                       QFK_SLOT(IFrame, getFrameType),
                       QFK_SLOT(IFrame, setFrameType),
                       QFK_SLOT(IFrame, getBitsPerSample),
                       QFK_SLOT(IFrame, getMetaDataCount),
                       QFK_SLOT(IFrame, getDims),
                       QFK_SLOT(IFrame, getMetaDataNames),
                       QFK_SLOT(IFrame, getMetaDataItem),
                       QFK_SLOT(IFrame, addIntegerMetaData),
                       QFK_SLOT(IFrame, addBooleanArrayMetaData),
                       QFK_SLOT(IFrame, addDouble3DArrayMetaData),
                       QFK_SLOT(IFrame, addDouble2DArrayMetaData),
                       QFK_SLOT(IFrame, addDoubleArrayMetaData),
                       QFK_SLOT(IFrame, addCStrMetaData),
                       QFK_SLOT(IFrame, addDoubleMetaData),
                       QFK_SLOT(IFrame, addTimeVectorMetaData),
                       QFK_SLOT(IFrame, setOwnerPool),
                       QFK_SLOT(IFrame, getOwnerPool),
                       QFK_SLOT(IFrame, setMemoryLimiter),
                       QFK_SLOT(IFrame, getMemoryLimiter)},
                      2);
}

TEST(VtableLayout, FramePoolDestructorLast) {
    expectConsecutive({QFK_SLOT(FramePool, getFrame), QFK_SLOT(FramePool, returnFrame),
                       QFK_SLOT(FramePool, removeFrame), QFK_SLOT(FramePool, getFreeFrameCount),
                       QFK_SLOT(FramePool, flush), QFK_SLOT(FramePool, startReserver),
                       QFK_SLOT(FramePool, stopReserver), QFK_SLOT(FramePool, destroy)},
                      0);
}

TEST(VtableLayout, IMemoryLimiter) {
    using qovaframekit::IMemoryLimiter;
    expectConsecutive(
        {QFK_SLOT(IMemoryLimiter, getMemoryUsed), QFK_SLOT(IMemoryLimiter, incMemoryUsed),
         QFK_SLOT(IMemoryLimiter, decMemoryUsed), QFK_SLOT(IMemoryLimiter, getMemoryLimit),
         QFK_SLOT(IMemoryLimiter, setMemoryLimit), QFK_SLOT(IMemoryLimiter, reset)},
        2);
}

TEST(VtableLayout, OutputAllocator) {
    using qovaframekit::OutputAllocator;
    expectConsecutive({QFK_SLOT(OutputAllocator, allocate), QFK_SLOT(OutputAllocator, deallocate)},
                      2);
}

// The destructors' place: a class derived from each interface adds its
// first own virtual function right after the interface's last slot, so a
// destructor moved elsewhere would shift it.
struct FramePoolExtension : FramePool {
    virtual void extra() = 0;
};
struct LimiterExtension : qovaframekit::IMemoryLimiter {
    virtual void extra() = 0;
};
struct AllocatorExtension : qovaframekit::OutputAllocator {
    virtual void extra() = 0;
};
struct FrameExtension : IFrame {
    virtual void extra() = 0;
};

TEST(VtableLayout, EachInterfaceEndsWhereItsTableSaysItDoes) {
    expectConsecutive({QFK_SLOT(FrameExtension, extra)}, 2 + 37);
    expectConsecutive({QFK_SLOT(FramePoolExtension, extra)}, 8 + 2);
    expectConsecutive({QFK_SLOT(LimiterExtension, extra)}, 2 + 6);
    expectConsecutive({QFK_SLOT(AllocatorExtension, extra)}, 2 + 2);
}

}  // namespace
