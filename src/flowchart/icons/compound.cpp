#include "flowchart/icons/compound.h"

#include <algorithm>
#include <cstdint>

#include "expression/machine/instr_ctrl.h"
#include "flowchart/model/flowline.h"
#include "flowchart/sim/execcontext.h"

namespace bvflow {

bool CompoundIcon::GetFlag(int32_t kind, int32_t qualifier) const {
  if (kind == kFlagCurrent && PMCommand::GetFlag(kFlagCurrent, 0)) {
    if (qualifier == 0) return m_atHead;
    if (qualifier == 1) return !m_atHead;
  }
  return PMCommand::GetFlag(kind, qualifier);
}

void CompoundIcon::SetFlag(int32_t kind, bool value, bool sub) {
  PMCommand::SetFlag(kind, value, sub);
  if (kind == kFlagCurrent && value) m_atHead = !sub;
}

void CompoundIcon::SetCurrent(bool on, ExecContext* context) {
  PMCommand::SetCurrent(on, context);
  if (on) m_atHead = !(context && context->CurrentAtEnd());
}

void CompoundIcon::AppendHead(BVE_InstrList& list, BranchAppend& step) {
  // (`step` is a fresh one.)
  BVE_InstrList& head = HeadList();
  head.SetCommand(this, 0);
  if (head.GetLength() == 0) head.Add(new BVE_Instr_Nop);
  step.icon = this;
  step.headStart = list.GetLength();
  list.MergeSourceMap(std::move(head), false);
  step.follower = FindNextStop(GetFlowline(), GetNext(), step.atEnd);
}

void CompoundIcon::AppendBranches(CompileContext* context, BVE_InstrList& list, BranchAppend& step, int32_t end) {
  // (Once a branch's last icon failed, no branch follows it.)
  const int32_t n = GetBranchCount();
  end = std::min(end, n);
  while (step.ok && step.appended < end) {
    const int32_t b = step.appended++;
    PMFlowline& branch = *GetBranch(b);
    EnterBranch(b, branch, list, step.headStart);
    for (PMCommand* c = branch.GetFirst(); c; c = c->GetNext()) {
      if (c->GetFlag(kFlagDisabled, 0)) continue;
      step.ok = c->AppendCode(context, list);
    }
    if (b + 1 < n) {
      // The exit list is the jump's range source: the jump goes to the
      // program's list directly.
      BVE_InstrList& exit = ExitList(b);
      exit.Clear();
      exit.SetCommand(this, 1);
      list.MergeInstruction(exit, new BVE_Instr_Goto(step.follower, step.atEnd ? 1 : 0));
    }
  }
}

void CompoundIcon::EnteringBranch(CompileContext* context, BVE_InstrList& list, const PMFlowline& branch,
                                  int32_t entered) {
  BranchAppend* step = context ? context->SteppedAppend() : nullptr;
  if (!step || entered < 0) return;
  // The branches entered before this one are complete: they are the first
  // ones where the compile has entered them in their order (GetBranch
  // answers null past the last branch). Otherwise the rest waits for
  // AppendCode.
  if (step->icon != this) {
    // For one icon at a time; the walk went from GetFirstBranch on.
    if (step->icon) return;
    const PMFlowline* walked = GetFirstBranch();
    for (int32_t b = 0; b < entered && walked; ++b, walked = walked->GetNextBranch())
      if (walked != GetBranch(b)) return;
    if (walked != &branch || GetBranch(entered) != &branch) return;
    AppendHead(list, *step);
  } else if (!step->inOrder) {
    return;
  } else if (GetBranch(entered) != &branch) {
    step->inOrder = false;
    return;
  }
  AppendBranches(context, list, *step, entered);
}

bool CompoundIcon::AppendHeadAndBranches(CompileContext* context, BVE_InstrList& list, uint32_t& headStart) {
  BranchAppend* stepped = context ? context->SteppedAppend() : nullptr;
  BranchAppend own;
  BranchAppend& step = stepped && stepped->icon == this ? *stepped : own;
  if (&step == &own) AppendHead(list, own);
  AppendBranches(context, list, step, INT32_MAX);
  headStart = step.headStart;
  const bool ok = step.ok;
  // (The icon's code is all in the list now.)
  if (&step != &own) step = BranchAppend();
  return ok;
}

void AppendBranchCaption(std::wstring& text, int32_t indent, const std::wstring& caption) {
  text += MakeIndent(indent) + L"<" + caption + L">\n\n" + MakeIndent(indent) + L"</" + caption + L">\n";
}

}  // namespace bvflow
