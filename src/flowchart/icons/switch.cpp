#include "flowchart/icons/switch.h"

#include <stdexcept>
#include <utility>

#include "archive/archive.h"
#include "base/containers/prefetch.h"
#include "expression/compiler/calculation.h"
#include "expression/compiler/threadengine.h"
#include "expression/machine/core.h"
#include "flowchart/checks/validator.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/icons/exprchecks.h"
#include "flowchart/model/iconfactory.h"
#include "flowchart/model/textroom.h"
#include "flowchart/sim/execcontext.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(PMSwitchCmd, "flowline", "switch");

namespace bvflow {

SwitchPropertiesModel::SwitchPropertiesModel(PMSwitchCmd& icon)
    : title(icon.GetTitle()),
      comment(icon.GetComment()),
      expression(icon.GetExpressionText()),
      m_icon(icon),
      m_caseCount(size_t(icon.GetCaseCount())) {
  for (int32_t i = 0; i < icon.GetCaseCount(); ++i)
    lines.push_back({icon.GetCaseValue(i), true, icon.GetCaseBranch(i)->CountIcons() > 0});
}

bool SwitchPropertiesModel::Finish(bool ok) {
  if (!ok) return false;
  m_icon.SetTitle(title);
  m_icon.SetComment(comment);
  m_icon.SetExpression(expression);
  std::vector<std::pair<int32_t, std::wstring>> kept;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].keep) kept.emplace_back(i < m_caseCount ? int32_t(i) : -1, lines[i].value);
  m_icon.RebuildCases(kept);
  return true;
}

}  // namespace bvflow

namespace {

PMCommand* MakeSwitch(PMFlowline& macro) { return new PMSwitchCmd(macro.GetName()); }

const bvflow::IconMakerRegistration s_maker(IconTypeResourceMap().at(kIconSwitch), &MakeSwitch);

// Restores the archive's options when the switch is done with it.
class ArchiveFlagsScope {
 public:
  ArchiveFlagsScope(CBvArchive& archive, uint32_t clear)
      : m_archive(archive), m_saved(archive.SetFlags(clear, 0)) {}
  ~ArchiveFlagsScope() { m_archive.SetFlags(~0u, m_saved); }

 private:
  CBvArchive& m_archive;
  uint32_t m_saved;
};

// What a case value must be: not empty, a constant, unlike the others.
constexpr uint32_t kCaseValueChecks = bvflow::kCheckNotEmpty | bvflow::kCheckConstant | bvflow::kCheckUnique;

// A case value as its constant: the low 32 bits of its unsigned value.
int64_t CaseConstant(const BVE_Var& value) { return int64_t(uint32_t(value.GetUnsigned(0, false))); }

// A case's test made before its jump is aimed: the jump goes to the first
// stop of the case's branch, found when the branch is reached anyway.
class CaseTest : public bvflow::SwitchCaseGoto {
 public:
  explicit CaseTest(int64_t constant)
      : bvflow::SwitchCaseGoto(static_cast<bve::CountedCommand*>(nullptr), 0, constant) {}
  void Aim(PMFlowline& branch) {
    bool atEnd = false;
    m_command = FindNextStop(&branch, branch.GetFirst(), atEnd);
    m_kind = atEnd ? 1 : 0;
  }
};

}  // namespace

PMSwitchCmd::PMSwitchCmd() { Init(); }

PMSwitchCmd::PMSwitchCmd(const std::wstring& macroName) : PMSwitchCmd(L"0", macroName, true) {}

PMSwitchCmd::PMSwitchCmd(const std::wstring& expression, const std::wstring& macroName, bool withFirstCase)
    : m_ownerName(macroName) {
  Init();
  m_expression.Check(expression);
  m_default.CreateBeginEnd(macroName, false);
  if (withFirstCase) AddCase(L"1");
  SetFlag(kFlagModified, false, false);
}

uint32_t PMSwitchCmd::DefaultTitleId() const { return txt::kSwitchTitle; }

void PMSwitchCmd::Init() {
  // The switch's title, looked up when it is read (loading gives the icon
  // its own at once), modified as SetTitle leaves it.
  UseDefaultTitle();
  SetFlag(kFlagModified, true, false);
  SetFoldable(true);
  SetTextOrigin({36, bvflow::kLayoutHeight / 4});
  m_expression.Check(L"0");
  m_default.AttachTo(this);
  SetFlag(kFlagModified, false, false);
}

PMSwitchCmd::~PMSwitchCmd() {
  m_headCode.Clear();
  // The cases go last first, each as a whole (its code, its icons, its
  // branch) before the next is looked at, so that a switch of many cases is
  // read once as it is closed; the cases not yet gone stay whole meanwhile.
  while (!m_cases.empty()) {
    const size_t count = m_cases.size();
    CaseLine& line = *m_cases[count - 1];
    // The cases go one after the other from memory not touched since they
    // were made: the case after next comes in while this one goes, and the
    // next one's first icon with it (that case came in the round before).
    if (count >= 3) bv::PrefetchBytes(m_cases[count - 3].get(), sizeof(CaseLine));
    if (count >= 2)
      if (const PMCommand* first = m_cases[count - 2]->branch.GetFirst()) bv::PrefetchBytes(first, 128);
    line.exitCode.Clear();
    line.branch.DeleteIcons();
    if (line.branch.GetParent()) line.branch.Detach();
    m_cases.pop_back();
  }
  m_default.DeleteIcons();
  if (m_default.GetParent()) m_default.Detach();
}

PMSwitchCmd::CaseLine& PMSwitchCmd::NewCase(const std::wstring& value) {
  AimWaitingTests();
  auto line = std::make_unique<CaseLine>();
  line->branch.AttachTo(this);
  line->value.Check(value);
  m_cases.push_back(std::move(line));
  return *m_cases.back();
}

PMFlowline* PMSwitchCmd::AddCase(const std::wstring& value) {
  CaseLine& line = NewCase(value);
  line.branch.CreateBeginEnd(m_ownerName, false);
  return &line.branch;
}

void PMSwitchCmd::RebuildCases(const std::vector<std::pair<int32_t, std::wstring>>& cases) {
  AimWaitingTests();
  std::vector<std::unique_ptr<CaseLine>> old = std::move(m_cases);
  m_cases.clear();
  for (auto& line : old)
    if (line->branch.GetParent()) line->branch.Detach();
  for (const auto& [index, value] : cases) {
    std::unique_ptr<CaseLine> line;
    if (index >= 0 && size_t(index) < old.size() && old[size_t(index)]) {
      line = std::move(old[size_t(index)]);
    } else {
      line = std::make_unique<CaseLine>();
      line->branch.CreateBeginEnd(L"", false);
    }
    line->value.Check(value);
    line->branch.AttachTo(this);
    m_cases.push_back(std::move(line));
  }
  for (auto& line : old)
    if (line) line->branch.DeleteIcons();
}

bool PMSwitchCmd::EditProperties(void* parent, int32_t) {
  bvflow::IconEditors* editors = bvflow::GetModelServices().editors;
  if (!editors) return false;
  bvflow::SwitchPropertiesModel model(*this);
  return model.Finish(editors->EditSwitch(model, parent));
}

PMFlowline* PMSwitchCmd::GetCaseBranch(int32_t index) const {
  if (index < 0 || index >= GetCaseCount()) throw std::invalid_argument("switch case index out of range");
  return &m_cases[size_t(index)]->branch;
}

std::wstring PMSwitchCmd::GetCaseValue(int32_t index) const {
  if (index < 0 || index >= GetCaseCount()) throw std::invalid_argument("switch case index out of range");
  return m_cases[size_t(index)]->value.GetText();
}

PMFlowline* PMSwitchCmd::GetBranch(int32_t index) const {
  if (index == 0) return const_cast<PMFlowline*>(&m_default);
  if (index > 0 && index <= GetCaseCount()) return &m_cases[size_t(index - 1)]->branch;
  return nullptr;
}

// ---- archive ----------------------------------------------------------------------

void PMSwitchCmd::Serialize(CBvArchive& archive) {
  // The branches are always read and written, whatever the caller asks.
  ArchiveFlagsScope flags(archive, 4u);
  PMCommand::Serialize(archive);
  if (archive.IsLoading()) {
    std::wstring text;
    archive.Attribute("exp") >> text;
    m_expression.Check(text);
  } else {
    AppMessageBox(L"Critical error", MB_OK);
    archive.WriteAttribute("exp", m_expression.GetText());
  }
  SerializeBranches(archive);
}

void PMSwitchCmd::SerializeBranches(CBvArchive& archive) {
  if (!archive.IsLoading()) {
    AppMessageBox(L"Critical error", MB_OK);
    {
      CBvArchiveBlock block(archive, "case");
      CBvArchiveBlock branch(archive, "flowline");
      m_default.SerializeFold(archive);
    }
    AppMessageBox(L"Critical error", MB_OK);
    for (const auto& line : m_cases) {
      CBvArchiveBlock block(archive, "case");
      archive.WriteAttribute("exp", line->value.GetText());
      CBvArchiveBlock branch(archive, "flowline");
      line->branch.SerializeFold(archive);
    }
    return;
  }
  for (auto& line : m_cases) {
    line->branch.DeleteIcons();
    line->branch.Detach();
  }
  m_cases.clear();
  const bvflow::CompactText macroName = LoadingMacroText();
  // Each branch is attached before its icons load, as a decision's are.
  if (m_default.GetParent() != this) m_default.AttachTo(this);
  {
    CBvArchiveBlock block(archive, "case");
    if (block.IsOpen()) {
      CBvArchiveBlock branch(archive, "flowline");
      if (branch.IsOpen()) m_default.SerializeFold(archive);
    }
  }
  m_default.SetName(macroName);
  // A case keeps its checked value: the text is read through room the
  // thread keeps (used up before the case's branch is read).
  thread_local std::wstring room;
  while (archive.HasBlock("case")) {
    CBvArchiveBlock block(archive, "case");
    if (!block.IsOpen()) break;
    CaseLine* added = nullptr;
    {
      bvflow::TextRoom value(room);
      archive.Attribute("exp", "") >> value.Text();
      added = &NewCase(value.Text());
    }
    CaseLine& line = *added;
    CBvArchiveBlock branch(archive, "flowline");
    if (branch.IsOpen()) line.branch.SerializeFold(archive);
    line.branch.SetName(macroName);
  }
}

// ---- state ------------------------------------------------------------------------

std::wstring PMSwitchCmd::GetLabelText() const {
  return LoadStringText(txt::kSwitchLabel) + m_expression.GetText();
}

void PMSwitchCmd::GetBranchCaptions(const void* skip, std::wstring& text, int32_t indent, int32_t index) {
  if (skip || index < 0 || index > GetCaseCount()) return;
  const std::wstring caption = index == 0 ? L"DEFAULT" : L"CASE " + std::to_wstring(index);
  bvflow::AppendBranchCaption(text, indent, caption);
}

std::wstring PMSwitchCmd::GetTooltip(int32_t detail, const bvflow::TraceItem*) const {
  switch (detail) {
    case 0: return GetCHeader(0);
    case 1:
      return bvflow::TitledTooltip(*this, txt::kSwitchTitle,
                                   GetLabelText() + LoadStringText(txt::kThen));
    case 2: return GetPseudoHeader(0);
    default: return {};
  }
}

// ---- checks -----------------------------------------------------------------------

bool PMSwitchCmd::GetValidatorData(bvflow::FieldChecks& checks) {
  PMCommand::GetValidatorData(checks);
  bvflow::AddExpressionCheck(
      checks, this,
      {m_expression.GetText(), bve::ExprMode::kExpression, bvflow::kCheckNotEmpty, bve::kTypeU32});
  for (const auto& line : m_cases) {
    const std::wstring text = line->value.GetText();
    uint32_t options = kCaseValueChecks;
    if (text.empty()) options |= bvflow::kCheckEmptyText;
    bvflow::AddExpressionCheck(checks, this, {text, bve::ExprMode::kExpression, options, bve::kTypeU32, 1});
  }
  return true;
}

bool PMSwitchCmd::CheckCaseValue(const std::wstring& text) {
  ValidatorList list;
  const auto add = [&](const std::wstring& value) {
    ValidatorData record(this);
    record.mode = bve::ExprMode::kExpression;
    record.text = value;
    record.enabled = record.required = kCaseValueChecks;
    record.group = 1;
    record.checkOn = true;
    list.Add(record);
  };
  add(text);
  for (const auto& line : m_cases) add(line->value.GetText());
  for (int32_t i = 0; i < int32_t(list.Count()); ++i)
    if (list.CheckItem(i) != bvflow::kValid) return true;
  return false;
}

bool PMSwitchCmd::ApplyValidatorData(bvflow::FieldChecks& checks) {
  PMCommand::ApplyValidatorData(checks);
  std::wstring text;
  bool checked = false;
  // A changed text is compiled back for the switch; the answer is false.
  const auto compileBack = [this](bvflow::CompiledExpression& expression, const std::wstring& changed) {
    expression.Check(changed);
    expression.RecompileFor(this);
  };
  if (checks.TakeNext(text, checked) && checked) compileBack(m_expression, text);
  for (auto& line : m_cases)
    if (checks.TakeNext(text, checked) && checked) compileBack(line->value, text);
  return false;
}

// ---- code -------------------------------------------------------------------------

bool PMSwitchCmd::CompileCode(bvflow::CompileContext* context, std::wstring& error) {
  m_atHead = true;
  m_headCode.Clear();
  if (!m_expression.RecompileFor(this)) {
    error = m_expression.GetError();
    return false;
  }
  std::unique_ptr<BVE_InstrList> code = m_expression.TakeInstructions();
  // Without code for the expression the values are compiled (for their
  // errors) but not computed.
  const bool compute = code && code->GetLength() != 0;
  BVE_Core* engine = context ? context->Engine() : ThreadEngine_Current();
  // One pass over the cases: each value is computed as soon as it compiles,
  // so that one case's code is held at a time, and its jump follows the
  // expression's code at once. A value that does not compile is reported
  // before one that does not compute (the head then holds no code), and no
  // value is computed after one that did not.
  const uint32_t depthBefore = m_headCode.GetMaxDepth();
  m_caseJumps = kNoCaseJumps;
  if (compute) m_headCode.SetMaxDepth(m_headCode.Append(std::move(*code), false));
  // The tests' jumps are aimed as the branches are appended, where each
  // branch is read in any case, rather than by a pass of their own here.
  const uint32_t firstTest = m_headCode.GetLength();
  std::wstring valueError;
  bool computeFailed = false;
  for (auto& line : m_cases) {
    // A plain number compiles and computes to itself, and never fails.
    uint32_t number = 0;
    if (line->value.PlainNumber(number)) {
      if (compute && !computeFailed) m_headCode.Add(new CaseTest(int64_t(number)));
      continue;
    }
    if (!line->value.RecompileFor(this)) {
      error = line->value.GetError();
      m_headCode.Clear();
      m_headCode.SetMaxDepth(depthBefore);
      return false;
    }
    if (!compute || computeFailed) continue;
    // The case's value, computed now on the engine the program runs on.
    BVE_InstrList valueCode;
    if (std::unique_ptr<BVE_InstrList> v = line->value.TakeInstructions())
      valueCode.Append(std::move(*v), false);
    // Only the case's constant stays, in its jump.
    line->value.ReleaseCompiled();
    valueCode.Link();
    BVE_Var value;
    if (EvaluateInstructions(engine, &valueCode, value, valueError) != 0) {
      if (valueError.empty()) valueError = L"The case value \"" + line->value.GetText() + L"\" has no value";
      computeFailed = true;
      continue;
    }
    m_headCode.Add(new CaseTest(CaseConstant(value)));
  }
  if (!compute) return true;
  if (computeFailed) {
    // After a failed compile the tests made so far are aimed at once.
    for (uint32_t i = firstTest; i < m_headCode.GetLength(); ++i)
      static_cast<CaseTest*>(m_headCode.Get(i))->Aim(m_cases[i - firstTest]->branch);
    error = valueError;
    return false;
  }
  m_caseJumps = firstTest;
  bool atEnd = false;
  PMCommand* target = FindNextStop(&m_default, m_default.GetFirst(), atEnd);
  m_headCode.Add(new BVE_Instr_Pop);
  m_headCode.Add(new BVE_Instr_Goto(target, atEnd ? 1 : 0));
  return true;
}

bool PMSwitchCmd::AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) {
  uint32_t headStart = 0;
  const bool ok = AppendHeadAndBranches(context, list, headStart);
  // The branches after one whose icon failed are not reached: their tests
  // are aimed all the same.
  if (!ok && m_caseJumps != kNoCaseJumps)
    for (size_t i = 0; i < m_cases.size(); ++i)
      static_cast<CaseTest*>(list.Get(headStart + m_caseJumps + uint32_t(i)))->Aim(m_cases[i]->branch);
  m_caseJumps = kNoCaseJumps;
  return ok;
}

void PMSwitchCmd::AimWaitingTests() {
  // The head is not appended yet: its tests are aimed at the branches they
  // were made for before the cases change. (A compile that stopped after it
  // had taken the head into its list left no tests here.)
  if (m_caseJumps == kNoCaseJumps) return;
  if (m_headCode.GetLength() < m_caseJumps + uint32_t(m_cases.size())) {
    m_caseJumps = kNoCaseJumps;
    return;
  }
  for (size_t i = 0; i < m_cases.size(); ++i)
    static_cast<CaseTest*>(m_headCode.Get(m_caseJumps + uint32_t(i)))->Aim(m_cases[i]->branch);
  m_caseJumps = kNoCaseJumps;
}

void PMSwitchCmd::EnterBranch(int32_t index, PMFlowline& branch, const BVE_InstrList& list,
                              uint32_t headStart) {
  // Branch 0 is the default, whose jump is made aimed.
  if (m_caseJumps == kNoCaseJumps || index < 1) return;
  static_cast<CaseTest*>(list.Get(headStart + m_caseJumps + uint32_t(index - 1)))->Aim(branch);
}

// ---- generated text ---------------------------------------------------------------

std::wstring PMSwitchCmd::GetCHeader(int32_t indent) const {
  return MakeIndent(indent) + L"switch (" + m_expression.GetCCode(const_cast<PMSwitchCmd*>(this)) + L")\n" +
         MakeIndent(indent) + L"{\n";
}

std::wstring PMSwitchCmd::GetPseudoHeader(int32_t indent) const {
  return MakeIndent(indent) + L"SWITCH (" + m_expression.GetText() + L")\n";
}

void PMSwitchCmd::WriteCCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent, int32_t) {
  writer.BeginItem(this, 0, kIconSwitch, indent, 0);
  writer.Write(bvflow::ReplaceNonLatin1(GetCHeader(indent)));
  writer.BeginSubItem(this, 1);
  writer.RepeatItem();
  const std::wstring inner = MakeIndent(indent + 1);
  for (const auto& line : m_cases) {
    writer.BeginItem(this, 2, kIconSwitch, indent, 1);
    writer.Write(inner + L"case " + line->value.GetCCode(this) + L":\n" + inner + L"{\n");
    if (PMCommand* first = line->branch.GetFirst()) writer.BeginSubItem(first, 0);
    writer.RepeatItem();
    writer.Write(MakeIndent(indent + 2) + L"break;\n" + inner + L"}\n");
  }
  const bool defaultCode = m_default.HasBody();
  writer.BeginItem(this, 3, kIconSwitch, indent, 1);
  writer.Write(defaultCode ? inner + L"default:\n" + inner + L"{\n" : inner + L"// default:\n");
  if (PMCommand* first = m_default.GetFirst()) writer.BeginSubItem(first, 0);
  writer.RepeatItem();
  writer.Write(defaultCode ? inner + L"}\n" : L"\n");
  writer.BeginItem(this, 1, kIconSwitch, indent, 1);
  writer.Write(bvflow::ReplaceNonLatin1(MakeIndent(indent) + L"}\n"));
  writer.RepeatItem();
  writer.Write(L"\n");
}

void PMSwitchCmd::WritePseudoCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                                  int32_t) {
  const std::wstring nothing = MakeIndent(indent + 2) + L"NOTHING\n\n";
  writer.BeginItem(this, 0, kIconSwitch, indent, 0);
  writer.Write(bvflow::ReplaceNonLatin1(GetPseudoHeader(indent)));
  writer.BeginSubItem(this, 1);
  writer.RepeatItem();
  writer.Write(L"\n");
  const std::wstring inner = MakeIndent(indent + 1);
  for (const auto& line : m_cases) {
    writer.BeginItem(this, 2, kIconSwitch, indent, 1);
    writer.Write(inner + L"CASE " + line->value.GetText() + L":\n\n");
    if (PMCommand* first = line->branch.GetFirst()) writer.BeginSubItem(first, 0);
    writer.RepeatItem();
    writer.Write(line->branch.HasBody() ? L"" : nothing);
  }
  writer.BeginItem(this, 3, kIconSwitch, indent, 1);
  writer.Write(inner + L"DEFAULT:\n\n");
  if (PMCommand* first = m_default.GetFirst()) writer.BeginSubItem(first, 0);
  writer.RepeatItem();
  if (!m_default.HasBody()) writer.Write(nothing);
  writer.BeginItem(this, 1, kIconSwitch, indent, 1);
  writer.Write(L"");
  writer.RepeatItem();
}

void PMSwitchCmd::RenameIdentifier(const std::wstring& oldName, const std::wstring& newName, uint32_t kind) {
  bool changed = m_expression.RenameReference(oldName, newName, kind);
  for (const auto& line : m_cases) changed = line->value.RenameReference(oldName, newName, kind) || changed;
  if (changed) SetFlag(kFlagModified, true, false);
}

bool PMSwitchCmd::SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first,
                                    int32_t second) {
  bool changed = m_expression.SwapCallArguments(macro, countOnly, first, second);
  for (const auto& line : m_cases)
    changed = line->value.SwapCallArguments(macro, countOnly, first, second) || changed;
  if (changed) SetFlag(kFlagModified, true, false);
  return changed;
}

void PMSwitchCmd::CollectVarUsage(const bve::ComponentView* component, bool skip,
                                  bvflow::VarUsageSink* usage) {
  if (!skip) m_expression.CollectUsage(component, this, false, usage);
  // Case values count whatever the skip flag says.
  for (const auto& line : m_cases) line->value.CollectUsage(component, this, false, usage);
  PMCommand::CollectVarUsage(component, skip, usage);  // the branches' icons
}
