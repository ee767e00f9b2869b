// Reads arbitrary bytes as a wave file's header. A refused header leaves
// every output 0; an accepted one stands at byte 44, claims no more data
// than follows, and names its sample size and channels in the format code.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "instruments/sound/wavefile.h"

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  bvsnd::MemoryWaveSource source(std::string_view(reinterpret_cast<const char*>(data), size));
  uint32_t rate = 1, format = 1, bits = 1, bytes = 1;
  if (!bvsnd::ReadWaveHeader(source, rate, format, bits, bytes)) {
    if (rate || format || bits || bytes) std::abort();
    return 0;
  }
  if (source.Position() != 44 || bytes > size - 44) std::abort();
  const uint32_t channels = (format >> 8) & 0xF;
  if (channels == 0 || (format & ~0xFFFu) != 0 || (format & 0xFF) != ((bits / 2) & ~3u)) std::abort();
  return 0;
}
