// What a component needs of the component manager that owns its tree: the
// component-tree lock, the locked attach and detach of live components, the
// change marks of subtrees, the release queues of the graphics task, the
// bookkeeping of definition users and the event dispatcher's clean-up of a
// component's queued events.
//
// The program has one host, installed by the place that wires the program;
// a component takes the host installed when it is constructed. Without a
// host a component stands alone: no lock is taken and nothing is queued.
#pragma once

#include <cstdint>
#include <string>

#include "base/lock/timedlock.h"

class BvCmpnt;
class BvCmpntPositionManaged;
// A retained graphics tree of a component (the graphics layer's command
// record, graphics/cmpnt/gfxcmd.h). Made and released only through the
// host: components never free graphics objects themselves.
class BvCmpntGfxCmd;
using BvCmpntGfxNode = BvCmpntGfxCmd;

namespace bvcmp {

class TreeHost {
 public:
  virtual ~TreeHost() = default;

  // The component-tree lock: re-entrant, taken before the manager lock and
  // the handle lock.
  virtual TimedLock& TreeLock() = 0;

  // Attaches `child` under `parent` behind `after` (null: as last child),
  // under the component-tree lock, and tells the subtree and its new
  // ancestors (BvCmpnt::OnLinked, BvCmpnt::OnDescendantLinked).
  virtual void LinkChild(BvCmpnt* parent, BvCmpnt* child, BvCmpnt* after) = 0;
  // Detaches a component from its parent under the component-tree lock.
  virtual void UnlinkChild(BvCmpnt* child) = 0;
  // Marks a component's subtree changed (its graphics are rebuilt).
  virtual void InvalidateSubtree(BvCmpnt* component) = 0;

  // A new graphics node of the kind, or null.
  virtual BvCmpntGfxNode* NewGfxNode(uint8_t kind) = 0;
  // Hands a graphics node (null: nothing) to the graphics task, which frees
  // it on its own thread.
  virtual void QueueGfxCmdRelease(BvCmpntGfxNode* node) = 0;
  // Hands a drawing-list id (0: nothing) to the graphics task for release.
  virtual void QueueListRelease(uint32_t listId) = 0;

  // Definition users: the instances of each definition text.
  virtual void RemoveDefinitionRef(BvCmpnt* component, const std::wstring& definition) = 0;
  // Drops the whole entry of a definition text from the map of components
  // by definition.
  virtual void RemoveDefinitionEntry(const std::wstring& definition) = 0;
  // The component's number among the instances of its definition.
  virtual int32_t InstanceNumber(const BvCmpnt* component) = 0;

  // The event dispatcher drops every queued or current item of the
  // component (called under the component-tree lock).
  virtual void RemoveComponent(BvCmpnt* component) = 0;

  // A component moved off `layer`: the views of that layer must repaint.
  virtual void MarkLayerDirty(int32_t /*layer*/) {}
  // The list of managed positions that the views draw; each call takes
  // the component-tree lock.
  virtual void RegisterManagedPosition(BvCmpntPositionManaged* /*position*/) {}
  virtual void UnregisterManagedPosition(BvCmpntPositionManaged* /*position*/) {}

  // ---- property changes ---------------------------------------------------------------
  // Posts "Components" "Property" to the component (no arguments; dropped
  // while one is pending).
  virtual void PostPropertyEvent(BvCmpnt* /*component*/) {}
  // Posts "Graphics" "Redraw" to the component and its subtree, throttled.
  virtual void PostSubtreeRedraw(BvCmpnt* /*component*/) {}
  // Sends "Components" "Resize" to `target` at once on the calling thread
  // with the handles of the resized component and of its previous position.
  virtual void SendResize(BvCmpnt* /*target*/, uint32_t /*component*/, uint32_t /*previous*/) {}
  // Tells the manager's user callbacks: message 0 a value changed, 1 a
  // property definition changed.
  virtual void NotifyPropertyCallbacks(uint32_t /*message*/, BvCmpnt* /*component*/) {}
};

// Holds a host's component-tree lock for a block, taken in place (setters
// and macro calls take it on every step); nothing without a host.
class TreeHostHold {
 public:
  explicit TreeHostHold(TreeHost* host) : lock_(host ? &host->TreeLock() : nullptr) {
    if (lock_) lock_->Lock();
  }
  ~TreeHostHold() {
    if (lock_) lock_->Unlock();
  }
  TreeHostHold(const TreeHostHold&) = delete;
  TreeHostHold& operator=(const TreeHostHold&) = delete;

 private:
  TimedLock* lock_;
};

// The installed host, or null.
TreeHost* CurrentTreeHost();
// Installs the program's host (null: none). Components keep the host that
// was installed when they were made.
void InstallTreeHost(TreeHost* host);

}  // namespace bvcmp
