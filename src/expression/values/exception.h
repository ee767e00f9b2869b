// The expression machine's error.
#pragma once

#include <cstdint>
#include <string>

class BVE_Exception {
 public:
  BVE_Exception() = default;
  BVE_Exception(int32_t code, int32_t message, int32_t position = 0, std::wstring detail = {})
      : code(code), message(message), position(position), detail(std::move(detail)) {}

  int32_t code = 0;      // error code (see bve_types.h)
  int32_t message = 0;   // string-resource id of the message text
  int32_t position = 0;  // position in the expression text; parse errors only
  std::wstring detail;   // empty or the name the error concerns
};

// Throws a BVE_Exception with position 0 and an empty detail.
[[noreturn]] void BVE_Throw(int32_t code, int32_t message);
// Throws a BVE_Exception with position 0 and the given detail.
[[noreturn]] void BVE_ThrowDetail(int32_t code, int32_t message, const std::wstring& detail);
