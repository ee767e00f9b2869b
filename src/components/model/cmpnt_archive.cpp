// The archive form of a component (instance attributes, definition
// sections, children) and the member operations that loading needs.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "base/text/namekeys.h"
#include "base/text/names.h"
#include "components/events/events.h"
#include "components/model/cmpnt.h"
#include "components/model/elementreader.h"
#include "components/model/foldedkey.h"
#include "components/model/placementreader.h"
#include "components/model/treewalk.h"
#include "flowchart/checks/usagesink.h"
#include "flowchart/model/flowline.h"

namespace {

// Nesting of components being read on this thread.
thread_local int t_componentDepth = 0;

struct DepthScope {
  DepthScope() { ++t_componentDepth; }
  ~DepthScope() { --t_componentDepth; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
  bool TooDeep() const { return t_componentDepth > bvcmp::kMaxLoadDepth; }
};

// The name of a child component's element.
const XmlNarrowName& ComponentBlock() {
  static const XmlNarrowName name("component");
  return name;
}

// The child component element that loading would read next.
XMLTokenNode* PendingChild(CBvArchive& archive) {
  const XMLTokenNode* current = archive.GetCurrentElement();
  return current ? FindXmlChild(current, ComponentBlock()) : nullptr;
}

// Links a child that was just read as last child, through the host when
// there is one (which tells the subtree and its ancestors).
void LinkLoadedChild(BvCmpnt* parent, BvCmpnt* child) {
  if (bvcmp::TreeHost* host = parent->Host()) {
    host->LinkChild(parent, child, nullptr);
    return;
  }
  child->links.LinkAfter(parent, nullptr);
  for (BvCmpnt* n = child; n; n = bvcmp::NextBelow(n, child)) n->OnLinked(child);
  for (BvCmpnt* p = parent; p; p = p->Parent()) p->OnDescendantLinked(child);
}

}  // namespace

void BvCmpnt::SerializeInstance(CBvArchive& archive, bool withoutChildren, bool withoutScadaVisible) {
  if (bvcmp::RefuseStore(archive)) return;
  DepthScope depth;
  if (depth.TooDeep()) {
    archive.ThrowIfStrict("Components are nested too deeply");
    return;
  }
  // The placement is read with the component's own attributes, from
  // kPlacement on.
  enum { kCodename, kVisible, kScadaVisible, kInteractive, kSolid, kLayer, kPosLock, kMacros, kVariables, kHeadCode,
         kPlacement };
  static constexpr bvcmp::AttrEntry kOwn[] = {
      {"codename"},         {"visible", L"1"},   {"scadavisible", L"1"},         {"interactive", L"1"},
      {"solid", L"1"},      {"layer", L"0"},     {"poslock", L"0"},              {"macronames", L"$(defmacro)"},
      {"varnames", L"$(defvar)"}, {"headcode", L""},
  };
  static_assert(std::size(kOwn) == kPlacement);
  static constexpr bvcmp::AttrTable<kPlacement + bvcmp::kPlacementAttributeCount> kAttributes(
      {}, bvcmp::WithPlacement(kOwn));
  bvcmp::ElementReader attributes(archive, kAttributes);
  attributes.Utf8(kCodename, name_);
  bvcmp::LoadPlacement(localPosition_, attributes, kPlacement);
  visible_ = attributes.Bool(kVisible);
  if (!withoutScadaVisible) scadaVisible_ = attributes.Bool(kScadaVisible);
  interactive_ = attributes.Bool(kInteractive);
  solid_ = attributes.Bool(kSolid);
  layer_ = attributes.Int(kLayer);
  posLock_ = attributes.Unsigned(kPosLock);
  macroPattern_.Assign(attributes.Read(kMacros).Text());
  variablePattern_.Assign(attributes.Read(kVariables).Text());
  {
    std::string headCode;
    attributes.Utf8(kHeadCode, headCode);
    SetHeadCode(std::move(headCode));
  }
  stateFlags_ = GetDefaultFlags();
  SerializeDefinition(archive, true, withoutScadaVisible);
  bvcmp::NoteGeometryChange();
  if (!withoutChildren) {
    while (XMLTokenNode* pending = PendingChild(archive)) {
      std::unique_ptr<CBvArchiveObj> object(archive.LoadChildObject(pending, ComponentBlock(), "component"));
      if (auto* child = bvcmp::LoadedAs<BvCmpnt>(object.get())) {
        object.release();
        LinkLoadedChild(this, child);
      } else if (PendingChild(archive) == pending) {
        break;  // nothing consumed
      }
    }
  }
  runtimeStale_ = 1;
}

void BvCmpnt::SerializeDefinition(CBvArchive& archive, bool withMacros, bool /*withInherited*/) {
  if (bvcmp::RefuseStore(archive)) return;
  // The sections' names, kept: each remembers the element name it found
  // last, which the next component's section has too.
  static const XmlNarrowName kResources("resources"), kProperties("properties"), kProperty("property"),
      kValues("values"), kValue("value"), kEvents("events"), kApis("apis"), kVariables("variables"),
      kMacros("macros"), kMacro("macro");
  if (XMLTokenNode* resources = bvcmp::FindChildElement(archive, kResources)) {
    bvcmp::ChildBlock block(archive, resources);
    resources_.Clear();
    resources_.LoadSection(archive, "file");
  }
  {
    bvcmp::ChildBlock block(archive, kProperties);
    if (block.IsOpen()) {
      bvcmp::ForEachChildBlock(archive, kProperty,
                               [&] {
                                 OwnPropertyDefinitions();
                                 OwnRoot().AppendChild(BvCmpntProperty::ReadNew(archive));
                               });
    }
    // Every node of the tree gets its value: empty, or the definition's
    // stored value of a property. A node whose target is taken goes.
    // One hold of the tree lock files every node.
    BvCmpntManLock hold(host_);
    PreparePropertyInsertsHeld();
    const BvCmpntProperty* propertyRoot = ownRoot_ ? &ownRoot_->root : nullptr;
    for (BvCmpntProperty* node = propertyRoot ? propertyRoot->firstChild : nullptr; node;) {
      if (node->notStored) {
        node = node->NextInTree(propertyRoot);
        continue;
      }
      std::string value;
      if (node->isProperty && definition_ && definition_ != this)
        value = definition_->GetStoredValueText(Utf16ToUtf8(node->target));
      if (InsertPropertyHeld(node, value)) {
        node = node->NextInTree(propertyRoot);
        continue;
      }
      BvCmpntProperty* after = node->NextInTree(propertyRoot, false);
      DeletePropertySubtree(node);
      delete node;
      node = after;
    }
  }
  {
    bvcmp::ChildBlock block(archive, kValues);
    if (block.IsOpen()) {
      // The target of each value not held as ASCII, read into room kept
      // from one value to the next (and from one component to the next).
      thread_local std::wstring target;
      bvcmp::ForEachChildBlock(archive, kValue, [&] {
        enum { kTarget, kData };
        static constexpr bvcmp::AttrTable kAttributes({{"target"}, {"data"}});
        bvcmp::ElementReader attributes(archive, kAttributes);
        // An ASCII target (nearly all are) is looked up as the element
        // holds it; its wide text is made only for the ancestors below.
        const bvcmp::TextPart held = attributes.PeekAscii(kTarget);
        BvCmpntValue* value = nullptr;
        if (held.isAscii) {
          value = FindPropertyValueAscii(held.ascii);
        } else {
          attributes.Text(kTarget, target);
          value = FindPropertyValue(target);
        }
        if (!value) return;
        attributes.Utf8(kData, value->data);
        // Told as a change, and offered to the enclosing components. No
        // redraw is asked for here: this component's event bindings are not
        // read yet, and a subtree redraw of an enclosing component would
        // hold back (throttle) the one redraw of the whole panel that the
        // manager posts once everything is loaded.
        NotifyPropertyChanged();
        // This component already holds the value; what the setter adds is
        // telling the ancestors and the children named by "::" heads. A
        // component being read that has neither (the usual case: it is
        // linked once it is read, and its children come after its values)
        // has no one to tell.
        if (Parent() || FirstChild()) {
          if (held.isAscii) target.assign(held.ascii.begin(), held.ascii.end());
          SetPropertyTextA(target, bvcmp::kAttrProperty, std::string(value->data), false);
        }
      });
    }
  }
  {
    bvcmp::ChildBlock block(archive, kEvents);
    if (block.IsOpen()) events_.LoadSection(archive, "event");
  }
  // The tables of the API entries, variables and macros about to be read
  // are made in one block, with room behind them for the records.
  //
  // In the usual order the API entries come first of what is left, each
  // other section right after the one before it: then each is the first of
  // its name, as a search would find it, without passing over the others.
  XMLTokenNode* apis = bvcmp::FindChildElement(archive, kApis);
  XMLTokenNode* next = apis && archive.GetCurrentElement()->FirstChild() == apis ? apis->NextSibling() : nullptr;
  XMLTokenNode* variables =
      next && kVariables.MatchesNameOf(*next) ? next : bvcmp::FindChildElement(archive, kVariables);
  next = next && next == variables ? variables->NextSibling() : nullptr;
  XMLTokenNode* macros = nullptr;
  if (withMacros) macros = next && kMacros.MatchesNameOf(*next) ? next : bvcmp::FindChildElement(archive, kMacros);
  const bool tableFor[] = {apis && apis->FirstChild() && !apis_.HasTable(),
                           variables && variables->FirstChild() && !variables_.HasTable(),
                           macros && macros->FirstChild() && !macros_.HasTable()};
  const size_t tables = std::count(std::begin(tableFor), std::end(tableFor), true);
  // The records are made behind the tables, as many as there is room for
  // while the block stays small; the load holds the room while it reads
  // them.
  struct RoomHold {
    bvcmp::SharedTableRoom* room = nullptr;
    ~RoomHold() {
      if (room) room->Release();
    }
  } hold;
  if (tables > 0) {
    using bvcmp::SharedTableRoom;
    static_assert(BvCmpntApiMap::kTableBytes == BvCmpntVarMap::kTableBytes &&
                  BvCmpntApiMap::kTableBytes == BvCmpntMacroMap::kTableBytes);
    static_assert(std::size(tableFor) <= SharedTableRoom::kMostSlots);
    const size_t tablesEnd = SharedTableRoom::TablesEnd(tables, BvCmpntApiMap::kTableBytes);
    const size_t budget = tablesEnd < SharedTableRoom::kSmallBlock ? SharedTableRoom::kSmallBlock - tablesEnd : 0;
    size_t records = 0;
    const auto count = [&](const XMLTokenNode* section, size_t bytes) {
      for (const XMLTokenNode* n = section ? section->FirstChild() : nullptr; n && records < budget;
           n = n->NextSibling())
        if (!n->IsText()) records += SharedTableRoom::Stride(bytes);
    };
    count(apis, sizeof(BvCmpntApi));
    count(variables, sizeof(BvCmpntVar));
    count(macros, sizeof(BvCmpntMacro));
    SharedTableRoom* room = SharedTableRoom::Make(tables, BvCmpntApiMap::kTableBytes, std::min(records, budget));
    room->Hold();
    hold.room = room;
    size_t slot = 0;
    if (tableFor[0] && !apis_.MakeTableIn(*room, slot++)) room->Release();
    if (tableFor[1] && !variables_.MakeTableIn(*room, slot++)) room->Release();
    if (tableFor[2] && !macros_.MakeTableIn(*room, slot++)) room->Release();
  }
  {
    bvcmp::ChildBlock block(archive, kApis, apis);
    if (block.IsOpen()) apis_.LoadSection(archive, "api", hold.room);
  }
  {
    bvcmp::ChildBlock block(archive, kVariables, variables);
    if (block.IsOpen()) variables_.LoadSection(archive, "variable", hold.room);
  }
  if (macros) {
    bvcmp::ChildBlock block(archive, macros);
    bvcmp::ForEachChildBlock(archive, kMacro, [&] {
      std::unique_ptr<BvCmpntMacro> macro(bvcmp::NewMemberRecord<BvCmpntMacro>(hold.room));
      macro->Serialize(archive);
      if (AddMacro(macro.get())) macro.release();
    });
  }
  // A table made for records none of which was filed goes.
  if (tables > 0) {
    apis_.LetGoIfEmpty();
    variables_.LetGoIfEmpty();
    macros_.LetGoIfEmpty();
  }
  runtimeStale_ = 1;
}

// ---------------------------------------------------------------------------
// Members.

// The lookups fold the name into a key on the stack (the key MemberKey
// makes), so that a lookup allocates nothing.

BvCmpntMacro* BvCmpnt::FindMacro(std::wstring_view name) const {
  // The key MacroKey makes: trailing parentheses go.
  const bvtext::NameKeyBuffer folded(name);
  std::wstring_view key = folded.Key();
  while (!key.empty() && (key.back() == L'(' || key.back() == L')')) key.remove_suffix(1);
  return macros_.FindInherited(key);
}

BvCmpntApi* BvCmpnt::FindApi(std::wstring_view name) const {
  return apis_.FindInherited(bvtext::NameKeyBuffer(name).Key());
}

BvCmpntVar* BvCmpnt::FindVariable(std::wstring_view name) const {
  return variables_.FindInherited(bvtext::NameKeyBuffer(name).Key());
}

bool BvCmpnt::AddMacro(BvCmpntMacro* macro) {
  if (!macro || !macro->flowline) return false;
  BvCmpntManLock hold(host_);
  const BvCmpntMacro* first = macros_.First();
  if (!macros_.Add(macro)) return false;
  if (first && first->flowline) macro->flowline->LinkBefore(first->flowline);
  return true;
}

BvCmpntMacro* BvCmpnt::AddMacroForFlowline(PMFlowline* flowline) {
  auto macro = std::make_unique<BvCmpntMacro>();
  macro->AdoptFlowline(flowline);
  BvCmpntManLock hold(host_);
  if (!AddMacro(macro.get())) return nullptr;
  return macro.release();
}

BvCmpntApi* BvCmpnt::SetApi(const std::wstring& name, uint32_t type, const std::wstring& alt) {
  BvCmpntManLock hold(host_);
  const std::wstring key = bvcmp::MemberKey(name);
  BvCmpntApi* api = nullptr;
  if (!apis_.Lookup(key, api) || api->owner != this) {
    auto fresh = std::make_unique<BvCmpntApi>();
    fresh->name = name;
    if (api) apis_.Detach(key);
    apis_.Add(fresh.get());
    api = fresh.release();
  }
  api->type = type;
  api->alt = alt;
  return api;
}

uint32_t BvCmpnt::GetFeatureFlags() const {
  uint32_t flags = 0;
  BvCmpntApiMap::Table apiNames;
  bvflow::VarUsageSink usage;
  int hops = 0;
  for (const BvCmpnt* c = this; c && hops <= bvcmp::kMaxLoadDepth; c = c->GetExposedComponent(), ++hops) {
    if (c->macros_.GetCount()) flags |= 0x1;
    for (auto* node : c->macros_.GetTable())
      if (PMFlowline* flowline = node->GetValue()->flowline) flowline->CollectVarUsage(nullptr, false, &usage);
    if (const_cast<BvCmpnt*>(c)->HasShownLeaf(false)) flags |= 0x20;
    for (auto* node : c->apis_.GetTable()) {
      if (apiNames.Contains(node->key)) continue;
      apiNames.SetAt(node->key, node->GetValue());
      const uint32_t type = node->GetValue()->type;
      flags |= 0x2;
      if (type & 0x4) flags |= 0x4;
      if (type & 0x2) flags |= (type & 0x10) ? 0x10 : 0x8;
    }
    if (c->resources_.GetCount()) flags |= 0x40;
    if (!c->GetHeadCode().empty()) flags |= 0x80;
    if (c->CountValues()) flags |= 0x100;
    const BvCmpntProperty* root = &c->PropertyRoot();
    for (const BvCmpntProperty* p = root->firstChild; p; p = p->NextInTree(root)) {
      if (!p->isProperty) continue;
      if (p->typeId == 4 || p->typeId == 5 || p->typeId == 19) flags |= 0x200;
      if (p->typeId == 6) flags |= 0x400;
    }
    for (auto* node : c->events_.GetTable()) {
      flags |= 0x1000;
      const BvEventObject* event = node->GetValue()->event;
      if (!event) continue;
      if (event->Group() == "System" && event->Name() == "Timer") flags |= 0x2000;
      if (event->Group() == "Mouse") flags |= 0x4000;
    }
    if (c->GetExposedComponent() == c) break;
  }
  // Calls of the simulation API in the macros, and the directories called.
  static constexpr std::pair<std::wstring_view, uint32_t> kDirectories[] = {
      {L"Console", 0x200000}, {L"DataRecorder", 0x400000}, {L"QVD", 0x800000}, {L"File", 0x1000000}};
  for (const VarUsageEntry& entry : usage) {
    if (entry.kind != UsageInterface) continue;
    flags |= 0x100000;
    const std::wstring_view directory = std::wstring_view(entry.name).substr(0, entry.name.find(L'.'));
    for (const auto& [name, bit] : kDirectories)
      if (bvtext::SameName(directory, name)) flags |= bit;
  }
  return flags;
}

// ---------------------------------------------------------------------------
// Properties.

const BvCmpntProperty* BvCmpnt::FindProperty(std::wstring_view target) const {
  const bvcmp::FoldedKey key(target);
  if (const BvCmpntProperty* own = Properties().FindHashed(key.Key(), key.Hash())) return own;
  return definition_ && definition_ != this ? definition_->Properties().FindHashed(key.Key(), key.Hash()) : nullptr;
}

BvCmpntProperty* BvCmpnt::FindPropertyForWriting(std::wstring_view target) {
  const bvcmp::FoldedKey key(target);
  if (Properties().FindHashed(key.Key(), key.Hash())) {
    OwnPropertyDefinitions();
    return propertyMaps_.first().FindHashed(key.Key(), key.Hash());
  }
  if (!definition_ || definition_ == this || !definition_->Properties().FindHashed(key.Key(), key.Hash()))
    return nullptr;
  definition_->OwnPropertyDefinitions();
  return definition_->propertyMaps_.first().FindHashed(key.Key(), key.Hash());
}

void BvCmpnt::UseKindProperties(const bvcmp::KindProperties& kind) {
  {
    BvCmpntManLock hold(host_);
    DropPropertySnapshot();
    propertyMaps_.RemoveAll();
    DropOwnRoot();
    kindProperties_.reset(&kind);
    const auto& defaults = kind.Defaults();
    tableValues_.Make(defaults.size());
    for (size_t i = 0; i < defaults.size(); ++i) tableValues_[i].data = defaults[i].value;
  }
  NotifyPropertyChanged();
}

bool BvCmpnt::ShareKindPropertiesOf(const BvCmpnt& source) {
  const bvcmp::KindProperties* kind = source.kindProperties_.get();
  if (!kind) return false;
  ShareTable(kind, source);
  return true;
}

bool BvCmpnt::SharePropertiesOf(const BvCmpnt& source) {
  if (ShareKindPropertiesOf(source)) return true;
  if (&source == this || !source.ownRoot_ || !source.ownRoot_->root.firstChild) return false;
  BvCmpnt& from = const_cast<BvCmpnt&>(source);
  const bvcmp::KindProperties* table = source.rareTexts_ ? source.rareTexts_->propertySnapshot.get() : nullptr;
  if (!table) {
    table = bvcmp::KindProperties::Snapshot(source.ownRoot_->root, source.propertyMaps_.first());
    if (!table) return false;
    from.RareTextsForWriting().propertySnapshot.reset(table);
  }
  ShareTable(table, source);
  return true;
}

void BvCmpnt::ShareTable(const bvcmp::KindProperties* table, const BvCmpnt& source) {
  BvCmpntManLock hold(host_);
  DropPropertySnapshot();
  // The source's values are read before its own go, in case it is this
  // component.
  const auto& defaults = table->Defaults();
  std::vector<std::string> theirs(defaults.size());
  for (size_t i = 0; i < defaults.size(); ++i)
    if (const BvCmpntValue* value = source.FindValueHashed(defaults[i].key, defaults[i].hash))
      theirs[i] = value->data;
  propertyMaps_.RemoveAll();
  DropOwnRoot();
  kindProperties_.reset(table);
  tableValues_.Make(defaults.size());
  for (size_t i = 0; i < defaults.size(); ++i) tableValues_[i].data = std::move(theirs[i]);
}

void BvCmpnt::DropOwnRoot() {
  if (!ownRoot_) return;
  DeletePropertySubtree(&ownRoot_->root);
  ownRoot_.reset();
}

const BvCmpntProperty& BvCmpnt::EmptyRoot() {
  static BvCmpntProperty::IdRoom id;
  static const BvCmpntProperty root(id, 0);
  return root;
}

void BvCmpnt::OwnPropertyDefinitions() {
  DropPropertySnapshot();
  if (!kindProperties_) return;
  BvCmpntManLock hold(host_);
  // Held until the copies are made: the last component sharing a table
  // lets it go.
  const bvcmp::TableRef held = std::move(kindProperties_);
  const bvcmp::KindProperties* kind = held.get();
  const BvCmpntProperty& shared = kind->Root();
  BvCmpntProperty& propertyRoot = OwnRoot();
  CopyPropertySubtree(&shared, &propertyRoot);
  // The copies side by side with the kind's nodes: each is filed under the
  // key its original is filed under, in the kind's order.
  propertyMaps_.Prepare(kind->Definitions().GetCount(), tableValues_.size());
  PropertyMap& own = propertyMaps_.FillFirst();
  const BvCmpntProperty* from = shared.firstChild;
  for (BvCmpntProperty* node = propertyRoot.firstChild; node && from;
       node = node->NextInTree(&propertyRoot), from = from->NextInTree(&shared)) {
    node->owner = this;
    if (!from->isProperty) continue;
    const bvcmp::FoldedKey key(std::wstring_view(from->target));
    if (kind->Definitions().FindHashed(key.Key(), key.Hash()) == from) own.AddHashed(key.Key(), key.Hash(), node);
  }
  // The values go into the second map, with their data.
  if (tableValues_) {
    ValueMap& values = propertyMaps_.FillSecond();
    const auto& defaults = kind->Defaults();
    for (size_t i = 0; i < tableValues_.size() && i < defaults.size(); ++i) {
      BvCmpntValue* stored = nullptr;
      values.AddHashed(defaults[i].key, defaults[i].hash, BvCmpntValue{}, &stored);
      stored->data = std::move(tableValues_[i].data);
    }
    tableValues_.reset();
  }
}

void BvCmpnt::SetDefinitionHidden(std::wstring_view target, bool hidden) {
  BvCmpntManLock hold(host_);
  if (kindProperties_) {
    const bvcmp::FoldedKey key(target);
    if (!kindProperties_->Definitions().FindHashed(key.Key(), key.Hash())) return;
    if (const bvcmp::KindProperties* look = kindProperties_->WithHidden(key.Key(), hidden)) {
      if (look != kindProperties_.get()) {
        kindProperties_.reset(look);
        bvcmp::heldMapChanges.fetch_add(1, std::memory_order_release);
      }
      return;
    }
  }
  if (BvCmpntProperty* own = FindPropertyForWriting(target)) own->hidden = hidden ? 1 : 0;
}

BvCmpntValue* BvCmpnt::FindPropertyValue(std::wstring_view target) const {
  const bvcmp::FoldedKey key(target);
  return FindValueHashed(key.Key(), key.Hash());
}

BvCmpntValue* BvCmpnt::FindPropertyValueAscii(std::string_view target) const {
  const bvcmp::FoldedKey key(target);
  return FindValueHashed(key.Key(), key.Hash());
}

namespace {

// The last value lookups of a thread by component and exact name bytes, kept
// while no held map of any component has changed since (a map changes when
// a property is added, removed or renamed and when a component goes).
struct KeptValueLookup {
  static constexpr size_t kName = 32;
  uint64_t changes = 0;
  const BvCmpnt* owner = nullptr;
  BvCmpntValue* value = nullptr;
  uint32_t size = 0;
  char name[kName] = {};
};
constexpr size_t kKeptLookups = 16;
// Constant initialised and in the program's own thread storage: reached
// without a call.
[[gnu::tls_model("initial-exec")]] constinit thread_local KeptValueLookup t_keptLookups[kKeptLookups];

KeptValueLookup& KeptLookupSlot(const BvCmpnt* owner, std::string_view target) {
  size_t h = reinterpret_cast<uintptr_t>(owner) >> 4;
  h ^= target.size() * 0x9E3779B9u;
  if (!target.empty()) h ^= size_t(static_cast<unsigned char>(target.back())) << 3;
  h ^= h >> 7;
  return t_keptLookups[h % kKeptLookups];
}

// Whether n bytes at a and b are the same (n at most KeptValueLookup::kName),
// read in a few overlapping words.
inline bool SameBytes(const char* a, const char* b, size_t n) {
  const auto word = [](const char* p, auto w) {
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8)
      if (word(a + i, uint64_t{}) != word(b + i, uint64_t{})) return false;
    return word(a + n - 8, uint64_t{}) == word(b + n - 8, uint64_t{});
  }
  if (n >= 4)
    return word(a, uint32_t{}) == word(b, uint32_t{}) && word(a + n - 4, uint32_t{}) == word(b + n - 4, uint32_t{});
  if (n >= 2)
    return word(a, uint16_t{}) == word(b, uint16_t{}) && word(a + n - 2, uint16_t{}) == word(b + n - 2, uint16_t{});
  return n == 0 || *a == *b;
}

// The lookup itself, out of the way of the kept answer's path, and kept.
[[gnu::noinline]] BvCmpntValue* LookUpValue(const BvCmpnt& owner, std::string_view target, KeptValueLookup& kept,
                                            uint64_t changes) {
  BvCmpntValue* found = nullptr;
  // An ASCII target (nearly all are) is widened and folded into the key in
  // one pass; any other goes through UTF-16 first.
  wchar_t key[bvtext::NameKeyBuffer::kInline];
  size_t i = 0;
  if (target.size() <= std::size(key))
    for (; i < target.size(); ++i) {
      const auto b = static_cast<unsigned char>(target[i]);
      if (b >= 0x80) break;
      key[i] = bvsys::AsciiUpper(wchar_t(b));
    }
  if (target.size() <= std::size(key) && i == target.size())
    found = owner.FindValueHashed(std::wstring_view(key, i), BvHashText(std::wstring_view(key, i)));
  else
    found = owner.FindPropertyValue(Utf8ToUtf16(target));
  if (target.size() <= KeptValueLookup::kName) {
    kept.changes = changes;
    kept.owner = &owner;
    kept.value = found;
    kept.size = uint32_t(target.size());
    if (!target.empty()) std::memcpy(kept.name, target.data(), target.size());
  }
  return found;
}

}  // namespace

BvCmpntValue* BvCmpnt::FindPropertyValueUtf8(std::string_view target) const {
  // The count is read before the lookup: a change made meanwhile moves it on
  // and the kept answer is not used again.
  const uint64_t changes = bvcmp::heldMapChanges.load(std::memory_order_acquire) + 1;
  KeptValueLookup& kept = KeptLookupSlot(this, target);
  if (kept.changes == changes && kept.owner == this && kept.size == target.size() &&
      SameBytes(kept.name, target.data(), target.size()))
    return kept.value;
  return LookUpValue(*this, target, kept, changes);
}

std::string BvCmpnt::GetStoredValueText(std::string_view target) const {
  const BvCmpntValue* value = FindPropertyValueUtf8(target);
  return value ? value->data : std::string();
}

void BvCmpnt::PreparePropertyInsertsHeld() {
  size_t nodes = 0;
  if (!ownRoot_) return;
  const BvCmpntProperty& propertyRoot = ownRoot_->root;
  for (const BvCmpntProperty* node = propertyRoot.firstChild; node; node = node->NextInTree(&propertyRoot)) ++nodes;
  if (nodes == 0) return;
  propertyMaps_.Prepare(nodes);
}

void BvCmpnt::PreparePropertyInserts() {
  BvCmpntManLock hold(host_);
  PreparePropertyInsertsHeld();
}

void BvCmpnt::PreparePropertyInserts(size_t entries) {
  BvCmpntManLock hold(host_);
  propertyMaps_.Prepare(entries);
}

bool BvCmpnt::InsertProperty(BvCmpntProperty* definition, const std::string& value) {
  BvCmpntManLock hold(host_);
  return InsertPropertyHeld(definition, value);
}

bool BvCmpnt::InsertPropertyHeld(BvCmpntProperty* definition, const std::string& value) {
  const bvcmp::FoldedKey key(std::wstring_view(definition->target));
  return InsertPropertyKeyed(definition, key.Key(), key.Hash(), value);
}

bool BvCmpnt::InsertPropertyKeyed(BvCmpntProperty* definition, std::wstring_view key, uint32_t hash,
                                  const std::string& value) {
  DropPropertySnapshot();
  const auto maps = propertyMaps_.FillBoth();
  BvCmpntProperty* held = nullptr;
  if (maps.first.AddHashed(key, hash, definition, &held))
    definition->owner = this;
  else if (held != definition)
    return false;
  BvCmpntValue* stored = tableValues_ ? FindValueHashed(key, hash) : nullptr;
  if (!stored) maps.second.AddHashed(key, hash, BvCmpntValue{}, &stored);
  stored->data = value;
  return true;
}
