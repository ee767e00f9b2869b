// XTEA block cipher in its plain block-by-block form: 64-bit blocks, 128-bit
// key, no chaining and no padding. The compressed archive container enciphers
// its chunk data with it; DecipherHexText reads enciphered setting values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct XteaKey {
  uint32_t key[4] = {0, 0, 0, 0};
  uint32_t rounds = 0;

  // Packs the first 16 bytes of `key_text` little-endian into the four key
  // words (a shorter text is padded with zero bytes) and keeps the round
  // count.
  void Init(std::string_view key_text, uint32_t round_count);

  // Process `length` bytes from `in` into `out` 8 bytes at a time; `in` and
  // `out` may be the same buffer. A length that is not a multiple of 8
  // zero-fills the output and processes nothing.
  void EncipherBuffer(const void* in, void* out, size_t length) const;
  void DecipherBuffer(const void* in, void* out, size_t length) const;

  // One block of two 32-bit halves, in place.
  void EncipherBlock(uint32_t v[2]) const;
  void DecipherBlock(uint32_t v[2]) const;
};

// Deciphers a value stored as hex text (32 rounds with `key_text`): the
// bytes up to the first zero byte, as wide text. A hex text whose length is
// not a multiple of 16 gives an empty text.
std::wstring DecipherHexText(std::string_view key_text, std::wstring_view hex_text);
std::wstring DecipherHexText(std::string_view key_text, std::string_view hex_text);
