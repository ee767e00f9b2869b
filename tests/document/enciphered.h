// The form in which a project stores an enciphered setting: the text padded
// with zero bytes to whole blocks, enciphered under the settings' key, in
// hexadecimal.
#pragma once

#include <string>

#include "archive/cipher.h"
#include "document/pellmarkdoc.h"

namespace docfixture {

inline std::string Enciphered(const std::string& text) {
  std::string bytes = text;
  bytes.resize((bytes.size() / 8 + 1) * 8, '\0');
  XteaKey key;
  key.Init(bvdoc::kSshCipherKey, 32);
  key.EncipherBuffer(bytes.data(), bytes.data(), bytes.size());
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) hex += std::string{digits[c >> 4], digits[c & 15]};
  return hex;
}

}  // namespace docfixture
