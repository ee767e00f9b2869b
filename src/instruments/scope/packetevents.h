// The two events through which a component takes part in packet decoding:
// "DataRecorder"/"FmtPacket" gives or claims a packet's label and
// "DataRecorder"/"ResyncPacket" tells the decoder where the next packet
// starts. Both go to the group's owner component at once, on the calling
// thread. The null form has no components: nothing handles either event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/lock/timedlock.h"

namespace bvscope {

struct FmtPacketArgs {
  uint32_t stream = 0;      // StreamH
  int32_t timeOffset = 0;   // TimeOffset
  uint32_t duration = 0;    // Duration
  std::vector<uint8_t> data;  // Data: the packet's bytes
  uint32_t bits = 0;        // Bits
  uint32_t eventId = 0;     // EventId: the precision written in the conversion
};

struct ResyncPacketArgs {
  uint32_t stream = 0;       // StreamH
  int32_t timeOffset = 0;    // TimeOffset
  uint32_t duration = 0;     // Duration
  uint32_t period = 0;       // Period
  uint32_t clock = 0;        // ClockH
  uint32_t packetFlags = 0;  // PacketFlags
};

class PacketEvents {
 public:
  virtual ~PacketEvents() = default;
  // The handler's result; `text` gets the string it left in Result. 0 when
  // the owner has no handler.
  virtual int32_t FmtPacket(uint32_t /*owner*/, const FmtPacketArgs& /*args*/, std::string& /*text*/) { return 0; }
  virtual int32_t ResyncPacket(uint32_t /*owner*/, const ResyncPacketArgs& /*args*/) { return 0; }
};

// The installed events (the component manager's), else the null form. The
// installed object must outlive its installation; null puts the null form
// back. Answers the previous one.
PacketEvents& CurrentPacketEvents();
// Lets the lock go (every entry of the calling thread) while it lives and
// takes it back as it was: an event runs with the recorder's lock free.
class LockLetGo {
 public:
  explicit LockLetGo(TimedLock* lock) : m_lock(lock), m_entries(lock ? lock->LeaveAll() : 0) {}
  ~LockLetGo() {
    if (m_lock) m_lock->EnterAgain(m_entries);
  }
  LockLetGo(const LockLetGo&) = delete;
  LockLetGo& operator=(const LockLetGo&) = delete;

 private:
  TimedLock* m_lock;
  uint32_t m_entries;
};
PacketEvents* SetPacketEvents(PacketEvents* events);

}  // namespace bvscope
