#include "archive/checksum.h"

#include <libdeflate.h>
#include <zlib.h>

// libdeflate's CRC-32 is zlib's, computed with the processor's carry-less
// multiply where there is one (about three times zlib's speed).
uint32_t BvCrc32(uint32_t crc, const void* data, size_t size) { return libdeflate_crc32(crc, data, size); }

// CRC-32 is linear: the CRC of head + tail is the head's CRC carried over
// the tail's length, exclusive-or the tail's own CRC.
uint32_t BvCrc32After(uint32_t whole, uint32_t head, size_t tailSize) {
  return whole ^ static_cast<uint32_t>(crc32_combine64(head, 0, static_cast<z_off64_t>(tailSize)));
}

uint32_t BvCrc32Combine(uint32_t first, uint32_t second, size_t secondSize) {
  return static_cast<uint32_t>(crc32_combine64(first, second, static_cast<z_off64_t>(secondSize)));
}
