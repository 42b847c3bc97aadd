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
// thread, of the YUV frames (runs of their 16-column tiles) and of the
// packed 10- and 12-bit monochrome frames (strips starting on a stored
// pair); the fused YUV to RGB delivery (runs of 128-column strips); the
// color step (YCbCr <-> RGB, gray to RGB or YCbCr, RGB or YCbCr to gray;
// the demosaic has its own four tasks) and the sample type step. The
// layout step of the 2-, 4- and 8-byte monochrome samples splits by rows
// instead: each task takes a run of 8-row groups, transposes it band by
// band into a scratch of its own (made on the calling thread) and copies
// each column's piece into place. Left on the calling thread: the column
// walk of the signed 8-bit monochrome layout and the plain kernels of the
// wide and packed monochrome layouts when forced.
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
