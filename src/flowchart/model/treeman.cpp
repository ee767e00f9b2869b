#include "flowchart/model/treeman.h"

#include "base/containers/prefetch.h"
#include "flowchart/model/flowline.h"

namespace {

// Asks for the first four lines from an icon's start: its base, which the
// walk and most visits read first (the links, the branches, the flags), and
// the icon's own fields after it, where most icons keep their code and their
// texts. (Past a small icon's end they are mostly what the icon holds or the
// next icon, which the model storage places after it as the program loads.)
inline void PrefetchIcon(const PMCommand* icon) { bv::PrefetchBytes(icon, 256); }

}  // namespace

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
      // A loaded program's icons have mostly left the cache by the time a
      // walk reaches them, each through the one before it: the lines of the
      // icon after the next come in while this one is visited (the next
      // one's came in the visit before), rather than when the walk gets
      // there.
      if (PMCommand* following = icon->GetNext()) {
        PrefetchIcon(following);
        if (PMCommand* after = following->GetNext()) PrefetchIcon(after);
      }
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
