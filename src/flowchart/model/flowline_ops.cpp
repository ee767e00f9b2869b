// The operations on a loaded flowline: definitions, prototypes, the label
// check, walks over the icons, name searches, test compilation and the code
// of one macro.
#include <set>

#include "expression/compiler/varusage.h"
#include "expression/program/declare.h"
#include "expression/program/varnames.h"
#include "expression/values/cell.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/flowlineservices.h"
#include "uiseam/texts.h"

namespace {

const wchar_t* const kNewOwner = L"<new>";

// Whether values of the two variables' types and shapes can be assigned
// each to the other.
bool AssignableBothWays(const Variable& a, const Variable& b) {
  const std::vector<int32_t> da = a.GetDimList(), db = b.GetDimList();
  BVE_Var va = BVE_CreateVarData(a.GetTypeCode(), uint32_t(da.size()), da.data());
  BVE_Var vb = BVE_CreateVarData(b.GetTypeCode(), uint32_t(db.size()), db.data());
  // One CanAssign call on cells built from type code and dimensions alone decides the answer; the
  // variables' values and names take no part.
  return BVE_Cell(&va).CanAssign(BVE_Cell(&vb), true, false);
}

void CopyVariables(const PMFlowline::VariableList& from, PMFlowline::VariableList& to,
                   const std::wstring& owner) {
  // The target is emptied before the source is read, so `from` must not be the same list as `to`.
  // CopyDefinition passes local copies, which keeps a flowline copied onto itself from losing its
  // variables.
  to.clear();
  for (const Variable& v : from) {
    to.push_back(v);
    Variable& copy = to.back();
    copy.SetName(JoinDottedName(copy.GetName(false), owner, false), false);
  }
}

}  // namespace

namespace bvflow {

std::wstring LabelLetterName(uint32_t id) {
  std::wstring name;
  // The addition wraps in 32 bits before it is widened, so 4294967295 becomes 0 and the loop never
  // runs. Taking 1 off n before each division leaves no zero digit. For id 27, n is 28: 27 % 26
  // gives "B", n becomes 1 and gives "A" in front, so the name is "AB".
  for (uint64_t n = uint64_t(uint32_t(id + 1u)); n > 0; n = (n - 1) / 26)
    name.insert(name.begin(), wchar_t(L'A' + (n - 1) % 26));
  return name;
}

FlowlineServices& GetFlowlineServices() {
  // One object for the whole program, made on the first call and handed out by reference. The
  // functions below test its pointers for null before use, since a service may not be installed.
  static FlowlineServices services;
  return services;
}

}  // namespace bvflow

// ---- definition -------------------------------------------------------------------

void PMFlowline::RenameIdentifierInIcons(const std::wstring& oldName, const std::wstring& newName,
                                         uint32_t kind) {
  // The next icon is found only after the present one has been renamed, so RenameIdentifier must
  // leave the icon linked in its place.
  for (PMCommand* c = m_first; c; c = bvflow::NextIconBounded(c, this, nullptr))
    c->RenameIdentifier(oldName, newName, kind);
}

void PMFlowline::CopyDefinition(const PMFlowline& source, const std::wstring& name) {
  // Copied first: the source may be this flowline.
  Variable ret = source.GetReturnVariable();
  const std::wstring dllPath = source.GetDllPath();
  // This has to come before the name changes: variables that read their owner from the flowline's
  // name would otherwise answer with the new one.
  KeepVariableOwners();
  m_name = name;
  const Definition& from = source.Def();
  Definition& def = EditDef();
  def.description = from.description;
  const std::wstring owner = name.empty() ? std::wstring(kNewOwner) : name;
  m_locked = source.m_locked;
  m_hidden = source.m_hidden;
  // The seldom-used part is made only for a path worth storing. If it exists already, an empty
  // path is written too, or the old library binding would survive the copy.
  if (!dllPath.empty() || def.seldom) EditSeldom().dllPath = dllPath;
  def.dllCall = from.dllCall;
  def.hasReturn = from.hasReturn;
  // The return variable is renamed on the local copy before it is stored: for a macro "Main" it
  // becomes "Main.Return".
  ret.SetName(name + L".Return", false);
  def.returnVariable = bvflow::MakeStored<Variable>(ret);
  // The machine's declarations were built from the old variables, so they are dropped here and
  // made again when next asked for.
  def.decls.reset();
  // Copies first: the source may be this flowline.
  const VariableList params = from.params, locals = from.locals;
  CopyVariables(params, def.params, owner);
  CopyVariables(locals, def.locals, owner);
}

// Copies the defaults of a temporary flowline over this one, then adds the terminators.
// CopyDefinition leaves icons alone and CreateBeginEnd adds a new pair, so this is for a flowline
// that has no icons yet.
void PMFlowline::InitDefault(const std::wstring& name) {
  PMFlowline empty;
  empty.m_name = name;
  CopyDefinition(empty, name);
  CreateBeginEnd(name, true);
}

void PMFlowline::CopyDefinitionFrom(const PMFlowline& source) {
  const std::wstring name = source.m_name.Get();
  CopyDefinition(source, name);
  // The test is on the source, not on this flowline. When the source has icons, neither they nor a
  // new BEGIN and END arrive here, and the caller has to supply the icons.
  if (!source.m_first) CreateBeginEnd(name, true);
}

void PMFlowline::SetDll(const std::wstring& path, int16_t callCode) {
  Definition& def = EditDef();
  if (!path.empty() || def.seldom) EditSeldom().dllPath = path;
  def.dllCall = callCode;
}

std::wstring PMFlowline::GetDll(int16_t& callCode) const {
  const std::wstring& path = GetDllPath();
  // The stored call code counts only together with a path: after SetDll with an empty path and
  // code 3, the answer here is still 0.
  callCode = path.empty() ? 0 : Def().dllCall;
  return path;
}

// The checks run in a fixed order (no macro, return type, number of parameters, then each
// parameter from the left) and the first failure picks the message. On a match `message` keeps
// what it held.
bool PMFlowline::CheckPrototypeMatch(const PMFlowline* other, bool exact, std::wstring& message) const {
  auto fail = [&](uint32_t id) {
    message = LoadStringText(id);
    return false;
  };
  if (!other) return fail(txt::kUnknownMacro);
  const Variable& r1 = GetReturnVariable();
  const Variable& r2 = other->GetReturnVariable();
  const VariableList& p1 = Def().params;
  const VariableList& p2 = other->Def().params;
  // Without `exact`, equal full type codes settle the return at once and assignability is asked
  // only when they differ. The parameters below go through the assignability test even when their
  // codes are equal.
  if (exact ? r1.GetFullTypeCode() != r2.GetFullTypeCode()
            : r1.GetFullTypeCode() != r2.GetFullTypeCode() && !AssignableBothWays(r1, r2))
    return fail(txt::kTypeMismatch);
  // The counts must agree before the loop, which indexes both lists by the size of this one. With
  // one parameter here and two in `other`, the answer is kTooFewArguments.
  if (p1.size() < p2.size()) return fail(txt::kTooFewArguments);
  if (p1.size() > p2.size()) return fail(txt::kTooManyArguments);
  for (size_t i = 0; i < p1.size(); ++i) {
    const Variable& a = p1[i];
    const Variable& b = p2[i];
    if (exact ? a.GetFullTypeCode() != b.GetFullTypeCode() : !AssignableBothWays(a, b))
      return fail(txt::kArgumentRefused);
  }
  return true;
}

bool PMFlowline::HasLocals(bool onlyUnmarked) const {
  const VariableList& locals = Def().locals;
  if (!onlyUnmarked) return !locals.empty();
  for (const Variable& v : locals)
    if (!v.IsMarked()) return true;
  return false;
}

// ---- labels -----------------------------------------------------------------------

bool PMFlowline::FindLabel(int32_t id, PMCommand*& labelPoint) const {
  const LabelTable& labels = GetLabelTable();
  const auto it = labels.find(id);
  // An id whose list of points is empty counts as missing, and `labelPoint` is then left as it
  // was.
  if (it == labels.end() || it->second.empty()) return false;
  labelPoint = it->second.front();
  return true;
}

bool PMFlowline::CheckLabels(std::wstring& duplicate, std::wstring& error) {
  duplicate.clear();
  error.clear();
  // An empty table does not pass at once: a goto in a macro without any
  // label point names a missing label.
  bool failed = false;
  for (const auto& [id, points] : GetLabelTable()) {
    if (points.size() <= 1) continue;
    // The loop goes on after a hit, so the highest duplicated id is the one named: with ids 0 and
    // 2 both doubled, `duplicate` ends as "C".
    duplicate = bvflow::LabelLetterName(uint32_t(id));
    failed = true;
  }
  // Duplicates end the check before the gotos are looked at, so `error` stays empty in that case.
  if (failed) return false;
  return ValidateLabels(error);
}

void PMFlowline::RegisterAllLabels(PMFlowline* macro) {
  for (PMCommand* c = m_first; c; c = bvflow::NextIconBounded(c, this, nullptr)) c->RegisterLabels(macro);
}

void PMFlowline::UnregisterAllLabels(PMFlowline* macro) {
  for (PMCommand* c = m_first; c; c = bvflow::NextIconBounded(c, this, nullptr)) c->UnregisterLabels(macro);
}

// ---- walks and searches -------------------------------------------------------------

void PMFlowline::CollectVarUsage(const bve::ComponentView* component, bool skip,
                                 bvflow::VarUsageSink* usage) {
  // Each icon adds its own expressions and those of its branches.
  for (PMCommand* c = m_first; c; c = c->GetNext()) c->CollectVarUsage(component, skip, usage);
}

bool PMFlowline::RemapPorts(uint32_t a, uint32_t b) {
  bool answer = true;
  // The first icon that answers false ends the walk and later icons are not asked. An empty list
  // answers true.
  for (PMCommand* c = m_first; c && answer; c = c->GetNext()) answer = c->RemapPort(a, b);
  return answer;
}

void PMFlowline::NumberLoopCounters(int32_t& counter) {
  // The same counter goes by reference through the icons in list order, so each one carries on
  // from where the one before left it.
  for (PMCommand* c = m_first; c; c = c->GetNext()) c->NumberLoopCounters(counter);
}

int32_t PMFlowline::CountIcons() const {
  int32_t n = 0;
  for (const PMCommand* c = m_first; c; c = c->GetNext()) n += c->CountIcons();
  return n;
}

namespace {

// The flowline of the component's macro of that name (no component: the
// project's macro of the panel's root), or null.
PMFlowline* MacroFlowlineOf(const bve::ComponentView* component, const std::wstring& name) {
  if (!component) component = bve::PanelRoot();
  // The cast gives null both for a name that is not found and for a macro definition that is not a
  // flowline.
  return component ? dynamic_cast<PMFlowline*>(component->FindMacro(name)) : nullptr;
}

// An empty usage set of the installed scans; null without them.
std::unique_ptr<bvflow::UsageScan> NewUsageScan() {
  bvflow::UsageScans* scans = bvflow::GetFlowlineServices().usage;
  // Callers must expect null. UsesName then reports no use, CheckTargetChange goes straight to
  // remapping, and CollectReferencedNames answers 0 with its lists unchanged.
  return scans ? scans->NewScan() : nullptr;
}

}  // namespace

bool PMFlowline::UsesName(const std::wstring& name, const bve::ComponentView* component, PMFlowline*& macro,
                          PMCommand*& icon, const bvflow::UsageQuery& query, bool skip) {
  std::unique_ptr<bvflow::UsageScan> scan = NewUsageScan();
  if (!scan) return false;
  CollectVarUsage(component, skip, scan->Sink());
  PMCommand* hit = nullptr;
  // The match goes to a local first, so `macro` and `icon` change only when a use is found.
  if (!scan->Match(name, query, hit)) return false;
  macro = this;
  icon = hit;
  return true;
}

bool PMFlowline::FindName(const std::wstring* name, const std::wstring* owner, PMFlowline*& macro,
                          PMCommand*& icon) {
  bvflow::UsageQuery query;
  std::wstring text;
  if (owner && name) {
    // A macro of a component is searched by its joined name: owner "Panel" and name "Clear" give
    // "Panel::Clear".
    text = *owner + L"::" + *name;
    query.kinds = UsageComponentCall;
  } else if (owner) {
    text = *owner;
    query.kinds = UsageComponent;
  } else if (name) {
    text = *name;
    query.kinds = UsageComponentMacro;
  } else {
    return false;
  }
  return UsesName(text, bve::PanelRoot(), macro, icon, query, false);
}

bool PMFlowline::CheckTargetChange(const bvflow::TargetChange& device, PMFlowline*& macro,
                                   PMCommand*& extra) {
  const bve::ComponentView* root = bve::PanelRoot();
  const std::vector<std::wstring> missing = device.PortVariablesMissing();
  // The icons' uses are collected once and matched against every port.
  std::unique_ptr<bvflow::UsageScan> scan = missing.empty() ? nullptr : NewUsageScan();
  if (scan) {
    CollectVarUsage(root, false, scan->Sink());
    const bvflow::UsageQuery portQuery{0, true, true};
    for (const std::wstring& port : missing) {
      PMCommand* hit = nullptr;
      if (!scan->Match(port, portQuery, hit)) continue;
      macro = this;
      extra = hit;
      return false;
    }
  }
  // Remapping comes last, so a missing port that is still in use is reported before any icon has
  // been asked to move.
  if (RemapPorts(device.RemapKey(), device.RemapExtra())) return true;
  // A refused remap names only the flowline; `extra` is not set on this path.
  macro = this;
  return false;
}

uint32_t CollectReferencedNames(const bve::ComponentView* component,
                                const std::vector<std::wstring>& expressions,
                                std::vector<std::wstring>& componentMacros, std::vector<std::wstring>& macros,
                                std::vector<std::wstring>& variables) {
  std::unique_ptr<bvflow::UsageScan> scan = NewUsageScan();
  if (!scan) return 0;
  // The sets start with what the caller's lists hold, so a name already listed is not added again.
  std::set<std::wstring> knownVariables(variables.begin(), variables.end());
  std::set<std::wstring> knownMacros(macros.begin(), macros.end());
  std::set<std::wstring> knownComponentMacros(componentMacros.begin(), componentMacros.end());
  std::set<std::wstring> visited;
  const bvflow::UsageQuery query{UsageVariable | UsageComponentMacro | UsageComponentCall, true, true};
  uint32_t flags = 0;
  // The scan is not emptied here between calls, so a selection may bring back earlier entries; the
  // sets keep each name single. The flags are set even for names already known.
  auto take = [&]() {
    for (const bvflow::UsageEntry& e : scan->Select(query)) {
      if (e.kind == UsageComponentCall) {
        flags |= 4;
        if (knownComponentMacros.insert(e.name).second) componentMacros.push_back(e.name);
      } else if (e.kind == UsageComponentMacro) {
        flags |= 2;
        if (knownMacros.insert(e.name).second) macros.push_back(e.name);
      } else if (e.kind == UsageVariable) {
        flags |= 1;
        if (knownVariables.insert(e.name).second) variables.push_back(e.name);
      }
    }
  };
  for (const std::wstring& text : expressions) {
    scan->AddExpression(text, component);
    take();
  }
  // The list grows while it is walked: macros found in macros are walked too.
  for (size_t i = 0; i < macros.size(); ++i) {
    // A copy, because take() can append to `macros` and move its strings. Macros the caller had
    // listed on entry are walked as well, and `visited` skips a name that stood there twice.
    const std::wstring name = macros[i];
    if (!visited.insert(name).second) continue;
    PMFlowline* flowline = MacroFlowlineOf(component, name);
    if (!flowline) continue;
    flowline->CollectVarUsage(component, false, scan->Sink());
    take();
  }
  return flags;
}

// ---- compilation and generated code --------------------------------------------------

bool PMFlowline::TestCompile() {
  bvflow::MacroCompileCheck* compiler = bvflow::GetFlowlineServices().compiler;
  return compiler && compiler->TestCompile(*this);
}

namespace {

template <class T>
T* SlotAs(std::unique_ptr<bvflow::GeneratedCode>& slot) {
  // Null for an empty slot and for an object of another class. The slot keeps ownership, so the
  // pointer is good only until the slot is refilled.
  return dynamic_cast<T*>(slot.get());
}

// The code block of the slot, made there first when the slot holds none.
bvflow::CodeBlock* CodeBlockIn(std::unique_ptr<bvflow::GeneratedCode>& slot) {
  if (!SlotAs<bvflow::CodeBlock>(slot)) slot = std::make_unique<bvflow::CodeBlock>();
  return SlotAs<bvflow::CodeBlock>(slot);
}

}  // namespace

bvflow::CodeBlock* PMFlowline::GetCCodeBlock() { return CodeBlockIn(EditSeldom().generated[1]); }

bvflow::CodeBlock* PMFlowline::GetPseudoCodeBlock() { return CodeBlockIn(EditSeldom().generated[3]); }

void PMFlowline::GenerateCode() {
  bvflow::FlowlineServices& services = bvflow::GetFlowlineServices();
  // Without writers nothing changes: earlier texts stay in the code blocks and the shown flag
  // keeps its value.
  if (!services.writers) return;
  std::wstring texts[2];
  for (int32_t mode = 0; mode < 2; ++mode) {
    // Mode 0 uses slot 0 for the C writer and mode 1 slot 2 for the pseudo-code writer; the odd
    // slots hold their code blocks. A writer made once is used again on later calls.
    std::unique_ptr<bvflow::GeneratedCode>& slot = EditSeldom().generated[2 * mode];
    if (!SlotAs<bvflow::MacroTextWriter>(slot)) slot = services.writers->NewWriter(mode);
    // If no usable writer was made, the text stays empty, and that empty text replaces the old one
    // in the code block below.
    if (auto* writer = SlotAs<bvflow::MacroTextWriter>(slot)) texts[mode] = writer->GenerateInMemory(*this);
  }
  // Set whether or not a viewer exists, so the flag says that code was generated rather than that
  // a window displays it.
  m_codeShown = true;
  GetCCodeBlock()->SetText(texts[0]);
  GetPseudoCodeBlock()->SetText(texts[1]);
  if (services.viewer) {
    services.viewer->ShowText(texts[0]);
    services.viewer->ShowText(texts[1]);
  }
}
