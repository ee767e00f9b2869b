#include "api/resolve.h"

#include <string>

#include "base/text/convert.h"
#include "expression/machine/components.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

// A one-dimensional 8-bit text: `dimsLeft` dimensions are left unsubscripted.
bool IsNameText(uint32_t type, uint32_t dimsLeft) {
  const uint32_t element = type & 0x0FFFFFFFu;
  return dimsLeft == 1 && (element == bve::kTypeChar || element == bve::kTypeU8 || element == bve::kTypeS8);
}

// The descendant of `base` (the panel root when null) of that name, searched
// under the tree's lock: macros may run without the component lock while
// the panel changes.
bve::ComponentView* FindNamed(bve::ComponentView* base, const std::string& name) {
  bve::ComponentTree* tree = bve::Components();
  if (!tree) return nullptr;
  bve::ComponentTreeHold hold(tree);
  if (!base) base = tree->Root();
  return base ? base->FindMember(Utf8ToUtf16(name)) : nullptr;
}

bve::ComponentView* FromHandle(uint32_t handle) {
  bve::ComponentTree* tree = bve::Components();
  return handle && tree ? tree->FromHandle(handle) : nullptr;
}

uint32_t ElementOf(const BVE_Cell& arg) { return arg.var ? uint32_t(arg.var->GetUnsigned(arg.index, false)) : 0; }

}  // namespace

bool IsNameArg(const BVE_Cell& arg) { return arg.var && IsNameText(arg.var->Type(), arg.GetDimsLeft()); }

bve::ComponentView* ArgToCmpnt(bve::ComponentView* base, const BVE_Cell& arg) {
  if (arg.var && IsNameText(arg.var->Type(), arg.GetDimsLeft())) return FindNamed(base, arg.ToString());
  return FromHandle(ElementOf(arg));
}

uint32_t ArgToHandle(bve::ComponentView* base, const BVE_Cell& arg) {
  if (arg.var && IsNameText(arg.var->Type(), arg.GetDimsLeft())) {
    bve::ComponentView* found = FindNamed(base, arg.ToString());
    return found ? found->GetHandle() : 0;
  }
  return ElementOf(arg);
}

uint32_t VarToHandle(const BVE_Var& var) {
  if (IsNameText(var.Type(), var.DimCount())) {
    bve::ComponentView* found = FindNamed(nullptr, var.ToString());
    return found ? found->GetHandle() : 0;
  }
  return uint32_t(var.GetUnsigned(0, false));
}

TimedLock& SoundLock() {
  // Lives to the very end: sound objects ended at exit and the sound
  // output's notifier use it.
  static TimedLock* lock = new TimedLock;
  return *lock;
}

}  // namespace bvapi
