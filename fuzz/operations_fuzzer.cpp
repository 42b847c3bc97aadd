// An operation-sequence interpreter: each input byte picks the next
// operation on a pool, its limiter and up to four held frames.
#include <cstdlib>
#include <string>
#include <utility>

#include "fuzz_input.h"
#include "platform/brelutil.h"
#include "qovaframekit/frame.h"
#include "qovaframekit/memory_limiter.h"

// Replays the input as at most 200 calls on one pool, its limiter and four frame slots. Every step
// spends one byte on the operation and one on the slot, even where the slot goes unused; some
// operations then draw arguments of their own. A filled slot holds one reference, given back when
// the slot is refilled, emptied or cleaned up. Once frames and pool are gone, the limiter must
// count zero bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    qovaframekit::MemoryLimiter limiter;
    FramePool* pool = createFramePool(&limiter);
    IFrame* held[4] = {};
    const char* names[] = {"a", "b", "exposure", ""};
    for (int steps = 0; !in.done() && steps < 200; ++steps) {
        const int op = in.upTo(11);
        IFrame*& slot = held[in.upTo(3)];
        try {
            switch (op) {
                case 0: {  // create (or get from the pool)
                    if (slot) slot->release();
                    const auto& f = in.format();
                    const auto type = static_cast<qovaframekit::frametypes::FRAMETYPE>(f.code);
                    slot = in.byte() & 1 ? frameFactory(type, in.upTo(40), in.upTo(10))
                                         : pool->getFrame(type, in.upTo(40), in.upTo(10));
                    if (slot) slot->addRef();
                    break;
                }
                case 1:
                    if (slot) slot->addRef(), slot->release();
                    break;
                case 2:
                    // The slot is emptied before the release, so neither a later step nor the
                    // cleanup can give back the same reference twice.
                    if (slot) std::exchange(slot, nullptr)->release();
                    break;
                case 3:
                    // fill does not advance the input, so the bytes written as pixels are read
                    // again as the next operations.
                    if (slot)
                        if (unsigned char* p = slot->getData()) in.fill(p, slot->getDataSize());
                    break;
                case 4:
                    if (slot) slot->addIntegerMetaData(names[in.upTo(3)], in.byte());
                    break;
                case 5:
                    if (slot) slot->addCStrMetaData(names[in.upTo(3)], names[in.upTo(3)]);
                    break;
                case 6:
                    if (slot) {
                        (void)slot->getMetaDataItem(names[in.upTo(3)]);
                        const char* all[4];
                        // Metadata is only added under the four names above and the array holds
                        // four, so the count is tested before the names are written.
                        if (slot->getMetaDataCount() > 4) std::abort();
                        slot->getMetaDataNames(all);
                    }
                    break;
                case 7:
                    pool->startReserver(in.upTo(3), in.upTo(5));
                    break;
                case 8:
                    pool->stopReserver();
                    break;
                case 9:
                    pool->flush();
                    break;
                case 10:
                    // Limits run from 0 to 16320 bytes in steps of 64, so one can fall below what
                    // is already in use.
                    limiter.setMemoryLimit(std::uint64_t{in.byte()} * 64);
                    break;
                case 11:
                    (void)pool->getFreeFrameCount();
                    break;
            }
        } catch (brelutil::BRException* error) {
            delete error;
        }
    }
    for (IFrame*& frame : held)
        if (frame) frame->release();
    pool->stopReserver();
    pool->destroy();
    if (limiter.getMemoryUsed() != 0) std::abort();
    return 0;
}
