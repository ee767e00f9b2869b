// The member maps of a component: its event bindings (keyed by the event
// object), API entries, macros, variables and resources (keyed by the
// upper-cased name), each in a chained hash map. Lookups fall back to the
// definition component's map of the same kind, and to its definition in
// turn.
//
// An entry is own when its record's owner is the map's owner, shared
// otherwise (made by copying). Only own records are deleted through the
// map; a shared entry is only dropped. A record that its owner lets go of
// while other maps still share it passes to the first of them, so no entry
// is left pointing at a freed record and none is freed twice.
//
// A map holds its table only while it has entries: most components have
// few kinds of members, and an empty table is the larger part of a
// component's size.
//
// No lock of its own except where noted: the component-tree lock guards the
// maps of the tree.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "base/containers/bvhashmap.h"
#include "components/model/members.h"

class BvCmpnt;
class CBvArchive;

namespace bvcmp {

// Counts the changes of every component's held maps (each write access,
// emptying and destruction of a made map): a record found in one, or its
// absence, may be kept while the count stays the same. Making an empty map
// is no change: an absent map reads as an empty one.
inline std::atomic<uint64_t> heldMapChanges{0};

// Room for the tables of a few member maps of one component in one block,
// made by a load that knows which maps it is about to fill, and behind them
// room for some of the records it is about to file in them. The block goes
// when the last table or record made in it goes; a slot no table takes is
// given back at once. A table in slot i stands at kSlotsAt + i * Stride(its
// size).
class SharedTableRoom {
 public:
  static constexpr size_t kAlign = 16;
  static constexpr size_t kMostSlots = 8;
  static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= kAlign);
  static constexpr size_t Stride(size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }
  // The most bytes a room takes with records: a block of up to this size is
  // served from the allocator's lists of small blocks (of exact sizes up to
  // 1008 bytes with the allocator's own word), a larger one is not.
  static constexpr size_t kSmallBlock = 1000;
  // Where the record room of a block with `tables` tables of `bytes` bytes
  // begins.
  static constexpr size_t TablesEnd(size_t tables, size_t bytes) { return kSlotsAt + tables * Stride(bytes); }

  // Room for `tables` (at most kMostSlots) tables of `bytes` bytes each and
  // `records` bytes of records (see TakeRecordRoom).
  static SharedTableRoom* Make(size_t tables, size_t bytes, size_t records = 0) {
    const size_t recordsAt = TablesEnd(tables, bytes);
    const size_t end = recordsAt + records / kAlign * kAlign;
    void* block = ::operator new(end);
    return ::new (block) SharedTableRoom(tables, recordsAt, end);
  }
  SharedTableRoom(const SharedTableRoom&) = delete;
  SharedTableRoom& operator=(const SharedTableRoom&) = delete;

  void* Slot(size_t i, size_t bytes) { return reinterpret_cast<char*>(this) + kSlotsAt + i * Stride(bytes); }
  // The room that slot i of a table of `bytes` bytes at `table` is in.
  static SharedTableRoom* Of(void* table, size_t i, size_t bytes) {
    return reinterpret_cast<SharedTableRoom*>(static_cast<char*>(table) - kSlotsAt - i * Stride(bytes));
  }
  // Room for a record of `bytes` bytes, held until Release; null when too
  // little is left.
  void* TakeRecordRoom(size_t bytes) {
    const size_t size = Stride(bytes);
    if (end_ - next_ < size) return nullptr;
    void* at = reinterpret_cast<char*>(this) + next_;
    next_ += static_cast<uint32_t>(size);
    ++held_;
    return at;
  }
  // One more hold, which Release gives back: a load keeps the room while
  // it may still take records in it.
  void Hold() noexcept { ++held_; }
  // A slot let go of (its table or record is gone, or none was made in
  // it), or a hold given back.
  void Release() noexcept {
    if (--held_ > 0) return;
    this->~SharedTableRoom();
    ::operator delete(static_cast<void*>(this));
  }

 private:
  SharedTableRoom(size_t tables, size_t recordsAt, size_t end)
      : held_(tables), next_(static_cast<uint32_t>(recordsAt)), end_(static_cast<uint32_t>(end)) {
    static_assert(sizeof(SharedTableRoom) <= kSlotsAt);
  }
  ~SharedTableRoom() = default;

  size_t held_;
  // The free record room: from next_ to end_ bytes into the block.
  uint32_t next_;
  uint32_t end_;
  static constexpr size_t kSlotsAt = kAlign;
};

// The records that may stand in a room: their `delete` gives the room back
// (see DestroyMemberRecord).
template <class Record>
inline constexpr bool kRecordTakesRoom =
    std::is_same_v<Record, BvCmpntApi> || std::is_same_v<Record, BvCmpntVar> || std::is_same_v<Record, BvCmpntMacro>;

// A record made for loading: in `room` when there is one with room left
// for it, else in a block of its own. Either way `delete` frees it.
template <class Record>
Record* NewMemberRecord(SharedTableRoom* room) {
  static_assert(kRecordTakesRoom<Record>);
  static_assert(std::is_nothrow_default_constructible_v<Record> && alignof(Record) <= SharedTableRoom::kAlign);
  if (void* at = room ? room->TakeRecordRoom(sizeof(Record)) : nullptr) {
    Record* record = ::new (at) Record();
    record->room = room;
    return record;
  }
  return new Record();
}

template <class Record>
void DestroyMemberRecord(Record* record) noexcept {
  SharedTableRoom* room = record->room;
  record->~Record();
  if (room)
    room->Release();
  else
    ::operator delete(static_cast<void*>(record));
}

// A map made when the first entry comes: reading an absent map reads an
// empty one. For the maps most components leave empty. One word: the map's
// address, with the low bits telling a map made in a SharedTableRoom and
// its slot there.
template <class Map>
class HeldMap {
 public:
  HeldMap() = default;
  ~HeldMap() { RemoveAll(); }
  HeldMap(const HeldMap&) = delete;
  HeldMap& operator=(const HeldMap&) = delete;

  const Map& operator*() const { return bits_ ? *Get() : Empty(); }
  const Map* operator->() const { return &**this; }
  bool IsMade() const { return bits_ != 0; }
  // The map for writing, made when needed.
  Map& Fill() {
    heldMapChanges.fetch_add(1, std::memory_order_release);
    if (!bits_) bits_ = reinterpret_cast<uintptr_t>(new Map());
    return *Get();
  }
  // Makes the map, empty, in slot `slot` of `room` when it is not made
  // yet; false, the slot left untaken, when it is. Not counted as a change:
  // the empty map reads as the absent one did.
  bool MakeIn(SharedTableRoom& room, size_t slot) {
    static_assert(alignof(Map) <= SharedTableRoom::kAlign);
    if (bits_ || slot >= SharedTableRoom::kMostSlots) return false;
    Map* map = ::new (room.Slot(slot, sizeof(Map))) Map();
    bits_ = reinterpret_cast<uintptr_t>(map) | slot << 1 | kInRoom;
    return true;
  }
  // Not counted as a change when the map is not made (it reads the same).
  void RemoveAll() {
    if (!bits_) return;
    heldMapChanges.fetch_add(1, std::memory_order_release);
    Free();
  }

 private:
  static constexpr uintptr_t kInRoom = 1;
  static constexpr uintptr_t kLowBits = SharedTableRoom::kAlign - 1;
  static_assert(SharedTableRoom::kMostSlots * 2 <= SharedTableRoom::kAlign);

  Map* Get() const { return reinterpret_cast<Map*>(bits_ & ~kLowBits); }
  static const Map& Empty() {
    static const Map empty;
    return empty;
  }
  void Free() noexcept {
    if (!bits_) return;
    Map* map = Get();
    if (bits_ & kInRoom) {
      const size_t slot = (bits_ & kLowBits) >> 1;
      map->~Map();
      SharedTableRoom::Of(map, slot, sizeof(Map))->Release();
    } else {
      delete map;
    }
    bits_ = 0;
  }

  uintptr_t bits_ = 0;
};

// Two maps that are filled together (a component's property definitions
// and their values), made together when the first entry of either comes,
// with room for the entries a reader knows it is about to file. Reading an
// absent pair reads empty maps.
template <class First, class Second>
class HeldMapPair {
 public:
  HeldMapPair() = default;
  ~HeldMapPair() { RemoveAll(); }
  HeldMapPair(const HeldMapPair&) = delete;
  HeldMapPair& operator=(const HeldMapPair&) = delete;

  const First& first() const { return maps_ ? maps_->first : Empty<First>(); }
  const Second& second() const { return maps_ ? maps_->second : Empty<Second>(); }
  // The maps for writing, made when needed.
  First& FillFirst() {
    heldMapChanges.fetch_add(1, std::memory_order_release);
    if (!maps_) Make(0, 0);
    return maps_->first;
  }
  Second& FillSecond() {
    heldMapChanges.fetch_add(1, std::memory_order_release);
    if (!maps_) Make(0, 0);
    return maps_->second;
  }
  // Both maps for writing, counted as one change.
  struct Filled {
    First& first;
    Second& second;
  };
  Filled FillBoth() {
    heldMapChanges.fetch_add(1, std::memory_order_release);
    if (!maps_) Make(0, 0);
    return {maps_->first, maps_->second};
  }
  // Makes the maps, when they are not made yet, with room for `entries`
  // entries in each. Not counted as a change: empty maps read as absent
  // ones did.
  void Prepare(size_t entries) {
    if (!maps_) Make(entries, entries);
  }
  // The same with room for `first` entries in the first map and `second`
  // in the second.
  void Prepare(size_t first, size_t second) {
    if (!maps_) Make(first, second);
  }
  // Not counted as a change when the maps are not made (they read the
  // same).
  void RemoveAll() {
    if (!maps_) return;
    heldMapChanges.fetch_add(1, std::memory_order_release);
    Release();
  }

 private:
  struct Maps {
    First first;
    Second second;
    // The room of the maps' first nodes when it is a block of its own,
    // freed after them; null when it stands behind the maps. Kept here
    // rather than beside the maps' address, so that a component without
    // properties holds one word for them.
    char* room = nullptr;
  };
  template <class Map>
  static const Map& Empty() {
    static const Map empty;
    return empty;
  }
  static constexpr size_t AlignUp(size_t at, size_t align) { return (at + align - 1) / align * align; }

  void Make(size_t firstEntries, size_t secondEntries) {
    // Each map holds one node in itself. The room of the other entries'
    // nodes stands behind the maps in the same block while that block stays
    // small; a larger room is a block of its own, so that the maps and the
    // room each stay small blocks, which the allocator hands out fastest.
    const size_t firstNodes = firstEntries > 1 ? firstEntries - 1 : 0;
    const size_t secondNodes = secondEntries > 1 ? secondEntries - 1 : 0;
    const size_t nodes = firstNodes + secondNodes;
    constexpr size_t kRoomAlign = First::RoomAlign() > Second::RoomAlign() ? First::RoomAlign() : Second::RoomAlign();
    const size_t firstAt = AlignUp(sizeof(Maps), kRoomAlign);
    const size_t secondAt = firstNodes ? AlignUp(First::RoomBytes(firstNodes), Second::RoomAlign()) : 0;
    const size_t roomBytes = secondAt + (secondNodes ? Second::RoomBytes(secondNodes) : 0);
    static_assert(alignof(Maps) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    static_assert(First::RoomAlign() <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
                  Second::RoomAlign() <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    static_assert(std::is_nothrow_default_constructible_v<Maps>);
    const bool together = nodes && firstAt + roomBytes <= SharedTableRoom::kSmallBlock;
    char* block = static_cast<char*>(::operator new(together ? firstAt + roomBytes : sizeof(Maps)));
    char* room = together ? block + firstAt : nullptr;
    if (nodes && !together) {
      try {
        room = static_cast<char*>(::operator new(roomBytes));
      } catch (...) {
        ::operator delete(static_cast<void*>(block));
        throw;
      }
    }
    Maps* maps = ::new (block) Maps();
    if (!together) maps->room = room;
    if (firstNodes) maps->first.UseRoom(room, firstNodes);
    if (secondNodes) maps->second.UseRoom(room + secondAt, secondNodes);
    maps_ = maps;
  }
  void Release() noexcept {
    if (!maps_) return;
    // The maps let go of their room as they go; the blocks go after them.
    char* room = maps_->room;
    maps_->~Maps();
    ::operator delete(static_cast<void*>(maps_));
    maps_ = nullptr;
    ::operator delete(static_cast<void*>(room));
  }

  Maps* maps_ = nullptr;
};

}  // namespace bvcmp

template <class Record, class Key>
class BvCmpntMemberMap {
 public:
  using Table = BvHashMap<Key, Record, BvHashBorrowed<Record>>;
  using KeyArg = typename Table::KeyArg;

  explicit BvCmpntMemberMap(BvCmpnt* owner);
  // Clears the map first (shared entries dropped, own records deleted).
  ~BvCmpntMemberMap();
  BvCmpntMemberMap(const BvCmpntMemberMap&) = delete;
  BvCmpntMemberMap& operator=(const BvCmpntMemberMap&) = delete;

  static Key MakeKey(const Record& record);

  // Files the record under its key and makes it own; false when the key is
  // taken (the first record wins; the caller keeps the refused one).
  bool Add(Record* record);
  // Stores the record under the key in place of any previous one, which is
  // not deleted; the record's owner is left as it is.
  void SetAt(KeyArg key, Record* record);
  bool Lookup(KeyArg key, Record*& record) const;
  bool Contains(KeyArg key) const { return table_->Contains(key); }
  // This map's record of the key, else the nearest definition's.
  Record* FindInherited(KeyArg key) const;
  // Merges the entries of the farthest definition first, then of each
  // nearer level, so each key ends with the nearest record. Under the
  // component-tree lock.
  void CollectInherited(Table& target) const;
  // The number of distinct keys over this map and its definitions. Under
  // the component-tree lock.
  int CountInherited() const;
  // Merges the source's entries as shared entries (replacing); always true.
  bool AddAll(const Table& source);
  Record* First() const;
  // Drops the entry; an own record is deleted (or passes to a sharer), a
  // shared one is left alone. False when absent.
  bool Remove(KeyArg key);
  // Removes the entry and answers its record without deleting it.
  Record* Detach(KeyArg key);
  // Drops every shared entry.
  void DropForeign();
  // Drops every entry, deleting the own records (or passing them on).
  void DeleteAll();
  void Clear() {
    DropForeign();
    DeleteAll();
  }
  // Loads one record per child element `element` of the current element,
  // filing each with Add (later duplicates are deleted). A new record is
  // owned by a guard until it is filed. Records are made in `room` while it
  // has room for them (see NewMemberRecord).
  void LoadSection(CBvArchive& archive, const char* element, bvcmp::SharedTableRoom* room = nullptr);
  // The map's own element ("event", "api" or "object"). Storing shows
  // "Critical error" and writes nothing.
  void SerializeSection(CBvArchive& archive);
  // Files the source's entries whose keys this map lacks as shared entries.
  // Under the component-tree lock.
  void CopyFrom(const BvCmpntMemberMap& source);

  // The bytes a table takes, for room made for it (see MakeTableIn).
  static constexpr size_t kTableBytes = sizeof(Table);
  bool HasTable() const { return table_.IsMade(); }
  // Makes the (empty) table in slot `slot` of `room` when the map has none,
  // as a load about to file records does; false, the slot left untaken,
  // when it has one.
  bool MakeTableIn(bvcmp::SharedTableRoom& room, size_t slot) { return table_.MakeIn(room, slot); }
  // Lets the table go when it holds nothing.
  void LetGoIfEmpty() { ReleaseIfEmpty(); }

  const Table& GetTable() const { return *table_; }
  int GetCount() const { return table_->GetCount(); }
  BvCmpnt* Owner() const { return owner_; }

 private:
  // Frees the node; the record is deleted, passed on or unshared by kind.
  void Release(typename Table::Node* node);
  void Share(Record* record);
  void Unshare(Record* record);
  // Lets the table go once it holds nothing.
  void ReleaseIfEmpty();
  // The map of the same kind of another component.
  static BvCmpntMemberMap* SameMapOf(BvCmpnt* component);

  BvCmpnt* const owner_;
  bvcmp::HeldMap<Table> table_;
};

using BvCmpntEvMap = BvCmpntMemberMap<BvCmpntEv, const BvEventObject*>;
using BvCmpntApiMap = BvCmpntMemberMap<BvCmpntApi, std::wstring>;
using BvCmpntMacroMap = BvCmpntMemberMap<BvCmpntMacro, std::wstring>;
using BvCmpntVarMap = BvCmpntMemberMap<BvCmpntVar, std::wstring>;
using BvCmpntResourceMap = BvCmpntMemberMap<BvCmpntResource, std::wstring>;

extern template class BvCmpntMemberMap<BvCmpntEv, const BvEventObject*>;
extern template class BvCmpntMemberMap<BvCmpntApi, std::wstring>;
extern template class BvCmpntMemberMap<BvCmpntMacro, std::wstring>;
extern template class BvCmpntMemberMap<BvCmpntVar, std::wstring>;
extern template class BvCmpntMemberMap<BvCmpntResource, std::wstring>;
