/*
 * Funnels the tests' API calls through Perform with the calling component's view, and adds or
 * reads components under the tree lock.
 */
#include "panel_calls.h"

#include "base/lock/timedlock.h"
#include "direct_calls.h"

namespace apitest {

BVE_Var PanelCalls::Call(const wchar_t* path, BvCmpnt* caller, std::vector<Arg> args) {
  std::vector<BVE_Var> vars;
  // These variables die with this call, so a test that needs what by-reference arguments were
  // given must use CallWith and keep its own vector.
  for (Arg& a : args) vars.push_back(a.var);
  return CallWith(path, caller, vars);
}

BVE_Var PanelCalls::CallWith(const wchar_t* path, BvCmpnt* caller, std::vector<BVE_Var>& args) {
  return Perform(path, args, caller ? caller->View() : nullptr);
}

ShapePart* PanelCalls::AddShape(BvCmpnt* parent, const std::string& name) {
  ScopedLock hold(man->TreeLock());  // as a load builds components
  auto* shape = new ShapePart;
  shape->SetName(name);
  man->LinkChild(shape, parent);
  return shape;
}

std::string PanelCalls::Stored(const BvCmpnt* c, const std::string& target) {
  ScopedLock hold(man->TreeLock());
  return c->GetStoredValueText(target);
}

}  // namespace apitest
