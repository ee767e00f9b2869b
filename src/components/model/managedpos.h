// A position that component macros hold through a handle: one placement
// together with the component in whose parent frame it is expressed (like
// that component's own local position). The collector owns it: an
// unreferenced managed position is released by the handle sweep. While it
// lives the tree host lists it for the views.
#pragma once

#include <cstdint>

#include "base/containers/bvlist.h"
#include "components/handles/handles.h"
#include "components/model/position.h"

namespace bvcmp {
class TreeHost;
}

class BvCmpntPositionManaged : public BvHandleObject {
 public:
  // The owner is the component `handle` names, or the owner of the managed
  // position it names, else none. Registered with the installed tree host;
  // the handle comes from Register, by whoever made the object.
  explicit BvCmpntPositionManaged(uint32_t handle);
  ~BvCmpntPositionManaged() override;

  // The managed position a handle names, or null.
  static BvCmpntPositionManaged* FromHandle(uint32_t handle);
  // The host is going away while the object lives on (the collector still
  // owns it): it is no longer told when the object ends.
  void ForgetHost() { host_ = nullptr; }

  uint32_t ownerHandle = 0;
  BvCmpntPosition position;
  // Membership in the tree host's list.
  BvListLink<BvCmpntPositionManaged> managerLink{this};

 private:
  bvcmp::TreeHost* host_;
};
