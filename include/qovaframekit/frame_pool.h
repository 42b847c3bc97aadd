// Settings of a frame pool, fixed when the pool is created.
#pragma once

#include "qovaframekit/export.h"
#include "qovaframekit/frame.h"

namespace qovaframekit {

/// How a pool made by createFramePool(limiter, options) reserves frames.
struct FramePoolOptions {
    /// false (the default, and what createFramePool(limiter) gives): the
    /// reserver makes frames without a pixel buffer; a frame allocates it on
    /// its first getData, on the thread of the user that fills it, and a
    /// reserved frame handed out and returned unused is destroyed.
    ///
    /// true: the reserver also allocates each reserved frame's pixel buffer
    /// (charged to the pool's limiter, as getData charges it) and touches
    /// its pages, so a frame handed out from the reserve already has data
    /// and its first getData and fill cost no allocation. Such a frame
    /// comes back with its buffer and is kept even if it was not used. The
    /// bounds are the same; a buffer refused by the limiter (or a failed
    /// allocation) ends that reserve: the bare frame is deleted, and the
    /// next check tries again. Trimming, flush, stopReserver and destroy
    /// delete reserved frames with their buffers, crediting the limiter.
    bool reserveWithBuffers = false;
};

}  // namespace qovaframekit

/// A new frame pool as createFramePool(limiter) makes it, reserving as
/// `options` says. The reserver thread is not started; dispose of the pool
/// with destroy().
QFK_API FramePool* createFramePool(qovaframekit::IMemoryLimiter* limiter,
                                   const qovaframekit::FramePoolOptions& options);
