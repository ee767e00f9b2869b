#include "panel_calls.h"

#include "base/lock/timedlock.h"

namespace apitest {

BVE_Var PanelCalls::Call(const wchar_t* path, BvCmpnt* caller, std::vector<Arg> args) {
  std::vector<BVE_Var> vars;
  for (Arg& a : args) vars.push_back(a.var);
  return CallWith(path, caller, vars);
}

BVE_Var PanelCalls::CallWith(const wchar_t* path, BvCmpnt* caller, std::vector<BVE_Var>& args) {
  BvQuorvantApi* node = BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), path);
  EXPECT_NE(node, nullptr) << testing::PrintToString(std::wstring(path));
  if (!node) return BVE_Var();
  std::vector<BVE_Cell> cells;
  for (BVE_Var& v : args) cells.emplace_back(&v);
  BVE_Core runtime;
  runtime.BindComponent(caller ? caller->View() : nullptr);
  BVE_Var result;
  return node->Perform(result, runtime, int32_t(cells.size()), cells.data());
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
