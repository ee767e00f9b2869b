// Finding the fused groups of a linked instruction list: short sequences of
// integer pushes, an operator and an assignment or a conditional jump, that
// the run loop can execute without going through each instruction.
#include <type_traits>
#include <vector>

#include "expression/bve_core.h"
#include "expression/bve_instr_ctrl.h"
#include "expression/bve_instrlist.h"
#include "expression/bve_operators.h"

namespace {

template <class T>
constexpr bool kIntKind = std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>;

// The operator exactly as its instruction computes it, reading the operands
// as the cells the pushes would have made.
template <class Op, class R, class A, class B>
bool Compute(const BVE_Var& a, const BVE_Var& b, uint32_t& bits) {
  const BVE_Cell ca(0, 0, const_cast<BVE_Var*>(&a));
  const BVE_Cell cb(0, 0, const_cast<BVE_Var*>(&b));
  const A x = bve_ops::Kind<A>::Read(ca);
  const B y = bve_ops::Kind<B>::Read(cb);
  if constexpr (bve_ops::Divides<Op>) {
    if (Op::ZeroDivisor(y)) return false;
  }
  bits = uint32_t(uint64_t(Op::template Apply<R, A, B>(x, y)));
  return true;
}

// The compute function, result type and slot of an integer binary operator
// instruction; false for any other instruction.
bool MatchOperator(BVE_Instr* instr, BVE_FusedGroup& g) {
  bool found = false;
  auto tryOne = [&]<class Op, class R, class A, class B>(std::type_identity<BVE_BinaryOp<Op, R, A, B>>) {
    if constexpr (kIntKind<R> && kIntKind<A> && kIntKind<B>) {
      if (found) return;
      if (auto* op = dynamic_cast<BVE_BinaryOp<Op, R, A, B>*>(instr)) {
        g.compute = &Compute<Op, R, A, B>;
        g.resultType = std::is_same_v<R, int64_t> ? bve::kTypeS32 : bve::kTypeU32;
        g.slot = op->Slot();
        found = true;
      }
    }
  };
#define BVE_FUSE_UNARY(op, R, A)
#define BVE_FUSE_BINARY(op, R, A, B) tryOne(std::type_identity<BVE_BinaryOp<bve_ops::op, R, A, B>>{});
  BVE_OPERATOR_CLASSES(BVE_FUSE_UNARY, BVE_FUSE_BINARY)
#undef BVE_FUSE_UNARY
#undef BVE_FUSE_BINARY
  return found;
}

// A push of a variable or constant whose cell designates the whole variable.
bool MatchOperand(BVE_Instr* instr, BVE_FusedOperand& out) {
  if (auto* v = dynamic_cast<BVE_Instr_Var*>(instr)) {
    if (v->Direct()) {
      out.kind = BVE_FusedOperand::kDirect;
      out.var = v->Direct();
      return true;
    }
    switch (v->Id() & ~BVE_ID_INDEX_MASK) {
      case BVE_ID_GLOBAL:
        out.kind = BVE_FusedOperand::kGlobal;
        break;
      case BVE_ID_LOCAL:
        out.kind = BVE_FusedOperand::kLocal;
        break;
      default:
        return false;
    }
    out.index = v->Id() & BVE_ID_INDEX_MASK;
    return true;
  }
  if (auto* c = dynamic_cast<BVE_Instr_Cell*>(instr)) {
    out.kind = BVE_FusedOperand::kDirect;
    out.var = c->Pushed();
    return true;
  }
  return false;
}

// operand, operand, operator
bool MatchOperation(BVE_Instr* const* at, BVE_FusedGroup& g) {
  return MatchOperand(at[0], g.left) && MatchOperand(at[1], g.right) && MatchOperator(at[2], g);
}

}  // namespace

void BVE_InstrList::BuildFused() {
  DropFused();
  const uint32_t n = m_length;
  if (n == 0) return;
  std::vector<BVE_Instr*> code(n);
  for (uint32_t i = 0; i < n; ++i) code[i] = m_instrs.At(i);

  // Positions that execution may enter other than from the instruction
  // before: range starts and jump targets. A group starts there or not at all.
  std::vector<uint8_t> entry(size_t(n) + 1, 0);
  auto mark = [&](int64_t p) {
    if (p >= 0 && p <= int64_t(n)) entry[size_t(p)] = 1;
  };
  for (const auto& [key, r] : m_byList) mark(int64_t(uint32_t(r.start)));
  for (const auto& [key, r] : m_byCommand) mark(int64_t(uint32_t(r.start)));
  for (uint32_t i = 0; i < n; ++i) {
    if (auto* g = dynamic_cast<BVE_Instr_Goto*>(code[i]))
      mark(g->Target());
    else if (auto* b = dynamic_cast<BVE_Instr_Branch*>(code[i]))
      mark(int64_t(int32_t(i + uint32_t(b->Offset()))));
    else if (auto* bc = dynamic_cast<BVE_Instr_BranchCond*>(code[i]))
      mark(int64_t(int32_t(i + uint32_t(bc->Offset()))));
  }

  auto usable = [&](uint32_t at, uint32_t len) {
    if (at + len > n) return false;
    for (uint32_t k = 0; k < len; ++k) {
      if (code[at + k]->sourceList != code[at]->sourceList) return false;
      if (k != 0 && entry[at + k]) return false;
    }
    return true;
  };

  std::vector<BVE_FusedGroup> groups;
  std::vector<uint32_t> heads;
  for (uint32_t i = 0; i < n;) {
    BVE_FusedGroup g;
    bool ok = false;
    // target = left op right, as the compiler lays out an assignment
    if (usable(i, 5) && MatchOperand(code[i], g.target) && MatchOperation(&code[i + 1], g)) {
      if (auto* a = dynamic_cast<BVE_Instr_Assign*>(code[i + 4])) {
        g.kind = BVE_FusedGroup::kAssignOp;
        g.length = 5;
        g.popTarget = a->PopsTarget();
        ok = true;
      }
    }
    // left op right, then a jump on its value
    if (!ok && usable(i, 4) && MatchOperation(&code[i], g)) {
      if (auto* j = dynamic_cast<BVE_Instr_GotoCond*>(code[i + 3])) {
        g.kind = BVE_FusedGroup::kCompareJump;
        g.length = 4;
        g.jump = j;
        g.constant = j->Constant();
        g.onEqual = j->OnEqual();
        ok = true;
      }
    }
    if (!ok) {
      ++i;
      continue;
    }
    g.source = code[i]->sourceList;
    for (uint32_t k = 0; k < g.length; ++k) g.instrs[k] = code[i + k];
    groups.push_back(g);
    heads.push_back(i);
    i += g.length;
  }
  if (groups.empty()) return;
  m_fused = std::move(groups);
  m_fusedAt.assign(n, nullptr);
  for (size_t k = 0; k < heads.size(); ++k) m_fusedAt[heads[k]] = &m_fused[k];
}
