// The data recorder's group and stream calls: groups and streams made for a
// component's macro, their names, colours, inputs, functions, custom values
// and buffer contents. A call whose handle names nothing usable does
// nothing and answers the zero of its result.
#include <algorithm>
#include <cstdint>
#include <string>

#include "api/call.h"
#include "api/perform.h"
#include "api/resolve.h"
#include "base/text/convert.h"
#include "components/handles/wrappers.h"
#include "device/portref.h"
#include "expression/values/cell.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "instruments/calls/scopeargs.h"

namespace bvinst {

using bvscope::BvScopeGroup;
using bvscope::BvScopeManager;
using bvscope::BvScopeStream;

TimedLock* RecorderLockOf(const bvapi::Call&) {
  BvScopeManager* manager = Recorder();
  return manager ? &manager->Lock() : nullptr;
}

namespace {

template <class T>
T* Resolve(const bvapi::Call& call, int32_t i) {
  const uint32_t handle = uint32_t(call.Unsigned(i));
  if (handle == 0) return nullptr;
  return HandleToWrapped<T>(handle);
}

}  // namespace

BvScopeStream* StreamArg(const bvapi::Call& call, int32_t i) {
  BvScopeStream* stream = Resolve<BvScopeStream>(call, i);
  if (!stream) return nullptr;
  BvScopeManager* manager = Recorder();
  return manager && manager->HasStream(stream) ? stream : nullptr;
}

BvScopeGroup* GroupArg(const bvapi::Call& call, int32_t i) {
  BvScopeGroup* group = Resolve<BvScopeGroup>(call, i);
  if (!group) return nullptr;
  BvScopeManager* manager = Recorder();
  return manager && manager->IndexOfGroup(group) >= 0 ? group : nullptr;
}

namespace {

using bvapi::Call;

constexpr uint32_t kTypeDouble = bve::kFamFloat | 64;

std::wstring WideArg(const Call& call, int32_t i) { return Utf8ToUtf16(call.Text(i)); }

// The wrapper that owns a new group or stream; its handle.
template <class T>
uint32_t Wrap(T* object, bool extraRef) {
  auto* wrapper = new BvHandleWrapperEx<T>(object);
  const uint32_t handle = wrapper->NewHandle();
  object->wrapperHandle = handle;
  if (extraRef) HandleAddRef(handle);
  return handle;
}

// (Name): a new group owned by the calling component.
BVE_Var& AddGroup(const Call& call) {
  BvScopeManager* manager = Recorder();
  if (!manager) return call.ReturnHandle(0);
  const BvCmpnt* caller = call.Caller();
  BvScopeGroup* group = manager->AddGroup(WideArg(call, 0), caller ? caller->GetHandle() : 0);
  if (!group) return call.ReturnHandle(0);
  return call.ReturnHandle(Wrap(group, false));
}

// (GroupH, Name): a new stream, last of the group; handle 0 without a group.
BVE_Var& AddStream(const Call& call) {
  BvScopeGroup* group = GroupArg(call, 0);
  if (!group) return call.ReturnHandle(0);
  BvScopeStream* stream = group->AddStream(WideArg(call, 1));
  if (!stream) return call.ReturnHandle(0);
  return call.ReturnHandle(Wrap(stream, true));
}

// (GroupH, Name, ClkStep, Samples): a stream that shows a buffer of Samples
// elements, ClkStep microseconds apart (1 for 0).
BVE_Var& AddBuffer(const Call& call) {
  BvScopeGroup* group = GroupArg(call, 0);
  if (!group) return call.ReturnHandle(0);
  BvScopeStream* stream = group->AddStream(WideArg(call, 1));
  if (!stream) return call.ReturnHandle(0);
  // Samples is a u16 parameter: a larger number keeps its low 16 bits.
  stream->MakeBuffer(call.Float(2), uint32_t(call.Unsigned(3)) & 0xFFFF);
  return call.ReturnHandle(Wrap(stream, true));
}

// (Handle, Name): a stream first, else a group.
BVE_Var& Rename(const Call& call) {
  if (BvScopeStream* stream = StreamArg(call, 0))
    stream->Rename(WideArg(call, 1));
  else if (BvScopeGroup* group = GroupArg(call, 0))
    group->Rename(WideArg(call, 1));
  return call.ReturnVoid();
}

// (Handle, RGBA): a stream's line colour, or every stream's of a group.
BVE_Var& SetLineColor(const Call& call) {
  const uint32_t color = U32Arg(call, 1);
  if (BvScopeStream* stream = StreamArg(call, 0)) {
    stream->SetLineColor(color);
  } else if (BvScopeGroup* group = GroupArg(call, 0)) {
    for (int32_t i = 0; i < group->GetStreamCount(); ++i)
      if (BvScopeStream* s = group->GetStreamAt(i)) s->SetLineColor(color);
  }
  return call.ReturnVoid();
}

BVE_Var& GetLineColor(const Call& call) {
  BvScopeStream* stream = StreamArg(call, 0);
  return call.ReturnU32(stream ? stream->GetLineColor() : 0);
}

// The group a handle stands for: a stream's own group, or the group.
BvScopeGroup* GroupOf(const Call& call, int32_t i) {
  if (BvScopeStream* stream = StreamArg(call, i)) return stream->GetGroup();
  return GroupArg(call, i);
}

BVE_Var& SetBackColor(const Call& call) {
  if (BvScopeGroup* group = GroupOf(call, 0)) group->SetBackColor(U32Arg(call, 1));
  return call.ReturnVoid();
}

BVE_Var& GetBackColor(const Call& call) {
  BvScopeGroup* group = GroupOf(call, 0);
  return call.ReturnU32(group ? group->GetBackColor() : 0);
}

BVE_Var& SetDecodable(const Call& call) {
  if (BvScopeStream* stream = StreamArg(call, 0)) stream->SetDecodable(call.Bool(1));
  return call.ReturnVoid();
}

// True only for a decodable stream with a port input.
BVE_Var& GetDecodable(const Call& call) {
  BvScopeStream* stream = StreamArg(call, 0);
  return call.ReturnBool(stream && stream->IsDecodable() && stream->GetPortMask() != 0);
}

// A live stream (not a buffer) for the input calls.
BvScopeStream* LiveStreamArg(const Call& call, int32_t i) {
  BvScopeStream* stream = StreamArg(call, i);
  return stream && !stream->IsBuffer() ? stream : nullptr;
}

// The device's counts, else (no open device) the recorder's; the recorder
// learns the device's shape here when no run has told it yet, so that
// streams built before the first run take their inputs.
bvscope::ChipShape DeviceShape(BvScopeManager& manager) {
  bvscope::ChipShape shape = manager.GetChip();
  RecorderDevice device;
  if (CurrentRecorderSource().Device(device)) {
    const bvscope::ChipShape known{device.portCount, device.analogCount, device.registerBits};
    if (shape.ports == 0 && shape.analogs == 0 && (known.ports != 0 || known.analogs != 0)) manager.SetChip(known);
    shape = known;
  }
  return shape;
}

// (StreamH, PortIndex, BitMask, PackMask, Merge): PortIndex is a port text
// ("PORTB", "PORTB.3", "PORTC_H"), else a port number, the letters' codes
// standing for their ports.
BVE_Var& AddPort(const Call& call) {
  BvScopeStream* stream = LiveStreamArg(call, 0);
  BvScopeManager* manager = Recorder();
  if (!stream || !manager) return call.ReturnBool(false);
  const bvscope::ChipShape shape = DeviceShape(*manager);
  uint32_t ref;
  const BVE_Cell* cell = call.Cell(1);
  if (cell && bvapi::IsNameArg(*cell)) {
    ref = ParsePortRef(Utf8ToUtf16(call.Text(1))).Value();
  } else {
    uint32_t number = U32Arg(call, 1);
    if (number >= 'A' && number <= 'Z')
      number -= 'A';
    else if (number >= 'a' && number <= 'z')
      number -= 'a';
    ref = (number & 0xFFF) | ((shape.portWidth & 0x7F) << 17);
  }
  const uint32_t index = ref & 0xFFF;
  if (index == PortRef::kNone || index >= shape.ports) return call.ReturnBool(false);
  stream->AddPort(ref, U32Arg(call, 2), call.Bool(3), call.Bool(4));
  return call.ReturnBool(true);
}

// (StreamH, ChannelIx, Subtract).
BVE_Var& AddAnalog(const Call& call) {
  BvScopeStream* stream = LiveStreamArg(call, 0);
  BvScopeManager* manager = Recorder();
  if (!stream || !manager) return call.ReturnBool(false);
  const uint32_t channel = U32Arg(call, 1) & 0xFFF;
  if (channel == 0xFFF || channel >= DeviceShape(*manager).analogs) return call.ReturnBool(false);
  stream->AddAnalog(channel, call.Bool(2));
  return call.ReturnBool(true);
}

// (StreamH, ChannelIx 0-31, Subtract): one of the group's custom values.
BVE_Var& AddCustom(const Call& call) {
  BvScopeStream* stream = LiveStreamArg(call, 0);
  const uint64_t channel = call.Unsigned(1);
  if (!stream || channel > 31) return call.ReturnBool(false);
  stream->AddCustom(uint32_t(channel), call.Bool(2));
  return call.ReturnBool(true);
}

// (StreamH, FuncOp, Arg): any code is kept; unknown ones change nothing.
BVE_Var& AddOp(const Call& call) {
  BvScopeStream* stream = StreamArg(call, 0);
  if (!stream) return call.ReturnBool(false);
  stream->AddOp(U32Arg(call, 1), call.Float(2));
  return call.ReturnBool(true);
}

// (StreamH, Inputs, Funcs).
BVE_Var& ClearOps(const Call& call) {
  if (BvScopeStream* stream = StreamArg(call, 0)) stream->ClearOps(call.Bool(1), call.Bool(2));
  return call.ReturnVoid();
}

// The displayed trace of a buffer after its contents change: the ring's
// samples again, the last one at the present.
void RefreshTrace(BvScopeStream& stream) {
  BvScopeManager* manager = Recorder();
  BvScopeGroup* group = stream.GetGroup();
  if (!manager || !group) return;
  const int32_t step = int32_t(manager->GetSampleStep());
  const uint32_t count = BvScopeStream::kRingCapacity;
  stream.Ring().Empty();
  stream.Evaluate(manager->PortCacheSet(), manager->AnalogCacheSet(), group->CustomCaches(),
                  -int32_t(count) * step + manager->GetTimeOffset(), step, count, stream.Ring());
}

// (StreamH, ElemBase, ElemStep, Values, Elements): Values' elements from
// the designated one on into buffer[ElemBase], buffer[ElemBase + ElemStep],
// ..., at most Elements of them; converted by value from any number type.
BVE_Var& SetBuffer(const Call& call) {
  BvScopeStream* stream = StreamArg(call, 0);
  const BVE_Cell* values = call.Cell(3);
  if (!stream || !stream->IsBuffer() || !values || !values->var) return call.ReturnVoid();
  const int32_t base = S32Arg(call, 1);
  const int32_t step = S32Arg(call, 2);
  uint32_t count = U32Arg(call, 4);
  // The elements the argument designates: from its index to the end of the
  // variable's store, never past it.
  const BVE_Var& var = *values->var;
  const BVE_ElemBuffer& store = var.Buffer();
  const uint32_t designated = values->GetElementCount();
  const uint32_t stored = values->index < store.Count() ? store.Count() - values->index : 0;
  count = std::min({count, designated, stored});
  const uint32_t type = var.Type() & 0x0FFFFFFF;
  const uint32_t family = bve::Family(type);
  const uint32_t width = bve::Width(type);
  const uint8_t* data = store.HasStorage() ? store.Data() : nullptr;
  const uint32_t elemSize = store.ElemSize();
  bool written = false;
  if (type == bve::kTypeFloat && elemSize == 4 && data) {
    written = stream->SetBufferFloats(reinterpret_cast<const float*>(data + size_t(values->index) * 4), base, step,
                                      count);
  } else if (type == kTypeDouble && elemSize == 8 && data) {
    written = stream->SetBufferDoubles(reinterpret_cast<const double*>(data + size_t(values->index) * 8), base,
                                       step, count);
  } else if ((family == bve::kFamLiteral || family == bve::kFamChar || family == bve::kFamUnsigned ||
              family == bve::kFamSigned) &&
             data) {
    const bool isSigned = family == bve::kFamSigned || family == bve::kFamLiteral;
    // Only 8, 16 and 32-bit elements are read by value; the others clear the
    // stepped elements, which reads no element at all.
    const bool readable = (width == 8 || width == 16 || width == 32) && elemSize * 8 == width;
    written = stream->SetBufferInts(readable ? data + size_t(values->index) * elemSize : nullptr, isSigned,
                                    readable ? width : 0, base, step, readable ? count : 0);
  }
  if (written) RefreshTrace(*stream);
  return call.ReturnVoid();
}

// (GroupH, ChannelIx, Value): the group's custom value from the present on.
BVE_Var& SetCustom(const Call& call) {
  RecorderDevice device;
  if (!CurrentRecorderSource().Device(device)) return call.ReturnVoid();
  BvScopeGroup* group = GroupArg(call, 0);
  const uint64_t channel = call.Unsigned(1);
  if (!group || channel >= BvScopeGroup::kCustomChannels) return call.ReturnVoid();
  group->SetCustomValue(device.now, uint32_t(channel), float(call.Float(2)));
  return call.ReturnVoid();
}

const bvapi::PerformRegistrar kCalls{kRecorderHold,
                                     {
                                         {"Api_Scope_AddGroup", &AddGroup},
                                         {"Api_Scope_AddStream", &AddStream},
                                         {"Api_Scope_AddBuffer", &AddBuffer},
                                         {"Api_Scope_Rename", &Rename},
                                         {"Api_Scope_SetLineColor", &SetLineColor},
                                         {"Api_Scope_GetLineColor", &GetLineColor},
                                         {"Api_Scope_SetBackColor", &SetBackColor},
                                         {"Api_Scope_GetBackColor", &GetBackColor},
                                         {"Api_Scope_SetDecodable", &SetDecodable},
                                         {"Api_Scope_GetDecodable", &GetDecodable},
                                         {"Api_Scope_AddPort", &AddPort},
                                         {"Api_Scope_AddAn", &AddAnalog},
                                         {"Api_Scope_AddCustom", &AddCustom},
                                         {"Api_Scope_AddOp", &AddOp},
                                         {"Api_Scope_ClearOps", &ClearOps},
                                         {"Api_Scope_SetBuffer", &SetBuffer},
                                         {"Api_Scope_SetCustom", &SetCustom},
                                     }};

}  // namespace
}  // namespace bvinst
