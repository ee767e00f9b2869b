// Overlay packets: labelled time spans drawn over a stream's trace (the
// bytes of a serial line, say). A stream keeps its packets in start order;
// a new packet goes before the first one that starts at or after it, so of
// packets with equal starts the newest comes first.
#pragma once

#include <cstdint>
#include <list>
#include <string>

namespace bvscope {

struct BvScopePacket {
  uint64_t start = 0;
  uint64_t end = 0;
  uint32_t duration = 0;
  std::string label;
  uint32_t backColor = 0xC0FFFFFF;
  uint32_t foreColor = 0;
  uint32_t zoomFilter = 0xFFFFFFFF;
  void SetLabel(const std::string& text) { label = text; }
};

class PacketList {
 public:
  using List = std::list<BvScopePacket>;
  using iterator = List::iterator;
  using const_iterator = List::const_iterator;

  // The first packet from `from` on whose start (or end, with compareEnd)
  // is at or after the time; end() when there is none.
  iterator FindPacket(uint64_t time, iterator from, bool compareEnd);
  iterator FindPacket(uint64_t time, bool compareEnd = false) { return FindPacket(time, begin(), compareEnd); }
  // Inserts by the list rule, searching from `hint` (begin() for the whole
  // list; a hint past the packet's place is taken back to the start).
  iterator Insert(BvScopePacket packet, iterator hint);
  iterator Insert(BvScopePacket packet) { return Insert(std::move(packet), begin()); }
  // Deletes every packet that ends at or after the time and starts before
  // time + duration.
  void ClearPacketRange(uint64_t time, uint32_t duration);
  void ClearPackets() { m_list.clear(); }

  iterator begin() { return m_list.begin(); }
  iterator end() { return m_list.end(); }
  const_iterator begin() const { return m_list.begin(); }
  const_iterator end() const { return m_list.end(); }
  size_t size() const { return m_list.size(); }
  bool empty() const { return m_list.empty(); }

 private:
  List m_list;
};

}  // namespace bvscope
