#include "archive/checksum.h"

#include <libdeflate.h>

// libdeflate's CRC-32 is zlib's, computed with the processor's carry-less
// multiply where there is one (about three times zlib's speed).
uint32_t BvCrc32(uint32_t crc, const void* data, size_t size) { return libdeflate_crc32(crc, data, size); }
