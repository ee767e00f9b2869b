// What the position, camera, maths and collision calls share: new position
// handles, records in one space or another and writing a record back to
// whatever a handle names. They work under the position hold (perform.h).
//
// A handle names a component or a position handle (a managed position);
// anything else reads as the world origin and takes no writes.
#pragma once

#include <cstdint>

#include "api/call.h"
#include "components/model/cmpnt.h"
#include "components/model/position.h"

class BvCmpnt;
class BvCmpntPositionManaged;
class BVE_Var;

namespace bvapi {

// A new position handle made from `source` (bound as the source is) holding
// `record`; unbound with `unbind`. 0 when it could not be registered.
uint32_t NewPosition(uint32_t source, const BvCmpntPosition& record, bool unbind = false);

// The record of `handle` in the space of `reference` (inside it with
// `inside`); reference 0 is world space. A handle that names nothing is the
// world origin carried into that space.
BvCmpntPosition RecordIn(uint32_t handle, uint32_t reference, bool inside = false);
inline BvCmpntPosition WorldRecord(uint32_t handle) { return RecordIn(handle, 0); }

// A component's local record (brought up to date) or a position handle's
// record; false, with the identity record, for anything else.
bool OwnRecord(uint32_t handle, BvCmpntPosition& out);
// The record of a position handle itself, or null.
BvCmpntPosition* ManagedRecord(uint32_t handle);

// Replaces the own record (a component's local record, a position handle's
// record); false when the handle names neither.
bool WriteOwnRecord(uint32_t handle, const BvCmpntPosition& record);
// Writes a world record: a component's world position, a bound position
// handle's record in its component's space, an unbound one's as it is.
bool WriteWorldRecord(uint32_t handle, const BvCmpntPosition& world);

// Three or four doubles as the call's float array result.
BVE_Var& ReturnFloats(const Call& call, const double* values, uint32_t count);

// The turn of three angles in degrees (qY·qX·qZ), normalised.
CQuaternion EulerDegrees(double x, double y, double z);

}  // namespace bvapi
