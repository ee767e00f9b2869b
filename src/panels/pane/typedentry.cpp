#include "panels/pane/typedentry.h"

#include <optional>

#include "base/lock/timedlock.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/position.h"
#include "components/model/treewait.h"
#include "panels/pane/panerules.h"

namespace bvpnl {

namespace {

// The component's ancestor just below the panel's root (itself when it is
// one of the root's children, or when it has no root above it).
BvCmpnt* TopBelowRoot(BvCmpnt* component, const BvCmpnt* root) {
  BvCmpnt* top = component;
  while (top->Parent() != nullptr && top->Parent() != root) top = top->Parent();
  return top;
}

}  // namespace

bool ApplyTypedValue(TypedValueView& view, const std::wstring& text, bool typedValueFlag) {
  if (view.ToolMode() != kToolInteract || !typedValueFlag) return false;
  const int mode = view.HandleCursor();
  const std::optional<std::vector<double>> values = ParseTypedValue(text, mode, view.HandleAxisSet());
  if (!values) return false;
  view.TypedDragStep(mode, *values);
  BvCmpntMan* man = view.Manager();
  // The graphics task reads the transforms these bring up to date, so they
  // change under the tree lock when there is a tree.
  const auto update = [&] {
    for (BvCmpnt* component : view.HitComponents()) {
      if (component == nullptr) continue;
      BvCmpntPosition position;
      position.SetIdentity();
      component->ValidateTransforms(1);
      position = component->GetWorldPositionRecord();
      view.UpdatePastePos(component->GetName(), position);
      if (man != nullptr) man->InvalidateSubtree(TopBelowRoot(component, man->GetRoot()));
    }
  };
  if (man != nullptr) {
    bvcmp::TreeHold tree(man->TreeLock());
    if (!tree) return true;
    update();
  } else {
    update();
  }
  if (man != nullptr) man->PurgeDeadViews();
  return true;
}

}  // namespace bvpnl
