// Finding the fused groups of a linked instruction list: short sequences of
// integer pushes, an operator and an assignment or a conditional jump, that
// the run loop can execute without going through each instruction.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "expression/machine/core.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/instrlist.h"
#include "expression/machine/operators.h"

// The group executors, with the engine's inside view.
struct BVE_FusedExec {
  // The shape words (see BVE_Var::Shape) of the scalars the runners read: one
  // element held, a value there, no dimensions.
  static constexpr uint64_t kS32Value = BVE_Var::ScalarShape(bve::kTypeS32, true);
  static constexpr uint64_t kU32Value = BVE_Var::ScalarShape(bve::kTypeU32, true);
  static constexpr uint64_t kLiteralValue = BVE_Var::ScalarShape(bve::kTypeLiteral, true);
  static_assert(kS32Value - kU32Value == 0x400u);
  // A 32-bit integer scalar of either sign holding its one element, with a
  // value: the two shapes differ in one bit of the type.
  [[gnu::always_inline]] static bool IsInt32Value(uint64_t shape) {
    return ((shape - kU32Value) & ~uint64_t(0x400)) == 0;
  }

  // A jump of the list the group runs in, limited to its length as
  // BVE_VarBlock::Jump limits it (a group always runs in a list).
  [[gnu::always_inline]] static void JumpTo(BVE_VarBlock* st, uint32_t to) {
    const uint32_t len = st->list->GetLength();
    st->position = to < len ? to : len;
  }

  // Ends a group that ran all its steps: its last instruction is the
  // engine's position, and the run goes on after the group or where its
  // trailing Goto leads. Answers the steps ran.
  [[gnu::always_inline]] static uint32_t LeaveGroup(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                    BVE_VarBlock* st, uint32_t pos) {
    const uint32_t steps = g.length;
    env.engine->m_execPos = int32_t(pos + steps - 1);
    st->position = pos + steps;
    if (g.afterJumps) {
      const int32_t to = static_cast<const BVE_Instr_Goto*>(g.after)->Target();
      // (A Goto of no target goes on after itself.)
      if (to != -1) JumpTo(st, uint32_t(to));
    }
    return steps;
  }

  // A series of groups (see BVE_FusedGroup::kSeries): each in turn while the
  // one before ran all its steps and the run goes on right after them, the
  // source lists of each counted as the run loop counts them after a group
  // (the series' own record has none, so that the run loop's count after it
  // changes nothing). Answers the steps of the groups that ran; 0, with
  // nothing changed, when the first hands over.
  static uint32_t RunSeries(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    BVE_Core& e = *env.engine;
    const BVE_FusedGroup* s = &g + 1;
    const BVE_FusedGroup* const end = s + g.slot;
    uint32_t total = 0;
    for (;;) {
      const uint32_t ran = s->run(env, *s, pos);
      if (ran == 0) return total;
      e.CountSource(s->source);
      e.m_returned = false;
      const bool all = ran == s->length;
      if (all && s->countsMore) {
        if (s->midSource) e.CountSource(s->midSource);
        if (s->after) e.CountSource(s->after->sourceList);
      }
      total += ran;
      if (++s == end || !all || env.state->position != pos + ran) return total;
      pos += ran;
    }
  }

  // A group that goes on into the next (see BVE_FusedGroup::thenNext): the
  // first group, then, when it ran all its steps and the run goes on right
  // after them, the second. Answers the steps of the first alone when the
  // second hands over, as each hands over on its own.
  static uint32_t RunThenNext(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    const BVE_FusedGroup& first = (&g)[1];
    const uint32_t ran = first.run(env, first, pos);
    if (ran != first.length || env.state->position != pos + ran) return ran;
    const BVE_FusedGroup& second = (&g)[2];
    return ran + second.run(env, second, pos + ran);
  }

  // RunThenNext for a first group that is an assignment on its own (see
  // RunStore), which runs here in line.
  static uint32_t RunStoreThenNext(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    if (RunStore(env, (&g)[1], pos) == 0) [[unlikely]]
      return 0;
    const BVE_FusedGroup& second = (&g)[2];
    return 1 + second.run(env, second, pos + 1);
  }

  // An assignment on its own (a kStore group) in the ways the instruction
  // itself takes first: an integer scalar value that is there (a 32-bit
  // integer or a 64-bit literal) into a 32-bit integer scalar, whose low 32
  // bits it stores, or a float scalar or element into one (inside the
  // declared size), outside any port. Anything else hands over.
  [[gnu::always_inline]] static uint32_t RunStore(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                  uint32_t pos) {
    BVE_CellStack& stack = env.state->stack;
    if (stack.Count() < 2) [[unlikely]]
      return 0;
    const BVE_Cell value = stack.Get(0);
    const BVE_Cell target = stack.Get(1);
    const BVE_Var* x = value.var;
    BVE_Var* v = target.var;
    // The usual pair: a 32-bit integer scalar of one element that has a
    // value into another, outside any port.
    if (!x || !v || !IsInt32Value(x->Shape()) || !IsInt32Value(v->Shape() | BVE_Var::kShapeValue) ||
        (target.index | value.index) != 0 || v->Port() != -1) [[unlikely]]
      return StoreAny(env, g, pos);
    std::memcpy(v->Elements(), x->Buffer().Data(), 4);
    return Stored(env, g, pos, *v);
  }
  // RunStore on the pairs of other shapes, in the order of its own checks.
  [[gnu::noinline]] static uint32_t StoreAny(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    const BVE_CellStack& stack = env.state->stack;
    const BVE_Cell value = stack.Get(0);
    const BVE_Cell target = stack.Get(1);
    const BVE_Var* x = value.var;
    const BVE_Var* v = target.var;
    if (!x || !(x->Flags() & bve::kVarHasValue) || !v || v->Port() != -1) return 0;
    if ((target.index | value.index) != 0) return StoreFloat(env, g, pos);
    // (The usual pair does not come here.)
    return StoreOther(env, g, pos);
  }
  // RunStore on cells of index 0 whose pair is not the usual one.
  [[gnu::noinline]] static uint32_t StoreOther(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                               uint32_t pos) {
    const BVE_CellStack& stack = env.state->stack;
    const BVE_Var* x = stack.Get(0).var;
    BVE_Var* v = stack.Get(1).var;
    if (!IsInt32Scalar(*v)) return StoreFloat(env, g, pos);
    uint32_t bits;
    if (IsInt32Scalar(*x)) {
      std::memcpy(&bits, x->Buffer().Data(), 4);
    } else if (x->Type() == bve::kTypeLiteral && x->DimCount() == 0 && x->Buffer().Data() != nullptr &&
               x->Buffer().ElemSize() == 8 && x->Buffer().Count() != 0) {
      uint64_t w;
      std::memcpy(&w, x->Buffer().Data(), 8);
      bits = uint32_t(w);
    } else {
      return 0;
    }
    std::memcpy(v->Elements(), &bits, 4);
    return Stored(env, g, pos, *v);
  }
  // RunStore's float way (its target is no 32-bit integer scalar), on the
  // cells RunStore found there.
  [[gnu::noinline]] static uint32_t StoreFloat(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                               uint32_t pos) {
    const BVE_CellStack& stack = env.state->stack;
    const BVE_Cell value = stack.Get(0);
    const BVE_Cell target = stack.Get(1);
    BVE_Var* v = target.var;
    if (!FloatElement(target, true) || !FloatElement(value, false) || env.engine->IsProtected(v)) return 0;
    std::memcpy(v->Elements() + size_t(target.index) * 4,
                value.var->Buffer().Data() + size_t(value.index) * 4, 4);
    return Stored(env, g, pos, *v);
  }
  // The end of a store into `v`: the variable assigned, the value and (when
  // the assignment drops it) the target dropped, the position after it.
  [[gnu::always_inline]] static uint32_t Stored(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                uint32_t pos, BVE_Var& v) {
    v.AddFlags(bve::kVarAssigned);
    env.state->stack.Drop(g.popTarget ? 2 : 1);
    env.engine->m_execPos = int32_t(pos);
    env.state->position = pos + 1;
    return 1;
  }
  // A cell of one element of a float variable that is there, as the
  // assignment finds it: a scalar, or an element of a one-dimensional array
  // (`inBounds`: inside its declared size).
  static bool FloatElement(const BVE_Cell& c, bool inBounds) {
    const BVE_Var* v = c.var;
    if ((v->Type() & ~bve::kFlagArray) != bve::kTypeFloat || c.depth != v->DimCount() || v->DimCount() > 1)
      return false;
    const BVE_ElemBuffer& b = v->Buffer();
    if (b.Data() == nullptr || b.ElemSize() != 4 || c.index >= b.Count()) return false;
    return !inBounds || c.index < (v->DimCount() ? v->Dim(0) : 1u);
  }
  // A 32-bit integer scalar held in the variable itself, as the assignment
  // finds it.
  static bool IsInt32Scalar(const BVE_Var& v) {
    const uint32_t t = v.Type();
    const BVE_ElemBuffer& b = v.Buffer();
    return (t == bve::kTypeS32 || t == bve::kTypeU32) && v.DimCount() == 0 && b.Data() != nullptr &&
           b.ElemSize() == 4 && b.Count() != 0;
  }

  // Reads an operand as Kind<T>::Read reads the cell of the whole variable,
  // the 32-bit variables and the 64-bit literals in place. False when the
  // read would report a runtime error (no value) or the variable has
  // dimensions.
  // `int32` tells whether the variable was a 32-bit integer scalar of one
  // element.
  template <class T>
  [[gnu::always_inline]] static bool Read(const BVE_Var& v, T& out, bool& int32) {
    if (ReadQuick(v, out, int32)) [[likely]]
      return true;
    int32 = false;
    if (!(v.Flags() & bve::kVarHasValue) || v.DimCount() != 0) return false;
    out = bve::ops::Kind<T>::Read(BVE_Cell(0, 0, const_cast<BVE_Var*>(&v)));
    return true;
  }

  // The shapes of nearly every run, read without any call: a 32-bit integer
  // scalar of one element or a 64-bit literal. False for anything else.
  template <class T>
  [[gnu::always_inline]] static bool ReadQuick(const BVE_Var& v, T& out, bool& int32) {
    const uint64_t shape = v.Shape();
    const BVE_ElemBuffer& buf = v.Buffer();
    if (shape == kS32Value) {
      int32 = true;
      int32_t x;
      std::memcpy(&x, buf.Data(), 4);
      out = T(int64_t(x));
      return true;
    }
    if (shape == kLiteralValue) {
      int32 = false;
      int64_t x;
      std::memcpy(&x, buf.Data(), 8);
      out = T(x);
      return true;
    }
    if (shape == kU32Value) {
      int32 = true;
      uint32_t x;
      std::memcpy(&x, buf.Data(), 4);
      out = T(uint64_t(x));
      return true;
    }
    return false;
  }

  // A 32-bit integer scalar of one element held in the variable itself.
  // (The type and the dimensions are told by one test.)
  static bool IsInt32One(const BVE_Var& v) { return IsInt32Value(v.Shape() | BVE_Var::kShapeValue); }
  // A temporary the group may make its 32-bit integer result in: one that
  // holds a 32-bit integer or float scalar (made again in place, as the
  // operator's own push does).
  static bool IsScalar32Temp(const BVE_Var& v) { return v.IsScalar32(); }

  // The variable an operand designates now, or null.
  [[gnu::always_inline]] static BVE_Var* Resolve(const BVE_FusedEnv& env, BVE_FusedOperand::Kind kind,
                                                 const BVE_FusedOperand& o) {
    switch (kind) {
      case BVE_FusedOperand::kGlobal: return o.index < env.globalCount ? env.globals[o.index].ptr : nullptr;
      case BVE_FusedOperand::kLocal: return o.index < env.localCount ? env.locals[o.index].ptr : nullptr;
      case BVE_FusedOperand::kParam: return o.index < env.argCount ? Whole(env.args[o.index]) : nullptr;
      case BVE_FusedOperand::kTop: {
        const BVE_CellStack& s = env.state->stack;
        return s.Count() != 0 ? Whole(s.Top()) : nullptr;
      }
      case BVE_FusedOperand::kDirect: break;
      case BVE_FusedOperand::kValue: return nullptr;
    }
    return o.var;
  }
  // An operand's value, its variable (null for a constant read when the
  // group was built) and its flags: the shapes ReadQuick reads (kQuick) or
  // those Read reads. False when the variable is missing or of another shape.
  template <class T, bool kQuick>
  [[gnu::always_inline]] static bool Fetch(const BVE_FusedEnv& env, BVE_FusedOperand::Kind kind,
                                           const BVE_FusedOperand& o, BVE_Var*& var, uint32_t& flags, T& out,
                                           bool& int32) {
    if (kind == BVE_FusedOperand::kValue) {
      var = nullptr;
      flags = bve::kVarConst;
      int32 = false;
      out = T(o.value);
      return true;
    }
    var = Resolve(env, kind, o);
    if (!var) [[unlikely]]
      return false;
    flags = var->Flags();
    if constexpr (kQuick)
      return ReadQuick<T>(*var, out, int32);
    else
      return Read<T>(*var, out, int32);
  }
  // The variable of a cell that designates all of it, or null.
  static BVE_Var* Whole(const BVE_Cell& c) { return c.depth == 0 && c.index == 0 ? c.var : nullptr; }

  // The type code an operator of result `R` gives its temporary.
  template <class R>
  static constexpr uint32_t kResultType = std::is_same_v<R, int64_t> ? bve::kTypeS32 : bve::kTypeU32;
  // The bits of such a temporary as its GetUnsigned reads them back.
  template <class R>
  static uint64_t ReadBack(uint32_t bits) {
    return std::is_same_v<R, int64_t> ? uint64_t(int64_t(int32_t(bits))) : uint64_t(bits);
  }

  // A 32-bit result in the temporary `t` of `slot`, as an operator leaves it.
  // (The temporary holds a 32-bit scalar already: see IsScalar32Temp. Its
  // flags include env.tempFlags, which tell of a value.)
  [[gnu::always_inline]] static void SetTemp32(BVE_Var& t, uint32_t slot, uint32_t type, uint32_t bits,
                                               uint32_t flags) {
    t.Remake4Valued(type, slot, flags, bits);
  }

  // Whether the conditional jump of group `g`, to `jumpTo` (its target), is
  // taken on the operation's result `value` as its temporary reads back.
  [[gnu::always_inline]] static bool JumpTaken(const BVE_FusedGroup& g, int32_t jumpTo, uint64_t value) {
    return jumpTo != -1 && (value == uint64_t(uint32_t(g.jump->Constant()))) == g.jump->OnEqual();
  }

  // The end of the conditional jump group `g`, entered at `at` after
  // `before` steps of another group, once its comparison left `bits` in its
  // temporary `t`: the jump taken (the steps after it not run), or the
  // result left on the stack unless a Pop follows, and the step after the
  // group followed. Answers the steps that ran.
  // `kPlain`: the group's jump is a plain test (see IsPlainTest).
  template <class R, bool kLands, bool kPlain = false>
  [[gnu::always_inline]] static uint32_t EndJump(const BVE_FusedEnv& env, const BVE_FusedGroup& g, BVE_Var& t,
                                                 uint32_t at, uint32_t before, uint32_t bits) {
    BVE_VarBlock* st = env.state;
    const uint32_t steps = g.length;
    const uint32_t last = at + steps - 1;
    const int32_t jumpTo = g.jump->Target();
    const uint64_t value = ReadBack<R>(bits);
    if constexpr (kPlain) {
      // Taken, the jump passes over the Pop. (Its target lies inside the
      // list: the group was built so.)
      if ((value == uint64_t(uint32_t(g.jump->Constant()))) == g.jump->OnEqual()) {
        env.engine->m_execPos = int32_t(last - 1);
        st->position = uint32_t(jumpTo);
        return before + steps - 1;
      }
      env.engine->m_execPos = int32_t(last);
      st->position = at + steps;
      return before + steps;
    }
    st->position = at + steps;
    if constexpr (kLands) {
      const bool taken = JumpTaken(g, jumpTo, value);
      if (!taken) st->stack.PushInRoom(BVE_Cell(0, 0, &t));
      return before + EndOnGoto(env, g, at, taken);
    }
    const uint32_t after = uint32_t(g.popAfter) + uint32_t(g.after != nullptr);
    if (JumpTaken(g, jumpTo, value)) {
      env.engine->m_execPos = int32_t(last - after);
      JumpTo(st, uint32_t(jumpTo));
      return before + steps - after;
    }
    if (!g.popAfter) st->stack.PushInRoom(BVE_Cell(0, 0, &t));
    env.engine->m_execPos = int32_t(last);
    if (g.afterJumps) {
      const int32_t to = static_cast<const BVE_Instr_Goto*>(g.after)->Target();
      if (to != -1) JumpTo(st, uint32_t(to));
    }
    return before + steps;
  }

  // The end of a conditional jump group whose jump lands on a Goto (see
  // BVE_FusedGroup::landsOnGoto), entered at `at`, once its result is on the
  // stack when the jump is not `taken`: the jump and the Goto it lands on.
  // While any instruction has break flags the run stops before that Goto,
  // which the run loop then looks at on its own. Answers the group's steps
  // that ran.
  static uint32_t EndOnGoto(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t at, bool taken) {
    BVE_VarBlock* st = env.state;
    // The GotoCond is the group's step before the last.
    const uint32_t own = g.length - 1u;
    env.engine->m_execPos = int32_t(at + own - 1);
    if (!taken) {
      st->position = at + own;
      return own;
    }
    JumpTo(st, uint32_t(g.jump->Target()));
    if (BVE_BreakFlags::AnySet()) [[unlikely]]
      return own;
    // (The Goto lies inside the list: the group was built so.)
    const uint32_t landed = st->position;
    env.engine->m_execPos = int32_t(landed);
    const int32_t to = static_cast<const BVE_Instr_Goto*>(g.after)->Target();
    // (A Goto of no target goes on after itself.)
    if (to != -1)
      JumpTo(st, uint32_t(to));
    else
      st->position = landed + 1;
    return own + 1;
  }

  // The group once its operands are read: everything is checked before
  // anything changes; on any doubt the instructions run one by one and
  // report what they report. `kInRoom`: the stack was found to have room for
  // what the group pushes.
  template <BVE_FusedGroup::Kind K, class Op, class R, class A, class B, bool kInRoom>
  [[gnu::always_inline]] static uint32_t Commit(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos,
                                            BVE_Var* a, uint32_t constFlag, A x, B y, bool aInt32) {
    BVE_VarBlock* st = env.state;
    BVE_Var& t = env.temps[g.slot];
    if (!IsScalar32Temp(t)) [[unlikely]]
      return 0;
    BVE_Var* target = nullptr;
    if constexpr (K == BVE_FusedGroup::kAssignOp) {
      // "x = x op y": the target is the left operand, whose shape is known.
      if (g.targetIsLeft && aInt32) {
        target = a;
      } else {
        target = Resolve(env, g.targetKind, g.target);
        if (!target || !IsInt32One(*target)) [[unlikely]]
          return 0;
      }
      if (target->Port() != -1) [[unlikely]]
        return 0;
    }
    // The operator exactly as its instruction computes it, reading the
    // operands as the cells the pushes would have made.
    if constexpr (bve::ops::Divides<Op>) {
      if (Op::ZeroDivisor(y)) return 0;
    }
    const uint32_t bits = uint32_t(uint64_t(Op::template Apply<R, A, B>(x, y)));

    SetTemp32(t, g.slot, kResultType<R>, bits, constFlag | env.tempFlags);
    // The steps of the group and the position of its last one: a Goto
    // after the group is the last, then a trailing Pop, then the form's own
    // last instruction.
    // (An operation's own steps are its three, whatever group follows.)
    const uint32_t steps = K == BVE_FusedGroup::kOperation ? 3u : g.length;
    const uint32_t last = pos + steps - 1;
    const uint32_t goesTo = K != BVE_FusedGroup::kOperation && g.afterJumps
                                ? uint32_t(static_cast<const BVE_Instr_Goto*>(g.after)->Target())
                                : uint32_t(-1);
    st->position = pos + steps;

    auto push = [st](BVE_Var* v) {
      if constexpr (kInRoom)
        st->stack.PushInRoom(BVE_Cell(0, 0, v));
      else
        st->stack.Push(BVE_Cell(0, 0, v));
    };
    if constexpr (K == BVE_FusedGroup::kAssignOp) {
      // Both conversions of the assignment keep the low 32 bits.
      std::memcpy(target->Elements(), &bits, 4);
      target->AddFlags(bve::kVarAssigned);
      if (!g.popTarget)
        push(target);
      else if (g.dropsBelow)
        st->stack.Drop(st->stack.Count() != 0);
      env.engine->m_execPos = int32_t(last);
      // (A Goto of no target goes on after itself.)
      if (goesTo != uint32_t(-1)) JumpTo(st, goesTo);
      return steps;
    } else if constexpr (K == BVE_FusedGroup::kOperation) {
      push(&t);
      env.engine->m_execPos = int32_t(last);
      return steps;
    } else {
      // The operator popped the cell its left operand was read from.
      if (g.leftKind == BVE_FusedOperand::kTop) st->stack.Drop(1);
      const int32_t jumpTo = g.jump->Target();
      const uint64_t value = ReadBack<R>(bits);
      if (g.landsOnGoto) {
        const bool taken = JumpTaken(g, jumpTo, value);
        if (!taken) push(&t);
        return EndOnGoto(env, g, pos, taken);
      }
      // The steps after the GotoCond: its Pop and the step after the group.
      const uint32_t after = uint32_t(g.popAfter) + uint32_t(g.after != nullptr);
      if (JumpTaken(g, jumpTo, value)) {
        env.engine->m_execPos = int32_t(last - after);
        JumpTo(st, uint32_t(jumpTo));
        return steps - after;
      }
      // The Pop drops the result at once.
      if (!g.popAfter) push(&t);
      env.engine->m_execPos = int32_t(last);
      if (goesTo != uint32_t(-1)) JumpTo(st, goesTo);
      return steps;
    }
  }

  // The group on the shapes of nearly every run (see ReadQuick), with room
  // on the stack: nothing on this path calls, so that it needs no frame of
  // its own. Any other shape goes to General, which reads every shape the
  // operator reads; nothing has changed when it is handed over.
  template <BVE_FusedGroup::Kind K, class Op, class R, class A, class B>
  static uint32_t Run(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    BVE_Var *a, *b;
    uint32_t fa, fb;
    A x;
    B y;
    bool aInt32, bInt32;
    if (!Fetch<A, true>(env, g.leftKind, g.left, a, fa, x, aInt32) ||
        !Fetch<B, true>(env, g.rightKind, g.right, b, fb, y, bInt32) || g.slot >= env.tempCount ||
        !env.state->stack.HasRoom()) [[unlikely]]
      return General<K, Op, R, A, B>(env, g, pos);
    return Commit<K, Op, R, A, B, true>(env, g, pos, a, fa & fb & bve::kVarConst, x, y, aInt32);
  }

  // How a quick assignment's group ends, as its build found it: kAnyEnd as
  // its flags tell; kPlainEnd: it drops its target and nothing else, and no
  // Goto follows it (see IsPlainStatement); kGotoEnd: the same but for a
  // Goto after it whose target lies inside the list (see IsPlainGoto), the
  // last statement of a loop's body; kKeepEnd: it leaves its target on the
  // stack and no Goto follows it (see KeepsTarget); kKeepGotoEnd: the same
  // but for a Goto after it as kGotoEnd has, a counted loop's step of its
  // counter before the jump back to the test on it; kDropEnd and
  // kDropGotoEnd: as kPlainEnd and kGotoEnd, but for the trailing Pop that
  // drops the cell below the target, if any (see DropsBelow), a statement
  // before a group icon's closing Pop. Neither plain end pushes anything, nor
  // does either dropping end, so that they need no room on the stack.
  enum End : uint8_t { kAnyEnd, kPlainEnd, kGotoEnd, kKeepEnd, kKeepGotoEnd, kDropEnd, kDropGotoEnd };
  static constexpr size_t kEnds = size_t(kDropGotoEnd) + 1;
  // Whether a quick assignment of that end needs room for a cell.
  static constexpr bool Pushes(End end) { return end == kAnyEnd || end == kKeepEnd || end == kKeepGotoEnd; }

  // "x = x op y" on a global x of the innermost scope and a constant y or
  // (`kRightGlobal`) another global of that scope of the shapes ReadQuick
  // reads, the usual statements (the group's operands are of these kinds),
  // with x a 32-bit integer and room on the stack: the operands read, the
  // temporary made and the target written as Commit does it. Any other
  // shape goes to Run (which reads every shape or hands over); nothing has
  // changed when it is handed over.
  // `kEnd`: how the group ends (see End).
  template <class Op, class R, class A, class B, bool kRightGlobal = false, End kEnd = kAnyEnd>
  static uint32_t RunAssign(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    if (g.left.index >= env.globalCount || g.slot >= env.tempCount ||
        (Pushes(kEnd) && !env.state->stack.HasRoom())) [[unlikely]]
      return RunAssignOther<Op, R, A, B>(env, g, pos);
    BVE_Var* a = env.globals[g.left.index].ptr;
    if (!a) [[unlikely]]
      return RunAssignOther<Op, R, A, B>(env, g, pos);
    const uint64_t shape = a->Shape();
    // (The target is the left operand: a 32-bit integer scalar of one
    // element, as Commit takes it, outside any port.)
    if (!IsInt32Value(shape)) [[unlikely]]
      return RunAssignOther<Op, R, A, B>(env, g, pos);
    // (Read at once, so that the shape is needed no longer.)
    uint32_t raw;
    std::memcpy(&raw, a->Buffer().Data(), 4);
    const A x = shape == kS32Value ? A(int64_t(int32_t(raw))) : A(uint64_t(raw));
    BVE_Var& t = env.temps[g.slot];
    if (a->Port() != -1 || !IsScalar32Temp(t)) [[unlikely]]
      return RunAssignOther<Op, R, A, B>(env, g, pos);
    const uint32_t flags = a->Flags();
    B y;
    // (A constant's flags are kVarConst.)
    uint32_t constFlag = flags & bve::kVarConst;
    if constexpr (kRightGlobal) {
      const BVE_Var* b = g.right.index < env.globalCount ? env.globals[g.right.index].ptr : nullptr;
      bool bInt32;
      if (!b || !ReadQuick<B>(*b, y, bInt32)) [[unlikely]]
        return RunAssignOther<Op, R, A, B>(env, g, pos);
      constFlag &= b->Flags();
    } else {
      y = B(g.right.value);
    }
    if constexpr (bve::ops::Divides<Op>) {
      if (Op::ZeroDivisor(y)) return 0;
    }
    const uint32_t bits = uint32_t(uint64_t(Op::template Apply<R, A, B>(x, y)));
    SetTemp32(t, g.slot, kResultType<R>, bits, constFlag | env.tempFlags);
    // (Making the temporary leaves the target's store where it is.)
    return Assign32<true, kEnd>(env, g, pos, *a, a->Elements(), bits);
  }
  // The end of a quick "x = ... op ..." group, as Commit ends it: the 32-bit
  // result written to the target's `elements` (both conversions of the
  // assignment keep the low 32 bits), the target pushed or the cell below
  // dropped, the last position and the Goto after the group. Returns the
  // group's steps.
  // `kValued`: the target was found to hold a value; `kEnd`: how the group
  // ends (see End).
  template <bool kValued, End kEnd>
  [[gnu::always_inline]] static uint32_t Assign32(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos,
                                                  BVE_Var& target, uint8_t* elements, uint32_t bits) {
    BVE_VarBlock* const st = env.state;
    const uint32_t steps = g.length;
    std::memcpy(elements, &bits, 4);
    // (A target that held a value has a shape word that tells of one.)
    if constexpr (kValued)
      target.AddFlagsToValued(bve::kVarAssigned);
    else
      target.AddFlags(bve::kVarAssigned);
    env.engine->m_execPos = int32_t(pos + steps - 1);
    if constexpr (kEnd == kPlainEnd || kEnd == kDropEnd) {
      if (kEnd == kDropEnd) st->stack.Drop(st->stack.Count() != 0);
      st->position = pos + steps;
      return steps;
    } else if constexpr (kEnd == kGotoEnd || kEnd == kDropGotoEnd) {
      if (kEnd == kDropGotoEnd) st->stack.Drop(st->stack.Count() != 0);
      // (The Goto's target lies inside the list: the group was built so.)
      st->position = uint32_t(static_cast<const BVE_Instr_Goto*>(g.after)->Target());
      return steps;
    } else if constexpr (kEnd == kKeepEnd || kEnd == kKeepGotoEnd) {
      // (The Goto's target lies inside the list: the group was built so.)
      st->position = kEnd == kKeepEnd ? pos + steps
                                      : uint32_t(static_cast<const BVE_Instr_Goto*>(g.after)->Target());
      st->stack.PushInRoom(BVE_Cell(0, 0, &target));
      return steps;
    }
    st->position = pos + steps;
    if (!g.popTarget)
      st->stack.PushInRoom(BVE_Cell(0, 0, &target));
    else if (g.dropsBelow)
      st->stack.Drop(st->stack.Count() != 0);
    if (g.afterJumps) {
      // (A Goto of no target goes on after itself.)
      const int32_t to = static_cast<const BVE_Instr_Goto*>(g.after)->Target();
      if (to != -1) JumpTo(st, uint32_t(to));
    }
    return steps;
  }
  // A variable of the innermost scope or of the top frame (a local, or a
  // parameter whose cell designates all of its variable), or null.
  [[gnu::always_inline]] static BVE_Var* ScopeVar(const BVE_FusedEnv& env, BVE_FusedOperand::Kind kind,
                                                  const BVE_FusedOperand& o) {
    if (kind == BVE_FusedOperand::kLocal) return o.index < env.localCount ? env.locals[o.index].ptr : nullptr;
    if (kind == BVE_FusedOperand::kParam) return o.index < env.argCount ? Whole(env.args[o.index]) : nullptr;
    return o.index < env.globalCount ? env.globals[o.index].ptr : nullptr;
  }

  // "target = left op right" on variables of the top frame or of the
  // innermost scope (see ScopeVar; the right operand may be a constant), the
  // usual statements of a macro on its parameters and locals: the operands
  // 32-bit integers (see ReadInt32), the target a 32-bit integer scalar of one
  // element outside any port and room on the stack, then exactly what
  // Commit does. Any other shape goes to Run (which reads every shape or
  // hands over); nothing has changed when it is handed over.
  // `kEnd` as for RunAssign.
  template <class Op, class R, class A, class B, BVE_FusedOperand::Kind kLeft, bool kRightValue,
            End kEnd = kAnyEnd>
  static uint32_t RunAssignScope(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    const BVE_Var* a = KindVar<kLeft>(env, g.left);
    A x;
    if (!a || !ReadInt32<A>(*a, x) || g.slot >= env.tempCount ||
        (Pushes(kEnd) && !env.state->stack.HasRoom())) [[unlikely]]
      return RunAssignOther<Op, R, A, B>(env, g, pos);
    B y;
    // (A constant's flags are kVarConst.)
    uint32_t constFlag = a->Flags() & bve::kVarConst;
    if constexpr (kRightValue) {
      y = B(g.right.value);
    } else {
      const BVE_Var* b = ScopeVar(env, g.rightKind, g.right);
      if (!b || !ReadInt32<B>(*b, y)) [[unlikely]]
        return RunAssignOther<Op, R, A, B>(env, g, pos);
      constFlag &= b->Flags();
    }
    // (The left operand was found a 32-bit integer scalar of one element.)
    BVE_Var* target = const_cast<BVE_Var*>(a);
    if (!g.targetIsLeft) {
      target = ScopeVar(env, g.targetKind, g.target);
      if (!target || !IsInt32One(*target)) [[unlikely]]
        return RunAssignOther<Op, R, A, B>(env, g, pos);
    }
    BVE_Var& t = env.temps[g.slot];
    if (target->Port() != -1 || !IsScalar32Temp(t)) [[unlikely]]
      return RunAssignOther<Op, R, A, B>(env, g, pos);
    if constexpr (bve::ops::Divides<Op>) {
      if (Op::ZeroDivisor(y)) return 0;
    }
    const uint32_t bits = uint32_t(uint64_t(Op::template Apply<R, A, B>(x, y)));
    SetTemp32(t, g.slot, kResultType<R>, bits, constFlag | env.tempFlags);
    // (Making the temporary leaves the target's store where it is.)
    return Assign32<false, kEnd>(env, g, pos, *target, target->Elements(), bits);
  }
  template <class Op, class R, class A, class B>
  [[gnu::noinline]] static uint32_t RunAssignOther(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                   uint32_t pos) {
    return Run<BVE_FusedGroup::kAssignOp, Op, R, A, B>(env, g, pos);
  }

  // A 32-bit integer scalar of one element that has a value, read as the
  // operators read it (see ReadQuick). False for any other shape.
  template <class T>
  [[gnu::always_inline]] static bool ReadInt32(const BVE_Var& v, T& out) {
    const uint64_t shape = v.Shape();
    if (shape == kS32Value) [[likely]] {
      int32_t x;
      std::memcpy(&x, v.Buffer().Data(), 4);
      out = T(int64_t(x));
      return true;
    }
    if (shape != kU32Value) [[unlikely]]
      return false;
    uint32_t x;
    std::memcpy(&x, v.Buffer().Data(), 4);
    out = T(uint64_t(x));
    return true;
  }
  // The variable of an operand of kind `kKind`: a variable of the innermost
  // scope or of the top frame (see ScopeVar), or the top cell's. Null when
  // there is none.
  template <BVE_FusedOperand::Kind kKind>
  [[gnu::always_inline]] static const BVE_Var* KindVar(const BVE_FusedEnv& env, const BVE_FusedOperand& o) {
    if constexpr (kKind == BVE_FusedOperand::kGlobal)
      return o.index < env.globalCount ? env.globals[o.index].ptr : nullptr;
    else if constexpr (kKind == BVE_FusedOperand::kLocal)
      return o.index < env.localCount ? env.locals[o.index].ptr : nullptr;
    else if constexpr (kKind == BVE_FusedOperand::kParam)
      return o.index < env.argCount ? Whole(env.args[o.index]) : nullptr;
    else {
      static_assert(kKind == BVE_FusedOperand::kTop);
      const BVE_CellStack& s = env.state->stack;
      return s.Count() != 0 ? Whole(s.Top()) : nullptr;
    }
  }

  // The kind of left operand that stands for "a variable of the innermost
  // scope or the top frame or the top cell, with a right operand that is
  // such a variable" in the runners below (a push of a variable of its own
  // is never one of their operands).
  static constexpr BVE_FusedOperand::Kind kAnyVars = BVE_FusedOperand::kDirect;

  // The operands of a group whose left operand is of kind `kLeft` (see
  // KindVar) and whose right operand is a constant (`y` then left to the
  // caller), or (`kLeft` kAnyVars) whose operands are both variables (the
  // left one possibly the top cell), 32-bit integers read as ReadInt32 reads
  // them, with their constant flag; and the temporary of the group's
  // operator, which must be one it makes its result in. False, with nothing
  // changed, for anything else.
  template <class A, class B, BVE_FusedOperand::Kind kLeft>
  [[gnu::always_inline]] static bool QuickOperands(const BVE_FusedEnv& env, const BVE_FusedGroup& g, A& x, B& y,
                                                   uint32_t& constFlag, BVE_Var*& temp) {
    const BVE_Var* a;
    if constexpr (kLeft == kAnyVars)
      a = g.leftKind == BVE_FusedOperand::kTop ? KindVar<BVE_FusedOperand::kTop>(env, g.left)
                                                : ScopeVar(env, g.leftKind, g.left);
    else
      a = KindVar<kLeft>(env, g.left);
    if (!a || !ReadInt32<A>(*a, x) || g.slot >= env.tempCount) [[unlikely]]
      return false;
    // (A constant's flags are kVarConst.)
    constFlag = a->Flags() & bve::kVarConst;
    if constexpr (kLeft == kAnyVars) {
      const BVE_Var* b = ScopeVar(env, g.rightKind, g.right);
      if (!b || !ReadInt32<B>(*b, y)) [[unlikely]]
        return false;
      constFlag &= b->Flags();
    } else {
      // (Read once everything is checked.)
      (void)y;
    }
    temp = &env.temps[g.slot];
    return IsScalar32Temp(*temp);
  }
  // Which of the quick runners below takes a group of these operand kinds:
  // 0 to 2 for a left operand of the innermost scope or the top frame
  // (kGlobal, kLocal, kParam) and a constant, 3 for the top cell (a
  // conditional jump's, `topLeft`) and a constant, 4 for two variables;
  // -1: none.
  static int32_t QuickKinds(BVE_FusedOperand::Kind left, BVE_FusedOperand::Kind right, bool topLeft) {
    static_assert(BVE_FusedOperand::kGlobal == 0 && BVE_FusedOperand::kLocal == 1 &&
                  BVE_FusedOperand::kParam == 2);
    const auto scoped = [](BVE_FusedOperand::Kind k) {
      return k == BVE_FusedOperand::kGlobal || k == BVE_FusedOperand::kLocal || k == BVE_FusedOperand::kParam;
    };
    const bool top = topLeft && left == BVE_FusedOperand::kTop;
    if (!scoped(left) && !top) return -1;
    if (right == BVE_FusedOperand::kValue) return top ? 3 : int32_t(left);
    return scoped(right) ? 4 : -1;
  }

  // A conditional jump on "left op right", the usual decision and loop test
  // on a macro's parameters and locals or on globals (see QuickOperands for
  // the operands `kLeft` takes), done as RunCompareJump does it. Any
  // other shape goes to Run (which reads every shape or hands over) with
  // nothing changed.
  // `kPlain`: the group is a plain test (see IsPlainTest).
  template <class Op, class R, class A, class B, BVE_FusedOperand::Kind kLeft, bool kPlain = false>
  static uint32_t RunTest(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    return Test<Op, R, A, B, kLeft, kPlain>(env, g, pos);
  }
  // RunThenNext for a first group that is a plain test (see RunTest), which
  // runs here in line.
  template <class Op, class R, class A, class B, BVE_FusedOperand::Kind kLeft>
  static uint32_t RunTestThenNext(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    const BVE_FusedGroup& first = (&g)[1];
    const uint32_t ran = Test<Op, R, A, B, kLeft, true>(env, first, pos);
    if (ran != first.length || env.state->position != pos + ran) return ran;
    const BVE_FusedGroup& second = (&g)[2];
    return ran + second.run(env, second, pos + ran);
  }
  // RunTest's work, in line.
  template <class Op, class R, class A, class B, BVE_FusedOperand::Kind kLeft, bool kPlain>
  [[gnu::always_inline]] static uint32_t Test(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    A x;
    uint32_t constFlag;
    BVE_Var* t;
    B y;
    if (!QuickOperands<A, B, kLeft>(env, g, x, y, constFlag, t) ||
        (!kPlain && !g.popAfter && !env.state->stack.HasRoom())) [[unlikely]]
      return TestOther<Op, R, A, B>(env, g, pos);
    if constexpr (kLeft != kAnyVars) y = B(g.right.value);
    if constexpr (bve::ops::Divides<Op>) {
      if (Op::ZeroDivisor(y)) return 0;
    }
    const uint32_t bits = uint32_t(uint64_t(Op::template Apply<R, A, B>(x, y)));
    SetTemp32(*t, g.slot, kResultType<R>, bits, constFlag | env.tempFlags);
    // The operator popped the cell its left operand was read from.
    if (kLeft == BVE_FusedOperand::kTop || (kLeft == kAnyVars && g.leftKind == BVE_FusedOperand::kTop))
      env.state->stack.Drop(1);
    if constexpr (kPlain) {
      return EndJump<R, false, true>(env, g, *t, pos, 0, bits);
    } else {
      if (g.landsOnGoto) [[unlikely]]
        return EndJump<R, true>(env, g, *t, pos, 0, bits);
      return EndJump<R, false>(env, g, *t, pos, 0, bits);
    }
  }
  template <class Op, class R, class A, class B>
  [[gnu::noinline]] static uint32_t TestOther(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                              uint32_t pos) {
    return Run<BVE_FusedGroup::kCompareJump, Op, R, A, B>(env, g, pos);
  }

  // "left op right" whose result is pushed (a call's argument, a value a
  // statement goes on with), on a macro's parameters and locals or on
  // globals (see QuickOperands for the operands `kLeft` takes), done as
  // Commit does it. Any other shape goes to Run (which reads every shape or
  // hands over) with nothing changed.
  template <class Op, class R, class A, class B, BVE_FusedOperand::Kind kLeft>
  static uint32_t RunValue(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    A x;
    uint32_t constFlag;
    BVE_Var* t;
    BVE_VarBlock* st = env.state;
    B y;
    if (!QuickOperands<A, B, kLeft>(env, g, x, y, constFlag, t) || !st->stack.HasRoom()) [[unlikely]]
      return ValueOther<Op, R, A, B>(env, g, pos);
    if constexpr (kLeft != kAnyVars) y = B(g.right.value);
    if constexpr (bve::ops::Divides<Op>) {
      if (Op::ZeroDivisor(y)) return 0;
    }
    const uint32_t bits = uint32_t(uint64_t(Op::template Apply<R, A, B>(x, y)));
    SetTemp32(*t, g.slot, kResultType<R>, bits, constFlag | env.tempFlags);
    st->position = pos + 3;
    st->stack.PushInRoom(BVE_Cell(0, 0, t));
    env.engine->m_execPos = int32_t(pos + 2);
    return 3;
  }
  template <class Op, class R, class A, class B>
  [[gnu::noinline]] static uint32_t ValueOther(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                               uint32_t pos) {
    return Run<BVE_FusedGroup::kOperation, Op, R, A, B>(env, g, pos);
  }

  // A conditional jump on "left op constant", the usual decision and loop
  // test: the left operand a variable or the top cell (a global of the
  // innermost scope taken first), of the shapes ReadQuick reads. Any other
  // shape goes to Run (which reads every shape or hands over). `kLands`: the
  // group's jump lands on a Goto it takes in (BVE_FusedGroup::landsOnGoto).
  template <class Op, class R, class A, class B, bool kLands>
  static uint32_t RunCompareJump(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    BVE_VarBlock* st = env.state;
    const BVE_Var* a = g.leftKind == BVE_FusedOperand::kGlobal && g.left.index < env.globalCount
                           ? env.globals[g.left.index].ptr
                           : Resolve(env, g.leftKind, g.left);
    A x;
    bool aInt32;
    if (!a || g.rightKind != BVE_FusedOperand::kValue || !ReadQuick<A>(*a, x, aInt32) || g.slot >= env.tempCount ||
        !IsScalar32Temp(env.temps[g.slot]) || (!g.popAfter && !st->stack.HasRoom())) [[unlikely]]
      return Run<BVE_FusedGroup::kCompareJump, Op, R, A, B>(env, g, pos);
    const B y = B(g.right.value);
    if constexpr (bve::ops::Divides<Op>) {
      if (Op::ZeroDivisor(y)) return 0;
    }
    const uint32_t bits = uint32_t(uint64_t(Op::template Apply<R, A, B>(x, y)));
    BVE_Var& t = env.temps[g.slot];
    // (A constant's flags are kVarConst.)
    SetTemp32(t, g.slot, kResultType<R>, bits, (a->Flags() & bve::kVarConst) | env.tempFlags);
    // The operator popped the cell its left operand was read from.
    if (g.leftKind == BVE_FusedOperand::kTop) st->stack.Drop(1);
    return EndJump<R, kLands>(env, g, t, pos, 0, bits);
  }

  // An operation that goes on into the conditional jump on its result (the
  // next group): the steps of both, or the operation's alone when the jump's
  // group hands over (the run loop then runs it one step at a time).
  // On the shapes ReadQuick reads, the operation's result goes straight to
  // the jump's test (see TestOnResult), never through the stack.
  template <class Op, class R, class A, class B>
  static uint32_t RunOperationThenJump(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    {
      BVE_Var *a, *b;
      uint32_t fa, fb;
      A x;
      B y;
      bool aInt32, bInt32;
      if (Fetch<A, true>(env, g.leftKind, g.left, a, fa, x, aInt32) &&
          Fetch<B, true>(env, g.rightKind, g.right, b, fb, y, bInt32) && g.slot < env.tempCount &&
          IsScalar32Temp(env.temps[g.slot])) [[likely]] {
        bool zero = false;
        if constexpr (bve::ops::Divides<Op>) zero = Op::ZeroDivisor(y);
        if (!zero) {
          const uint32_t bits = uint32_t(uint64_t(Op::template Apply<R, A, B>(x, y)));
          if (const uint32_t ran =
                  g.test(env, g, pos, kResultType<R>, bits, (fa & fb & bve::kVarConst) | env.tempFlags))
            return ran;
        }
      }
    }
    const uint32_t ran = Run<BVE_FusedGroup::kOperation, Op, R, A, B>(env, g, pos);
    if (ran == 0) [[unlikely]]
      return 0;
    const BVE_FusedGroup& jump = (&g)[1];
    return ran + jump.run(env, jump, pos + ran);
  }

  // The conditional jump of the group after `op` on the operation's result,
  // as the operator and the jump's group would run one after the other: the
  // result read back from its temporary (as the group's top operand reads
  // it), the right operand, the comparison and its temporary, the jump. On
  // any doubt nothing is changed and 0 answered (the two groups then run on
  // their own). `kLands` as for RunCompareJump.
  template <class Op, class R, class A, class B, bool kLands>
  static uint32_t TestOnResult(const BVE_FusedEnv& env, const BVE_FusedGroup& op, uint32_t pos, uint32_t type,
                               uint32_t bits, uint32_t flags) {
    const BVE_FusedGroup& g = (&op)[1];
    BVE_VarBlock* st = env.state;
    BVE_Var* b;
    uint32_t fb;
    B y;
    bool bInt32;
    if (!Fetch<B, true>(env, g.rightKind, g.right, b, fb, y, bInt32) || g.slot >= env.tempCount) [[unlikely]]
      return 0;
    BVE_Var& first = env.temps[op.slot];
    BVE_Var& t = env.temps[g.slot];
    // (The right operand is read after the operation made its temporary.)
    // (The result is read as a value only once its temporary has one.)
    if (!IsScalar32Temp(t) || b == &first || !(flags & bve::kVarHasValue) ||
        (!g.popAfter && !st->stack.HasRoom())) [[unlikely]]
      return 0;
    const A x = type == bve::kTypeS32 ? A(int64_t(int32_t(bits))) : A(uint64_t(bits));
    if constexpr (bve::ops::Divides<Op>) {
      if (Op::ZeroDivisor(y)) return 0;
    }
    const uint32_t result = uint32_t(uint64_t(Op::template Apply<R, A, B>(x, y)));

    SetTemp32(first, op.slot, type, bits, flags);
    SetTemp32(t, g.slot, kResultType<R>, result, (flags & fb & bve::kVarConst) | env.tempFlags);
    // The jump's group from its first step, as Commit leaves it.
    return EndJump<R, kLands>(env, g, t, pos + 3, 3, result);
  }

  // An operation whose result the case tests of a switch test in turn, as
  // each SwitchCase instruction does: the first that matches drops the
  // result and jumps; when none does, the Pop and the step after run as
  // after a conditional jump not taken. On the shapes ReadQuick reads the
  // result is tested as it is made, and pushed only when it stays.
  template <class Op, class R, class A, class B>
  static uint32_t RunOperationThenCases(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    BVE_Var *a, *b;
    uint32_t fa, fb;
    A x;
    B y;
    bool aInt32, bInt32;
    BVE_VarBlock* st = env.state;
    if (!Fetch<A, true>(env, g.leftKind, g.left, a, fa, x, aInt32) ||
        !Fetch<B, true>(env, g.rightKind, g.right, b, fb, y, bInt32) || g.slot >= env.tempCount ||
        !IsScalar32Temp(env.temps[g.slot]) || (!g.popAfter && !st->stack.HasRoom())) [[unlikely]]
      return CasesOneByOne<Op, R, A, B>(env, g, pos);
    if constexpr (bve::ops::Divides<Op>) {
      if (Op::ZeroDivisor(y)) return CasesOneByOne<Op, R, A, B>(env, g, pos);
    }
    const uint32_t bits = uint32_t(uint64_t(Op::template Apply<R, A, B>(x, y)));
    BVE_Var& t = env.temps[g.slot];
    SetTemp32(t, g.slot, kResultType<R>, bits, (fa & fb & bve::kVarConst) | env.tempFlags);
    return CasesOn<R>(env, g, st, pos, t, bits);
  }
  // RunOperationThenCases on operands of the kinds `kLeft` takes (see
  // QuickOperands), found without a look at their kinds. Any other shape
  // goes to RunOperationThenCases with nothing changed.
  template <class Op, class R, class A, class B, BVE_FusedOperand::Kind kLeft>
  static uint32_t RunCasesOf(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    A x;
    uint32_t constFlag;
    BVE_Var* t;
    B y;
    if (!QuickOperands<A, B, kLeft>(env, g, x, y, constFlag, t) ||
        (!g.popAfter && !env.state->stack.HasRoom())) [[unlikely]]
      return CasesOther<Op, R, A, B>(env, g, pos);
    if constexpr (kLeft != kAnyVars) y = B(g.right.value);
    if constexpr (bve::ops::Divides<Op>) {
      if (Op::ZeroDivisor(y)) return CasesOther<Op, R, A, B>(env, g, pos);
    }
    const uint32_t bits = uint32_t(uint64_t(Op::template Apply<R, A, B>(x, y)));
    SetTemp32(*t, g.slot, kResultType<R>, bits, constFlag | env.tempFlags);
    return CasesOn<R>(env, g, env.state, pos, *t, bits);
  }
  template <class Op, class R, class A, class B>
  [[gnu::noinline]] static uint32_t CasesOther(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                               uint32_t pos) {
    return RunOperationThenCases<Op, R, A, B>(env, g, pos);
  }
  // The case tests of the group `g` at `pos` of state `st` on the result
  // `bits` its operation left in its temporary `t`, as RunOperationThenCases
  // runs them.
  template <class R>
  [[gnu::always_inline]] static uint32_t CasesOn(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                 BVE_VarBlock* st, uint32_t pos, BVE_Var& t, uint32_t bits) {
    const uint64_t value = ReadBack<R>(bits);
    const uint32_t tests = g.length - 3u - uint32_t(g.popAfter) - uint32_t(g.after != nullptr);
    for (uint32_t k = 0; k < tests; ++k) {
      const auto* c = static_cast<const BVE_Instr_GotoCase*>(g.cases[k].ptr);
      const int32_t to = c->Target();
      if (to != -1 && value == uint64_t(c->Constant())) {
        env.engine->m_execPos = int32_t(pos + 3 + k);
        JumpTo(st, uint32_t(to));
        return 3 + k + 1;
      }
    }
    if (!g.popAfter) st->stack.PushInRoom(BVE_Cell(0, 0, &t));
    return LeaveGroup(env, g, st, pos);
  }

  // The same through the operation's own group, on any shape it reads (or
  // hands over).
  template <class Op, class R, class A, class B>
  [[gnu::noinline]] static uint32_t CasesOneByOne(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    if (Run<BVE_FusedGroup::kOperation, Op, R, A, B>(env, g, pos) == 0) [[unlikely]]
      return 0;
    uint32_t bits;
    std::memcpy(&bits, env.temps[g.slot].Buffer().Data(), 4);
    const uint64_t value = ReadBack<R>(bits);
    BVE_VarBlock* st = env.state;
    const uint32_t tests = g.length - 3u - uint32_t(g.popAfter) - uint32_t(g.after != nullptr);
    for (uint32_t k = 0; k < tests; ++k) {
      const auto* c = static_cast<const BVE_Instr_GotoCase*>(g.cases[k].ptr);
      const int32_t to = c->Target();
      if (to != -1 && value == uint64_t(c->Constant())) {
        st->stack.Drop(1);
        env.engine->m_execPos = int32_t(pos + 3 + k);
        JumpTo(st, uint32_t(to));
        return 3 + k + 1;
      }
    }
    if (g.popAfter) st->stack.Drop(1);
    return LeaveGroup(env, g, st, pos);
  }

  // The element of a one-dimensional array at an integer subscript that lies
  // inside it, as the Array instruction's own quick path finds it: the cell
  // of the element pushed in place of the two pushes. False, with nothing
  // changed, for anything else (the instructions then run one by one).
  static uint32_t RunElement(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    BVE_Var* v = Resolve(env, g.leftKind, g.left);
    BVE_VarBlock* st = env.state;
    if (!v || v->DimCount() != 1 || !st->stack.HasRoom()) [[unlikely]]
      return 0;
    // The subscript's low 32 bits, as the instruction reads them.
    int32_t k;
    const BVE_Var* s = g.rightKind == BVE_FusedOperand::kValue ? nullptr : Resolve(env, g.rightKind, g.right);
    if (g.rightKind == BVE_FusedOperand::kValue) {
      k = int32_t(uint32_t(g.right.value));
    } else if (!s) [[unlikely]] {
      return 0;
    } else if (IsInt32Value(s->Shape())) {
      const BVE_ElemBuffer& sb = s->Buffer();
      std::memcpy(&k, sb.Data(), 4);
    } else if (s->Shape() == kLiteralValue) {
      uint64_t x;
      std::memcpy(&x, s->Buffer().Data(), 8);
      k = int32_t(uint32_t(x));
    } else {
      return 0;
    }
    if (k < 0 || uint32_t(k) >= v->Dim(0) || env.engine->IsProtected(v)) [[unlikely]]
      return 0;
    env.engine->m_execPos = int32_t(pos + 2);
    st->position = pos + 3;
    st->stack.PushInRoom(BVE_Cell(1, uint32_t(k), v));
    return 3;
  }

  // Pushes of variables and constants (a kPushes group of N): the cells
  // their instructions push, when each names a variable that is there and
  // the stack has room for all of them; else nothing changes.
  template <uint32_t N>
  static uint32_t RunPushes(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    return Push<N>(env, g, pos, g.targetKind, g.leftKind, g.rightKind) ? N : 0;
  }
  // RunThenNext for pushes (see RunPushes), which run here in line.
  template <uint32_t N>
  static uint32_t RunPushesThenNext(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    const BVE_FusedGroup& first = (&g)[1];
    if (!Push<N>(env, first, pos, first.targetKind, first.leftKind, first.rightKind)) [[unlikely]]
      return 0;
    const BVE_FusedGroup& second = (&g)[2];
    return N + second.run(env, second, pos + N);
  }
  // RunPushes for a group whose operands are of the kinds K... (one or two;
  // see PushesRun), known when the group was built: each cell is found
  // without a look at its operand's kind.
  template <BVE_FusedOperand::Kind... K>
  static uint32_t RunPushesOf(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    constexpr uint32_t N = sizeof...(K);
    constexpr BVE_FusedOperand::Kind k[] = {K..., BVE_FusedOperand::kDirect, BVE_FusedOperand::kDirect};
    return Push<N>(env, g, pos, k[0], k[1], k[2]) ? N : 0;
  }
  // RunPushesThenNext for pushes of the kinds K... (see RunPushesOf).
  template <BVE_FusedOperand::Kind... K>
  static uint32_t RunPushesOfThenNext(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    constexpr uint32_t N = sizeof...(K);
    constexpr BVE_FusedOperand::Kind k[] = {K..., BVE_FusedOperand::kDirect, BVE_FusedOperand::kDirect};
    if (!Push<N>(env, (&g)[1], pos, k[0], k[1], k[2])) [[unlikely]]
      return 0;
    const BVE_FusedGroup& second = (&g)[2];
    return N + second.run(env, second, pos + N);
  }
  // The N pushes of group `g`, its operands of the kinds given (those past
  // the N-th unused): all the cells found first, then pushed at once.
  template <uint32_t N>
  [[gnu::always_inline]] static bool Push(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos,
                                          BVE_FusedOperand::Kind k0, BVE_FusedOperand::Kind k1,
                                          BVE_FusedOperand::Kind k2) {
    static_assert(N >= 1 && N <= 3);
    BVE_Cell cells[N];
    if (!Pushed(env, k0, g.target, cells[0])) [[unlikely]]
      return false;
    if constexpr (N >= 2) {
      if (!Pushed(env, k1, g.left, cells[1])) [[unlikely]]
        return false;
    }
    if constexpr (N >= 3) {
      if (!Pushed(env, k2, g.right, cells[2])) [[unlikely]]
        return false;
    }
    BVE_VarBlock* st = env.state;
    if (!st->stack.PushAllInRoom<N>(cells)) [[unlikely]]
      return false;
    env.engine->m_execPos = int32_t(pos + N - 1);
    st->position = pos + N;
    return true;
  }
  // The cell a push of an operand makes: a global's or local's whole
  // variable, a parameter's argument cell, a variable or constant of its
  // own. False when there is none (the instruction reports it).
  [[gnu::always_inline]] static bool Pushed(const BVE_FusedEnv& env, BVE_FusedOperand::Kind kind,
                                            const BVE_FusedOperand& o, BVE_Cell& out) {
    BVE_Var* v = nullptr;
    switch (kind) {
      case BVE_FusedOperand::kGlobal:
        if (o.index < env.globalCount) v = env.globals[o.index].ptr;
        break;
      case BVE_FusedOperand::kLocal:
        if (o.index < env.localCount) v = env.locals[o.index].ptr;
        break;
      case BVE_FusedOperand::kParam:
        if (o.index >= env.argCount || !env.args[o.index].var) return false;
        out = env.args[o.index];
        return true;
      case BVE_FusedOperand::kDirect: v = o.var; break;
      default: break;
    }
    if (!v) return false;
    out = BVE_Cell(0, 0, v);
    return true;
  }

  // ---- calculations ---------------------------------------------------------
  // A value of a calculation where the stack would hold its cell: the cell
  // of a push or a subscript, or (`held`) a constant's or an operator's
  // value as a type code and bits. An operator's temporary is made only
  // when the group has checked everything.
  struct CalcValue {
    BVE_Var* var;    // the cell's variable; an operator's: its temporary
    uint32_t index;  // the cell's
    uint32_t depth;  // the cell's
    bool held;
    uint32_t type;   // held
    uint32_t flags;  // held: the flags of the constant or temporary
    uint64_t bits;   // held
  };
  // The most values and operators a calculation group has (BuildFused keeps
  // to them).
  static constexpr uint32_t kCalcDepth = 8;
  static constexpr uint32_t kCalcOperators = 16;

  // A value as an operator reads it: false for a runtime error (no value),
  // a cell of more than one element, or a type other than the 32-bit
  // numbers and the 64-bit literal (their reads take other ways).
  [[gnu::always_inline]] static bool Load(const CalcValue& v, uint32_t& type, uint64_t& bits) {
    if (v.held) {
      type = v.type;
      bits = v.bits;
      return true;
    }
    const BVE_Var* x = v.var;
    if (!(x->Flags() & bve::kVarHasValue) || v.depth != x->DimCount()) [[unlikely]]
      return false;
    const BVE_ElemBuffer& b = x->Buffer();
    const uint32_t t = x->Type() & ~bve::kFlagArray;
    if (t == bve::kTypeS32 || t == bve::kTypeU32 || t == bve::kTypeFloat) {
      if (b.ElemSize() != 4 || v.index >= b.Count() || b.Data() == nullptr) [[unlikely]]
        return false;
      uint32_t w;
      std::memcpy(&w, b.Data() + size_t(v.index) * 4, 4);
      type = t;
      bits = w;
      return true;
    }
    if (x->Type() == bve::kTypeLiteral && b.ElemSize() == 8 && v.index < b.Count() && b.Data() != nullptr) {
      std::memcpy(&bits, b.Data() + size_t(v.index) * 8, 8);
      type = bve::kTypeLiteral;
      return true;
    }
    return false;
  }
  // Resolve, a global of the innermost scope (the usual operand) taken first.
  [[gnu::always_inline]] static BVE_Var* ResolveQuick(const BVE_FusedEnv& env, BVE_FusedOperand::Kind kind,
                                                      const BVE_FusedOperand& o) {
    if (kind == BVE_FusedOperand::kGlobal && o.index < env.globalCount) [[likely]]
      return env.globals[o.index].ptr;
    return Resolve(env, kind, o);
  }
  // A subscript as the Array instruction's quick way reads it: the low 32
  // bits of a 32-bit integer or literal scalar that has a value; false for
  // anything else (the instruction's general way).
  [[gnu::always_inline]] static bool HeldSubscript(uint32_t type, uint64_t bits, int32_t& k) {
    if (type != bve::kTypeS32 && type != bve::kTypeU32 && type != bve::kTypeLiteral) return false;
    k = int32_t(uint32_t(bits));
    return true;
  }
  [[gnu::always_inline]] static bool VarSubscript(const BVE_Var& x, int32_t& k) {
    if (!(x.Flags() & bve::kVarHasValue) || x.DimCount() != 0) [[unlikely]]
      return false;
    const BVE_ElemBuffer& b = x.Buffer();
    if (((x.Type() - bve::kTypeU32) & ~0x400u) == 0 && b.HoldsOne(4)) {
      std::memcpy(&k, b.Data(), 4);
      return true;
    }
    if (x.Type() == bve::kTypeLiteral && b.HoldsOne(8)) {
      uint64_t w;
      std::memcpy(&w, b.Data(), 8);
      k = int32_t(uint32_t(w));
      return true;
    }
    return false;
  }
  // Whether subscript k applies in place to a cell of `depth` subscripts of
  // v: inside its last dimension, of a variable instructions may change.
  [[gnu::always_inline]] static bool Subscript(const BVE_FusedEnv& env, const BVE_Var* v, uint32_t depth,
                                               int32_t k) {
    return k >= 0 && depth + 1 == v->DimCount() && uint32_t(k) < v->Dim(depth) && !env.engine->IsProtected(v);
  }
  static uint32_t ConstOf(const CalcValue& v) { return (v.held ? v.flags : v.var->Flags()) & bve::kVarConst; }

  // The Assign instruction's own ways, told by the shapes of the two cells:
  // a 32-bit integer scalar target takes an integer scalar's low 32 bits, a
  // float scalar or element (inside the declared size) a float's bits.
  // False for any other pair, which the instruction assigns its general way.
  [[gnu::always_inline]] static bool AssignBits(const BVE_FusedEnv& env, const CalcValue& t,
                                                const CalcValue& v, uint32_t& out, bool& isFloat) {
    const BVE_Var* target = t.var;
    if (target->Port() != -1) [[unlikely]]
      return false;
    const uint32_t tt = target->Type();
    const BVE_ElemBuffer& tb = target->Buffer();
    if (t.index == 0 && (tt == bve::kTypeS32 || tt == bve::kTypeU32) && target->DimCount() == 0 &&
        tb.Data() != nullptr && tb.ElemSize() == 4 && tb.Count() != 0) {
      isFloat = false;
      uint32_t vt;
      if (v.held) {
        vt = v.type;
        if (vt != bve::kTypeS32 && vt != bve::kTypeU32 && vt != bve::kTypeLiteral) return false;
        out = uint32_t(v.bits);
        return true;
      }
      const BVE_Var* x = v.var;
      const BVE_ElemBuffer& xb = x->Buffer();
      if (v.index != 0 || x->DimCount() != 0 || xb.Data() == nullptr || xb.Count() == 0) return false;
      vt = x->Type();
      if ((vt == bve::kTypeS32 || vt == bve::kTypeU32) && xb.ElemSize() == 4) {
        std::memcpy(&out, xb.Data(), 4);
        return true;
      }
      if (vt == bve::kTypeLiteral && xb.ElemSize() == 8) {
        uint64_t w;
        std::memcpy(&w, xb.Data(), 8);
        out = uint32_t(w);
        return true;
      }
      return false;
    }
    // A float scalar or element that is there.
    isFloat = true;
    if ((tt & ~bve::kFlagArray) != bve::kTypeFloat || t.depth != target->DimCount() ||
        target->DimCount() > 1 || tb.Data() == nullptr || tb.ElemSize() != 4 || t.index >= tb.Count() ||
        t.index >= (target->DimCount() ? target->Dim(0) : 1u) || env.engine->IsProtected(target))
      return false;
    if (v.held) {
      if (v.type != bve::kTypeFloat) return false;
      out = uint32_t(v.bits);
      return true;
    }
    const BVE_Var* x = v.var;
    const BVE_ElemBuffer& xb = x->Buffer();
    if ((x->Type() & ~bve::kFlagArray) != bve::kTypeFloat || v.depth != x->DimCount() || x->DimCount() > 1 ||
        xb.Data() == nullptr || xb.ElemSize() != 4 || v.index >= xb.Count())
      return false;
    std::memcpy(&out, xb.Data() + size_t(v.index) * 4, 4);
    return true;
  }

  // A calculation: its steps as the stack machine runs them, on values kept
  // here; then, once every step and the assignment have been found to take
  // the instructions' own quick ways, the operators' temporaries and the
  // target are written and the stack left as the instructions leave it.
  // Anything else (a runtime error to report, another type, a subscript out
  // of range, a text) hands over with nothing changed.
  static uint32_t RunCalc(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    BVE_VarBlock* st = env.state;
    BVE_CellStack& stack = st->stack;
    // Room for every cell the instructions push, as their pushes find it.
    if (stack.Capacity() - stack.Count() < g.right.index) [[unlikely]]
      return 0;
    CalcValue vals[kCalcDepth];
    struct Made {
      uint32_t slot, type, bits, flags;
    } made[kCalcOperators];
    uint32_t n = 0, m = 0;
    const BVE_FusedStep* step = g.calc;
    const BVE_FusedStep* const end = step + g.left.index;
    for (; step != end; ++step) {
      switch (step->code) {
        case BVE_FusedStep::kPush: {
          BVE_Var* v = ResolveQuick(env, step->kind, step->operand);
          if (!v) [[unlikely]]
            return 0;
          vals[n++] = CalcValue{v, 0, 0, false, 0, 0, 0};
          break;
        }
        case BVE_FusedStep::kValue:
          vals[n++] = CalcValue{nullptr, 0, 0, true, step->type, bve::kVarConst, step->operand.value};
          break;
        case BVE_FusedStep::kElement: {
          // The array's push, the subscript's and the Array instruction.
          BVE_Var* v = ResolveQuick(env, step->kind, step->operand);
          ++step;
          int32_t k;
          if (!v) [[unlikely]]
            return 0;
          if (step->code == BVE_FusedStep::kValue) {
            if (!HeldSubscript(step->type, step->operand.value, k)) return 0;
          } else {
            const BVE_Var* x = ResolveQuick(env, step->kind, step->operand);
            if (!x || !VarSubscript(*x, k)) [[unlikely]]
              return 0;
          }
          if (!Subscript(env, v, 0, k)) [[unlikely]]
            return 0;
          vals[n++] = CalcValue{v, uint32_t(k), 1, false, 0, 0, 0};
          break;
        }
        case BVE_FusedStep::kSubscript: {
          const CalcValue& s = vals[--n];
          CalcValue& a = vals[n - 1];
          int32_t k;
          if (s.held ? !HeldSubscript(s.type, s.bits, k) : s.index != 0 || !VarSubscript(*s.var, k)) return 0;
          if (a.held || !Subscript(env, a.var, a.depth, k)) [[unlikely]]
            return 0;
          ++a.depth;
          a.index = uint32_t(std::min<uint64_t>(uint64_t(a.index) + uint64_t(uint32_t(k)), UINT32_MAX));
          break;
        }
        case BVE_FusedStep::kUnary:
        case BVE_FusedStep::kBinary: {
          // The right operand is popped (and read) first.
          const bool binary = step->code == BVE_FusedStep::kBinary;
          uint32_t ta, tb = 0, type, bits;
          uint64_t a, b = 0;
          uint32_t flags = bve::kVarConst;
          if (binary) {
            const CalcValue& r = vals[--n];
            if (!Load(r, tb, b)) return 0;
            flags = ConstOf(r);
          }
          CalcValue& l = vals[n - 1];
          if (!Load(l, ta, a) || !step->calc(ta, a, tb, b, type, bits)) return 0;
          const uint32_t slot = step->slot;
          if (slot >= env.tempCount || !IsScalar32Temp(env.temps[slot])) [[unlikely]]
            return 0;
          flags = (flags & ConstOf(l)) | env.tempFlags;
          l = CalcValue{&env.temps[slot], 0, 0, true, type, flags, bits};
          made[m++] = Made{slot, type, bits, flags};
          break;
        }
        default: return 0;  // (the float form's steps follow these)
      }
    }
    // The assignment: the value popped (checked), the target below it.
    const CalcValue& t = vals[0];
    const CalcValue& v = vals[1];
    if (!v.held && !(v.var->Flags() & bve::kVarHasValue)) [[unlikely]]
      return 0;
    uint32_t out;
    bool isFloat;
    if (!AssignBits(env, t, v, out, isFloat)) [[unlikely]]
      return 0;

    for (uint32_t k = 0; k < m; ++k)
      SetTemp32(env.temps[made[k].slot], made[k].slot, made[k].type, made[k].bits, made[k].flags);
    BVE_Var* target = t.var;
    std::memcpy(target->Elements() + (isFloat ? size_t(t.index) * 4 : 0), &out, 4);
    target->AddFlags(bve::kVarAssigned);
    if (!g.popTarget)
      stack.PushInRoom(BVE_Cell(t.depth, t.index, target));
    else if (g.dropsBelow)
      stack.Drop(stack.Count() != 0);
    return LeaveGroup(env, g, st, pos);
  }

  // RunCalc, out of line: a float form that meets another shape hands over
  // to it with nothing changed.
  [[gnu::noinline]] static uint32_t RunCalcSteps(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                 uint32_t pos) {
    return RunCalc(env, g, pos);
  }

  // A variable's cell of `depth` subscripts (the last `index`) as a float
  // operator reads it (see Load and the operator's own read): a float or a
  // 32-bit signed integer that has a value. False for anything else.
  [[gnu::always_inline]] static bool FloatOperand(const BVE_Var& x, uint32_t depth, uint32_t index,
                                                  double& out) {
    const BVE_ElemBuffer& b = x.Buffer();
    if (!(x.Flags() & bve::kVarHasValue) || depth != x.DimCount() || b.ElemSize() != 4 ||
        index >= b.Count() || b.Data() == nullptr) [[unlikely]]
      return false;
    const uint32_t t = x.Type() & ~bve::kFlagArray;
    uint32_t w;
    std::memcpy(&w, b.Data() + size_t(index) * 4, 4);
    if (t == bve::kTypeFloat) [[likely]] {
      float f;
      std::memcpy(&f, &w, 4);
      out = f;
      return true;
    }
    if (t != bve::kTypeS32) return false;
    out = double(int32_t(w));
    return true;
  }
  // The subscript step at `s` of an element of v, applied as the Array
  // instruction's quick way applies it. `last` is the subscript variable's
  // value last read (the variables do not change while a group reads them).
  [[gnu::always_inline]] static bool ElementAt(const BVE_FusedEnv& env, const BVE_Var* v,
                                               const BVE_FusedStep& s, int32_t& last, uint32_t& index) {
    int32_t k = int32_t(s.type);
    if (s.code == BVE_FusedStep::kSubscriptVar) {
      const BVE_Var* x = ResolveQuick(env, s.kind, s.operand);
      if (!x || !VarSubscript(*x, k)) [[unlikely]]
        return false;
      last = k;
    } else if (s.code == BVE_FusedStep::kSubscriptAgain) {
      k = last;
    }
    if (!v || !Subscript(env, v, 0, k)) [[unlikely]]
      return false;
    index = uint32_t(k);
    return true;
  }
  // The value of the float form's steps from `step` (a constant, a scalar
  // or an element and its subscript; `step` is left on the last), and
  // whether it is constant.
  [[gnu::always_inline]] static bool FloatValue(const BVE_FusedEnv& env, const BVE_FusedStep*& step,
                                                const BVE_Var& target, uint32_t index, int32_t& last,
                                                double& out, uint32_t& isConst) {
    if (step->code == BVE_FusedStep::kFloatConst) {
      out = step->number;
      isConst = bve::kVarConst;
      return true;
    }
    if (step->code == BVE_FusedStep::kFloatTargetValue) {
      // (The target was found a float of that cell.)
      if (!(target.Flags() & bve::kVarHasValue)) [[unlikely]]
        return false;
      float f;
      std::memcpy(&f, target.Buffer().Data() + size_t(index) * 4, 4);
      out = f;
      isConst = target.Flags() & bve::kVarConst;
      return true;
    }
    const BVE_Var* v = ResolveQuick(env, step->kind, step->operand);
    if (step->code == BVE_FusedStep::kFloatElement) {
      uint32_t k;
      ++step;
      if (!ElementAt(env, v, *step, last, k) || !FloatOperand(*v, 1, k, out)) [[unlikely]]
        return false;
    } else if (!v || !FloatOperand(*v, 0, 0, out)) [[unlikely]] {
      return false;
    }
    isConst = v->Flags() & bve::kVarConst;
    return true;
  }

  // A calculation's float form (see MatchCalc): each value read where it is
  // pushed as the float operator that takes it reads it, the operators'
  // results kept as the floats of their temporaries. It gives what RunCalc
  // gives on the shapes it takes; on any other it hands over to RunCalc
  // with nothing changed.
  static uint32_t RunFloatCalc(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    BVE_VarBlock* st = env.state;
    BVE_CellStack& stack = st->stack;
    if (stack.Capacity() - stack.Count() < g.right.index) [[unlikely]]
      return RunCalcSteps(env, g, pos);
    const BVE_FusedStep* step = g.calc + g.left.index;
    const BVE_FusedStep* const end = step + g.slot;
    // The target: a float scalar, or an element inside the array's size.
    BVE_Var* target = ResolveQuick(env, step->kind, step->operand);
    uint32_t index = 0, depth = 0;
    int32_t last = 0;
    if (step->code == BVE_FusedStep::kFloatElementTarget) {
      ++step;
      if (!ElementAt(env, target, *step, last, index)) [[unlikely]]
        return RunCalcSteps(env, g, pos);
      depth = 1;
    }
    ++step;
    if (!target || target->Port() != -1) [[unlikely]]
      return RunCalcSteps(env, g, pos);
    {
      const BVE_ElemBuffer& tb = target->Buffer();
      if ((target->Type() & ~bve::kFlagArray) != bve::kTypeFloat || depth != target->DimCount() ||
          tb.Data() == nullptr || tb.ElemSize() != 4 || index >= tb.Count() ||
          env.engine->IsProtected(target)) [[unlikely]]
        return RunCalcSteps(env, g, pos);
    }
    // The values and whether each is constant.
    double vals[kCalcDepth];
    uint32_t consts[kCalcDepth];
    struct Made {
      uint32_t slot, bits, flags;
    } made[kCalcOperators];
    uint32_t n = 0, m = 0;
    for (; step != end; ++step) {
      const BVE_FusedStep::Code code = step->code;
      if (code < BVE_FusedStep::kFloatUnary) {
        if (!FloatValue(env, step, *target, index, last, vals[n], consts[n])) [[unlikely]]
          return RunCalcSteps(env, g, pos);
        ++n;
      } else {
        // An operator: the right operand popped first, as the
        // instruction pops it.
        const BVE_FusedStep& op = *step;
        uint32_t flags = bve::kVarConst;
        double right = 0;
        if (code == BVE_FusedStep::kFloatBinaryNext) {
          ++step;
          if (!FloatValue(env, step, *target, index, last, right, flags)) [[unlikely]]
            return RunCalcSteps(env, g, pos);
        } else if (code == BVE_FusedStep::kFloatBinary) {
          --n;
          right = vals[n];
          flags = consts[n];
        }
        // (The usual operators in place, as their float form computes them.)
        float f;
        switch (op.type) {
          case BVE_FusedStep::kFloatAdd: f = float(vals[n - 1] + right); break;
          case BVE_FusedStep::kFloatSub: f = float(vals[n - 1] - right); break;
          case BVE_FusedStep::kFloatMul: f = float(vals[n - 1] * right); break;
          default:
            if (!op.floating(vals[n - 1], right, f)) [[unlikely]]
              return RunCalcSteps(env, g, pos);
        }
        const uint32_t slot = op.slot;
        if (slot >= env.tempCount || !IsScalar32Temp(env.temps[slot])) [[unlikely]]
          return RunCalcSteps(env, g, pos);
        flags = (flags & consts[n - 1]) | env.tempFlags;
        // The next operator reads the temporary's float.
        vals[n - 1] = f;
        consts[n - 1] = flags & bve::kVarConst;
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        made[m++] = Made{slot, bits, flags};
      }
    }
    // Everything is as RunCalc would find it: the temporaries as the
    // operators leave them, then the last one's float into the target.
    for (uint32_t k = 0; k < m; ++k)
      SetTemp32(env.temps[made[k].slot], made[k].slot, bve::kTypeFloat, made[k].bits, made[k].flags);
    std::memcpy(target->Elements() + size_t(index) * 4, &made[m - 1].bits, 4);
    target->AddFlags(bve::kVarAssigned);
    if (!g.popTarget)
      stack.PushInRoom(BVE_Cell(depth, index, target));
    else if (g.dropsBelow)
      stack.Drop(stack.Count() != 0);
    return LeaveGroup(env, g, st, pos);
  }

  template <BVE_FusedGroup::Kind K, class Op, class R, class A, class B>
  [[gnu::noinline]] static uint32_t General(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    BVE_Var *a, *b;
    uint32_t fa, fb;
    A x;
    B y;
    bool aInt32, bInt32;
    if (!Fetch<A, false>(env, g.leftKind, g.left, a, fa, x, aInt32) ||
        !Fetch<B, false>(env, g.rightKind, g.right, b, fb, y, bInt32) || g.slot >= env.tempCount) [[unlikely]]
      return 0;
    return Commit<K, Op, R, A, B, false>(env, g, pos, a, fa & fb & bve::kVarConst, x, y, aInt32);
  }
};

namespace {

template <class T>
constexpr bool kIntKind = std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>;

// The quick runners of "x = ... op ..." statements of one way of ending
// (see BVE_FusedExec::End), by the operands they take.
enum AssignShape : uint8_t {
  kGlobalValue,   // "x = x op constant" on a global x
  kGlobalGlobal,  // "x = x op y" on globals x and y
  kLocalVar,      // "x = y op z" on a local y and a variable z
  kLocalValue,    // the same with a constant z
  kParamVar,      // "x = y op z" on a parameter y and a variable z
  kParamValue,    // the same with a constant z
  kAssignShapes
};
using AssignForms = std::array<BVE_FusedRun, kAssignShapes>;

// What the groups need of an operator class: its executor for each group
// kind (the executor knows the type of its temporary). None for a class other
// than an integer binary operator.
struct FusedOperator {
  BVE_FusedRun assignOp = nullptr;
  // The quick assignment runners by how their group ends: kAnyEnd's are
  // the ones a group is first given, the others the forms AssignRun picks
  // from them once the group's end is known.
  std::array<AssignForms, BVE_FusedExec::kEnds> assign{};
  BVE_FusedRun compareJump = nullptr;
  BVE_FusedRun operation = nullptr;
  BVE_FusedRun operationThenJump = nullptr;
  BVE_FusedRun operationThenCases = nullptr;
  BVE_FusedTest testOnResult = nullptr;
  // The two conditional jump executors for a jump that lands on a Goto.
  BVE_FusedRun compareJumpOnGoto = nullptr;
  BVE_FusedTest testOnGoto = nullptr;
  // A conditional jump and an operation whose result is pushed, on the
  // operands BVE_FusedExec::QuickKinds takes, by what it answers.
  BVE_FusedRun test[5] = {};
  BVE_FusedRun value[5] = {};
  // The conditional jumps of `test` for a plain test (see IsPlainTest).
  BVE_FusedRun plainTest[5] = {};
  // An operation with the case tests of a switch on its result, on the
  // operands BVE_FusedExec::QuickKinds takes (no top cell), by what it
  // answers.
  BVE_FusedRun cases[5] = {};
  // The runners of a group that goes on from a plain test of `plainTest`
  // into the statement after it (see RunTestThenNext), in the same order.
  BVE_FusedRun plainTestThenNext[5] = {};
};

// The quick assignment runners of operator class <Op, R, A, B> for the end
// `kEnd`, by AssignShape.
template <class Op, class R, class A, class B, BVE_FusedExec::End kEnd>
constexpr AssignForms AssignFormsOf() {
  return {&BVE_FusedExec::RunAssign<Op, R, A, B, false, kEnd>,
          &BVE_FusedExec::RunAssign<Op, R, A, B, true, kEnd>,
          &BVE_FusedExec::RunAssignScope<Op, R, A, B, BVE_FusedOperand::kLocal, false, kEnd>,
          &BVE_FusedExec::RunAssignScope<Op, R, A, B, BVE_FusedOperand::kLocal, true, kEnd>,
          &BVE_FusedExec::RunAssignScope<Op, R, A, B, BVE_FusedOperand::kParam, false, kEnd>,
          &BVE_FusedExec::RunAssignScope<Op, R, A, B, BVE_FusedOperand::kParam, true, kEnd>};
}
template <class Op, class R, class A, class B, size_t... E>
constexpr std::array<AssignForms, BVE_FusedExec::kEnds> AssignFormsByEnd(std::index_sequence<E...>) {
  return {AssignFormsOf<Op, R, A, B, BVE_FusedExec::End(E)>()...};
}

template <class Op, class R, class A, class B>
constexpr FusedOperator FusedBinary() {
  if constexpr (kIntKind<R> && kIntKind<A> && kIntKind<B>)
    return {&BVE_FusedExec::Run<BVE_FusedGroup::kAssignOp, Op, R, A, B>,
            AssignFormsByEnd<Op, R, A, B>(std::make_index_sequence<BVE_FusedExec::kEnds>()),
            &BVE_FusedExec::RunCompareJump<Op, R, A, B, false>,
            &BVE_FusedExec::Run<BVE_FusedGroup::kOperation, Op, R, A, B>,
            &BVE_FusedExec::RunOperationThenJump<Op, R, A, B>,
            &BVE_FusedExec::RunOperationThenCases<Op, R, A, B>,
            &BVE_FusedExec::TestOnResult<Op, R, A, B, false>,
            &BVE_FusedExec::RunCompareJump<Op, R, A, B, true>,
            &BVE_FusedExec::TestOnResult<Op, R, A, B, true>,
            {&BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kGlobal>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kLocal>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kParam>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kTop>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedExec::kAnyVars>},
            {&BVE_FusedExec::RunValue<Op, R, A, B, BVE_FusedOperand::kGlobal>,
             &BVE_FusedExec::RunValue<Op, R, A, B, BVE_FusedOperand::kLocal>,
             &BVE_FusedExec::RunValue<Op, R, A, B, BVE_FusedOperand::kParam>,
             nullptr,
             &BVE_FusedExec::RunValue<Op, R, A, B, BVE_FusedExec::kAnyVars>},
            {&BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kGlobal, true>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kLocal, true>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kParam, true>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kTop, true>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedExec::kAnyVars, true>},
            {&BVE_FusedExec::RunCasesOf<Op, R, A, B, BVE_FusedOperand::kGlobal>,
             &BVE_FusedExec::RunCasesOf<Op, R, A, B, BVE_FusedOperand::kLocal>,
             &BVE_FusedExec::RunCasesOf<Op, R, A, B, BVE_FusedOperand::kParam>,
             nullptr,
             &BVE_FusedExec::RunCasesOf<Op, R, A, B, BVE_FusedExec::kAnyVars>},
            {&BVE_FusedExec::RunTestThenNext<Op, R, A, B, BVE_FusedOperand::kGlobal>,
             &BVE_FusedExec::RunTestThenNext<Op, R, A, B, BVE_FusedOperand::kLocal>,
             &BVE_FusedExec::RunTestThenNext<Op, R, A, B, BVE_FusedOperand::kParam>,
             &BVE_FusedExec::RunTestThenNext<Op, R, A, B, BVE_FusedOperand::kTop>,
             &BVE_FusedExec::RunTestThenNext<Op, R, A, B, BVE_FusedExec::kAnyVars>}};
  else
    return {};
}

// By the operator's place in BVE_OPERATOR_CLASSES.
#define BVE_FUSE_UNARY(op, R, A) FusedOperator{},
#define BVE_FUSE_BINARY(op, R, A, B) FusedBinary<bve::ops::op, R, A, B>(),
constexpr FusedOperator kFusedOperators[] = {BVE_OPERATOR_CLASSES(BVE_FUSE_UNARY, BVE_FUSE_BINARY)};
#undef BVE_FUSE_UNARY
#undef BVE_FUSE_BINARY
static_assert(std::size(kFusedOperators) == bve::kOperatorCount);

// ---- the operators of calculations ----------------------------------------------

template <class T>
constexpr bool kNumKind = kIntKind<T> || std::is_same_v<T, double>;

// An operand of type code `t` and bits `raw` as the cell's GetSigned,
// GetUnsigned or GetFloat reads it, for the types those read in place; false
// for the others.
template <class T>
[[gnu::always_inline]] inline bool TakeOperand(uint32_t t, uint64_t raw, T& out) {
  if constexpr (std::is_same_v<T, double>) {
    if (t == bve::kTypeFloat) {
      const uint32_t w = uint32_t(raw);
      float f;
      std::memcpy(&f, &w, 4);
      out = f;
      return true;
    }
    if (t == bve::kTypeS32) {
      out = int32_t(uint32_t(raw));
      return true;
    }
    return false;
  } else {
    if (t == bve::kTypeS32)
      out = T(int64_t(int32_t(uint32_t(raw))));
    else if (t == bve::kTypeU32)
      out = T(uint64_t(uint32_t(raw)));
    else if (t == bve::kTypeLiteral)
      out = T(raw);
    else
      return false;
    return true;
  }
}

// A result as the operator's push makes its 32-bit temporary.
template <class R>
[[gnu::always_inline]] inline void MakeResult(R r, uint32_t& type, uint32_t& bits) {
  if constexpr (std::is_same_v<R, double>) {
    const float f = float(r);
    std::memcpy(&bits, &f, 4);
    type = bve::kTypeFloat;
  } else {
    bits = uint32_t(uint64_t(r));
    type = std::is_same_v<R, int64_t> ? bve::kTypeS32 : bve::kTypeU32;
  }
}

template <class Op, class R, class A, class B>
bool CalcBinary(uint32_t ta, uint64_t a, uint32_t tb, uint64_t b, uint32_t& type, uint32_t& bits) {
  A x;
  B y;
  if (!TakeOperand(ta, a, x) || !TakeOperand(tb, b, y)) return false;
  if constexpr (bve::ops::Divides<Op>) {
    if (Op::ZeroDivisor(y)) return false;
  }
  MakeResult<R>(Op::template Apply<R, A, B>(x, y), type, bits);
  return true;
}

// A float operator of a calculation's float form: the float its temporary
// holds, as CalcBinary or CalcUnary makes it.
template <class Op>
bool FloatBinary(double a, double b, float& out) {
  if constexpr (bve::ops::Divides<Op>) {
    if (Op::ZeroDivisor(b)) return false;
  }
  out = float(Op::template Apply<double, double, double>(a, b));
  return true;
}
template <class Op>
bool FloatUnary(double a, double, float& out) {
  out = float(Op::template Apply<double, double>(a));
  return true;
}

template <class Op, class R, class A>
bool CalcUnary(uint32_t ta, uint64_t a, uint32_t, uint64_t, uint32_t& type, uint32_t& bits) {
  A x;
  if (!TakeOperand(ta, a, x)) return false;
  MakeResult<R>(Op::template Apply<R, A>(x), type, bits);
  return true;
}

// A calculation's step for an operator class: numeric operators only (a
// conversion reads its operand its own way).
struct CalcOperator {
  BVE_FusedCalc calc = nullptr;
  bool binary = false;
  bool floating = false;  // a float result or operand
  // Whether `calc` is set, for the class table below: a function's address
  // is not compared in a constant expression under every build (the
  // address checker's).
  bool set = false;
  // A float result of float operands: the operator of the float form.
  BVE_FusedFloat floatForm = nullptr;
};

template <class Op, class R, class A>
constexpr CalcOperator CalcOfUnary() {
  if constexpr (std::is_same_v<R, double> && std::is_same_v<A, double> && !std::is_same_v<Op, bve::ops::Cast>)
    return {&CalcUnary<Op, R, A>, false, true, true, &FloatUnary<Op>};
  else if constexpr (kNumKind<R> && kNumKind<A> && !std::is_same_v<Op, bve::ops::Cast>)
    return {&CalcUnary<Op, R, A>, false, std::is_same_v<R, double> || std::is_same_v<A, double>, true};
  else
    return {};
}
template <class Op, class R, class A, class B>
constexpr CalcOperator CalcOfBinary() {
  if constexpr (std::is_same_v<R, double> && std::is_same_v<A, double> && std::is_same_v<B, double>)
    return {&CalcBinary<Op, R, A, B>, true, true, true, &FloatBinary<Op>};
  else if constexpr (kNumKind<R> && kNumKind<A> && kNumKind<B>)
    return {&CalcBinary<Op, R, A, B>, true,
            std::is_same_v<R, double> || std::is_same_v<A, double> || std::is_same_v<B, double>, true};
  else
    return {};
}

#define BVE_CALC_UNARY(op, R, A) CalcOfUnary<bve::ops::op, R, A>(),
#define BVE_CALC_BINARY(op, R, A, B) CalcOfBinary<bve::ops::op, R, A, B>(),
constexpr CalcOperator kCalcOperators[] = {BVE_OPERATOR_CLASSES(BVE_CALC_UNARY, BVE_CALC_BINARY)};
#undef BVE_CALC_UNARY
#undef BVE_CALC_BINARY
static_assert(std::size(kCalcOperators) == bve::kOperatorCount);

// What each opcode is to a calculation, read with one load.
enum : uint8_t {
  kCalcStop,
  kCalcAssign,
  kCalcPush,
  kCalcArray,
  kCalcUnary,
  kCalcBinary,
  kCalcFloatUnary,
  kCalcFloatBinary
};
struct CalcClassTable {
  uint8_t kinds[256] = {};
  uint8_t floats[256] = {};  // 1 for an operator of kCalcFloatUnary or kCalcFloatBinary
  constexpr CalcClassTable() {
    kinds[uint8_t(bve::Opcode::Var)] = kCalcPush;
    kinds[uint8_t(bve::Opcode::Cell)] = kCalcPush;
    kinds[uint8_t(bve::Opcode::Array)] = kCalcArray;
    kinds[uint8_t(bve::Opcode::Assign)] = kCalcAssign;
    for (uint32_t k = 0; k < bve::kOperatorCount; ++k) {
      const CalcOperator& c = kCalcOperators[k];
      if (c.set)
        kinds[uint32_t(bve::Opcode::FirstOperator) + k] =
            uint8_t((c.binary ? kCalcBinary : kCalcUnary) + (c.floating ? 2 : 0));
      floats[uint32_t(bve::Opcode::FirstOperator) + k] = c.set && c.floating;
    }
  }
};
constexpr CalcClassTable kCalcClasses;
static_assert(uint32_t(bve::Opcode::LastOperator) < 256);

// The executor for the group kind and slot of an integer binary operator
// instruction; false for any other instruction.
bool MatchOperator(const BVE_Instr* instr, BVE_FusedGroup::Kind kind, BVE_FusedGroup& g) {
  if (!bve::IsOperator(instr->Opcode())) return false;
  const FusedOperator& op = kFusedOperators[bve::OperatorIndex(instr->Opcode())];
  BVE_FusedRun run = kind == BVE_FusedGroup::kAssignOp      ? op.assignOp
                     : kind == BVE_FusedGroup::kCompareJump ? op.compareJump
                                                            : op.operation;
  const uint32_t slot = static_cast<const BVE_OperatorInstr*>(instr)->Slot();
  if (!run || slot > UINT16_MAX) return false;
  g.run = run;
  g.slot = uint16_t(slot);
  return true;
}

// The type code and bits of a constant that a calculation reads in place
// (see BVE_FusedExec::Load); false for any other.
bool CalcConstant(const BVE_Var& v, uint32_t& type, uint64_t& bits) {
  const uint32_t t = v.Type();
  if (!(v.Flags() & bve::kVarConst) || v.DimCount() != 0) return false;
  const BVE_ElemBuffer& buf = v.Buffer();
  if (t == bve::kTypeLiteral) {
    if (!buf.HoldsOne(8)) return false;
    std::memcpy(&bits, buf.Data(), 8);
  } else if (t == bve::kTypeS32 || t == bve::kTypeU32 || t == bve::kTypeFloat) {
    if (!buf.HoldsOne(4)) return false;
    uint32_t w;
    std::memcpy(&w, buf.Data(), 4);
    bits = w;
  } else {
    return false;
  }
  type = t;
  return true;
}

// The bits an integer read of a constant gives, for the shapes the groups
// read in place (see BVE_FusedExec::ReadQuick); false for any other.
bool ConstantBits(const BVE_Var& v, uint64_t& bits) {
  uint32_t type;
  if (!CalcConstant(v, type, bits) || type == bve::kTypeFloat) return false;
  if (type == bve::kTypeS32) bits = uint64_t(int64_t(int32_t(uint32_t(bits))));
  return true;
}

// A push of a variable or constant whose cell designates the whole variable.
// A constant's operand is of kind kValue while it still holds the
// constant's variable: Settle reads the value once the group is found.
[[gnu::always_inline]] inline bool MatchOperand(BVE_Instr* instr, BVE_FusedOperand::Kind& kind,
                                                BVE_FusedOperand& out) {
  if (instr->Opcode() == bve::Opcode::Var) {
    auto* v = static_cast<BVE_Instr_Var*>(instr);
    if (v->Direct()) {
      kind = BVE_FusedOperand::kDirect;
      out.var = v->Direct();
      return true;
    }
    switch (v->Id() & ~BVE_ID_INDEX_MASK) {
      case BVE_ID_GLOBAL: kind = BVE_FusedOperand::kGlobal; break;
      case BVE_ID_LOCAL: kind = BVE_FusedOperand::kLocal; break;
      case BVE_ID_PARAM: kind = BVE_FusedOperand::kParam; break;
      default: return false;
    }
    out.index = v->Id() & BVE_ID_INDEX_MASK;
    return true;
  }
  if (instr->Opcode() == bve::Opcode::Cell) {
    kind = BVE_FusedOperand::kValue;
    out.var = static_cast<BVE_Instr_Cell*>(instr)->Pushed();
    return true;
  }
  return false;
}

// A constant's operand found by MatchOperand: its value when it is an
// integer the groups read in place, else its variable.
void Settle(BVE_FusedOperand::Kind& kind, BVE_FusedOperand& o) {
  uint64_t bits;
  if (kind != BVE_FusedOperand::kValue) return;
  if (ConstantBits(*o.var, bits))
    o.value = bits;
  else
    kind = BVE_FusedOperand::kDirect;
}

// operand, operand, operator (the operator first: most operations that are
// not fused are so by their operator)
bool MatchOperation(const BVE_InstrList::Entry* at, BVE_FusedGroup::Kind kind, BVE_FusedGroup& g) {
  return MatchOperator(at[2].ptr, kind, g) && MatchOperand(at[0].ptr, g.leftKind, g.left) &&
         MatchOperand(at[1].ptr, g.rightKind, g.right);
}

// The float form of a calculation's `count` steps from `made` (see
// BVE_FusedGroup::kCalc), added to `steps`: the number of its steps, or 0,
// with `steps` as it was, when a step is of another shape. An element's
// subscript is read when the group is built when it is a constant, and the
// constants as the float operators read them.
uint32_t FloatForm(const BVE_FusedStep* made, uint32_t count, const BVE_FusedFloat* floatForms,
                   std::vector<BVE_FusedStep>& steps) {
  // (The value assigned is an operator's.)
  if (count < 2 ||
      (made[count - 1].code != BVE_FusedStep::kBinary && made[count - 1].code != BVE_FusedStep::kUnary))
    return 0;
  const size_t start = steps.size();
  auto refuse = [&] {
    steps.resize(start);
    return 0u;
  };
  // Where the steps of the last value pushed start, when the last step
  // made pushed a value (not the target): an operator on it and the value
  // below takes it as its next steps.
  size_t lastValue = SIZE_MAX;
  // The subscript variable read last, if any.
  const BVE_FusedStep* lastSubscript = nullptr;
  // Whether the push at `k` (of an element when `element`) reads the
  // target's own cell.
  auto isTarget = [&](uint32_t k, bool element) {
    const BVE_FusedStep& t = made[0];
    if (k == 0 || element != (t.code == BVE_FusedStep::kElement) ||
        !BVE_FusedOperand::Same(made[k].kind, made[k].operand, t.kind, t.operand))
      return false;
    if (!element) return true;
    const BVE_FusedStep& a = made[1];
    const BVE_FusedStep& b = made[k + 1];
    if (a.code == BVE_FusedStep::kValue || b.code == BVE_FusedStep::kValue)
      return a.code == b.code && a.type == b.type && a.operand.value == b.operand.value;
    return BVE_FusedOperand::Same(a.kind, a.operand, b.kind, b.operand);
  };
  for (uint32_t k = 0; k < count; ++k) {
    const BVE_FusedStep& s = made[k];
    BVE_FusedStep f;
    f.kind = s.kind;
    f.operand = s.operand;
    const size_t at = steps.size();
    switch (s.code) {
      case BVE_FusedStep::kPush:
        f.code = k == 0 ? BVE_FusedStep::kFloatTarget : BVE_FusedStep::kFloatScalar;
        if (isTarget(k, false)) f.code = BVE_FusedStep::kFloatTargetValue;
        break;
      case BVE_FusedStep::kElement: {
        if (isTarget(k, true)) {
          f.code = BVE_FusedStep::kFloatTargetValue;
          ++k;
          break;
        }
        f.code = k == 0 ? BVE_FusedStep::kFloatElementTarget : BVE_FusedStep::kFloatElement;
        steps.push_back(f);
        // Its subscript: the next step, a push of a variable or a constant.
        const BVE_FusedStep& sub = made[++k];
        f = BVE_FusedStep();
        if (sub.code == BVE_FusedStep::kValue) {
          if (sub.type != bve::kTypeS32 && sub.type != bve::kTypeU32 && sub.type != bve::kTypeLiteral)
            return refuse();
          f.code = BVE_FusedStep::kSubscriptConst;
          f.type = uint32_t(sub.operand.value);
        } else if (lastSubscript && BVE_FusedOperand::Same(sub.kind, sub.operand, lastSubscript->kind,
                                                           lastSubscript->operand)) {
          f.code = BVE_FusedStep::kSubscriptAgain;
        } else {
          f.code = BVE_FusedStep::kSubscriptVar;
          f.kind = sub.kind;
          f.operand = sub.operand;
          lastSubscript = &sub;
        }
        break;
      }
      case BVE_FusedStep::kValue: {
        const uint32_t w = uint32_t(s.operand.value);
        if (k == 0) return refuse();
        if (s.type == bve::kTypeFloat) {
          float x;
          std::memcpy(&x, &w, 4);
          f.number = x;
        } else if (s.type == bve::kTypeS32) {
          f.number = double(int32_t(w));
        } else {
          return refuse();
        }
        f.code = BVE_FusedStep::kFloatConst;
        break;
      }
      case BVE_FusedStep::kUnary:
      case BVE_FusedStep::kBinary:
        if (!floatForms[k]) return refuse();
        f = BVE_FusedStep();
        f.code = s.code == BVE_FusedStep::kBinary ? BVE_FusedStep::kFloatBinary : BVE_FusedStep::kFloatUnary;
        f.slot = s.slot;
        f.floating = floatForms[k];
        if (f.code == BVE_FusedStep::kFloatBinary)
          f.type = f.floating == &FloatBinary<bve::ops::Add>   ? BVE_FusedStep::kFloatAdd
                   : f.floating == &FloatBinary<bve::ops::Sub> ? BVE_FusedStep::kFloatSub
                   : f.floating == &FloatBinary<bve::ops::Mul> ? BVE_FusedStep::kFloatMul
                                                                : BVE_FusedStep::kFloatCall;
        if (f.code == BVE_FusedStep::kFloatBinary && lastValue != SIZE_MAX) {
          // Before the steps of its right operand.
          f.code = BVE_FusedStep::kFloatBinaryNext;
          steps.insert(steps.begin() + std::ptrdiff_t(lastValue), f);
          lastValue = SIZE_MAX;
          continue;
        }
        steps.push_back(f);
        lastValue = SIZE_MAX;
        continue;
      default: return refuse();
    }
    steps.push_back(f);
    lastValue = k == 0 || (k == 1 && made[0].code == BVE_FusedStep::kElement) ? SIZE_MAX : at;
  }
  return uint32_t(steps.size() - start);
}

// The steps of a calculation from `from` (a Var) into `steps`, and the
// group's record of them in `g`; false, with both as they were, when the
// instructions from `from` are not one. `noCalcBefore` is raised past a
// scan that met an instruction no calculation holds (or the end) before an
// Assign: no start before it can be one. Out of BuildFused's loop, which it
// would crowd.
[[gnu::noinline]] bool MatchCalc(const BVE_InstrList::Entry* code, const uint8_t* ops, const uint8_t* entry,
                                 uint32_t n, uint32_t from, uint32_t& noCalcBefore,
                                 std::vector<BVE_FusedStep>& steps, BVE_FusedGroup& g) {
  constexpr uint32_t kDepth = BVE_FusedExec::kCalcDepth;
  constexpr uint32_t kMost = 64;
  if (from < noCalcBefore) return false;
  // First the opcodes alone, to the Assign: a calculation is one group
  // when it does float arithmetic, which would otherwise run an
  // instruction at a time (integer operations have groups of their own,
  // and an integer element's read one, and are left to them: making the
  // steps of every statement costs more when it is compiled than they
  // save).
  uint32_t j = from;
  bool worth = false;
  for (;; ++j) {
    if (j >= n) {
      noCalcBefore = n;
      return false;
    }
    const uint8_t kind = kCalcClasses.kinds[ops[j]];
    if (kind == kCalcAssign) break;
    if (j - from >= 200) return false;
    if (kind == kCalcStop) {
      noCalcBefore = j;
      return false;
    }
    worth |= kind >= kCalcFloatUnary;
  }
  // (No start up to the Assign finds more in it.)
  if (!worth) {
    noCalcBefore = j;
    return false;
  }
  // (Left unmade until a step is written: the room is not cleared.)
  union Room {
    Room() {}
    BVE_FusedStep step;
  } made[kMost];
  uint32_t count = 0, depth = 0, most = 0, operators = 0;
  // The temporary each value on the stack is (plus one), or 0: an
  // operator's temporary must not be one that a value below its result
  // still is (the values are kept apart until the group ends).
  uint32_t live[kDepth];
  // The float form's operator of each operator step (null: none).
  BVE_FusedFloat floatForms[kMost];
  const uint32_t assign = j;
  for (j = from; j < assign; ++j) {
    const bve::Opcode op = bve::Opcode(ops[j]);
    const uint8_t kind = kCalcClasses.kinds[uint8_t(op)];
    if (count == kMost) return false;
    made[count].step = BVE_FusedStep();
    BVE_FusedStep& s = made[count].step;
    BVE_Instr* instr = code[j].ptr;
    switch (kind) {
      case kCalcPush: {
        if (depth == kDepth) return false;
        BVE_FusedOperand::Kind k;
        if (!MatchOperand(instr, k, s.operand)) return false;
        s.code = BVE_FusedStep::kPush;
        s.kind = k;
        if (k == BVE_FusedOperand::kValue) {
          uint64_t bits;
          if (CalcConstant(*s.operand.var, s.type, bits)) {
            s.code = BVE_FusedStep::kValue;
            s.operand.value = bits;
          } else {
            s.kind = BVE_FusedOperand::kDirect;
          }
        }
        live[depth++] = 0;
        most = std::max(most, depth);
        break;
      }
      case kCalcArray: {
        if (depth < 2 || static_cast<const BVE_Instr_Array*>(instr)->Depth() != 0) return false;
        --depth;
        // Right after the pushes of a variable and of the subscript: one
        // step of the two.
        if (count >= 2 && j >= from + 2 && bve::Opcode(ops[j - 2]) == bve::Opcode::Var &&
            made[count - 2].step.code == BVE_FusedStep::kPush &&
            kCalcClasses.kinds[uint8_t(bve::Opcode(ops[j - 1]))] == kCalcPush) {
          made[count - 2].step.code = BVE_FusedStep::kElement;
          continue;
        }
        s.code = BVE_FusedStep::kSubscript;
        break;
      }
      default: {
        const CalcOperator& c = kCalcOperators[bve::OperatorIndex(op)];
        const uint32_t slot = static_cast<const BVE_OperatorInstr*>(instr)->Slot();
        if (depth < (c.binary ? 2u : 1u) || ++operators > BVE_FusedExec::kCalcOperators || slot > UINT16_MAX)
          return false;
        depth -= c.binary;
        for (uint32_t e = 0; e + 1 < depth; ++e)
          if (live[e] == slot + 1) return false;
        live[depth - 1] = slot + 1;
        s.code = c.binary ? BVE_FusedStep::kBinary : BVE_FusedStep::kUnary;
        s.slot = uint16_t(slot);
        s.calc = c.calc;
        floatForms[count] = c.floatForm;
        break;
      }
    }
    ++count;
  }
  if (j != assign || depth != 2) return false;
  // (None but the first is entered from elsewhere, and all come from one
  // source list.)
  const BVE_InstrList* source = code[from].ptr->sourceList;
  for (uint32_t k = from + 1; k <= j; ++k)
    if (entry[k] || code[k].ptr->sourceList != source) return false;
  // (Room for the steps of every calculation the list may hold, at once,
  // and their float forms.)
  if (steps.capacity() == 0) steps.reserve(2 * size_t(n));
  for (uint32_t k = 0; k < count; ++k) steps.push_back(made[k].step);
  static_assert(sizeof(Room) == sizeof(BVE_FusedStep));
  const uint32_t floats = FloatForm(&made[0].step, count, floatForms, steps);
  g = BVE_FusedGroup();
  g.kind = BVE_FusedGroup::kCalc;
  g.length = uint8_t(j - from + 1);
  g.popTarget = static_cast<const BVE_Instr_Assign*>(code[j].ptr)->PopsTarget();
  g.run = floats ? &BVE_FusedExec::RunFloatCalc : &BVE_FusedExec::RunCalc;
  g.slot = uint16_t(floats);
  g.left.index = count;
  g.right.index = most;
  return true;
}

// Whether the assignment group `g` is a plain statement: it drops its
// target and nothing below it, and no Goto follows it.
bool IsPlainStatement(const BVE_FusedGroup& g) { return g.popTarget && !g.dropsBelow && !g.afterJumps; }

// Whether a jump to `target` in a list of `n` positions lands on that
// position as the state's Jump puts it: a target inside the list (or its
// end), not -1.
bool LandsInList(int32_t target, uint32_t n) { return target != -1 && uint32_t(target) <= n; }

// Whether the assignment group `g` of a list of `n` positions is a plain
// statement but for the Goto after it, one whose target lands in the list
// (see LandsInList): the last statement of a loop's body.
bool IsPlainGoto(const BVE_FusedGroup& g, uint32_t n) {
  return g.popTarget && !g.dropsBelow && g.afterJumps &&
         LandsInList(static_cast<const BVE_Instr_Goto*>(g.after)->Target(), n);
}

// Whether the assignment group `g` leaves its target on the stack, with no
// Goto after it.
bool KeepsTarget(const BVE_FusedGroup& g) { return !g.popTarget && !g.afterJumps; }

// Whether the assignment group `g` of a list of `n` positions leaves its
// target on the stack, with a Goto after it whose target lands in the list
// (see LandsInList): a counted loop's step before the jump back to its test.
bool IsKeepGoto(const BVE_FusedGroup& g, uint32_t n) {
  return !g.popTarget && g.afterJumps && LandsInList(static_cast<const BVE_Instr_Goto*>(g.after)->Target(), n);
}

// Whether the assignment group `g` drops its target and, by its trailing
// Pop, the cell below it, with no Goto after it.
bool DropsBelow(const BVE_FusedGroup& g) { return g.popTarget && g.dropsBelow && !g.afterJumps; }

// The same with a Goto after it whose target lands in a list of `n`
// positions (see LandsInList).
bool IsDropGoto(const BVE_FusedGroup& g, uint32_t n) {
  return g.popTarget && g.dropsBelow && g.afterJumps &&
         LandsInList(static_cast<const BVE_Instr_Goto*>(g.after)->Target(), n);
}

// The runner of the assignment group `g` of operator `f`, in a list of `n`
// positions, once its steps are known: the form of its quick runner for a
// plain statement, one that keeps its target or one that drops the cell
// below it, each followed by a Goto or not, when it is one, else the runner
// it has.
BVE_FusedRun AssignRun(const BVE_FusedGroup& g, const FusedOperator& f, uint32_t n) {
  using E = BVE_FusedExec;
  const E::End end = IsPlainStatement(g) ? E::kPlainEnd
                     : IsPlainGoto(g, n)   ? E::kGotoEnd
                     : KeepsTarget(g)      ? E::kKeepEnd
                     : IsKeepGoto(g, n)    ? E::kKeepGotoEnd
                     : DropsBelow(g)       ? E::kDropEnd
                     : IsDropGoto(g, n)    ? E::kDropGotoEnd
                                           : E::kAnyEnd;
  if (end == E::kAnyEnd) return g.run;
  const AssignForms& any = f.assign[E::kAnyEnd];
  for (size_t k = 0; k < any.size(); ++k)
    if (any[k] && g.run == any[k]) return f.assign[end][k];
  return g.run;
}

// Whether the conditional jump group `g` of a list of `n` positions is a
// plain test: its Pop drops the result and nothing follows it, its jump
// lands on no Goto it takes in, and its target lands in the list (see
// LandsInList).
bool IsPlainTest(const BVE_FusedGroup& g, uint32_t n) {
  return g.popAfter && !g.after && !g.landsOnGoto && LandsInList(g.jump->Target(), n);
}

// The runner of the conditional jump group `g` of operator `f`, in a list
// of `n` positions, once its steps are known: the plain test's form of its
// quick runner when it is one, else the runner it has.
BVE_FusedRun TestRun(const BVE_FusedGroup& g, const FusedOperator& f, uint32_t n) {
  if (!IsPlainTest(g, n)) return g.run;
  for (size_t k = 0; k < std::size(f.test); ++k)
    if (f.test[k] && g.run == f.test[k]) return f.plainTest[k];
  return g.run;
}

// The runner of a group that goes on from the conditional jump group
// `first` of operator `f` into the statement after it: the one that runs a
// plain test's quick runner in line when `first` has it (see TestRun), else
// RunThenNext.
BVE_FusedRun TestThenNextRun(const BVE_FusedGroup& first, const FusedOperator& f) {
  for (size_t k = 0; k < std::size(f.plainTest); ++k)
    if (f.plainTest[k] && first.run == f.plainTest[k]) return f.plainTestThenNext[k];
  return &BVE_FusedExec::RunThenNext;
}

// A call of a macro, a built-in function or an API function: what pushes
// of its arguments lead up to (see BVE_FusedGroup::kPushes).
bool IsCall(bve::Opcode op) {
  return op == bve::Opcode::Macro || op == bve::Opcode::Func || op == bve::Opcode::ApiCall;
}

// The runners of pushes of one or two operands of the kinds a push has
// (kGlobal, kLocal, kParam and kDirect, numbered so), by those kinds: plain
// (`kThen` false) or going on into the operation after them.
static_assert(BVE_FusedOperand::kGlobal == 0 && BVE_FusedOperand::kLocal == 1 &&
              BVE_FusedOperand::kParam == 2 && BVE_FusedOperand::kDirect == 3);
constexpr uint32_t kPushKinds = 4;

template <bool kThen, BVE_FusedOperand::Kind... K>
constexpr BVE_FusedRun PushesOf() {
  if constexpr (kThen)
    return &BVE_FusedExec::RunPushesOfThenNext<K...>;
  else
    return &BVE_FusedExec::RunPushesOf<K...>;
}

template <bool kThen, size_t... I>
constexpr std::array<BVE_FusedRun, kPushKinds> OnePushRuns(std::index_sequence<I...>) {
  return {PushesOf<kThen, BVE_FusedOperand::Kind(I)>()...};
}

template <bool kThen, size_t... I>
constexpr std::array<BVE_FusedRun, kPushKinds * kPushKinds> TwoPushRuns(std::index_sequence<I...>) {
  return {
      PushesOf<kThen, BVE_FusedOperand::Kind(I / kPushKinds), BVE_FusedOperand::Kind(I % kPushKinds)>()...};
}

// The runner of the kPushes group `g` (`thenNext`: of the record that goes
// on from it into the operation after it): one made for its operands'
// kinds for one or two pushes, the general one for three.
BVE_FusedRun PushesRun(const BVE_FusedGroup& g, bool thenNext) {
  static constexpr auto kOne = OnePushRuns<false>(std::make_index_sequence<kPushKinds>());
  static constexpr auto kOneThen = OnePushRuns<true>(std::make_index_sequence<kPushKinds>());
  static constexpr auto kTwo = TwoPushRuns<false>(std::make_index_sequence<kPushKinds * kPushKinds>());
  static constexpr auto kTwoThen = TwoPushRuns<true>(std::make_index_sequence<kPushKinds * kPushKinds>());
  const uint32_t a = uint32_t(g.targetKind), b = uint32_t(g.leftKind);
  if (g.length == 1 && a < kPushKinds) return thenNext ? kOneThen[a] : kOne[a];
  if (g.length == 2 && a < kPushKinds && b < kPushKinds)
    return thenNext ? kTwoThen[a * kPushKinds + b] : kTwo[a * kPushKinds + b];
  constexpr BVE_FusedRun kRuns[3] = {&BVE_FusedExec::RunPushes<1>, &BVE_FusedExec::RunPushes<2>,
                                     &BVE_FusedExec::RunPushes<3>};
  constexpr BVE_FusedRun kRunsThen[3] = {&BVE_FusedExec::RunPushesThenNext<1>,
                                         &BVE_FusedExec::RunPushesThenNext<2>,
                                         &BVE_FusedExec::RunPushesThenNext<3>};
  return (thenNext ? kRunsThen : kRuns)[g.length - 1];
}

// Whether a group may be one of a series (see BVE_FusedGroup::kSeries): one
// that reads no other record and takes in no step outside its own.
bool InSeries(const BVE_FusedGroup& g) {
  const bool kind = g.kind == BVE_FusedGroup::kAssignOp || g.kind == BVE_FusedGroup::kCalc ||
                    g.kind == BVE_FusedGroup::kCompareJump ||
                    (g.kind == BVE_FusedGroup::kOperation && g.thenCases);
  return kind && !g.landsOnGoto && !g.thenJump && !g.thenNext;
}

}  // namespace

static_assert(sizeof(BVE_FusedGroup) <= 64, "a fused group stays within 64 bytes");
static_assert(std::is_trivially_copyable_v<BVE_FusedGroup> && std::is_trivially_destructible_v<BVE_FusedGroup>,
              "fused groups are kept in storage of the C library's heap");

namespace {

// The groups BuildFused finds, in the order of their positions, with the
// table of where they start before them in the same block (see
// FusedCodeBlock): in the room the list's earlier block left while they
// fit, then in room for the most the list may hold (`most`), grown in place
// only should that ever be too little. Owns its block until it is handed to
// the list.
struct FoundGroups {
  std::byte* block = nullptr;
  size_t bytes = 0;
  // Where the groups start (the word of each position comes first).
  size_t groupsOffset = 0;
  BVE_FusedGroup* data = nullptr;
  uint32_t count = 0;
  uint32_t room = 0;
  uint32_t most = 0;
  // Whether the room is the list's earlier room (kept as it was).
  bool earlier = true;

  // Tables for `positions`, in `earlierBlock` of `earlierBytes` (taken
  // over) while they fit.
  FoundGroups(uint32_t positions, std::byte* earlierBlock, size_t earlierBytes)
      : block(earlierBlock), bytes(earlierBytes) {
    constexpr size_t kAlign = alignof(BVE_FusedGroup);
    groupsOffset = (size_t(positions) * sizeof(uint32_t) + kAlign - 1) / kAlign * kAlign;
    most = positions / 3 + 1;
    Place();
  }
  FoundGroups(const FoundGroups&) = delete;
  FoundGroups& operator=(const FoundGroups&) = delete;
  ~FoundGroups() { std::free(block); }

  bool empty() const { return count == 0; }
  uint32_t size() const { return count; }
  BVE_FusedGroup& back() { return data[count - 1]; }
  BVE_FusedGroup* begin() { return data; }
  BVE_FusedGroup* end() { return data + count; }
  void push_back(const BVE_FusedGroup& g) {
    if (count == room) Grow();
    ::new (static_cast<void*>(data + count)) BVE_FusedGroup(g);
    ++count;
  }
  // Room for the table and a group at least, before the table is written.
  void Ready() {
    if (room == 0) Grow();
  }
  uint32_t* at() { return reinterpret_cast<uint32_t*>(block); }
  // The word of the group about to be added (see BVE_FusedTable): where it
  // will lie past the block's start, in the table's units.
  uint32_t NextMark() const {
    return uint32_t((groupsOffset + size_t(count) * sizeof(BVE_FusedGroup)) / BVE_FusedTable::kUnit);
  }
  // No room beyond the groups, unless it is the earlier room.
  void Fit() {
    if (!earlier && room > count) Resize(count);
  }
  // Gives the block up.
  std::byte* release() {
    data = nullptr;
    return std::exchange(block, nullptr);
  }

 private:
  static_assert(alignof(BVE_FusedGroup) <= alignof(std::max_align_t), "the C library's heap aligns the groups");
  static_assert(sizeof(BVE_FusedGroup) % BVE_FusedTable::kUnit == 0 &&
                    alignof(BVE_FusedGroup) % BVE_FusedTable::kUnit == 0,
                "every group lies a whole number of the table's units past the block's start");
  void Grow() { Resize(std::max<size_t>({most, size_t(room) * 2, size_t(count) + 1})); }
  // The groups' room in the block as it is.
  void Place() {
    data = reinterpret_cast<BVE_FusedGroup*>(block + groupsOffset);
    room = block && bytes > groupsOffset
               ? uint32_t(std::min<size_t>((bytes - groupsOffset) / sizeof(BVE_FusedGroup), UINT32_MAX))
               : 0;
  }
  void Resize(size_t groups) {
    if (groups > (SIZE_MAX - groupsOffset) / sizeof(BVE_FusedGroup) || groups > UINT32_MAX) throw std::bad_alloc();
    const size_t size = groupsOffset + groups * sizeof(BVE_FusedGroup);
    // (Every group's place must be a word of the table.)
    if (size / BVE_FusedTable::kUnit > UINT32_MAX) throw std::bad_alloc();
    void* moved = std::realloc(block, size);
    if (!moved) {
      // (Shrinking keeps the larger room.)
      if (groups < room) return;
      throw std::bad_alloc();
    }
    block = static_cast<std::byte*>(moved);
    bytes = size;
    Place();
    earlier = false;
  }
};

}  // namespace
static_assert(sizeof(BVE_FusedOperand) == sizeof(void*), "an operand is one word");

void BVE_InstrList::BuildFused(uint8_t* entry, uint8_t* ops) {
  DropFused();
  const uint32_t n = m_length;
  if (n == 0) return;
  const Entry* code = m_entries;

  // Positions that execution may enter other than from the instruction
  // before: range starts and jump targets (marked by Link). A group starts
  // there or not at all. With them, the opcode of every position (Link's),
  // and an empty instruction's at the few positions past the end that the
  // forms look at. (A range start is 1, a jump target 2: a label's empty
  // instruction joins the statement after it only when no jump lands on
  // that.)
  constexpr uint32_t kPastEnd = kScanPastEnd;
  auto mark = [&](int64_t p) {
    if (p >= 0 && p <= int64_t(n)) entry[size_t(p)] |= 1;
  };
  Index();
  const SourceMap& map = Map();
  for (uint32_t i : map.byList) mark(int64_t(uint32_t(map.ranges[i].start)));
  for (uint32_t i : map.byCommand) mark(int64_t(uint32_t(map.ranges[i].start)));
  // Whether the list does float arithmetic: calculations are looked for
  // only then (see MatchCalc).
  uint8_t floatKinds = 0;
  for (uint32_t i = 0; i < n; ++i) floatKinds |= kCalcClasses.floats[ops[i]];

  // The `len` instructions from `at` lie in the list, come from one source
  // list, and none but the first is entered from elsewhere.
  auto usable = [&](uint32_t at, uint32_t len) {
    if (at + len > n) return false;
    const BVE_InstrList* source = code[at].ptr->sourceList;
    for (uint32_t k = 1; k < len; ++k)
      if (entry[at + k] || code[at + k].ptr->sourceList != source) return false;
    return true;
  };
  static_assert(kPastEnd == 8);
  const uint64_t pastEnd = 0x0101010101010101ull * uint8_t(bve::Opcode::Nop);
  std::memcpy(ops + n, &pastEnd, kPastEnd);
  // (No form looks further than 6 positions past one inside the list.)
  auto opcodeAt = [&](uint32_t at) { return bve::Opcode(ops[at]); };

  // A list linked again (an expression compiled anew) fills the storage of
  // its last groups while they fit. Past that room the groups go to room
  // for as many as the list can hold (each takes three positions at least),
  // which keeps only what they take once they are found: the groups are
  // written once, where they stay, and never copied as a growing array's
  // would be.
  std::byte* earlierBlock = nullptr;
  size_t earlierBytes = 0;
  if (m_side) {
    FusedCodeBlock& kept = m_side->fused;
    earlierBlock = kept.block.release();
    earlierBytes = std::exchange(kept.bytes, 0);
    kept.count = 0;
    kept.steps.reset();
  }
  FoundGroups groups(n, earlierBlock, earlierBytes);
  // Whether the table of where the groups start is written yet.
  bool tables = false;
  // (The calculations' steps are made anew: few lists have them.)
  std::vector<BVE_FusedStep> steps;
  // The position of the last group found.
  uint32_t lastAt = 0;
  // Where the last group found ends (0 before the first).
  uint32_t lastEnd = 0;
  // The records kept apart as the first groups of those that go on into
  // the next, and the record of the last such second group (which goes on
  // into no other).
  uint32_t apart = 0;
  uint32_t secondAt = UINT32_MAX;
  // The record of the series being made and that of its last group (see
  // BVE_FusedGroup::kSeries).
  uint32_t seriesHead = UINT32_MAX;
  uint32_t seriesLast = UINT32_MAX;
  // Each form is tried only where its last instruction is of the kind it
  // ends with, on a group made afresh.
  static constexpr BVE_FusedGroup kFresh{};
  BVE_FusedGroup g;
  // Where calculations may start (see MatchCalc): only in a list that does
  // float arithmetic.
  uint32_t noCalcBefore = floatKinds ? 0 : n;
  // The table's entry for the group about to be added at `p`.
  // The record that runs `first` and then `second`, the group that starts
  // where it ends (see BVE_FusedGroup::thenNext), through `run`.
  const auto goingOnInto = [](const BVE_FusedGroup& first, const BVE_FusedGroup& second, BVE_FusedRun run) {
    BVE_FusedGroup both = first;
    both.thenNext = true;
    both.run = run;
    both.length = uint8_t(first.length + second.length);
    both.midSource = second.source == first.source ? second.midSource : second.source;
    both.after = second.after;
    both.countsMore = both.midSource || both.after;
    return both;
  };
  auto place = [&](uint32_t p) {
    if (!tables) {
      groups.Ready();
      std::memset(groups.at(), 0, size_t(n) * sizeof(uint32_t));
      tables = true;
    }
    groups.at()[p] = groups.NextMark();
  };
  auto fresh = [&g] {
    g = kFresh;
    return true;
  };
  for (uint32_t i = 0; i < n;) {
    bool ok = false;
    // target = left op right, as the compiler lays out an assignment
    // (the left operand may be a copy of the target's cell, as a counted
    // loop steps its counter)
    if (opcodeAt(i + 4) == bve::Opcode::Assign && usable(i, 5) && fresh() &&
        MatchOperator(code[i + 3].ptr, BVE_FusedGroup::kAssignOp, g) &&
        MatchOperand(code[i].ptr, g.targetKind, g.target) &&
        (opcodeAt(i + 1) == bve::Opcode::Copy
             ? (g.leftKind = g.targetKind, g.left = g.target, MatchOperand(code[i + 2].ptr, g.rightKind, g.right))
             : MatchOperand(code[i + 1].ptr, g.leftKind, g.left) &&
                   MatchOperand(code[i + 2].ptr, g.rightKind, g.right))) {
      g.kind = BVE_FusedGroup::kAssignOp;
      g.length = 5;
      g.popTarget = static_cast<const BVE_Instr_Assign*>(code[i + 4].ptr)->PopsTarget();
      ok = true;
    }
    // target = a calculation: pushes, subscripts and numeric operators
    // that leave one value, then the assignment
    if (!ok && i >= noCalcBefore && opcodeAt(i) == bve::Opcode::Var &&
        MatchCalc(code, ops, entry, n, i, noCalcBefore, steps, g))
      ok = true;
    // left op right, then a jump on its value
    if (!ok && opcodeAt(i + 3) == bve::Opcode::GotoCond && usable(i, 4) && fresh() &&
        MatchOperation(&code[i], BVE_FusedGroup::kCompareJump, g)) {
      const auto* j = static_cast<const BVE_Instr_GotoCond*>(code[i + 3].ptr);
      g.kind = BVE_FusedGroup::kCompareJump;
      g.length = 4;
      g.jump = j;
      ok = true;
    }
    // the top cell op right, then a jump on its value (a counted loop's test
    // of the counter its assignment left on the stack)
    if (!ok && opcodeAt(i + 2) == bve::Opcode::GotoCond && usable(i, 3) && fresh() &&
        MatchOperator(code[i + 1].ptr, BVE_FusedGroup::kCompareJump, g) &&
        MatchOperand(code[i].ptr, g.rightKind, g.right)) {
      const auto* j = static_cast<const BVE_Instr_GotoCond*>(code[i + 2].ptr);
      g.leftKind = BVE_FusedOperand::kTop;
      g.kind = BVE_FusedGroup::kCompareJump;
      g.length = 3;
      g.jump = j;
      ok = true;
    }
    // left op right, the result left on the stack
    if (!ok && i + 2 < n && bve::IsOperator(opcodeAt(i + 2)) && usable(i, 3) && fresh() &&
        MatchOperation(&code[i], BVE_FusedGroup::kOperation, g)) {
      g.kind = BVE_FusedGroup::kOperation;
      g.length = 3;
      ok = true;
    }
    // an array, a subscript and the element's cell
    if (!ok && opcodeAt(i + 2) == bve::Opcode::Array && usable(i, 3) && fresh() &&
        static_cast<const BVE_Instr_Array*>(code[i + 2].ptr)->Depth() == 0 &&
        MatchOperand(code[i].ptr, g.leftKind, g.left) && MatchOperand(code[i + 1].ptr, g.rightKind, g.right)) {
      g.kind = BVE_FusedGroup::kElement;
      g.length = 3;
      g.run = &BVE_FusedExec::RunElement;
      ok = true;
    }
    // pushes of variables and constants that lead up to a call of a macro
    // or function (its result's target and its arguments), three at a
    // time, or up to the operation on the last two that gives its last
    // argument (which is a group of its own that this one goes on into)
    if (!ok && (opcodeAt(i) == bve::Opcode::Var || opcodeAt(i) == bve::Opcode::Cell)) {
      const auto isPush = [](bve::Opcode op) { return op == bve::Opcode::Var || op == bve::Opcode::Cell; };
      uint32_t q = 1;
      while (q < 5 && isPush(opcodeAt(i + q))) ++q;
      uint32_t k = 0;
      if (IsCall(opcodeAt(i + q)))
        k = std::min(q, 3u);
      else if (q >= 3 && bve::IsOperator(opcodeAt(i + q)) && IsCall(opcodeAt(i + q + 1)))
        k = q - 2;
      if (k != 0 && usable(i, k) && fresh()) {
        BVE_FusedOperand::Kind* kinds[3] = {&g.targetKind, &g.leftKind, &g.rightKind};
        BVE_FusedOperand* operands[3] = {&g.target, &g.left, &g.right};
        ok = true;
        for (uint32_t p = 0; p < k && ok; ++p) {
          ok = MatchOperand(code[i + p].ptr, *kinds[p], *operands[p]);
          // (A constant is pushed as its variable.)
          if (*kinds[p] == BVE_FusedOperand::kValue) *kinds[p] = BVE_FusedOperand::kDirect;
        }
        g.kind = BVE_FusedGroup::kPushes;
        g.length = uint8_t(k);
        g.run = PushesRun(g, false);
      }
    }
    if (!ok) {
      ++i;
      continue;
    }
    // The constants' values; an assignment's target names its variable
    // (and so does its left operand when that is a copy of the target).
    if (g.kind == BVE_FusedGroup::kCalc) {
      // (Its constants were read with its steps.)
    } else if (g.kind == BVE_FusedGroup::kAssignOp) {
      const bool copy = g.leftKind == g.targetKind && opcodeAt(i + 1) == bve::Opcode::Copy;
      if (g.targetKind == BVE_FusedOperand::kValue) g.targetKind = BVE_FusedOperand::kDirect;
      if (copy) {
        g.leftKind = g.targetKind;
        g.left = g.target;
      }
      Settle(g.leftKind, g.left);
      Settle(g.rightKind, g.right);
      g.targetIsLeft = BVE_FusedOperand::Same(g.targetKind, g.target, g.leftKind, g.left);
      if (g.targetIsLeft && g.leftKind == BVE_FusedOperand::kGlobal) {
        const FusedOperator& f = kFusedOperators[bve::OperatorIndex(code[i + 3].ptr->Opcode())];
        if (g.rightKind == BVE_FusedOperand::kValue)
          g.run = f.assign[BVE_FusedExec::kAnyEnd][kGlobalValue];
        else if (g.rightKind == BVE_FusedOperand::kGlobal)
          g.run = f.assign[BVE_FusedExec::kAnyEnd][kGlobalGlobal];
      }
      // A statement on a local or parameter, with a frame's variables,
      // globals or a constant.
      auto scoped = [](BVE_FusedOperand::Kind k) {
        return k == BVE_FusedOperand::kGlobal || k == BVE_FusedOperand::kLocal ||
               k == BVE_FusedOperand::kParam;
      };
      const bool byValue = g.rightKind == BVE_FusedOperand::kValue;
      if (scoped(g.targetKind) && (scoped(g.rightKind) || byValue) &&
          (g.leftKind == BVE_FusedOperand::kLocal || g.leftKind == BVE_FusedOperand::kParam)) {
        const FusedOperator& f = kFusedOperators[bve::OperatorIndex(code[i + 3].ptr->Opcode())];
        const size_t shape = (g.leftKind == BVE_FusedOperand::kLocal ? kLocalVar : kParamVar) + byValue;
        if (BVE_FusedRun run = f.assign[BVE_FusedExec::kAnyEnd][shape]) g.run = run;
      }
    } else {
      Settle(g.leftKind, g.left);
      Settle(g.rightKind, g.right);
    }
    // The case tests of a switch on the operation's result.
    if (g.kind == BVE_FusedGroup::kOperation) {
      uint32_t tests = 0;
      while (3 + tests < 250 && opcodeAt(i + 3 + tests) == bve::Opcode::SwitchCase && usable(i, 3 + tests + 1))
        ++tests;
      if (tests != 0) {
        g.thenCases = true;
        g.cases = &code[i + 3];
        g.length = uint8_t(3 + tests);
        const FusedOperator& f = kFusedOperators[bve::OperatorIndex(code[i + 2].ptr->Opcode())];
        const int32_t by = BVE_FusedExec::QuickKinds(g.leftKind, g.rightKind, false);
        g.run = by >= 0 && f.cases[by] ? f.cases[by] : f.operationThenCases;
      }
    }
    // A conditional jump that lands on a Goto back (a decision that goes
    // back to a label, as a loop made of a label and a goto does) takes that
    // Goto in as its last step, run when the jump is taken: a jump back is
    // taken on every round but the last. A Pop and a step after the GotoCond
    // then run on their own.
    if (g.kind == BVE_FusedGroup::kCompareJump && i + g.length < n && g.length < 255) {
      const int32_t target = g.jump->Target();
      const uint32_t to = uint32_t(target);
      if (target != -1 && to < n && (to < i || to > i + g.length) && opcodeAt(to) == bve::Opcode::Goto &&
          typeid(*code[to].ptr) == typeid(BVE_Instr_Goto)) {
        const auto* land = static_cast<const BVE_Instr_Goto*>(code[to].ptr);
        if (land->Target() != -1 && uint32_t(land->Target()) <= to) {
          g.landsOnGoto = true;
          g.run = kFusedOperators[bve::OperatorIndex(code[i + g.length - 2].ptr->Opcode())].compareJumpOnGoto;
          g.after = land;
          ++g.length;
        }
      }
    }
    // A conditional jump or an operation whose result is pushed, on
    // operands of the usual kinds: their quick runners.
    if (g.kind == BVE_FusedGroup::kCompareJump || (g.kind == BVE_FusedGroup::kOperation && !g.thenCases)) {
      const bool jump = g.kind == BVE_FusedGroup::kCompareJump;
      const int32_t by = BVE_FusedExec::QuickKinds(g.leftKind, g.rightKind, jump);
      const bool top = g.leftKind == BVE_FusedOperand::kTop;
      const FusedOperator& f = kFusedOperators[bve::OperatorIndex(code[i + (top ? 1 : 2)].ptr->Opcode())];
      if (by >= 0)
        if (BVE_FusedRun run = jump ? f.test[by] : f.value[by]) g.run = run;
    }
    // A Pop right after an assignment that leaves its target on the stack,
    // or after a conditional jump or a switch's case tests that leave the
    // value when they do not jump, is the group's last step. A jump that would land right after
    // the Pop (where the group's step count could not tell whether the Pop
    // ran) keeps the Pop on its own.
    // An assignment's group runs all its steps or none, so that its Pop may
    // also be of another source list (a group icon's closing Pop), counted
    // after the group's own, and one a jump lands on (which then runs it on
    // its own). After an assignment that drops its target, the Pop drops
    // the cell below it, if any.
    if ((g.kind == BVE_FusedGroup::kAssignOp || g.kind == BVE_FusedGroup::kCalc) && i + g.length < n &&
        opcodeAt(i + g.length) == bve::Opcode::Pop) {
      BVE_InstrList* popSource = code[i + g.length].ptr->sourceList;
      if (popSource != code[i].ptr->sourceList) g.midSource = popSource;
      if (g.popTarget)
        g.dropsBelow = true;
      else
        g.popTarget = true;
      ++g.length;
    } else if (!g.landsOnGoto && opcodeAt(i + g.length) == bve::Opcode::Pop && usable(i, g.length + 1u)) {
      const uint32_t after = i + g.length + 1u;
      if (g.kind == BVE_FusedGroup::kCompareJump) {
        // (A target of -1 never jumps; the others land where the state's
        // Jump puts them.)
        const int32_t target = g.jump->Target();
        if (target == -1 || std::min(uint32_t(target), n) != after) {
          g.popAfter = true;
          ++g.length;
        }
      } else if (g.thenCases) {
        bool landsAfter = false;
        for (uint32_t k = 3; k < g.length; ++k) {
          const int32_t target = static_cast<const BVE_Instr_GotoCase*>(code[i + k].ptr)->Target();
          landsAfter |= target != -1 && std::min(uint32_t(target), n) == after;
        }
        if (!landsAfter) {
          g.popAfter = true;
          ++g.length;
        }
      }
    }
    // A Goto or an empty instruction right after an assignment, a
    // conditional jump or case tests is the group's last step, whatever its
    // source list and whether or not jumps land on it (they run it on its
    // own). Neither touches the stack: what the group leaves there stays.
    if (g.kind == BVE_FusedGroup::kAssignOp || g.kind == BVE_FusedGroup::kCalc ||
        (g.kind == BVE_FusedGroup::kCompareJump && !g.landsOnGoto) || g.thenCases) {
      const bve::Opcode op = opcodeAt(i + g.length);
      const BVE_Instr* next = i + g.length < n ? code[i + g.length].ptr : nullptr;
      if (op == bve::Opcode::Goto || (op == bve::Opcode::Nop && next && typeid(*next) == typeid(BVE_Instr_Nop))) {
        g.after = next;
        g.afterJumps = op == bve::Opcode::Goto;
        ++g.length;
      }
    }
    // (The assignment's steps are all known now.)
    if (g.kind == BVE_FusedGroup::kAssignOp)
      g.run = AssignRun(g, kFusedOperators[bve::OperatorIndex(code[i + 3].ptr->Opcode())], n);
    // (And so are a conditional jump's.)
    if (g.kind == BVE_FusedGroup::kCompareJump) {
      const bool top = g.leftKind == BVE_FusedOperand::kTop;
      g.run = TestRun(g, kFusedOperators[bve::OperatorIndex(code[i + (top ? 1 : 2)].ptr->Opcode())], n);
    }
    g.source = code[i].ptr->sourceList;
    // An empty instruction (a label's) right before an assignment or a
    // calculation that no jump lands on and no group holds is the group's
    // first step, of its own source list: the group's source is then the
    // label's, and the assignment's is counted after it as the group's
    // second (which such a group does not have otherwise). Such a group
    // always runs all its steps, so both are counted whenever it runs.
    if ((g.kind == BVE_FusedGroup::kAssignOp || g.kind == BVE_FusedGroup::kCalc) && !g.after && !g.midSource &&
        i > lastEnd && !(entry[i] & 2) && g.length < 255 && opcodeAt(i - 1) == bve::Opcode::Nop &&
        typeid(*code[i - 1].ptr) == typeid(BVE_Instr_Nop)) {
      --i;
      ++g.length;
      g.midSource = g.source;
      g.source = code[i].ptr->sourceList;
    }
    // A conditional jump on the result of the operation right before it,
    // in the same list and entered only from it, is where that operation
    // goes on (as a condition's "x % 2 == 0" is laid out).
    if (g.kind == BVE_FusedGroup::kCompareJump && g.leftKind == BVE_FusedOperand::kTop && !groups.empty() &&
        lastAt + 3 == i && !entry[i]) {
      BVE_FusedGroup& op = groups.back();
      if (op.kind == BVE_FusedGroup::kOperation && !op.thenCases && op.source == g.source) {
        op.thenJump = true;
        op.run = kFusedOperators[bve::OperatorIndex(code[lastAt + 2].ptr->Opcode())].operationThenJump;
        const FusedOperator& jump = kFusedOperators[bve::OperatorIndex(code[i + 1].ptr->Opcode())];
        op.test = g.landsOnGoto ? jump.testOnGoto : jump.testOnResult;
        op.length = uint8_t(3 + g.length);
        op.after = g.after;
        op.midSource = g.midSource;
        op.afterJumps = g.afterJumps;
        op.landsOnGoto = g.landsOnGoto;
        op.countsMore = g.midSource || g.after;
      }
    }
    g.countsMore = g.midSource || g.after;
    // An assignment or calculation right after a group of one source list
    // that goes on after its own steps (a loop's test and the statement
    // that starts its body, a statement and the counted loop's step after
    // it) is where that group goes on, when the source lists of both are
    // counted in three: the first group's record is then kept apart and
    // its position's record runs both (the statement keeps its own).
    if ((g.kind == BVE_FusedGroup::kAssignOp || g.kind == BVE_FusedGroup::kCalc) && !groups.empty() &&
        i == lastEnd && groups.size() - 1u != secondAt && groups.size() - 1u != seriesLast) {
      const BVE_FusedGroup& first = groups.back();
      const bool jumpOfOperation = groups.size() >= 2 && groups.data[groups.size() - 2].thenJump;
      const bool oneSource = !first.midSource && !first.after && !first.landsOnGoto && !first.thenJump &&
                             !first.thenNext && !jumpOfOperation;
      const bool counted = g.source == first.source || !g.midSource;
      if (oneSource && counted && first.length + g.length <= 255) {
        BVE_FusedRun run = &BVE_FusedExec::RunThenNext;
        if (first.kind == BVE_FusedGroup::kCompareJump) {
          const uint32_t op = lastAt + (first.leftKind == BVE_FusedOperand::kTop ? 1 : 2);
          run = TestThenNextRun(first, kFusedOperators[bve::OperatorIndex(code[op].ptr->Opcode())]);
        }
        const BVE_FusedGroup both = goingOnInto(first, g, run);
        const BVE_FusedGroup kept = first;
        groups.back() = both;
        groups.push_back(kept);
        ++apart;
        secondAt = groups.size();  // (the statement's, pushed below)
      }
    }
    // The operation on the last two pushes before a call (its last
    // argument) right after a group of the pushes before them is where that
    // group goes on, in the same way.
    if (g.kind == BVE_FusedGroup::kOperation && !g.thenCases && !groups.empty() && i == lastEnd &&
        groups.size() - 1u != secondAt && groups.back().kind == BVE_FusedGroup::kPushes &&
        IsCall(opcodeAt(i + 3))) {
      const BVE_FusedGroup first = groups.back();
      groups.back() = goingOnInto(first, g, PushesRun(first, true));
      groups.push_back(first);
      ++apart;
      secondAt = groups.size();  // (the operation's, pushed below)
    }
    // The assignment of a macro call's result right before the statement,
    // outside any group, goes on into it in the same way. (Only a call's:
    // the results of functions are as often texts, which the assignment
    // stores its own way.)
    if ((g.kind == BVE_FusedGroup::kAssignOp || g.kind == BVE_FusedGroup::kCalc) && i >= 2 &&
        i - 1 >= lastEnd && secondAt != groups.size() && g.length < 255 &&
        opcodeAt(i - 1) == bve::Opcode::Assign && typeid(*code[i - 1].ptr) == typeid(BVE_Instr_Assign) &&
        opcodeAt(i - 2) == bve::Opcode::Macro) {
      BVE_FusedGroup store;
      store.kind = BVE_FusedGroup::kStore;
      store.length = 1;
      store.popTarget = static_cast<const BVE_Instr_Assign*>(code[i - 1].ptr)->PopsTarget();
      store.run = &BVE_FusedExec::RunStore;
      store.source = code[i - 1].ptr->sourceList;
      if (g.source == store.source || !g.midSource) {
        const BVE_FusedGroup both = goingOnInto(store, g, &BVE_FusedExec::RunStoreThenNext);
        place(i - 1);
        groups.push_back(both);
        groups.push_back(store);
        ++apart;
        secondAt = groups.size();
      }
    }
    // A group that starts where the group before it ends, right after a
    // group icon's marker or closing Pop that group takes in, joins it in a
    // series (see BVE_FusedGroup::kSeries), and so does each group that
    // starts where the series ends: the statements of a group icon's body,
    // the markers around them and the loop's test before them run as one
    // group, which counts every source list as the run loop would. Only
    // groups that use no record but their own, and whose steps all lie in
    // the series, take part; a series ends after a Goto.
    if (i == lastEnd && !groups.empty() && secondAt != groups.size() && InSeries(g)) {
      const uint32_t prevAt = groups.size() - 1u;
      const BVE_FusedGroup& prev = groups.back();
      // (The last step of the group before: a marker, or a Pop of another
      // source list than the statement's.)
      const uint32_t prevLast = lastAt + prev.length - 1u;
      const bool marked = prev.after ? !prev.afterJumps
                                     : prev.midSource && opcodeAt(prevLast) == bve::Opcode::Pop &&
                                           code[prevLast].ptr->sourceList == prev.midSource;
      if (prevAt == seriesLast) {
        BVE_FusedGroup& head = groups.data[seriesHead];
        if (!prev.afterJumps && head.length + g.length <= 255) {
          head.length = uint8_t(head.length + g.length);
          ++head.slot;
          seriesLast = groups.size();  // (the group's, pushed below)
        }
      } else if (marked && prevAt != secondAt && InSeries(prev) && prev.length + g.length <= 255 &&
                 !(prevAt != 0 && groups.data[prevAt - 1].thenJump)) {
        BVE_FusedGroup head;
        head.kind = BVE_FusedGroup::kSeries;
        head.run = &BVE_FusedExec::RunSeries;
        head.length = uint8_t(prev.length + g.length);
        head.slot = 2;
        const BVE_FusedGroup kept = prev;
        groups.back() = head;
        groups.push_back(kept);
        ++apart;
        seriesHead = prevAt;
        seriesLast = groups.size();
      }
    }
    // (The Goto a jump lands on lies elsewhere.)
    const uint32_t span = g.length - uint32_t(g.landsOnGoto);
    lastAt = i;
    lastEnd = i + span;
    place(i);
    groups.push_back(g);
    i += span;
  }
  if (groups.empty()) {
    // No groups: the storage waits for the next link, if there is any.
    if (m_side) {
      FusedCodeBlock& block = m_side->fused;
      block.bytes = groups.bytes;
      block.block.reset(groups.release());
    }
    return;
  }
  // Kept for as long as the list: no room beyond the groups found, unless it
  // is the room the list's earlier groups had.
  groups.Fit();
  std::unique_ptr<BVE_FusedStep[]> kept;
  if (!steps.empty()) {
    // The calculations' steps lie in the order of their groups.
    kept = std::make_unique<BVE_FusedStep[]>(steps.size());
    std::copy(steps.begin(), steps.end(), kept.get());
    const BVE_FusedStep* next = kept.get();
    for (BVE_FusedGroup& c : groups) {
      // (A group that goes on into the next runs the steps of its first
      // group's record.)
      if (c.kind != BVE_FusedGroup::kCalc || c.thenNext) continue;
      c.calc = next;
      next += c.left.index + c.slot;
    }
  }
  if (!m_side) m_side = std::make_unique<Side>();
  FusedCodeBlock& block = m_side->fused;
  // (The groups at positions.)
  block.count = uint32_t(groups.size() - apart);
  block.groupsOffset = groups.groupsOffset;
  block.bytes = groups.bytes;
  block.block.reset(groups.release());
  block.steps = std::move(kept);
  m_fusedAt = reinterpret_cast<const uint32_t*>(block.block.get());
}
