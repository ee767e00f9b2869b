// SafeIdIndex: the icons of one macro by safe id.
//
// An open-addressing table (linear probing, removal by shifting the
// following entries back, so no tombstones). It holds no storage while it is
// empty, grows by doubling when three quarters full and gives its storage
// back when it is emptied, so a macro pays for the icons it holds: a macro of
// BEGIN and END costs 48 bytes of the model storage, a large one about 20
// to 30 bytes per icon, of the heap once its table passes 256 slots.
//
// No locks: the macro's owner serialises access, as for the icons
// themselves.
#pragma once

#include <cstddef>
#include <cstdint>

class PMCommand;

namespace bvflow {

class SafeIdIndex {
 public:
  SafeIdIndex() = default;
  SafeIdIndex(const SafeIdIndex&) = delete;
  SafeIdIndex& operator=(const SafeIdIndex&) = delete;
  ~SafeIdIndex() { Release(); }

  // Stores the icon under the id, replacing the icon held there. A null
  // icon is not stored.
  void Set(uint32_t id, PMCommand* icon);
  // The icon stored under the id, or null.
  PMCommand* Find(uint32_t id) const;
  // Removes the id's entry when it holds `icon`; true when it did.
  bool Remove(uint32_t id, const PMCommand* icon);
  // Removes every entry and gives the storage back.
  void RemoveAll() { Release(); }
  // Makes room for `count` entries in all, so that storing that many grows
  // the table no more (a loading macro knows about how many icons it will
  // hold). Never shrinks the table.
  void Reserve(size_t count);

  int32_t GetCount() const { return int32_t(m_count); }
  bool IsEmpty() const { return m_count == 0; }
  // The number of slots held (0 while empty).
  size_t Capacity() const { return m_storage ? size_t(m_mask) + 1 : 0; }

 private:
  // The storage is one block: the icons (null: a free slot), then the ids.
  PMCommand** Icons() const { return m_storage; }
  uint32_t* Ids() const { return reinterpret_cast<uint32_t*>(m_storage + Capacity()); }
  // Ids come mostly one after the other (each new icon takes the next), so
  // eight neighbouring ids share a run of neighbouring slots, the runs
  // spread over the table by their hash: filling or walking a large table
  // in id order touches one new line of it per eight icons, not per icon.
  uint32_t Home(uint32_t id) const {
    const uint32_t run = uint32_t((uint64_t(uint32_t((id >> 3) * 0x9E3779B1u)) >> (m_shift + 3)) << 3);
    return (run | (id & 7u)) & m_mask;
  }
  // The slot holding the id, or the free slot where it would go.
  uint32_t Probe(uint32_t id) const;
  void Allocate(size_t capacity);
  void Grow();
  // Moves the entries to a new table of `capacity` slots.
  void Rehash(size_t capacity);
  void Release();
  // Gives back a table of `capacity` slots, wherever it lives.
  static void FreeTable(PMCommand** table, size_t capacity) noexcept;

  PMCommand** m_storage = nullptr;
  uint32_t m_mask = 0;
  uint32_t m_count = 0;
  uint32_t m_shift = 0;
};

}  // namespace bvflow
