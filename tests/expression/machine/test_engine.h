// A small stand-in for the running engine: a value stack of cells, a row of
// temporaries and a runtime-error hook, with the members the operator
// instructions use.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "expression/values/cell.h"
#include "expression/values/exception.h"
#include "expression/values/var.h"

// Cells on the stack hold pointers into temps or popNull, or to a variable the caller owns, which
// must outlive its cell.
struct TestEngine {
  std::vector<BVE_Cell> stack;
  // Slots run from 0 to 7; at() throws std::out_of_range for a higher one. The deque isn't resized
  // here, so pointers to its elements stay valid.
  std::deque<BVE_Var> temps = std::deque<BVE_Var>(8);
  BVE_Var popNull;
  bool acceptErrors = false;
  int errorCount = 0;
  int32_t lastCode = 0;
  int32_t lastPosition = 0;
  BVE_Cell lastCell;

  void PushVar(BVE_Var& v) { stack.push_back(BVE_Cell(&v)); }

  // An empty stack yields popNull without the check, even when check is true. Otherwise the cell
  // is already off the stack when a missing value is reported, and the throw follows only if the
  // hook returns false.
  BVE_Cell PopRval(bool check) {
    if (stack.empty()) return BVE_Cell(&popNull);
    BVE_Cell c = stack.back();
    stack.pop_back();
    if (check && (c.var == nullptr || !c.var->HasValue())) {
      if (!OnRuntimeError(6, -1, c)) BVE_Throw(6, 20788);
    }
    return c;
  }

  bool OnRuntimeError(int32_t code, int32_t position, BVE_Cell& cell) {
    ++errorCount;
    lastCode = code;
    lastPosition = position;
    lastCell = cell;
    return acceptErrors;
  }

  // Pushing a slot again while its earlier cell is still stacked makes both cells point at one
  // variable.
  BVE_Var& Temp(uint32_t slot, uint32_t flags) {
    BVE_Var& t = temps.at(slot);
    t.SetId(slot);
    t.SetFlags(flags | 0x2);
    stack.push_back(BVE_Cell(&t));
    return t;
  }
  void PushTempSigned(uint32_t slot, uint32_t flags, int64_t v) {
    temps.at(slot).Init(slot, bve::kTypeS32, BVE_Value(v));
    Temp(slot, flags);
  }
  void PushTempUnsigned(uint32_t slot, uint32_t flags, uint64_t v) {
    temps.at(slot).Init(slot, bve::kTypeU32, BVE_Value(v));
    Temp(slot, flags);
  }
  void PushTempFloat(uint32_t slot, uint32_t flags, double v) {
    temps.at(slot).Init(slot, bve::kTypeFloat, BVE_Value(v));
    Temp(slot, flags);
  }
  void PushTempText(uint32_t slot, uint32_t flags, const std::string& v) {
    temps.at(slot).InitString(slot, v);
    Temp(slot, flags);
  }
  void PushTempValue(uint32_t slot, uint32_t flags, const BVE_A& v) {
    temps.at(slot).InitArray(slot, v.type, v.buf);
    Temp(slot, flags);
  }
};
