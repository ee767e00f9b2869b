// The data recorder's reading calls: a stream's output sampled into an
// array, the search of its history for a level, a crossing or an extreme,
// the period of repeated crossings, and the conversion between device clock
// ticks and seconds. Times are offsets in microseconds from the present
// simulation time.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "api/call.h"
#include "api/perform.h"
#include "expression/values/cell.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "instruments/calls/scopeargs.h"
#include "instruments/scope/history.h"

namespace bvinst {
namespace {

using bvapi::Call;
using bvscope::BvScopeManager;
using bvscope::BvScopeStream;

bvscope::InputHistories Histories(const RecorderDevice& device) { return {device.ports, device.analogs}; }

// (StreamH, TimeUS, TimeStep, Samples, Buffer): the outputs at now + TimeUS,
// then every TimeStep microseconds, into Buffer from its designated element
// on. A resizable array grows to hold them; one that cannot keeps its size,
// and the answer is the number of values written.
BVE_Var& GetSnapshot(const Call& call) {
  RecorderDevice device;
  const bool haveDevice = CurrentRecorderSource().Device(device);
  const int32_t samples = S32Arg(call, 3);
  const uint32_t step = U32Arg(call, 2);
  if (samples <= 0 || step == 0) return call.ReturnU32(0);
  BvScopeStream* stream = StreamArg(call, 0);
  BVE_Cell* buffer = call.Cell(4);
  if (!stream || !haveDevice || !buffer || !buffer->var) return call.ReturnU32(0);
  BVE_Var& var = *buffer->var;
  if (uint32_t(samples) >= buffer->GetElementCount() && buffer->GetDimsLeft() > 0 && var.IsResizable() &&
      buffer->depth + 1 == var.DimCount())
    var.ResizeLastDimension(uint32_t(samples) + 1);
  // Room from the designated element to the end of what it designates.
  const uint32_t room = buffer->GetDimsLeft() > 0 ? buffer->GetElementCount() : 1;
  std::vector<float> values(std::min<uint32_t>(uint32_t(samples), room));
  bvscope::FloatOutput out{values.data(), 0, uint32_t(values.size())};
  const int32_t offset = S32Arg(call, 1);
  bvscope::Snapshot(*stream, Histories(device), offset, int32_t(step), FromNow(device.now, offset),
                    uint32_t(samples), out);
  const bool floats = bve::IsFloat(var.Type());
  for (uint32_t i = 0; i < out.written; ++i)
    var.SetElement(buffer->index + i, floats ? BVE_Value(double(values[i])) : BVE_Value(int64_t(values[i])));
  if (out.written) var.AddFlags(bve::kVarAssigned);
  return call.ReturnU32(out.written);
}

BVE_Var& ReturnS32(const Call& call, int32_t value) {
  call.Result() = BVE_Var(bve::kTypeS32, BVE_Value(value));
  return call.Result();
}

// (StreamH, TimeUS, SearchMax, Value, SearchFlags): the offset from
// now + TimeUS of the first instant that meets the flags; with Find_Min or
// Find_Max the extreme's, whose value goes back into Value.
BVE_Var& FindOutput(const Call& call) {
  RecorderDevice device;
  const bool haveDevice = CurrentRecorderSource().Device(device);
  BvScopeStream* stream = StreamArg(call, 0);
  if (!stream || !haveDevice) return ReturnS32(call, 0);
  const int32_t span = S32Arg(call, 2);
  const float target = float(call.Float(3));
  const int32_t offset = S32Arg(call, 1);
  const uint32_t flags = U32Arg(call, 4);
  bool found = false;
  float value = target;
  const int32_t at = bvscope::FindOutput(*stream, Histories(device), device.now, FromNow(device.now, offset), span,
                                         target, flags, &found, &value);
  if (flags & (bvscope::Find_Min | bvscope::Find_Max)) call.WriteBack(3, BVE_Value(double(value)));
  return ReturnS32(call, at);
}

// (StreamH, TimeUS, SearchMax, MinPeriod, MaxPeriod, SearchFlags): the
// shortest distance between successive matches at 0.5.
BVE_Var& FindPeriod(const Call& call) {
  RecorderDevice device;
  const bool haveDevice = CurrentRecorderSource().Device(device);
  BvScopeStream* stream = StreamArg(call, 0);
  if (!stream || !haveDevice) return call.ReturnU32(0);
  const int32_t offset = S32Arg(call, 1);
  const int32_t span = S32Arg(call, 2);
  return call.ReturnU32(bvscope::FindPeriod(*stream, Histories(device), device.now, FromNow(device.now, offset),
                                            span, U32Arg(call, 5)));
}

// (Ticks, Multiplier): tick period x Ticks x Multiplier.
BVE_Var& TicksToSecs(const Call& call) {
  BvScopeManager* manager = Recorder();
  if (!manager) return call.ReturnFloat(0.0);
  return call.ReturnFloat(manager->GetTickPeriod() * call.Float(0) * call.Float(1));
}

// (Secs, Divisor): Secs / tick period / Divisor, a Divisor of 0 taken as 1.
BVE_Var& SecsToTicks(const Call& call) {
  BvScopeManager* manager = Recorder();
  if (!manager) return call.ReturnFloat(0.0);
  double divisor = call.Float(1);
  if (divisor == 0) divisor = 1;
  return call.ReturnFloat(call.Float(0) / manager->GetTickPeriod() / divisor);
}

const bvapi::PerformRegistrar kCalls{kRecorderHold,
                                     {
                                         {"Api_Scope_GetSnapshot", &GetSnapshot},
                                         {"Api_Scope_FindOutput", &FindOutput},
                                         {"Api_Scope_FindPeriod", &FindPeriod},
                                         {"Api_Scope_TicksToSecs", &TicksToSecs},
                                         {"Api_Scope_SecsToTicks", &SecsToTicks},
                                     }};

}  // namespace
}  // namespace bvinst
