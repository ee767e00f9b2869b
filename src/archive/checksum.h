// CRC-32 as zlib computes it (the checksum of archive containers and project
// packages), over buffers of any size.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues `crc` over `size` bytes; start from 0.
uint32_t BvCrc32(uint32_t crc, const void* data, size_t size);
