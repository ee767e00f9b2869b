// CRC-32 as zlib computes it (the checksum of archive containers and project
// packages), over buffers of any size.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues `crc` over `size` bytes; start from 0.
uint32_t BvCrc32(uint32_t crc, const void* data, size_t size);

// The CRC-32 (from 0) of the bytes after the first `head` bytes of a run,
// from the CRC-32 of the whole run and of that head alone: no pass over the
// bytes.
uint32_t BvCrc32After(uint32_t whole, uint32_t head, size_t tailSize);

// The CRC-32 of a run followed by another, from the CRC-32 of each and the
// second one's size: no pass over the bytes.
uint32_t BvCrc32Combine(uint32_t first, uint32_t second, size_t secondSize);
