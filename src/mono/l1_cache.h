// The process-wide level-1 cache geometry that sizes the blocked
// transposes of the frame classes.
#pragma once

namespace qovaframekit {

/// Line size and size in bytes of the first level-1 cache; both 0 when it
/// is unknown (delivery then goes unblocked, with identical results).
struct L1Cache {
    int lineSize = 0;
    int size = 0;
};

/// Asks the system once; every later call, on any thread, returns the
/// values of that one query. Both values are published together, so no
/// reader ever sees one without the other.
L1Cache queryL1Cache();

/// The two values of queryL1Cache().
int l1LineSize();
int l1CacheSize();

}  // namespace qovaframekit
