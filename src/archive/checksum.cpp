#include "archive/checksum.h"

#include <zlib.h>

uint32_t BvCrc32(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const Bytef*>(data);
  while (size > 0) {
    const uInt slice = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
    crc = static_cast<uint32_t>(crc32(crc, p, slice));
    p += slice;
    size -= slice;
  }
  return crc;
}
