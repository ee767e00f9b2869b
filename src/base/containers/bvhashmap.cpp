/*
 * Feeds text or raw bytes through one BvTextHash, so ASCII text and its single-byte form hash
 * alike.
 */
#include "base/containers/bvhashmap.h"

uint32_t BvHashText(std::wstring_view text) noexcept {
  BvTextHash hash;
  for (const wchar_t c : text) hash.Add(c);
  return hash.Value();
}

uint32_t BvHashBytes(const void* data, size_t size) noexcept {
  // Unsigned, because a sign-extended byte from 0x80 up would reach Add as an invalid character.
  const unsigned char* p = static_cast<const unsigned char*>(data);
  BvTextHash hash;
  for (size_t i = 0; i < size; ++i) hash.Add(p[i]);
  return hash.Value();
}
