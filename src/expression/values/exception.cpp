/*
 * Builds the exception and throws it, so neither function returns to its caller.
 */
#include "expression/values/exception.h"

void BVE_Throw(int32_t code, int32_t message) { throw BVE_Exception(code, message); }

void BVE_ThrowDetail(int32_t code, int32_t message, const std::wstring& detail) {
  throw BVE_Exception(code, message, 0, detail);
}
