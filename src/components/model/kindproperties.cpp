/*
 * Builds property tables and hands them out as const pointers for components to share. A Builder
 * fills a kind's first table and Finish puts it in a new family; Snapshot does the same for a
 * component's own tree, but counts the holds on that family. WithHidden then finds or adds sibling
 * tables in the family that differ in hidden flags. The family owns its tables, so a pointer stays
 * good as long as the family does.
 */
#include "components/model/kindproperties.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace bvcmp {

// The tables of one kind: the one it was made with first, then the ones
// that differ in their hidden flags. Never freed: components anywhere in
// the program may refer to them.
struct KindProperties::Family {
  // Null for a kind's family, which lasts; else the holds of a snapshot's.
  std::unique_ptr<std::atomic<size_t>> holds;
  // Guards both lists while WithHidden searches and extends them; Finish and Snapshot fill them
  // before the table is given out, so they need no lock.
  std::mutex lock;
  std::vector<std::unique_ptr<KindProperties>> tables;
  // Entry i holds the hidden flags of tables[i], so the two lists must grow together.
  std::vector<std::vector<uint8_t>> patterns;
};

// The tree owns the nodes and map_ only borrows them, so they are freed through the tree alone.
KindProperties::~KindProperties() { DeletePropertySubtree(&root_); }

// Folders have their entry too: a folder followed by three properties, the second hidden, gives 0,
// 0, 1, 0. Patterns can be compared by position because the tables of a family have the same tree.
std::vector<uint8_t> KindProperties::HiddenPattern() const {
  std::vector<uint8_t> pattern;
  for (const BvCmpntProperty* node = root_.firstChild; node; node = node->NextInTree(&root_))
    pattern.push_back(node->hidden);
  return pattern;
}

// Must follow each push to defaults_, as it files the last entry only: the third default gets slot
// 2.
void KindProperties::FileSlot() {
  const Default& last = defaults_.back();
  slots_.AddHashed(last.key, last.hash, static_cast<uint32_t>(defaults_.size() - 1));
}

void KindProperties::FileDefinition(BvCmpntProperty* node) {
  const std::wstring key = MemberKey(node->target);
  map_.SetAt(key, node);
}

std::unique_ptr<KindProperties> KindProperties::CopyWithPattern(const std::vector<uint8_t>& pattern) const {
  std::unique_ptr<KindProperties> copy(new KindProperties());
  CopyPropertySubtree(&root_, &copy->root_);
  size_t at = 0;
  // The copies side by side with the originals: a copy is filed where its
  // original is.
  const BvCmpntProperty* from = root_.firstChild;
  for (BvCmpntProperty* node = copy->root_.firstChild; node && from;
       node = node->NextInTree(&copy->root_), from = from->NextInTree(&root_)) {
    node->hidden = at < pattern.size() ? pattern[at] : node->hidden;
    ++at;
    node->owner = nullptr;
    if (from->isProperty && map_.Find(MemberKey(from->target)) == from) copy->FileDefinition(node);
  }
  // The same order gives each key the same slot, so values kept by slot still fit when a component
  // moves to a sibling table.
  for (const Default& entry : defaults_) {
    copy->defaults_.push_back(entry);
    copy->FileSlot();
  }
  copy->family_ = family_;
  return copy;
}

const KindProperties* KindProperties::WithHidden(std::wstring_view key, bool hidden) const {
  const BvCmpntProperty* definition = map_.Find(key);
  if (!definition) return nullptr;
  if ((definition->hidden != 0) == hidden) return this;
  std::vector<uint8_t> wanted;
  size_t at = 0;
  for (const BvCmpntProperty* node = root_.firstChild; node; node = node->NextInTree(&root_), ++at)
    wanted.push_back(node == definition ? (hidden ? 1 : 0) : node->hidden);
  // Held from the search to the insertion, so that two threads asking for the same pattern cannot
  // both add a table. The first table's pattern is in the list as well, so undoing a change leads
  // back to it.
  std::lock_guard<std::mutex> hold(family_->lock);
  for (size_t i = 0; i < family_->patterns.size(); ++i)
    if (family_->patterns[i] == wanted) return family_->tables[i].get();
  if (family_->tables.size() >= kMostTables) return nullptr;
  // Growth of the list moves the owning pointers, not the tables, so tables handed out earlier
  // keep their addresses.
  family_->tables.push_back(CopyWithPattern(wanted));
  family_->patterns.push_back(std::move(wanted));
  return family_->tables.back().get();
}

void KindProperties::Hold() const {
  if (family_->holds) family_->holds->fetch_add(1, std::memory_order_relaxed);
}

void KindProperties::Release() const {
  // Deleting the family deletes this table: nothing of it is read after.
  Family* family = family_;
  // With two holds, the first release sees 2 and the second sees 1 and deletes. The
  // acquire-release order makes what other holders did with the tables finish before the deletion.
  if (family->holds && family->holds->fetch_sub(1, std::memory_order_acq_rel) == 1) delete family;
}

const KindProperties* KindProperties::Snapshot(const BvCmpntProperty& root, const Map& filed) {
  std::unique_ptr<KindProperties> table(new KindProperties());
  CopyPropertySubtree(&root, &table->root_);
  const BvCmpntProperty* from = root.firstChild;
  // Runs on while either tree has a node, so that trees of different length fail the test below
  // instead of being cut short.
  for (BvCmpntProperty* node = table->root_.firstChild; node || from;
       node = node->NextInTree(&table->root_), from = from->NextInTree(&root)) {
    if (!node || !from || std::wstring_view(node->target) != std::wstring_view(from->target)) return nullptr;
    Default made;
    made.key = MemberKey(from->target);
    made.hash = BvHashText(made.key);
    if (filed.FindHashed(made.key, made.hash) != from) return nullptr;
    node->owner = nullptr;
    node->copied = 1;
    if (!table->map_.AddHashed(made.key, made.hash, node)) return nullptr;
    table->defaults_.push_back(std::move(made));
    table->FileSlot();
  }
  // Each node was found under its key, so equal counts mean that `filed` holds nothing outside
  // this tree.
  if (table->map_.GetCount() != filed.GetCount()) return nullptr;
  auto* family = new Family();
  // Starts at zero: the caller must take a hold, and the release of the last one frees the family.
  family->holds = std::make_unique<std::atomic<size_t>>(0);
  table->family_ = family;
  family->patterns.push_back(table->HiddenPattern());
  family->tables.push_back(std::move(table));
  return family->tables.back().get();
}

KindProperties::Builder::Builder() : table_(new KindProperties()) {}

KindProperties::Builder::~Builder() = default;

BvCmpntProperty* KindProperties::Builder::AddFolder(const BvCompactText& name) {
  auto* folder = new BvCmpntProperty;
  folder->notStored = 1;
  folder->name = name;
  table_->root_.AppendChild(folder);
  return folder;
}

bool KindProperties::Builder::Add(BvCmpntProperty* folder, const BvCmpntProperty& templ, const char* value) {
  const std::wstring key = MemberKey(templ.target);
  // Refused before anything is cloned, so a failed Add leaves the table as it was.
  if (key.empty() || table_->map_.Contains(key)) return false;
  BvCmpntProperty* definition = templ.Clone();
  definition->owner = nullptr;
  definition->notStored = 1;
  definition->copied = 0;
  definition->hexview = 0;
  (folder ? folder : &table_->root_)->AppendChild(definition);
  table_->map_.SetAt(key, definition);
  Default made;
  made.hash = BvHashText(key);
  made.key = key;
  made.value = value ? std::string(value) : BvCmpntProperty::DefaultValueText(definition->typeId);
  table_->defaults_.push_back(std::move(made));
  table_->FileSlot();
  return true;
}

// Moves the table out, so the builder cannot add anything afterwards. The flags are recorded here,
// before the move, and holds stays null, which makes Release leave the family alone.
const KindProperties* KindProperties::Builder::Finish() {
  auto* family = new Family();
  table_->family_ = family;
  family->patterns.push_back(table_->HiddenPattern());
  family->tables.push_back(std::move(table_));
  return family->tables.back().get();
}

}  // namespace bvcmp
