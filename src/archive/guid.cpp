/*
 * Makes random identifier texts from two 64-bit draws of a per-thread generator, so concurrent
 * callers share no state and need no lock.
 */
#include "archive/guid.h"

#include <cstdint>
#include <random>

#include "base/text/convert.h"
#include "platform/sys/ascii.h"

std::string NewGuidStringA() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  uint64_t hi = engine(), lo = engine();
  // A random (version 4) identifier.
  hi = (hi & ~0xF000ull) | 0x4000ull;
  // Forces the top two bits to 10, so the fourth group starts with 8, 9, a or b.
  lo = (lo & ~(0xC0ull << 56)) | (0x80ull << 56);
  char buf[40];
  int k = 0;
  auto put = [&](uint64_t v, int nibbles) {
    for (int i = nibbles - 1; i >= 0; --i) buf[k++] = bvsys::AsciiDigit(unsigned((v >> (i * 4)) & 0xF));
  };
  put(hi >> 32, 8);
  buf[k++] = '-';
  put((hi >> 16) & 0xFFFF, 4);
  buf[k++] = '-';
  put(hi & 0xFFFF, 4);
  buf[k++] = '-';
  put(lo >> 48, 4);
  buf[k++] = '-';
  put(lo & 0xFFFFFFFFFFFFull, 12);
  return std::string(buf, static_cast<size_t>(k));
}

std::wstring NewGuidString() { return Utf8ToUtf16(NewGuidStringA()); }
