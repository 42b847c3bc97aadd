// The core test program replaces the global operator new and delete with
// a counting pair, so a test can see that storage really went back, and
// so that a test can make the n-th allocation fail, and so that a request
// no machine could meet fails with std::bad_alloc the
// same way with or without a sanitizer (whose own allocator would abort
// the program instead of throwing).
#pragma once

#include <cstdint>

namespace allocation_probe {

/// Blocks obtained from operator new (any form) and not yet deleted.
std::int64_t liveBlocks();

/// Arms the probe: the `n`-th allocation from now made by the calling
/// thread (1: the next one) fails, as if the system were out of memory; 0 disarms it. A
/// throwing form then throws std::bad_alloc, a nothrow form returns null.
void failAllocation(std::int64_t n);

/// Whether the armed failure is still to come (the operation since
/// failAllocation made fewer allocations than `n`).
bool failurePending();

/// Requests of this many bytes or more throw std::bad_alloc without
/// reaching the system allocator.
constexpr std::uint64_t kRefusedFrom = std::uint64_t{1} << 48;

}  // namespace allocation_probe
