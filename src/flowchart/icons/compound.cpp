#include "flowchart/icons/compound.h"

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

bool CompoundIcon::AppendHeadAndBranches(CompileContext* context, BVE_InstrList& list, BVE_InstrList& head) {
  head.SetCommand(this, 0);
  if (head.GetLength() == 0) head.Add(new BVE_Instr_Nop);
  const uint32_t headStart = list.GetLength();
  list.MergeSourceMap(std::move(head), false);
  bool atEnd = false;
  PMCommand* follower = FindNextStop(GetFlowline(), GetNext(), atEnd);
  bool ok = true;
  const int32_t n = GetBranchCount();
  for (int32_t b = 0; b < n; ++b) {
    PMFlowline& branch = *GetBranch(b);
    EnterBranch(b, branch, list, headStart);
    for (PMCommand* c = branch.GetFirst(); c; c = c->GetNext()) {
      if (c->GetFlag(kFlagDisabled, 0)) continue;
      ok = c->AppendCode(context, list);
    }
    if (b + 1 < n) {
      // The exit list is the jump's range source: the jump goes to the
      // program's list directly.
      BVE_InstrList& exit = ExitList(b);
      exit.Clear();
      exit.SetCommand(this, 1);
      list.MergeInstruction(exit, new BVE_Instr_Goto(follower, atEnd ? 1 : 0));
    }
    if (!ok) break;
  }
  return ok;
}

void AppendBranchCaption(std::wstring& text, int32_t indent, const std::wstring& caption) {
  text += MakeIndent(indent) + L"<" + caption + L">\n\n" + MakeIndent(indent) + L"</" + caption + L">\n";
}

}  // namespace bvflow
