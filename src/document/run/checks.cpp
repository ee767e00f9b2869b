/*
 * Answers questions about the project's macros, connections and names by walking the component
 * tree and the macro list. The two connection checks share ConnectionsOf and complement each
 * other: one asks about connections that are not made, the other whether the device has pins for
 * those that are. Checks stop at the first failure and put its text in message, except
 * CheckMacros, which shows a box itself. The usage searches look both at what the macros use and
 * at the initial values of variables. Without a component manager the connection checks pass and
 * the component searches find nothing.
 */
#include "document/run/checks.h"

#include <algorithm>

#include "base/text/convert.h"
#include "base/text/msgformat.h"
#include "base/text/names.h"
#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/members.h"
#include "device/picdevice.h"
#include "device/portref.h"
#include "document/run/runhost.h"
#include "expression/machine/components.h"
#include "expression/parser/reservedwords.h"
#include "expression/program/declare.h"
#include "expression/values/var.h"
#include "expression/compiler/calculation.h"
#include "expression/compiler/varusage.h"
#include "expression/program/varnames.h"
#include "expression/program/variable.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/flowlineservices.h"
#include "flowchart/model/modelservices.h"
#include "flowchart/model/varlookup.h"
#include "platform/sys/ascii.h"
#include "platform/sys/folders.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

namespace bvdoc {

namespace {

// The longest identifier the rules name.
constexpr int32_t kMaxNameLength = 32;

std::wstring Format(uint32_t id, const std::vector<std::wstring>& inserts) {
  return FormatMessageText(LoadStringText(id), inserts);
}

// The connection properties of a component: analogue channels and ports,
// with their values.
struct Connection {
  // The property's name, or its target when it has no name of its own.
  std::wstring name;
  uint32_t type;
  // The stored text, still unparsed: ChannelOf reads it for an analogue channel and ParsePortRef
  // for a port.
  std::wstring value;
};

// The order of the component's property list is kept. CheckDeviceConnections reports an index into
// this result, which counts connections only and not all properties.
std::vector<Connection> ConnectionsOf(const BvCmpnt& component) {
  std::vector<Connection> out;
  for (auto* node : component.Properties()) {
    const BvCmpntProperty* p = node->GetValue();
    if (!p || !p->isProperty) continue;
    if (p->typeId != kPropertyAnalogueChannel && !IsPortProperty(p->typeId)) continue;
    // The value is looked up by target even when a separate name is shown.
    out.push_back({p->name.empty() ? p->target : p->name, p->typeId,
                   Utf8ToUtf16(component.GetStoredValueText(Utf16ToUtf8(p->target)))});
  }
  return out;
}

// The channel of an analogue value; kNotConnected when the text is empty or
// not a number.
uint32_t ChannelOf(const std::wstring& value) {
  if (value.empty()) return kNotConnected;
  try {
    size_t used = 0;
    const long long v = std::stoll(value, &used, 10);
    // A leading number is enough, so "3x" gives 3. Only the low 12 bits are kept: "4099" is 0x1003
    // and also gives 3.
    return used ? uint32_t(v) & 0xFFF : kNotConnected;
  } catch (...) {
    // Text without a number and a number too large for long long both make stoll throw, and both
    // count as not connected.
    return kNotConnected;
  }
}

// Both sides are widened to 64 bits so that a large unsigned channel cannot turn negative in the
// comparison. With 8 channels, 7 is connected and 8 is not.
bool ChannelConnected(uint32_t channel) {
  return channel != kNotConnected && int64_t(channel) < int64_t(PortRef::GetAdcCount());
}

bool PortConnected(const PortRef& ref) {
  return ref.GetIndex() != kNotConnected && int64_t(ref.GetIndex()) < int64_t(PortRef::GetPortCount());
}

}  // namespace

ProjectChecks::ProjectChecks(RunHost& host) : m_host(host) {}

// True means that the second file is at least as new as the first; equal times pass. If either
// stamp cannot be read the answer is also true, so a missing file never counts as out of date
// here.
bool IsFileUpToDate(const std::wstring& first, const std::wstring& second) {
  bvsys::FileStamp a, b;
  if (!bvsys::GetFileStamp(Utf16ToUtf8(first), a) || !bvsys::GetFileStamp(Utf16ToUtf8(second), b)) return true;
  return b.modifiedNs >= a.modifiedNs;
}

bool ProjectChecks::CheckMacros() {
  for (PMFlowline* macro : bvflow::ProjectMacroFlowlines()) {
    std::wstring duplicate, error;
    // On failure CheckLabels tells its reason through one of the two texts. The duplicate label is
    // reported first, and if both are empty the check still fails, without a box.
    if (macro->CheckLabels(duplicate, error)) continue;
    if (!duplicate.empty())
      AppMessageBox(Format(txt::kMacroDuplicateLabel, {duplicate, macro->GetName()}), MB_OK);
    else if (!error.empty())
      AppMessageBox(Format(txt::kMacroLabelError, {error, macro->GetName()}), MB_OK);
    return false;
  }
  return true;
}

// An open connection is not a failure in itself: the component is asked through its "Unconnected"
// event and only its refusal fails the check. The walk starts after the root, so the root's own
// connections are not looked at.
bool ProjectChecks::CheckConnections(std::wstring& message) {
  message.clear();
  BvCmpntMan* manager = m_host.Manager();
  BvEventDispatcher* dispatcher = m_host.Dispatcher();
  if (!manager) return true;
  BvCmpnt* root = manager->GetRoot();
  BvEventObject* unconnected = FindEvent("Connection", "Unconnected");
  for (BvCmpnt* c = root ? root->NextInTree(root, true) : nullptr; c; c = c->NextInTree(root, true)) {
    for (const Connection& conn : ConnectionsOf(*c)) {
      const bool connected = conn.type == kPropertyAnalogueChannel ? ChannelConnected(ChannelOf(conn.value))
                                                                   : PortConnected(ParsePortRef(conn.value));
      // Without a dispatcher nobody can refuse, so open connections pass.
      if (connected || !dispatcher) continue;
      // The result starts at 1, meaning accepted, so an event that nobody answers passes. A
      // handler has to set 0 to refuse.
      uint32_t result = 1;
      dispatcher->SendWithResult(0, c, unconnected, &result, "%s", {conn.name.c_str()});
      if (result == 0) {
        message = Format(txt::kComponentUnconnected, {Utf8ToUtf16(c->GetName())});
        return false;
      }
    }
  }
  return true;
}

// Open connections are skipped here, since CheckConnections deals with them. What fails is a
// connection to a channel or to port bits for which this device has no pin.
bool ProjectChecks::CheckDeviceConnections(const PMPICDevice& device, std::wstring& message) {
  BvCmpntMan* manager = m_host.Manager();
  if (!manager) return true;
  BvCmpnt* root = manager->GetRoot();
  // The cast is needed to call GetDeviceInfo through the const reference; only the name is read
  // from it.
  const std::wstring deviceName = const_cast<PMPICDevice&>(device).GetDeviceInfo().name;
  for (BvCmpnt* c = root ? root->NextInTree(root, true) : nullptr; c; c = c->NextInTree(root, true)) {
    const std::vector<Connection> connections = ConnectionsOf(*c);
    const std::wstring component = Utf8ToUtf16(c->GetName());
    for (size_t i = 0; i < connections.size(); ++i) {
      const Connection& conn = connections[i];
      // The position counts from 0 among the component's connections.
      const std::wstring position = std::to_wstring(i);
      if (conn.type == kPropertyAnalogueChannel) {
        const uint32_t channel = ChannelOf(conn.value);
        if (!ChannelConnected(channel)) continue;
        const PortRef pin = device.GetAdcInfo(channel).ref;
        // The channel number is in range at this point, but the device may still give it no port
        // pin.
        if (PortConnected(pin)) continue;
        message = Format(txt::kChannelWithoutPin, {position, component, std::to_wstring(channel), deviceName});
        return false;
      }
      const PortRef ref = ParsePortRef(conn.value);
      if (!PortConnected(ref)) continue;
      const uint32_t pins = device.GetPortInfo(int(ref.GetIndex())).pinMask;
      // Shifting a 32-bit value by 32 or more is undefined in C++, so such an offset is taken as
      // having no pins.
      const uint32_t shifted = ref.GetOffset() >= 32 ? 0 : pins >> ref.GetOffset();
      // One pin in common is enough. With pins 0x30 and offset 4 the shifted value is 0x3: mask
      // 0x1 passes, and so does 0x7. With offset 6 nothing is left and the check fails.
      if (shifted & ref.GetMask()) continue;
      message = Format(txt::kPortBitsWithoutPins,
                       {position, component, std::to_wstring(ref.GetOffset()), std::wstring(1, ref.GetLetter())});
      return false;
    }
  }
  return true;
}

// An empty name stands for the root component, so ValidateNewName gets the root as its scope when
// the component part of a scoped name is empty.
BvCmpnt* ProjectChecks::FindComponent(const std::string& name) const {
  BvCmpntMan* manager = m_host.Manager();
  if (!manager) return nullptr;
  return name.empty() ? manager->GetRoot() : manager->FindByName(name);
}

// Works in three steps: find what carries the old name now, test the new name's spelling, then
// look for a clash. An unchanged name, noOwner or a kind outside 0 to 5 leaves only the spelling
// tests. In each false result message holds the reason.
bool ProjectChecks::ValidateNewName(int32_t kind, const std::wstring& oldName, const std::wstring& newName,
                                    bool noOwner, bool plainName, std::wstring& message) {
  const bool same = oldName == newName;
  // Variables, components and members are checked against one another, macros only against macros,
  // so a macro may share its name with a variable.
  const bool variableLike = kind == kNameVariable || kind == kNameComponent || kind == kNameMember;
  BvCmpntMan* manager = m_host.Manager();
  // The current owner of the old name, and the component whose members the
  // new name must not repeat.
  const void* owner = nullptr;
  // The root is the scope for variables, components and project macros; the remaining kinds
  // replace it with the component named in oldName.
  BvCmpnt* scope = manager ? manager->GetRoot() : nullptr;
  if (!same && !noOwner && kind >= 0 && kind <= 5) {
    if (kind == kNameVariable) {
      owner = FindVariable(nullptr, oldName);
    } else if (kind == kNameComponent) {
      owner = FindComponent(Utf16ToUtf8(oldName));
    } else if (kind == kNameMacro) {
      owner = FindMacroByName(oldName);
    } else {
      const auto [component, member] = bvcmp::SplitScopedName(Utf16ToUtf8(oldName));
      scope = FindComponent(component);
      if (!scope) {
        message = LoadStringText(txt::kNameComponentNotFound);
        return false;
      }
      const std::wstring memberName = Utf8ToUtf16(member);
      // Owners are compared by address as untyped pointers, so the clash tests below must use the
      // same kind of lookup as this one.
      owner = kind == kNameMember ? static_cast<const void*>(scope->FindProperty(memberName))
                                  : static_cast<const void*>(scope->FindMacro(memberName));
    }
  }

  BVE_Var declared;
  // The variable is a throwaway: declaring it as a 32-bit integer shows whether the text is a
  // valid declaration. That form may carry array dimensions, which is why plainName needs a test
  // of its own below.
  if (!BVE_DeclareVar(declared, 0, newName, bve::kTypeS32, false)) {
    // The limit only fills in the message here; BVE_DeclareVar has already made the decision.
    const std::wstring limit = std::to_wstring(kMaxNameLength);
    if (kind == kNameComponent)
      message = LoadStringText(txt::kBadComponentName) + L"\r\n" + Format(txt::kBadComponentNameRule, {limit});
    else if (kind >= kNameMacro && kind <= kNameComponentMacroOther)
      message = LoadStringText(txt::kBadMacroName) + L"\r\n" + Format(txt::kBadMacroNameRule, {limit});
    else
      message = LoadStringText(txt::kBadVariableName) + L"\r\n" + Format(txt::kBadVariableNameRule, {limit});
    return false;
  }
  if (plainName && declared.DimCount() > 0) {
    message = LoadStringText(txt::kNameNotPlain);
    return false;
  }
  if (PMReservedWords::Instance().IsReserved(newName)) {
    message = Format(txt::kNameReserved, {PMReservedWords::Instance().JoinWords(L", ")});
    return false;
  }
  if (same || noOwner || kind < 0 || kind > 5) return true;

  // Always gives false, so a clash can fill the message and leave in one statement.
  auto inUse = [&](uint32_t id) {
    message = Format(id, {newName}) + L"\n" + LoadStringText(txt::kNameInUseAdvice);
    return false;
  };
  if (variableLike) {
    Variable* variable = FindVariable(nullptr, newName);
    // The present owner is no clash, so an item does not stand in its own way.
    if (variable && variable != owner) return inUse(txt::kNameIsVariable);
    if (scope && scope->FindProperty(newName)) return inUse(txt::kNameIsProperty);
    if (scope) {
      const std::string child = Utf16ToUtf8(newName);
      // Only direct children of the scope are compared, without regard to ASCII case. Changing a
      // component from "Pump" to "pump" matches the component itself, and the owner test lets it
      // through.
      for (BvCmpnt* c = scope->FirstChild(); c; c = c->NextSibling())
        if (bvsys::AsciiEqualNoCase(c->GetName(), child) && c != owner) return inUse(txt::kNameIsComponent);
    }
  } else {
    // With no scope there is nothing to clash with, and the name is accepted.
    const void* macro = kind == kNameMacro ? static_cast<const void*>(FindMacroByName(newName))
                        : scope            ? static_cast<const void*>(scope->FindMacro(newName))
                                           : nullptr;
    if (macro && macro != owner) return inUse(txt::kNameIsMacro);
  }
  return true;
}

bool ProjectChecks::RenameIdentifier(int32_t, const std::wstring&, const std::wstring&, bool, bool, bool,
                                     std::wstring&) {
  return false;
}

std::vector<PMFlowline*> ProjectChecks::GetMacroList(bool sorted) const {
  std::vector<PMFlowline*> list;
  for (PMFlowline* macro : bvflow::ProjectMacroFlowlines()) {
    if (!sorted) {
      list.push_back(macro);
      continue;
    }
    auto at = std::find_if(list.begin(), list.end(), [&](PMFlowline* m) {
      // Each macro goes in front of the first one whose key is not smaller, which keeps the list
      // sorted as it grows: B, A, C becomes A, B, C. Of two equal keys, the later one lands in
      // front.
      return bvtext::NameKey(m->GetName()) >= bvtext::NameKey(macro->GetName());
    });
    list.insert(at, macro);
  }
  return list;
}

// The first macro with a match wins, in the project's own order, and FindName fills in macro and
// icon.
bool ProjectChecks::SearchAllMacros(const std::wstring* name, const std::wstring* owner, PMFlowline*& macro,
                                    PMCommand*& icon) {
  for (PMFlowline* m : bvflow::ProjectMacroFlowlines())
    if (m->FindName(name, owner, macro, icon)) return true;
  return false;
}

bool ProjectChecks::SearchAllMacros(const std::wstring* name, const std::wstring* owner) {
  PMFlowline* macro = nullptr;
  PMCommand* icon = nullptr;
  return SearchAllMacros(name, owner, macro, icon);
}

namespace {

// Whether the initial-value text, read as an expression, uses the name.
bool InitialValueUses(const std::wstring& text, const std::wstring& name) {
  if (text.empty()) return false;
  Calculation value;
  // Text that does not pass as an expression counts as not using the name.
  if (value.Check(text, bve::ExprMode::kExpression, false) != 0) return false;
  return value.UsesVariable(name, nullptr, VarUsageFilter{});
}

bool MacroUses(PMFlowline& macro, const std::wstring& name) {
  // Initial values of local variables are not part of any icon, so they are searched separately
  // before the macro's icons.
  for (const Variable& local : macro.GetLocalVariables())
    if (InitialValueUses(local.GetInitText(false), name)) return true;
  PMFlowline* found = nullptr;
  PMCommand* icon = nullptr;
  bvflow::UsageQuery query;
  query.kinds = UsageVariable | UsageMember;
  return macro.UsesName(name, nullptr, found, icon, query, false);
}

}  // namespace

// A true result with macro null means that the initial value of a project variable uses the name;
// otherwise macro is the first macro that uses it. A reference with a scope is looked for in that
// one macro only.
bool ProjectChecks::FindVariableOwner(const std::wstring& reference, PMFlowline*& macro) {
  macro = nullptr;
  std::wstring scope, name, subscript;
  SplitVariableRef(StripArrayIndex(reference), scope, name, subscript);
  if (name.empty()) return false;
  if (!scope.empty()) {
    PMFlowline* owner = FindMacroByName(scope);
    if (!owner || !MacroUses(*owner, name)) return false;
    macro = owner;
    return true;
  }
  // Project variables come before the macros, so a use in an initial value hides any use in a
  // macro.
  if (BvCmpntMan* manager = m_host.Manager(); manager && manager->GetRoot()) {
    for (auto* node : manager->GetRoot()->Variables().GetTable()) {
      const BvCmpntVar* record = node->GetValue();
      if (record && record->variable && InitialValueUses(record->variable->GetInitText(false), name)) return true;
    }
  }
  for (PMFlowline* candidate : GetMacroList(false)) {
    if (MacroUses(*candidate, name)) {
      macro = candidate;
      return true;
    }
  }
  return false;
}

// Collects the members of one component that the macros use. Names are compared and returned in
// lower case: for component "Pump" the prefix is "pump::", so a call to "Pump::Start" adds "start"
// to macros. New names are appended to what the lists already hold, without duplicates.
void ProjectChecks::ListComponentMembers(const std::wstring& component, std::vector<std::wstring>& macros,
                                         std::vector<std::wstring>& variables) {
  bvflow::UsageScans* scans = bvflow::GetFlowlineServices().usage;
  if (!scans) return;
  const std::wstring prefix = bvsys::AsciiLowerText(std::wstring_view(component)) + L"::";
  auto add = [](std::vector<std::wstring>& list, const std::wstring& member) {
    if (std::find(list.begin(), list.end(), member) == list.end()) list.push_back(member);
  };
  for (PMFlowline* macro : GetMacroList(false)) {
    // Each macro gets a fresh scan, so Select gives only that macro's entries.
    std::unique_ptr<bvflow::UsageScan> scan = scans->NewScan();
    macro->CollectVarUsage(nullptr, false, scan->Sink());
    bvflow::UsageQuery query;
    query.kinds = UsageComponentCall | UsageComponentVar;
    for (const bvflow::UsageEntry& entry : scan->Select(query)) {
      const std::wstring lower = bvsys::AsciiLowerText(std::wstring_view(entry.name));
      if (lower.compare(0, prefix.size(), prefix) != 0) continue;
      // An entry marked as a component call goes to macros; the query lets through only one other
      // kind, which goes to variables.
      add(entry.kind & UsageComponentCall ? macros : variables, lower.substr(prefix.size()));
    }
  }
}

// Tells whether any macro refers to any component below the root, and stops at the first hit.
bool ProjectChecks::SearchAllMacrosForComponents() {
  BvCmpntMan* manager = m_host.Manager();
  BvCmpnt* root = manager ? manager->GetRoot() : nullptr;
  for (BvCmpnt* c = root ? root->NextInTree(root, true) : nullptr; c; c = c->NextInTree(root, true)) {
    const std::wstring name = Utf8ToUtf16(c->GetName());
    // The component is passed as the owner with no name given, so the search is not tied to one
    // particular member.
    if (SearchAllMacros(nullptr, &name)) return true;
  }
  return false;
}

}  // namespace bvdoc
