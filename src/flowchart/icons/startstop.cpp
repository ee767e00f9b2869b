/*
 * Gives both ends of a flowline one class, whose behaviour follows from two states: the start flag
 * held here and the hidden flag kept by the base icon. CompileCode leaves a return instruction in
 * the kept code of a visible END, and AppendCode later moves that code into the program's list, so
 * compiling has to come first. Both text writers share one path that emits a trace item for hidden
 * icons alone.
 */
#include "flowchart/icons/startstop.h"

#include "archive/archive.h"
#include "expression/machine/instr_call.h"
#include "flowchart/model/iconfactory.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(PMStartStopCmd, "flowline", "block");

namespace {

PMCommand* MakeStartStop(bool start) { return new PMStartStopCmd(start); }

const bvflow::TerminatorMakerRegistration s_terminators(&MakeStartStop);

// Trace item kind of a hidden terminator.
constexpr int32_t kTerminatorTraceKind = 3;

}  // namespace

PMStartStopCmd::PMStartStopCmd(bool start) : m_start(start) {}

PMStartStopCmd::~PMStartStopCmd() = default;

// The loaded flag replaces the one given to the constructor; an icon stored without the attribute
// loads as an END.
void PMStartStopCmd::Serialize(CBvArchive& archive) {
  PMCommand::Serialize(archive);
  if (archive.IsLoading())
    archive.Attribute("start", "0") >> m_start;
  else
    archive.WriteAttribute("start", m_start);
}

std::wstring PMStartStopCmd::GetTerminatorTitle() const {
  if (IsInGroup()) return m_start ? L"BEGIN GROUP" : L"END GROUP";
  std::wstring title = LoadStringText(m_start ? txt::kBeginTitle : txt::kEndTitle);
  if (title.empty()) title = m_start ? L"BEGIN" : L"END";
  return title;
}

// An END answers false for visible even when it is shown, and a modified flag set through SetFlag
// reaches the base but never reads back as true here.
bool PMStartStopCmd::GetFlag(int32_t kind, int32_t qualifier) const {
  switch (kind) {
    case kFlagVisible: return m_start && IsReachable();
    case kFlagHiddenTerminator: return IsHidden();
    case kFlagModified: return false;
    default: return PMCommand::GetFlag(kind, qualifier);
  }
}

void PMStartStopCmd::SetFlag(int32_t kind, bool value, bool notify) {
  if (kind == kFlagHiddenTerminator)
    SetHidden(value);
  else
    PMCommand::SetFlag(kind, value, notify);
}

bool PMStartStopCmd::AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) {
  if (BVE_InstrList* code = IsMacroEnd() ? FindKeptCode() : nullptr) list.MergeSourceMap(std::move(*code), false);
  return PMCommand::AppendCode(context, list);
}

bool PMStartStopCmd::CompileCode(bvflow::CompileContext*, std::wstring&) {
  // Cleared before the test below, so an icon that has since become hidden keeps no old return.
  if (BVE_InstrList* code = FindKeptCode()) code->Clear();
  if (IsMacroEnd()) {
    // Must be read before KeptCode(), which creates the list: the owner is set once, on the first
    // compile, while later compiles refill the same list.
    const bool made = FindKeptCode() != nullptr;
    BVE_InstrList& code = KeptCode();
    if (!made) code.SetCommand(this, 0);
    code.Add(new BVE_Instr_Return);
  }
  return true;
}

const BVE_InstrList& PMStartStopCmd::OwnCode() const {
  // Shared empty list, so the returned reference is valid before anything was compiled.
  static const BVE_InstrList none;
  const BVE_InstrList* code = FindKeptCode();
  return code ? *code : none;
}

bool PMStartStopCmd::IsStepTarget(bool atEnd) const {
  return !IsHidden() && !PMCommand::GetFlag(kFlagDisabled, atEnd ? 1 : 0);
}

bool PMStartStopCmd::EditProperties(void*, int32_t) {
  // A visible BEGIN or END has nothing to edit; a hidden one is never
  // modified.
  return !IsHidden();
}

void PMStartStopCmd::WriteTraceItem(bvflow::SourceWriter& writer, int32_t indent) {
  if (IsHidden()) writer.BeginItem(this, 0, kTerminatorTraceKind, indent, 0);
}

void PMStartStopCmd::WriteCCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent, int32_t) {
  WriteTraceItem(writer, indent);
}

void PMStartStopCmd::WritePseudoCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                                     int32_t) {
  WriteTraceItem(writer, indent);
}

std::wstring PMStartStopCmd::GetClassName() const {
  if (IsHidden()) return m_start ? L"PMHiddenCmd" : L"";
  return m_start ? L"PMStartCmd" : L"PMStopCmd";
}
