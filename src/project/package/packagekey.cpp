/*
 * Deciphers the key block to text, takes its first 16 characters as bytes and rotates three of
 * them.
 */
#include "project/package/packagekey.h"

#include <cstring>
#include <string>

#include "archive/cipher.h"

namespace bvpkg {

bool BuildPackageKey(uint8_t key[kPackageKeySize]) {
  std::wstring text = DecipherHexText(kPackageKeyCipherText, std::string_view(kPackageKeyBlock));
  bool ok = text.size() >= kPackageKeySize;
  for (unsigned i = 0; ok && i < kPackageKeySize; ++i) {
    // A character outside 1 to 127 ends the loop with the key partly filled; the failure branch
    // then zeroes it.
    ok = text[i] > 0 && text[i] < 0x80;
    if (ok) key[i] = static_cast<uint8_t>(text[i]);
  }
  WipeKey(text.data(), static_cast<unsigned>(text.size() * sizeof(wchar_t)));
  if (!ok) {
    WipeKey(key, kPackageKeySize);
    return false;
  }
  // Bytes 3, 8 and 11 trade places in a ring.
  const uint8_t b3 = key[3];
  key[3] = key[11];
  key[11] = key[8];
  key[8] = b3;
  return true;
}

void WipeKey(void* key, unsigned size) {
  // Volatile writes must be carried out, even when the memory is never read again.
  volatile auto* p = static_cast<volatile uint8_t*>(key);
  for (unsigned i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace bvpkg
