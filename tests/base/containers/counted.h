// Value types for container tests: one that counts its live instances and
// one whose copy can be made to fail.
#pragma once

#include <stdexcept>

struct Counted {
  static inline int live = 0;
  int v;
  Counted(int x) : v(x) { ++live; }  // NOLINT: implicit on purpose
  Counted(const Counted& o) : v(o.v) { ++live; }
  Counted& operator=(const Counted& o) = default;
  virtual ~Counted() { --live; }
};

struct FailingCopy {
  static inline bool fail = false;
  int v;
  explicit FailingCopy(int x) : v(x) {}
  FailingCopy(const FailingCopy& o) : v(o.v) {
    if (fail) throw std::runtime_error("copy refused");
  }
};
