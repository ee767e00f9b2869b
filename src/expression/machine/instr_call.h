// Instructions that call and return: macros, inline property macros, macros
// of other components, library functions, built-in functions and API nodes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expression/machine/instrlist.h"
#include "expression/machine/services.h"
#include "expression/values/var.h"

class BVE_Exception;
class BVE_Frame;
class BVE_Function;

// The name a call instruction shows in its listing. Its characters lie in
// the instruction storage, made right after the instruction and so beside
// it, rather than in a heap block of their own: a program's many calls are
// made and freed without the heap, and freeing one reads no other memory.
class BVE_InstrName {
 public:
  explicit BVE_InstrName(std::wstring_view name);
  ~BVE_InstrName();
  BVE_InstrName(const BVE_InstrName&) = delete;
  BVE_InstrName& operator=(const BVE_InstrName&) = delete;

  const wchar_t* c_str() const { return m_chars ? m_chars : L""; }
  std::wstring_view View() const { return {c_str(), m_size}; }

 private:
  wchar_t* m_chars = nullptr;  // m_size characters and a terminating zero; null when empty
  uint32_t m_size = 0;
};

class BVE_Instr_Macro : public BVE_Instr {
 public:
  BVE_Instr_Macro(int32_t index, std::wstring_view name, int32_t count, uint32_t result)
      : BVE_Instr(bve::Opcode::Macro),
        m_index(index),
        m_name(name),
        m_count(count),
        m_result(result),
        m_args(count > 0 ? uint32_t(count) : 0) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override { return new BVE_Instr_Macro(m_index, m_name.View(), m_count, m_result); }

 private:
  int32_t m_index;
  BVE_InstrName m_name;
  int32_t m_count;
  uint32_t m_result;
  // The arguments the call takes off the stack: m_count, or none when it
  // is negative.
  uint32_t m_args;
};

class BVE_Instr_Return : public BVE_Instr {
 public:
  BVE_Instr_Return() : BVE_Instr(bve::Opcode::Return) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t) const override { return L"Return"; }
  BVE_Instr* Clone() const override { return new BVE_Instr_Return; }
};

class BVE_Instr_PopGlobals : public BVE_Instr {
 public:
  BVE_Instr_PopGlobals() : BVE_Instr(bve::Opcode::PopGlobals) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t) const override { return L"PopGlobals"; }
  BVE_Instr* Clone() const override { return new BVE_Instr_PopGlobals; }
};

class BVE_Instr_InlineMacro : public BVE_Instr {
 public:
  BVE_Instr_InlineMacro(int32_t index, std::wstring_view name, uint32_t result)
      : BVE_Instr(bve::Opcode::InlineMacro), m_index(index), m_name(name), m_result(result) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override { return new BVE_Instr_InlineMacro(m_index, m_name.View(), m_result); }

 private:
  int32_t m_index;
  BVE_InstrName m_name;
  uint32_t m_result;
};

class BVE_Instr_InlineReturn : public BVE_Instr {
 public:
  BVE_Instr_InlineReturn() : BVE_Instr(bve::Opcode::InlineReturn) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t) const override { return L"InlineReturn"; }
  BVE_Instr* Clone() const override { return new BVE_Instr_InlineReturn; }
};

// Calls a macro of another component instance.
class BVE_Instr_Component : public BVE_Instr {
 public:
  BVE_Instr_Component(int32_t index, const std::wstring& display, const std::wstring& macro, int32_t count,
                      uint32_t result)
      : BVE_Instr(bve::Opcode::Component),
        m_index(index),
        m_display(display),
        m_macro(macro),
        m_count(count),
        m_result(result) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override {
    return new BVE_Instr_Component(m_index, m_display, m_macro, m_count, m_result);
  }

 private:
  int32_t m_index;
  std::wstring m_display;
  std::wstring m_macro;
  uint32_t m_handle = 0;
  int32_t m_count;
  uint32_t m_result;
};

// Calls an exported function of a library.
class BVE_Instr_DllCall : public BVE_Instr {
 public:
  BVE_Instr_DllCall(const std::wstring& path, wchar_t convention, const std::wstring& function,
                    bool macroTable, int32_t index, int32_t count, uint32_t result);
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override {
    return new BVE_Instr_DllCall(m_path, m_convention, m_function, m_macroTable, m_index, m_count, m_result);
  }
  void* Address() const { return m_address; }

 private:
  void Resolve();

  std::wstring m_path;
  wchar_t m_convention;
  bool m_macroTable;
  int32_t m_index;
  std::wstring m_function;
  void* m_address = nullptr;
  bool m_resolved = false;
  int32_t m_count;
  uint32_t m_result;
};

// Calls a built-in function.
class BVE_Instr_Func : public BVE_Instr {
 public:
  BVE_Instr_Func(BVE_Function* function, int32_t count)
      : BVE_Instr(bve::Opcode::Func), m_function(function), m_count(count) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override { return new BVE_Instr_Func(m_function, m_count); }

 private:
  BVE_Function* m_function;
  int32_t m_count;
};

// Calls a node of the simulation API.
class BVE_Instr_ApiCall : public BVE_Instr {
 public:
  BVE_Instr_ApiCall(bve::ApiCall* node, int32_t count)
      : BVE_Instr(bve::Opcode::ApiCall), m_node(node), m_count(count) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override { return new BVE_Instr_ApiCall(m_node, m_count); }

 private:
  // The arguments the usual call takes off the stack at once.
  static constexpr uint32_t kPlacedArgs = 8;
  [[gnu::noinline]] int32_t ExecuteGeneral(int32_t position, BVE_Core* engine);
  int32_t CallInPlace(int32_t position, BVE_Core* engine, BVE_Frame* frame, BVE_Var* place, BVE_Cell* args);
  [[gnu::noinline]] int32_t CallApart(int32_t position, BVE_Core* engine, BVE_Cell* args);
  static void OnCallError(const BVE_Exception& e, int32_t position, BVE_Core* engine);
  [[gnu::noinline]] static int32_t Deliver(int32_t position, BVE_Core* engine, const BVE_Var* out, BVE_Var* own);
  bve::ApiCall* m_node;
  int32_t m_count;
};

// Packs one library-call argument for parameter type `type` (bit 0x40000000:
// by reference) from the cell. `scratch` holds values whose address is passed
// instead of a variable's own storage (constants); it must outlive the call.
void BVE_PackDllArgument(uint32_t type, const BVE_Cell& cell, DllArg& out, uint64_t& scratch);
