/*
 * Inflates a raw deflate stream in a single libdeflate call, reusing the calling thread's
 * decompressor, and reduces the library's results to three states.
 */
#include "archive/wholeinflate.h"

#include <libdeflate.h>

namespace {

// One decompressor per thread, made on first use.
struct Decompressor {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  ~Decompressor() { libdeflate_free_decompressor(d); }
};

}  // namespace

BvInflateStatus BvInflateWhole(const void* in, size_t in_size, void* out, size_t out_size, size_t* produced) {
  thread_local Decompressor decompressor;
  *produced = 0;
  // A failed allocation is reported like a bad stream, with `*produced` already 0.
  if (!decompressor.d) return BvInflateStatus::kBad;
  size_t consumed = 0;
  switch (libdeflate_deflate_decompress_ex(decompressor.d, in, in_size, out, out_size, &consumed, produced)) {
    case LIBDEFLATE_SUCCESS: return BvInflateStatus::kDone;
    case LIBDEFLATE_INSUFFICIENT_SPACE: return BvInflateStatus::kNoRoom;
    default: return BvInflateStatus::kBad;
  }
}
