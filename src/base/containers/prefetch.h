// Asking for memory ahead of its use: a walk over objects that have left the
// cache since they were made (a loaded program's icons, a table's records
// freed one after the other) asks for the lines of the ones it reaches next
// while it works on the one at hand.
#pragma once

#include <cstddef>

namespace bv {

// Asks for the cache lines of the `bytes` bytes from `p` (the line of the
// last byte included); nothing is read, and an address past an object's end
// is harmless.
inline void PrefetchBytes(const void* p, size_t bytes) {
  const char* const at = static_cast<const char*>(p);
  for (size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(at + offset);
  if (bytes % 64 != 0) __builtin_prefetch(at + bytes - 1);
}

}  // namespace bv
