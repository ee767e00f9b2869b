// Fuzz target: PNG files (component images in packages). Whatever the bytes,
// the decoder gives an empty image with an error, or an image within the
// bitmap's limits.
#include "image_check.h"

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  // Every input is read as a PNG: its signature goes first.
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  image_check::Decode(kSignature, sizeof kSignature, data, size);
  return 0;
}
