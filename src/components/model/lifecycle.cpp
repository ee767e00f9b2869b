// The "Components" life-cycle events of a subtree: initialising after a
// load, adding at run time, closing down. Each is sent at once on the
// calling thread (the dispatcher takes the component-tree lock); "Added" is
// queued for the broadcast worker.
#include <vector>

#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/treewalk.h"

using bvcmp::NextBelow;

namespace {

BvEventObject* ComponentsEvent(const char* name) { return FindEvent("Components", name); }

// Sends the "Components" event to the component at once; its result.
uint32_t SendNow(BvCmpntMan& manager, BvCmpnt* component, const char* name) {
  return manager.Events().SendNow(component, ComponentsEvent(name), false, 0);
}


}  // namespace

bool BvCmpnt::RunInitialise(BvCmpntMan& manager) {
  for (BvCmpnt* child = links.firstChild; child;) {
    BvCmpnt* next = child->links.next;
    child->RunInitialise(manager);
    child = next;
  }
  if (IsRoot()) return true;
  if (links.parent) manager.AddDefinitionRef(GetDefinitionText(), handle_);
  OnValuesChanged(&manager);
  if (SendNow(manager, this, "Initialising") != 0) return false;
  if (!links.parent) return true;
  return SendNow(manager, this, "Initialise") == 0;
}

int BvCmpnt::AddSubtree(BvCmpntMan& manager, BvCmpnt* newParent) {
  std::vector<BvCmpnt*> added;
  for (BvCmpnt* n = this; n; n = NextBelow(n, this, true)) manager.AddDefinitionRef(n->GetDefinitionText(), n->handle_);
  for (BvCmpnt* n = this; n;) {
    const bool whole = n->IsComponent();
    if (whole) added.push_back(n);
    n = NextBelow(n, this, !whole);
  }
  // Unique among what the new parent already holds. Below a root that is no
  // whole component, every node is named too (whole components below keep
  // their children's names), each also against the names given before it.
  MakeUniqueName(newParent, true);
  if (!IsComponent()) {
    std::vector<std::string> given{name_};
    for (BvCmpnt* n = NextBelow(this, this, true); n; n = NextBelow(n, this, !n->IsComponent())) {
      std::string name = n->name_;
      n->nameCounter_ = n->UniqueComponentName(newParent, name, true, given);
      n->name_ = name;
      given.push_back(std::move(name));
    }
  }

  int result = 0;
  if (!RunInitialise(manager)) {
    result = 2;
  } else {
    BvEventObject* adding = ComponentsEvent("Adding");
    for (BvCmpnt* component : added) {
      if (manager.Events().BroadcastNow(manager.GetRoot(), bvcmp::kScopeSubtree | bvcmp::kScopeStopOnNonZero,
                                        adding, true, component->handle_) != 0) {
        result = 3;
        break;
      }
    }
  }
  if (result == 0) {
    manager.LinkChild(this, newParent);
    if (SendNow(manager, this, "Initialise") != 0) {
      manager.UnlinkChild(this);
      result = 2;
    } else {
      manager.Events().PostThrottled(true, this, FindEvent("Graphics", "Redraw"));
      BvEventObject* addedEvent = ComponentsEvent("Added");
      for (BvCmpnt* component : added)
        manager.Events().Broadcast(manager.GetRoot(), bvcmp::kScopeSubtree, addedEvent, true, component->handle_);
    }
  }
  InvalidateBounds(false);
  return result;
}

uint32_t BvCmpnt::RunClosedown(BvCmpntMan& manager) {
  OnClosedown(&manager);
  return SendNow(manager, this, "Closedown");
}
