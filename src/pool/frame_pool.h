// QOVAFramePool: hands out frames, keeps the ones that come back with
// their pixel buffers for reuse (last in, first out), and runs a reserver
// thread that keeps the number of ready frames between a minimum and a
// maximum.
//
// Ownership: the pool owns the frames in freeFrames_. It only remembers the
// frames in framesInUse_, so that a flush can detach them: a detached frame
// has no owner pool and deletes itself on its last release. Every frame the
// pool keeps or hands out is set back to reference count 0
// (QOVAFrame::resetReferenceCount), so an unbalanced release or a recycle
// of a frame still held never reaches the next users.
//
// Locks: listLock_ (re-entrant: recycleFrame flushes while holding it)
// guards both lists and the current kind; threadLock_ serialises starting
// and stopping the thread; settingsLock_ guards the bounds. No two of them
// are ever held at once, and no event is posted under any of them.
//
// Checks: an operation posts a check only when it leaves the free count
// outside the bounds; within them a check would do nothing, and the
// reserver's thread is not woken for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>

#include "platform/brelutil.h"
#include "qovaframekit/frame.h"
#include "qovaframekit/frame_pool.h"

class QOVAFramePool;

/// Posted to the reserver thread after a getFrame or a kept return that
/// leaves the free count outside the bounds (and by startReserver): tops
/// the free frames up to the minimum or trims them to the maximum.
class CheckListEvent : public brelutil::IEvent {
public:
    explicit CheckListEvent(QOVAFramePool* pool);
    ~CheckListEvent() override;

    // Events are recycled: a few freed blocks are kept and handed to the
    // next ones, so a steady run of checks allocates nothing.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    bool execute() override;

private:
    QOVAFramePool* pool_;
};

class QOVAFramePool : public FramePool {
public:
    /// `limiter` (may be null) is given to every frame the pool creates;
    /// it is not owned and must outlive the pool and its frames.
    explicit QOVAFramePool(qovaframekit::IMemoryLimiter* limiter,
                           const qovaframekit::FramePoolOptions& options = {});
    QOVAFramePool(const QOVAFramePool&) = delete;
    QOVAFramePool& operator=(const QOVAFramePool&) = delete;
    ~QOVAFramePool() override;

    IFrame* getFrame(qovaframekit::frametypes::FRAMETYPE type, int width, int height) override;
    void returnFrame(IFrame* frame) override;
    void removeFrame(IFrame* frame) override;
    std::uint64_t getFreeFrameCount() override;
    void flush() override;
    /// Asks for `minimum` free frames of the current kind. Reserved frames
    /// have no pixel buffer yet, so the reserver counts the bytes they will
    /// need against the limiter and adds a frame only while
    ///     limiter used + bytes of the free frames still without a buffer
    ///         + the new frame's bytes <= limiter limit,
    /// stopping there (the next check tries again): a reserve of N is N
    /// frames or as many as the limiter could still give a buffer to,
    /// whichever is fewer. Frames handed out that have not taken their
    /// buffer yet are not counted, so users filling them at the same moment
    /// may find the last reserved ones refused. Without a limiter the
    /// reserve is N frames. A stop (stopReserver, destroy) ends a reserve
    /// under way between two frames.
    void startReserver(std::uint64_t minimum, std::uint64_t maximum) override;
    void stopReserver() override;
    /// Stops the reserver before any destructor runs, since its events call
    /// into the pool (virtual functions included). If the thread cannot be
    /// stopped, one line goes to standard error and the destruction goes
    /// on: no frame is kept from then on, and the EventThread object is
    /// destroyed at once, its own destructor ending and joining the thread,
    /// before any list or lock of the pool goes. The process is never
    /// ended. Deleting a pool directly does the same from the destructor.
    /// The caller must release (or be done releasing) every frame of the
    /// pool before it destroys it: a last release racing destroy() is the
    /// one race the pool cannot close.
    void destroy() override;

protected:
    /// Makes every frame the pool hands out or reserves: frameFactory. Tests
    /// override it to count frames.
    virtual IFrame* createFrame(qovaframekit::frametypes::FRAMETYPE type, int width, int height);

private:
    friend class CheckListEvent;

    // Where a frame handed to recycleFrame comes from: a return keeps the
    // frame whatever its kind (another kind flushes the pool); a frame the
    // reserver made for a kind that is no longer current is deleted rather
    // than allowed to flush the fresh frames and bring its old kind back.
    enum class Origin { Returned, Reserved };

    // Whichever thread drops a frame's last reference reads its owner pool
    // and calls returnFrame, while another thread may flush the pool (a
    // stop, or a kept frame of another kind) and detach that very frame. So
    // this looks again, under listLock_, before it keeps a frame: a frame
    // detached meanwhile, or one that comes back while the reserver no
    // longer runs, is deleted instead. Kept, such a frame would sit in
    // freeFrames_ with no owner pool, be handed out again, delete itself on
    // its next last release and leave a dangling pointer in framesInUse_.
    // Returns the free count it left.
    std::uint64_t recycleFrame(IFrame* frame, Origin origin);
    // Makes up to `count` frames, stopping once `target` are free.
    void reserveFrames(std::uint64_t count, std::uint64_t target);
    // Gives a reserved frame its pixel buffer and faults its pages in;
    // false when the limiter (or the allocator) refuses it.
    static bool giveBuffer(IFrame* frame);
    // Whether `freeCount` lies outside the bounds last set.
    bool outsideBounds(std::uint64_t freeCount) const;
    void trimFrames(std::uint64_t count);
    void checkReserve() noexcept;
    // Under listLock_: whether a frame coming back may be kept now.
    bool mayKeepLocked(IFrame* frame);
    // Under listLock_: reservedBytes_ worked out again from freeFrames_.
    void recountReservedBytesLocked();
    // Stops the reserver for good: as stopReserver, or, when the thread
    // refuses, by destroying reserverThread_. Never throws.
    void endReserver() noexcept;
    // Clears the frame's owner so its destructor does not call back, then
    // deletes it.
    static void deleteDetached(IFrame* frame);

    std::list<IFrame*> freeFrames_;   // front = most recently added
    std::list<IFrame*> framesInUse_;  // handed out, not yet returned
    int currentWidth_ = 0;            // kind of the kept frames; type 0 = none yet
    int currentHeight_ = 0;
    std::int32_t currentType_ = 0;
    bool keeping_ = false;  // the reserver was started: returns may be kept
    // Bytes the free frames without a pixel buffer will need (the reserved
    // ones), and the pixel buffer size of the current kind.
    std::uint64_t reservedBytes_ = 0;
    std::uint64_t currentDataSize_ = 0;
    // Set by a stop before it waits for the reserver's event under way.
    std::atomic<bool> stopRequested_{false};
    std::uint64_t maxFreeFrames_ = 0;  // under settingsLock_
    std::uint64_t minFreeFrames_ = 0;
    // Copies of the bounds, written with them, for the operations that only
    // decide whether to post a check.
    std::atomic<std::uint64_t> maxBound_{0};
    std::atomic<std::uint64_t> minBound_{0};
    const bool reserveWithBuffers_;
    brelutil::BRCriticalSection listLock_;
    brelutil::BRCriticalSection threadLock_;
    brelutil::BRCriticalSection settingsLock_;
    qovaframekit::IMemoryLimiter* poolLimiter_;
    // Empties the shared cache of event blocks once reserverThread_, and
    // with it every event of this pool, is gone.
    struct EventBlockDrain {
        EventBlockDrain() = default;
        EventBlockDrain(const EventBlockDrain&) = delete;
        EventBlockDrain& operator=(const EventBlockDrain&) = delete;
        ~EventBlockDrain();
    } eventBlockDrain_;
    // Always engaged except after endReserver had to destroy it. Last, so
    // that it is destroyed (its thread joined) first, while everything a
    // running event touches still exists.
    std::optional<brelutil::EventThread> reserverThread_{std::in_place,
                                                         brelutil::STOP_DISCARD_PENDING};
};
