// The directory "Panel.Position": position handles, copying, moving,
// scaling, reading, turning, blending and animating components and
// position handles. Every call works under the panel's component-tree lock
// (kPositionHold): position handles are shared between macros of several
// threads and the animation steps of the timer thread.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "api/call.h"
#include "api/internal/positions.h"
#include "api/perform.h"
#include "api/resolve.h"
#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/managedpos.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

// ---- making position handles ---------------------------------------------------------

BVE_Var& GetOrigin(const Call& call) {
  // A default-constructed record, tied to no source because the first argument is 0.
  return call.ReturnHandle(NewPosition(0, BvCmpntPosition()));
}

// Copies the source's own record without converting it, and hands the source to NewPosition so
// that the copy is bound as the source is. Later moves of the source do not reach the copy.
BVE_Var& GetPosition(const Call& call) {
  const uint32_t source = call.Handle(0);
  BvCmpntPosition record;
  OwnRecord(source, record);
  return call.ReturnHandle(NewPosition(source, record));
}

// A component's box in world space, unbound; a position handle's copy.
BVE_Var& GetBoxPosition(const Call& call) {
  const uint32_t source = call.Handle(0);
  BvCmpntPosition record;
  // The component test comes first, since only a component has a box. The box record is already in
  // world space, so it takes the form of NewPosition that leaves the new handle unbound.
  if (BvCmpnt* c = CmpntFromHandle(source)) {
    c->GetOrientedBox(record);
    return call.ReturnHandle(NewPosition(source, record, true));
  }
  OwnRecord(source, record);
  return call.ReturnHandle(NewPosition(source, record));
}

// ---- copying from a source -------------------------------------------------------------

enum class Copy { Whole, Coords, Rotation, Scale };

// One body for four calls: the source is first expressed in the frame of dest, then the part
// chosen by kind is stored in a component or, failing that, in a position handle. Answers false
// when dest names neither.
template <Copy kind>
BVE_Var& CopyFrom(const Call& call) {
  const uint32_t dest = call.Handle(0);
  // The whole record is converted even if one part is used, because coordinates, rotation and
  // scale of the source may be given in another frame than that of dest. It is a copy, taken
  // before anything is written.
  const BvCmpntPosition r = RecordIn(call.Handle(1), dest);
  if (BvCmpnt* c = CmpntFromHandle(dest)) {
    switch (kind) {
      case Copy::Whole: c->SetLocalPositionRecord(r); break;
      case Copy::Coords: c->SetLocalPosition(r.x, r.y, r.z); break;
      case Copy::Rotation: c->SetLocalQuaternion(r.orientation); break;
      case Copy::Scale: c->SetLocalScale(r.scaleX, r.scaleY, r.scaleZ); break;
    }
    return call.ReturnBool(true);
  }
  BvCmpntPosition* own = ManagedRecord(dest);
  if (!own) return call.ReturnBool(false);
  switch (kind) {
    case Copy::Whole: *own = r; break;
    case Copy::Coords: own->SetPosition(r.Position()); break;
    case Copy::Rotation: own->SetQuaternion(r.orientation, false); break;
    case Copy::Scale: own->SetScale(r.Scale()); break;
  }
  return call.ReturnBool(true);
}

// ---- moving and scaling --------------------------------------------------------------------

// The component the Handle argument names, else the position handle its raw
// value names.
struct Target {
  // At most one of the two pointers is set, and the component wins. Both stay null when the
  // argument names neither, so users test both before they write. Neither pointer is owned.
  Target(const Call& call, int32_t i) : component(call.Cmpnt(i)) {
    if (!component) record = ManagedRecord(uint32_t(call.Unsigned(i)));
  }
  BvCmpnt* component = nullptr;
  BvCmpntPosition* record = nullptr;
};

// The numbers are taken as they stand, in the frame the target's own position is stored in; unlike
// CopyFrom, nothing is converted.
BVE_Var& MoveTo(const Call& call) {
  const Target t(call, 0);
  const CPoint3D p(call.Float(1), call.Float(2), call.Float(3));
  if (t.component)
    t.component->SetLocalPosition(p.x, p.y, p.z);
  else if (t.record)
    t.record->SetPosition(p);
  return call.ReturnVoid();
}

BVE_Var& MoveBy(const Call& call) {
  const Target t(call, 0);
  const CPoint3D by(call.Float(1), call.Float(2), call.Float(3));
  if (t.component) {
    t.component->MoveLocalPosition(by);
  } else if (t.record) {
    // The offset is added along the axes of the frame the record is stored in, not turned by the
    // record's own orientation; MoveAlong does the turning.
    t.record->SetPosition(t.record->Position() + by);
  }
  return call.ReturnVoid();
}

// Moves the object by a vector given in the axes of a second handle. That handle's orientation is
// first expressed in the object's frame, so the turned vector can be added to the object's own
// position. With axes turned 180 degrees about z, (1, 0, 0) moves the object by (-1, 0, 0).
BVE_Var& MoveAlong(const Call& call) {
  const uint32_t handle = call.Handle(0);
  const BvCmpntPosition axis = RecordIn(uint32_t(call.Unsigned(1)), handle);
  CPoint3D v;
  axis.orientation.Rotate(CPoint3D(call.Float(2), call.Float(3), call.Float(4)), v);
  if (BvCmpnt* c = CmpntFromHandle(handle)) {
    c->MoveLocalPosition(v);
  } else if (BvCmpntPosition* own = ManagedRecord(handle)) {
    own->SetPosition(own->Position() + v);
  }
  return call.ReturnVoid();
}

enum class Scaling { To, Up, Down };

template <Scaling kind>
BVE_Var& ScaleBy(const Call& call) {
  const Target t(call, 0);
  const CPoint3D f(call.Float(1), call.Float(2), call.Float(3));
  if (!t.component && !t.record) return call.ReturnVoid();
  // Read for Scaling::To as well, although all three values are then replaced.
  CPoint3D s = t.component ? t.component->GetLocalScale() : t.record->Scale();
  for (int k = 0; k < 3; ++k) {
    // A zero factor leaves its axis unchanged when scaling down, which avoids a division by zero:
    // (2, 2, 2) scaled down by (4, 0, 1) gives (0.5, 2, 2). The other two kinds take a zero as
    // given.
    if (kind == Scaling::To)
      s[k] = f[k];
    else if (kind == Scaling::Up)
      s[k] *= f[k];
    else if (f[k] != 0.0)
      s[k] /= f[k];
  }
  if (t.component)
    t.component->SetLocalScale(s.x, s.y, s.z);
  else
    t.record->SetScale(s);
  return call.ReturnVoid();
}

// ---- reading ------------------------------------------------------------------------------

enum class Read { Coords, Scale, Quat, Euler };

// Answers one part of the handle's record as seen from the target handle's frame: three numbers,
// or four (x, y, z, w) for the quaternion.
template <Read kind>
BVE_Var& ReadLocal(const Call& call) {
  const uint32_t handle = call.Handle(0);
  const uint32_t target = call.Handle(1);
  // Only the Euler read needs this: the angles are brought up to date in the stored record before
  // RecordIn reads it below.
  if (kind == Read::Euler) {
    if (BvCmpnt* c = CmpntFromHandle(handle)) {
      c->ValidateTransforms(bvcmp::kStateLocalPosition);
      BvCmpntPosition own = c->GetLocalPosition();
      // own is a copy, so freshly computed angles must be written back to the component or they
      // would be lost. If the record already keeps its angles, the write is skipped.
      if (!own.anglesKept) {
        own.UpdateEuler();
        c->SetLocalPosition(own);
      }
    } else if (BvCmpntPosition* own = ManagedRecord(handle)) {
      own->UpdateEuler();
    }
  }
  const BvCmpntPosition r = RecordIn(handle, target);
  switch (kind) {
    case Read::Coords: {
      const double v[3] = {r.x, r.y, r.z};
      return ReturnFloats(call, v, 3);
    }
    case Read::Scale: {
      const double v[3] = {r.scaleX, r.scaleY, r.scaleZ};
      return ReturnFloats(call, v, 3);
    }
    case Read::Quat: {
      const double v[4] = {r.orientation.x, r.orientation.y, r.orientation.z, r.orientation.w};
      return ReturnFloats(call, v, 4);
    }
    // Leaves the switch for the shared return of the angles below.
    case Read::Euler: break;
  }
  const double v[3] = {r.angleX, r.angleY, r.angleZ};
  return ReturnFloats(call, v, 3);
}

// ---- turning ------------------------------------------------------------------------------

// Turns the object by `degrees` about its own axis `axis` through the pivot
// (the object's own position without a distinct pivot), in world space.
void RotateAboutAxis(uint32_t handle, double degrees, const CPoint3D& axis, uint32_t pivot) {
  // No turn means no write at all, so the record does not go through world space and back for
  // nothing.
  if (degrees == 0.0) return;
  if (!CmpntFromHandle(handle) && !ManagedRecord(handle)) return;
  BvCmpntPosition w = WorldRecord(handle);
  CPoint3D centre = w.Position();
  // The pivot's position is stored in the pivot's own frame; frame 0 as the last argument brings
  // it into world space, where the turn is worked out.
  if (pivot != 0 && pivot != handle) {
    BvCmpntPosition p;
    OwnRecord(pivot, p);
    BvCmpnt::PointRelativeTo(centre, pivot, p.Position(), 0);
  }
  // A quaternion carries half the angle: 90 degrees gives h = 0.785, with sine and cosine both
  // 0.707. The axis must have length 1, or q would scale as well as turn.
  const double h = degrees * 0.017453292519943295 * 0.5;
  const double s = std::sin(h);
  const CQuaternion q(axis.x * s, axis.y * s, axis.z * s, std::cos(h));
  // The same turn in world space: old · q · old*.
  CQuaternion turn;
  w.orientation.Transform(q, turn);
  CPoint3D offset;
  // Swings the object around the centre. For a world-aligned object at (0, 0, 0), a pivot at (10,
  // 0, 0) and 180 degrees about z, the offset (-10, 0, 0) becomes (10, 0, 0) and the object lands
  // at (20, 0, 0). Without a distinct pivot the offset is zero and the position stays.
  turn.Rotate(w.Position() - centre, offset);
  w.SetPosition(centre + offset);
  CQuaternion q2;
  // q stands on the right because the axis is the object's own; old · q is the same orientation as
  // the world-space turn applied to old.
  w.orientation.Multiply(q, q2);
  w.SetQuaternion(q2, false);
  WriteWorldRecord(handle, w);
}

// Builds the unit axis that RotateAboutAxis needs; the other two components rely on CPoint3D
// starting at zero. The pivot is argument 1 and the angle argument 2.
template <int kAxis>
BVE_Var& RotateAxis(const Call& call) {
  CPoint3D axis;
  axis[kAxis] = 1.0;
  RotateAboutAxis(call.Handle(0), call.Float(2), axis, call.Handle(1));
  return call.ReturnVoid();
}

// Sets an absolute orientation, where RotateAlong adds a turn to the present one. A distinct axis
// handle makes the angles count in its axes, seen from the object's frame.
BVE_Var& RotateTo(const Call& call) {
  CQuaternion q = EulerDegrees(call.Float(3), call.Float(4), call.Float(5));
  const uint32_t handle = call.Handle(0);
  const uint32_t pivot = call.Handle(1);
  const uint32_t axis = call.Handle(2);
  BvCmpnt* c = CmpntFromHandle(handle);
  if (axis != 0 && axis != handle) {
    const BvCmpntPosition a = RecordIn(axis, handle);
    CQuaternion aligned;
    a.orientation.Transform(q, aligned);
    q = aligned;
  }
  if (pivot != 0 && pivot != handle) {
    BvCmpntPosition r;
    if (!OwnRecord(handle, r)) return call.ReturnVoid();
    CPoint3D p;
    BvCmpnt::PositionRelativeTo(p, pivot, handle);
    CPoint3D pw, t;
    r.orientation.Rotate(p, pw);
    // The object is placed so that the pivot lies on its new negative z axis, at the distance it
    // had before; the old direction to the pivot is not kept. For an object at (0, 0, 0), a pivot
    // at (3, 0, 4) and no rotation, the distance is 5, t is (0, 0, -5) and the object moves to (3,
    // 0, 9).
    q.Rotate(CPoint3D(0, 0, -pw.Length()), t);
    r.SetPosition(r.Position() - (t - pw));
    r.SetQuaternion(q, false);
    WriteOwnRecord(handle, r);
  } else if (c) {
    c->SetLocalQuaternion(q);
  } else if (BvCmpntPosition* own = ManagedRecord(uint32_t(call.Unsigned(0)))) {
    own->SetQuaternion(q, false);
  }
  return call.ReturnVoid();
}

// Turns the object from its present orientation by Euler angles given in the axes of the axis
// handle, working in world space throughout.
BVE_Var& RotateAlong(const Call& call) {
  const uint32_t handle = call.Handle(0);
  const uint32_t pivot = uint32_t(call.Unsigned(1));
  const uint32_t axis = uint32_t(call.Unsigned(2));
  const CQuaternion r = EulerDegrees(call.Float(3), call.Float(4), call.Float(5));
  if (!CmpntFromHandle(handle) && !ManagedRecord(handle)) return call.ReturnVoid();
  BvCmpntPosition p = WorldRecord(handle);
  // A missing pivot or axis, or one that is the object itself, falls back to the object's own
  // record: then d below is zero and the angles count in its own axes.
  const BvCmpntPosition pivotRecord = pivot != 0 && pivot != handle ? WorldRecord(pivot) : p;
  const BvCmpntPosition axisRecord = axis != 0 && axis != handle ? WorldRecord(axis) : p;
  CQuaternion turn, q;
  axisRecord.orientation.Transform(r, turn);
  turn.Multiply(p.orientation, q);
  p.SetQuaternion(q, false);
  const CPoint3D d = pivotRecord.Position() - p.Position();
  if (d.x != 0.0 || d.y != 0.0 || d.z != 0.0) {
    CPoint3D turned;
    turn.Rotate(d, turned);
    // The new position is the pivot minus the turned vector, so the pivot keeps its place as seen
    // from the object.
    p.SetPosition(p.Position() - (turned - d));
  }
  WriteWorldRecord(handle, p);
  return call.ReturnVoid();
}

// ---- blending and animation ----------------------------------------------------------------

void Blend(uint32_t dest, uint32_t start, uint32_t end, double t, bool arc) {
  // Both ends are converted into the frame of dest on each call, so they may be bound to different
  // parents, and an animation picks up the parents' movement at its next step.
  const BvCmpntPosition a = RecordIn(start, dest);
  const BvCmpntPosition b = RecordIn(end, dest);
  if (BvCmpnt* c = CmpntFromHandle(dest))
    c->InterpolateLocalPosition(a, b, t, arc);
  else if (BvCmpntPosition* own = ManagedRecord(dest))
    BvCmpntPosition::Interpolate(*own, t, a, b, arc);
}

// Blends once at the given fraction, which is passed on unclamped, unlike in AnimateStep. A
// nonzero last argument asks for the arc.
BVE_Var& Morph(const Call& call) {
  Blend(call.Handle(0), call.Handle(1), call.Handle(2), call.Float(3), call.Unsigned(4) != 0);
  return call.ReturnVoid();
}

// The delay handed over with each queued step. It sets how often the object moves, not how long
// the animation lasts, as progress is taken from the clock.
constexpr uint32_t kStepMs = 50;
// Three handles, then duration and start tick: the order must match the argument lists given to
// PostCallback and the indexes AnimateStep reads.
constexpr const char* kStepFormats = "%h %h %h %u %u";

// The references an animation holds on its dest and its two copies.
void GiveBack(uint32_t dest, uint32_t start, uint32_t end) {
  // Undoes the three HandleAddRef calls in Animate, so it must run once per animation, when no
  // further step is queued.
  HandleRelease(start);
  HandleRelease(end);
  HandleRelease(dest);
}

// One step of an animation, on the timer thread (under the tree lock) or,
// with `fired` 0, when the animation is stopped: then it lands on the end
// at once and raises no event.
void AnimateStep(BvEventDispatcher& dispatcher, BvEventQueueItem& item, uint32_t fired) {
  static std::atomic<BvEventObject*> animated{nullptr};
  if (!item.message || item.message->args.size() < 5) return;
  const auto& values = item.message->args;
  const uint32_t dest = VarToHandle(values[0]);
  const uint32_t start = VarToHandle(values[1]);
  const uint32_t end = VarToHandle(values[2]);
  const uint32_t duration = uint32_t(values[3].GetUnsigned(0, false));
  const uint32_t startTick = uint32_t(values[4].GetUnsigned(0, false));
  double t = 1.0;
  // The subtraction is cut to 32 bits, so it survives a wrap of the tick counter: from 0xFFFFFFF0
  // to 0x10 makes 32. A duration of 0 or a stopped animation skips the division and keeps t at 1.
  if (duration != 0 && fired) t = double(uint32_t(dispatcher.Now() - startTick)) / double(duration);
  // A late step overshoots: 1040 of 1000 ticks gives 1.04, which must become 1 to land exactly on
  // the end and finish.
  t = std::clamp(t, 0.0, 1.0);
  Blend(dest, start, end, t, true);
  if (t < 1.0) {
    // When queued again, the references pass on to the next step, hence the return without
    // GiveBack. The start tick is handed on unchanged, so delays do not add up.
    if (dispatcher.PostCallback(0, item.component, &AnimateStep, kStepMs, kStepFormats,
                                {dest, start, end, duration, startTick}))
      return;
    // Not queued again (stopped while this step ran, or the dispatcher is
    // stopping): the animation ends here, on its end position.
    Blend(dest, start, end, 1.0, true);
    GiveBack(dest, start, end);
    return;
  }
  GiveBack(dest, start, end);
  // The event carries no handles, so the references can go back before it is posted.
  if (fired) dispatcher.Post(0, item.component, KeptEvent(animated, "Graphics", "Animated"), "");
}

// A copy of what `source` holds now: its own record, bound as it is.
uint32_t Snapshot(uint32_t source) {
  // The copy shields a running animation from later changes to the source handle itself.
  BvCmpntPosition record;
  OwnRecord(source, record);
  return NewPosition(source, record);
}

BVE_Var& Animate(const Call& call) {
  const uint32_t dest = call.Handle(0);
  // Both copies are taken before dest is written below, since dest may itself be the start or the
  // end.
  const uint32_t start = Snapshot(call.Handle(1));
  const uint32_t end = Snapshot(call.Handle(2));
  // Read as signed so that a negative duration, such as -1 arriving as 0xFFFFFFFF, becomes 0 and
  // ends at the first step instead of running for ages.
  const int32_t ms = int32_t(uint32_t(call.Unsigned(3)));
  const uint32_t duration = ms < 0 ? 0 : uint32_t(ms);
  BvCmpntPosition first;
  OwnRecord(start, first);
  WriteOwnRecord(dest, first);
  // Taken before the step is queued, so that the handles outlive the macro's own references and
  // whoever ends the animation has something to release.
  HandleAddRef(start);
  HandleAddRef(end);
  HandleAddRef(dest);
  BvCmpnt* caller = call.Caller();
  BvEventDispatcher* dispatcher = DispatcherOf(ManagerOf(caller));
  bool queued = false;
  if (dispatcher) {
    dispatcher->SetAnimationCallback(&AnimateStep);
    queued = dispatcher->PostCallback(0, caller, &AnimateStep, kStepMs, kStepFormats,
                                      {dest, start, end, duration, dispatcher->Now()});
  }
  // Nothing will step the animation: its references go back at once.
  if (!queued) GiveBack(dest, start, end);
  return call.ReturnVoid();
}

// Takes no handle: animations are found by the calling component, the same one Animate queues them
// for.
BVE_Var& StopAnimate(const Call& call) {
  BvCmpnt* caller = call.Caller();
  if (BvEventDispatcher* dispatcher = DispatcherOf(ManagerOf(caller))) {
    // Set here as well, so that stopping does not depend on an earlier Animate call having set it.
    dispatcher->SetAnimationCallback(&AnimateStep);
    dispatcher->StopAnimation(caller);
  }
  return call.ReturnVoid();
}

// No entry overrides kPositionHold, so the lock also covers calls that only read: ReadLocal may
// write refreshed angles back. The template arguments choose the variant behind each name.
const PerformRegistrar kCalls{kPositionHold, {
    {"Api_Pos_GetOrigin", &GetOrigin},
    {"Api_Pos_GetPosition", &GetPosition},
    {"Api_Pos_GetBoxPosition", &GetBoxPosition},
    {"Api_Pos_SetPosition", &CopyFrom<Copy::Whole>},
    {"Api_Pos_SetCoords", &CopyFrom<Copy::Coords>},
    {"Api_Pos_SetRotation", &CopyFrom<Copy::Rotation>},
    {"Api_Pos_SetScale", &CopyFrom<Copy::Scale>},
    {"Api_Pos_MoveTo", &MoveTo},
    {"Api_Pos_MoveBy", &MoveBy},
    {"Api_Pos_MoveAlong", &MoveAlong},
    {"Api_Pos_ScaleTo", &ScaleBy<Scaling::To>},
    {"Api_Pos_ScaleUp", &ScaleBy<Scaling::Up>},
    {"Api_Pos_ScaleDown", &ScaleBy<Scaling::Down>},
    {"Api_Pos_GetLocalCoords", &ReadLocal<Read::Coords>},
    {"Api_Pos_GetLocalScale", &ReadLocal<Read::Scale>},
    {"Api_Pos_GetLocalQuat", &ReadLocal<Read::Quat>},
    {"Api_Pos_GetLocalEuler", &ReadLocal<Read::Euler>},
    {"Api_Pos_RotateX", &RotateAxis<0>},
    {"Api_Pos_RotateY", &RotateAxis<1>},
    {"Api_Pos_RotateZ", &RotateAxis<2>},
    {"Api_Pos_RotateTo", &RotateTo},
    {"Api_Pos_RotateAlong", &RotateAlong},
    {"Api_Pos_Morph", &Morph},
    {"Api_Pos_Animate", &Animate},
    {"Api_Pos_StopAnimate", &StopAnimate},
}};

}  // namespace
}  // namespace bvapi
