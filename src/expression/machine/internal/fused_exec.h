// The runners of the fused groups (see BVE_FusedGroup), with the engine's
// inside view, and the tables of those an integer binary operator class
// has. Internal to the machine: the builder of the groups (fused.cpp) picks
// the runners, and the tables are made in translation units of their own
// (fused_assign.cpp, fused_ops.cpp), each a large number of instances of the
// runners' templates.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "expression/machine/core.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/instrlist.h"
#include "expression/machine/internal/frame.h"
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

  // The same for a scalar with a value or without: the four shapes differ
  // in that bit of the type and the value bit alone.
  static constexpr uint64_t kU32Shape = BVE_Var::ScalarShape(bve::kTypeU32, false);
  static_assert(kU32Value - kU32Shape == BVE_Var::kShapeValue);
  [[gnu::always_inline]] static bool IsInt32Shape(uint64_t shape) {
    return ((shape - kU32Shape) & ~(uint64_t(0x400) | BVE_Var::kShapeValue)) == 0;
  }

  // An integer scalar of any width up to 64 bits (a boolean, 8, 16, 32 or
  // 64 bits, char, unsigned, signed or literal) holding its one element,
  // with a value
  // (`kValued`) or with a value or without: no flag bits on the type, no
  // dimensions, and a store of one element of the type's size.
  template <bool kValued>
  [[gnu::always_inline]] static bool IsIntOne(uint64_t shape) {
    const uint32_t type = uint32_t(shape);
    const uint64_t form = (shape >> 32) | (kValued ? 0 : BVE_Var::kFormValue);
    return (type & ~uint32_t(0xFFF)) == 0 && (type & bve::kIntegerLike) != 0 && bve::Width(type) - 1 < 64 &&
           form == (uint64_t(bve::ElemSize(type)) | BVE_Var::kFormValue);
  }
  // The value of such a scalar (see IsIntOne) as the cell's GetSigned and
  // GetUnsigned read it: its element extended from its size by its family,
  // then from its width (a boolean reads 1 for any bits but 0).
  [[gnu::always_inline]] static uint64_t IntValue(const BVE_Var& v, uint32_t type) {
    return IntAt(v.Buffer().Data(), type);
  }
  // The same for the element of an integer of that type at `p`.
  [[gnu::always_inline]] static uint64_t IntAt(const uint8_t* p, uint32_t type) {
    const bool signedLike = !bve::IsUnsignedLike(type);
    const uint32_t size = bve::ElemSize(type);
    uint64_t value;
    if (size == 1) {
      value = signedLike ? uint64_t(int64_t(int8_t(p[0]))) : uint64_t(p[0]);
    } else if (size == 2) {
      uint16_t x;
      std::memcpy(&x, p, 2);
      value = signedLike ? uint64_t(int64_t(int16_t(x))) : uint64_t(x);
    } else if (size == 4) {
      uint32_t x;
      std::memcpy(&x, p, 4);
      value = signedLike ? uint64_t(int64_t(int32_t(x))) : uint64_t(x);
    } else {
      // (A width of more than 32 bits takes eight bytes.)
      std::memcpy(&value, p, 8);
    }
    const uint32_t w = bve::Width(type);
    if (w < size * 8) [[unlikely]]
      value = signedLike ? uint64_t(BVE_SignExtend(w, int64_t(value))) : BVE_ZeroExtend(w, value);
    return value;
  }
  // A scalar an integer may be assigned to in place (see IsIntOne): any
  // integer but a char (whose assignment cuts to 16 bits of its own).
  [[gnu::always_inline]] static bool IsIntTarget(uint64_t shape) {
    return IsIntOne<false>(shape) && (uint32_t(shape) & bve::kFamChar) == 0;
  }
  // The assignment of the integer `value` (as a cell reads it: extended to
  // 64 bits by its own family) to a scalar IsIntTarget takes: the value
  // brought to the target's width by the target's family (a boolean takes
  // 1 for any value but 0), its low bytes stored.
  [[gnu::always_inline]] static void StoreInt(BVE_Var& target, uint64_t value) {
    const uint32_t type = target.Type();
    const uint32_t w = bve::Width(type);
    // (Within the width a signed value and an unsigned one have the same
    // low bytes: only a boolean, whose one bit tells any value but 0, and a
    // width below its bytes' are brought to it first.)
    if (w == 1)
      value = value != 0 ? 1 : 0;
    else if (w % 8 != 0) [[unlikely]]
      value = bve::IsUnsignedLike(type) ? BVE_ZeroExtend(w, value) : uint64_t(BVE_SignExtend(w, int64_t(value)));
    uint8_t* const p = target.Elements();
    switch (bve::ElemSize(type)) {
      case 1: p[0] = uint8_t(value); break;
      case 2: {
        const uint16_t x = uint16_t(value);
        std::memcpy(p, &x, 2);
        break;
      }
      case 4: {
        const uint32_t x = uint32_t(value);
        std::memcpy(p, &x, 4);
        break;
      }
      default: std::memcpy(p, &value, 8);
    }
  }
  // The assignment of a 32-bit integer operator's result (`bits`, read back
  // by `R`) to a target IsIntTarget takes: the low 32 bits stored into a
  // 32-bit integer, StoreInt's conversion for the other widths.
  template <class R>
  [[gnu::always_inline]] static void StoreResult(BVE_Var& target, uint32_t bits) {
    if (IsInt32Shape(target.Shape())) [[likely]]
      std::memcpy(target.Elements(), &bits, 4);
    else
      StoreInt(target, std::is_same_v<R, int64_t> ? uint64_t(int64_t(int32_t(bits))) : uint64_t(bits));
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

  // The end of a calculation: its four bytes written at `offset` in the
  // target's elements, the target marked assigned and its cell left on the
  // stack, or the cell below it dropped, as the group's last steps do.
  // (`size`: the bytes written, four but for an integer target of
  // another width.)
  [[gnu::always_inline]] static uint32_t StoreCalc(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                   BVE_VarBlock* st, BVE_CellStack& stack, const BVE_Cell& cell,
                                                   size_t offset, const void* bits, uint32_t pos,
                                                   uint32_t size = 4) {
    BVE_Var* target = cell.var;
    std::memcpy(target->Elements() + offset, bits, size);
    target->AddFlags(bve::kVarAssigned);
    if (!g.popTarget)
      stack.PushInRoom(cell);
    else if (g.dropsBelow)
      stack.Drop(stack.Count() != 0);
    return LeaveGroup(env, g, st, pos);
  }

  // A series of groups (see BVE_FusedGroup::kSeries): each in turn while the
  // one before ran all its steps and the run goes on right after them. The
  // source lists of each are counted as the run loop counts them after a
  // group, once the last has run: when every group ran all its steps, by
  // the counters the series keeps (`counts`), else group by group (the
  // series' own record has none, so that the run loop's count after it
  // changes nothing). Answers the steps of the groups that ran; 0, with
  // nothing changed, when the first hands over.
  static uint32_t RunSeries(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    // (The state is the chain's while it runs: read once, not again after
    // each group's call.)
    const BVE_VarBlock* const st = env.state;
    const BVE_FusedGroup* const first = &g + 1;
    const BVE_FusedGroup* const last = first + (g.slot - 1);
    const BVE_FusedGroup* s = first;
    uint32_t total = 0;
    for (;;) {
      const uint32_t ran = s->run(env, *s, pos);
      total += ran;
      if (ran != s->length) [[unlikely]] {
        if (total != 0) CountGroups(*env.engine, first, s, ran != 0);
        return total;
      }
      if (s == last) break;
      ++s;
      pos += ran;
      if (st->position != pos) [[unlikely]] {
        CountGroups(*env.engine, first, s, false);
        return total;
      }
    }
    env.engine->CountSeries(*g.counts);
    return total;
  }
  // RunSeries for a series of N groups (see SeriesRun), each run in line
  // without the loop's tests of where the series ends. Answers the steps
  // of the groups that ran as RunSeries does.
  template <uint32_t N>
  static uint32_t RunSeriesOf(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    static_assert(N >= 2);
    const BVE_VarBlock* const st = env.state;
    const BVE_FusedGroup* const first = &g + 1;
    const uint32_t start = pos;
#pragma GCC unroll 8
    for (uint32_t k = 0; k < N; ++k) {
      const BVE_FusedGroup& s = first[k];
      const uint32_t ran = s.run(env, s, pos);
      if (ran != s.length) [[unlikely]]
        return SeriesStopped(*env.engine, first, &s, ran, pos - start);
      pos += ran;
      if (k + 1 < N && st->position != pos) [[unlikely]]
        return SeriesLeft(*env.engine, first, &s + 1, pos - start);
    }
    env.engine->CountSeries(*g.counts);
    return pos - start;
  }
  // The end of a series whose group `s` ran `ran` of its steps, not all of
  // them, after `before` steps of the groups before it: their counts (see
  // CountGroups), and the steps of all.
  [[gnu::noinline]] static uint32_t SeriesStopped(BVE_Core& e, const BVE_FusedGroup* first,
                                                  const BVE_FusedGroup* s, uint32_t ran, uint32_t before) {
    if (before + ran != 0) CountGroups(e, first, s, ran != 0);
    return before + ran;
  }
  // The end of a series that left the groups before `next` (all their
  // steps run, `ran` in all) by a jump.
  [[gnu::noinline]] static uint32_t SeriesLeft(BVE_Core& e, const BVE_FusedGroup* first,
                                               const BVE_FusedGroup* next, uint32_t ran) {
    CountGroups(e, first, next, false);
    return ran;
  }
  // The counts of a series that did not run through: those of the groups
  // from `s` up to `to`, which ran all their steps, as the run loop counts
  // a group's, then (`part`) that of the source list of `to`, which ran
  // only some of its steps.
  [[gnu::noinline]] static void CountGroups(BVE_Core& e, const BVE_FusedGroup* s, const BVE_FusedGroup* to,
                                            bool part) {
    for (; s != to; ++s) {
      e.CountSource(s->source);
      e.m_returned = false;
      if (s->countsMore) {
        if (s->midSource) e.CountSource(s->midSource);
        if (s->after) e.CountSource(s->after->sourceList);
      }
    }
    if (part) {
      e.CountSource(to->source);
      e.m_returned = false;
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
  // RunStore), which runs here in line. `kPop`: the assignment drops its
  // target (the group's popTarget, known when it was built).
  // (The usual pair is stored here; any other goes to StoreThenNextOther,
  // so that this runner keeps nothing across a call but for the second
  // group's.)
  template <bool kPop>
  static uint32_t RunStoreThenNext(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    if (!StoreUsual<true, kPop>(env, (&g)[1], pos)) [[unlikely]]
      return StoreThenNextOther(env, g, pos);
    const BVE_FusedGroup& second = (&g)[2];
    return 1 + second.run(env, second, pos + 1);
  }
  // RunStoreThenNext on a stack of fewer than two cells or on the pairs of
  // other shapes (see StoreAny).
  [[gnu::noinline]] static uint32_t StoreThenNextOther(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                       uint32_t pos) {
    if (env.state->stack.Count() < 2 || StoreAny(env, (&g)[1], pos) == 0) return 0;
    const BVE_FusedGroup& second = (&g)[2];
    return 1 + second.run(env, second, pos + 1);
  }

  // An assignment on its own (a kStore group) in the ways the instruction
  // itself takes first: an integer scalar value that is there (a 32-bit
  // integer or a 64-bit literal) into a 32-bit integer scalar, whose low 32
  // bits it stores, or a float scalar or element into one (inside the
  // declared size), outside any port. Anything else hands over.
  static uint32_t RunStore(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    return StoreQuick<false, false>(env, g, pos);
  }
  // RunStore's work, in line: with `kKnown`, `kPop` tells whether the
  // assignment drops its target (else the group's popTarget tells).
  template <bool kKnown, bool kPop>
  [[gnu::always_inline]] static uint32_t StoreQuick(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                    uint32_t pos) {
    if (env.state->stack.Count() < 2) [[unlikely]]
      return 0;
    if (!StoreUsual<kKnown, kPop>(env, g, pos)) [[unlikely]]
      return StoreAny(env, g, pos);
    return 1;
  }
  // StoreQuick's usual pair: a 32-bit integer scalar of one element that
  // has a value into another, outside any port, on a stack of two cells at
  // least. False, with nothing changed, for anything else.
  template <bool kKnown, bool kPop>
  [[gnu::always_inline]] static bool StoreUsual(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                uint32_t pos) {
    BVE_VarBlock* const st = env.state;
    BVE_CellStack& stack = st->stack;
    if (stack.Count() < 2) [[unlikely]]
      return false;
    // (Both cells read from the place above the top.)
    const BVE_Cell* const above = stack.Above();
    const BVE_Cell value = BVE_CellStack::Load(above[-1]);
    const BVE_Cell target = BVE_CellStack::Load(above[-2]);
    const BVE_Var* x = value.var;
    BVE_Var* v = target.var;
    if (!x || !v || !IsInt32Value(x->Shape()) || !IsInt32Shape(v->Shape()) ||
        (target.index | value.index) != 0 || v->Port() != -1) [[unlikely]]
      return false;
    std::memcpy(v->Elements(), x->Buffer().Data(), 4);
    // (As Stored ends it, with the state read once.)
    v->AddFlags(bve::kVarAssigned);
    stack.Drop((kKnown ? kPop : g.popTarget) ? 2 : 1);
    env.engine->m_execPos = int32_t(pos);
    st->position = pos + 1;
    return true;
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
    if (!IsInt32Scalar(*v)) {
      // An integer of another width, converted as the assignment converts.
      if (IsIntTarget(v->Shape()) && IsIntOne<true>(x->Shape())) {
        StoreInt(*v, IntValue(*x, x->Type()));
        return Stored(env, g, pos, *v);
      }
      return StoreFloat(env, g, pos);
    }
    uint32_t bits;
    if (IsInt32Scalar(*x)) {
      std::memcpy(&bits, x->Buffer().Data(), 4);
    } else if (x->Type() == bve::kTypeLiteral && x->DimCount() == 0 && x->Buffer().Data() != nullptr &&
               x->Buffer().ElemSize() == 8 && x->Buffer().Count() != 0) {
      uint64_t w;
      std::memcpy(&w, x->Buffer().Data(), 8);
      bits = uint32_t(w);
    } else if (IsIntOne<true>(x->Shape())) {
      bits = uint32_t(IntValue(*x, x->Type()));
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
    if (ReadInt(v, out, int32)) [[likely]]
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
  // ReadQuick, and an integer of another width (a boolean, 8, 16 or 64
  // bits) read as the operators read it, for the runners that take those
  // (ReadQuick itself stays within the shapes of nearly every run).
  template <class T>
  [[gnu::always_inline]] static bool ReadInt(const BVE_Var& v, T& out, bool& int32) {
    if (ReadQuick(v, out, int32)) [[likely]]
      return true;
    if (!IsIntOne<true>(v.Shape())) return false;
    int32 = false;
    out = T(IntValue(v, v.Type()));
    return true;
  }

  // ReadInt for an integer of another width than ReadQuick reads, out of
  // line: false for any other shape.
  template <class T>
  [[gnu::noinline]] static bool ReadOtherInt(const BVE_Var& v, T& out) {
    if (!IsIntOne<true>(v.Shape())) return false;
    out = T(IntValue(v, v.Type()));
    return true;
  }

  // A 32-bit integer scalar of one element held in the variable itself.
  // (The type and the dimensions are told by one test.)
  static bool IsInt32One(const BVE_Var& v) { return IsInt32Shape(v.Shape()); }
  // A temporary the group may make its 32-bit integer result in: one that
  // holds a 32-bit integer or float scalar (made again in place, as the
  // operator's own push does).
  // (A 32-bit integer with a value, as every integer operator leaves its
  // temporary, is taken first, with the one masked compare IsInt32Value
  // makes: the usual temporary needs no more.)
  [[gnu::always_inline]] static bool IsScalar32Temp(const BVE_Var& v) {
    return IsInt32Value(v.Shape()) || v.IsScalar32();
  }
  // The same for the temporary of a float operator, whose float shape the
  // integer ones are not taken before.
  static bool IsFloatTemp(const BVE_Var& v) { return v.IsScalar32(); }

  // The low 32 bits of integer operator Op's result on `x` and `y`, as its
  // instruction computes it; for an operator that divides, as a 64-bit word
  // that is kZeroDivisor for a division by zero, which every runner leaves
  // to the instructions (see IsZeroDivisor).
  // (A signed division or remainder tells its divisors 0 and -1 apart with
  // one compare: any other divisor needs no test of its own.)
  static constexpr uint64_t kZeroDivisor = uint64_t(1) << 32;
  template <class Op, class R, class A, class B>
  [[gnu::always_inline]] static auto Apply32(A x, B y) {
    if constexpr (!bve::ops::Divides<Op>) {
      return uint32_t(uint64_t(Op::template Apply<R, A, B>(x, y)));
    } else {
      if constexpr (std::is_same_v<B, int64_t>) {
        if (uint64_t(y) + 1 <= 1) [[unlikely]] {
          if (y == 0) return kZeroDivisor;
          return uint64_t(uint32_t(uint64_t(Op::template Apply<R, A, B>(x, y))));
        }
        if (y == -1) __builtin_unreachable();
      } else {
        if (Op::ZeroDivisor(y)) return kZeroDivisor;
      }
      return uint64_t(uint32_t(uint64_t(Op::template Apply<R, A, B>(x, y))));
    }
  }
  // Whether Apply32 answered a division by zero.
  static bool IsZeroDivisor(uint32_t) { return false; }
  static bool IsZeroDivisor(uint64_t applied) { return applied == kZeroDivisor; }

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
      case BVE_FusedOperand::kFrame: return BVE_Frame::OfState(*env.state).FindOwnVar(o.key);
    }
    return o.var;
  }
  // An operand's value, its variable (null for a constant read when the
  // group was built) and its flags: the shapes ReadInt reads (kQuick) or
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
    if constexpr (kQuick) {
      // (An integer of another width is read out of line.)
      if (ReadQuick<T>(*var, out, int32)) [[likely]]
        return true;
      int32 = false;
      return ReadOtherInt<T>(*var, out);
    } else {
      return Read<T>(*var, out, int32);
    }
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
      return EndPlain<R, 1>(env, g, at, before, bits, steps);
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

  // EndJump for a plain test (see IsPlainTest), `kTail` 1, or for one whose
  // Pop is followed by a marker (an empty instruction: see IsMarkedTest),
  // `kTail` 2, entered at `at` after `before` steps of another group, once
  // its comparison left `bits` in its temporary: taken, the jump passes
  // over the Pop and the marker to its target, which lies inside the list
  // (the group was built so); not taken, the Pop drops the result and the
  // marker is the last step. Answers the steps that ran.
  // `steps`: the group's length, read before the temporary was made (so
  // that a caller that read it too knows what this answers).
  template <class R, uint32_t kTail>
  [[gnu::always_inline]] static uint32_t EndPlain(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t at,
                                                  uint32_t before, uint32_t bits, uint32_t steps) {
    BVE_VarBlock* st = env.state;
    const uint32_t last = at + steps - 1;
    const BVE_Instr_GotoCond* const jump = g.jump;
    if ((ReadBack<R>(bits) == uint64_t(uint32_t(jump->Constant()))) == jump->OnEqual()) {
      env.engine->m_execPos = int32_t(last - kTail);
      st->position = uint32_t(jump->Target());
      return before + steps - kTail;
    }
    env.engine->m_execPos = int32_t(last);
    st->position = at + steps;
    return before + steps;
  }

  // EndJump for a group whose jump lands on a Goto it takes in (see
  // BVE_FusedGroup::landsOnGoto), entered at `at` once its comparison left
  // `bits` in its temporary `t`, with room on the stack for the result it
  // keeps when the jump is not taken: EndOnGoto's work without the checks
  // the group's build answered (the jump's target is never -1). Answers the
  // steps that ran.
  template <class R>
  [[gnu::always_inline]] static uint32_t EndLands(const BVE_FusedEnv& env, const BVE_FusedGroup& g, BVE_Var& t,
                                                  uint32_t at, uint32_t bits) {
    BVE_VarBlock* st = env.state;
    BVE_Core& e = *env.engine;
    // The GotoCond is the group's step before the last.
    const uint32_t own = g.length - 1u;
    const BVE_Instr_GotoCond* const jump = g.jump;
    if ((ReadBack<R>(bits) == uint64_t(uint32_t(jump->Constant()))) == jump->OnEqual()) {
      // (The Goto lies inside the list, and its target at or before it.)
      const uint32_t landed = uint32_t(jump->Target());
      if (BVE_BreakFlags::AnySet()) [[unlikely]] {
        e.m_execPos = int32_t(at + own - 1);
        st->position = landed;
        return own;
      }
      e.m_execPos = int32_t(landed);
      st->position = uint32_t(static_cast<const BVE_Instr_Goto*>(g.after)->Target());
      return own + 1;
    }
    st->stack.PushInRoom(BVE_Cell(0, 0, &t));
    e.m_execPos = int32_t(at + own - 1);
    st->position = at + own;
    return own;
  }

  // EndJump for a test that goes to a Goto (see IsGotoTest), entered at
  // `at`, once its comparison left `bits` in its temporary: its Pop drops
  // the result and the Goto after it is its last step, and both the jump's
  // target and the Goto's lie inside the list (the group was built so), a
  // decision that goes back to a label on one of its ways. Taken, the jump
  // passes over the Pop and the Goto. Answers the steps that ran.
  template <class R>
  [[gnu::always_inline]] static uint32_t EndGotoTest(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                     uint32_t at, uint32_t bits) {
    BVE_VarBlock* st = env.state;
    const uint32_t steps = g.length;
    const uint64_t value = ReadBack<R>(bits);
    if ((value == uint64_t(uint32_t(g.jump->Constant()))) == g.jump->OnEqual()) {
      env.engine->m_execPos = int32_t(at + steps - 3);
      st->position = uint32_t(g.jump->Target());
      return steps - 2;
    }
    env.engine->m_execPos = int32_t(at + steps - 1);
    st->position = uint32_t(static_cast<const BVE_Instr_Goto*>(g.after)->Target());
    return steps;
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
    // (The Goto lies inside the list, and its target, never -1, at or
    // before it: the group was built so. Neither jump is limited by the
    // list's length.)
    const uint32_t landed = uint32_t(g.jump->Target());
    if (BVE_BreakFlags::AnySet()) [[unlikely]] {
      st->position = landed;
      return own;
    }
    env.engine->m_execPos = int32_t(landed);
    st->position = uint32_t(static_cast<const BVE_Instr_Goto*>(g.after)->Target());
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
        if (!target || !IsIntTarget(target->Shape())) [[unlikely]]
          return 0;
      }
      if (target->Port() != -1) [[unlikely]]
        return 0;
    }
    // The operator exactly as its instruction computes it, reading the
    // operands as the cells the pushes would have made.
    const auto applied = Apply32<Op, R, A, B>(x, y);
    if (IsZeroDivisor(applied)) return 0;
    const uint32_t bits = uint32_t(applied);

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
      // Both conversions of the assignment keep the low 32 bits of a 32-bit
      // integer; other widths are converted as the assignment converts.
      StoreResult<R>(*target, bits);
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

  // The group on the shapes of nearly every run (see ReadQuick; an integer
  // of another width is read out of line), with room on the stack: nothing
  // else on this path calls, so that it needs no frame of its own. Any other shape goes to General, which reads every shape the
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
  // before a group icon's closing Pop; kReturnEnd: a plain statement (as
  // kPlainEnd) that a macro's return follows, the group's last step (see
  // BVE_FusedGroup::thenFrame), which the chain makes: the runner is that
  // of the record that takes the return in, whose next record (kept apart)
  // is the statement's own, and it answers the statement's steps with
  // kFrameStepNext set. Neither plain end pushes anything, nor does either
  // dropping end or the return's, so that they need no room on the stack.
  enum End : uint8_t {
    kAnyEnd,
    kPlainEnd,
    kGotoEnd,
    kKeepEnd,
    kKeepGotoEnd,
    kDropEnd,
    kDropGotoEnd,
    kReturnEnd
  };
  static constexpr size_t kEnds = size_t(kReturnEnd) + 1;
  // A quick assignment of the end `kEnd` that hands over: its group run by
  // the runner that reads every shape (see RunAssignOther), or for
  // kReturnEnd, its statement's (the record kept apart after it), then
  // left to the chain's return as RunThenReturn leaves it.
  template <class Op, class R, class A, class B, End kEnd>
  [[gnu::always_inline]] static uint32_t AssignOther(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                     uint32_t pos) {
    if constexpr (kEnd == kReturnEnd)
      return ReturnOther<Op, R, A, B>(env, g, pos);
    else
      return RunAssignOther<Op, R, A, B>(env, g, pos);
  }
  template <class Op, class R, class A, class B>
  [[gnu::noinline]] static uint32_t ReturnOther(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    const BVE_FusedGroup& statement = (&g)[1];
    const uint32_t ran = Run<BVE_FusedGroup::kAssignOp, Op, R, A, B>(env, statement, pos);
    return ran == statement.length ? FrameStepNext(ran) : ran;
  }
  // Whether a quick assignment of that end needs room for a cell.
  static constexpr bool Pushes(End end) { return end == kAnyEnd || end == kKeepEnd || end == kKeepGotoEnd; }

  // Whether the low 32 bits of integer operator Op's result depend on the
  // low 32 bits of its left operand alone (a sum, a difference, a product,
  // a bitwise operation): a group that keeps only those bits of its result
  // may then read a 32-bit left operand of either sign as a signed one.
  template <class Op>
  static constexpr bool kLowBits = std::is_same_v<Op, bve::ops::Add> || std::is_same_v<Op, bve::ops::Sub> ||
                                   std::is_same_v<Op, bve::ops::Mul> || std::is_same_v<Op, bve::ops::Orr> ||
                                   std::is_same_v<Op, bve::ops::Xor> || std::is_same_v<Op, bve::ops::And>;

  // "x = x op y" on a global x of the innermost scope and a constant y or
  // (`kRightGlobal`) another global of that scope of the shapes ReadQuick
  // reads, the usual statements (the group's operands are of these kinds),
  // with x a 32-bit integer and room on the stack: the operands read, the
  // temporary made and the target written as Commit does it. Any other
  // shape goes to Run (which reads every shape or hands over); nothing has
  // changed when it is handed over.
  // `kEnd`: how the group ends (see End).
  // `kLeft`: the kind of x, a global, or the running call's own variable
  // (kFrame: a counted loop's hidden counter, stepped by a constant).
  template <class Op, class R, class A, class B, bool kRightGlobal = false, End kEnd = kAnyEnd,
            BVE_FusedOperand::Kind kLeft = BVE_FusedOperand::kGlobal>
  static uint32_t RunAssign(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    static_assert(kLeft == BVE_FusedOperand::kGlobal || (kLeft == BVE_FusedOperand::kFrame && !kRightGlobal));
    // (The temporary is looked at first, while little else is held.)
    if (g.slot >= env.tempCount || !IsScalar32Temp(env.temps[g.slot]) ||
        (kLeft == BVE_FusedOperand::kGlobal && g.left.index >= env.globalCount) ||
        (Pushes(kEnd) && !env.state->stack.HasRoom())) [[unlikely]]
      return AssignOther<Op, R, A, B, kEnd>(env, g, pos);
    BVE_Var& t = env.temps[g.slot];
    BVE_Var* a;
    if constexpr (kLeft == BVE_FusedOperand::kFrame)
      a = BVE_Frame::OfState(*env.state).FindOwnVar(g.left.key);
    else
      a = env.globals[g.left.index].ptr;
    if (!a) [[unlikely]]
      return AssignOther<Op, R, A, B, kEnd>(env, g, pos);
    const uint64_t shape = a->Shape();
    // (The target is the left operand: a 32-bit integer scalar of one
    // element, as Commit takes it, outside any port.)
    if (!IsInt32Value(shape) || a->Port() != -1) [[unlikely]]
      return AssignWide<Op, R, A, B, kRightGlobal, kEnd>(env, g, pos, *a);
    // (Read at once, so that the shape is needed no longer. The store is
    // written with the result in the end: making the temporary leaves it
    // where it is.)
    uint8_t* const elements = a->Elements();
    uint32_t raw;
    std::memcpy(&raw, elements, 4);
    const A x = kLowBits<Op> || shape == kS32Value ? A(int64_t(int32_t(raw))) : A(uint64_t(raw));
    const uint32_t flags = a->Flags();
    B y;
    // (A constant's flags are kVarConst.)
    uint32_t constFlag = flags & bve::kVarConst;
    if constexpr (kRightGlobal) {
      const BVE_Var* b = g.right.index < env.globalCount ? env.globals[g.right.index].ptr : nullptr;
      bool bInt32;
      // (An integer of another width is read out of line.)
      if (!b || (!ReadQuick<B>(*b, y, bInt32) && !ReadOtherInt<B>(*b, y))) [[unlikely]]
        return AssignOther<Op, R, A, B, kEnd>(env, g, pos);
      constFlag &= b->Flags();
    } else {
      y = B(g.right.value);
    }
    const auto applied = Apply32<Op, R, A, B>(x, y);
    if (IsZeroDivisor(applied)) return 0;
    const uint32_t bits = uint32_t(applied);
    SetTemp32(t, g.slot, kResultType<R>, bits, constFlag | env.tempFlags);
    return Assign32<true, kEnd>(env, g, pos, *a, elements, bits);
  }
  // RunAssign on an x of another shape: an integer of another width (a
  // boolean, 8, 16 or 64 bits) read and assigned as the instructions read
  // and convert it, with the other checks as RunAssign makes them (the
  // temporary and the stack's room found as it needs them already); any
  // other shape goes to Run (which reads every shape or hands over).
  template <class Op, class R, class A, class B, bool kRightGlobal, End kEnd>
  [[gnu::noinline]] static uint32_t AssignWide(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos,
                                               BVE_Var& a) {
    const uint64_t shape = a.Shape();
    if (!IsIntOne<true>(shape) || !IsIntTarget(shape) || a.Port() != -1)
      return AssignOther<Op, R, A, B, kEnd>(env, g, pos);
    const A x = A(IntValue(a, uint32_t(shape)));
    B y;
    uint32_t constFlag = a.Flags() & bve::kVarConst;
    if constexpr (kRightGlobal) {
      const BVE_Var* b = g.right.index < env.globalCount ? env.globals[g.right.index].ptr : nullptr;
      bool bInt32;
      if (!b || !ReadInt<B>(*b, y, bInt32)) return AssignOther<Op, R, A, B, kEnd>(env, g, pos);
      constFlag &= b->Flags();
    } else {
      y = B(g.right.value);
    }
    const auto applied = Apply32<Op, R, A, B>(x, y);
    if (IsZeroDivisor(applied)) return 0;
    const uint32_t bits = uint32_t(applied);
    SetTemp32(env.temps[g.slot], g.slot, kResultType<R>, bits, constFlag | env.tempFlags);
    return Assign32<true, kEnd, R>(env, g, pos, a, a.Elements(), bits);
  }
  // The end of a quick "x = ... op ..." group, as Commit ends it: the 32-bit
  // result written to the target's `elements` (both conversions of the
  // assignment keep the low 32 bits), the target pushed or the cell below
  // dropped, the last position and the Goto after the group. Returns the
  // group's steps.
  // `kValued`: the target was found to hold a value; `kEnd`: how the group
  // ends (see End).
  // `R`: void for a 32-bit integer target; else the result's kind, for a
  // target of another width (see IsIntTarget), which takes the result
  // converted as the assignment converts it.
  template <bool kValued, End kEnd, class R = void>
  [[gnu::always_inline]] static uint32_t Assign32(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos,
                                                  BVE_Var& target, uint8_t* elements, uint32_t bits) {
    BVE_VarBlock* const st = env.state;
    // (The return is the last step of a record that takes it in.)
    const uint32_t steps = g.length - uint32_t(kEnd == kReturnEnd);
    if constexpr (std::is_void_v<R>)
      std::memcpy(elements, &bits, 4);
    else
      StoreInt(target, ReadBack<R>(bits));
    // (A target that held a value has a shape word that tells of one.)
    if constexpr (kValued)
      target.AddFlagsToValued(bve::kVarAssigned);
    else
      target.AddFlags(bve::kVarAssigned);
    // (The return that the chain makes next notes its own position as the
    // engine's, before anything reads it: see FrameStepNext.)
    if constexpr (kEnd != kReturnEnd) env.engine->m_execPos = int32_t(pos + steps - 1);
    if constexpr (kEnd == kPlainEnd || kEnd == kDropEnd) {
      if (kEnd == kDropEnd) st->stack.Drop(st->stack.Count() != 0);
      st->position = pos + steps;
      return steps;
    } else if constexpr (kEnd == kReturnEnd) {
      st->position = pos + steps;
      return FrameStepNext(steps);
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
  // `kLeft` and `kRight`: the kinds of the operands, known when the group
  // was built (a right operand of kValue is a constant); `kLeftTarget`: the
  // target is the left operand (the group's targetIsLeft; else the target
  // is another variable); `kEnd` as for RunAssign; `kTarget`: the kind of
  // that other variable when it was known a local as the group was built
  // (kLocal), else kDirect (a local, a parameter or a global: see ScopeVar).
  template <class Op, class R, class A, class B, BVE_FusedOperand::Kind kLeft, BVE_FusedOperand::Kind kRight,
            bool kLeftTarget, End kEnd = kAnyEnd, BVE_FusedOperand::Kind kTarget = BVE_FusedOperand::kDirect>
  static uint32_t RunAssignScope(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    // (The temporary is looked at first, while little else is held.)
    if (g.slot >= env.tempCount || !IsScalar32Temp(env.temps[g.slot])) [[unlikely]]
      return AssignOther<Op, R, A, B, kEnd>(env, g, pos);
    BVE_Var& t = env.temps[g.slot];
    const BVE_Var* a = KindVar<kLeft>(env, g.left);
    A x;
    if (!a || !ReadInt32<A>(*a, x) || (Pushes(kEnd) && !env.state->stack.HasRoom())) [[unlikely]]
      return AssignOther<Op, R, A, B, kEnd>(env, g, pos);
    B y;
    // (A constant's flags are kVarConst.)
    uint32_t constFlag = a->Flags() & bve::kVarConst;
    if constexpr (kRight == BVE_FusedOperand::kValue) {
      y = B(g.right.value);
    } else {
      const BVE_Var* b = KindVar<kRight>(env, g.right);
      if (!b || !ReadInt32<B>(*b, y)) [[unlikely]]
        return AssignOther<Op, R, A, B, kEnd>(env, g, pos);
      constFlag &= b->Flags();
    }
    // (The left operand was found a 32-bit integer scalar of one element
    // that has a value.)
    BVE_Var* target = const_cast<BVE_Var*>(a);
    if constexpr (!kLeftTarget) {
      static_assert(kTarget == BVE_FusedOperand::kDirect || kTarget == BVE_FusedOperand::kLocal);
      if constexpr (kTarget == BVE_FusedOperand::kLocal)
        target = const_cast<BVE_Var*>(KindVar<BVE_FusedOperand::kLocal>(env, g.target));
      else
        target = ScopeVar(env, g.targetKind, g.target);
      if (!target || !IsInt32One(*target)) [[unlikely]]
        return AssignOther<Op, R, A, B, kEnd>(env, g, pos);
    }
    if (target->Port() != -1) [[unlikely]]
      return AssignOther<Op, R, A, B, kEnd>(env, g, pos);
    const auto applied = Apply32<Op, R, A, B>(x, y);
    if (IsZeroDivisor(applied)) return 0;
    const uint32_t bits = uint32_t(applied);
    SetTemp32(t, g.slot, kResultType<R>, bits, constFlag | env.tempFlags);
    // (Making the temporary leaves the target's store where it is.)
    return Assign32<kLeftTarget, kEnd>(env, g, pos, *target, target->Elements(), bits);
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
  // (The temporary is looked at first, while little else is held.)
  template <class A, class B, BVE_FusedOperand::Kind kLeft>
  [[gnu::always_inline]] static bool QuickOperands(const BVE_FusedEnv& env, const BVE_FusedGroup& g, A& x, B& y,
                                                   uint32_t& constFlag, BVE_Var*& temp) {
    if (g.slot >= env.tempCount || !IsScalar32Temp(env.temps[g.slot])) [[unlikely]]
      return false;
    temp = &env.temps[g.slot];
    const BVE_Var* a;
    if constexpr (kLeft == kAnyVars)
      a = g.leftKind == BVE_FusedOperand::kTop ? KindVar<BVE_FusedOperand::kTop>(env, g.left)
                                                : ScopeVar(env, g.leftKind, g.left);
    else
      a = KindVar<kLeft>(env, g.left);
    if (!a || !ReadInt32<A>(*a, x)) [[unlikely]]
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
    return true;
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

  // How a conditional jump group ends, as its build found it: kAnyTest as
  // its flags tell; kPlainTest: it is a plain test (see IsPlainTest);
  // kGotoTest: a test that goes to a Goto (see IsGotoTest); kMarkedTest: a
  // plain test but for the marker after its Pop (see IsMarkedTest), a
  // loop's test before the group icon that is its body; kLandsTest: its
  // jump lands on a Goto it takes in (see BVE_FusedGroup::landsOnGoto), a
  // decision that goes back to a label.
  enum TestEnd : uint8_t { kAnyTest, kPlainTest, kGotoTest, kMarkedTest, kLandsTest };

  // A conditional jump on "left op right", the usual decision and loop test
  // on a macro's parameters and locals or on globals (see QuickOperands for
  // the operands `kLeft` takes), done as RunCompareJump does it. Any
  // other shape goes to Run (which reads every shape or hands over) with
  // nothing changed.
  // `kEnd`: how the group ends (see TestEnd).
  template <class Op, class R, class A, class B, BVE_FusedOperand::Kind kLeft, TestEnd kEnd = kAnyTest>
  static uint32_t RunTest(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    return Test<Op, R, A, B, kLeft, kEnd>(env, g, pos);
  }
  // RunThenNext for a first group that is a plain test (see RunTest), which
  // runs here in line.
  // (A test that hands over is run with the group after it by
  // TestThenNextOther, so that nothing but the test's steps is kept across
  // the second group's call.)
  template <class Op, class R, class A, class B, BVE_FusedOperand::Kind kLeft>
  static uint32_t RunTestThenNext(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    const BVE_FusedGroup& first = (&g)[1];
    // (Read before the test runs: see EndPlain.)
    const uint32_t length = first.length;
    const uint32_t ran = Test<Op, R, A, B, kLeft, kPlainTest, false, true>(env, first, pos);
    // (A plain test that ran all its steps goes on right after them.)
    if (ran != length) [[unlikely]]
      return ran == kHandsOver ? TestThenNextOther<Op, R, A, B>(env, g, pos) : ran;
    const BVE_FusedGroup& second = (&g)[2];
    return ran + second.run(env, second, pos + ran);
  }
  // RunTestThenNext for a test that hands over: the runner that reads every
  // shape (see TestOther), then the second group as RunThenNext runs it.
  template <class Op, class R, class A, class B>
  [[gnu::noinline]] static uint32_t TestThenNextOther(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                      uint32_t pos) {
    const BVE_FusedGroup& first = (&g)[1];
    const uint32_t ran = TestOther<Op, R, A, B>(env, first, pos);
    if (ran != first.length || env.state->position != pos + ran) return ran;
    const BVE_FusedGroup& second = (&g)[2];
    return ran + second.run(env, second, pos + ran);
  }
  // What Test answers, with `kAnswersHandOver` set, for a test that hands
  // over (no group has that many steps).
  static constexpr uint32_t kHandsOver = ~0u;
  // RunTest's work, in line. `kThenFrame`: for a test that goes to a Goto,
  // the record before the test's is one that runs the group its way leads
  // to after it (see RunTestOfThenFrame), whose work this is.
  // `kAnswersHandOver`: a test that hands over answers kHandsOver with
  // nothing changed (its caller runs it), else TestOther runs it.
  template <class Op, class R, class A, class B, BVE_FusedOperand::Kind kLeft, TestEnd kEnd,
            bool kThenFrame = false, bool kAnswersHandOver = false>
  [[gnu::always_inline]] static uint32_t Test(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    static_assert(!kThenFrame || kEnd == kGotoTest);
    static_assert(!kThenFrame || !kAnswersHandOver);
    A x;
    uint32_t constFlag;
    BVE_Var* t;
    B y;
    // (Only a test of no Pop pushes its result; one whose jump lands on a
    // Goto takes in none.)
    const bool pushes = kEnd == kLandsTest || (kEnd == kAnyTest && !g.popAfter);
    if (!QuickOperands<A, B, kLeft>(env, g, x, y, constFlag, t) || (pushes && !env.state->stack.HasRoom()))
        [[unlikely]] {
      if constexpr (kThenFrame) return OtherThenFrame<Op, R, A, B>(env, (&g)[-1], pos);
      if constexpr (kAnswersHandOver) return kHandsOver;
      return TestOther<Op, R, A, B>(env, g, pos);
    }
    if constexpr (kLeft != kAnyVars) y = B(g.right.value);
    const auto applied = Apply32<Op, R, A, B>(x, y);
    if (IsZeroDivisor(applied)) return 0;
    const uint32_t bits = uint32_t(applied);
    // (Read before the temporary is made: see EndPlain.)
    const uint32_t length = g.length;
    SetTemp32(*t, g.slot, kResultType<R>, bits, constFlag | env.tempFlags);
    // The operator popped the cell its left operand was read from.
    if (kLeft == BVE_FusedOperand::kTop || (kLeft == kAnyVars && g.leftKind == BVE_FusedOperand::kTop))
      env.state->stack.Drop(1);
    if constexpr (kEnd == kPlainTest) {
      return EndPlain<R, 1>(env, g, pos, 0, bits, length);
    } else if constexpr (kEnd == kMarkedTest) {
      return EndPlain<R, 2>(env, g, pos, 0, bits, length);
    } else if constexpr (kEnd == kGotoTest) {
      if constexpr (kThenFrame) return EndGotoTestThenFrame<R>(env, (&g)[-1], g, pos, bits);
      return EndGotoTest<R>(env, g, pos, bits);
    } else if constexpr (kEnd == kLandsTest) {
      return EndLands<R>(env, g, *t, pos, bits);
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
    const auto applied = Apply32<Op, R, A, B>(x, y);
    if (IsZeroDivisor(applied)) return 0;
    const uint32_t bits = uint32_t(applied);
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
    const auto applied = Apply32<Op, R, A, B>(x, y);
    if (IsZeroDivisor(applied)) return 0;
    const uint32_t bits = uint32_t(applied);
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
  // the jump's test (see TestOnResult), never through the stack; the test
  // runs the two groups on their own (OperationThenJumpOther) when it
  // hands over, so that this runner holds nothing across a call.
  template <class Op, class R, class A, class B>
  static uint32_t RunOperationThenJump(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    BVE_Var *a, *b;
    uint32_t fa, fb;
    A x;
    B y;
    bool aInt32, bInt32;
    // (The temporary is looked at first, while little else is held.)
    if (g.slot < env.tempCount && IsScalar32Temp(env.temps[g.slot]) &&
        Fetch<A, true>(env, g.leftKind, g.left, a, fa, x, aInt32) &&
        Fetch<B, true>(env, g.rightKind, g.right, b, fb, y, bInt32)) [[likely]] {
      const auto applied = Apply32<Op, R, A, B>(x, y);
      if (!IsZeroDivisor(applied)) {
        const uint32_t bits = uint32_t(applied);
        const uint32_t flags = (fa & fb & bve::kVarConst) | env.tempFlags;
        return g.test(env, g, pos, bits, uint64_t(kResultType<R>) | uint64_t(flags) << 32,
                      &OperationThenJumpOther<Op, R, A, B>);
      }
    }
    return OperationThenJumpOther<Op, R, A, B>(env, g, pos);
  }
  // RunOperationThenJump through the operation's own group, on any shape it
  // reads (or hands over), then the jump's.
  template <class Op, class R, class A, class B>
  [[gnu::noinline]] static uint32_t OperationThenJumpOther(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                           uint32_t pos) {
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
  // any doubt nothing is changed and `other` runs the two groups on their
  // own (see BVE_FusedTest). `kLands` as for RunCompareJump; `kPlain` and
  // `kGoto`: the jump's group is a plain test (see IsPlainTest) or a test
  // that goes to a Goto (see IsGotoTest), and ends as RunTest ends those.
  // (A test on a constant, the usual one, is read here with little held;
  // any other right operand in TestOnVariable.)
  template <class Op, class R, class A, class B, bool kLands, bool kPlain = false, bool kGoto = false>
  static uint32_t TestOnResult(const BVE_FusedEnv& env, const BVE_FusedGroup& op, uint32_t pos, uint32_t bits,
                               uint64_t typeAndFlags, BVE_FusedRun other) {
    const BVE_FusedGroup& g = (&op)[1];
    if (g.rightKind != BVE_FusedOperand::kValue) [[unlikely]]
      return TestOnVariable<Op, R, A, B, kLands, kPlain, kGoto>(env, op, pos, bits, typeAndFlags, other);
    if (g.slot >= env.tempCount || !IsScalar32Temp(env.temps[g.slot]) ||
        !(uint32_t(typeAndFlags >> 32) & bve::kVarHasValue) || (!g.popAfter && !env.state->stack.HasRoom()))
        [[unlikely]]
      return other(env, op, pos);
    // (A constant's flags are kVarConst.)
    return ResultTested<Op, R, A, B, kLands, kPlain, kGoto>(env, op, pos, bits, typeAndFlags, other,
                                                            B(g.right.value), bve::kVarConst);
  }
  // TestOnResult on a right operand that is no constant read when the group
  // was built.
  template <class Op, class R, class A, class B, bool kLands, bool kPlain, bool kGoto>
  [[gnu::noinline]] static uint32_t TestOnVariable(const BVE_FusedEnv& env, const BVE_FusedGroup& op, uint32_t pos,
                                                   uint32_t bits, uint64_t typeAndFlags, BVE_FusedRun other) {
    const BVE_FusedGroup& g = (&op)[1];
    BVE_VarBlock* st = env.state;
    BVE_Var* b;
    uint32_t fb;
    B y;
    bool bInt32;
    if (!Fetch<B, true>(env, g.rightKind, g.right, b, fb, y, bInt32) || g.slot >= env.tempCount) [[unlikely]]
      return other(env, op, pos);
    const BVE_Var& first = env.temps[op.slot];
    // (The right operand is read after the operation made its temporary.)
    // (The result is read as a value only once its temporary has one.)
    if (!IsScalar32Temp(env.temps[g.slot]) || b == &first || !(uint32_t(typeAndFlags >> 32) & bve::kVarHasValue) ||
        (!g.popAfter && !st->stack.HasRoom())) [[unlikely]]
      return other(env, op, pos);
    return ResultTested<Op, R, A, B, kLands, kPlain, kGoto>(env, op, pos, bits, typeAndFlags, other, y, fb);
  }
  // TestOnResult once everything is checked: the right operand `y` and its
  // flags `fb` read.
  template <class Op, class R, class A, class B, bool kLands, bool kPlain, bool kGoto>
  [[gnu::always_inline]] static uint32_t ResultTested(const BVE_FusedEnv& env, const BVE_FusedGroup& op,
                                                      uint32_t pos, uint32_t bits, uint64_t typeAndFlags,
                                                      BVE_FusedRun other, B y, uint32_t fb) {
    const BVE_FusedGroup& g = (&op)[1];
    BVE_Var& first = env.temps[op.slot];
    BVE_Var& t = env.temps[g.slot];
    const uint32_t type = uint32_t(typeAndFlags);
    const uint32_t flags = uint32_t(typeAndFlags >> 32);
    const A x = type == bve::kTypeS32 ? A(int64_t(int32_t(bits))) : A(uint64_t(bits));
    const auto applied = Apply32<Op, R, A, B>(x, y);
    if (IsZeroDivisor(applied)) return other(env, op, pos);
    const uint32_t result = uint32_t(applied);

    SetTemp32(first, op.slot, type, bits, flags);
    SetTemp32(t, g.slot, kResultType<R>, result, (flags & fb & bve::kVarConst) | env.tempFlags);
    // The jump's group from its first step, as Commit leaves it.
    if constexpr (kPlain)
      return EndJump<R, false, true>(env, g, t, pos + 3, 3, result);
    else if constexpr (kGoto)
      return 3 + EndGotoTest<R>(env, g, pos + 3, result);
    else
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
    const auto applied = Apply32<Op, R, A, B>(x, y);
    if (IsZeroDivisor(applied)) return CasesOneByOne<Op, R, A, B>(env, g, pos);
    const uint32_t bits = uint32_t(applied);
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
    const auto applied = Apply32<Op, R, A, B>(x, y);
    if (IsZeroDivisor(applied)) return CasesOther<Op, R, A, B>(env, g, pos);
    const uint32_t bits = uint32_t(applied);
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

  // A decision on a variable's value (a kValueJump group): the push of its
  // cell and the conditional jump on the cell's value, as the jump reads
  // it (GetUnsigned compared with its constant), taken (the cell popped)
  // or not; when not taken, the Pop and the step after it that the group
  // takes in. Nothing changes (0) for a variable that is not there, a cell
  // that holds no value or designates a whole array, or a stack without
  // room: the instructions then run one by one and report what they find.
  static uint32_t RunValueJump(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    BVE_Cell c;
    BVE_VarBlock* st = env.state;
    if (!Pushed(env, g.leftKind, g.left, c) || !st->stack.HasRoom()) [[unlikely]]
      return 0;
    const BVE_Var* v = c.var;
    // (The usual variable, an integer scalar of any width, is read in
    // place.)
    uint64_t value;
    if (const uint64_t shape = v->Shape(); c.index == 0 && IsIntOne<true>(shape)) [[likely]] {
      value = IntValue(*v, uint32_t(shape));
    } else {
      if (!(v->Flags() & bve::kVarHasValue) || c.depth < v->DimCount()) [[unlikely]]
        return 0;
      value = v->GetUnsigned(c.index, false);
    }
    const BVE_Instr_GotoCond* jump = g.jump;
    const int32_t target = jump->Target();
    // (The cell is pushed as the push makes it, then popped or not.)
    st->stack.PushInRoom(c);
    if (target != -1 && (value == uint64_t(uint32_t(jump->Constant()))) == jump->OnEqual()) {
      st->stack.Drop(1);
      env.engine->m_execPos = int32_t(pos + 1);
      JumpTo(st, uint32_t(target));
      return 2;
    }
    if (g.popAfter) st->stack.Drop(1);
    return LeaveGroup(env, g, st, pos);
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

  // ---- groups that end in a call or a return -------------------------------
  // (see BVE_FusedGroup::thenFrame: the runners below run every step but
  // the last, and leave the call or return to the chain.)
  // The answer of a thenFrame group whose steps before the last, `ran` of
  // them, all ran. (On this answer the chain notes the call's or return's
  // position as the engine's before anything reads it, so that the runners
  // whose last step ran right before that one need not note theirs.)
  [[gnu::always_inline]] static uint32_t FrameStepNext(uint32_t ran) {
    return ran | BVE_FusedGroup::kFrameStepNext;
  }
  // A statement and the return after it: the statement's group (the next
  // record, kept apart), an assignment or calculation that runs all its
  // steps or none and, with nothing after them, goes on right after them.
  static uint32_t RunThenReturn(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    const BVE_FusedGroup& first = (&g)[1];
    const uint32_t ran = first.run(env, first, pos);
    if (ran != first.length) [[unlikely]]
      return ran;
    return FrameStepNext(ran);
  }
  // Pushes of the kinds K... (see RunPushesOf) and the call after them.
  // (The chain notes the call's position as the engine's before the call:
  // the pushes of these groups note none of their own.)
  template <BVE_FusedOperand::Kind... K>
  static uint32_t RunPushesOfThenCall(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    constexpr uint32_t N = sizeof...(K);
    constexpr BVE_FusedOperand::Kind k[] = {K..., BVE_FusedOperand::kDirect, BVE_FusedOperand::kDirect};
    if (!Push<N, false>(env, g, pos, k[0], k[1], k[2])) [[unlikely]]
      return 0;
    return FrameStepNext(N);
  }
  // The same for N pushes of any kinds (see RunPushes).
  template <uint32_t N>
  static uint32_t RunPushesThenCall(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    if (!Push<N, false>(env, g, pos, g.targetKind, g.leftKind, g.rightKind)) [[unlikely]]
      return 0;
    return FrameStepNext(N);
  }
  // Pushes of the kinds K..., the operation that gives the call's last
  // argument (the group at its own position, see RunPushesOfThenNext) and
  // the call after it.
  template <BVE_FusedOperand::Kind... K>
  static uint32_t RunPushesOfThenNextCall(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    constexpr uint32_t N = sizeof...(K);
    constexpr BVE_FusedOperand::Kind k[] = {K..., BVE_FusedOperand::kDirect, BVE_FusedOperand::kDirect};
    if (!Push<N, false>(env, (&g)[1], pos, k[0], k[1], k[2])) [[unlikely]]
      return 0;
    return OperationThenCall(env, g, pos, N);
  }
  // The same for N pushes of any kinds.
  template <uint32_t N>
  static uint32_t RunPushesThenNextCall(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    const BVE_FusedGroup& first = (&g)[1];
    if (!Push<N, false>(env, first, pos, first.targetKind, first.leftKind, first.rightKind)) [[unlikely]]
      return 0;
    return OperationThenCall(env, g, pos, N);
  }
  // The operation after `n` pushes that ran, and the call after it: the
  // steps of both groups, flagged when the operation (which runs all its
  // steps or none, and notes its last as the engine's position) ran; else
  // the pushes', the last of them noted as the engine's position.
  [[gnu::always_inline]] static uint32_t OperationThenCall(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                           uint32_t pos, uint32_t n) {
    const BVE_FusedGroup& second = (&g)[2];
    const uint32_t ran = second.run(env, second, pos + n);
    if (ran != second.length) [[unlikely]] {
      env.engine->m_execPos = int32_t(pos + n - 1);
      return n + ran;
    }
    return FrameStepNext(n + ran);
  }

  // ---- a test whose way leads to a call or a return ------------------------
  // (see BVE_FusedGroup::landsOnFrame: the test's record is the next one.)
  // The test, of a form that RunTest runs (see Test), run here in line, then
  // what ThenFrame runs after it. The runner needs no frame of its own: what
  // runs the group there is the last thing it calls, and a test that hands
  // over is made with it in OtherThenFrame.
  template <class Op, class R, class A, class B, BVE_FusedOperand::Kind kLeft, TestEnd kEnd>
  static uint32_t RunTestOfThenFrame(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    return Test<Op, R, A, B, kLeft, kEnd, true>(env, (&g)[1], pos);
  }
  // What follows the test of the record `g` at `pos` that ran `ran` steps:
  // when it went the way to the group at `g.lands.at`, `g.landed`, whose
  // answer it gives; otherwise the test's.
  [[gnu::always_inline]] static uint32_t ThenFrame(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos,
                                                   uint32_t ran) {
    if (env.state->position != g.lands.at) return ran;
    return g.landed(env, g, pos);
  }
  // EndGotoTest for the test of the record `both` (`g`, the next record),
  // then what ThenFrame runs after it: on the way to the group at
  // `both.lands.at` the test's last step is noted as the engine's position
  // by `landed` alone, and only when the group there runs none of its steps
  // (see LandedNone): when it runs them the chain notes the call's or
  // return's position before anything reads it.
  template <class R>
  [[gnu::always_inline]] static uint32_t EndGotoTestThenFrame(const BVE_FusedEnv& env,
                                                              const BVE_FusedGroup& both,
                                                              const BVE_FusedGroup& g, uint32_t at,
                                                              uint32_t bits) {
    BVE_VarBlock* st = env.state;
    const uint32_t steps = g.length;
    const bool taken = (ReadBack<R>(bits) == uint64_t(uint32_t(g.jump->Constant()))) == g.jump->OnEqual();
    const uint32_t to =
        uint32_t(taken ? g.jump->Target() : static_cast<const BVE_Instr_Goto*>(g.after)->Target());
    st->position = to;
    if (to == both.lands.at) return both.landed(env, both, at);
    const uint32_t ran = taken ? steps - 2 : steps;
    env.engine->m_execPos = int32_t(at + ran - 1);
    return ran;
  }
  // RunTestOfThenFrame for a test that hands over: the runner that reads
  // every shape (see TestOther), then ThenFrame.
  template <class Op, class R, class A, class B>
  [[gnu::noinline]] static uint32_t OtherThenFrame(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    return ThenFrame(env, g, pos, TestOther<Op, R, A, B>(env, (&g)[1], pos));
  }

  // The runners of `landed` (see BVE_FusedGroup::landed) for the record
  // `g`, whose test at `pos` has gone the way to the group at `g.lands.at`.
  // The group there, and the steps the test ran on its way.
  [[gnu::always_inline]] static const BVE_FusedGroup& Landed(const BVE_FusedGroup& g) {
    return (&g)[g.lands.frame];
  }
  [[gnu::always_inline]] static uint32_t TestSteps(const BVE_FusedGroup& g) {
    return g.length - Landed(g).length;
  }
  // The answer of a runner of `landed` whose group there ran none of its
  // steps, with nothing of it changed: the test's steps on that way, the
  // last of them noted as the engine's position (the test leaves that to
  // its `landed`: see EndGotoTestThenFrame).
  [[gnu::always_inline]] static uint32_t LandedNone(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                    uint32_t pos) {
    const uint32_t steps = TestSteps(g);
    env.engine->m_execPos = int32_t(pos + steps - 1);
    return steps;
  }
  // Any group there: its runner, whose pushes before an operation that
  // handed over (when it answers some of its steps) are taken back.
  static uint32_t LandOnAny(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    const uint32_t at = g.lands.at;
    const BVE_FusedGroup& frame = Landed(g);
    const uint32_t more = frame.run(env, frame, at);
    if (int32_t(more) < 0) [[likely]]
      return more;
    if (more == 0) return LandedNone(env, g, pos);
    TakeBackPushes(env, at, more, pos + TestSteps(g) - 1);
    return TestSteps(g);
  }
  // Drops the `pushes` cells that pushes at `at` pushed, and leaves the
  // position there and the last step run at `last`, as before the pushes.
  [[gnu::noinline]] static void TakeBackPushes(const BVE_FusedEnv& env, uint32_t at, uint32_t pushes,
                                               uint32_t last) {
    env.state->stack.Drop(pushes);
    env.state->position = at;
    env.engine->m_execPos = int32_t(last);
  }
  // RunPushesOfThenCall's work there, in line (its pushes note no position:
  // the engine's is the test's when they fail).
  template <BVE_FusedOperand::Kind... K>
  static uint32_t LandOnPushesOfThenCall(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    constexpr uint32_t N = sizeof...(K);
    constexpr BVE_FusedOperand::Kind k[] = {K..., BVE_FusedOperand::kDirect, BVE_FusedOperand::kDirect};
    if (!Push<N, false>(env, Landed(g), g.lands.at, k[0], k[1], k[2])) [[unlikely]]
      return LandedNone(env, g, pos);
    return FrameStepNext(N);
  }
  // RunPushesThenCall's.
  template <uint32_t N>
  static uint32_t LandOnPushesThenCall(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    const BVE_FusedGroup& frame = Landed(g);
    if (!Push<N, false>(env, frame, g.lands.at, frame.targetKind, frame.leftKind, frame.rightKind)) [[unlikely]]
      return LandedNone(env, g, pos);
    return FrameStepNext(N);
  }
  // RunPushesOfThenNextCall's.
  template <BVE_FusedOperand::Kind... K>
  static uint32_t LandOnPushesOfThenNextCall(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    constexpr uint32_t N = sizeof...(K);
    constexpr BVE_FusedOperand::Kind k[] = {K..., BVE_FusedOperand::kDirect, BVE_FusedOperand::kDirect};
    const BVE_FusedGroup& frame = Landed(g);
    const uint32_t at = g.lands.at;
    if (!Push<N, false>(env, (&frame)[1], at, k[0], k[1], k[2])) [[unlikely]]
      return LandedNone(env, g, pos);
    return LandOnOperationThenCall(env, g, pos, frame, at, N);
  }
  // RunPushesThenNextCall's.
  template <uint32_t N>
  static uint32_t LandOnPushesThenNextCall(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    const BVE_FusedGroup& frame = Landed(g);
    const BVE_FusedGroup& pushes = (&frame)[1];
    const uint32_t at = g.lands.at;
    if (!Push<N, false>(env, pushes, at, pushes.targetKind, pushes.leftKind, pushes.rightKind)) [[unlikely]]
      return LandedNone(env, g, pos);
    return LandOnOperationThenCall(env, g, pos, frame, at, N);
  }
  // OperationThenCall's there (`frame` is the group there, at `at`), after
  // `n` pushes that ran, which are taken back when the operation (which
  // runs all its steps or none) hands over.
  [[gnu::always_inline]] static uint32_t LandOnOperationThenCall(const BVE_FusedEnv& env,
                                                                 const BVE_FusedGroup& g, uint32_t pos,
                                                                 const BVE_FusedGroup& frame, uint32_t at,
                                                                 uint32_t n) {
    const BVE_FusedGroup& second = (&frame)[2];
    const uint32_t ran = second.run(env, second, at + n);
    if (ran == 0) [[unlikely]]
      return TakeBackLanded(env, g, pos, n);
    return FrameStepNext(n + ran);
  }
  // Drops the `pushes` cells that pushes there pushed and leaves the
  // position there, as before them: the test's steps ran (see LandedNone).
  [[gnu::noinline]] static uint32_t TakeBackLanded(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                   uint32_t pos, uint32_t pushes) {
    env.state->stack.Drop(pushes);
    env.state->position = g.lands.at;
    return LandedNone(env, g, pos);
  }

  // ---- pushes, an operation and the call, in line ---------------------------
  // The push of a call's target, the operation on a macro's parameters and
  // locals or on globals that gives its one argument (of a form RunValue
  // runs for `kLeft`, see QuickOperands) and the call after it (see
  // RunPushesThenNextCall; with `kLanded`, that group as the group a test's
  // way leads to, see LandOnPushesThenNextCall): room on the stack for both
  // cells, the target's cell found and the operands read first, then the
  // cells taken in and the operation's temporary made as the runners of the
  // push and the operation make them. Anything else goes to the runner of
  // the push, which runs the operation's (see PushesValueCallOther), with
  // nothing changed.
  template <class Op, class R, class A, class B, BVE_FusedOperand::Kind kLeft, bool kLanded>
  static uint32_t RunPushesValueCall(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    const BVE_FusedGroup& frame = kLanded ? Landed(g) : g;
    const BVE_FusedGroup& push = (&frame)[1];
    const BVE_FusedGroup& op = (&frame)[2];
    BVE_VarBlock* const st = env.state;
    BVE_CellStack& stack = st->stack;
    if (stack.Capacity() - stack.Count() < 2) [[unlikely]]
      return PushesValueCallOther<kLanded>(env, g, pos);
    // (The target's cell is written in the room above the top once found.)
    BVE_Cell* const room = stack.Room();
    A x;
    uint32_t constFlag;
    BVE_Var* t;
    B y;
    if (!PushedInto(env, push.targetKind, push.target, room[0]) ||
        !QuickOperands<A, B, kLeft>(env, op, x, y, constFlag, t)) [[unlikely]]
      return PushesValueCallOther<kLanded>(env, g, pos);
    if constexpr (kLeft != kAnyVars) y = B(op.right.value);
    const auto applied = Apply32<Op, R, A, B>(x, y);
    if (IsZeroDivisor(applied)) return PushesValueCallOther<kLanded>(env, g, pos);
    const uint32_t bits = uint32_t(applied);
    SetTemp32(*t, op.slot, kResultType<R>, bits, constFlag | env.tempFlags);
    BVE_CellStack::Store(room[1], BVE_Cell(0, 0, t));
    stack.TakeIn(2);
    // (The chain notes the call's position as the engine's before the call:
    // neither the push nor the operation notes its own.)
    st->position = (kLanded ? g.lands.at : pos) + 4;
    return FrameStepNext(4);
  }
  // Pushed's cell written to `slot` (see BVE_CellStack::Store), a local's
  // or a global's (the usual targets of a call's result) found first.
  [[gnu::always_inline]] static bool PushedInto(const BVE_FusedEnv& env, BVE_FusedOperand::Kind kind,
                                                const BVE_FusedOperand& o, BVE_Cell& slot) {
    BVE_Cell cell;
    if (kind == BVE_FusedOperand::kLocal) [[likely]] {
      if (o.index >= env.localCount || !env.locals[o.index].ptr) return false;
      cell = BVE_Cell(0, 0, env.locals[o.index].ptr);
    } else if (kind == BVE_FusedOperand::kGlobal) {
      if (o.index >= env.globalCount || !env.globals[o.index].ptr) return false;
      cell = BVE_Cell(0, 0, env.globals[o.index].ptr);
    } else if (!Pushed(env, kind, o, cell)) {
      return false;
    }
    BVE_CellStack::Store(slot, cell);
    return true;
  }
  // RunPushesValueCall by the runner of its push, which runs the
  // operation's group after it.
  template <bool kLanded>
  [[gnu::noinline]] static uint32_t PushesValueCallOther(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                         uint32_t pos) {
    return kLanded ? LandOnPushesThenNextCall<1>(env, g, pos) : RunPushesThenNextCall<1>(env, g, pos);
  }

  // The N pushes of group `g`, its operands of the kinds given (those past
  // the N-th unused): all the cells found first, then pushed at once.
  // `kNoteLast`: the last push is noted as the engine's position (not for
  // pushes that the call right after them answers with FrameStepNext).
  template <uint32_t N, bool kNoteLast = true>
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
    if constexpr (kNoteLast) env.engine->m_execPos = int32_t(pos + N - 1);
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
    // A scalar integer of another width, or an element of an integer array
    // of another width: its value as an integer operator reads it, which a
    // 64-bit literal of the same bits reads as too.
    if (v.index == 0 && IsIntOne<true>(x->Shape())) {
      bits = IntValue(*x, x->Type());
      type = bve::kTypeLiteral;
      return true;
    }
    if (x->DimCount() != 0 && IntElement(*x, v.index, bits)) {
      type = bve::kTypeLiteral;
      return true;
    }
    return false;
  }
  // Whether the elements of array `x` are integers of a width up to 64 bits
  // (a boolean, 8, 16, 32 or 64 bits, unsigned or signed; no text) held in
  // elements of their type's size of 1, 2, 4 or 8 bytes.
  [[gnu::always_inline]] static bool IsIntArray(const BVE_Var& x) {
    const uint32_t t = x.Type() & ~bve::kFlagArray;
    const uint32_t size = bve::ElemSize(t);
    return (t & ~uint32_t(0xFFF)) == 0 && (t & (bve::kFamUnsigned | bve::kFamSigned)) != 0 &&
           bve::Width(t) - 1 < 64 && (size & (size - 1)) == 0 && x.Buffer().ElemSize() == size;
  }
  // Element `index` of such an array (see IsIntArray), read as the cell's
  // GetSigned and GetUnsigned read it (see IntValue); false when the array
  // is of another type or its store does not hold the element.
  [[gnu::always_inline]] static bool IntElement(const BVE_Var& x, uint32_t index, uint64_t& value) {
    const BVE_ElemBuffer& b = x.Buffer();
    if (!IsIntArray(x) || index >= b.Count() || b.Data() == nullptr) return false;
    value = IntAt(b.Data() + size_t(index) * b.ElemSize(), x.Type() & ~bve::kFlagArray);
    return true;
  }
  // The integer a value of a calculation is as the assignment reads it
  // (GetSigned or GetUnsigned: extended to 64 bits by its own family): a
  // held integer, an integer scalar or an element of an integer array (see
  // IntElement). False for any other (a float, a text), which the
  // assignment converts its own way.
  [[gnu::always_inline]] static bool IntOfValue(const CalcValue& v, uint64_t& value) {
    if (v.held) {
      if (v.type == bve::kTypeS32)
        value = uint64_t(int64_t(int32_t(uint32_t(v.bits))));
      else if (v.type == bve::kTypeU32)
        value = uint64_t(uint32_t(v.bits));
      else if (v.type == bve::kTypeLiteral)
        value = v.bits;
      else
        return false;
      return true;
    }
    const BVE_Var* x = v.var;
    if (v.index == 0 && IsIntOne<true>(x->Shape())) {
      value = IntValue(*x, x->Type());
      return true;
    }
    return x->DimCount() != 0 && v.depth == x->DimCount() && (x->Flags() & bve::kVarHasValue) &&
           IntElement(*x, v.index, value);
  }
  // Resolve, a global of the innermost scope (the usual operand) taken first.
  [[gnu::always_inline]] static BVE_Var* ResolveQuick(const BVE_FusedEnv& env, BVE_FusedOperand::Kind kind,
                                                      const BVE_FusedOperand& o) {
    if (kind == BVE_FusedOperand::kGlobal && o.index < env.globalCount) [[likely]]
      return env.globals[o.index].ptr;
    return ResolveOther(env, kind, o);
  }
  // Resolve, out of line: the operands a calculation reads but the usual.
  [[gnu::noinline]] static BVE_Var* ResolveOther(const BVE_FusedEnv& env, BVE_FusedOperand::Kind kind,
                                                 const BVE_FusedOperand& o) {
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
    // (The usual subscript, a 32-bit integer scalar holding its element, is
    // told by its shape word alone.)
    if (IsInt32Value(x.Shape())) [[likely]] {
      std::memcpy(&k, x.Buffer().Data(), 4);
      return true;
    }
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
    // An integer of another width: the low 32 bits of its value.
    if (IsIntOne<true>(x.Shape())) {
      k = int32_t(uint32_t(IntValue(x, x.Type())));
      return true;
    }
    return false;
  }
  // Whether subscript k applies in place to a cell of `depth` subscripts of
  // v: inside its last dimension, of a variable instructions may change.
  [[gnu::always_inline]] static bool Subscript(const BVE_FusedEnv& env, const BVE_Var* v, uint32_t depth,
                                               int32_t k) {
    return k >= 0 && depth + 1 == v->DimCount() && uint32_t(k) < v->DimBelowCount(depth) &&
           !env.engine->IsProtected(v);
  }
  static uint32_t ConstOf(const CalcValue& v) { return (v.held ? v.flags : v.var->Flags()) & bve::kVarConst; }

  // The Assign instruction's own ways, told by the shapes of the two cells:
  // a 32-bit integer scalar target takes an integer scalar's low 32 bits, a
  // float scalar or element (inside the declared size) a float's bits.
  // False for any other pair, which the instruction assigns its general way.
  [[gnu::always_inline]] static bool AssignBits(const BVE_FusedEnv& env, const CalcValue& t,
                                                const CalcValue& v, uint32_t& out, bool& isFloat, uint64_t& wide,
                                                uint32_t& size) {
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
      if (x->DimCount() != 0) {
        // An element of an integer array: its low 32 bits.
        uint64_t value;
        if (!IntOfValue(v, value)) return false;
        out = uint32_t(value);
        return true;
      }
      if (v.index != 0 || xb.Data() == nullptr || xb.Count() == 0) return false;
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
      if (IsIntOne<true>(x->Shape())) {
        out = uint32_t(IntValue(*x, vt));
        return true;
      }
      return false;
    }
    // An integer scalar of another width: the value converted as the
    // assignment converts it (see StoreInt), its bytes in `wide`.
    if (t.index == 0 && IsIntTarget(target->Shape())) {
      isFloat = false;
      uint64_t value;
      if (!IntOfValue(v, value)) return false;
      const uint32_t w = bve::Width(tt);
      wide = bve::IsUnsignedLike(tt) ? BVE_ZeroExtend(w, value) : uint64_t(BVE_SignExtend(w, int64_t(value)));
      size = bve::ElemSize(tt);
      return true;
    }
    // An element of a one-dimensional integer array (see IsIntArray), inside
    // its declared size, of a variable instructions may change: converted
    // in the same way, its bytes at the element's place.
    if (target->DimCount() == 1 && t.depth == 1 && IsIntArray(*target)) {
      uint64_t value;
      if (tb.Data() == nullptr || t.index >= tb.Count() || t.index >= target->Dim(0) ||
          env.engine->IsProtected(target) || !IntOfValue(v, value))
        return false;
      isFloat = false;
      const uint32_t et = tt & ~bve::kFlagArray;
      const uint32_t w = bve::Width(et);
      wide = bve::IsUnsignedLike(et) ? BVE_ZeroExtend(w, value) : uint64_t(BVE_SignExtend(w, int64_t(value)));
      size = bve::ElemSize(et);
      return true;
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
    uint32_t out = 0;
    bool isFloat;
    uint64_t wide = 0;
    uint32_t size = 0;
    if (!AssignBits(env, t, v, out, isFloat, wide, size)) [[unlikely]]
      return 0;

    for (uint32_t k = 0; k < m; ++k)
      SetTemp32(env.temps[made[k].slot], made[k].slot, made[k].type, made[k].bits, made[k].flags);
    if (size != 0)
      return StoreCalc(env, g, st, stack, BVE_Cell(t.depth, t.index, t.var), size_t(t.index) * size, &wide, pos,
                       size);
    return StoreCalc(env, g, st, stack, BVE_Cell(t.depth, t.index, t.var), isFloat ? size_t(t.index) * 4 : 0, &out,
                     pos);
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

  // The target of the float form's steps from `step` (`step` is left after
  // them): a float scalar, or an element inside the array's size, of a
  // variable outside any port that instructions may change. `last` is the
  // subscript variable's value when the element's subscript read one.
  [[gnu::always_inline]] static bool FloatTarget(const BVE_FusedEnv& env, const BVE_FusedStep*& step,
                                                 BVE_Var*& target, uint32_t& index, uint32_t& depth,
                                                 int32_t& last) {
    target = ResolveQuick(env, step->kind, step->operand);
    index = 0;
    depth = 0;
    last = 0;
    if (step->code == BVE_FusedStep::kFloatElementTarget) {
      ++step;
      // (The element's subscript is applied to a variable instructions may
      // change: see Subscript.)
      if (!ElementAt(env, target, *step, last, index)) [[unlikely]]
        return false;
      depth = 1;
    } else if (!target || env.engine->IsProtected(target)) [[unlikely]] {
      return false;
    }
    ++step;
    const BVE_ElemBuffer& tb = target->Buffer();
    return target->Port() == -1 && (target->Type() & ~bve::kFlagArray) == bve::kTypeFloat &&
           depth == target->DimCount() && tb.Data() != nullptr && tb.ElemSize() == 4 && index < tb.Count();
  }

  // A float operator's result on `left` and `right`: the usual operators in
  // place, as their float form computes them, the others through their
  // float form; false when that form refuses the operands.
  [[gnu::always_inline]] static bool FloatResult(const BVE_FusedStep& op, double left, double right, float& f) {
    switch (op.type) {
      case BVE_FusedStep::kFloatAdd: f = float(left + right); return true;
      case BVE_FusedStep::kFloatSub: f = float(left - right); return true;
      case BVE_FusedStep::kFloatMul: f = float(left * right); return true;
      default: return op.floating(left, right, f);
    }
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
    BVE_Var* target;
    uint32_t index, depth;
    int32_t last;
    if (!FloatTarget(env, step, target, index, depth, last)) [[unlikely]]
      return RunCalcSteps(env, g, pos);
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
        float f;
        if (!FloatResult(op, vals[n - 1], right, f)) [[unlikely]]
          return RunCalcSteps(env, g, pos);
        const uint32_t slot = op.slot;
        if (slot >= env.tempCount || !IsFloatTemp(env.temps[slot])) [[unlikely]]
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
    return StoreCalc(env, g, st, stack, BVE_Cell(depth, index, target), size_t(index) * 4, &made[m - 1].bits, pos);
  }

  // RunFloatCalc for a float form that is a chain (see FloatChain): a
  // value, then binary operators each on the result before it and the
  // value of its next steps, as in "ys[a] = ys[a] * 0.5 + xs[a]". The
  // values need no stack: the one kept is the last operator's result. It
  // gives what RunFloatCalc gives; on any other shape it hands over to it
  // with nothing changed.
  // `N`: the chain's operators, when there are at most kChainOperators (the
  // steps then run without a loop); 0: any number.
  static constexpr uint32_t kChainOperators = 4;
  template <uint32_t N>
  static uint32_t RunFloatChain(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos) {
    static_assert(N <= kChainOperators);
    BVE_VarBlock* st = env.state;
    BVE_CellStack& stack = st->stack;
    if (stack.Capacity() - stack.Count() < g.right.index) [[unlikely]]
      return FloatCalcOther(env, g, pos);
    const BVE_FusedStep* step = g.calc + g.left.index;
    const BVE_FusedStep* const end = step + g.slot;
    BVE_Var* target;
    uint32_t index, depth;
    int32_t last;
    double value;
    uint32_t isConst;
    if (!FloatTarget(env, step, target, index, depth, last) ||
        !FloatValue(env, step, *target, index, last, value, isConst)) [[unlikely]]
      return FloatCalcOther(env, g, pos);
    struct Made {
      BVE_Var* temp;
      uint32_t slot, bits, flags;
    } made[N != 0 ? N : kCalcOperators];
    uint32_t m = 0, bits = 0;
    // (`step` is on the last step of a value.)
#pragma GCC unroll 4
    for (uint32_t k = 0; N != 0 ? k < N : step + 1 != end; ++k) {
      // An operator, then its right operand's steps.
      const BVE_FusedStep& op = *++step;
      double right;
      uint32_t flags;
      ++step;
      if (!FloatValue(env, step, *target, index, last, right, flags)) [[unlikely]]
        return FloatCalcOther(env, g, pos);
      float f;
      if (!FloatResult(op, value, right, f)) [[unlikely]]
        return FloatCalcOther(env, g, pos);
      const uint32_t slot = op.slot;
      if (slot >= env.tempCount || !IsFloatTemp(env.temps[slot])) [[unlikely]]
        return FloatCalcOther(env, g, pos);
      flags = (flags & isConst) | env.tempFlags;
      // The next operator reads the temporary's float.
      value = f;
      isConst = flags & bve::kVarConst;
      std::memcpy(&bits, &f, 4);
      made[m++] = Made{&env.temps[slot], slot, bits, flags};
    }
    // The temporaries as the operators leave them, then the last one's
    // float into the target.
#pragma GCC unroll 4
    for (uint32_t k = 0; k < (N != 0 ? N : m); ++k)
      SetTemp32(*made[k].temp, made[k].slot, bve::kTypeFloat, made[k].bits, made[k].flags);
    return StoreCalc(env, g, st, stack, BVE_Cell(depth, index, target), size_t(index) * 4, &bits, pos);
  }
  // RunFloatCalc, out of line.
  [[gnu::noinline]] static uint32_t FloatCalcOther(const BVE_FusedEnv& env, const BVE_FusedGroup& g,
                                                   uint32_t pos) {
    return RunFloatCalc(env, g, pos);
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

namespace bve::fused {

template <class T>
constexpr bool kIntKind = std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>;

// The quick runners of "x = ... op ..." statements of one way of ending
// (see BVE_FusedExec::End), by the operands they take.
enum AssignShape : uint8_t {
  kGlobalValue,   // "x = x op constant" on a global x
  kGlobalGlobal,  // "x = x op y" on globals x and y
  kFrameValue,    // "x = x op constant" on the running call's own variable x
  // "x = y op z" on a local or parameter y and a global, local or parameter
  // z, or a constant z, x being y or another variable: the shapes from here
  // on, in the order ScopeShape gives them, those of x another local last.
  kScopeShapes,
  kAssignShapes = kScopeShapes + 24
};
// The shape of "x = y op z" on a `left` y of kLocal or kParam, a `right` z
// of kGlobal, kLocal, kParam or kValue, and x the left operand itself
// (`targetIsLeft`) or another variable of kind `target` (kGlobal, kLocal or
// kParam).
constexpr size_t ScopeShape(BVE_FusedOperand::Kind left, BVE_FusedOperand::Kind right, bool targetIsLeft,
                            BVE_FusedOperand::Kind target) {
  static_assert(BVE_FusedOperand::kGlobal == 0 && BVE_FusedOperand::kLocal == 1 &&
                BVE_FusedOperand::kParam == 2);
  const size_t r = right == BVE_FusedOperand::kValue ? 3 : size_t(right);
  const size_t operands = size_t(left == BVE_FusedOperand::kParam) * 4 + r;
  if (!targetIsLeft && target == BVE_FusedOperand::kLocal) return kScopeShapes + 16 + operands;
  return kScopeShapes + operands * 2 + size_t(!targetIsLeft);
}
using AssignForms = std::array<BVE_FusedRun, kAssignShapes>;

// What the assignment groups (kAssignOp) need of an operator class: its
// executor and its quick runners. None for a class other than an integer
// binary operator.
struct FusedAssign {
  BVE_FusedRun assignOp = nullptr;
  // The quick assignment runners by how their group ends: kAnyEnd's are
  // the ones a group is first given, the others the forms AssignRun picks
  // from them once the group's end is known.
  std::array<AssignForms, BVE_FusedExec::kEnds> assign{};
};

// What the other groups need of an operator class: its executor for each
// group kind (the executor knows the type of its temporary). None for a
// class other than an integer binary operator.
struct FusedOperator {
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
  // The conditional jumps of `test` for a test that goes to a Goto (see
  // IsGotoTest), for a plain test followed by a marker (see IsMarkedTest)
  // and for one whose jump lands on a Goto it takes in.
  BVE_FusedRun gotoTest[5] = {};
  BVE_FusedRun markedTest[5] = {};
  BVE_FusedRun landsTest[5] = {};
  // The conditional jump executors of `testOnResult` for a plain test and
  // for a test that goes to a Goto.
  BVE_FusedTest testOnPlain = nullptr;
  BVE_FusedTest testToGoto = nullptr;
  // The runners of a test of `gotoTest` whose way leads to a call or a
  // return (see BVE_FusedGroup::landsOnFrame), in the same order.
  BVE_FusedRun gotoTestThenFrame[5] = {};
  // The runners of the push of a call's target that goes on into an
  // operation of `value`, its one argument, and the macro call after it (see
  // RunPushesValueCall), in the same order, and those of that group as the
  // group a test's way leads to.
  BVE_FusedRun valueCall[5] = {};
  BVE_FusedRun landOnValueCall[5] = {};
};

// By the operator's place in BVE_OPERATOR_CLASSES (fused_assign.cpp and
// fused_ops.cpp).
extern const FusedAssign kFusedAssigns[bve::kOperatorCount];
extern const FusedOperator kFusedOperators[bve::kOperatorCount];

}  // namespace bve::fused
