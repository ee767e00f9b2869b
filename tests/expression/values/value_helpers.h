// Helpers shared by the value tests.
#pragma once

#include <gtest/gtest.h>

#include "expression/values/exception.h"
#include "expression/values/var.h"

// Sets the array size limit for the life of a test scope.
class LimitGuard {
 public:
  explicit LimitGuard(uint32_t n) : old_(bve::GetMaxElements()) { bve::SetMaxElements(n); }
  ~LimitGuard() { bve::SetMaxElements(old_); }
  LimitGuard(const LimitGuard&) = delete;
  LimitGuard& operator=(const LimitGuard&) = delete;

 private:
  uint32_t old_;
};

// The engine error that `fn` raises; a test failure when it raises none.
template <class Fn>
BVE_Exception Caught(Fn fn) {
  try {
    fn();
  } catch (const BVE_Exception& e) {
    return e;
  }
  ADD_FAILURE() << "no exception";
  return {};
}
