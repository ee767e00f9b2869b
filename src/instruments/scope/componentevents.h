// The packet events of the program: sent to the owner component through the
// component manager's event dispatcher, under the component-tree lock.
#pragma once

#include "instruments/scope/packetevents.h"

namespace bvscope {

class ComponentPacketEvents : public PacketEvents {
 public:
  int32_t FmtPacket(uint32_t owner, const FmtPacketArgs& args, std::string& text) override;
  int32_t ResyncPacket(uint32_t owner, const ResyncPacketArgs& args) override;
};

// The program's one instance.
ComponentPacketEvents& ProgramPacketEvents();

}  // namespace bvscope
