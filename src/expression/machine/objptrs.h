// Owning pointer arrays of the expression machine: instructions, variables,
// cells and macro records. An entry may be owned (deleted with the array) or
// borrowed.
//
// A table of a type that declares `static constexpr bool kIndexedByName =
// true` (the macro records) also keeps an index of its entries' names, so
// that FindName does not scan it. The name of such an entry must not change
// once it is in the table.
//
// Any other table of named entries (the variables) past kScanLimit entries
// keeps a checked index as it grows: a variable may be renamed while it is
// in its table, so an entry the index names is taken only when its name still
// is the one looked for, and a name the index does not answer is looked for
// by a scan, as in a small table. One case answers otherwise than a scan:
// an entry renamed to the name of a later entry that the index holds is
// not the answer for that name; the later entry is. The checked index keeps
// each entry's index and the hash of the name it was entered under, in one
// array: a lookup folds the name once as it hashes it and reads an entry
// only where the hashes agree. For entries that stamp their names (the
// variables) it keeps a copy of the name too, so that what it reads of the
// entry then is the stamp, not the name.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/containers/prefetch.h"
#include "base/text/namekeys.h"
#include "base/text/names.h"
#include "platform/sys/ascii.h"

// Whether two names are written exactly alike (no folding), compared eight
// bytes at a time: the cheap test of a name kept from an earlier lookup.
inline bool BVE_SameNameExact(const std::wstring& a, const std::wstring& b) {
  static_assert(sizeof(wchar_t) == 4);
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* pa = reinterpret_cast<const char*>(a.data());
  const char* pb = reinterpret_cast<const char*>(b.data());
  // Whole words, then the last character of an odd count.
  const size_t words = n / 2;
  for (size_t k = 0; k < words; ++k)
    if (std::memcmp(pa + 8 * k, pb + 8 * k, 8) != 0) return false;
  return (n & 1) == 0 || std::memcmp(pa + 8 * words, pb + 8 * words, 4) == 0;
}

template <class T>
class BVE_ObjPtrs {
  // A table of a type that declares `static constexpr bool kAlwaysOwned =
  // true` (the instructions) owns every entry and keeps no flag for it.
  static constexpr bool kAlwaysOwned = requires { requires T::kAlwaysOwned; };
  struct AlwaysOwned {
    constexpr AlwaysOwned(bool) {}
    constexpr operator bool() const { return true; }
  };

 public:
  struct Packet {
    T* ptr = nullptr;
    [[no_unique_address]] std::conditional_t<kAlwaysOwned, AlwaysOwned, bool> owned = false;
  };

  BVE_ObjPtrs() = default;
  ~BVE_ObjPtrs() { RemoveAll(); }
  BVE_ObjPtrs(const BVE_ObjPtrs& other) { CopyFrom(other); }
  BVE_ObjPtrs& operator=(const BVE_ObjPtrs& other) {
    if (this != &other) {
      RemoveAll();
      CopyFrom(other);
    }
    return *this;
  }
  BVE_ObjPtrs(BVE_ObjPtrs&& other) noexcept
      : m_items(std::move(other.m_items)), m_byName(std::move(other.m_byName)), m_checked(std::move(other.m_checked)) {
    other.m_items.clear();
    other.m_byName.clear();
    other.m_checked.clear();
    ++other.m_version;
  }
  BVE_ObjPtrs& operator=(BVE_ObjPtrs&& other) noexcept {
    if (this != &other) {
      RemoveAll();
      m_items = std::move(other.m_items);
      m_byName = std::move(other.m_byName);
      m_checked = std::move(other.m_checked);
      other.m_items.clear();
      other.m_byName.clear();
      other.m_checked.clear();
      ++other.m_version;
      ++m_version;
    }
    return *this;
  }

  // Appends an entry; returns its index.
  int32_t Add(T* item, bool owned = true) {
    if constexpr (kAlwaysOwned)
      if (!owned) throw std::invalid_argument("BVE_ObjPtrs entries of this kind are always owned");
    ++m_version;
    m_items.push_back({item, owned});
    IndexFrom(m_items.size() - 1);
    CheckedFrom(m_items.size() - 1);
    return int32_t(m_items.size() - 1);
  }

  // Appends `count` entries, owned, as that many calls of Add in order
  // would, but makes them from the last to the first: `make(k)` makes the
  // k-th (k from count - 1 down to 0), which is entered in the name index
  // at once. A program's records, made from its last macro to its first, so
  // join their table without being read again. An entry made null is left
  // out (the later ones move up). Where `make` throws, the entries made are
  // deleted and the table answers as it did.
  template <class Make>
  void AppendFromLast(size_t count, Make&& make) {
    ++m_version;
    const size_t first = m_items.size();
    m_items.resize(first + count);
    bool gaps = false;
    try {
      for (size_t k = count; k-- > 0;) {
        T* item = make(k);
        if (!item) {
          gaps = true;
          continue;
        }
        m_items[first + k] = {item, true};
        if constexpr (kIndexed) m_byName.InsertBefore(std::wstring_view(item->Name()), int32_t(first + k));
      }
    } catch (...) {
      RemoveIf([first](size_t i, const T*) { return i >= first; });
      throw;
    }
    // (RemoveIf makes both indexes again for what is left.)
    if (gaps)
      RemoveIf([first](size_t i, const T* entry) { return i >= first && !entry; });
    else
      CheckedFrom(first);
  }

  // Appends every entry of the other array, owned as it was there, and
  // empties the other array, giving its storage back (an emptied list of a
  // compiled program is kept for as long as the program).
  void TakeAll(BVE_ObjPtrs& other) {
    ++m_version;
    ++other.m_version;
    const size_t first = m_items.size();
    if (m_items.empty()) {
      m_items.swap(other.m_items);
      m_byName.swap(other.m_byName);
    } else {
      m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
      other.m_byName.clear();
      IndexFrom(first);
    }
    other.m_checked.clear();
    CheckedFrom(first);
    std::vector<Packet>().swap(other.m_items);
  }

  // Deletes every owned entry and empties the array.
  void RemoveAll() { Empty(false); }
  // The same, deleting the entries from the last to the first: the latest
  // made are freed while they are the likeliest still to be in the cache.
  void RemoveAllFromLast() { Empty(true); }

  // Removes entry i, deleting it when owned; later entries move up.
  void RemoveAt(size_t i) {
    CheckIndex(i);
    ++m_version;
    if (m_items[i].owned) delete m_items[i].ptr;
    m_items.erase(m_items.begin() + ptrdiff_t(i));
    m_byName.clear();
    IndexFrom(0);
    m_checked.clear();
    CheckedFrom(0);
  }

  // Removes every entry for which `remove(index, entry)` is true, deleting
  // the owned ones; the others keep their order and move up. The index is
  // made once for what is left, however many go.
  template <class Pick>
  size_t RemoveIf(Pick remove) {
    size_t kept = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
      const Packet p = m_items[i];
      if (!remove(i, static_cast<const T*>(p.ptr))) {
        m_items[kept++] = p;
        continue;
      }
      if (p.owned) delete p.ptr;
    }
    const size_t removed = m_items.size() - kept;
    if (removed == 0) return 0;
    ++m_version;
    m_items.resize(kept);
    m_byName.clear();
    IndexFrom(0);
    m_checked.clear();
    CheckedFrom(0);
    return removed;
  }

  // Gives back the room grown beyond the entries.
  void ShrinkToFit() { m_items.shrink_to_fit(); }

  // Makes room for `count` entries in all (and in the name index), so that a
  // table filled with a known number of entries grows once.
  void Reserve(size_t count) {
    m_items.reserve(count);
    if constexpr (kIndexed) m_byName.reserve(count);
  }

  size_t GetCount() const { return m_items.size(); }
  bool IsEmpty() const { return m_items.empty(); }

  // Checked access: an index outside the array is an invalid argument.
  T* At(size_t i) const {
    CheckIndex(i);
    return m_items[i].ptr;
  }
  T* operator[](size_t i) const { return At(i); }
  // Unchecked access for the machine's inner loop.
  T* Get(size_t i) const { return m_items[i].ptr; }
  const Packet* Data() const { return m_items.data(); }

  // Asks for the lines of the array of entries (depth 0) or of the entries
  // themselves (depth 1, the array being at hand), ahead of a delete of the
  // table: see Empty.
  void PrefetchOwned(int depth) const {
    if (depth == 0) {
      if (!m_items.empty()) __builtin_prefetch(m_items.data());
      return;
    }
    // (A short table's: a long one goes over many rounds of its owner's.)
    const size_t count = std::min(m_items.size(), kScanLimit);
    for (size_t i = 0; i < count; ++i) __builtin_prefetch(m_items[i].ptr);
  }

  // First entry whose name equals `name` without regard to case, or -1.
  int32_t FindName(std::wstring_view name) const;
  // Starts bringing in what FindName will read for each of the first
  // kPrefetchBatch of `names`, ahead of lookups of them made soon after.
  // Answers nothing and changes nothing. Does nothing for a table of fewer
  // than kPrefetchFrom entries, which mostly stays in a core's caches
  // between lookups.
  // The hash of each name it looked at goes to `hashes` (room for
  // kPrefetchBatch), for FindHashedName to take rather than hash the name
  // again; answers how many it wrote (0 when it did nothing).
  size_t PrefetchNames(const std::wstring_view* names, size_t count, uint32_t* hashes = nullptr) const {
    if constexpr (kCheckedIndex)
      if (m_checked && count && m_items.size() >= kPrefetchFrom) return m_checked.Prefetch(m_items, names, count, hashes);
    return 0;
  }
  // FindName of a name whose hash (HashName, or as PrefetchNames gave it)
  // the caller has at hand.
  int32_t FindHashedName(std::wstring_view name, uint32_t hash) const;
  // The hash FindHashedName takes for a name (the same for every table).
  static uint32_t HashName(std::wstring_view name) { return HashOf(name); }
  static constexpr size_t kPrefetchFrom = 512;
  static constexpr size_t kPrefetchBatch = 16;
  // The same for a table indexed by name, setting `entryName` to the name of
  // the entry found as the index views it (the entry's own characters, which
  // the lookup has just compared), so that a caller who needs the name as
  // the entry spells it reads nothing of the entry for it.
  int32_t FindName(std::wstring_view name, std::wstring_view& entryName) const {
    return m_byName.Find(name, entryName);
  }

  // Changes with every change of the entries (added, removed, replaced), so
  // that an answer of FindName kept by a caller is known to hold while the
  // version is the same.
  uint64_t Version() const { return m_version; }

  // Whether no two entries of a table indexed by name share a name (by the
  // rule FindName compares by): FindName of an entry's name then answers
  // that entry. False for a table of any other kind.
  bool NamesDistinct() const {
    if constexpr (kIndexed)
      return m_byName.Distinct();
    else
      return false;
  }

 private:
  // A type whose entries hold blocks of their own declares `void
  // PrefetchOwned(int depth) const`, which asks for the blocks the entry
  // points to (depth 0) or the blocks those point to (depth 1), so that a
  // table emptied asks for what it frees a few entries ahead.
  static constexpr bool kPrefetchesOwned = requires(const T& t) { t.PrefetchOwned(0); };

  void Empty(bool fromLast) {
    ++m_version;
    const size_t n = m_items.size();
    const auto at = [&](size_t k) -> Packet& { return m_items[fromLast ? n - 1 - k : k]; };
    for (size_t k = 0; k < n; ++k) {
      if constexpr (kPrefetchesOwned) {
        // The entries of a long table have mostly left the cache since they
        // were filled, and each holds blocks of its own that are found only
        // through it: while one entry goes, the lines of the third after it
        // come in, the blocks of the second (whose lines came in the round
        // before) and what those lead to of the next, rather than each when
        // its delete reaches it.
        if (k + 3 < n && at(k + 3).owned && at(k + 3).ptr) bv::PrefetchBytes(at(k + 3).ptr, sizeof(T));
        if (k + 2 < n && at(k + 2).owned && at(k + 2).ptr) at(k + 2).ptr->PrefetchOwned(0);
        if (k + 1 < n && at(k + 1).owned && at(k + 1).ptr) at(k + 1).ptr->PrefetchOwned(1);
      }
      Packet& p = at(k);
      if (p.owned) delete p.ptr;
    }
    m_items.clear();
    m_byName.clear();
    m_checked.clear();
  }

  static constexpr bool kIndexed = requires { requires T::kIndexedByName; };
  struct NoIndex {
    void clear() {}
    void swap(NoIndex&) {}
  };
  // Both name indexes are arrays of slots (a hash, and an index that is -1
  // in an empty slot) probed in order from the hash, in a power of two of
  // slots that is never full, with the count of slots in use.
  template <class S>
  class SlotTable {
   public:
    void clear() {
      m_slots.clear();
      m_slots.shrink_to_fit();
      m_used = 0;
    }
    void swap(SlotTable& other) {
      m_slots.swap(other.m_slots);
      std::swap(m_used, other.m_used);
    }

   protected:
    // Files a slot of a name not in the table, first growing the table to
    // `slotsFor(used + 1)` slots when it has fewer.
    template <class SlotsFor>
    void Add(const S& slot, SlotsFor slotsFor) {
      if (slotsFor(m_used + 1) > m_slots.size()) Rehash(slotsFor(m_used + 1));
      Put(m_slots, slot);
      ++m_used;
    }
    void Rehash(size_t count) {
      std::vector<S> old;
      old.swap(m_slots);
      m_slots.assign(count, S{});
      for (const S& slot : old)
        if (slot.index >= 0) Put(m_slots, slot);
    }

    std::vector<S> m_slots;
    size_t m_used = 0;

   private:
    static void Put(std::vector<S>& table, const S& slot) {
      const size_t mask = table.size() - 1;
      size_t k = slot.hash & mask;
      while (table[k].index >= 0) k = (k + 1) & mask;
      table[k] = slot;
    }
  };
  struct NamedSlot {
    const wchar_t* name = nullptr;
    uint32_t size = 0;
    uint32_t hash = 0;
    int32_t index = -1;  // -1: empty
  };

  // Name -> index of the first entry with that name, in one array probed in
  // order from the name's hash. A slot views the entry's own name (which does
  // not change in such a table) and keeps its hash, so a lookup reads one
  // slot and the name it confirms, no entry, and the table grows without
  // reading any name. The hash and the comparison fold the letters as they
  // go, so a lookup makes no key.
  class FlatNameIndex : public SlotTable<NamedSlot> {
   public:
    void clear() {
      SlotTable<NamedSlot>::clear();
      m_shadowed = 0;
    }
    void swap(FlatNameIndex& other) {
      SlotTable<NamedSlot>::swap(other);
      std::swap(m_shadowed, other.m_shadowed);
    }
    void reserve(size_t count) {
      if (SlotsFor(count) > this->m_slots.size()) this->Rehash(SlotsFor(count));
    }
    // Enters the name unless an entry of the same name is there already
    // (which then shadows the one entered now).
    void Insert(std::wstring_view name, int32_t index) {
      const uint32_t hash = Hash(name);
      if (Find(name, hash) >= 0) {
        ++m_shadowed;
        return;
      }
      this->Add(NamedSlot{name.data(), uint32_t(name.size()), hash, index}, SlotsFor);
    }
    // Enters the name of an entry placed before entries entered already:
    // where one of them has the name, this one takes its slot and shadows
    // it; where an earlier entry has it, this one is shadowed.
    void InsertBefore(std::wstring_view name, int32_t index) {
      const uint32_t hash = Hash(name);
      if (auto* slot = const_cast<NamedSlot*>(SlotOf(name, hash))) {
        if (slot->index > index) *slot = NamedSlot{name.data(), uint32_t(name.size()), hash, index};
        ++m_shadowed;
        return;
      }
      this->Add(NamedSlot{name.data(), uint32_t(name.size()), hash, index}, SlotsFor);
    }
    int32_t Find(std::wstring_view name) const { return Find(name, Hash(name)); }
    int32_t FindHashed(std::wstring_view name, uint32_t hash) const { return Find(name, hash); }
    int32_t Find(std::wstring_view name, std::wstring_view& entryName) const {
      const NamedSlot* slot = SlotOf(name, Hash(name));
      if (!slot) return -1;
      entryName = std::wstring_view(slot->name, slot->size);
      return slot->index;
    }
    // Whether every entry entered has a name of its own.
    bool Distinct() const { return m_shadowed == 0; }

   private:
    // Entries entered under a name an earlier entry had.
    size_t m_shadowed = 0;
    static uint32_t Hash(std::wstring_view name) { return HashOf(name); }
    // A power of two that keeps the table at most three quarters full.
    static size_t SlotsFor(size_t count) {
      size_t n = 8;
      while (n - n / 4 < count) n *= 2;
      return n;
    }
    int32_t Find(std::wstring_view name, uint32_t hash) const {
      const NamedSlot* slot = SlotOf(name, hash);
      return slot ? slot->index : -1;
    }
    // The slot of the name, or null.
    const NamedSlot* SlotOf(std::wstring_view name, uint32_t hash) const {
      if (this->m_slots.empty()) return nullptr;
      const size_t mask = this->m_slots.size() - 1;
      for (size_t k = hash & mask;; k = (k + 1) & mask) {
        const NamedSlot& slot = this->m_slots[k];
        if (slot.index < 0) return nullptr;
        if (slot.hash == hash && bvtext::NameEqual()(std::wstring_view(slot.name, slot.size), name))
          return &slot;
      }
    }
  };
  using NameIndex = std::conditional_t<kIndexed, FlatNameIndex, NoIndex>;

  // Decided without reading T, which may still be incomplete where the
  // table's type is first named; whether entries have names is asked where
  // the index is made and read.
  static constexpr bool kCheckedIndex = !kIndexed && !kAlwaysOwned;
  static constexpr bool HasNames() {
    return requires(const T& t) { std::wstring_view(t.Name()); };
  }
  static constexpr size_t kScanLimit = 8;

  // Whether entries tell, by a stamp of their name (see BVE_Var), that the
  // name they carry is the one they carried when the stamp was read.
  static constexpr bool HasNameStamps() {
    return requires(const T& t) {
      { t.NameStampValue() } -> std::same_as<uint32_t>;
      { T::kUnknownNameStamp } -> std::convertible_to<uint32_t>;
    };
  }
  struct CheckedSlot {
    uint32_t hash = 0;
    int32_t index = -1;  // -1: empty
    // With entries of stamped names: the entry's stamp when it was entered,
    // and where the index keeps a copy of the name it was entered under
    // (offset << 8 | length), or kNoCopy.
    uint32_t stamp = 0;
    uint32_t copy = 0;
    // The entry as it was entered: only ever prefetched (Prefetch), never
    // read, for the entry may have been replaced or deleted since.
    const T* entered = nullptr;
  };
  static constexpr uint32_t kNoCopy = UINT32_MAX;

  // Index -> hash of the name the entry was entered under, probed in order
  // from the hash; the name itself is read from the entry, which may have
  // been renamed since (a slot whose entry's name no longer matches is passed
  // over). Not made while the table is short enough to scan.
  //
  // Where entries stamp their names, the index also keeps a copy of each
  // ASCII name it enters, folded, one byte a letter, with the entry's stamp:
  // a lookup compares the name with the copy and reads only the entry's
  // stamp (which lies with the fields a caller reads of a variable found),
  // not the entry's name, which lies in a block of its own. An entry whose
  // stamp has changed since, or a name that has no copy, is compared with
  // the entry's name as it is now, as without stamps.
  class CheckedNameIndex : public SlotTable<CheckedSlot> {
   public:
    void clear() {
      SlotTable<CheckedSlot>::clear();
      m_copies.clear();
      m_copies.shrink_to_fit();
    }
    // The first entry of `items` entered under the name's hash whose name
    // now is `name`, or -1.
    int32_t Find(const std::vector<Packet>& items, std::wstring_view name, uint32_t hash) const {
      const size_t mask = this->m_slots.size() - 1;
      for (size_t k = hash & mask;; k = (k + 1) & mask) {
        const CheckedSlot& slot = this->m_slots[k];
        if (slot.index < 0) return -1;
        if (slot.hash != hash) continue;
        const size_t i = size_t(slot.index);
        if (i >= items.size() || !items[i].ptr) continue;
        const T* entry = items[i].ptr;
        if constexpr (HasNameStamps()) {
          if (slot.copy != kNoCopy && CopyIs(slot.copy, name) && entry->NameStampValue() == slot.stamp)
            return slot.index;
        }
        if (SameFolded(entry->Name(), name)) return slot.index;
      }
    }
    // Brings in what lookups of a few names about to be made will read: the
    // slot each name hashes to, then the entry filed there and the index's
    // copy of its name. Lookups made in a row then wait for memory together,
    // not each in turn. Reads no entry; names past the first kPrefetchBatch
    // are left.
    size_t Prefetch(const std::vector<Packet>& items, const std::wstring_view* names, size_t count,
                    uint32_t* hashesOut) const {
      if (this->m_slots.empty()) return 0;
      const size_t n = std::min(count, kPrefetchBatch);
      const size_t mask = this->m_slots.size() - 1;
      uint32_t own[kPrefetchBatch];
      uint32_t* const hashes = hashesOut ? hashesOut : own;
      for (size_t j = 0; j < n; ++j) {
        hashes[j] = HashOf(names[j]);
        __builtin_prefetch(&this->m_slots[hashes[j] & mask]);
      }
      // The entry is the one entered under the slot unless replaced since
      // (a prefetch of a stale address reads nothing and faults on none).
      constexpr size_t kEntryBytes = std::min(sizeof(T), size_t(256));
      for (size_t j = 0; j < n; ++j) {
        const CheckedSlot& slot = this->m_slots[hashes[j] & mask];
        if (slot.index < 0 || slot.hash != hashes[j] || size_t(slot.index) >= items.size()) continue;
        __builtin_prefetch(&items[size_t(slot.index)]);
        if (slot.copy != kNoCopy) __builtin_prefetch(m_copies.data() + (slot.copy >> 8));
        const char* entry = reinterpret_cast<const char*>(slot.entered);
        for (size_t at = 0; at < kEntryBytes; at += 64) __builtin_prefetch(entry + at);
        __builtin_prefetch(entry + kEntryBytes - 1);
      }
      // The compiler takes a function of prefetches alone for one without
      // effects and drops its calls; this keeps them.
      asm volatile("");
      return n;
    }
    // Enters entry `index` of `items` unless an entry of the same name is
    // there already.
    void Insert(const std::vector<Packet>& items, int32_t index) {
      const T* entry = items[size_t(index)].ptr;
      const std::wstring_view name(entry->Name());
      const uint32_t hash = HashOf(name);
      if (!this->m_slots.empty() && Find(items, name, hash) >= 0) return;
      CheckedSlot slot{hash, index, 0, kNoCopy, entry};
      if constexpr (HasNameStamps()) {
        slot.stamp = entry->NameStampValue();
        if (slot.stamp != T::kUnknownNameStamp) slot.copy = Copy(name);
      }
      this->Add(slot, SlotsFor);
    }

   private:
    // A power of two that keeps the table at most half full: a lookup
    // mostly reads one slot.
    static size_t SlotsFor(size_t count) {
      size_t n = 16;
      while (n / 2 < count) n *= 2;
      return n;
    }
    // Keeps a folded copy of an ASCII name of up to 255 letters; where it
    // lies, or kNoCopy.
    uint32_t Copy(std::wstring_view name) {
      const size_t at = m_copies.size();
      if (name.size() > 0xFF || at + name.size() > (size_t(1) << 24)) return kNoCopy;
      for (const wchar_t c : name)
        if (c < 0 || c >= 0x80) return kNoCopy;
      for (const wchar_t c : name) m_copies.push_back(char(bvsys::AsciiLower(c)));
      return uint32_t(at << 8 | name.size());
    }
    // Whether `name`, folded, is the copy (the rule SameFolded compares by).
    bool CopyIs(uint32_t copy, std::wstring_view name) const {
      const size_t n = copy & 0xFF;
      if (n != name.size()) return false;
      const char* p = m_copies.data() + (copy >> 8);
      for (size_t i = 0; i < n; ++i)
        if (uint32_t(bvsys::AsciiLower(name[i])) != uint32_t(uint8_t(p[i]))) return false;
      return true;
    }

    std::vector<char> m_copies;
  };
  // The checked index lies on the heap, made by the first entry it files:
  // most tables of variables (a macro's parameters and locals, and a
  // frame's) are short enough to scan and never make one, so that they keep
  // a word for it rather than an empty index in every table.
  class CheckedIndexRef {
   public:
    explicit operator bool() const { return m_index != nullptr; }
    int32_t Find(const std::vector<Packet>& items, std::wstring_view name, uint32_t hash) const {
      return m_index->Find(items, name, hash);
    }
    size_t Prefetch(const std::vector<Packet>& items, const std::wstring_view* names, size_t count,
                    uint32_t* hashes) const {
      return m_index->Prefetch(items, names, count, hashes);
    }
    void Insert(const std::vector<Packet>& items, int32_t index) {
      if (!m_index) m_index = std::make_unique<CheckedNameIndex>();
      m_index->Insert(items, index);
    }
    void clear() { m_index.reset(); }
    void swap(CheckedIndexRef& other) { m_index.swap(other.m_index); }

   private:
    std::unique_ptr<CheckedNameIndex> m_index;
  };
  using CheckedIndex = std::conditional_t<kCheckedIndex, CheckedIndexRef, NoIndex>;

  // The hash both indexes file a name under.
  static uint32_t HashOf(std::wstring_view name) {
    const size_t h = bvtext::NameHash::Of(name);
    return uint32_t(h ^ (h >> 32));
  }
  // Whether two names are the same by the rule. A name is mostly looked up
  // as it is written: two characters at a time are compared as they are,
  // and only a pair that differs is folded.
  static bool SameFolded(std::wstring_view a, std::wstring_view b) {
    static_assert(sizeof(wchar_t) == 4);
    const size_t n = a.size();
    if (n != b.size()) return false;
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
      uint64_t wa, wb;
      std::memcpy(&wa, a.data() + i, 8);
      std::memcpy(&wb, b.data() + i, 8);
      if (wa != wb && (bvsys::AsciiLower(a[i]) != bvsys::AsciiLower(b[i]) ||
                       bvsys::AsciiLower(a[i + 1]) != bvsys::AsciiLower(b[i + 1])))
        return false;
    }
    return i == n || a[i] == b[i] || bvsys::AsciiLower(a[i]) == bvsys::AsciiLower(b[i]);
  }

  // Enters the entries from `first` on in the checked index, making it (over
  // every entry) once the table is past kScanLimit; an earlier entry of the
  // same name keeps its place.
  void CheckedFrom(size_t first) {
    if constexpr (kCheckedIndex && HasNames()) {
      if (!m_checked) {
        if (m_items.size() <= kScanLimit) return;
        first = 0;
      }
      for (size_t i = first; i < m_items.size(); ++i)
        if (m_items[i].ptr) m_checked.Insert(m_items, int32_t(i));
    }
  }

  // Enters the entries from `first` on in the index; an earlier entry of the
  // same name keeps its place.
  void IndexFrom(size_t first) {
    if constexpr (kIndexed) {
      for (size_t i = first; i < m_items.size(); ++i)
        if (m_items[i].ptr) m_byName.Insert(std::wstring_view(m_items[i].ptr->Name()), int32_t(i));
    }
  }

  // FindName by comparing every entry in turn.
  int32_t ScanName(std::wstring_view name) const;

  void CheckIndex(size_t i) const {
    if (i >= m_items.size()) throw std::invalid_argument("BVE_ObjPtrs index out of range");
  }
  void CopyFrom(const BVE_ObjPtrs& other) {
    m_items.reserve(other.m_items.size());
    for (auto& p : other.m_items) m_items.push_back({p.ptr ? p.ptr->Clone() : nullptr, true});
    IndexFrom(0);
    CheckedFrom(0);
  }

  std::vector<Packet> m_items;
  [[no_unique_address]] NameIndex m_byName;
  [[no_unique_address]] CheckedIndex m_checked;
  uint64_t m_version = 0;
};

// Case-insensitive comparison of wide names (ASCII and Latin letters).
bool BVE_NameEquals(const std::wstring& a, const std::wstring& b);

template <class T>
int32_t BVE_ObjPtrs<T>::FindName(std::wstring_view name) const {
  if constexpr (kIndexed) {
    return m_byName.Find(name);
  } else {
    if constexpr (kCheckedIndex) {
      if (m_checked) return FindHashedName(name, HashOf(name));
    }
    return ScanName(name);
  }
}

template <class T>
int32_t BVE_ObjPtrs<T>::FindHashedName(std::wstring_view name, uint32_t hash) const {
  if constexpr (kIndexed) {
    return m_byName.FindHashed(name, hash);
  } else {
    if constexpr (kCheckedIndex) {
      if (m_checked) {
        const int32_t i = m_checked.Find(m_items, name, hash);
        if (i >= 0) return i;
      }
    }
    return ScanName(name);
  }
}

template <class T>
int32_t BVE_ObjPtrs<T>::ScanName(std::wstring_view name) const {
  // Most entries differ in length or in the first letter: those two are
  // looked at before the names are compared letter by letter.
  const size_t length = name.size();
  const auto first = length ? bvsys::AsciiLower(name[0]) : 0;
  for (size_t i = 0; i < m_items.size(); ++i) {
    const T* entry = m_items[i].ptr;
    if (!entry) continue;
    const std::wstring_view entryName(entry->Name());
    if (entryName.size() != length || (length && bvsys::AsciiLower(entryName[0]) != first)) continue;
    if (bvtext::SameName(entryName, name)) return int32_t(i);
  }
  return -1;
}
