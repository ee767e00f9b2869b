/*
 * Files a component's events, APIs, macros, variables and resources by key, one map for each kind,
 * and settles who deletes a record that several maps hold. A record has one owner and a list of
 * sharers: Add makes this map's component the owner, SetAt and CopyFrom enter it as a sharer, and
 * Release either ends the sharing, passes ownership on or deletes. Lookups come in two forms,
 * those that see this map alone and the inherited ones, which follow the chain of definitions and
 * let the nearest map win.
 */
#include "components/model/membermap.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "archive/archive.h"
#include "base/text/namekeys.h"
#include "components/model/cmpnt.h"
#include "components/model/elementreader.h"
#include "components/model/foldedkey.h"
#include "expression/program/variable.h"
#include "flowchart/model/flowline.h"

namespace {

// Macros and variables both answer "object" here; LoadedElement gives them names of their own and
// falls back to this for the rest.
template <class Record>
const char* SectionElement() {
  if constexpr (std::is_same_v<Record, BvCmpntEv>)
    return "event";
  else if constexpr (std::is_same_v<Record, BvCmpntApi>)
    return "api";
  else if constexpr (std::is_same_v<Record, BvCmpntResource>)
    return "file";
  else
    return "object";
}

// The element of each record in the section a component's archive form
// has.
template <class Record>
const char* LoadedElement() {
  if constexpr (std::is_same_v<Record, BvCmpntVar>)
    return "variable";
  else if constexpr (std::is_same_v<Record, BvCmpntMacro>)
    return "macro";
  else
    return SectionElement<Record>();
}

// The name a record is filed by: its own text, or a copy of the name of
// the flowline or variable it holds (made in `copied` where needed).
template <class Record>
std::wstring_view NameOf(const Record& record, std::wstring& copied) {
  // The view may point into the record or into `copied`, so both must outlive its use. A record
  // without its variable or flowline gets an empty name.
  if constexpr (std::is_same_v<Record, BvCmpntApi> || std::is_same_v<Record, BvCmpntResource>) {
    return record.name;
  } else if constexpr (std::is_same_v<Record, BvCmpntVar>) {
    return record.variable ? record.variable->GetQualifiedName(copied) : std::wstring_view();
  } else {
    // The flowline's name is put into the room as it holds it, with no
    // text of its own made in between.
    copied.clear();
    if (record.flowline) record.flowline->GetNameText().AppendTo(copied);
    return copied;
  }
}

// The table's record of the key. A pointer key of a table of a few
// entries is compared along the table's list, which costs less than
// hashing it for the lookup and gives the same answer.
template <class Table>
typename Table::Value* FindHere(const Table& table, typename Table::KeyArg key) {
  if constexpr (!BvHashKeyTraits<typename Table::Key>::kText) {
    if (size_t(table.GetCount()) <= Table::kListUpTo) {
      for (auto* node : table)
        if (node->key == key) return node->GetValue();
      return nullptr;
    }
  }
  return table.Find(key);
}

}  // namespace

template <class Record, class Key>
BvCmpntMemberMap<Record, Key>::BvCmpntMemberMap(BvCmpnt* owner) : owner_(owner) {}

// Finds the map of the same record kind in another component, which lets the inherited lookups
// step from map to map. The static_assert stops a new record kind from compiling until it has a
// branch here.
template <class Record, class Key>
BvCmpntMemberMap<Record, Key>* BvCmpntMemberMap<Record, Key>::SameMapOf(BvCmpnt* component) {
  if constexpr (std::is_same_v<Record, BvCmpntEv>)
    return &component->Events();
  else if constexpr (std::is_same_v<Record, BvCmpntApi>)
    return &component->Apis();
  else if constexpr (std::is_same_v<Record, BvCmpntMacro>)
    return &component->Macros();
  else if constexpr (std::is_same_v<Record, BvCmpntVar>)
    return &component->Variables();
  else {
    static_assert(std::is_same_v<Record, BvCmpntResource>);
    return &component->Resources();
  }
}

template <class Record, class Key>
BvCmpntMemberMap<Record, Key>::~BvCmpntMemberMap() {
  Clear();
}

template <class Record, class Key>
void BvCmpntMemberMap<Record, Key>::ReleaseIfEmpty() {
  if (table_->IsEmpty()) table_.RemoveAll();
}

// Events are filed by the address of the event object, the other kinds by a text key made from the
// name. The key is taken when the record is filed, so the table does not notice a later change of
// the name.
template <class Record, class Key>
Key BvCmpntMemberMap<Record, Key>::MakeKey(const Record& record) {
  if constexpr (std::is_same_v<Record, BvCmpntEv>)
    return record.event;
  else if constexpr (std::is_same_v<Record, BvCmpntApi> || std::is_same_v<Record, BvCmpntResource>)
    return bvcmp::MemberKey(record.name);
  else
    return bvcmp::MemberKey(record.GetName());
}

// The owner is not entered among its own record's sharers. Release counts on this when it looks
// for an heir.
template <class Record, class Key>
void BvCmpntMemberMap<Record, Key>::Share(Record* record) {
  if (record && record->owner != owner_) record->sharers.Add(owner_);
}

template <class Record, class Key>
void BvCmpntMemberMap<Record, Key>::Unshare(Record* record) {
  if (record) record->sharers.Remove(owner_);
}

// Takes the entry out and settles the record's fate. With a record owned by A and shared by B and
// C, releasing it in B only strikes B from the sharers; releasing it in A instead makes the first
// sharer the owner, and the record lives on. It is deleted when the owner lets go and no sharer is
// left. The record is read first because the node is gone after FreeNode.
template <class Record, class Key>
void BvCmpntMemberMap<Record, Key>::Release(typename Table::Node* node) {
  Record* record = node->GetValue();
  table_.Fill().FreeNode(node, true);
  if (!record) return;
  if (record->owner != owner_) {
    Unshare(record);
    return;
  }
  // Still shared: the first sharer takes the record over as its own.
  record->sharers.Remove(owner_);
  if (BvCmpnt* heir = record->sharers.TakeFirst()) {
    record->owner = heir;
    return;
  }
  delete record;
}

// On true the map has taken the record over; on false, for a null record or a key already taken,
// the caller still has to dispose of it. The entry filed first therefore stays.
template <class Record, class Key>
bool BvCmpntMemberMap<Record, Key>::Add(Record* record) {
  if (!record) return false;
  // One lookup files the record or finds its key taken; a name's key is
  // folded on the stack.
  bool added = false;
  if constexpr (std::is_same_v<Key, std::wstring>) {
    // Room for a name copied out of its record, kept from one record to
    // the next.
    thread_local std::wstring copied;
    const bvcmp::FoldedKey key(NameOf(*record, copied));
    added = table_.Fill().AddHashed(key.Key(), key.Hash(), record);
  } else {
    added = table_.Fill().Add(MakeKey(*record), record);
  }
  if (!added) return false;
  record->owner = owner_;
  record->sharers.Remove(owner_);
  return true;
}

// Puts a record under the key whether or not the key is taken, and leaves its owner as it is,
// unlike Add. A record of another owner that is pushed out loses this component as a sharer.
template <class Record, class Key>
void BvCmpntMemberMap<Record, Key>::SetAt(KeyArg key, Record* record) {
  Table& table = table_.Fill();
  if (Record* previous = table.Find(key); previous && previous != record && previous->owner != owner_)
    Unshare(previous);
  table.SetAt(key, record);
  Share(record);
}

// Looks in this map alone, not in the definitions. An entry that holds a null record counts as not
// found.
template <class Record, class Key>
bool BvCmpntMemberMap<Record, Key>::Lookup(KeyArg key, Record*& record) const {
  record = table_->Find(key);
  return record != nullptr;
}

// Level 0 is this map, so at most kMaxLoadDepth + 1 maps are searched. That limit ends a ring of
// definitions, and a component that is its own definition stops at once.
template <class Record, class Key>
Record* BvCmpntMemberMap<Record, Key>::FindInherited(KeyArg key) const {
  const BvCmpntMemberMap* map = this;
  for (int level = 0; map && level <= bvcmp::kMaxLoadDepth; ++level) {
    BvCmpnt* definition = map->owner_ ? map->owner_->GetDefinition() : nullptr;
    if (Record* record = FindHere(*map->table_, key)) return record;
    if (!definition || definition == map->owner_) return nullptr;
    map = SameMapOf(definition);
  }
  return nullptr;
}

// Merges the chain into `target`, which only borrows the records: no sharer is entered. Besides
// the depth limit, a map already in the chain ends the walk, so a ring is visited once.
template <class Record, class Key>
void BvCmpntMemberMap<Record, Key>::CollectInherited(Table& target) const {
  BvCmpntManLock hold(owner_ ? owner_->Host() : nullptr);
  // The chain from the farthest definition to this map.
  std::vector<const BvCmpntMemberMap*> chain{this};
  for (BvCmpnt* d = owner_ ? owner_->GetDefinition() : nullptr;
       d && chain.size() <= static_cast<size_t>(bvcmp::kMaxLoadDepth) &&
       std::find(chain.begin(), chain.end(), SameMapOf(d)) == chain.end();
       d = d->GetDefinition())
    chain.push_back(SameMapOf(d));
  // The farthest map goes in first so that nearer ones overwrite it: with "a" and "b" in the
  // definition and "a" here, the result has this map's "a" and the definition's "b".
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (auto* node : (*it)->GetTable()) target.SetAt(node->key, node->GetValue());
}

// A key held at several levels counts once, so the counts cannot just be added: "a" here and "a",
// "b" in the definition give 2, not 3. CollectInherited takes the same lock again, so the lock
// must allow nesting on one thread.
template <class Record, class Key>
int BvCmpntMemberMap<Record, Key>::CountInherited() const {
  BvCmpntManLock hold(owner_ ? owner_->Host() : nullptr);
  if (!owner_ || !owner_->GetDefinition()) return GetCount();
  Table all;
  CollectInherited(all);
  return all.GetCount();
}

// Records from the source replace those under the same key here, whereas CopyFrom keeps what is
// already present.
template <class Record, class Key>
bool BvCmpntMemberMap<Record, Key>::AddAll(const Table& source) {
  for (auto* node : source) SetAt(node->key, node->GetValue());
  return true;
}

template <class Record, class Key>
Record* BvCmpntMemberMap<Record, Key>::First() const {
  const Table& table = GetTable();
  auto it = table.begin();
  return it == table.end() ? nullptr : (*it)->GetValue();
}

// An entry with a null record is reported as not found and stays in the table.
template <class Record, class Key>
bool BvCmpntMemberMap<Record, Key>::Remove(KeyArg key) {
  if (table_->IsEmpty()) return false;
  auto* node = table_.Fill().Lookup(key, false);
  if (!node || !node->GetValue()) return false;
  Release(node);
  ReleaseIfEmpty();
  return true;
}

// Hands the record out without deleting it. One that this component owns keeps its owner field and
// its sharers, while for a borrowed one just the sharing ends and it still belongs to its owner.
// The caller must look at the owner before deleting.
template <class Record, class Key>
Record* BvCmpntMemberMap<Record, Key>::Detach(KeyArg key) {
  if (table_->IsEmpty()) return nullptr;
  auto* node = table_.Fill().Lookup(key, false);
  if (!node) return nullptr;
  Record* record = node->GetValue();
  table_.Fill().FreeNode(node, true);
  if (record && record->owner != owner_) Unshare(record);
  ReleaseIfEmpty();
  return record;
}

// Leaves just the records this component owns; entries with a null record go as well.
template <class Record, class Key>
void BvCmpntMemberMap<Record, Key>::DropForeign() {
  if (table_->IsEmpty()) return;
  Table& table = table_.Fill();
  for (auto it = table.begin(); it != table.end();) {
    auto* node = *it;
    // Step on before the node is freed, as the iterator stands on it.
    ++it;
    Record* record = node->GetValue();
    if (record && record->owner == owner_) continue;
    Unshare(record);
    table.FreeNode(node, true);
  }
  ReleaseIfEmpty();
}

// Goes through Release entry by entry, so records that other components share pass to an heir
// instead of being deleted with the table.
template <class Record, class Key>
void BvCmpntMemberMap<Record, Key>::DeleteAll() {
  if (table_->IsEmpty()) return;
  Table& table = table_.Fill();
  for (auto it = table.begin(); it != table.end();) {
    auto* node = *it;
    ++it;
    Release(node);
  }
  table_.RemoveAll();
}

template <class Record, class Key>
void BvCmpntMemberMap<Record, Key>::LoadSection(CBvArchive& archive, const char* element,
                                                bvcmp::SharedTableRoom* room) {
  if (bvcmp::RefuseStore(archive)) return;
  const auto read = [&] {
    std::unique_ptr<Record> record;
    if constexpr (bvcmp::kRecordTakesRoom<Record>)
      record.reset(bvcmp::NewMemberRecord<Record>(room));
    else
      record = std::make_unique<Record>();
    if constexpr (std::is_same_v<Record, BvCmpntResource>)
      record->Serialize(archive, false);
    else
      record->Serialize(archive);
    // The pointer is let go only once the map has the record. A second block with the same key is
    // refused by Add, and its record is deleted at the end of this call.
    if (Add(record.get())) record.release();
  };
  // The element name a component's section uses is kept, and remembers
  // the element name it found last.
  static const XmlNarrowName kUsual(LoadedElement<Record>());
  if (element && kUsual.Utf8() == element)
    bvcmp::ForEachChildBlock(archive, kUsual, read);
  else
    bvcmp::ForEachChildBlock(archive, element, read);
}

// For macros and variables this passes "object", which differs from the usual name in LoadSection
// and so takes its second branch; events, APIs and resources take the first.
template <class Record, class Key>
void BvCmpntMemberMap<Record, Key>::SerializeSection(CBvArchive& archive) {
  LoadSection(archive, SectionElement<Record>());
}

// Shares the source's records instead of duplicating them, and skips keys already present: with
// "a" here and "a", "b" in the source, only "b" is added. A record the source itself borrows keeps
// its real owner.
template <class Record, class Key>
void BvCmpntMemberMap<Record, Key>::CopyFrom(const BvCmpntMemberMap& source) {
  if (&source == this) return;
  BvCmpntManLock hold(owner_ ? owner_->Host() : nullptr);
  for (auto* node : source.GetTable()) {
    if (Contains(node->key)) continue;
    Record* record = node->GetValue();
    table_.Fill().SetAt(node->key, record);
    Share(record);
  }
}

template void bvcmp::DestroyMemberRecord(BvCmpntApi* record) noexcept;
template void bvcmp::DestroyMemberRecord(BvCmpntVar* record) noexcept;
template void bvcmp::DestroyMemberRecord(BvCmpntMacro* record) noexcept;

// The member bodies are in this source file, so a new record kind needs its own line here or its
// users will not link.
template class BvCmpntMemberMap<BvCmpntEv, const BvEventObject*>;
template class BvCmpntMemberMap<BvCmpntApi, std::wstring>;
template class BvCmpntMemberMap<BvCmpntMacro, std::wstring>;
template class BvCmpntMemberMap<BvCmpntVar, std::wstring>;
template class BvCmpntMemberMap<BvCmpntResource, std::wstring>;
