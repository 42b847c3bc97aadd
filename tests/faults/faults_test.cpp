// Out of memory at every step of the main operations: the i-th allocation
// of the operation fails (i = 1, 2, ... until the operation gets through
// without reaching its i-th), through the core test probe's replaced global
// operator new. After each run the state must be one a caller can go on
// with: the exception reached the caller as documented (std::bad_alloc,
// or a null pixel buffer under a limiter), a frame without data, a limiter
// not charged, a pool that still serves, and nothing leaked (the probe's
// block count, and LeakSanitizer in the sanitizer build).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/allocation_probe.h"
#include "core/frame_type_table.h"
#include "platform/brelutil.h"
#include "qovaframekit/frame.h"
#include "qovaframekit/memory_limiter.h"

namespace fts = qovaframekit::frametypes;
namespace cs = qovaframekit::colorspaces;
using allocation_probe::failAllocation;
using allocation_probe::failurePending;
using allocation_probe::liveBlocks;

namespace {

constexpr int kMostAllocations = 5000;

struct Outcome {
    bool threw = false;    // std::bad_alloc reached the caller
    bool reached = false;  // the i-th allocation happened (and failed)
};

// Runs `operation` with its i-th allocation failing.
template <class Operation>
Outcome withFailure(int i, Operation operation) {
    Outcome outcome;
    failAllocation(i);
    try {
        operation();
    } catch (const std::bad_alloc&) {
        outcome.threw = true;
    }
    outcome.reached = !failurePending();
    failAllocation(0);
    return outcome;
}

// Calls body(i) for i = 1, 2, ... until it reports that the operation got
// through without reaching its i-th allocation; returns that i.
template <class Body>
int forEveryFailure(Body body) {
    for (int i = 1; i <= kMostAllocations; ++i)
        if (!body(i)) return i;
    ADD_FAILURE() << "still allocating after " << kMostAllocations;
    return kMostAllocations;
}

// An output allocator that itself never calls operator new (so the
// injected failure always lands in the library), with room for the few
// buffers one request holds at once.
class MallocAllocator final : public qovaframekit::OutputAllocator {
public:
    ~MallocAllocator() override {
        for (auto& slot : slots_) std::free(slot);
    }
    void* allocate(std::uint64_t bytes) override {
        for (auto& slot : slots_)
            if (slot == nullptr) return slot = std::malloc(bytes == 0 ? 1 : bytes);
        return nullptr;
    }
    void deallocate(void* buffer) override {
        for (auto& slot : slots_)
            if (slot == buffer && buffer != nullptr) {
                std::free(slot);
                slot = nullptr;
                return;
            }
        ADD_FAILURE() << "deallocate of an unknown buffer";
    }
    int live() const {
        int n = 0;
        for (auto* slot : slots_) n += slot != nullptr;
        return n;
    }

private:
    void* slots_[8] = {};
};

IFrame* make(fts::FRAMETYPE type, int w, int h) {
    IFrame* frame = frameFactory(type, w, h);
    frame->addRef();
    return frame;
}

void fill(IFrame* frame, unsigned seed) {
    std::vector<unsigned char> bytes(frame->getDataSize());
    for (auto& b : bytes) b = static_cast<unsigned char>(seed = seed * 1103515245u + 12345u);
    frame->copyDataIn(bytes.data());
}

TEST(Faults, FactoryOfEveryCodeThrowsAndLeaksNothing) {
    for (const auto& f : qfk_test::kAllFormats) {
        const int last = forEveryFailure([&](int i) {
            const auto before = liveBlocks();
            IFrame* frame = nullptr;
            const Outcome o = withFailure(
                i, [&] { frame = frameFactory(static_cast<fts::FRAMETYPE>(f.code), 17, 5); });
            if (o.threw) {
                EXPECT_EQ(liveBlocks(), before) << f.name << " allocation " << i;
            } else {
                EXPECT_NE(frame, nullptr) << f.name << " allocation " << i;
                if (frame != nullptr) {
                    frame->addRef();
                    frame->release();
                }
                EXPECT_EQ(liveBlocks(), before) << f.name;
            }
            return o.reached;
        });
        EXPECT_GT(last, 1) << f.name << " allocates nothing?";
    }
}

TEST(Faults, PixelBufferWithoutLimiterThrowsAndStaysEmpty) {
    for (const auto& f : qfk_test::kAllFormats) {
        forEveryFailure([&](int i) {
            IFrame* frame = make(static_cast<fts::FRAMETYPE>(f.code), 9, 4);
            const Outcome o = withFailure(i, [&] { fill(frame, 7); });
            if (o.reached && o.threw) {
                EXPECT_FALSE(frame->hasData()) << f.name;
            }
            EXPECT_NE(frame->getData(), nullptr) << f.name;  // and usable afterwards
            frame->release();
            return o.reached;
        });
    }
}

TEST(Faults, PixelBufferUnderLimiterIsRefusedNotThrown) {
    for (const auto& f : qfk_test::kAllFormats) {
        forEveryFailure([&](int i) {
            qovaframekit::MemoryLimiter limiter;
            IFrame* frame = make(static_cast<fts::FRAMETYPE>(f.code), 9, 4);
            frame->setMemoryLimiter(&limiter);
            unsigned char* data = nullptr;
            const Outcome o = withFailure(i, [&] { data = frame->getData(); });
            EXPECT_FALSE(o.threw) << f.name;
            if (data == nullptr) {
                EXPECT_FALSE(frame->hasData());
                EXPECT_EQ(limiter.getMemoryUsed(), 0u) << f.name;
            }
            EXPECT_NE(frame->getData(), nullptr);
            EXPECT_EQ(limiter.getMemoryUsed(), frame->getDataSize());
            frame->release();
            EXPECT_EQ(limiter.getMemoryUsed(), 0u);
            return o.reached;
        });
    }
}

// Each add... on a frame that already holds items, once under a new name
// and once replacing: a failed add leaves the items as they were.
TEST(Faults, MetadataAddAndReplaceKeepTheStoreWhole) {
    const double row[3] = {1.5, 2.5, 3.5};
    const double* rows[2] = {row, row};
    const double* const* planes[2] = {rows, rows};
    const bool flags[4] = {true, false, true, true};
    using Add = void (*)(IFrame*, const char*, const double* const* const*, const bool*);
    const Add adds[] = {
        [](IFrame* f, const char* n, auto, auto) { f->addIntegerMetaData(n, 42); },
        [](IFrame* f, const char* n, auto, auto) { f->addDoubleMetaData(n, 0.25); },
        [](IFrame* f, const char* n, auto, auto) { f->addTimeVectorMetaData(n, 12.0); },
        [](IFrame* f, const char* n, auto, auto) { f->addCStrMetaData(n, "a string value"); },
        [](IFrame* f, const char* n, auto, const bool* b) { f->addBooleanArrayMetaData(n, b, 4); },
        [](IFrame* f, const char* n, const double* const* const* p, auto) {
            f->addDoubleArrayMetaData(n, p[0][0], 3);
        },
        [](IFrame* f, const char* n, const double* const* const* p, auto) {
            f->addDouble2DArrayMetaData(n, p[0], 2, 3);
        },
        [](IFrame* f, const char* n, const double* const* const* p, auto) {
            f->addDouble3DArrayMetaData(n, p, 2, 2, 3);
        },
    };
    for (const char* name : {"fresh name", "kept"}) {
        for (std::size_t k = 0; k < std::size(adds); ++k) {
            forEveryFailure([&](int i) {
                IFrame* frame = make(fts::MONO8_TOPDOWN, 4, 4);
                frame->addIntegerMetaData("kept", 7);
                frame->addCStrMetaData("other", "x");
                const Outcome o = withFailure(i, [&] { adds[k](frame, name, planes, flags); });
                const bool replacing = std::string(name) == "kept";
                if (o.threw) {
                    EXPECT_EQ(frame->getMetaDataCount(), 2u) << "add " << k << " failing at " << i;
                    auto* kept = dynamic_cast<IntegerMetaDataItem*>(frame->getMetaDataItem("kept"));
                    EXPECT_NE(kept, nullptr) << "add " << k << " failing at " << i;
                    if (kept != nullptr) {
                        EXPECT_EQ(kept->getItem(), 7);
                    }
                } else {
                    EXPECT_EQ(frame->getMetaDataCount(), replacing ? 2u : 3u);
                    EXPECT_NE(frame->getMetaDataItem(name), nullptr);
                }
                const char* names[3] = {};
                frame->getMetaDataNames(names);
                for (std::uint64_t n = 0; n < frame->getMetaDataCount(); ++n)
                    EXPECT_NE(frame->getMetaDataItem(names[n]), nullptr);
                frame->release();
                return o.reached;
            });
        }
    }
}

struct DeliveryCase {
    const char* name;
    fts::FRAMETYPE type;
    int mask;
    int dataType;  // -1: null
    int alignment;
};

// Requests that allocate inside the library: the Bayer frames' and the
// grayscale mosaics' demosaic temporaries, and conversions between spaces.
const DeliveryCase kDeliveries[] = {
    {"Bayer8", fts::BAYER8_GRBG, cs::CS_RGB, -1, 0},
    {"Bayer16ToDouble", fts::BAYER16_RGGB, cs::CS_RGB, qovaframekit::DT_DOUBLE, 0},
    {"Mono8Mosaic", fts::MONO8_TOPDOWN, cs::CS_BAYER, -1, 1},
    {"Mono16Mosaic", fts::MONO16_LE_TOPDOWN, cs::CS_BAYER, qovaframekit::DT_SINGLE, 4},
    {"PackedMosaic", fts::MONO12_PACKED, cs::CS_BAYER, -1, 2},
    {"Rgb24ToYcbcr", fts::RGB24_RGB8, cs::CS_YCBCR, qovaframekit::DT_INT16, 0},
    {"YuvToRgb", fts::YUVPACKED_YUYV, cs::CS_RGB, -1, 0},
    {"PlanarYuvToGray", fts::YUVPLANAR_I420, cs::CS_GRAYSCALE, qovaframekit::DT_UINT32, 0},
    {"Rgb24PlanarToGray", fts::RGB24PLANAR_8, cs::CS_GRAYSCALE, -1, 0},
};

class FaultsInDelivery : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(FaultsInDelivery, ThrowsWithEveryBufferGivenBackOrDeliversTheSameBytes) {
    const DeliveryCase& c = GetParam();
    IFrame* frame = make(c.type, 37, 11);
    fill(frame, 99);
    const int* type = c.dataType < 0 ? nullptr : &c.dataType;

    auto deliver = [&](MallocAllocator& allocator, void*& result, qovaframekit::FrameDims& record) {
        qovaframekit::FrameDims* dims = &record;
        frame->getReturnedData(&result, &dims, c.mask, type, c.alignment, &allocator);
        record = *dims;
    };
    MallocAllocator reference;
    void* expected = nullptr;
    qovaframekit::FrameDims expectedDims{};
    deliver(reference, expected, expectedDims);
    ASSERT_NE(expected, nullptr);
    const std::size_t bytes =
        std::size_t{expectedDims.width} * expectedDims.height * expectedDims.bands *
        (c.dataType < 0 ? static_cast<std::size_t>(frame->getBitsPerSample() + 7) / 8
                        : qovaframekit::dataTypeBytes(c.dataType));

    forEveryFailure([&](int i) {
        MallocAllocator allocator;
        void* result = nullptr;
        qovaframekit::FrameDims record{};
        const Outcome o = withFailure(i, [&] { deliver(allocator, result, record); });
        if (o.threw) {
            EXPECT_EQ(allocator.live(), 0) << c.name << " failing at " << i;
        } else {
            // A failure the library absorbed must not change the picture.
            EXPECT_EQ(allocator.live(), 1) << c.name << " failing at " << i;
            EXPECT_NE(result, nullptr);
            if (result != nullptr) {
                EXPECT_EQ(std::memcmp(result, expected, bytes), 0) << c.name << " failing at " << i;
            }
        }
        return o.reached;
    });
    reference.deallocate(expected);
    frame->release();
}

INSTANTIATE_TEST_SUITE_P(Requests, FaultsInDelivery, ::testing::ValuesIn(kDeliveries),
                         [](const auto& info) { return std::string(info.param.name); });

// The pool's own lists and events: getFrame of a new kind, a kept return,
// start and stop of the reserver, flush. Whatever fails, the pool goes on
// serving, and after destroy nothing is charged or left.
TEST(Faults, PoolStaysUsableAfterAFailureAnywhere) {
    enum Step { GetNewKind, ReturnKept, Start, Stop, Flush };
    for (Step step : {GetNewKind, ReturnKept, Start, Stop, Flush}) {
        forEveryFailure([&](int i) {
            const auto before = liveBlocks();
            qovaframekit::MemoryLimiter limiter;
            FramePool* pool = createFramePool(&limiter);
            bool running = step == ReturnKept || step == Stop;
            if (running) pool->startReserver(1, 2);
            IFrame* held = nullptr;
            if (step == ReturnKept) {
                held = pool->getFrame(fts::MONO8_TOPDOWN, 16, 8);
                held->addRef();
                held->getData();
            }
            const Outcome o = withFailure(i, [&] {
                try {
                    switch (step) {
                        case GetNewKind:
                            held = pool->getFrame(fts::RGB24_RGB8, 8, 8);
                            if (held) held->addRef();
                            break;
                        case ReturnKept:
                            std::exchange(held, nullptr)->release();
                            break;
                        case Start:
                            pool->startReserver(2, 3);
                            running = true;
                            break;
                        case Stop:
                            pool->stopReserver();
                            running = false;
                            break;
                        case Flush:
                            pool->flush();
                            break;
                    }
                } catch (brelutil::BRException* error) {
                    // The thread could not start or stop: documented.
                    delete error;
                }
            });
            if (held) held->release();
            // Still serving.
            IFrame* frame = pool->getFrame(fts::MONO8_TOPDOWN, 16, 8);
            EXPECT_NE(frame, nullptr) << "step " << step << " failing at " << i;
            if (frame != nullptr) {
                frame->addRef();
                EXPECT_NE(frame->getData(), nullptr);
                frame->release();
            }
            if (running) {
                try {
                    pool->stopReserver();
                } catch (brelutil::BRException* error) {
                    ADD_FAILURE() << "stop after step " << step << " failing at " << i;
                    delete error;
                }
            }
            pool->destroy();
            EXPECT_EQ(limiter.getMemoryUsed(), 0u) << "step " << step << " failing at " << i;
            EXPECT_EQ(liveBlocks(), before) << "step " << step << " failing at " << i;
            return o.reached;
        });
    }
}

}  // namespace
