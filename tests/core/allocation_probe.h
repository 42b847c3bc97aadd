// The core test program replaces the global operator new and delete with
// a counting pair, so a test can see that storage really went back, and
// so that a request no machine could meet fails with std::bad_alloc the
// same way with or without a sanitizer (whose own allocator would abort
// the program instead of throwing).
#pragma once

#include <cstdint>

namespace allocation_probe {

/// Blocks obtained from operator new (any form) and not yet deleted.
std::int64_t liveBlocks();

/// Requests of this many bytes or more throw std::bad_alloc without
/// reaching the system allocator.
constexpr std::uint64_t kRefusedFrom = std::uint64_t{1} << 48;

}  // namespace allocation_probe
