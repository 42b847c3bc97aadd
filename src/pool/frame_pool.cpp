#include "pool/frame_pool.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "core/byte_sizes.h"
#include "core/qova_frame.h"

using brelutil::BRAutoCriticalSection;
using brelutil::BRException;
using qovaframekit::frametypes::FRAMETYPE;

namespace {

constexpr const char* kThreadError = "lumetra:QOVAFramePool:threadError";
constexpr const char* kStartFailed = "Unable to start the QOVAFramePool reserver thread.";
constexpr const char* kStopFailed = "Unable to stop the QOVAFramePool reserver thread.";

std::uint64_t reservedBytesOf(IFrame* frame) {
    return frame->hasData() ? 0 : frame->getDataSize();
}

// A frame the pool keeps or hands out starts from count 0, whatever its
// last holders did to the count. Frames of other classes keep theirs.
void startAtCountZero(IFrame* frame) {
    if (auto* own = dynamic_cast<QOVAFrame*>(frame)) own->resetReferenceCount();
}

// Freed CheckListEvent blocks, kept for the next events. Checks are posted
// from any thread and deleted on the reserver's, so the cache is shared;
// a pool that goes empties it, so a pool leaves no memory behind. Never
// destroyed itself (an event may be deleted while the process exits), and
// not allocated either.
class EventBlockCache {
public:
    void* take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_ == 0 ? nullptr : blocks_[--count_];
    }
    bool give(void* block) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == blocks_.size()) return false;
        blocks_[count_++] = block;
        return true;
    }
    void clear() {
        std::array<void*, 16> blocks;
        std::size_t count;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            blocks = blocks_;
            count = std::exchange(count_, 0);
        }
        for (std::size_t i = 0; i < count; ++i) ::operator delete(blocks[i]);
    }

private:
    std::mutex mutex_;
    std::array<void*, 16> blocks_{};
    std::size_t count_ = 0;
};

EventBlockCache& eventBlocks() {
    static union Holder {
        Holder() : cache() {}
        ~Holder() {}
        EventBlockCache cache;
    } holder;
    return holder.cache;
}

// A page size no smaller than the machine's, for touching a new buffer.
constexpr std::uint64_t kTouchStride = 4096;

}  // namespace

FramePool* createFramePool(qovaframekit::IMemoryLimiter* limiter) {
    return new QOVAFramePool(limiter);
}

FramePool* createFramePool(qovaframekit::IMemoryLimiter* limiter,
                           const qovaframekit::FramePoolOptions& options) {
    return new QOVAFramePool(limiter, options);
}

// ---------------------------------------------------------------------------
// CheckListEvent

CheckListEvent::CheckListEvent(QOVAFramePool* pool) : brelutil::IEvent(nullptr), pool_(pool) {}

CheckListEvent::~CheckListEvent() = default;

void* CheckListEvent::operator new(std::size_t size) {
    if (size == sizeof(CheckListEvent))
        if (void* block = eventBlocks().take()) return block;
    return ::operator new(size);
}

void CheckListEvent::operator delete(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    if (size == sizeof(CheckListEvent) && eventBlocks().give(block)) return;
    ::operator delete(block);
}

bool CheckListEvent::execute() {
    for (;;) {
        std::uint64_t minimum;
        std::uint64_t maximum;
        {
            BRAutoCriticalSection guard(&pool_->settingsLock_);
            minimum = pool_->minFreeFrames_;
            maximum = pool_->maxFreeFrames_;
        }
        const std::uint64_t count = pool_->getFreeFrameCount();
        bool overshot;  // the move went past the opposite bound
        if (minimum > count) {
            pool_->reserveFrames(minimum - count, minimum);
            overshot = pool_->getFreeFrameCount() > maximum;
        } else if (maximum < count) {
            pool_->trimFrames(count - maximum);
            overshot = pool_->getFreeFrameCount() < minimum;
        } else {
            return true;
        }
        // With sane bounds a move lands inside them, unless frames came
        // back (during a reserve) or were taken (before a trim) meanwhile,
        // by operations that saw the count inside the bounds and posted no
        // check. Look again, as the check they used to post would have.
        // Bounds with minimum > maximum make every operation post, and
        // each check makes its one move.
        if (!overshot || minimum > maximum || pool_->stopRequested_.load(std::memory_order_relaxed))
            return true;
    }
}

// ---------------------------------------------------------------------------
// QOVAFramePool

QOVAFramePool::QOVAFramePool(qovaframekit::IMemoryLimiter* limiter,
                             const qovaframekit::FramePoolOptions& options)
    : reserveWithBuffers_(options.reserveWithBuffers), poolLimiter_(limiter) {}

QOVAFramePool::~QOVAFramePool() {
    endReserver();
    flush();
}

QOVAFramePool::EventBlockDrain::~EventBlockDrain() {
    eventBlocks().clear();
}

void QOVAFramePool::endReserver() noexcept {
    if (!reserverThread_) return;
    stopRequested_.store(true, std::memory_order_relaxed);
    const char* failure;
    try {
        stopReserver();
        return;
    } catch (BRException* error) {
        failure = kStopFailed;
        delete error;
    } catch (const std::exception&) {
        failure = kStopFailed;  // no memory left even for the error
    }
    // The error cannot leave a destructor, and the process goes on.
    std::fprintf(stderr, "qovaframekit: %s The pool is destroyed anyway.\n", failure);
    {
        // No event may keep a frame from here on; after this no event
        // looks at reserverThread_ either (mayKeepLocked stops at keeping_).
        BRAutoCriticalSection guard(&listLock_);
        keeping_ = false;
    }
    // The EventThread's destructor ends the thread regardless: the event
    // under way finishes, the queued ones are deleted unrun.
    reserverThread_.reset();
}

void QOVAFramePool::deleteDetached(IFrame* frame) {
    frame->setOwnerPool(nullptr);
    delete frame;
}

IFrame* QOVAFramePool::createFrame(FRAMETYPE type, int width, int height) {
    return frameFactory(type, width, height);
}

bool QOVAFramePool::outsideBounds(std::uint64_t freeCount) const {
    return freeCount < minBound_.load(std::memory_order_relaxed) ||
           freeCount > maxBound_.load(std::memory_order_relaxed);
}

IFrame* QOVAFramePool::getFrame(FRAMETYPE type, int width, int height) {
    IFrame* frame = nullptr;
    bool check;
    {
        BRAutoCriticalSection guard(&listLock_);
        if (!freeFrames_.empty() && type == currentType_ && width == currentWidth_ &&
            height == currentHeight_) {
            // Last in, first out; the node moves over, nothing is allocated.
            frame = freeFrames_.front();
            framesInUse_.splice(framesInUse_.end(), freeFrames_, freeFrames_.begin());
            reservedBytes_ -= std::min(reservedBytes_, reservedBytesOf(frame));
            startAtCountZero(frame);
        } else {
            // Another kind leaves the free frames and the current kind alone.
            frame = createFrame(type, width, height);
            if (frame != nullptr) {
                frame->setOwnerPool(this);
                frame->setMemoryLimiter(poolLimiter_);
                try {
                    framesInUse_.push_back(frame);
                } catch (...) {
                    deleteDetached(frame);
                    throw;
                }
            }
        }
        check = outsideBounds(freeFrames_.size());
    }
    if (check) checkReserve();
    return frame;
}

void QOVAFramePool::returnFrame(IFrame* frame) {
    if (frame == nullptr) return;
    if (frame->hasData() && reserverThread_->getState() == brelutil::THREAD_RUNNING) {
        if (outsideBounds(recycleFrame(frame, Origin::Returned))) checkReserve();
    } else {
        removeFrame(frame);
        deleteDetached(frame);
    }
}

bool QOVAFramePool::mayKeepLocked(IFrame* frame) {
    // returnFrame looked at the thread before taking listLock_; meanwhile a
    // flush may have detached the frame, or a stop ended the thread (its
    // flush clears keeping_ under listLock_). Looking again here, under the
    // lock, closes that window.
    return keeping_ && frame->getOwnerPool() == this &&
           reserverThread_->getState() == brelutil::THREAD_RUNNING;
}

std::uint64_t QOVAFramePool::recycleFrame(IFrame* frame, Origin origin) {
    const int type = frame->getFrameType();
    const qovaframekit::FrameDims* dims = frame->getDims();
    const int width = static_cast<int>(dims->width);
    const int height = static_cast<int>(dims->height);

    BRAutoCriticalSection guard(&listLock_);
    // Reuse the frame's node of framesInUse_ for freeFrames_ when there is
    // one, so that keeping a returned frame allocates nothing.
    std::list<IFrame*> node;
    auto inUse = std::find(framesInUse_.begin(), framesInUse_.end(), frame);
    if (inUse != framesInUse_.end()) {
        node.splice(node.begin(), framesInUse_, inUse);
        framesInUse_.remove(frame);
    }
    const bool otherKind =
        type != currentType_ || width != currentWidth_ || height != currentHeight_;
    if (!mayKeepLocked(frame) || (origin == Origin::Reserved && otherKind)) {
        deleteDetached(frame);
        return freeFrames_.size();
    }
    if (otherKind) {
        if (!freeFrames_.empty()) flush();  // re-enters listLock_
        currentType_ = type;
        currentWidth_ = width;
        currentHeight_ = height;
        currentDataSize_ = frame->getDataSize();
    }
    if (node.empty()) {
        try {
            node.push_back(frame);
        } catch (...) {
            deleteDetached(frame);
            throw;
        }
    }
    startAtCountZero(frame);
    freeFrames_.splice(freeFrames_.begin(), node);
    reservedBytes_ = qovaframekit::sizes::plus(reservedBytes_, reservedBytesOf(frame));
    return freeFrames_.size();
}

void QOVAFramePool::removeFrame(IFrame* frame) {
    BRAutoCriticalSection guard(&listLock_);
    // The frame is being destroyed and can no longer tell whether it had a
    // buffer; the remaining free frames can.
    if (freeFrames_.remove(frame) != 0) recountReservedBytesLocked();
    framesInUse_.remove(frame);
}

void QOVAFramePool::recountReservedBytesLocked() {
    reservedBytes_ = 0;
    for (IFrame* frame : freeFrames_)
        reservedBytes_ = qovaframekit::sizes::plus(reservedBytes_, reservedBytesOf(frame));
}

std::uint64_t QOVAFramePool::getFreeFrameCount() {
    BRAutoCriticalSection guard(&listLock_);
    return freeFrames_.size();
}

void QOVAFramePool::flush() {
    BRAutoCriticalSection guard(&listLock_);
    // Clearing the owner first keeps a deleted frame's destructor from
    // calling back, and makes a detached frame in use delete itself on its
    // last release instead of coming back.
    for (IFrame* frame : freeFrames_) deleteDetached(frame);
    for (IFrame* frame : framesInUse_) frame->setOwnerPool(nullptr);
    freeFrames_.clear();
    framesInUse_.clear();
    reservedBytes_ = 0;
}

void QOVAFramePool::startReserver(std::uint64_t minimum, std::uint64_t maximum) {
    {
        BRAutoCriticalSection guard(&settingsLock_);
        minFreeFrames_ = minimum;
        maxFreeFrames_ = maximum;
        minBound_.store(minimum, std::memory_order_relaxed);
        maxBound_.store(maximum, std::memory_order_relaxed);
    }
    stopRequested_.store(false, std::memory_order_relaxed);
    {
        BRAutoCriticalSection guard(&threadLock_);
        // The bounds stay set when the thread cannot start.
        if (!reserverThread_->start()) throw new BRException(kThreadError, kStartFailed);
    }
    {
        BRAutoCriticalSection guard(&listLock_);
        keeping_ = true;
    }
    checkReserve();
}

void QOVAFramePool::stopReserver() {
    {
        BRAutoCriticalSection guard(&threadLock_);
        // A reserve under way ends at its next frame, so the stop does not
        // wait for all of it. Nothing is flushed when the thread cannot
        // stop, and the reserve goes on.
        stopRequested_.store(true, std::memory_order_relaxed);
        if (!reserverThread_->stop()) {
            stopRequested_.store(false, std::memory_order_relaxed);
            throw new BRException(kThreadError, kStopFailed);
        }
    }
    BRAutoCriticalSection guard(&listLock_);
    keeping_ = false;  // with the flush, under one hold of the lock
    flush();
}

void QOVAFramePool::destroy() {
    // The reserver ends before any destructor runs (a subclass's first).
    endReserver();
    delete this;
}

void QOVAFramePool::checkReserve() noexcept {
    // Never under a pool lock; the event thread owns the event from here.
    // A check is only a hint (the next getFrame or kept return posts
    // another), so when there is no memory for it, it is dropped: thrown
    // from here, it would undo an operation already done, losing a frame
    // that getFrame had registered or a return had kept.
    try {
        reserverThread_->postEvent(new CheckListEvent(this), nullptr, nullptr);
    } catch (const std::bad_alloc&) {
    }
}

void QOVAFramePool::reserveFrames(std::uint64_t count, std::uint64_t target) {
    for (std::uint64_t made = 0; made < count; ++made) {
        if (stopRequested_.load(std::memory_order_relaxed)) return;
        std::int32_t type;
        int width;
        int height;
        std::uint64_t needed;  // bytes of all reserved frames, this one included
        {
            BRAutoCriticalSection guard(&listLock_);
            type = currentType_;
            width = currentWidth_;
            height = currentHeight_;
            needed = qovaframekit::sizes::plus(reservedBytes_, currentDataSize_);
            // Returns since the check counted may have filled it already.
            if (freeFrames_.size() >= target) return;
        }
        if (type == 0) return;  // nothing kept yet: no kind to make
        // Asked outside the pool's locks: a limiter may read a file.
        if (poolLimiter_ != nullptr &&
            qovaframekit::sizes::plus(poolLimiter_->getMemoryUsed(), needed) >
                poolLimiter_->getMemoryLimit())
            return;
        // Built without any pool lock; the pixel buffer comes later, with
        // the first getData of the frame's user.
        IFrame* frame = createFrame(static_cast<FRAMETYPE>(type), width, height);
        if (frame == nullptr) continue;
        frame->setOwnerPool(this);
        frame->setMemoryLimiter(poolLimiter_);
        if (reserveWithBuffers_ && !giveBuffer(frame)) {
            // Refused: the limiter (or the allocator) has no room now. A bare
            // frame would take its buffer from the same budget later, so
            // none is kept; the next check tries again.
            deleteDetached(frame);
            return;
        }
        recycleFrame(frame, Origin::Reserved);
    }
}

bool QOVAFramePool::giveBuffer(IFrame* frame) {
    unsigned char* data;
    try {
        data = frame->getData();  // charges the limiter, as a user's first getData would
    } catch (const std::bad_alloc&) {
        return false;  // no limiter: the allocation failure itself
    }
    if (data == nullptr) return frame->getDataSize() == 0;
    // Fault the pages in here, on the reserver's thread, rather than in the
    // user's first fill.
    const std::uint64_t size = frame->getDataSize();
    for (std::uint64_t at = 0; at < size; at += kTouchStride) data[at] = 0;
    return true;
}

void QOVAFramePool::trimFrames(std::uint64_t count) {
    BRAutoCriticalSection guard(&listLock_);
    if (currentType_ == 0) return;
    // The newest free frames go first.
    const std::uint64_t surplus = std::min<std::uint64_t>(count, freeFrames_.size());
    for (std::uint64_t i = 0; i < surplus; ++i) {
        IFrame* frame = freeFrames_.front();
        reservedBytes_ -= std::min(reservedBytes_, reservedBytesOf(frame));
        deleteDetached(frame);
        freeFrames_.pop_front();
    }
}
