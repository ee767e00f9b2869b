// What the compound icons (decision, switch) share: the layout of their code
// (a head that picks a branch, the branches, an exit jump after every branch
// but the last), the current mark that stands either at the head or at one
// of the exit jumps, and the outline markers of their branches.
#pragma once

#include <cstdint>
#include <string>

#include "flowchart/model/command.h"

class BVE_InstrList;
class PMFlowline;

namespace bvflow {

struct BranchAppend;

class CompoundIcon : public PMCommand {
 public:
  // Kind 3 while current: qualifier 0 asks whether the mark stands at the
  // head, 1 whether it stands at an end block.
  bool GetFlag(int32_t kind, int32_t qualifier) const override;
  // Setting kind 3 puts the mark at the head with sub-index 0 (false), at
  // an end block with sub-index 1 (true).
  void SetFlag(int32_t kind, bool value, bool sub) override;
  void SetCurrent(bool on, ExecContext* context) override;
  // Entering a branch after the first ones in their order, the head (the
  // first time) and the branches before it are appended (see
  // AppendHeadAndBranches).
  void EnteringBranch(CompileContext* context, BVE_InstrList& list, const PMFlowline& branch,
                      int32_t entered) override;

 protected:
  // The list that holds the head's code.
  virtual BVE_InstrList& HeadList() = 0;
  // The list that holds the exit jump after branch `index`.
  virtual BVE_InstrList& ExitList(int32_t index) = 0;
  // Told as branch `index` is reached, before its icons are appended; the
  // head's code stands in `list` from `headStart` on. Nothing by default.
  virtual void EnterBranch(int32_t /*index*/, PMFlowline& /*branch*/, const BVE_InstrList& /*list*/,
                           uint32_t /*headStart*/) {}
  // Merges the head (a Nop when it is empty) as the icon's range 0, then
  // the enabled icons of each branch in branch order, after every branch but
  // the last its exit jump to the icon's follower as range 1. No branch is
  // appended after one whose last icon failed; the answer is that of the
  // last icon appended. Where the compile's EnteringBranch appended the
  // head and the first branches, the rest follow them. `headStart` receives
  // where the head starts in the list.
  bool AppendHeadAndBranches(CompileContext* context, BVE_InstrList& list, uint32_t& headStart);

  bool m_atHead = true;

 private:
  // The steps of AppendHeadAndBranches: the head, and the branches from
  // the next one to append up to `end`.
  void AppendHead(BVE_InstrList& list, BranchAppend& step);
  void AppendBranches(CompileContext* context, BVE_InstrList& list, BranchAppend& step, int32_t end);
};

// Appends "<caption>" and "</caption>" lines at the indent, with an empty
// line between them.
void AppendBranchCaption(std::wstring& text, int32_t indent, const std::wstring& caption);

}  // namespace bvflow
