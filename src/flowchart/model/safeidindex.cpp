#include "flowchart/model/safeidindex.h"

#include <bit>
#include <cstdlib>
#include <new>

#include "flowchart/model/modelstorage.h"

namespace bvflow {

namespace {

constexpr size_t kFirstCapacity = 4;
constexpr size_t kSlotBytes = sizeof(PMCommand*) + sizeof(uint32_t);
// Tables of more slots than this live on the heap (see Allocate).
constexpr size_t kMostStoredSlots = 256;

bool OnHeap(size_t capacity) { return capacity > kMostStoredSlots; }

}  // namespace

uint32_t SafeIdIndex::Probe(uint32_t id) const {
  PMCommand* const* icons = Icons();
  const uint32_t* ids = Ids();
  uint32_t at = Home(id);
  while (icons[at] && ids[at] != id) at = (at + 1) & m_mask;
  return at;
}

void SafeIdIndex::Allocate(size_t capacity) {
  // The icons come first, so the block's alignment serves them; the ids
  // follow at a multiple of 8 bytes. A small table lives in the model
  // storage, next to the icons it names. A larger one lives on the heap: a
  // table grows while the icons it names are made around it (a compound
  // icon of many branches is entered once loaded), and the storage would
  // hold the room of each table it outgrew, and the ends of blocks too
  // short for the next, for as long as those icons live.
  const size_t bytes = capacity * kSlotBytes;
  m_storage = static_cast<PMCommand**>(OnHeap(capacity) ? std::malloc(bytes) : ModelStorage::Allocate(bytes));
  if (!m_storage) throw std::bad_alloc();
  for (size_t i = 0; i < capacity; ++i) m_storage[i] = nullptr;
  m_mask = uint32_t(capacity - 1);
  m_shift = uint32_t(32 - std::countr_zero(capacity));
  m_count = 0;
}

void SafeIdIndex::Release() {
  FreeTable(m_storage, Capacity());
  m_storage = nullptr;
  m_mask = 0;
  m_count = 0;
  m_shift = 0;
}

void SafeIdIndex::Grow() { Rehash(Capacity() ? Capacity() * 2 : kFirstCapacity); }

void SafeIdIndex::Reserve(size_t count) {
  // The table is at most three quarters full.
  if (count == 0 || count > (size_t(1) << 30)) return;
  size_t capacity = kFirstCapacity;
  while (4 * count > 3 * capacity) capacity *= 2;
  if (capacity > Capacity()) Rehash(capacity);
}

void SafeIdIndex::Rehash(size_t capacity) {
  PMCommand** const oldIcons = m_storage;
  const size_t oldCapacity = Capacity();
  const uint32_t* const oldIds =
      oldIcons ? reinterpret_cast<const uint32_t*>(oldIcons + oldCapacity) : nullptr;
  Allocate(capacity);
  for (size_t i = 0; i < oldCapacity; ++i) {
    if (!oldIcons[i]) continue;
    const uint32_t at = Probe(oldIds[i]);
    Icons()[at] = oldIcons[i];
    Ids()[at] = oldIds[i];
    ++m_count;
  }
  FreeTable(oldIcons, oldCapacity);
}

void SafeIdIndex::FreeTable(PMCommand** table, size_t capacity) noexcept {
  if (OnHeap(capacity))
    std::free(table);
  else
    ModelStorage::Release(table, capacity * kSlotBytes);
}

void SafeIdIndex::Set(uint32_t id, PMCommand* icon) {
  if (!icon) return;
  // At most three quarters full after the insertion.
  if (4 * (size_t(m_count) + 1) > 3 * Capacity()) Grow();
  const uint32_t at = Probe(id);
  if (!Icons()[at]) {
    Ids()[at] = id;
    ++m_count;
  }
  Icons()[at] = icon;
}

PMCommand* SafeIdIndex::Find(uint32_t id) const {
  if (m_count == 0) return nullptr;
  return Icons()[Probe(id)];
}

bool SafeIdIndex::Remove(uint32_t id, const PMCommand* icon) {
  if (m_count == 0 || !icon) return false;
  PMCommand** icons = Icons();
  uint32_t* ids = Ids();
  uint32_t hole = Probe(id);
  if (icons[hole] != icon) return false;
  if (--m_count == 0) {
    Release();
    return true;
  }
  // Shift back each following entry of the run whose home does not lie
  // cyclically within (hole, its slot].
  icons[hole] = nullptr;
  for (uint32_t at = (hole + 1) & m_mask; icons[at]; at = (at + 1) & m_mask) {
    const uint32_t home = Home(ids[at]);
    const bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
    if (stays) continue;
    icons[hole] = icons[at];
    ids[hole] = ids[at];
    icons[at] = nullptr;
    hole = at;
  }
  return true;
}

}  // namespace bvflow
