/*
 * Forwards enter() and leave() to a recursive mutex.
 */
#include "platform/brelutil.h"

namespace brelutil {

BRCriticalSection::BRCriticalSection() = default;
BRCriticalSection::~BRCriticalSection() = default;
void BRCriticalSection::enter() {
    mutex_.lock();
}
void BRCriticalSection::leave() {
    // Undefined behaviour unless the calling thread holds the mutex.
    mutex_.unlock();
}

}  // namespace brelutil
