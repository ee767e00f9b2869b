// The user-handle calls of the directory "System": a component makes
// collected handles of its own (BvQuorvantApi_User_Handle), keeps private
// words in them and deletes handles. The owner hears "System"/"CleanHandle"
// once when its handle goes, by DeleteHandle or by the collector.
//
// A macro deletes only the handle objects that were made for its own
// component or for a component below it (BvHandleObject::CreatorHandle);
// any other handle, one that something else holds, a component's and an
// unregistered one answer false and are left alone. The project's program,
// which runs for no component, may delete any handle object nothing holds.
#include <cstdint>

#include "api/call.h"
#include "api/handles.h"
#include "api/perform.h"
#include "components/handles/handles.h"
#include "components/model/cmpnt.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

BvQuorvantApi_User_Handle* UserHandleArg(const Call& call, int32_t i) {
  return dynamic_cast<BvQuorvantApi_User_Handle*>(BvHandleObject::FromHandle(call.Handle(i)));
}

// (Handle): the argument is not used.
BVE_Var& CreateHandle(const Call& call) {
  const BvCmpnt* caller = call.Caller();
  const uint32_t owner = caller ? caller->GetHandle() : 0;
  auto* user = new BvQuorvantApi_User_Handle(owner);
  user->NoteCreator(owner);
  return call.ReturnHandle(user->Register());
}

BVE_Var& SetHandleWord(const Call& call) {
  if (BvQuorvantApi_User_Handle* user = UserHandleArg(call, 0))
    user->SetWord(uint32_t(call.Unsigned(1)), uint32_t(call.Unsigned(2)));
  return call.ReturnVoid();
}

BVE_Var& GetHandleWord(const Call& call) {
  BvQuorvantApi_User_Handle* user = UserHandleArg(call, 0);
  return call.ReturnU32(user ? user->GetWord(uint32_t(call.Unsigned(1))) : 0);
}

// Whether the calling component made the object, or one of its descendants
// did.
bool MayDelete(const Call& call, const BvHandleObject& object) {
  const BvCmpnt* caller = call.Caller();
  if (!caller) return true;
  const uint32_t creator = object.CreatorHandle();
  if (creator == 0) return false;
  for (const BvCmpnt* c = CmpntFromHandle(creator); c; c = c->Parent())
    if (c == caller) return true;
  return false;
}

// Under the caller's component tree: the owner's "CleanHandle" runs at once
// on this thread, before the object goes.
BVE_Var& DeleteHandle(const Call& call) {
  const uint32_t handle = call.Handle(0);
  BvHandleObject* object = nullptr;
  {
    // A reference keeps the collector away from the object until it is
    // deleted here.
    HandleLock();
    object = BvHandleObject::FromHandle(handle);
    if (object && !object->IsHeld() && MayDelete(call, *object))
      HandleAddRef(handle);
    else
      object = nullptr;
    HandleUnlock();
  }
  if (!object) return call.ReturnBool(false);
  object->OnRelease();
  // The destructor takes the object off the live list and frees its handle
  // under the registry's lock; the number is never handed out again.
  delete object;
  return call.ReturnBool(true);
}

const PerformRegistrar kCalls{kNoHold, {
    {"Api_Ev_CreateHandle", &CreateHandle},
    {"Api_Ev_SetHandleWord", &SetHandleWord},
    {"Api_Ev_GetHandleWord", &GetHandleWord},
    {"Api_Ev_DeleteHandle", &DeleteHandle, kTreeHold},
}};

}  // namespace
}  // namespace bvapi
