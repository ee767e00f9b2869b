/*
 * Keeps a call icon's settings as separate texts (component, macro, return variable, arguments)
 * and turns them into one call expression that can be checked, compiled, printed and archived.
 * Edits from the dialog, the validator, a rename or an argument swap change those texts first;
 * Recheck then rebuilds the call text and hands it to m_call, so m_call follows the texts. For a
 * run, CompileCode compiles m_call and AppendCode then moves the resulting instructions through
 * m_code into the program's list. The simulation and component flags are independent, and most
 * code that picks by kind tests simulation first.
 */
#include "flowchart/icons/call.h"

#include <algorithm>
#include <utility>

#include "archive/archive.h"
#include "base/text/names.h"
#include "base/text/numbers.h"
#include "base/text/textutils.h"
#include "expression/machine/core.h"
#include "flowchart/checks/usagesink.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/icons/compiledexpr.h"
#include "flowchart/icons/exprchecks.h"
#include "flowchart/model/iconfactory.h"
#include "flowchart/model/textroom.h"
#include "flowchart/sim/execcontext.h"
#include "uiseam/texts.h"

// GetArchiveClass writes "sim" or "call", so "panel" is a class name that is only read here.
// Serialize treats every class other than "call" as a simulation call.
BV_IMPLEMENT_ARCHIVE_CLASS(PMPanelCmd, "flowline", "sim;call;panel");

namespace bvflow {

std::wstring UpgradeCallName(const std::vector<CallNameRule>& rules, uint32_t version,
                             const std::wstring& name) {
  // With a rule for versions 1 to 4 that turns "Print" into "AddText", "Console.Print" from
  // version 4 becomes "Console.AddText", while from version 5 it stays as it is. A rule that
  // matches the version but leaves the name unchanged does not end the search.
  for (const CallNameRule& rule : rules) {
    if (version < rule.low || version > rule.high) continue;
    std::wstring renamed = name;
    bvtext::ReplaceAll(renamed, rule.oldText, rule.newText);
    if (renamed != name) return renamed;
  }
  return name;
}

CallPropertiesModel::CallPropertiesModel(PMPanelCmd& icon, bool panelHasApiMacros)
    : m_icon(icon), m_initialPage(kCallPageUser) {
  // Both flags can be set at once: a component macro reached through the simulation API. That
  // combination opens the component API page.
  const bool component = icon.IsComponentCall(), simulation = icon.IsSimulationCall();
  // The "::" is written only when there is a component name, so a component call that has none yet
  // shows just its macro name instead of a text that starts with "::".
  callText = component && !icon.GetComponent().empty() ? icon.GetComponent() + L"::" + icon.GetMacroName()
                                                       : icon.GetMacroName();
  if (component)
    m_initialPage = simulation ? kCallPageComponentApi : kCallPageComponent;
  else if (simulation)
    m_initialPage =
        icon.GetMacroName().empty() && panelHasApiMacros ? kCallPageComponentApi : kCallPageSimulation;
  page = m_initialPage;
  returnText = icon.GetReturnVariable();
  title = icon.GetTitle();
  comment = icon.GetComment();
  arguments = icon.GetArguments();
}

// Settings reach the icon only here, so until OK the dialog works on copies. Each of the call
// setters checks the call again, and checks made halfway see a mix of old and new settings.
// SetTarget comes last, so the final check sees all of them.
bool CallPropertiesModel::Finish(bool ok) {
  if (!ok) return false;
  m_icon.SetTitle(title);
  m_icon.SetComment(comment);
  std::wstring component, macro = callText;
  // Splits at the first "::": for "Lamp1::SetOn" p is 5, the component is "Lamp1" and the macro
  // starts at 7. Without a "::" the component stays empty and the whole text is the macro.
  if (const size_t p = callText.find(L"::"); p != std::wstring::npos) {
    component = callText.substr(0, p);
    macro = callText.substr(p + 2);
  }
  // A target text with a macro decides by itself whether this is a component call, whatever page
  // is open. Without a macro the text says too little, so the page decides.
  const bool componentCall =
      macro.empty() ? (page == kCallPageComponent || page == kCallPageComponentApi) : !component.empty();
  // The comparison relies on the order of the page values: pages 2 and 3 give a simulation call,
  // pages 0 and 1 do not. Renumbering CallTargetPage would change the kind set here.
  m_icon.SetKind(page > kCallPageComponent, componentCall);
  m_icon.SetReturnVariable(returnText);
  m_icon.SetArguments(arguments);
  m_icon.SetTarget(component, macro);
  return true;
}

}  // namespace bvflow

namespace {

PMCommand* MakeUserCall(PMFlowline&) { return new PMPanelCmd(false, false); }
PMCommand* MakeComponentCall(PMFlowline&) { return new PMPanelCmd(false, true); }
PMCommand* MakeSimulationCall(PMFlowline&) { return new PMPanelCmd(true, false); }

// These objects register their makers while the program's static data is set up, one for each icon
// type GetTypeId can return. The two flags a maker passes must agree with the type it is
// registered for.
const bvflow::IconMakerRegistration s_userMaker(IconTypeResourceMap().at(kIconMacroCall), &MakeUserCall);
const bvflow::IconMakerRegistration s_componentMaker(IconTypeResourceMap().at(kIconComponentCall),
                                                     &MakeComponentCall);
const bvflow::IconMakerRegistration s_simulationMaker(IconTypeResourceMap().at(kIconSimulationCall),
                                                      &MakeSimulationCall);

// The rename flag of a simulation call's name (the usage kind of an
// interface call).
constexpr uint32_t kRenameApiCall = UsageInterface;

// Characters a call text has room for from the start: a usual call's.
constexpr size_t kCallTextRoom = 48;

// Appends the parts to `out`, the separator between each two.
template <class Texts>
void AppendJoined(std::wstring& out, const Texts& parts, const wchar_t* separator) {
  // An empty list appends nothing. The texts "a" and "10" with the separator ", " give "a, 10",
  // without a separator at either end.
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    parts[i].AppendTo(out);
  }
}

template <class Texts>
std::wstring Joined(const Texts& parts, const wchar_t* separator) {
  std::wstring out;
  AppendJoined(out, parts, separator);
  return out;
}

}  // namespace

// The title flags copy the kind before UseDefaultTitle runs, as DefaultTitleId reads them. The
// modified flag is cleared last, so that setting up the icon does not leave it marked as changed.
PMPanelCmd::PMPanelCmd(bool simulationCall, bool componentCall)
    : m_componentCall(componentCall),
      m_simulationCall(simulationCall),
      m_titleComponent(componentCall),
      m_titleSimulation(simulationCall) {
  UseDefaultTitle();
  ClearCustomCode();
  m_code.SetCommand(this, 0);
  SetFlag(kFlagModified, false, false);
}

PMPanelCmd::~PMPanelCmd() { m_code.Clear(); }

// Follows the current kind and serves the tooltip, unlike DefaultTitleId, which follows the kind
// the icon was made as. After SetKind the two can differ.
uint32_t PMPanelCmd::DefaultTitle() const {
  if (m_simulationCall) return txt::kSimulationCallTitle;
  return m_componentCall ? txt::kComponentCallTitle : txt::kCallMacro;
}

uint32_t PMPanelCmd::DefaultTitleId() const {
  if (m_titleSimulation) return txt::kSimulationCallTitle;
  return m_titleComponent ? txt::kComponentCallTitle : txt::kCallMacro;
}

void PMPanelCmd::SetKind(bool simulationCall, bool componentCall) {
  m_simulationCall = simulationCall;
  m_componentCall = componentCall;
  Recheck();
}

// Gives the getters something to refer to while m_targets is null, so they can return a reference
// without allocating. The string lives until the program ends and is shared by all call icons,
// hence const.
const std::wstring& PMPanelCmd::NoText() {
  static const std::wstring none;
  return none;
}

// An empty text is skipped only while there is no Targets block. Once one exists the empty text
// must be stored, or the old component would remain.
void PMPanelCmd::SetComponentText(std::wstring text) {
  if (m_targets || !text.empty()) EditComponent() = std::move(text);
}

void PMPanelCmd::SetReturnText(std::wstring text) {
  if (m_targets || !text.empty()) EditReturn() = std::move(text);
}

// Makes the Targets block on first use, so call it only to store or change a text. Reading goes
// through GetComponent, which allocates nothing.
std::wstring& PMPanelCmd::EditComponent() {
  if (!m_targets) m_targets = std::make_unique<Targets>();
  return m_targets->component;
}

std::wstring& PMPanelCmd::EditReturn() {
  if (!m_targets) m_targets = std::make_unique<Targets>();
  return m_targets->returned;
}

// Stores both parts before the single check, so the new macro is never checked together with the
// old component. The kind is left alone: a component name set on a call of another kind is kept
// but not used in the call text.
void PMPanelCmd::SetTarget(const std::wstring& component, const std::wstring& macro) {
  SetComponentText(component);
  m_macro = macro;
  Recheck();
}

std::vector<std::wstring> PMPanelCmd::GetArguments() const {
  std::vector<std::wstring> texts;
  texts.reserve(m_arguments.size());
  for (const bvflow::CompactText& argument : m_arguments) texts.push_back(argument.Get());
  return texts;
}

void PMPanelCmd::SetReturnVariable(const std::wstring& variable) {
  SetReturnText(variable);
  Recheck();
}

// The new list is built in full before it replaces the old one, so a failed allocation leaves the
// icon's arguments as they were.
void PMPanelCmd::SetArguments(const std::vector<std::wstring>& arguments) {
  ArgumentList texts;
  texts.reserve(arguments.size());
  for (const std::wstring& argument : arguments) texts.emplace_back(argument);
  m_arguments = std::move(texts);
  Recheck();
}

// An empty result stands for a call that is not set up yet, and Recheck passes it on as it is.
// Return variable "x", component "Lamp1", macro "SetOn" and argument "1" give "x=Lamp1::SetOn(1)".
std::wstring PMPanelCmd::GetCallText() const {
  if (m_macro.Empty() || (m_componentCall && GetComponent().empty())) return {};
  // Written into one string, each part appended where it stands (a call
  // text is made for every call icon a program loads).
  std::wstring text;
  text.reserve(kCallTextRoom);
  if (!GetReturnVariable().empty()) {
    text += GetReturnVariable();
    text += L'=';
  }
  // The component prefix wins when both flags are set. A plain simulation call gets a bare "::",
  // which sets it apart from a user macro of the same name.
  if (m_componentCall) {
    text += GetComponent();
    text += L"::";
  } else if (m_simulationCall) {
    text += L"::";
  }
  m_macro.AppendTo(text);
  text += L'(';
  AppendJoined(text, m_arguments, L", ");
  text += L')';
  return text;
}

std::wstring PMPanelCmd::GetClassName() const {
  if (m_simulationCall) return L"PMPanelCmd";
  return m_componentCall ? L"PMComponentCmd" : L"PMMacroCmd";
}

// The simulation flag is tested first, so a component macro called through the simulation API
// reports the simulation type.
int32_t PMPanelCmd::GetTypeId() const {
  if (m_simulationCall) return kIconSimulationCall;
  return m_componentCall ? kIconComponentCall : kIconMacroCall;
}

// ---- archive ----------------------------------------------------------------------

void PMPanelCmd::Serialize(CBvArchive& archive) {
  // The base class reads or writes its part first, in both directions, so the order within the
  // archive stays the same.
  PMCommand::Serialize(archive);
  if (archive.IsLoading()) {
    m_simulationCall = !archive.IsClassType("call");
    m_componentCall = false;
    std::wstring component;
    // Either attribute makes this a component call, even with an empty value. Only "component" is
    // written back, and if both are present, "device" is read last.
    for (const char* name : {"component", "device"}) {
      if (!archive.HasAttribute(name)) continue;
      archive.Attribute(name) >> component;
      m_componentCall = true;
    }
    SetComponentText(std::move(component));
    // The icon keeps its texts compactly: they are read through room the
    // thread keeps.
    thread_local std::wstring macroRoom, argumentRoom;
    bvflow::TextRoom macroText(macroRoom), argumentText(argumentRoom);
    std::wstring& macro = macroText.Text();
    std::wstring& text = argumentText.Text();
    archive.Attribute("macro", "") >> macro;
    std::wstring returned;
    if (archive.HasBlock("return")) {
      CBvArchiveBlock block(archive, "return");
      archive.Attribute("exp", "") >> returned;
    }
    SetReturnText(std::move(returned));
    m_arguments.clear();
    // Takes argument blocks until none is left. The break matters: if a block is announced but
    // does not open, the loop could otherwise go on without end.
    while (archive.HasBlock("argument")) {
      CBvArchiveBlock block(archive, "argument");
      if (!block.IsOpen()) break;
      // The string is shared by all arguments, so it is emptied first and no argument can inherit
      // the text of the one before.
      text.clear();
      archive.Attribute("exp", "") >> text;
      m_arguments.emplace_back(text);
    }
    // Calls without a component have their name brought up to date before it is stored, so the
    // check below already sees the new name. Without a document the name stays as read.
    if (!m_componentCall && !macro.empty())
      if (bvflow::ProjectDocument* document = bvflow::GetModelServices().document)
        macro = document->UpgradeSimCallName(macro);
    m_macro = macro;
    ClearCustomCode();
    Recheck();
    return;
  }
  // The base has shown the store refusal; the attributes follow it.
  if (m_componentCall) archive.WriteAttribute("component", GetComponent());
  archive.WriteAttribute("macro", m_macro.Get());
  // The block is left out when no variable is set; loading then finds no "return" block and stores
  // an empty text.
  if (!GetReturnVariable().empty()) {
    CBvArchiveBlock block(archive, "return");
    archive.WriteAttribute("exp", GetReturnVariable());
  }
  // Empty arguments get a block too. Leaving one out would move the later arguments to the wrong
  // position on loading.
  for (const bvflow::CompactText& argument : m_arguments) {
    CBvArchiveBlock block(archive, "argument");
    archive.WriteAttribute("exp", argument.Get());
  }
}

// ---- code -------------------------------------------------------------------------

bool PMPanelCmd::CompileCode(bvflow::CompileContext* context, std::wstring& error) {
  // A run whose program calls the simulation API runs in the panel's scope,
  // and the values the engine makes for call results and arguments may grow
  // (as on a component's runtime).
  if (m_simulationCall && context && context->Engine()) {
    // The flags belong to the engine's globals, not to this icon: one simulation call sets them
    // for the whole run, and nothing here resets them.
    BVE_Globals& globals = context->Engine()->OwnGlobals();
    globals.callsApi = true;
    globals.resizableTemps = true;
  }
  // Drops the code of an earlier run first, so that OwnCode does not show stale instructions when
  // the compile below fails.
  m_code.Clear();
  if (!m_call.RecompileFor(this)) {
    error = m_call.GetError();
    return false;
  }
  return true;
}

// Needs a CompileCode that succeeded: without instructions to take, it returns false and leaves
// the list untouched.
bool PMPanelCmd::AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) {
  std::unique_ptr<BVE_InstrList> code = m_call.TakeInstructions();
  if (!code) return false;
  m_code.Clear();
  // Append reports the stack depth the code needs, which is stored as the list's maximum. The icon
  // is then named again as the source of the freshly filled list.
  m_code.SetMaxDepth(m_code.Append(std::move(*code), false));
  m_code.SetCommand(this, 0);
  // The call's value, when no assignment took it, is dropped.
  const bool leaves = bvflow::LeavesValue(m_code);
  // Whether a value is left must be worked out before this line, because the merge moves m_code
  // away. "x=Scale(a, 10)" stores its result, whereas a plain call of a macro that returns a value
  // leaves one to drop.
  list.MergeSourceMap(std::move(m_code), leaves);
  return PMCommand::AppendCode(context, list);
}

// ---- texts ------------------------------------------------------------------------

std::wstring PMPanelCmd::KindWord(bool prose) const {
  if (m_simulationCall) return prose ? L"simulation" : L"SIMULATION";
  if (m_componentCall) return prose ? L"component" : L"COMPONENT";
  return prose ? L"user-defined" : L"USER";
}

// Custom code replaces the generated text and is returned without added indentation. Otherwise a
// call without a macro becomes a "//" comment line, and a call with one becomes a statement ended
// by ";".
std::wstring PMPanelCmd::GetCCodeFragment(int32_t indent, int32_t) const {
  if (HasCustomCodeFlag()) return GetCustomCode() + L"\n";
  // A simulation call has no C form.
  if (m_simulationCall) return {};
  std::wstring text;
  if (m_macro.Empty()) {
    text = L"//" + LoadStringText(txt::kCallWithoutMacro) + L"\n";
  } else {
    text = m_call.GetCCode(const_cast<PMPanelCmd*>(this)) + L";\n";
  }
  IndentText(text, indent);
  return text;
}

// Has two styles. For "x=Lamp1::SetOn(1)" the short one gives "SET x to COMPONENT MACRO SetOn(1)
// ON Lamp1", and prose gives "Call component macro SetOn on component Lamp1 with argument 1 and
// assign the return value to x".
std::wstring PMPanelCmd::GetPseudoCodeFragment(int32_t indent, int32_t) const {
  const bool prose = bvflow::ProsePseudoCode();
  if (HasCustomCodeFlag()) {
    std::wstring body = Trimmed(GetCustomCode());
    if (prose) return L"Do the following custom C code\n{\n" + body + L"\n}";
    IndentText(body, 1);
    std::wstring text = L"C CODE\n{\n" + body + L"\n}";
    IndentText(text, indent);
    return text;
  }
  std::wstring text = MakeIndent(indent);
  const std::wstring kind = KindWord(prose);
  if (!prose) {
    if (m_macro.Empty()) return text + L"CALL " + kind + L" MACRO (N/A)";
    if (!GetReturnVariable().empty())
      text += L"SET " + GetReturnVariable() + L" to " + kind + L" MACRO " + m_macro.Get();
    else
      text += L"CALL " + kind + L" MACRO " + m_macro.Get();
    if (!m_arguments.empty()) text += L"(" + Joined(m_arguments, L",") + L")";
    if (m_componentCall) text += L" ON " + GetComponent();
    return text;
  }
  if (m_macro.Empty()) return text + L"Call " + kind + L" macro (currently unset)";
  text += L"Call " + kind + L" macro " + m_macro.Get();
  if (m_componentCall) text += L" on component " + GetComponent();
  if (!m_arguments.empty()) {
    text += m_arguments.size() > 1 ? L" with arguments " : L" with argument ";
    // Only the last argument is joined with "and": a, b and c become "a, b and c", and two
    // arguments become "a and b".
    for (size_t i = 0; i < m_arguments.size(); ++i) {
      if (i) text += i + 1 == m_arguments.size() ? L" and " : L", ";
      text += m_arguments[i].Get();
    }
  }
  if (!GetReturnVariable().empty()) text += L" and assign the return value to " + GetReturnVariable();
  return text;
}

std::wstring PMPanelCmd::GetTooltip(int32_t detail, const bvflow::TraceItem*) const {
  switch (detail) {
    case 0: return GetCCodeFragment(0, 0);
    case 1: return bvflow::TitledTooltip(*this, DefaultTitle(), GetCallText());
    case 2: return GetPseudoCodeFragment(0, 0);
    default: return {};
  }
}

void PMPanelCmd::WriteCCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                            int32_t extra) {
  bvflow::WriteIconItem(writer, this, GetTypeId(), indent, GetCCodeFragment(indent, extra));
}

void PMPanelCmd::WritePseudoCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                                 int32_t extra) {
  bvflow::WriteIconItem(writer, this, GetTypeId(), indent, GetPseudoCodeFragment(indent, extra));
}

// ---- checks and edits -------------------------------------------------------------

bool PMPanelCmd::GetValidatorData(bvflow::FieldChecks& checks) {
  // The order of the entries is a contract with ApplyValidatorData: the base's entries, the
  // arguments, the return variable, then the target. The return variable is handed over even when
  // it is empty, so the target keeps its place.
  PMCommand::GetValidatorData(checks);
  for (const bvflow::CompactText& argument : m_arguments)
    bvflow::AddExpressionCheck(checks, this, {argument.Get(), bve::ExprMode::kExpression});
  bvflow::AddExpressionCheck(checks, this, {GetReturnVariable(), bve::ExprMode::kTarget});
  const std::wstring target = m_componentCall ? GetComponent() + L"::" + m_macro.Get() : m_macro.Get();
  bvflow::AddExpressionCheck(checks, this, {target, bve::ExprMode::kNone});
  return true;
}

bool PMPanelCmd::ApplyValidatorData(bvflow::FieldChecks& checks) {
  PMCommand::ApplyValidatorData(checks);
  std::wstring text;
  bool checked = false;
  // TakeNext has to be called for every argument, changed or not, since it moves on to the next
  // entry. Only entries reported as checked are stored.
  for (bvflow::CompactText& argument : m_arguments)
    if (checks.TakeNext(text, checked) && checked) argument = text;
  // Uses SetReturnText, not SetReturnVariable, to avoid checking a half-updated call. The one
  // Recheck at the end covers all fields.
  if (checks.TakeNext(text, checked) && checked) SetReturnText(text);
  if (checks.TakeNext(text, checked) && checked) {
    // Only a component call is split. If its text has no "::", just the macro changes and the
    // component stays.
    const size_t p = m_componentCall ? text.find(L"::") : std::wstring::npos;
    if (p == std::wstring::npos) {
      m_macro = text;
    } else {
      SetComponentText(text.substr(0, p));
      m_macro = std::wstring_view(text).substr(p + 2);
    }
  }
  Recheck();
  return true;
}

// Without installed editors there is no dialog and the icon stays unchanged. Otherwise the result
// tells whether the dialog ended with OK.
bool PMPanelCmd::EditProperties(void* parent, int32_t) {
  bvflow::IconEditors* editors = bvflow::GetModelServices().editors;
  if (!editors) return false;
  bvflow::CallPropertiesModel model(*this, editors->PanelHasApiMacros());
  return model.Finish(editors->EditCall(model, parent));
}

void PMPanelCmd::RenameIdentifier(const std::wstring& oldName, const std::wstring& newName, uint32_t kind) {
  bool changed = false;
  // Names are matched with SameName, which ignores case, but compared exactly here. Renaming
  // "lamp1" to "Lamp1" therefore counts as a change, while setting an identical name does not.
  const auto renameTo = [&changed](std::wstring& name, const std::wstring& to) {
    if (name == to) return;
    name = to;
    changed = true;
  };
  const auto renameMacro = [&](const std::wstring& to) {
    if (m_macro.Equals(to)) return;
    m_macro = to;
    changed = true;
  };
  const std::wstring macroName = m_macro.Get();
  if ((kind & bve::kRenameComponent) && m_componentCall && bvtext::SameName(GetComponent(), oldName))
    renameTo(EditComponent(), newName);
  if ((kind & bve::kRenameComponentCall) && m_componentCall) {
    // "component::macro" renames the call when both parts match.
    const size_t oldSplit = oldName.find(L"::"), newSplit = newName.find(L"::");
    if (oldSplit != std::wstring::npos && newSplit != std::wstring::npos &&
        bvtext::SameName(GetComponent(), oldName.substr(0, oldSplit)) &&
        bvtext::SameName(macroName, oldName.substr(oldSplit + 2))) {
      renameTo(EditComponent(), newName.substr(0, newSplit));
      renameMacro(newName.substr(newSplit + 2));
    }
  }
  // For calls without a component, the rename flag must fit the kind, so a user macro and a
  // simulation entry that share a name are renamed separately.
  const bool apiRename = (kind & kRenameApiCall) && m_simulationCall && !m_componentCall;
  const bool macroRename = (kind & bve::kRenameMacro) && !m_simulationCall && !m_componentCall;
  if ((apiRename || macroRename) && bvtext::SameName(m_macro.Get(), oldName)) renameMacro(newName);
  // RenameInText stands before the "||" so that it runs even when something has changed already.
  // The test for an empty variable keeps EditReturn from making a Targets block for nothing.
  if (!GetReturnVariable().empty())
    changed = bvflow::RenameInText(EditReturn(), bve::ExprMode::kTarget, oldName, newName, kind) || changed;
  for (bvflow::CompactText& argument : m_arguments) {
    std::wstring text = argument.Get();
    if (!bvflow::RenameInText(text, bve::ExprMode::kExpression, oldName, newName, kind)) continue;
    argument = text;
    changed = true;
  }
  if (!changed) return;
  Recheck();
  SetFlag(kFlagModified, true, false);
}

bool PMPanelCmd::SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first, int32_t second) {
  bool changed = false;
  // The icon's own call is matched by macro name alone, whatever its component. Positions outside
  // the argument list swap nothing, yet the call still counts as found. Swapping 0 and 1 turns
  // "Lamp1::SetOn(a, b)" into "Lamp1::SetOn(b, a)".
  if (!macro.empty() && m_componentCall && !m_simulationCall && bvtext::SameName(m_macro.Get(), macro)) {
    changed = true;
    const size_t count = m_arguments.size();
    if (!countOnly && first >= 0 && second >= 0 && size_t(first) < count && size_t(second) < count)
      std::swap(m_arguments[size_t(first)], m_arguments[size_t(second)]);
  }
  // Calls of the macro inside the return variable and the arguments.
  if (!GetReturnVariable().empty())
    changed =
        bvflow::SwapArgumentsInText(EditReturn(), bve::ExprMode::kTarget, macro, countOnly, first, second) ||
        changed;
  // Runs after the swap above, so nested calls are looked for in the arguments at their new
  // positions. Each text is edited as a copy and stored back only when this is not just a count.
  for (bvflow::CompactText& argument : m_arguments) {
    std::wstring text = argument.Get();
    if (!bvflow::SwapArgumentsInText(text, bve::ExprMode::kExpression, macro, countOnly, first, second)) continue;
    if (!countOnly) argument = text;
    changed = true;
  }
  if (!changed) return false;
  if (!countOnly) Recheck();
  SetFlag(kFlagModified, true, false);
  return true;
}

void PMPanelCmd::CollectVarUsage(const bve::ComponentView* component, bool skip,
                                 bvflow::VarUsageSink* usage) {
  if (skip || !usage) return;
  // A component call reports two names, such as "Lamp1" and "Lamp1::SetOn", so it is found by
  // either. This also holds for a component macro called through the simulation API, which is not
  // reported as an interface call.
  if (m_componentCall) {
    usage->Add(this, UsageComponent, GetComponent(), false);
    usage->Add(this, UsageComponentCall, GetComponent() + L"::" + m_macro.Get(), false);
  } else if (!m_macro.Empty()) {
    usage->Add(this, m_simulationCall ? UsageInterface : UsageComponentMacro, m_macro.Get(), false);
  }
  bvflow::CollectTextUsage(GetReturnVariable(), bve::ExprMode::kTarget, component, this, true, usage);
  for (const bvflow::CompactText& argument : m_arguments)
    bvflow::CollectTextUsage(argument.Get(), bve::ExprMode::kExpression, component, this, false, usage);
}
