// Small flowchart programs built by hand for the simulation engine and task,
// and a run that the task can drive: state bits as the run context keeps
// them, and a step that runs freely or finishes the icon at hand.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "expression/machine/core.h"
#include "expression/machine/instr_call.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/operators.h"
#include "flowchart/sim/execcore.h"
#include "flowchart/sim/simtask.h"

namespace simtest {

struct Icon : bve::CountedCommand {};

// A macro whose icons are built one by one; Finish links it.
class Program {
 public:
  using Add = BVE_Instr_Add<int64_t, int64_t, int64_t>;
  using Div = BVE_Instr_Div<int64_t, int64_t, int64_t>;

  explicit Program(BVE_Core& engine, const wchar_t* name = L"Main") : m_engine(engine) { macro.name = name; }

  BVE_Var* Global(const wchar_t* name, int64_t value) {
    auto* v = new BVE_Var(name, bve::kTypeS32, BVE_Value(value));
    v->SetFlags(bve::kVarAssigned);
    v->SetId(BVE_ID_GLOBAL | uint32_t(m_engine.OwnGlobals().vars.GetCount()));
    m_engine.OwnGlobals().vars.Add(v, true);
    return v;
  }
  // target = target + k
  Icon& Increment(BVE_Var* target, int32_t k = 1) {
    BVE_InstrList& l = NewIcon();
    l.Add(new BVE_Instr_Var(target->Id()));
    l.Add(new BVE_Instr_Var(target->Id()));
    l.Add(new BVE_Instr_Cell(k));
    l.Add(new Add(0));
    l.Add(new BVE_Instr_Assign(true));
    return Last();
  }
  // target = a / b
  Icon& Divide(BVE_Var* target, BVE_Var* a, BVE_Var* b) {
    BVE_InstrList& l = NewIcon();
    l.Add(new BVE_Instr_Var(target->Id()));
    l.Add(new BVE_Instr_Var(a->Id()));
    l.Add(new BVE_Instr_Var(b->Id()));
    l.Add(new Div(0));
    l.Add(new BVE_Instr_Assign(true));
    return Last();
  }
  // The end of a macro: its frame returns.
  Icon& End() {
    NewIcon().Add(new BVE_Instr_Return);
    return Last();
  }
  // Back to the first icon.
  Icon& LoopBack() {
    BVE_InstrList& l = NewIcon();
    l.Add(new BVE_Instr_Goto(m_lists.front().get(), 0));
    return Last();
  }
  void Finish() {
    for (auto& l : m_lists) macro.list.MergeSourceMap(*l, false);
    macro.list.Link();
  }
  // A linked list that computes v + k, for running on its own.
  static void Sum(BVE_InstrList& l, BVE_Var* v, int32_t k) {
    l.Add(new BVE_Instr_Var(v));
    l.Add(new BVE_Instr_Cell(k));
    l.Add(new Add(0));
    l.SetMaxDepth(1);
    l.Link();
  }
  // The first instruction of an icon's code in the macro's list.
  BVE_Instr* FirstOf(const Icon& icon) const {
    return macro.list.Get(uint32_t(macro.list.GetCommandRange(&icon, 0).start));
  }

  BVE_Macro macro;

 private:
  BVE_InstrList& NewIcon() {
    m_icons.push_back(std::make_unique<Icon>());
    m_lists.push_back(std::make_unique<BVE_InstrList>());
    m_lists.back()->SetCommand(m_icons.back().get(), 0);
    m_lists.back()->SetMaxDepth(1);
    return *m_lists.back();
  }
  Icon& Last() { return *m_icons.back(); }

  BVE_Core& m_engine;
  std::deque<std::unique_ptr<Icon>> m_icons;
  std::deque<std::unique_ptr<BVE_InstrList>> m_lists;
};

// A run with the state bits 1 halted, 2 running, 4 running to a target.
class TestRun : public bvsim::RunContext {
 public:
  explicit TestRun(const PMExecLinks& links = {}) : engine(nullptr, links) {}

  PMExecCore& Engine() override { return engine; }
  bool IsHalted() const override { return bits.load() & 1u; }
  bool Step(uint32_t budget, bool& breakpointHit) override {
    breakpointHit = false;
    const uint32_t b = bits.load();
    int32_t r;
    if ((b & 6u) && !(b & 1u)) {
      r = engine.Run(budget, 0, nullptr);
    } else {
      // Halted: finish the icon at hand and stop before the next one.
      const BVE_InstrList* record = nullptr;
      {
        BVE_ScopeLock hold(&engine);
        const BVE_VarBlock* top = engine.GetTopState();
        if (top && top->list && top->position < top->list->GetLength())
          record = top->list->Get(top->position)->sourceList;
      }
      r = engine.Run(1000, 0, record);
    }
    steps.fetch_add(1);
    if (r == BVE_RUN_BREAK) {
      breakpointHit = true;
      Halt();
    }
    return r != BVE_RUN_ENDED && r != BVE_RUN_NONE;
  }

  void Halt() { SetBits((bits.load() | 1u) & ~4u); }
  void Continue() { SetBits(bits.load() & ~5u); }
  void SetRunning(bool on) { SetBits(on ? (bits.load() | 2u) & ~4u : bits.load() & ~6u); }
  void SetBits(uint32_t b) {
    BVE_ScopeLock hold(&engine);
    bits.store(b);
    engine.SetRunTo(nullptr);
  }
  // Reads a variable of the engine under its lock.
  int64_t Read(const BVE_Var* v) {
    BVE_ScopeLock hold(&engine);
    return v->GetSigned(0, false, false);
  }

  PMExecCore engine;
  std::atomic<uint32_t> bits{0};
  std::atomic<uint32_t> steps{0};
};

}  // namespace simtest
