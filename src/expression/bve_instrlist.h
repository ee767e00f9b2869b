// Instruction lists: the owned instructions of one compiled expression or
// macro, with the map of which flowchart command produced each stretch.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "expression/bve_instr.h"
#include "expression/bve_objptrs.h"

class PMCommand;

// One recorded stretch of a list: the instructions appended from one source
// list (one flowchart command's list).
struct BVE_InstrRange {
  BVE_InstrList* source = nullptr;
  uint32_t length = 0;
  int32_t start = -1;
  PMCommand* command = nullptr;
  int32_t kind = 0;

  bool Contains(uint32_t p) const { return p - uint32_t(start) < length; }
  bool IsEmpty() const { return source == nullptr && start == -1; }
};

class BVE_InstrList {
 public:
  BVE_InstrList() = default;
  ~BVE_InstrList() = default;
  BVE_InstrList(const BVE_InstrList&) = delete;
  BVE_InstrList& operator=(const BVE_InstrList&) = delete;

  // Appends an owned instruction.
  void Add(BVE_Instr* instr);
  // Deletes every instruction; the range maps stay.
  void Clear();
  // Appends clones of the other list's instructions, after a Pop when
  // `leadingPop` is set and this list is not empty. Returns the other depth.
  uint32_t Append(const BVE_InstrList& other, bool leadingPop);
  // Appends one command's list as a recorded range (with a trailing Pop when
  // `withPop` is set; a Nop for an empty list without Pop).
  void MergeSourceMap(const BVE_InstrList& other, bool withPop);
  // Gives every instruction its source list and resolves jump targets.
  void Link();

  BVE_InstrRange GetRangeByList(const BVE_InstrList* list) const;
  BVE_InstrRange GetCommandRange(const PMCommand* command, int32_t kind) const;
  // Command of the innermost range containing `position`; `kind` receives
  // whether that range's kind is non-zero. Null when none contains it.
  PMCommand* FindCommandAt(uint32_t position, bool* kind) const;

  void SetCommand(PMCommand* command, int32_t kind) {
    m_command = command;
    m_kind = kind;
  }
  PMCommand* GetCommand(bool* kind = nullptr) const {
    if (kind) *kind = m_kind != 0;
    return m_command;
  }
  int32_t GetKind() const { return m_kind; }

  std::wstring Listing() const;

  uint32_t GetLength() const { return m_length; }
  uint32_t GetMaxDepth() const { return m_maxDepth; }
  void SetMaxDepth(uint32_t depth) { m_maxDepth = depth; }
  // Checked access: a position outside the list is an invalid argument.
  BVE_Instr* At(uint32_t position) const { return m_instrs.At(position); }
  // Unchecked access for the run loop.
  BVE_Instr* Get(uint32_t position) const { return m_instrs.Get(position); }

 private:
  // The innermost range containing p: the greatest start, and on equal
  // starts the shortest (a nested command's range lies inside its parent's).
  const BVE_InstrRange* Innermost(uint32_t p) const;
  void Record(const BVE_InstrRange& r);

  BVE_ObjPtrs<BVE_Instr> m_instrs;
  uint32_t m_length = 0;
  uint32_t m_maxDepth = 0;
  PMCommand* m_command = nullptr;
  int32_t m_kind = 0;
  std::map<const BVE_InstrList*, BVE_InstrRange> m_byList;
  std::map<std::pair<const PMCommand*, int32_t>, BVE_InstrRange> m_byCommand;
};

// ---- the trivial instructions ----------------------------------------------

class BVE_Instr_Nop : public BVE_Instr {
 public:
  int32_t Execute(int32_t, BVE_Core*) override { return BVE_CONTINUE; }
  std::wstring Text(int32_t) const override { return L"Nop"; }
  BVE_Instr* Clone() const override { return new BVE_Instr_Nop; }
};

class BVE_Instr_Pop : public BVE_Instr {
 public:
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t) const override { return L"Pop"; }
  BVE_Instr* Clone() const override { return new BVE_Instr_Pop; }
};

// The compiler's marker for an operator without a variant for its operand
// types: constructing one raises code 18, so no list ever holds one.
class BVE_Instr_Fail : public BVE_Instr {
 public:
  BVE_Instr_Fail();
  int32_t Execute(int32_t, BVE_Core*) override { return BVE_STOP; }
  std::wstring Text(int32_t) const override { return L"Fail"; }
  BVE_Instr* Clone() const override { return nullptr; }
};

// printf-style formatting of wide listing texts.
std::wstring BVE_Format(const wchar_t* fmt, ...);
