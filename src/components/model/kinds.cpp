/*
 * Implements the components that contain others: the panel root, groups and packs, built
 * components that carry their definition's header, and references that become instances of a
 * definition found by GUID. Loading goes through SerializeInstance, with each kind reading its own
 * extra data before or after it. For the root and for references, PrepareCompile sets flags that
 * the next Serialize passes on, so it has to run first. Built components and references also track
 * whether a primitive lies below them, which decides their half extents.
 */
#include "components/model/kinds.h"

#include <string_view>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "components/model/elementreader.h"
#include "components/model/loadhost.h"
#include "components/model/treewalk.h"
#include "components/runtime/macros.h"
#include "expression/program/variable.h"
#include "expression/parser/grammartable.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/model/flowline.h"
#include "graphics/cmpnt/gfxcmd.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(BvCmpnt_Root, "component", ";root;");
// One class serves both class types; its Serialize looks at class_type again to tell a pack from a
// group.
BV_IMPLEMENT_ARCHIVE_CLASS(BvCmpnt_Group, "component", ";group;pack;");
BV_IMPLEMENT_ARCHIVE_CLASS(BvCmpnt_Built, "component", ";built;");
BV_IMPLEMENT_ARCHIVE_CLASS(BvCmpnt_Ref, "component", ";ref;");

namespace {

// The exposed child a header names, any kind; null when none.
BvCmpnt* FindExposed(const BvCmpnt& component, const BvCmpntHeader& header) {
  return header.expose.empty() ? nullptr : component.FindChild(header.expose.c_str(), true);
}

// Whether the subtree of `top` (itself first) holds a primitive.
bool HasPrimitiveBelow(const BvCmpnt* top) {
  for (const BvCmpnt* n = top; n; n = bvcmp::NextBelow(n, top))
    if (n->IsPrimitive()) return true;
  return false;
}

// The full extent is thus 2.0 with a primitive below and 1.0 without.
double HalfExtentFor(bool hasPrimitive) { return hasPrimitive ? 1.0 : 0.5; }

}  // namespace

// ---------------------------------------------------------------------------
// Panel root.

BvCmpnt_Root::BvCmpnt_Root() {
  InitExpressionGrammars(true);
  SetName("panel");
  SetStateFlags(GetDefaultFlags());
}

void BvCmpnt_Root::Serialize(CBvArchive& archive) {
  if (GetName().empty()) SetName("panel");
  SerializeInstance(archive, false, packMode_ != 0);
  // Tested again because the name may be empty after the instance has been read.
  if (GetName().empty()) SetName("panel");
}

BvCmpnt* BvCmpnt_Root::GetExposedComponent() const { return FindExposed(*this, *header_); }

// Marks which macros and variables are included and remembers the mode for Serialize. A full run
// includes them all; a selective run works out the marks afresh.
void BvCmpnt_Root::PrepareCompile(bool selective) {
  packMode_ = selective ? 1 : 0;
  if (!selective) {
    for (auto* node : Macros().GetTable()) node->GetValue()->included = 1;
    for (auto* node : Variables().GetTable()) node->GetValue()->included = 1;
    return;
  }
  // Only what the compile needs: the macros and variables that the root's
  // texts and names reference, and the public variables.
  std::vector<std::wstring> expressions, names, componentMacros, macros, variables;
  bvcmp::CollectCompileNames(this, expressions, names, false);
  // The names are of macros: each counts as a call of its macro.
  for (const std::wstring& name : names) expressions.push_back(name + L"()");
  CollectReferencedNames(View(), expressions, componentMacros, macros, variables);
  // Cleared first, or marks from an earlier full run would stay on macros that nothing references.
  for (auto* node : Macros().GetTable()) node->GetValue()->included = 0;
  for (const std::wstring& name : macros)
    if (BvCmpntMacro* macro = FindMacro(name)) macro->included = 1;
  // Public variables start as included and the loop below only adds to them, so a public one stays
  // in even when it fails the tests there.
  for (auto* node : Variables().GetTable()) node->GetValue()->included = node->GetValue()->isPublic;
  for (const std::wstring& name : variables) {
    BvCmpntVar* record = FindVariable(name);
    // A name that also belongs to a property does not bring in the variable, nor does a record
    // without a variable object or one with a dollar name.
    if (record && !FindProperty(name) && record->variable && !record->variable->IsDollarName()) record->included = 1;
  }
}

// ---------------------------------------------------------------------------
// Groups and packs.

BvCmpnt_Group::BvCmpnt_Group() {
  SetName("group");
  SetStateFlags(GetDefaultFlags());
}

void BvCmpnt_Group::Serialize(CBvArchive& archive) {
  if (bvcmp::RefuseStore(archive)) return;
  static constexpr bvcmp::AttrTable kAttributes({{"class_type"}});
  bvcmp::ElementReader attributes(archive, kAttributes);
  std::wstring kept;
  static constexpr std::wstring_view kPack = L"pack";
  // An element without class_type is read as a plain group.
  isPack_ = attributes.Has(0) && attributes.Peek(0, kept).Equals(kPack);
  SerializeInstance(archive, false, false);
}

std::string BvCmpnt_Group::GetDisplayName() const { return Utf16ToUtf8(LoadStringText(txt::kGroupDisplayName)); }

// ---------------------------------------------------------------------------
// Built components.

BvCmpnt_Built::~BvCmpnt_Built() {
  if (Host()) Host()->RemoveDefinitionRef(this, header_->guid);
}

// The order matters: the instance brings the children and the definition block brings the name of
// the exposed child, and forwarding needs both. A separate icon block is read after the
// definition, so its icon replaces one embedded there.
void BvCmpnt_Built::Serialize(CBvArchive& archive) {
  if (bvcmp::RefuseStore(archive)) return;
  SetStateFlags(GetDefaultFlags());
  SerializeInstance(archive, false, true);
  {
    // The inner braces close this block before the icon block is looked for, so that the search
    // runs in the component's own element.
    CBvArchiveBlock block(archive, "definition");
    if (block.IsOpen()) header_->Serialize(archive, false);
  }
  if (archive.HasBlock("icon")) {
    CBvArchiveBlock block(archive, "icon");
    header_->SerializeIcon(archive);
  }
  ForwardExposedApi();
}

// Gives this component a macro for each API entry of the exposed child that has a flowline behind
// it; the macro passes its parameters on to the child's. With a child Motor and a macro Start that
// takes a and b and returns a value, the generated text is ".return = Motor::Start(.a, .b)".
void BvCmpnt_Built::ForwardExposedApi() {
  BvCmpnt* exposed = FindExposed(*this, *GetHeader());
  if (!exposed) return;
  const std::wstring exposedName = Utf8ToUtf16(exposed->GetName());
  for (auto* node : exposed->Apis().GetTable()) {
    const BvCmpntApi& entry = *node->GetValue();
    const std::wstring& name = entry.name;
    BvCmpntMacro* inner = exposed->FindMacro(name);
    // A name this component already uses for an API entry or a macro wins over the child's, which
    // also keeps a second call from adding the same wrappers again.
    if (!inner || !inner->flowline || FindApi(name) || FindMacro(name)) continue;
    const PMFlowline& source = *inner->flowline;
    auto* wrapper = new PMFlowline;
    wrapper->InitDefault(source.GetName());
    // The wrapper takes over the source's definition, so the parameters listed below and the
    // return type match those of the macro it calls.
    wrapper->CopyDefinition(source, source.GetName());
    std::wstring call = exposedName + L"::" + name + L"(";
    bool first = true;
    for (const Variable& parameter : wrapper->GetParameterVariables()) {
      if (!first) call += L", ";
      first = false;
      call += L"." + parameter.GetName(false);
    }
    call += L")";
    if (wrapper->GetReturnType() != 0 || wrapper->IsReturnArray()) call = L".return = " + call;
    auto* icon = new PMCalculationCmd;
    icon->SetText(call, true);
    wrapper->InsertAfter(wrapper->GetFirst(), icon);
    // The API entry is made only once the macro has been added, so it does not name a macro that
    // was turned down.
    if (!AddMacroForFlowline(wrapper)) continue;
    // Type 3 has a bit of the mask 6 set and keeps the entry's alt; type 1 has none and gets the
    // name itself.
    SetApi(name, entry.type, (entry.type & 6) ? entry.alt : name);
  }
}

std::string BvCmpnt_Built::GetDisplayName() const {
  // A definition that is this very component is passed over, as asking it would call this method
  // without end. An empty name from the definition falls through to the header's visible name,
  // then to the component's own.
  if (BvCmpnt* definition = GetDefinition(); definition && definition != this) {
    std::string shown = definition->GetDisplayName();
    if (!shown.empty()) return shown;
  }
  if (!header_->visiblename.empty()) return Utf16ToUtf8(header_->visiblename);
  return GetName();
}

BvCmpnt* BvCmpnt_Built::GetExposedComponent() const { return FindExposed(*this, *header_); }

std::wstring BvCmpnt_Built::GetRefFile(uint32_t& version) const {
  version = header_->version;
  return header_->guid;
}

void BvCmpnt_Built::SetRefFile(const std::wstring& file, uint32_t version) {
  header_->guid = file;
  header_->version = version;
}

// Climbs to the topmost ancestor; a component without a parent is its own top.
bool BvCmpnt_Built::IsOffPanel() const {
  const BvCmpnt* top = this;
  while (top->Parent()) top = top->Parent();
  return !top->IsRoot();
}

// Searches the whole subtree again, so the flag can fall back to 0 here, while OnDescendantLinked
// only raises it.
bvcmp::TreeHost* BvCmpnt_Built::OnLinked(BvCmpnt* /*moved*/) {
  hasPrimitive_ = HasPrimitiveBelow(this) ? 1 : 0;
  SetHalfExtents(HalfExtentFor(hasPrimitive_));
  return Host();
}

void BvCmpnt_Built::OnDescendantLinked(BvCmpnt* moved) {
  if (moved && moved->IsPrimitive()) hasPrimitive_ = 1;
  SetHalfExtents(HalfExtentFor(hasPrimitive_));
}

// ---------------------------------------------------------------------------
// References.

BvCmpnt_Ref::BvCmpnt_Ref() {
  if (Host()) gfxNode_ = Host()->NewGfxNode(BvCmpntGfxNode::kBox);
  SetStateFlags(GetDefaultFlags());
}

// The node came from the host, so it goes back through the host's release queue instead of being
// deleted here.
BvCmpnt_Ref::~BvCmpnt_Ref() {
  if (Host()) {
    Host()->QueueGfxCmdRelease(gfxNode_);
    Host()->RemoveDefinitionRef(this, guid_);
  }
  gfxNode_ = nullptr;
}

void BvCmpnt_Ref::Serialize(CBvArchive& archive) {
  if (bvcmp::RefuseStore(archive)) return;
  // A reference that already has its definition keeps its GUID and version and goes straight to
  // the instance data.
  if (!GetDefinition()) {
    uint32_t vmin = 0, vmaj = 0;
    archive.Attribute("guid") >> guid_;
    archive.Attribute("vmin") >> vmin;
    archive.Attribute("vmaj") >> vmaj;
    // The same layout as PackVersion with state 0: major 1 and minor 2 give 0x00100200.
    version_ = ((vmin & 0xFFFu) | (vmaj << 12)) << 8;
    // The definition by its GUID, loaded on first use; this reference
    // becomes an instance of it.
    if (bvcmp::LoadHost* host = bvcmp::CurrentLoadHost()) {
      bool failed = false;
      if (BvCmpnt* definition = host->GetDefinition(guid_, failed)) CopyFromLocked(*definition, true);
      // Looks at the outcome, not at the returned pointer, so a definition that was found but did
      // not take hold is reported as well.
      if (!GetDefinition()) host->AddLoadFailure(guid_, failed);
    }
  }
  // Exactly one of the two flags is true. The definition has been copied in by now, so the
  // instance's own data is read on top of it.
  SerializeInstance(archive, storeAsBuilt_ == 0, storeAsBuilt_ != 0);
  if (BvCmpnt* definition = GetDefinition()) TakeNamePatterns(*definition);
  SetLayer(GetLayer(), true);
}

std::wstring BvCmpnt_Ref::GetRefFile(uint32_t& version) const {
  version = version_;
  return guid_;
}

void BvCmpnt_Ref::SetRefFile(const std::wstring& file, uint32_t version) {
  guid_ = file;
  version_ = version;
}

// Only a selective compile stores the reference as built, and a definition marked dynamic stays a
// reference even then. Without a definition or header to ask, the selective choice stands.
void BvCmpnt_Ref::PrepareCompile(bool selective) {
  storeAsBuilt_ = selective ? 1 : 0;
  if (BvCmpnt* definition = GetDefinition(); selective && definition && definition->GetHeader() &&
                                             definition->GetHeader()->dynamic)
    storeAsBuilt_ = 0;
}

bvcmp::TreeHost* BvCmpnt_Ref::OnLinked(BvCmpnt* /*moved*/) {
  hasPrimitive_ = HasPrimitiveBelow(this) ? 1 : 0;
  SetHalfExtents(HalfExtentFor(hasPrimitive_));
  return Host();
}

// A linked primitive sets the flag without a new search; the extents are set each time, even when
// the flag did not change.
void BvCmpnt_Ref::OnDescendantLinked(BvCmpnt* moved) {
  if (moved && moved->IsPrimitive()) hasPrimitive_ = 1;
  SetHalfExtents(HalfExtentFor(hasPrimitive_));
}
