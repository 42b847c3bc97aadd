// transposeWideFast split over delivery tasks for large frames
// (platform/delivery_tasks.h). The kernel takes whole stored rows, so the
// parts split the image rows: each part owns a run of 8-row groups (the
// last one ragged) and walks it in bands that fit its level-2 cache,
// transposing a band into a scratch of its own (made on the calling thread)
// and copying every column's piece of the band to its place. Each sample
// goes where the whole call puts it, through the same kernel.
#pragma once

#include "mono/mono_wide_transpose.h"

namespace qovaframekit::mono {

/// The bytes of transposeWideFast(image, set).
void transposeWideInTasks(const WideImage& image, simd::KernelSet set);

}  // namespace qovaframekit::mono
