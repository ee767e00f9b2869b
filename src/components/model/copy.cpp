// Copying components: children and definition content taken from another
// component, as a deep copy or as an instance that shares the source's
// member records.
#include <algorithm>
#include <iterator>
#include <memory>

#include "base/text/convert.h"
#include "components/model/cmpnt.h"
#include "components/model/members.h"
#include "components/manager/gfxnodes.h"

namespace {

// Copies the source's property tree below this one's root and registers
// each node with the source's stored value; with `markCopied` the copied
// definitions are left out of the store form. A node whose target is taken
// already goes, as when loading.
// A source that shares its kind's definitions gives the target the same
// shared table: the copy is the kind's table either way, and the first
// change to it makes it the target's own.
void CopyProperties(BvCmpnt& target, const BvCmpnt& source, bool markCopied) {
  if (markCopied ? target.SharePropertiesOf(source) : target.ShareKindPropertiesOf(source)) return;
  BvCmpntProperty& root = target.PropertyRoot();
  CopyPropertySubtree(&source.PropertyRoot(), &root);
  target.PreparePropertyInserts();
  for (BvCmpntProperty* node = root.firstChild; node;) {
    if (markCopied) node->copied = 1;
    const std::string value =
        node->isProperty ? source.GetStoredValueText(Utf16ToUtf8(node->target)) : std::string();
    if (target.InsertProperty(node, value)) {
      node = node->NextInTree(&root);
      continue;
    }
    BvCmpntProperty* after = node->NextInTree(&root, false);
    DeletePropertySubtree(node);
    delete node;
    node = after;
  }
}

// Copying tells of the values when the component holds some.
void NotifyCopiedValues(BvCmpnt& component) { component.NotifyPropertyChanged(); }

}  // namespace

void BvCmpnt::TakeNamePatterns(const BvCmpnt& from) {
  SetHeadCode(from.GetHeadCode());
  macroPattern_ = from.macroPattern_;
  variablePattern_ = from.variablePattern_;
}

bool BvCmpnt::CopyFrom(const BvCmpnt& source) {
  links.DeleteDescendants();
  BvCmpntLinks::CloneChildren(&source, this, false);
  CopyData(source);
  return true;
}

bool BvCmpnt::CopyFromLocked(const BvCmpnt& source, bool makeInstance) {
  BvCmpntManLock hold(host_);
  links.DeleteDescendants();
  BvCmpntLinks::CloneChildren(&source, this, true);
  CopyDataEx(source, makeInstance);
  return true;
}

void BvCmpnt::CopyData(const BvCmpnt& source) {
  if (&source == this) return;
  DropPropertySnapshot();
  propertyMaps_.RemoveAll();
  DeletePropertySubtree(&OwnRoot());
  tableValues_.reset();
  kindProperties_.reset();
  CopyProperties(*this, source, false);

  // The API entries and event bindings of the source's maps (own or
  // shared there) become own records.
  apis_.Clear();
  for (auto* node : source.apis_.GetTable()) {
    const BvCmpntApi& entry = *node->GetValue();
    SetApi(entry.name, entry.type, entry.alt);
  }
  events_.Clear();
  for (auto* node : source.events_.GetTable()) {
    const BvCmpntEv& entry = *node->GetValue();
    auto binding = std::make_unique<BvCmpntEv>();
    binding->event = entry.event;
    binding->target = entry.target;
    if (events_.Add(binding.get())) binding.release();
  }
  variables_.CopyFrom(source.variables_);
  macros_.CopyFrom(source.macros_);

  CopyCommon(source);
  definition_ = source.definition_;
  if (CountValues() != 0) NotifyCopiedValues(*this);
}

void BvCmpnt::CopyDataEx(const BvCmpnt& source, bool makeInstance) {
  if (&source == this) return;
  BvCmpntManLock hold(host_);
  DropPropertySnapshot();
  propertyMaps_.RemoveAll();
  DeletePropertySubtree(&OwnRoot());
  tableValues_.reset();
  kindProperties_.reset();
  CopyProperties(*this, source, true);

  // Every member map shares the source's entries; the records stay the
  // source's.
  apis_.Clear();
  apis_.AddAll(source.apis_.GetTable());
  events_.Clear();
  events_.AddAll(source.events_.GetTable());
  variables_.Clear();
  variables_.AddAll(source.variables_.GetTable());
  macros_.Clear();
  macros_.AddAll(source.macros_.GetTable());
  resources_.Clear();
  resources_.AddAll(source.resources_.GetTable());

  CopyCommon(source);
  definition_ = makeInstance ? const_cast<BvCmpnt*>(&source) : source.definition_;
  if (CountValues() != 0) NotifyCopiedValues(*this);
}

void BvCmpnt::CopyCommon(const BvCmpnt& source) {
  uint32_t version = 0;
  const std::wstring file = source.GetRefFile(version);
  SetRefFile(file, version);
  name_ = source.name_;
  TakeNamePatterns(source);
  BvCmpnt& from = const_cast<BvCmpnt&>(source);
  from.ValidateTransforms(bvcmp::kStateLocalPosition);
  std::copy(std::begin(source.halfExtents_), std::end(source.halfExtents_), halfExtents_);
  localPosition_ = source.localPosition_;
  stateFlags_ = GetDefaultFlags();
  layer_ = source.layer_;
  bvcmp::NoteGeometryChange();
  visible_ = source.visible_;
  scadaVisible_ = source.scadaVisible_;
  interactive_ = source.interactive_;
  posLock_ = source.posLock_;
  compiled_ = source.compiled_;
  solid_ = source.solid_;
  BvCmpntGfxNode* own = GetShapeGfx();
  BvCmpntGfxNode* theirs = from.GetShapeGfx();
  if (own && theirs && own != theirs) bvcmp::CopyGfxCommand(own, theirs);
}
