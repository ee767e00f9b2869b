// A component's members by name: how a name becomes a map key, the macro
// operations (create, remove, rename, find by safe id), variables and
// resources set, renamed and removed, and the check that a macro can handle
// an event.
//
// A replaced or removed entry goes the member map's way: an own record is
// deleted (with its flowline or variable), a shared one only dropped.
#include <memory>
#include <string>

#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "expression/machine/core.h"
#include "expression/program/variable.h"
#include "expression/values/types.h"
#include "flowchart/model/flowline.h"
#include "uiseam/texts.h"

namespace {

// The resource name without its file-reference prefix ("this:" or a
// handle's).
std::wstring_view UnprefixedResourceName(std::wstring_view name) {
  // The result is a view into the caller's characters, shortened at the front by the length of the
  // prefix, so it must not outlive the text it was made from.
  name.remove_prefix(bvcmp::ParseHandlePrefix(nullptr, name).length);
  return name;
}

// The resource name as it is filed when a resource is set or renamed:
// prefix and leading separators gone.
std::wstring ResourceName(std::wstring_view name) {
  name = UnprefixedResourceName(name);
  while (!name.empty() && (name.front() == L'\\' || name.front() == L'/')) name.remove_prefix(1);
  // Copied here, so the filed name stands on its own. "/img/a.png" becomes "img/a.png", the inner
  // separator being kept, and a name of nothing but separators becomes empty, which
  // SetResourceFile and RenameResource refuse.
  return std::wstring(name);
}

// The part after the first "::", or the whole name.
std::wstring_view UnscopedName(std::wstring_view name) {
  // Cuts at the first "::" and not the last: "A::B::Run" gives "B::Run", and "A::" gives an empty
  // text.
  const size_t at = name.find(L"::");
  return at == std::wstring_view::npos ? name : name.substr(at + 2);
}

// Empties a resource's content so that it is loaded again from its source.
void Unload(BvCmpntResource& resource) {
  resource.content = BvByteBuffer();
  // Open returns at once while this is set, so clearing it is what makes the next Open read the
  // source again.
  resource.loaded = 0;
}

}  // namespace

// Lets a macro be named with its call parentheses: "Run()" gives the key "RUN". The cut works from
// the end and stops at the first other character, so "Run(a)" gives "RUN(A".
std::wstring BvCmpnt::MacroKey(std::wstring_view name) {
  std::wstring key = bvcmp::MemberKey(name);
  while (!key.empty() && (key.back() == L'(' || key.back() == L')')) key.pop_back();
  return key;
}

std::wstring BvCmpnt::ResourceKey(std::wstring_view name) {
  return bvcmp::MemberKey(UnprefixedResourceName(name));
}

// ---------------------------------------------------------------------------
// Macros.

PMFlowline* BvCmpnt::FindMacroFlowline(std::wstring_view name) const {
  // Null stands both for an unknown name and for a macro without a flowline; CheckEventSignature
  // reports either one as an unknown macro.
  const BvCmpntMacro* macro = FindMacro(name);
  return macro ? macro->flowline : nullptr;
}

// Appends to what the list already holds, in the order of the map's table, which need not be the
// order of the flowline chain. Shared macros are listed along with own ones.
void BvCmpnt::ListMacroFlowlines(std::vector<PMFlowline*>& list) const {
  for (auto* node : macros_.GetTable())
    if (const BvCmpntMacro* macro = node->GetValue(); macro && macro->flowline) list.push_back(macro->flowline);
}

namespace {

// Gives a way into the chain that links the component's flowlines. Which macro the map calls first
// does not matter to the callers that look for an end, as they walk on from there. Null for an
// empty map or a first macro without a flowline.
PMFlowline* FirstMacroFlowline(const BvCmpntMacroMap& macros) {
  const BvCmpntMacro* first = macros.First();
  return first ? first->flowline : nullptr;
}

}  // namespace

PMFlowline* BvCmpnt::GetFirstFlowline() const { return PMFlowline::ChainStart(FirstMacroFlowline(macros_)); }

PMFlowline* BvCmpnt::GetLastFlowline() const { return PMFlowline::ChainEnd(FirstMacroFlowline(macros_)); }

PMFlowline* BvCmpnt::FindFlowlineBySafeId(uint32_t safeId) const {
  return PMFlowline::FindInChain(FirstMacroFlowline(macros_), safeId);
}

// Builds the macro from the template, or as a default one, and files it in place of any macro with
// the same key. A null name takes the template's name, or an empty one without a template. The
// answered record belongs to the map, so the caller must not delete it.
BvCmpntMacro* BvCmpnt::CreateMacro(const std::wstring* name, const PMFlowline* templ) {
  auto flowline = std::make_unique<PMFlowline>();
  if (templ)
    flowline->CopyDefinition(*templ, name ? *name : templ->GetName());
  else
    flowline->InitDefault(name ? *name : std::wstring());
  auto macro = std::make_unique<BvCmpntMacro>();
  macro->AdoptFlowline(flowline.release());
  BvCmpntManLock hold(host_);
  // Linked before the first macro's flowline; a replaced own record takes
  // its flowline out of the chain as it goes.
  if (PMFlowline* first = FirstMacroFlowline(macros_)) macro->flowline->LinkBefore(first);
  const std::wstring key = BvCmpntMacroMap::MakeKey(*macro);
  // Add refuses a taken key, so the old entry has to go first; otherwise the new macro would stay
  // unfiled while release() hands it out.
  macros_.Remove(key);
  macros_.Add(macro.get());
  return macro.release();
}

bool BvCmpnt::RemoveMacro(std::wstring_view name) {
  BvCmpntManLock hold(host_);
  const std::wstring key = MacroKey(name);
  const bool removed = macros_.Remove(key);
  // The API entry of the same name goes too, even when there was no macro under the key; the
  // result tells about the macro alone.
  apis_.Remove(key);
  return removed;
}

// Renames a macro together with the API entries that name it. False is answered just for a new
// name held by another macro, and before anything has changed; an old name without a macro still
// renames the API entries and answers true.
bool BvCmpnt::RenameMacro(std::wstring_view oldName, std::wstring_view newName) {
  BvCmpntManLock hold(host_);
  const std::wstring from(UnscopedName(oldName));
  const std::wstring to(UnscopedName(newName));
  const std::wstring oldKey = bvcmp::MemberKey(from);
  const std::wstring newKey = bvcmp::MemberKey(to);
  BvCmpntMacro* macro = nullptr;
  const bool own = macros_.Lookup(oldKey, macro) && macro;
  // A different macro under the new name would be lost by the move.
  BvCmpntMacro* holder = nullptr;
  if (own && newKey != oldKey && macros_.Lookup(newKey, holder) && holder && holder != macro) return false;
  // Done whether or not a macro was found, since the API entries may change below in either case.
  runtime_.reset();
  runtimeStale_ = 1;
  if (own) {
    if (macro->flowline) {
      macro->flowline->SetName(to);
      macro->flowline->RenameIdentifierInIcons(from, to, 8);
    }
    // When the names differ only in case ("run" to "Run"), the key stays "RUN" and the entry stays
    // where it is; just the flowline's name changes.
    if (newKey != oldKey) {
      // Detach and not Remove, which would delete an own record. SetAt then files it without
      // touching its owner, where Add would make it own.
      macros_.Detach(oldKey);
      macros_.SetAt(newKey, macro);
    }
  }
  if (BvCmpntApi* moved = nullptr; newKey != oldKey && apis_.Lookup(oldKey, moved) && moved) {
    // Unlike a macro, an API entry already under the new name gives way. It is removed here
    // because SetAt would replace it without deleting it.
    apis_.Remove(newKey);
    apis_.Detach(oldKey);
    apis_.SetAt(newKey, moved);
  }
  // Walks the whole table because an entry filed under another key may still name the macro in
  // alt. The entry moved above also gets its new name here.
  for (auto* node : apis_.GetTable()) {
    BvCmpntApi* api = node->GetValue();
    if (!api) continue;
    if (bvcmp::MemberKey(api->name) == oldKey) api->name = to;
    if (bvcmp::MemberKey(api->alt) == oldKey && !(api->type & 4)) api->alt = to;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Variables.

BvCmpntVar* BvCmpnt::AddVariableCopy(const Variable& variable) {
  auto record = std::make_unique<BvCmpntVar>();
  record->variable = new Variable(variable);
  BvCmpntManLock hold(host_);
  variables_.Remove(BvCmpntVarMap::MakeKey(*record));
  variables_.Add(record.get());
  return record.release();
}

bool BvCmpnt::RemoveVariable(std::wstring_view name) {
  BvCmpntManLock hold(host_);
  return variables_.Remove(bvcmp::MemberKey(name));
}

bool BvCmpnt::RenameVariable(BvCmpntVar* record, std::wstring_view name, uint32_t type) {
  if (!record || !record->variable) return false;
  BvCmpntManLock hold(host_);
  // The key leaves out the array part: "data[10]" is filed as "DATA". Without a bracket, find
  // answers npos and substr takes the whole name. A name such as "[10]" leaves no key and is
  // refused.
  const std::wstring newKey = bvcmp::MemberKey(name.substr(0, name.find(L'[')));
  if (newKey.empty()) return false;
  // Asks the definitions as well, so a variable cannot be given a name that one of them already
  // uses for another record.
  BvCmpntVar* holder = variables_.FindInherited(newKey);
  if (holder && holder != record) return false;
  const bool filed = holder == record;
  if (!filed) {
    // The old key is made from the record's present name, so this has to come before SetName. The
    // record must really be filed here under that key, or nothing is changed.
    const std::wstring oldKey = BvCmpntVarMap::MakeKey(*record);
    BvCmpntVar* current = nullptr;
    if (!variables_.Lookup(oldKey, current) || current != record) return false;
    variables_.Detach(oldKey);
  }
  record->variable->SetName(std::wstring(name), true);
  // A type of 0 keeps the variable's type.
  if (type) record->variable->SetTypeCode(type);
  if (!filed) variables_.SetAt(newKey, record);
  return true;
}

// ---------------------------------------------------------------------------
// Events.

BvCmpntEv* BvCmpnt::SetEventBinding(BvEventObject* event, const std::wstring& macro) {
  BvCmpntManLock hold(host_);
  BvCmpntEv* binding = nullptr;
  // Only an own record is changed in place, which keeps pointers to it valid; writing to a shared
  // one would change the binding of its owner and of the other sharers.
  if (events_.Lookup(event, binding) && binding && binding->owner == this) {
    binding->event = event;
    binding->target = macro;
    return binding;
  }
  // A shared binding is the definition's: this component gets its own.
  events_.Remove(event);
  auto fresh = std::make_unique<BvCmpntEv>();
  fresh->event = event;
  fresh->target = macro;
  events_.Add(fresh.get());
  return fresh.release();
}

bool BvCmpnt::CheckMacroCall(BvCmpnt* component, const BvEventObject* event, std::wstring_view macro,
                             std::wstring& error) {
  BvCmpntManLock hold(host_);
  if (!component) {
    error = LoadStringText(txt::kUnknownMacro);
    return false;
  }
  // CheckEventSignature takes the same lock again, so the lock must allow nested taking by one
  // thread.
  return CheckEventSignature(event, component->FindMacroFlowline(macro), error);
}

// Compares result type, parameter count and parameter types in that order, and the first mismatch
// decides the message. The error text is left as it was when the macro fits.
bool BvCmpnt::CheckEventSignature(const BvEventObject* event, const PMFlowline* macro, std::wstring& error) {
  BvCmpntManLock hold(host_);
  const auto fail = [&error](uint32_t id) {
    error = LoadStringText(id);
    return false;
  };
  if (!event || !macro) return fail(txt::kUnknownMacro);
  if (macro->GetReturnVariable().GetFullTypeCode() != bve::kTypeU32) return fail(txt::kEventResultNotUnsigned);
  const uint32_t count = BvEventObject::GetParamCount(event);
  const PMFlowline::VariableList& params = macro->GetParameterVariables();
  if (params.size() < count) return fail(txt::kTooFewArguments);
  if (params.size() > count) return fail(txt::kTooManyArguments);
  // The by-reference and handle marks do not count.
  constexpr uint32_t kCompared = 0xAFFFFFFFu;
  for (uint32_t i = 0; i < count; ++i) {
    std::string name;
    uint32_t type = 0;
    bool byRef = false;
    BvEventObject::GetParam(event, i, name, type, byRef);
    // The mask drops the bits 0x50000000: 0x10000420 fits 0x420, while 0x410 against 0x420 leaves
    // 0x30 and is refused. Indexing params by i relies on the two count checks above.
    if ((type ^ params[i].GetFullTypeCode()) & kCompared) return fail(txt::kArgumentRefused);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Resources.

BvCmpntResource* BvCmpnt::FindResourceFile(std::wstring_view name) const {
  return resources_.FindInherited(ResourceKey(name));
}

// Files a resource, or resets the own one already there. A null source keeps the source of an own
// record; content is unloaded either way, so it is read afresh. Null is answered for a name that
// is empty once stripped.
BvCmpntResource* BvCmpnt::SetResourceFile(std::wstring_view name, const std::wstring* source) {
  const std::wstring filed = ResourceName(name);
  if (filed.empty()) return nullptr;
  BvCmpntManLock hold(host_);
  const std::wstring key = bvcmp::MemberKey(filed);
  BvCmpntResource* resource = nullptr;
  if (resources_.Lookup(key, resource) && resource && resource->owner == this) {
    resource->name = filed;
    if (source) resource->source = *source;
    Unload(*resource);
    return resource;
  }
  // A shared entry is the definition's record: this component gets its own.
  resources_.Remove(key);
  auto fresh = std::make_unique<BvCmpntResource>();
  fresh->name = filed;
  if (source) fresh->source = *source;
  resources_.Add(fresh.get());
  return fresh.release();
}

BvCmpntResource* BvCmpnt::RenameResource(std::wstring_view oldName, std::wstring_view newName,
                                         const std::wstring* source) {
  const std::wstring from = ResourceName(oldName);
  const std::wstring to = ResourceName(newName);
  if (to.empty()) return nullptr;
  BvCmpntManLock hold(host_);
  const std::wstring oldKey = bvcmp::MemberKey(from);
  const std::wstring newKey = bvcmp::MemberKey(to);
  BvCmpntResource* resource = nullptr;
  // Without an own record under the old name there is nothing to move, so the new name is simply
  // set; a shared entry under the old name stays.
  if (from.empty() || !resources_.Lookup(oldKey, resource) || !resource || resource->owner != this)
    return SetResourceFile(to, source);
  if (newKey != oldKey) {
    // A resource under the new name is replaced, not a reason to refuse as in RenameMacro. It goes
    // by Remove, since SetAt would leave its record undeleted.
    resources_.Remove(newKey);
    resources_.Detach(oldKey);
  }
  resource->name = to;
  if (source) resource->source = *source;
  Unload(*resource);
  if (newKey != oldKey) resources_.SetAt(newKey, resource);
  return resource;
}

bool BvCmpnt::RemoveResource(std::wstring_view name) {
  BvCmpntManLock hold(host_);
  return resources_.Remove(ResourceKey(name));
}
