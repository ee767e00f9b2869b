// The payload of a project package: what the package container holds once
// deciphered and inflated. All numbers are unsigned 32-bit, big-endian; all
// checksums are CRC-32 from 0.
//
//   0  CRC of [4, end)
//   4  CRC of [8, L)          the directory checksum
//   8  L                      end of the directory and of the entry table
//  12  project data           {CRC, offset}
//  20  device description     {CRC, offset}
//  28  option list            {CRC, offset}
//  36  entry table            (L - 36) / 8 entries {CRC, offset}
//
// Each section begins at its offset with the CRC of its data; the data run
// from offset + 4 to the next section's offset (the end of the payload for
// the last one). Sections follow one another: project data, device
// description, option list, then the entries in table order (component
// definitions, component libraries, resources).
//
// What a package may hold: the loader refuses more before it builds
// anything in proportion to it, and the package writer refuses to write it.
#pragma once

#include <cstdint>

namespace bvpkg {

inline constexpr uint32_t kWholeCrcAt = 0;
inline constexpr uint32_t kDirectoryCrcAt = 4;
inline constexpr uint32_t kDirectoryEndAt = 8;
inline constexpr uint32_t kProjectDataAt = 12;
inline constexpr uint32_t kDeviceDescriptionAt = 20;
inline constexpr uint32_t kOptionListAt = 28;
inline constexpr uint32_t kEntryTableAt = 36;
inline constexpr uint32_t kEntrySize = 8;
inline constexpr uint32_t kSectionCrcSize = 4;

inline constexpr uint64_t kMaxPayloadBytes = uint64_t(256) << 20;   // the inflated payload
inline constexpr uint32_t kMaxSections = 65536;                     // entries of the table
inline constexpr uint32_t kMaxOptionListBytes = uint32_t(2) << 20;  // the option-list text
inline constexpr uint32_t kMaxOptionPairs = 2 * kMaxSections;  // its pairs: a key per section, as many others
inline constexpr uint32_t kMaxSectionNames = 65536;            // the names of all sections together

inline uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace bvpkg
