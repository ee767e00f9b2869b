#include "instruments/scope/packet.h"

namespace bvscope {

PacketList::iterator PacketList::FindPacket(uint64_t time, iterator from, bool compareEnd) {
  for (iterator it = from; it != m_list.end(); ++it) {
    if ((compareEnd ? it->end : it->start) >= time) return it;
  }
  return m_list.end();
}

PacketList::iterator PacketList::Insert(BvScopePacket packet, iterator hint) {
  // A hint whose predecessor starts at or after the packet would put it
  // out of order: search the whole list instead.
  if (hint != m_list.begin() && std::prev(hint)->start >= packet.start) hint = m_list.begin();
  iterator at = FindPacket(packet.start, hint, false);
  return m_list.insert(at, std::move(packet));
}

void PacketList::ClearPacketRange(uint64_t time, uint32_t duration) {
  const uint64_t stop = time + duration;
  iterator it = FindPacket(time, m_list.begin(), true);
  while (it != m_list.end() && it->start < stop) {
    if (it->end >= time)
      it = m_list.erase(it);
    else
      ++it;
  }
}

}  // namespace bvscope
