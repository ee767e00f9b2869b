/*
 * Implements the if icon: a condition and two branches, compiled to a program and written as C or
 * pseudo code. CompileCode builds the head, which evaluates the condition and jumps to the yes or
 * the no branch; AppendCode then lets the compound base lay out head, branches and exit jump. The
 * generated C is an ordinary if or, for a constant condition in a project that asks for it, an
 * #if, and PreprocessorForm makes that choice for the writer and the tooltip alike. m_swap
 * exchanges the meaning of the two branches without moving their icons.
 */
#include "flowchart/icons/decision.h"

#include "archive/archive.h"
#include "expression/compiler/calculation.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/values/types.h"
#include "flowchart/checks/validator.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/icons/exprchecks.h"
#include "flowchart/model/iconfactory.h"
#include "flowchart/sim/execcontext.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(PMDecisionCmd, "flowline", "decision");

namespace {

// Flags of a constant condition's compiled value that make the C text
// write the value rather than the condition.
constexpr uint32_t kWrittenAsValue = bve::kVarEvaluated | 0x8u;

PMCommand* MakeDecision(PMFlowline& macro) { return new PMDecisionCmd(macro.GetName()); }

const bvflow::IconMakerRegistration s_maker(IconTypeResourceMap().at(kIconDecision), &MakeDecision);

}  // namespace

// Leaves the branches unattached; Serialize attaches them on loading.
PMDecisionCmd::PMDecisionCmd() { Init(); }

PMDecisionCmd::PMDecisionCmd(const std::wstring& macroName) {
  Init();
  m_secondBranch.CreateBeginEnd(macroName, false);
  m_firstBranch.CreateBeginEnd(macroName, false);
  m_secondBranch.AttachTo(this);
  m_firstBranch.AttachTo(this);
}

PMDecisionCmd::PMDecisionCmd(const std::wstring& condition, const std::wstring& macroName)
    : PMDecisionCmd(macroName) {
  m_condition.Check(condition);
}

void PMDecisionCmd::Init() {
  UseDefaultTitle();
  SetFoldable(true);
  // The default is a real condition because an empty one compiles to no head code at all.
  m_condition.Check(L"0");
  SetFlag(kFlagModified, false, false);
}

PMDecisionCmd::~PMDecisionCmd() {
  m_headCode.Clear();
  m_exitCode.Clear();
  // The icons go while their branch still hangs on this icon: a label point being destroyed looks
  // up its macro to leave the label table, and detaching first would cut that way up. The parent
  // test covers a default-made icon whose branches were not attached.
  for (PMFlowline* b : {&m_firstBranch, &m_secondBranch}) {
    b->DeleteIcons();
    if (b->GetParent()) b->Detach();
  }
}

// Index 0 is m_secondBranch and 1 is m_firstBranch, the reverse of the order in the archive. The
// code is laid out by index, so m_secondBranch follows the head directly. Other indexes give null.
PMFlowline* PMDecisionCmd::GetBranch(int32_t index) const {
  if (index == 0) return const_cast<PMFlowline*>(&m_secondBranch);
  if (index == 1) return const_cast<PMFlowline*>(&m_firstBranch);
  return nullptr;
}

void PMDecisionCmd::Serialize(CBvArchive& archive) {
  PMCommand::Serialize(archive);
  if (!archive.IsLoading()) {
    // After the base's refusal the form is written, then refused once more.
    archive.WriteAttribute("exp", m_condition.GetText());
    // Flag 4 leaves the branches out, and the loading half tests the same flag.
    if (!(archive.GetFlags() & 4u)) {
      archive.WriteAttribute("swap", m_swap);
      for (PMFlowline* b : {&m_firstBranch, &m_secondBranch}) {
        CBvArchiveBlock block(archive, "flowline");
        b->SerializeFold(archive);
      }
    }
    AppMessageBox(L"Critical error", MB_OK);
    return;
  }
  std::wstring text;
  archive.Attribute("exp") >> text;
  m_condition.Check(text);
  archive.Attribute("swap", "0") >> m_swap;
  // The branches are attached before their icons load, so that they keep no
  // index of their own for the icons (the icon's registration, once it is
  // placed, enters them in the macro's).
  for (PMFlowline* b : {&m_secondBranch, &m_firstBranch})
    if (b->GetParent() != this) b->AttachTo(this);
  if (!(archive.GetFlags() & 4u)) {
    // The two elements share one name and are told apart by their order alone, which must stay the
    // order used for storing. A missing element therefore ends the loop.
    for (PMFlowline* b : {&m_firstBranch, &m_secondBranch}) {
      CBvArchiveBlock block(archive, "flowline");
      if (!block.IsOpen()) break;
      b->SerializeFold(archive);
    }
  }
  // The icon is not linked yet: the branches are named after the macro
  // being loaded.
  const bvflow::CompactText macroName = LoadingMacroText();
  m_secondBranch.SetName(macroName);
  m_firstBranch.SetName(macroName);
}

std::wstring PMDecisionCmd::GetLabelText() const {
  return LoadStringText(txt::kIf) + L" " + m_condition.GetText() + L" " + LoadStringText(txt::kThen);
}

void PMDecisionCmd::GetBranchCaptions(const void* skip, std::wstring& text, int32_t indent, int32_t index) {
  if (skip || index < 0 || index > 1) return;
  // Unswapped, index 0 is the true branch. With m_swap set, index 0 gives true != true, hence
  // FALSE BRANCH, and index 1 gives false != true, hence TRUE BRANCH.
  const bool yes = (index == 0) != m_swap;
  const std::wstring caption = yes ? L"TRUE BRANCH" : L"FALSE BRANCH";
  bvflow::AppendBranchCaption(text, indent, caption);
}

std::wstring PMDecisionCmd::GetTooltip(int32_t detail, const bvflow::TraceItem*) const {
  switch (detail) {
    case 0: {
      uint32_t value = 0;
      int32_t constant = 0;
      // When the condition has no preprocessor form, constant stays 0 and the tooltip shows the
      // ordinary if with its opening brace.
      const_cast<PMDecisionCmd*>(this)->PreprocessorForm(value, constant);
      return GetCHeader(constant, value, 0);
    }
    case 1: return bvflow::TitledTooltip(*this, txt::kDecisionTitle, GetLabelText());
    case 2: return L"IF (" + m_condition.GetText() + L")";
    default: return {};
  }
}

bool PMDecisionCmd::CompileCode(bvflow::CompileContext*, std::wstring& error) {
  m_atHead = true;
  m_headCode.Clear();
  // An empty condition compiles to nothing: the head stays empty and the run
  // goes on into the branch that lies right after it.
  if (!m_condition.HasText()) return true;
  if (!m_condition.RecompileFor(this)) {
    error = m_condition.GetError();
    return false;
  }
  // The program moves out of the condition into the head, so the condition has to be recompiled
  // before the next build, as is done above.
  std::unique_ptr<BVE_InstrList> code = m_condition.TakeInstructions();
  if (!code || code->GetLength() == 0) return true;
  m_headCode.SetMaxDepth(m_headCode.Append(std::move(*code), false));
  bool atEnd = false;
  // The jump names an icon and a range, since the branches have no place in the program yet. Range
  // 0 is the start of an icon's code, range 1 the exit jump of a compound icon, which is meant
  // when atEnd is set.
  PMCommand* yes = FindNextStop(&YesBranch(), YesBranch().GetFirst(), atEnd);
  m_headCode.Add(new BVE_Instr_GotoCond(yes, atEnd ? 1 : 0, 0, false));
  // Reached when the conditional jump is not taken: the condition's value must leave the stack
  // before the no branch runs.
  m_headCode.Add(new BVE_Instr_Pop);
  // Reset so that the answer for the yes branch cannot carry over to the no branch.
  atEnd = false;
  PMCommand* no = FindNextStop(&NoBranch(), NoBranch().GetFirst(), atEnd);
  m_headCode.Add(new BVE_Instr_Goto(no, atEnd ? 1 : 0));
  return true;
}

bool PMDecisionCmd::GetValidatorData(bvflow::FieldChecks& checks) {
  PMCommand::GetValidatorData(checks);
  bvflow::AddExpressionCheck(checks, this, {m_condition.GetText(), m_condition.GetMode(), 0, bve::kTypeU32});
  return true;
}

bool PMDecisionCmd::ApplyValidatorData(bvflow::FieldChecks& checks) {
  // The base comes first here as in GetValidatorData, because the checked texts are taken back in
  // the order in which they were added. A text that was not checked leaves the condition as it is.
  PMCommand::ApplyValidatorData(checks);
  std::wstring text;
  bool checked = false;
  if (checks.TakeNext(text, checked) && checked) m_condition.Check(text);
  return true;
}

bool PMDecisionCmd::AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) {
  uint32_t headStart = 0;
  return AppendHeadAndBranches(context, list, headStart);
}

// ---- generated text ---------------------------------------------------------------

bool PMDecisionCmd::PreprocessorForm(uint32_t& value, int32_t& constant) {
  value = 0;
  constant = 0;
  bvflow::ProjectDocument* document = bvflow::GetModelServices().document;
  // Without the project setting the condition is not evaluated, and both outputs stay 0, which
  // means an ordinary if.
  if (document && document->ConstantIf()) constant = GetConstantCondition(value);
  return constant != 0;
}

// Answers 0 when the condition is not a usable constant, 1 when the #if can repeat the condition,
// and 2 when it has to show the computed value.
int32_t PMDecisionCmd::GetConstantCondition(uint32_t& value) {
  value = 0;
  // The condition checked on its own: not empty, a constant, an unsigned
  // 32-bit value.
  ValidatorData record(this);
  record.mode = m_condition.GetMode();
  record.text = PreprocessText(m_condition.GetText());
  record.enabled = record.required = bvflow::kCheckNotEmpty | bvflow::kCheckConstant;
  record.typeA.type = bve::kTypeU32;
  record.checkOn = true;
  ValidatorList list;
  list.Add(record);
  // -1 means that no check failed; any other answer falls back to the ordinary if.
  if (list.FirstFailing() != -1) return 0;
  const ValidatorData& checked = list.Get(0);
  value = uint32_t(checked.evaluatedValue.GetUnsigned(0, false));
  return (checked.compiledValue.Flags() & kWrittenAsValue) ? 2 : 1;
}

std::wstring PMDecisionCmd::GetCHeader(int32_t constant, uint32_t value, int32_t indent) const {
  const std::wstring c = m_condition.GetCCode(const_cast<PMDecisionCmd*>(this));
  // For the value 5 this gives "#if (5) // " and the condition. The value is printed as signed, so
  // 4294967295 appears as -1, which is still nonzero and selects the same branch. The #if forms
  // open no brace, so GetCEnd must be told the same choice.
  if (constant == 2)
    return MakeIndent(indent) + L"#if (" + std::to_wstring(int32_t(value)) + L") // " + c + L"\n";
  if (constant == 1) return MakeIndent(indent) + L"#if (" + c + L")\n";
  return MakeIndent(indent) + L"if (" + c + L")\n" + MakeIndent(indent) + L"{\n";
}

std::wstring PMDecisionCmd::GetCElse(bool preprocessor, int32_t indent) const {
  std::wstring text = preprocessor ? L"#else\n" : L"} else {\n";
  if (!(m_swap ? m_firstBranch : m_secondBranch).HasBody()) text = L"// " + text;
  return MakeIndent(indent) + text;
}

std::wstring PMDecisionCmd::GetCEnd(bool preprocessor, int32_t indent) {
  return MakeIndent(indent) + (preprocessor ? L"#endif\n" : L"}\n");
}

// The yes part starts at its first icon or, when the branch has none, at this icon's part 2, the
// else line.
void PMDecisionCmd::BeginYesSubItem(bvflow::SourceWriter& writer) {
  if (PMCommand* first = YesBranch().GetFirst())
    writer.BeginSubItem(first, 0);
  else
    writer.BeginSubItem(this, 2);
}

void PMDecisionCmd::WriteCCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent, int32_t) {
  uint32_t value = 0;
  int32_t constant = 0;
  const bool pre = PreprocessorForm(value, constant);
  // Stands under the header when the constant is 0 and under the else line otherwise, marking the
  // branch the preprocessor drops.
  const std::wstring dropped = MakeIndent(indent) + L"//" + LoadStringText(txt::kDroppedBranch) + L"\n";
  writer.BeginItem(this, 0, kIconDecision, indent, 0);
  writer.Write(bvflow::ReplaceNonLatin1(GetCHeader(pre ? constant : 0, value, indent)));
  BeginYesSubItem(writer);
  writer.RepeatItem();
  writer.Write(L"\n");
  if (pre && value == 0) writer.Write(bvflow::ReplaceNonLatin1(dropped));
  // The parts are numbered by meaning, not by position: 0 is the header, 2 the else line and 1 the
  // end, which is written last.
  writer.BeginItem(this, 2, kIconDecision, indent, 1);
  writer.Write(bvflow::ReplaceNonLatin1(GetCElse(pre, indent)));
  if (PMCommand* first = NoBranch().GetFirst()) writer.BeginSubItem(first, 0);
  writer.RepeatItem();
  writer.Write(L"\n");
  if (pre && value != 0) writer.Write(bvflow::ReplaceNonLatin1(dropped));
  writer.BeginItem(this, 1, kIconDecision, indent, 1);
  writer.Write(GetCEnd(pre, indent));
  writer.RepeatItem();
  writer.Write(L"\n");
}

void PMDecisionCmd::WritePseudoCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                                    int32_t) {
  const std::wstring nothing = MakeIndent(indent + 1) + L"NOTHING\n\n";
  writer.BeginItem(this, 0, kIconDecision, indent, 0);
  writer.Write(bvflow::ReplaceNonLatin1(MakeIndent(indent) + L"IF (" + m_condition.GetText() + L")\n"));
  BeginYesSubItem(writer);
  writer.RepeatItem();
  writer.Write(L"\n");
  // C can leave a branch empty, but pseudo code says so in words, one indent deeper than the IF.
  if (!YesBranch().HasBody()) writer.Write(nothing);
  writer.BeginItem(this, 2, kIconDecision, indent, 1);
  writer.Write(MakeIndent(indent) + L"ELSE\n");
  if (PMCommand* first = NoBranch().GetFirst()) writer.BeginSubItem(first, 0);
  writer.RepeatItem();
  writer.Write(L"\n");
  if (!NoBranch().HasBody()) writer.Write(nothing);
  writer.BeginItem(this, 1, kIconDecision, indent, 1);
  // Pseudo code has no closing line; the empty text still gives the end part its item, as in the C
  // output.
  writer.Write(L"");
  writer.RepeatItem();
}

void PMDecisionCmd::RenameIdentifier(const std::wstring& oldName, const std::wstring& newName,
                                     uint32_t kind) {
  // A rename that leaves the condition's text alone does not mark the icon as modified.
  if (m_condition.RenameReference(oldName, newName, kind)) SetFlag(kFlagModified, true, false);
}

bool PMDecisionCmd::SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first,
                                      int32_t second) {
  if (!m_condition.SwapCallArguments(macro, countOnly, first, second)) return false;
  SetFlag(kFlagModified, true, false);
  return true;
}

void PMDecisionCmd::CollectVarUsage(const bve::ComponentView* component, bool skip,
                                    bvflow::VarUsageSink* usage) {
  // A condition reads the names it uses, hence false for written. skip leaves out this icon's own
  // condition, while the base call below still runs and receives skip itself.
  if (!skip) m_condition.CollectUsage(component, this, false, usage);
  PMCommand::CollectVarUsage(component, skip, usage);  // the branches' icons
}

uint32_t PMDecisionCmd::DefaultTitleId() const { return txt::kDecisionTitle; }
