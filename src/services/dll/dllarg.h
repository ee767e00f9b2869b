// The typed argument and result words of a library call.
#pragma once

#include <cstdint>

// One argument of a library call. Integers are passed in the width of their
// kind; an address (a by-reference argument) as a pointer to the caller's
// storage, which the called function may change.
struct DllArg {
  enum Kind : uint8_t { Int32, Int64, UInt32, UInt64, Float, Double, Pointer };
  Kind kind = Int64;
  union {
    int64_t i;
    uint64_t u;
    float f;
    double d;
    void* p;
  };
  DllArg() : i(0) {}

  static DllArg I32(int32_t v) {
    return Make(Int32, [&](DllArg& a) { a.i = v; });
  }
  static DllArg U32(uint32_t v) {
    return Make(UInt32, [&](DllArg& a) { a.u = v; });
  }
  static DllArg I64(int64_t v) {
    return Make(Int64, [&](DllArg& a) { a.i = v; });
  }
  static DllArg U64(uint64_t v) {
    return Make(UInt64, [&](DllArg& a) { a.u = v; });
  }
  static DllArg F32(float v) {
    return Make(Float, [&](DllArg& a) { a.f = v; });
  }
  static DllArg F64(double v) {
    return Make(Double, [&](DllArg& a) { a.d = v; });
  }
  static DllArg Ptr(void* v) {
    return Make(Pointer, [&](DllArg& a) { a.p = v; });
  }

 private:
  template <class F>
  static DllArg Make(Kind k, F fill) {
    DllArg a;
    a.kind = k;
    fill(a);
    return a;
  }
};

enum class DllResultKind { Void, Float, Double, Int32, Int64 };

struct DllValue {
  int64_t i = 0;   // Int32 results sign-extended
  double d = 0.0;  // Float results widened
};
