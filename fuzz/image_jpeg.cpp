// Fuzz target: JPEG files (component images in packages). Whatever the
// bytes, the decoder gives an empty image with an error, or an image within
// the bitmap's limits.
#include "image_check.h"

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  // Every input is read as a JPEG: its start-of-image marker goes first.
  static const uint8_t kStart[2] = {0xFF, 0xD8};
  image_check::Decode(kStart, sizeof kStart, data, size);
  return 0;
}
