// What the data recorder's call families share: the hold they run under,
// and the reading of group and stream handles.
//
// Lock order: the calling component's tree lock first, then the recorder's
// lock, as everywhere else in the program. A packet decode lets the
// recorder's lock go while the owner's events run, and those take the
// component lock; a caller that held only the recorder's lock while taking
// the component lock would deadlock with a dispatcher thread doing the
// reverse.
#pragma once

#include <cstdint>

#include "api/call.h"
#include "api/perform.h"
#include "components/handles/wrappers.h"
#include "instruments/calls/recordersource.h"
#include "instruments/scope/group.h"
#include "instruments/scope/manager.h"
#include "instruments/scope/stream.h"

namespace bvinst {

// The open document's recorder lock; null without a recorder.
TimedLock* RecorderLockOf(const bvapi::Call& call);
inline constexpr bvapi::Hold kRecorderHold{&bvapi::CallerTreeLock, &RecorderLockOf};

inline bvscope::BvScopeManager* Recorder() { return CurrentRecorderSource().Recorder(); }

// The stream or group that argument i names: by the handle a call returned
// (its wrapper's) or by the object's own handle; null for anything else and
// for an object of another recorder than the open one.
bvscope::BvScopeStream* StreamArg(const bvapi::Call& call, int32_t i);
bvscope::BvScopeGroup* GroupArg(const bvapi::Call& call, int32_t i);

inline uint32_t U32Arg(const bvapi::Call& call, int32_t i) { return uint32_t(call.Unsigned(i)); }
inline int32_t S32Arg(const bvapi::Call& call, int32_t i) { return int32_t(uint32_t(uint64_t(call.Signed(i)))); }

// now + offset in 64 bits (borrow or carry into the high word).
inline uint64_t FromNow(uint64_t now, int32_t offset) { return now + uint64_t(int64_t(offset)); }

}  // namespace bvinst
