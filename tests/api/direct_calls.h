// Performs a call of the API tree as the API-call instruction does, for the
// calling component `caller` (none: as the flowchart program calls, for the
// calls that need no panel: time, connection, language). By-reference
// arguments are written back into the caller's variables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/tree.h"
#include "expression/machine/core.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"

namespace apitest {

inline BVE_Var Perform(const wchar_t* path, std::vector<BVE_Var>& args, bve::ComponentView* caller = nullptr) {
  BvQuorvantApi* node = BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), path);
  EXPECT_NE(node, nullptr) << testing::PrintToString(std::wstring(path));
  if (!node) return BVE_Var();
  std::vector<BVE_Cell> cells;
  for (BVE_Var& v : args) cells.emplace_back(&v);
  BVE_Core runtime;
  runtime.BindComponent(caller);
  BVE_Var result;
  return node->Perform(result, runtime, int32_t(cells.size()), cells.data());
}

inline BVE_Var Perform(const wchar_t* path, std::vector<BVE_Var>&& args) { return Perform(path, args); }

inline BVE_Var S32(int32_t v) { return BVE_Var(bve::kTypeS32, BVE_Value(v)); }
inline BVE_Var U32(uint32_t v) { return BVE_Var(bve::kTypeU32, BVE_Value(v)); }
inline BVE_Var Float(double v) { return BVE_Var(bve::kTypeFloat, BVE_Value(v)); }
inline BVE_Var Bool(bool v) { return BVE_Var(bve::kTypeBool, BVE_Value(uint32_t(v))); }
inline BVE_Var Handle(uint32_t h) { return BVE_Var(bve::kTypeHandle, BVE_Value(h)); }
inline BVE_Var Text(const std::string& text) {
  BVE_Var v;
  v.InitString(0, text);
  return v;
}
// An array of n elements of the type, 0.
inline BVE_Var Array(uint32_t type, uint32_t n, bool resizable = false) {
  BVE_Var v(type | bve::kFlagArray, 0u);
  v.AddDimension(n);
  if (resizable) v.AddFlags(bve::kVarResizable);
  return v;
}
// A value the call may not write: a constant of the expression.
inline BVE_Var Constant(BVE_Var v) {
  v.AddFlags(bve::kVarConst);
  return v;
}
inline int64_t SignedOf(const BVE_Var& v) { return v.GetSigned(0, false, false); }
inline uint64_t UnsignedOf(const BVE_Var& v) { return v.GetUnsigned(0, false); }

}  // namespace apitest
