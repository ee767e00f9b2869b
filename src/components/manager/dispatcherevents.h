// The manager's event part over the real event dispatcher: the dispatcher's
// component lock is the component-tree lock, and the dispatcher reaches the
// manager for the message-queue lock and the panel root.
#pragma once

#include "components/events/dispatcher.h"
#include "components/manager/cmpntman.h"

namespace bvcmp {

class DispatcherEvents final : public ManagerEvents, public EventHost {
 public:
  explicit DispatcherEvents(BvCmpntMan& manager);

  BvEventDispatcher& Dispatcher() { return dispatcher_; }
  BvEventDispatcher* EventDispatcher() override { return &dispatcher_; }

  // Both sides' component-tree lock.
  TimedLock& TreeLock() override { return treeLock_; }

  // ---- what the manager asks of the dispatcher ---------------------------------------
  void PostThrottled(bool subtree, BvCmpnt* component, BvEventObject* event) override;
  void Post(BvEventObject* event, BvCmpnt* component) override;
  void SendResize(BvEventObject* event, BvCmpnt* target, uint32_t component, uint32_t previous) override;
  void RemoveComponent(BvCmpnt* component) override;
  void RemoveAllComponents() override;
  // The manager asks this before it takes its locks to delete the tree, and
  // Stop while it holds them: the workers end here, so none is left waiting
  // for a lock that its stopper holds.
  void StopTakingWork() override;
  void RequestStop() override;
  void Stop() override;
  uint32_t SendNow(BvCmpnt* component, BvEventObject* event, bool withHandle, uint32_t handle) override;
  uint32_t BroadcastNow(BvCmpnt* start, int32_t scope, BvEventObject* event, bool withHandle,
                        uint32_t handle) override;
  void Broadcast(BvCmpnt* start, int32_t scope, BvEventObject* event, bool withHandle, uint32_t handle) override;

  // ---- what the dispatcher asks of the manager ---------------------------------------
  BvEventMessages& Messages() override { return manager_; }
  BvCmpnt* PanelRoot() override;
  BvEventObject* FindEvent(const std::string& group, const std::string& name) override;

 private:
  BvCmpntMan& manager_;
  TimedLock treeLock_;
  BvEventDispatcher dispatcher_;  // last: its workers use the members above
};

// The factory that gives a new manager the real dispatcher.
ManagerEventsFactory RealDispatcher();

}  // namespace bvcmp
