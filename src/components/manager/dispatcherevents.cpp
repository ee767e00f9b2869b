/*
 * Connects the manager to a BvEventDispatcher that each DispatcherEvents owns. Calls from the
 * manager go straight on to the dispatcher, with handles passed as a format string and a value
 * list. In the other direction the dispatcher, given this object as its host, asks it for the
 * panel root and for events by group and name.
 */
#include "components/manager/dispatcherevents.h"

#include "components/events/events.h"
#include "components/model/kinds.h"

namespace bvcmp {

DispatcherEvents::DispatcherEvents(BvCmpntMan& manager) : manager_(manager), dispatcher_(*this) {}

void DispatcherEvents::PostThrottled(bool subtree, BvCmpnt* component, BvEventObject* event) {
  dispatcher_.PostThrottled(subtree, component, event);
}

void DispatcherEvents::Post(BvEventObject* event, BvCmpnt* component) { dispatcher_.Post(0, component, event, ""); }

void DispatcherEvents::SendResize(BvEventObject* event, BvCmpnt* target, uint32_t component, uint32_t previous) {
  // The null result pointer drops the handler's answer. Each specifier takes one value, so
  // component 5 and previous 3 go out as 5, 3, 1.
  dispatcher_.SendWithResult(0, target, event, nullptr, "%h %h %u", {component, previous, 1u});
}

void DispatcherEvents::RemoveComponent(BvCmpnt* component) { dispatcher_.RemoveComponent(component); }
void DispatcherEvents::RemoveAllComponents() { dispatcher_.RemoveComponent(nullptr); }

void DispatcherEvents::StopTakingWork() { dispatcher_.SetStopFlags(); }

// Makes the same dispatcher call as Stop, so a manager that uses both reaches it twice.
void DispatcherEvents::RequestStop() { dispatcher_.Stop(); }

void DispatcherEvents::Stop() { dispatcher_.Stop(); }

uint32_t DispatcherEvents::SendNow(BvCmpnt* component, BvEventObject* event, bool withHandle, uint32_t handle) {
  // Starts at 0, which is what the caller gets when the dispatcher writes no result.
  uint32_t result = 0;
  // The flag decides, not the handle's value, so a handle of 0 can still be sent as an argument.
  if (withHandle)
    dispatcher_.SendWithResult(0, component, event, &result, "%h", {handle});
  else
    dispatcher_.SendWithResult(0, component, event, &result, "");
  return result;
}

uint32_t DispatcherEvents::BroadcastNow(BvCmpnt* start, int32_t scope, BvEventObject* event, bool withHandle,
                                        uint32_t handle) {
  uint32_t result = 0;
  if (withHandle)
    dispatcher_.BroadcastNow(0, start, scope, event, &result, "%h", {handle});
  else
    dispatcher_.BroadcastNow(0, start, scope, event, &result, "");
  return result;
}

void DispatcherEvents::Broadcast(BvCmpnt* start, int32_t scope, BvEventObject* event, bool withHandle,
                                 uint32_t handle) {
  if (withHandle)
    dispatcher_.Broadcast(0, start, scope, event, "%h", {handle});
  else
    dispatcher_.Broadcast(0, start, scope, event, "");
}

BvCmpnt* DispatcherEvents::PanelRoot() { return manager_.GetRoot(); }

BvEventObject* DispatcherEvents::FindEvent(const std::string& group, const std::string& name) {
  // The leading :: picks the global function; without it the call would find this method and
  // recurse without end.
  return ::FindEvent(group, name);
}

ManagerEventsFactory RealDispatcher() {
  // The new object keeps a reference to the manager, so the manager must outlive it.
  return [](BvCmpntMan& manager) { return std::make_unique<DispatcherEvents>(manager); };
}

}  // namespace bvcmp
