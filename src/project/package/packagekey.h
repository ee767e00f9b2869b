// The key under which project packages are enciphered. The package loader
// and the package writer build it from the same two constants: the key
// block, enciphered and written as 32 hexadecimal digits, is deciphered with
// the cipher key text (32 rounds), and three of its bytes then trade places.
// The key exists only while a package is read or written.
#pragma once

#include <cstdint>

namespace bvpkg {

inline constexpr char kPackageKeyBlock[] = "299B180699FDFF22ACF83A786C3754A4";
inline constexpr char kPackageKeyCipherText[] = "Qk7#vR2m!Lp9@xT4wZ6e";
inline constexpr uint32_t kPackageKeyRounds = 32;
inline constexpr unsigned kPackageKeySize = 16;

// The chunk id under which a component definition archive keeps its header
// ("definition" and "icon"): readers of headers alone select these chunks
// by filtering chunk ids with this word as both value and mask; the rest
// of the archive lies in chunks of id 0.
inline constexpr uint32_t kDefinitionChunkKey = 0x44464E31u;

// Builds the package key into `key`. False (and `key` zeroed) when the
// constants do not give 16 bytes.
bool BuildPackageKey(uint8_t key[kPackageKeySize]);

// Overwrites key material so that it does not linger in memory.
void WipeKey(void* key, unsigned size);

}  // namespace bvpkg
