// The directories "Mouse" and "Keyboard": the mouse state that the panel
// views record in the component manager, and mouse and key-map events
// posted to a component as if the user had made them.
#include <cmath>
#include <cstdint>

#include "api/internal/callargs.h"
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

using Leaf = BvQuorvantApiLeaf;

// The highest key index a key-map event carries (its parameter is 16-bit).
constexpr int64_t kMaxKeyIndex = 0xFFFF;

BvMouseState Mouse() {
  const BvCmpntMan* manager = ProgramManager();
  return manager ? manager->GetMouseState() : BvMouseState();
}

BVE_Var& GetButtons(const Leaf&, BVE_Var& result, BVE_Core&, int32_t, BVE_Cell*) {
  return ResultU8(result, uint8_t(Mouse().buttons));
}

BVE_Var& GetFocus(const Leaf&, BVE_Var& result, BVE_Core&, int32_t, BVE_Cell*) {
  return ResultHandle(result, Mouse().focus);
}

BVE_Var& GetClickSide(const Leaf&, BVE_Var& result, BVE_Core&, int32_t, BVE_Cell*) {
  return ResultU8(result, uint8_t(Mouse().side));
}

// A new position handle each call, holding the mouse position; the handle
// collection frees it once no variable holds it.
BVE_Var& GetPosition(const Leaf&, BVE_Var& result, BVE_Core&, int32_t, BVE_Cell*) {
  auto* position = new BvCmpntPositionManaged(0);
  position->position = Mouse().position;
  const uint32_t handle = position->Register();
  if (!handle) {
    delete position;
    return ResultHandle(result, 0);
  }
  return ResultHandle(result, handle);
}

BVE_Var& GetPosition2D(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  const CallArgs args(node, runtime, argc, argv);
  const BvMouseState mouse = Mouse();
  if (BVE_Cell* x = args.Cell(0)) x->SetValue(BVE_Value(int32_t(std::trunc(mouse.x))));
  if (BVE_Cell* y = args.Cell(1)) y->SetValue(BVE_Value(int32_t(std::trunc(mouse.y))));
  return ResultVoid(result);
}

// Posts the "Mouse" event to the component that takes the target's mouse
// events, as sent by the last component that passed it on.
template <const char* kName>
BVE_Var& SimulateMouse(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  static std::atomic<BvEventObject*> kept{nullptr};
  BvEventObject* event = KeptEvent(kept, "Mouse", kName);
  const CallArgs args(node, runtime, argc, argv);
  BvCmpnt* target = args.Cmpnt(0);
  BvCmpntMan* manager = ManagerOf(target);
  BvEventDispatcher* dispatcher = DispatcherOf(manager);
  if (!dispatcher) return ResultVoid(result);
  const double x = args.Float(1), y = args.Float(2), z = args.Float(3);
  ScopedLock hold(manager->TreeLock());
  BvCmpnt* sender = nullptr;
  BvCmpnt* receiver = target->FollowRedirect(sender);
  if (!receiver || !sender) return ResultVoid(result);
  dispatcher->Post(sender->GetHandle(), receiver, event, "%h %e %e %e", {sender->GetHandle(), x, y, z});
  return ResultVoid(result);
}

constexpr char kClick[] = "Click";
constexpr char kDrag[] = "Drag";
constexpr char kRelease[] = "Release";

template <const char* kName>
BVE_Var& SimulateKey(const Leaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  static std::atomic<BvEventObject*> kept{nullptr};
  BvEventObject* event = KeptEvent(kept, "Keyboard", kName);
  const CallArgs args(node, runtime, argc, argv);
  BvCmpnt* target = args.Cmpnt(0);
  const int64_t key = args.Signed(1);
  // A negative index, or one that the event's 16-bit parameter cannot
  // carry, posts nothing.
  if (key < 0 || key > kMaxKeyIndex) return ResultVoid(result);
  if (BvEventDispatcher* dispatcher = DispatcherOf(ManagerOf(target)))
    dispatcher->Post(0, target, event, "%d", {int32_t(key)});
  return ResultVoid(result);
}

constexpr char kKeyDown[] = "KeyMapDown";
constexpr char kKeyUp[] = "KeyMapUp";

const PerformRegistrar kCalls{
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
};

}  // namespace
}  // namespace bvapi
