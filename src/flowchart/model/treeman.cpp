#include "flowchart/model/treeman.h"

#include "flowchart/model/flowline.h"

bool PMCmdTreeMan::Walk(PMFlowline* flowline, bool skipBranches) {
  if (!flowline) return true;
  PMFlowline* current = flowline;
  PMCommand* next = nullptr;
  bool enter = true;
  for (;;) {
    if (enter) {
      enter = false;
      const int32_t answer = VisitFlowline(current);
      if (answer == kStop) return false;
      next = answer == kSkip ? nullptr : current->GetFirst();
    }
    if (next) {
      PMCommand* icon = next;
      PMFlowline* down = skipBranches ? nullptr : icon->GetFirstBranch();
      const int32_t answer = VisitIcon(icon);
      if (answer == kStop) {
        StoppedAt(icon);
        return false;
      }
      if (answer == kSkip) down = nullptr;
      if (down) {
        current = down;
        enter = true;
      } else {
        next = icon->GetNext();
      }
      continue;
    }
    if (current->GetParent() && current->GetNextBranch()) {
      current = current->GetNextBranch();
      enter = true;
      continue;
    }
    PMCommand* parent = current->GetParent();
    if (!parent || !parent->GetFlowline()) return true;
    next = parent->GetNext();
    current = parent->GetFlowline();
  }
}

bool PMCmdTreeMan::WalkAll(void*, bool skipBranches) {
  bool answer = true;
  for (PMFlowline* macro : bvflow::ProjectMacroFlowlines()) {
    answer = Walk(macro, skipBranches);
    if (!answer) break;
  }
  return answer;
}
