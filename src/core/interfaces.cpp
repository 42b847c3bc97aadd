// Out-of-line destructors of the exported interfaces: they anchor the
// vtables and type information in the library, so a dynamic_cast across
// the library boundary sees one type.
#include "qovaframekit/frame.h"

IFrame::~IFrame() = default;
FramePool::~FramePool() = default;

namespace qovaframekit {
OutputAllocator::~OutputAllocator() = default;
IMemoryLimiter::~IMemoryLimiter() = default;
}  // namespace qovaframekit
