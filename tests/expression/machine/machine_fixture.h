// Shared helpers of the machine tests: an engine whose runtime-error hook
// records what it is told, and small builders for hand-made programs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "expression/machine/core.h"
#include "expression/machine/instr_call.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/internal/frame.h"  // the tests look into the frames
#include "expression/values/types.h"
#include "support/scoped_install.h"

struct RecordedError {
  int32_t code;
  int32_t position;
};

class MachineEngine : public BVE_Core {
 public:
  bool OnRuntimeError(int32_t code, int32_t position, const BVE_Cell& cell) override {
    errors.push_back({code, position});
    lastCell = cell;
    return acceptErrors;
  }
  void Lock() override { ++locks; }
  void Unlock() override { ++unlocks; }

  bool acceptErrors = true;
  std::vector<RecordedError> errors;
  BVE_Cell lastCell;
  int locks = 0;
  int unlocks = 0;
};

// Adds a global variable of the type to the engine's own tables; returns it.
inline BVE_Var* AddGlobal(BVE_Core& e, const std::wstring& name, uint32_t type, int64_t value = 0,
                          uint32_t flags = bve::kVarAssigned) {
  auto* v = new BVE_Var(name, type, bve::IsFloat(type) ? BVE_Value(double(value)) : BVE_Value(value));
  if (bve::IsUnsignedLike(type)) v->SetElement(0, BVE_Value(uint64_t(value)));
  v->SetFlags(flags);
  auto& vars = e.OwnGlobals().vars;
  v->SetId(BVE_ID_GLOBAL | uint32_t(vars.GetCount()));
  vars.Add(v, true);
  return v;
}

// Adds a parameter to a macro; returns it.
inline BVE_Var* Param(BVE_Macro& m, const std::wstring& name, uint32_t type,
                      uint32_t flags = bve::kVarAssigned) {
  auto* v = new BVE_Var(name, type, BVE_Value());
  v->SetFlags(flags);
  v->SetId(BVE_ID_PARAM | uint32_t(m.params.GetCount()));
  m.params.Add(v, true);
  return v;
}

// Adds a local variable to a macro, holding the value (none: the type's
// zero); returns it.
inline BVE_Var* Local(BVE_Macro& m, const std::wstring& name, uint32_t type, const BVE_Value& value = BVE_Value(),
                      uint32_t flags = 0) {
  auto* v = new BVE_Var(name, type, value);
  v->SetFlags(flags);
  v->SetId(BVE_ID_LOCAL | uint32_t(m.locals.GetCount()));
  m.locals.Add(v, true);
  return v;
}

// A test operator: pops right and left, pushes a signed 32-bit result.
template <class F>
class TestBinOp : public BVE_Instr {
 public:
  TestBinOp(uint32_t slot, F f, const wchar_t* text)
      : BVE_Instr(bve::Opcode::Other), m_slot(slot), m_f(f), m_text(text) {}
  int32_t Execute(int32_t, BVE_Core* e) override {
    BVE_Cell r = e->PopRval(true);
    BVE_Cell l = e->PopRval(true);
    e->PushTempSigned(m_slot, 0, m_f(l.GetSigned(false), r.GetSigned(false)));
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return m_text; }
  BVE_Instr* Clone() const override { return new TestBinOp(m_slot, m_f, m_text); }

 private:
  uint32_t m_slot;
  F m_f;
  const wchar_t* m_text;
};

inline BVE_Instr* TestAdd(uint32_t slot) {
  auto f = [](int64_t a, int64_t b) { return a + b; };
  return new TestBinOp<decltype(f)>(slot, f, L"BiOp(+)");
}
inline BVE_Instr* TestLe(uint32_t slot) {
  auto f = [](int64_t a, int64_t b) -> int64_t { return a <= b ? 1 : 0; };
  return new TestBinOp<decltype(f)>(slot, f, L"BiOp(<=)");
}
inline BVE_Instr* TestSub(uint32_t slot) {
  auto f = [](int64_t a, int64_t b) { return a - b; };
  return new TestBinOp<decltype(f)>(slot, f, L"BiOp(-)");
}
inline BVE_Instr* TestMul(uint32_t slot) {
  auto f = [](int64_t a, int64_t b) { return a * b; };
  return new TestBinOp<decltype(f)>(slot, f, L"BiOp(*)");
}

// Adds to `l` the steps of the recursion name(n) = n <combine> name(n - 1)
// for n above `base`, else `baseResult`, into the macro's "Return" (its
// local 0; n is its parameter 0): 19 steps, the call the 11th.
inline void AddRecursionSteps(BVE_InstrList& l, const wchar_t* name, int32_t base, BVE_Instr* combine,
                              int32_t baseResult) {
  l.Add(new BVE_Instr_Var(0x40000000u));          // 0  n
  l.Add(new BVE_Instr_Cell(base));                // 1
  l.Add(TestLe(0));                               // 2  n <= base
  l.Add(new BVE_Instr_BranchCond(11, 0, false));  // 3  to 14 when true
  l.Add(new BVE_Instr_Pop);                       // 4
  l.Add(new BVE_Instr_Var(0x20000000u));          // 5  Return
  l.Add(new BVE_Instr_Var(0x40000000u));          // 6  n
  l.Add(new BVE_Instr_Var(0x40000000u));          // 7  n
  l.Add(new BVE_Instr_Cell(int32_t(1)));          // 8
  l.Add(TestSub(1));                              // 9  n - 1
  l.Add(new BVE_Instr_Macro(0, name, 1, 2));      // 10 name(n - 1)
  l.Add(combine);                                 // 11 n <combine> name(n - 1), into slot 3
  l.Add(new BVE_Instr_Assign(true));              // 12
  l.Add(new BVE_Instr_Return);                    // 13
  l.Add(new BVE_Instr_Pop);                       // 14
  l.Add(new BVE_Instr_Var(0x20000000u));          // 15
  l.Add(new BVE_Instr_Cell(baseResult));          // 16
  l.Add(new BVE_Instr_Assign(true));              // 17 Return = baseResult
  l.Add(new BVE_Instr_Return);                    // 18
}

// A flowchart command for tests.
class TestCommand : public bve::CountedCommand {
 public:
  explicit TestCommand(int32_t type = 0, int32_t id = 0) : bve::CountedCommand(id), m_type(type) {}
  int32_t GetType() const override { return m_type; }
  // Gives the command another id, as loading a stored one does.
  void Renumber(int32_t id) { SetId(id); }
  // Makes it another kind of icon, noted as making its code notes it.
  void Retype(int32_t type) {
    m_type = type;
    NoteType();
  }

 private:
  int32_t m_type;
};

// A simulated device with four 8-bit ports A to D. "PORTB" is the whole
// port, "PORTB.4" one pin.
class TestDevice : public bve::TargetDevice {
 public:
  uint32_t PortCount() const override { return 4; }
  uint32_t RegisterBits() const override { return 8; }
  uint32_t ParsePortRef(const std::wstring& text) const override {
    if (text.size() < 5 || text.compare(0, 4, L"PORT") != 0) return 4095;
    uint32_t index = uint32_t(text[4] - L'A');
    if (index >= 26) return 4095;
    if (text.size() == 5) return index | (8u << 17);
    if (text[5] != L'.' || text.size() != 7) return 4095;
    uint32_t pin = uint32_t(text[6] - L'0');
    return index | (1u << 17) | (pin << 24);
  }
  uint32_t TakeBits(uint32_t ref) override {
    ++takes;
    uint32_t index = ref & 0xFFF;
    if (index >= 4) return 0;
    uint32_t width = (ref >> 17) & 0x7F, off = (ref >> 24) & 0x7F;
    uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
    return (ports[index] >> off) & mask;
  }
  bool SetBits(uint32_t ref, uint32_t value, uint32_t mask) override {
    ++writes;
    uint32_t index = ref & 0xFFF;
    if (index >= 4) return false;
    uint32_t width = (ref >> 17) & 0x7F, off = (ref >> 24) & 0x7F;
    uint32_t m = (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1)) & mask;
    uint32_t old = ports[index];
    ports[index] = (old & ~(m << off)) | ((value & m) << off);
    return ports[index] != old;
  }
  void TouchWriteTime() override { ++touches; }

  uint32_t ports[4] = {0, 0, 0, 0};
  int takes = 0, writes = 0, touches = 0;
};
