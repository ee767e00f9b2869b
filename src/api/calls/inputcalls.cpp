// The directories "Mouse" and "Keyboard": the mouse state that the panel
// views record in the component manager, and mouse and key-map events
// posted to a component as if the user had made them.
#include <cmath>
#include <cstdint>

#include "api/call.h"
#include "api/perform.h"
#include "base/lock/timedlock.h"
#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/managedpos.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

// The highest key index a key-map event carries (its parameter is 16-bit).
constexpr int64_t kMaxKeyIndex = 0xFFFF;

BvMouseState Mouse() {
  const BvCmpntMan* manager = ProgramManager();
  return manager ? manager->GetMouseState() : BvMouseState();
}

BVE_Var& GetButtons(const Call& call) {
  return call.ReturnU8(uint8_t(Mouse().buttons));
}

BVE_Var& GetFocus(const Call& call) {
  return call.ReturnHandle(Mouse().focus);
}

BVE_Var& GetClickSide(const Call& call) {
  return call.ReturnU8(uint8_t(Mouse().side));
}

// A new position handle each call, holding the mouse position; the handle
// collection frees it once no variable holds it.
BVE_Var& GetPosition(const Call& call) {
  auto* position = new BvCmpntPositionManaged(0);
  position->position = Mouse().position;
  const uint32_t handle = position->Register();
  if (!handle) {
    delete position;
    return call.ReturnHandle(0);
  }
  return call.ReturnHandle(handle);
}

BVE_Var& GetPosition2D(const Call& call) {
  const BvMouseState mouse = Mouse();
  if (BVE_Cell* x = call.Cell(0)) x->SetValue(BVE_Value(int32_t(std::trunc(mouse.x))));
  if (BVE_Cell* y = call.Cell(1)) y->SetValue(BVE_Value(int32_t(std::trunc(mouse.y))));
  return call.ReturnVoid();
}

// Posts the "Mouse" event to the component that takes the target's mouse
// events, as sent by the last component that passed it on.
template <const char* kName>
BVE_Var& SimulateMouse(const Call& call) {
  static std::atomic<BvEventObject*> kept{nullptr};
  BvEventObject* event = KeptEvent(kept, "Mouse", kName);
  BvCmpnt* target = call.Cmpnt(0);
  BvCmpntMan* manager = ManagerOf(target);
  BvEventDispatcher* dispatcher = DispatcherOf(manager);
  if (!dispatcher) return call.ReturnVoid();
  const double x = call.Float(1), y = call.Float(2), z = call.Float(3);
  ScopedLock hold(manager->TreeLock());
  BvCmpnt* sender = nullptr;
  BvCmpnt* receiver = target->FollowRedirect(sender);
  if (!receiver || !sender) return call.ReturnVoid();
  dispatcher->Post(sender->GetHandle(), receiver, event, "%h %e %e %e", {sender->GetHandle(), x, y, z});
  return call.ReturnVoid();
}

constexpr char kClick[] = "Click";
constexpr char kDrag[] = "Drag";
constexpr char kRelease[] = "Release";

template <const char* kName>
BVE_Var& SimulateKey(const Call& call) {
  static std::atomic<BvEventObject*> kept{nullptr};
  BvEventObject* event = KeptEvent(kept, "Keyboard", kName);
  BvCmpnt* target = call.Cmpnt(0);
  const int64_t key = call.Signed(1);
  // A negative index, or one that the event's 16-bit parameter cannot
  // carry, posts nothing.
  if (key < 0 || key > kMaxKeyIndex) return call.ReturnVoid();
  if (BvEventDispatcher* dispatcher = DispatcherOf(ManagerOf(target)))
    dispatcher->Post(0, target, event, "%d", {int32_t(key)});
  return call.ReturnVoid();
}

constexpr char kKeyDown[] = "KeyMapDown";
constexpr char kKeyUp[] = "KeyMapUp";

const PerformRegistrar kCalls{kNoHold, {
    {"Api_Mouse_GetButtons", &GetButtons},
    {"Api_Mouse_GetFocus", &GetFocus},
    {"Api_Mouse_GetClickSide", &GetClickSide},
    {"Api_Mouse_GetPos", &GetPosition},
    {"Api_Mouse_GetPos2D", &GetPosition2D},
    {"Api_Mouse_SimClick", &SimulateMouse<kClick>},
    {"Api_Mouse_SimDrag", &SimulateMouse<kDrag>},
    {"Api_Mouse_SimRelease", &SimulateMouse<kRelease>},
    {"Api_Keyboard_KeyDown", &SimulateKey<kKeyDown>},
    {"Api_Keyboard_KeyUp", &SimulateKey<kKeyUp>},
}};

}  // namespace
}  // namespace bvapi
