// Instructions that jump and that move values between variables, constants,
// ports and the value stack.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "expression/machine/core.h"
#include "expression/machine/instrlist.h"
#include "expression/values/cell.h"
#include "expression/values/textassign.h"
#include "expression/values/var.h"

namespace bve {
class CountedCommand;
class TargetDevice;
}  // namespace bve

// Several instructions here do their work in a template on the engine, Run:
// their Execute calls it, and so does the run loop, which handles these
// most frequent instructions without a call through the table.

// Jump to a position inside a recorded range of the list: the range of a
// source list, or the range of a command.
class BVE_Instr_Goto : public BVE_Instr {
 public:
  BVE_Instr_Goto(BVE_InstrList* target, uint32_t offset)
      : BVE_Instr_Goto(bve::Opcode::Goto, target, offset) {}
  BVE_Instr_Goto(bve::CountedCommand* command, int32_t kind)
      : BVE_Instr_Goto(bve::Opcode::Goto, command, kind) {}

  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  void Relocate(BVE_InstrList* list, BVE_InstrList* source) override;
  BVE_Instr* Clone() const override { return new BVE_Instr_Goto(*this); }

  int32_t Target() const { return m_target; }

  template <class Engine>
  int32_t Run(Engine& e) const {
    if (m_target != -1) e.GetTopState()->Jump(uint32_t(m_target));
    return BVE_CONTINUE;
  }

 protected:
  // For the kinds of jump built on this one.
  BVE_Instr_Goto(bve::Opcode opcode, BVE_InstrList* target, uint32_t offset)
      : BVE_Instr(opcode), m_byList(true), m_targetList(target), m_offset(offset) {}
  BVE_Instr_Goto(bve::Opcode opcode, bve::CountedCommand* command, int32_t kind)
      : BVE_Instr(opcode), m_byList(false), m_command(command), m_kind(kind) {}
  BVE_Instr_Goto(const BVE_Instr_Goto&) = default;
  void Resolve(BVE_InstrList* list);

  // The jump names its range either by a source list and an offset into it
  // or by a command and the kind of its range, never both: the two forms
  // share their fields (a program holds a jump for nearly every branch of
  // its icons), and `m_byList` tells which one the jump holds.
  bool m_byList;
  union {
    BVE_InstrList* m_targetList;     // m_byList
    bve::CountedCommand* m_command;  // otherwise
  };
  union {
    uint32_t m_offset;  // m_byList
    int32_t m_kind;     // otherwise
  };
  int32_t m_target = -1;
};

// Conditional jump on the top value: taken (and the value popped) when the
// value's equality with the constant matches the flag.
class BVE_Instr_GotoCond : public BVE_Instr_Goto {
 public:
  BVE_Instr_GotoCond(BVE_InstrList* target, uint32_t offset, bool onEqual)
      : BVE_Instr_Goto(bve::Opcode::GotoCond, target, offset), m_onEqual(onEqual) {}
  BVE_Instr_GotoCond(bve::CountedCommand* command, int32_t kind, int32_t constant, bool onEqual)
      : BVE_Instr_Goto(bve::Opcode::GotoCond, command, kind), m_constant(constant), m_onEqual(onEqual) {}

  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override { return new BVE_Instr_GotoCond(*this); }
  int32_t Constant() const { return m_constant; }
  bool OnEqual() const { return m_onEqual; }

  template <class Engine>
  int32_t Run(Engine& e) const {
    const BVE_Cell c = e.PeekRval(0);
    if (m_target == -1) return BVE_CONTINUE;
    const bool equal = c.GetUnsigned() == uint64_t(uint32_t(m_constant));
    if (equal == m_onEqual) {
      e.PopN(1);
      e.GetTopState()->Jump(uint32_t(m_target));
    }
    return BVE_CONTINUE;
  }

 private:
  BVE_Instr_GotoCond(const BVE_Instr_GotoCond&) = default;
  int32_t m_constant = 0;
  bool m_onEqual = false;
};

// The test of one case of a switch: when the value on top of the stack
// equals the constant, the value is popped and the jump taken; otherwise
// execution goes on. The whole 64-bit value is compared with the constant
// (converted as C converts a case label), so a case of -1 matches a signed -1
// and an unsigned all-ones value alike, and a value below 0 or above
// 4294967295 matches no case of a 32-bit constant; floating-point values and
// texts compare as whole numbers.
class BVE_Instr_GotoCase : public BVE_Instr_Goto {
 public:
  BVE_Instr_GotoCase(bve::CountedCommand* command, int32_t kind, int64_t constant)
      : BVE_Instr_Goto(bve::Opcode::SwitchCase, command, kind), m_constant(constant) {}
  BVE_Instr_GotoCase(BVE_InstrList* target, uint32_t offset, int64_t constant)
      : BVE_Instr_Goto(bve::Opcode::SwitchCase, target, offset), m_constant(constant) {}

  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override { return new BVE_Instr_GotoCase(*this); }
  int64_t Constant() const { return m_constant; }
  // True when a value of the cell's type equals the constant.
  static bool Matches(const BVE_Cell& value, int64_t constant) {
    return value.GetUnsigned() == uint64_t(constant);
  }

  template <class Engine>
  int32_t Run(Engine& e) const {
    if (m_target == -1 || !Matches(e.PeekRval(0), m_constant)) return BVE_CONTINUE;
    e.PopN(1);
    e.GetTopState()->Jump(uint32_t(m_target));
    return BVE_CONTINUE;
  }

 private:
  BVE_Instr_GotoCase(const BVE_Instr_GotoCase&) = default;
  int64_t m_constant;
};

// Relative jump.
class BVE_Instr_Branch : public BVE_Instr {
 public:
  explicit BVE_Instr_Branch(int32_t offset) : BVE_Instr(bve::Opcode::Branch), m_offset(offset) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override { return new BVE_Instr_Branch(m_offset); }
  int32_t Offset() const { return m_offset; }

 private:
  int32_t m_offset;
};

// Relative jump on the top value, which stays on the stack.
class BVE_Instr_BranchCond : public BVE_Instr {
 public:
  BVE_Instr_BranchCond(int32_t offset, int32_t constant, bool onEqual)
      : BVE_Instr(bve::Opcode::BranchCond), m_offset(offset), m_constant(constant), m_onEqual(onEqual) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override { return new BVE_Instr_BranchCond(m_offset, m_constant, m_onEqual); }
  int32_t Offset() const { return m_offset; }
  // The compiler sets the distance once the code it skips is in the list.
  void SetOffset(int32_t offset) { m_offset = offset; }
  int32_t Constant() const { return m_constant; }
  bool OnEqual() const { return m_onEqual; }

 private:
  int32_t m_offset;
  int32_t m_constant;
  bool m_onEqual;
};

// Pushes a variable by id (globals, locals, arguments) or a direct variable.
class BVE_Instr_Var : public BVE_Instr {
 public:
  explicit BVE_Instr_Var(uint32_t id) : BVE_Instr(bve::Opcode::Var), m_id(id) {}
  explicit BVE_Instr_Var(BVE_Var* direct) : BVE_Instr(bve::Opcode::Var), m_isDirect(true), m_direct(direct) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override {
    return m_isDirect ? new BVE_Instr_Var(m_direct) : new BVE_Instr_Var(m_id);
  }
  // 0 for a direct variable.
  uint32_t Id() const { return m_isDirect ? 0 : m_id; }
  BVE_Var* Direct() const { return m_isDirect ? m_direct : nullptr; }

  // Globals of the innermost scope and the current call's parameters and
  // locals: the usual cases, kept small. Anything out of range, and direct
  // variables, go the checked way. (Engine is BVE_Core, with the frames'
  // inside view.)
  template <class Engine>
  int32_t Run(Engine& e) {
    const uint32_t id = Id();
    const uint32_t index = id & BVE_ID_INDEX_MASK;
    switch (id & ~BVE_ID_INDEX_MASK) {
      case BVE_ID_GLOBAL: {
        const auto& vars = e.Innermost().vars;
        if (index < vars.GetCount()) [[likely]] {
          if (BVE_Var* v = vars.Get(index)) [[likely]] {
            e.PushVar(v);
            return BVE_CONTINUE;
          }
        }
        break;
      }
      case BVE_ID_PARAM:
        if (const auto* f = e.TopFrame(); f && index < f->args.size() && f->args[index].var) {
          e.Push(f->args[index]);
          return BVE_CONTINUE;
        }
        break;
      case BVE_ID_LOCAL:
        if (const auto* f = e.TopFrame(); f && index < f->locals.GetCount()) {
          if (BVE_Var* v = f->locals.Get(index)) {
            e.PushVar(v);
            return BVE_CONTINUE;
          }
        }
        break;
      default: break;
    }
    return Slow(&e);
  }

 private:
  [[gnu::noinline]] int32_t Slow(BVE_Core* engine);
  // Which of the two the instruction holds; first, so that it takes the
  // room the base leaves at its end and an instruction is 32 bytes.
  bool m_isDirect = false;
  union {
    uint32_t m_id;
    BVE_Var* m_direct;
  };
};

// Pushes a constant. A scalar constant is shared with every other constant
// instruction of the same type and value (constants are never written), so
// that a program's many repeated numbers cost a pointer each; any other
// constant (a text) is the instruction's own.
class BVE_Instr_Cell : public BVE_Instr {
 public:
  explicit BVE_Instr_Cell(int32_t v);
  explicit BVE_Instr_Cell(int64_t v);
  explicit BVE_Instr_Cell(char16_t charCode);
  explicit BVE_Instr_Cell(double v);
  explicit BVE_Instr_Cell(const std::string& text);
  explicit BVE_Instr_Cell(const BVE_Var& v);
  ~BVE_Instr_Cell() override;
  BVE_Instr_Cell& operator=(const BVE_Instr_Cell&) = delete;
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override;
  const BVE_Var& Value() const { return *m_var; }
  // The variable the instruction pushes.
  BVE_Var* Pushed() { return m_var; }

  template <class Engine>
  int32_t Run(Engine& e) const {
    e.PushVar(m_var);
    return BVE_CONTINUE;
  }

 private:
  // A clone pushes the same variable (one more user of a shared one, a copy
  // of an owned one).
  BVE_Instr_Cell(const BVE_Instr_Cell& other);
  // Whether the variable is shared; first, so that it takes the room the
  // base leaves at its end and an instruction is 32 bytes.
  bool m_shared = false;
  BVE_Var* m_var;  // shared with the constants of equal value, or owned
};

// Pushes the value of a port of the simulated device; an assignment to it
// writes the port.
class BVE_Instr_Port : public BVE_Instr {
 public:
  explicit BVE_Instr_Port(const std::wstring& name);
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override { return new BVE_Instr_Port(m_var.Name()); }

 private:
  uint32_t m_code = 0xFFFFFFFFu;
  BVE_Var m_var;
  const bve::TargetDevice* m_device = nullptr;
};

// Pushes a global variable of another component's engine.
class BVE_Instr_ComponentVar : public BVE_Instr {
 public:
  BVE_Instr_ComponentVar(const std::wstring& component, const std::wstring& variable)
      : BVE_Instr(bve::Opcode::ComponentVar), m_component(component), m_variable(variable) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t position) const override;
  BVE_Instr* Clone() const override { return new BVE_Instr_ComponentVar(m_component, m_variable); }

 private:
  std::wstring m_component;
  std::wstring m_variable;
  uint32_t m_handle = 0;
};

// Pops a value and assigns it to the cell below it.
class BVE_Instr_Assign : public BVE_Instr {
 public:
  explicit BVE_Instr_Assign(bool popTarget = false)
      : BVE_Instr(bve::Opcode::Assign), m_popTarget(popTarget) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t) const override { return L"Assign"; }
  BVE_Instr* Clone() const override { return new BVE_Instr_Assign(m_popTarget); }
  bool PopsTarget() const { return m_popTarget; }

  // The target's type picks one of the direct ways, each tried once: an
  // integer scalar to a plain 32-bit integer variable, a text into a char
  // text, a float to a float scalar or element. Anything else goes the
  // general way.
  template <class Engine>
  int32_t Run(Engine& e) const {
    BVE_Cell value = e.PopRval(true);
    if (e.StackDepth() != 0 && !e.WriteHook()) {
      BVE_Cell& target = e.PeekRef(0);
      BVE_Var* v = target.var;
      // Both conversions of the general assignment keep the low 32 bits of
      // an integer into a 32-bit integer, so they are stored directly.
      int64_t x;
      if (v && target.index == 0 && IsInt32Scalar(v) && v->Port() == -1 && ReadIntFast(value, x)) {
        const uint32_t bits = uint32_t(uint64_t(x));
        std::memcpy(v->Elements(), &bits, 4);
        v->AddFlags(bve::kVarAssigned);
        // (The target is still on the stack: it is dropped without PopN's
        // bound.)
        if (m_popTarget) e.GetTopState()->stack.Drop(1);
        return BVE_CONTINUE;
      }
      if (v && v->Port() == -1) {
        if ((v->Type() & 0x0FFFFFFFu) == bve::kTypeChar) {
          // A text into a text variable that holds it (a result or a
          // constant into a char text): written straight, as the general
          // assignment would.
          if (v->DimCount() != 0 && !e.IsProtected(v) && BVE_AssignTextToChars(target, value)) {
            v->AddFlags(bve::kVarAssigned);
            if (m_popTarget) e.PopN(1);
            return BVE_CONTINUE;
          }
          return Slow(value, &e);
        }
        // A float to a float scalar or element: the value's own bits, as
        // the conversion to double and back leaves them.
        uint32_t fbits;
        if (Float32Element(target, true) && Float32Element(value, false) && !e.IsProtected(v)) {
          std::memcpy(&fbits, value.var->Buffer().Data() + size_t(value.index) * 4, 4);
          std::memcpy(v->Elements() + size_t(target.index) * 4, &fbits, 4);
          v->AddFlags(bve::kVarAssigned);
          if (m_popTarget) e.GetTopState()->stack.Drop(1);
          return BVE_CONTINUE;
        }
      }
    }
    return Slow(value, &e);
  }

 private:
  // A 32-bit integer scalar held in the variable itself: the shape of nearly
  // every program variable and temporary.
  static bool IsInt32Scalar(const BVE_Var* v) {
    const uint32_t t = v->Type();
    const BVE_ElemBuffer& b = v->Buffer();
    return (t == bve::kTypeS32 || t == bve::kTypeU32) && v->DimCount() == 0 && b.Data() != nullptr &&
           b.ElemSize() == 4 && b.Count() != 0;
  }
  // A cell that designates one element of a float variable that is there:
  // a scalar, or an element of a one-dimensional array (`inBounds` also
  // checks the index against the declared size, as an assignment does).
  static bool Float32Element(const BVE_Cell& c, bool inBounds) {
    const BVE_Var* v = c.var;
    if (!v || (v->Type() & ~bve::kFlagArray) != bve::kTypeFloat || c.depth != v->DimCount() ||
        v->DimCount() > 1)
      return false;
    const BVE_ElemBuffer& b = v->Buffer();
    if (b.Data() == nullptr || b.ElemSize() != 4 || c.index >= b.Count()) return false;
    return !inBounds || c.index < (v->DimCount() ? v->Dim(0) : 1u);
  }
  // Reads an integer scalar cell without the general conversion, when its
  // shape allows. False: use the cell's own reader.
  static bool ReadIntFast(const BVE_Cell& c, int64_t& out) {
    const BVE_Var* v = c.var;
    if (!v || c.index != 0) return false;
    if (IsInt32Scalar(v)) {
      uint32_t bits;
      std::memcpy(&bits, v->Buffer().Data(), 4);
      out = v->Type() == bve::kTypeS32 ? int64_t(int32_t(bits)) : int64_t(bits);
      return true;
    }
    if (v->Type() == bve::kTypeLiteral && v->DimCount() == 0 && v->Buffer().Data() != nullptr &&
        v->Buffer().ElemSize() == 8 && v->Buffer().Count() != 0) {
      std::memcpy(&out, v->Buffer().Data(), 8);
      return true;
    }
    return false;
  }
  [[gnu::noinline]] int32_t Slow(const BVE_Cell& value, BVE_Core* engine) const;
  bool m_popTarget;
};

// Pops a subscript and applies it to the array cell at the given depth.
class BVE_Instr_Array : public BVE_Instr {
 public:
  explicit BVE_Instr_Array(uint32_t depth = 0) : BVE_Instr(bve::Opcode::Array), m_depth(depth) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t) const override;
  BVE_Instr* Clone() const override { return new BVE_Instr_Array(m_depth); }
  // How many cells lie between the subscript on top and the cell it indexes.
  uint32_t Depth() const { return m_depth; }

  // An integer subscript (a 32-bit variable or a constant) inside the last
  // dimension of the cell's variable, without a read hook: the usual access,
  // applied in place.
  // Anything else (other subscripts, growing, out of range, inner
  // dimensions) goes through Execute.
  template <class Engine>
  int32_t Run(Engine& e, int32_t position) {
    if (!e.ReadHook() && e.StackDepth() > m_depth + 1) {
      const BVE_Cell& sub = e.PeekRef(0);
      const BVE_Var* s = sub.var;
      int32_t k = -1;
      bool quick = false;
      if (s && sub.index == 0 && (s->Flags() & bve::kVarHasValue) && s->DimCount() == 0) {
        // The subscript's low 32 bits, as Execute reads them.
        if (((s->Type() - bve::kTypeU32) & ~0x400u) == 0 && s->Buffer().HoldsOne(4)) {
          std::memcpy(&k, s->Buffer().Data(), 4);
          quick = true;
        } else if (s->Type() == bve::kTypeLiteral && s->Buffer().HoldsOne(8)) {
          uint64_t x;
          std::memcpy(&x, s->Buffer().Data(), 8);
          k = int32_t(uint32_t(x));
          quick = true;
        }
      }
      if (quick) {
        BVE_Cell& cell = e.PeekRef(m_depth + 1);
        const BVE_Var* v = cell.var;
        if (v && k >= 0 && cell.depth + 1 == v->DimCount() && uint32_t(k) < v->Dim(cell.depth) &&
            !e.IsProtected(v)) {
          ++cell.depth;
          cell.index = uint32_t(std::min<uint64_t>(uint64_t(cell.index) + uint64_t(uint32_t(k)), UINT32_MAX));
          e.PopN(1);
          return BVE_CONTINUE;
        }
      }
    }
    return Execute(position, &e);
  }

 private:
  uint32_t m_depth;
};

// Pushes copies of `count` cells found at depth `offset` and below, in order.
class BVE_Instr_CopyStack : public BVE_Instr {
 public:
  BVE_Instr_CopyStack(uint32_t offset, uint32_t count)
      : BVE_Instr(bve::Opcode::CopyStack), m_offset(offset), m_count(count) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t) const override;
  BVE_Instr* Clone() const override { return new BVE_Instr_CopyStack(m_offset, m_count); }

 private:
  uint32_t m_offset;
  uint32_t m_count;
};

// The loop icon's instruction: pushes a copy of the top cell.
class BVE_Instr_Copy : public BVE_Instr {
 public:
  BVE_Instr_Copy() : BVE_Instr(bve::Opcode::Copy) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t) const override { return L"Copy"; }
  BVE_Instr* Clone() const override { return new BVE_Instr_Copy; }
};
