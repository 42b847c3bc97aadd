#include "mono/l1_cache.h"

#include "platform/system_info.h"

namespace qovaframekit {

L1Cache queryL1Cache() {
    // A function-local static is initialised exactly once, and every thread
    // that reaches it afterwards sees the finished pair.
    static const L1Cache cache = [] {
        const platform::CacheGeometry geometry = platform::queryFirstLevel1Cache();
        return L1Cache{geometry.lineSize, geometry.size};
    }();
    return cache;
}

int l1LineSize() {
    return queryL1Cache().lineSize;
}
int l1CacheSize() {
    return queryL1Cache().size;
}

}  // namespace qovaframekit
