// PMCmdTreeMan: the visitor that walks the flowchart tree of a macro, or of
// every macro of the project, depth first and in pre-order: a flowline before
// its icons, an icon before its branches, the branches of an icon in their
// order, all before the icon's next icon. Visits answer 0 to go on, 1 to skip
// (a flowline's icons, an icon's branches) and 2 to stop the walk. The walk
// keeps no stack: its depth does not grow with the program.
#pragma once

#include <cstdint>

class PMCommand;
class PMFlowline;

class PMCmdTreeMan {
 public:
  enum Answer : int32_t { kContinue = 0, kSkip = 1, kStop = 2 };

  PMCmdTreeMan() = default;
  virtual ~PMCmdTreeMan() = default;

  virtual int32_t VisitFlowline(PMFlowline* /*flowline*/) { return kContinue; }
  virtual int32_t VisitIcon(PMCommand* /*icon*/) { return kContinue; }
  // Called with the icon whose visit stopped the walk.
  virtual void StoppedAt(PMCommand* /*icon*/) {}
  virtual void Finish() {}

  // Walks from the flowline to the end of its macro; false when a visit
  // stopped it. A null flowline answers true.
  bool Walk(PMFlowline* flowline, bool skipBranches);
  // Walks every macro of the project in order; stops after a macro whose
  // walk answered false. True when there was none.
  bool WalkAll(void* ignored, bool skipBranches);
};
