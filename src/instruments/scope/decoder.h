// Packet decoding: a stream's output read as bits, at a fixed bit period
// (step decoding) or at the transitions of one or two clock streams (sync
// decoding), grouped into packets of a given number of bits, labelled
// (label.h) and added to the stream's packet list in time order.
//
// The decoder runs under the manager's lock. The components' events it
// raises ("FmtPacket", "ResyncPacket") run with that lock let go, so that a
// handler may call back into the recorder from any thread; when the stream
// or a clock stream has gone meanwhile, the decode ends there.
#pragma once

#include <cstdint>

#include "instruments/scope/history.h"
#include "instruments/scope/stream.h"

namespace bvscope {

// Packet flags (the recorder's "Packet_" constants).
enum PacketFlag : uint32_t {
  Packet_LSBF = 1,
  Packet_Invert = 2,
  Packet_PreStep = 4,
  Packet_SyncStep = 8,  // also Packet_Partial
  Packet_Partial = 8,
  Packet_ExtOnes = 16,
  Packet_ResyncLoHi = 32,
  Packet_ResyncHiLo = 64,
  Packet_ResyncEv = 128,
  Packet_DataClock = 256,
};

struct DecodeRequest {
  InputHistories histories;
  uint64_t now = 0;
  uint64_t start = 0;
  uint32_t duration = 0;
  double period = 0;
  BvScopeStream* clocks[2] = {nullptr, nullptr};
  uint32_t clockCount = 0;
  uint32_t searchFlags = 0;
  uint32_t mask = 0;
  uint32_t bitsPerPacket = 0;
  uint32_t packetFlags = 0;
  uint32_t zoomFilter = 0xFFFFFFFF;
};

// False, adding nothing, for a request it refuses (start more than one
// high word before now, a missing clock stream, neither clocks nor a
// period, a negative period, an empty mask); true otherwise, also when no
// packet was added.
bool DecodePackets(BvScopeStream& stream, const DecodeRequest& request);

}  // namespace bvscope
