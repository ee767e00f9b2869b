// The data recorder's packet calls: labelled spans drawn over a stream's
// trace, added one by one or decoded from the stream's recorded output at a
// fixed bit period or at a clock stream's crossings, their look, and their
// removal. Packets lie in the past: the calls act on offsets below 0 from
// the present.
#include <cstdint>
#include <string>

#include "api/call.h"
#include "api/perform.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "instruments/calls/scopeargs.h"
#include "instruments/scope/decoder.h"
#include "instruments/scope/packet.h"

namespace bvinst {
namespace {

using bvapi::Call;
using bvscope::BvScopeStream;

constexpr uint32_t kNegative = 0x80000000u;

// (StreamH, LabelFmt, ForeRGBA, BackRGBA).
BVE_Var& SetPacketFmt(const Call& call) {
  if (BvScopeStream* stream = StreamArg(call, 0)) stream->SetPacketFmt(call.Text(1), U32Arg(call, 2), U32Arg(call, 3));
  return call.ReturnVoid();
}

// (StreamH, ForeRGBA&, BackRGBA&): the label format; empty and both colours
// 0 without a stream.
BVE_Var& GetPacketFmt(const Call& call) {
  std::string format;
  uint32_t fore = 0, back = 0;
  if (BvScopeStream* stream = StreamArg(call, 0)) format = stream->GetPacketFmt(fore, back);
  call.WriteBack(1, BVE_Value(uint64_t(fore)));
  call.WriteBack(2, BVE_Value(uint64_t(back)));
  return call.ReturnText(format);
}

// (StreamH, TimeUS, Duration, Label, ZoomFilter): one packet from
// now + TimeUS, Duration long, in the stream's packet colours.
BVE_Var& AddPacket(const Call& call) {
  RecorderDevice device;
  if (!CurrentRecorderSource().Device(device)) return call.ReturnVoid();
  BvScopeStream* stream = StreamArg(call, 0);
  const int32_t offset = S32Arg(call, 1);
  const uint32_t duration = U32Arg(call, 2);
  if (!stream || offset >= 0 || duration >= kNegative) return call.ReturnVoid();
  bvscope::BvScopePacket packet;
  packet.start = FromNow(device.now, offset);
  packet.end = packet.start + duration;
  packet.duration = duration;
  packet.label = call.Text(3);
  packet.backColor = stream->PacketBackColor();
  packet.foreColor = stream->PacketForeColor();
  packet.zoomFilter = U32Arg(call, 4);
  stream->Packets().Insert(std::move(packet));
  return call.ReturnVoid();
}

bvscope::DecodeRequest Request(const RecorderDevice& device, int32_t offset, uint32_t duration) {
  bvscope::DecodeRequest request;
  request.histories = {device.ports, device.analogs};
  request.now = device.now;
  request.start = FromNow(device.now, offset);
  request.duration = duration;
  return request;
}

// (StreamH, TimeUS, Duration, Period, Mask, BitStep, PacketFlags,
// ZoomFilter): cells of Period microseconds.
BVE_Var& AddStepPackets(const Call& call) {
  RecorderDevice device;
  if (!CurrentRecorderSource().Device(device)) return call.ReturnVoid();
  BvScopeStream* stream = StreamArg(call, 0);
  const int32_t offset = S32Arg(call, 1);
  const uint32_t duration = U32Arg(call, 2);
  const double period = call.Float(3);
  if (!stream || duration >= kNegative || !(period >= 1.0) || offset >= 0) return call.ReturnVoid();
  bvscope::DecodeRequest request = Request(device, offset, duration);
  request.period = period;
  request.mask = U32Arg(call, 4);
  request.bitsPerPacket = U32Arg(call, 5) & 0xFF;
  request.packetFlags = U32Arg(call, 6);
  request.zoomFilter = U32Arg(call, 7);
  bvscope::DecodePackets(*stream, request);
  return call.ReturnVoid();
}

// (StreamH, TimeUS, Duration, ClockH, SearchFlags, Mask, BitStep,
// PacketFlags, ZoomFilter): one cell per clock crossing; with
// Packet_DataClock the data stream's crossings clock it too.
BVE_Var& AddSyncPackets(const Call& call) {
  RecorderDevice device;
  if (!CurrentRecorderSource().Device(device)) return call.ReturnVoid();
  BvScopeStream* stream = StreamArg(call, 0);
  BvScopeStream* clock = StreamArg(call, 3);
  const int32_t offset = S32Arg(call, 1);
  const uint32_t duration = U32Arg(call, 2);
  if (!stream || !clock || duration >= kNegative || offset >= 0) return call.ReturnVoid();
  bvscope::DecodeRequest request = Request(device, offset, duration);
  request.packetFlags = U32Arg(call, 7);
  request.clocks[0] = clock;
  request.clockCount = 1;
  if (request.packetFlags & bvscope::Packet_DataClock) {
    request.clocks[1] = stream;
    request.clockCount = 2;
  }
  request.searchFlags = U32Arg(call, 4);
  request.mask = U32Arg(call, 5);
  request.bitsPerPacket = U32Arg(call, 6) & 0xFF;
  request.zoomFilter = U32Arg(call, 8);
  bvscope::DecodePackets(*stream, request);
  return call.ReturnVoid();
}

// (StreamH, TimeUS, Duration): every packet that ends at or after
// now + TimeUS and starts before its end.
BVE_Var& ClearPackets(const Call& call) {
  RecorderDevice device;
  if (!CurrentRecorderSource().Device(device)) return call.ReturnVoid();
  BvScopeStream* stream = StreamArg(call, 0);
  const uint32_t duration = U32Arg(call, 2);
  if (!stream || duration >= kNegative) return call.ReturnVoid();
  stream->Packets().ClearPacketRange(FromNow(device.now, S32Arg(call, 1)), duration);
  return call.ReturnVoid();
}

BVE_Var& ClearAllPackets(const Call& call) {
  if (BvScopeStream* stream = StreamArg(call, 0)) stream->Packets().ClearPackets();
  return call.ReturnVoid();
}

const bvapi::PerformRegistrar kCalls{kRecorderHold,
                                     {
                                         {"Api_Scope_SetPacketFmt", &SetPacketFmt},
                                         {"Api_Scope_GetPacketFmt", &GetPacketFmt},
                                         {"Api_Scope_AddPacket", &AddPacket},
                                         {"Api_Scope_AddStepPackets", &AddStepPackets},
                                         {"Api_Scope_AddSyncPackets", &AddSyncPackets},
                                         {"Api_Scope_ClearPackets", &ClearPackets},
                                         {"Api_Scope_ClearAllPackets", &ClearAllPackets},
                                     }};

}  // namespace
}  // namespace bvinst
