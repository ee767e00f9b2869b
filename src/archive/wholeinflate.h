// Raw inflate of one whole deflate stream held in memory into memory, with
// libdeflate (about twice as fast as zlib's streaming inflate). The
// container's reader inflates every chunk with it.
#pragma once

#include <cstddef>

enum class BvInflateStatus {
  kDone,    // the stream ended; bytes after its end are ignored
  kBad,     // not a valid stream, or cut short
  kNoRoom,  // the output needs more than `out_size` bytes
};

BvInflateStatus BvInflateWhole(const void* in, size_t in_size, void* out, size_t out_size, size_t* produced);
