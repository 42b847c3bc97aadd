// qovaframekit: video frames of an image-acquisition engine.
//
// Create frames by type code (frameFactory), fill them with raw camera
// pixels, share them by reference counting, and ask them for their picture
// in a color space and sample type of your choice (IFrame::getReturnedData).
#pragma once

#include "qovaframekit/br_exception.h"
#include "qovaframekit/delivery.h"
#include "qovaframekit/dib.h"
#include "qovaframekit/export.h"
#include "qovaframekit/format_names.h"
#include "qovaframekit/formats.h"
#include "qovaframekit/frame.h"
#include "qovaframekit/frame_pool.h"
#include "qovaframekit/frame_types.h"
#include "qovaframekit/memory_limiter.h"
#include "qovaframekit/metadata.h"
