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

  BvCmpntProperty::IdRoom rootId_{};
  BvCmpntProperty root_{rootId_};
  Map map_;
  std::vector<Default> defaults_;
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

}  // namespace bvcmp
