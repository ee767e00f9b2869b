/*
 * Runs XTEA over buffers of independent 8-byte blocks, and uses it to turn hex text back into wide
 * text. Init sets the key words and round count that the other methods read, so it has to come
 * first. The two buffer methods share one template, which works on eight blocks at a time from a
 * precomputed schedule or falls back to the block methods for large round counts. Both routes must
 * give the same bytes, so a change to the round belongs in both.
 */
#include "archive/cipher.h"

#include <bit>
#include <cstring>
#include <vector>

#include "base/text/convert.h"
#include "platform/sys/ascii.h"
#include "platform/sys/byteorder.h"

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

using bvsys::LoadLE32;
using bvsys::StoreLE32;

// The key words each round adds, worked out once per buffer for round
// counts up to this many (the container's chunks use one round); larger
// counts go block by block.
constexpr uint32_t kScheduledRounds = 64;

template <bool kEncipher>
void ProcessBuffer(const XteaKey& k, const void* in, void* out, size_t length) {
  auto* dst = static_cast<uint8_t*>(out);
  if (length % 8 != 0) {
    std::memset(dst, 0, length);
    return;
  }
  const auto* src = static_cast<const uint8_t*>(in);
  // The schedule arrays below hold kScheduledRounds entries, so a larger count must not reach
  // them.
  if (k.rounds > kScheduledRounds) {
    for (size_t i = 0; i < length; i += 8) {
      uint32_t v[2] = {LoadLE32(src + i), LoadLE32(src + i + 4)};
      if constexpr (kEncipher)
        k.EncipherBlock(v);
      else
        k.DecipherBlock(v);
      StoreLE32(dst + i, v[0]);
      StoreLE32(dst + i + 4, v[1]);
    }
    return;
  }
  // Per round: what the first and the second half of the round add, in the
  // order the rounds run.
  uint32_t first[kScheduledRounds], second[kScheduledRounds];
  const uint32_t rounds = k.rounds;
  uint32_t sum = kEncipher ? 0 : kDelta * rounds;
  // The sum and the key word it picks never depend on the data, so one schedule serves every
  // block. With one round, enciphering adds key[0], then kDelta + key[3]; deciphering takes the
  // same two values in reverse.
  for (uint32_t n = 0; n < rounds; ++n) {
    if constexpr (kEncipher) {
      first[n] = sum + k.key[sum & 3];
      sum += kDelta;
      second[n] = sum + k.key[(sum >> 11) & 3];
    } else {
      first[n] = sum + k.key[(sum >> 11) & 3];
      sum -= kDelta;
      second[n] = sum + k.key[sum & 3];
    }
  }
  // Blocks are taken eight at a time, each half in an array of its own, so
  // that the compiler works on them side by side; the last few go through a
  // padded copy.
  constexpr size_t kLanes = 8, kGroup = 8 * kLanes;
  // All 64 bytes are loaded before any is stored, so from and to may be the same.
  auto process = [&](const uint8_t* from, uint8_t* to) {
    uint32_t words[2 * kLanes], y[kLanes], z[kLanes];
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(words, from, sizeof words);
    } else {
      for (size_t j = 0; j < 2 * kLanes; ++j) words[j] = LoadLE32(from + 4 * j);
    }
    for (size_t j = 0; j < kLanes; ++j) {
      y[j] = words[2 * j];
      z[j] = words[2 * j + 1];
    }
    for (uint32_t n = 0; n < rounds; ++n) {
      const uint32_t a = first[n], b = second[n];
      if constexpr (kEncipher) {
        for (size_t j = 0; j < kLanes; ++j) y[j] += (((z[j] << 4) ^ (z[j] >> 5)) + z[j]) ^ a;
        // Uses the y just updated, so the two loops cannot be merged or swapped across halves.
        for (size_t j = 0; j < kLanes; ++j) z[j] += (((y[j] << 4) ^ (y[j] >> 5)) + y[j]) ^ b;
      } else {
        // Enciphering changed z last, from the final y, so z is undone first.
        for (size_t j = 0; j < kLanes; ++j) z[j] -= (((y[j] << 4) ^ (y[j] >> 5)) + y[j]) ^ a;
        for (size_t j = 0; j < kLanes; ++j) y[j] -= (((z[j] << 4) ^ (z[j] >> 5)) + z[j]) ^ b;
      }
    }
    for (size_t j = 0; j < kLanes; ++j) {
      words[2 * j] = y[j];
      words[2 * j + 1] = z[j];
    }
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(to, words, sizeof words);
    } else {
      for (size_t j = 0; j < 2 * kLanes; ++j) StoreLE32(to + 4 * j, words[j]);
    }
  };
  size_t i = 0;
  // For 200 bytes this does three groups (192 bytes) and leaves one block of 8.
  for (; i + kGroup <= length; i += kGroup) process(src + i, dst + i);
  if (i < length) {
    uint8_t last[kGroup] = {};
    std::memcpy(last, src + i, length - i);
    process(last, last);
    // Only the real bytes are copied back; the padding lanes are discarded, and nothing is written
    // past length.
    std::memcpy(dst + i, last, length - i);
  }
}

template <typename Char>
std::wstring DecipherHex(std::string_view key_text, std::basic_string_view<Char> hex) {
  XteaKey k;
  k.Init(key_text, 32);
  const size_t n = hex.size();
  if (n % 16 != 0 || n == 0) return {};
  std::vector<uint8_t> bytes(n / 2);
  for (size_t i = 0; i < n / 2; ++i) {
    // A pair is read as a hex number up to its first non-digit.
    int hi = bvsys::AsciiHexDigitValue(static_cast<uint32_t>(hex[2 * i]));
    // "4A" gives 74, "4G" gives 4 and "G4" gives 0.
    int value = 0;
    if (hi >= 0) {
      int lo = bvsys::AsciiHexDigitValue(static_cast<uint32_t>(hex[2 * i + 1]));
      value = lo >= 0 ? hi * 16 + lo : hi;
    }
    bytes[i] = static_cast<uint8_t>(value);
  }
  k.DecipherBuffer(bytes.data(), bytes.data(), bytes.size());
  size_t len = 0;
  while (len < bytes.size() && bytes[len] != 0) ++len;
  // The length is passed explicitly because the bytes may hold no zero at all.
  return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), len));
}

}  // namespace

void XteaKey::Init(std::string_view key_text, uint32_t round_count) {
  // Cleared first because the loop ORs bytes in, and an earlier key would show through.
  key[0] = key[1] = key[2] = key[3] = 0;
  const size_t n = key_text.size() < 16 ? key_text.size() : 16;
  // "ABCDE" gives key[0] = 0x44434241 and key[1] = 0x45. The uint8_t cast keeps bytes above 127
  // from sign-extending over their neighbours.
  for (size_t i = 0; i < n; ++i) key[i / 4] |= uint32_t(static_cast<uint8_t>(key_text[i])) << (8 * (i % 4));
  rounds = round_count;
}

void XteaKey::EncipherBlock(uint32_t v[2]) const {
  uint32_t y = v[0], z = v[1], sum = 0;
  for (uint32_t n = rounds; n > 0; --n) {
    y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
    sum += kDelta;
    z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
  }
  v[0] = y;
  v[1] = z;
}

void XteaKey::DecipherBlock(uint32_t v[2]) const {
  // The sum enciphering ended on, modulo 2^32: two rounds start from 0x3C6EF372.
  uint32_t y = v[0], z = v[1], sum = kDelta * rounds;
  for (uint32_t n = rounds; n > 0; --n) {
    z -= (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
    sum -= kDelta;
    y -= (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
  }
  v[0] = y;
  v[1] = z;
}

void XteaKey::EncipherBuffer(const void* in, void* out, size_t length) const {
  ProcessBuffer<true>(*this, in, out, length);
}

void XteaKey::DecipherBuffer(const void* in, void* out, size_t length) const {
  ProcessBuffer<false>(*this, in, out, length);
}

std::wstring DecipherHexText(std::string_view key_text, std::wstring_view hex_text) {
  return DecipherHex<wchar_t>(key_text, hex_text);
}

std::wstring DecipherHexText(std::string_view key_text, std::string_view hex_text) {
  return DecipherHex<char>(key_text, hex_text);
}
