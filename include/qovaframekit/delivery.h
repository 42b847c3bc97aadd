// Library-wide settings of returned-data delivery.
//
// Delivery runs on the calling thread by default. With a concurrency of n
// above 1, a frame of at least a million pixels is delivered by up to n
// oneTBB tasks that the calling thread waits for; smaller frames stay on the
// calling thread. The result is the same byte for byte, and the caller's
// OutputAllocator is still called only from the calling thread.
//
// Split by column strips of the output: the layout step of the 8-bit
// monochrome frames and of the RGB frames (interleaved, planar and packed
// words), in runs of their cache blocks, each block walked as on one
// thread, and of the YUV frames (runs of their 16-column tiles); the color
// step (YCbCr <-> RGB, gray to RGB or YCbCr, RGB or YCbCr to gray; the
// demosaic has its own four tasks) and the sample type step. Left on the
// calling thread: the layout step of the wider monochrome samples and of
// the packed monochrome frames, and the fused YUV to RGB delivery, whose
// kernels walk the whole image in one pass and take no column range.
//
// The starting value comes from the environment variable
// QOVAFRAMEKIT_DELIVERY_THREADS (a decimal count; absent, empty or not a
// positive number: 1), read once, on the first delivery or the first call
// below. A call to setDeliveryConcurrency replaces it from then on.
#pragma once

#include "qovaframekit/export.h"

namespace qovaframekit {

/// Up to `tasks` tasks per large frame from now on, in every thread; 1 (or
/// anything below) delivers on the calling thread, more than 256 counts as
/// 256. Safe to call while other threads deliver: each step of a delivery
/// reads the count as it starts, and the bytes never depend on it.
QFK_API void setDeliveryConcurrency(int tasks);

/// The count deliveries use now (at least 1).
QFK_API int deliveryConcurrency();

}  // namespace qovaframekit
