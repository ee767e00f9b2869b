// The property definitions that every component of one kind is made with
// (a primitive's folder with its shape, colour and text properties): one
// table per kind, which the components of that kind refer to while their
// definitions stay as the kind made them. Each component keeps only its
// values; the first change to one of its definitions (a user's property
// added, a flag set through the API) gives it copies of its own.
//
// A kind's tables live as long as the program. Besides the table the kind
// is made with, a kind keeps the few tables that differ from it only in
// which properties are hidden (a shape hides the properties its code does
// not use), so that components showing the same properties share one of
// them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/containers/bvhashmap.h"
#include "components/model/membermap.h"
#include "components/model/members.h"

namespace bvcmp {

class KindProperties {
 public:
  using Map = BvHashMap<std::wstring, BvCmpntProperty, BvHashBorrowed<BvCmpntProperty>>;
  // A property's key (upper-cased target), the key's hash and the value a
  // new component stores for it, in the order the kind added them.
  struct Default {
    std::wstring key;
    uint32_t hash = 0;
    std::string value;
  };
  // The most tables a kind keeps; a component whose definitions would need
  // another one takes copies of its own.
  static constexpr size_t kMostTables = 32;

  KindProperties(const KindProperties&) = delete;
  KindProperties& operator=(const KindProperties&) = delete;
  ~KindProperties();

  // The folder above the kind's definitions, as a component's property
  // root is.
  const BvCmpntProperty& Root() const { return root_; }
  // The definitions by key (the properties, not the folders).
  const Map& Definitions() const { return map_; }
  const std::vector<Default>& Defaults() const { return defaults_; }
  // The place of the key among the defaults, or -1: a component sharing
  // the table keeps its values in that order.
  int SlotOf(std::wstring_view key, uint32_t hash) const {
    const uint32_t* slot = slots_.FindHashed(key, hash);
    return slot ? static_cast<int>(*slot) : -1;
  }

  // A table of copies of the definitions below `root`, a component's own
  // tree whose every node is filed under its key in `filed` (folders by
  // their ids), for the components copied from it to share while their
  // definitions stay as copied: the copies are marked copied and have no
  // owner, and the table's defaults are its keys in tree order with empty
  // values. Null when a node is not filed so. Unlike a kind's, such a table
  // (with the tables of its family) lives while it is held.
  static const KindProperties* Snapshot(const BvCmpntProperty& root, const Map& filed);
  // Holds and lets go of the table's family; a kind's family lasts anyway.
  void Hold() const;
  void Release() const;

  // The kind's table that is this one with the definition under `key`
  // hidden or shown as asked: this one when it is so already, null when
  // there is no such definition or the kind keeps kMostTables already.
  const KindProperties* WithHidden(std::wstring_view key, bool hidden) const;

  // Made once per kind: folders and properties in the order the property
  // pane lists them.
  class Builder {
   public:
    Builder();
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    // A folder below the root; not stored with a project.
    BvCmpntProperty* AddFolder(const BvCompactText& name);
    // A copy of `templ` below `folder`, not stored, with its value `value`
    // (the type's default when null); false when the target is empty or
    // taken.
    bool Add(BvCmpntProperty* folder, const BvCmpntProperty& templ, const char* value);
    // The finished table, kept for the program's life.
    const KindProperties* Finish();

   private:
    std::unique_ptr<KindProperties> table_;
  };

 private:
  struct Family;
  KindProperties() = default;
  // The hidden flags of the nodes in tree order.
  std::vector<uint8_t> HiddenPattern() const;
  // A table with the same definitions, hidden as `pattern` says.
  std::unique_ptr<KindProperties> CopyWithPattern(const std::vector<uint8_t>& pattern) const;
  void FileDefinition(BvCmpntProperty* node);
  // Files the last default under its key in slots_.
  void FileSlot();

  BvCmpntProperty::IdRoom rootId_{};
  BvCmpntProperty root_{rootId_};
  Map map_;
  std::vector<Default> defaults_;
  BvHashMap<std::wstring, uint32_t, BvHashInline<uint32_t>> slots_;
  Family* family_ = nullptr;
};

// One hold of a table (see KindProperties::Hold), as a pointer.
class TableRef {
 public:
  TableRef() = default;
  TableRef(const TableRef&) = delete;
  TableRef& operator=(const TableRef&) = delete;
  TableRef(TableRef&& other) noexcept : table_(std::exchange(other.table_, nullptr)) {}
  TableRef& operator=(TableRef&& other) noexcept {
    if (this != &other) {
      if (table_) table_->Release();
      table_ = std::exchange(other.table_, nullptr);
    }
    return *this;
  }
  ~TableRef() {
    if (table_) table_->Release();
  }
  // Holds `table` (may be null) and lets go of the one held before.
  void reset(const KindProperties* table = nullptr) {
    if (table == table_) return;
    if (table) table->Hold();
    if (table_) table_->Release();
    table_ = table;
  }
  const KindProperties* get() const { return table_; }
  const KindProperties* operator->() const { return table_; }
  explicit operator bool() const { return table_ != nullptr; }

 private:
  const KindProperties* table_ = nullptr;
};

// The values of a component whose definitions are a table's: one for each
// of the table's defaults, in their order, in one block. Making, dropping
// and replacing them counts as a change of the component's held maps, so
// that value lookups kept by address are not used again.
class TableValues {
 public:
  TableValues() = default;
  TableValues(const TableValues&) = delete;
  TableValues& operator=(const TableValues&) = delete;
  ~TableValues() { reset(); }
  // Values for `count` defaults, each with empty data.
  void Make(size_t count) {
    reset();
    if (count == 0) return;
    heldMapChanges.fetch_add(1, std::memory_order_release);
    values_ = std::make_unique<BvCmpntValue[]>(count);
    count_ = count;
  }
  void reset() {
    if (!values_) return;
    heldMapChanges.fetch_add(1, std::memory_order_release);
    values_.reset();
    count_ = 0;
  }
  size_t size() const { return count_; }
  BvCmpntValue* begin() const { return values_.get(); }
  BvCmpntValue* end() const { return values_.get() + count_; }
  BvCmpntValue& operator[](size_t i) const { return values_[i]; }
  explicit operator bool() const { return values_ != nullptr; }

 private:
  std::unique_ptr<BvCmpntValue[]> values_;
  size_t count_ = 0;
};

}  // namespace bvcmp
