/*
 * Carries C source through the flowchart model: generated C receives the text with indentation,
 * while the simulation receives one no-operation step that CompileCode makes and AppendCode hands
 * on. Convert passes the text to the installed importer, which fills the icon's branch;
 * m_converted then opens that branch to callers until Revert empties it again. The importer is a
 * single pointer shared by the icons, so it must be installed before Convert can build anything.
 * What a conversion adds to the macro itself, a connection point and local variables, is
 * remembered in members so that Revert can take back just that.
 */
#include "flowchart/icons/ccode.h"

#include <algorithm>

#include "archive/archive.h"
#include "base/text/msgformat.h"
#include "base/text/textutils.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/model/iconfactory.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(PMCCodeCmd, "flowline", "native");

namespace bvflow {
namespace {

CCodeImporter*& Importer() {
  static CCodeImporter* importer = nullptr;
  return importer;
}

PMCommand* MakeCCode(PMFlowline&) { return new PMCCodeCmd; }

const IconMakerRegistration s_maker(IconTypeResourceMap().at(kIconCCode), &MakeCCode);

}  // namespace

CCodeImporter* SetCCodeImporter(CCodeImporter* importer) {
  // The old pointer is handed back, not deleted, so a caller can install an importer for a while
  // and then restore the one before.
  CCodeImporter* previous = Importer();
  Importer() = importer;
  return previous;
}

void RevertCCodeIcons(const std::vector<PMFlowline*>& macros) {
  for (PMFlowline* macro : macros) {
    if (!macro) continue;
    // Revert deletes icons that may lie ahead in this walk, so the next icon is looked up only
    // after it has returned. The icon c itself is not deleted.
    for (PMCommand* c = macro->GetFirst(); c; c = PMCommand::NextInTree(c))
      if (c->GetTypeId() == kIconCCode)
        if (auto* code = dynamic_cast<PMCCodeCmd*>(c)) code->Revert();
  }
}

}  // namespace bvflow

PMCCodeCmd::PMCCodeCmd() : PMCCodeCmd(L"/*\n  " + LoadStringText(txt::kCCodeInvitation) + L"\n*/\n") {}

PMCCodeCmd::PMCCodeCmd(const std::wstring& code) : m_code(code) {
  m_instructions.SetCommand(this, 0);
  UseDefaultTitle();
  m_branch.CreateBeginEnd(L"", false);
  m_branch.AttachTo(this);
  // Cleared last, so that the set-up steps above do not leave a new icon marked as modified.
  SetFlag(kFlagModified, false, false);
}

PMCCodeCmd::~PMCCodeCmd() {
  m_instructions.Clear();
  // The branch is a member, not a heap object: its icons are deleted and it is taken off its
  // parent before the member itself goes.
  m_branch.DeleteIcons();
  if (m_branch.GetParent()) m_branch.Detach();
}

PMFlowline* PMCCodeCmd::GetBranch(int32_t index) const {
  // Must agree with GetBranchCount, which is 1 only while converted; before that even index 0
  // gives null.
  return index == 0 && m_converted ? const_cast<PMFlowline*>(&m_branch) : nullptr;
}

void PMCCodeCmd::Serialize(CBvArchive& archive) {
  PMCommand::Serialize(archive);
  if (archive.IsLoading()) {
    std::wstring language;
    archive.Attribute("language", "C") >> language;
    // The code is read with the icon's other custom code and dropped, as for
    // every icon: a loaded C code icon is empty. Stored projects rely on it.
    m_code.clear();
    return;
  }
  // The base has shown the store refusal; the attributes follow it.
  archive.WriteAttribute("language", "C");
}

std::wstring PMCCodeCmd::GetTooltip(int32_t detail, const bvflow::TraceItem*) const {
  switch (detail) {
    case 0: return GetCCodeFragment(0, 0);
    case 1: return bvflow::TitledTooltip(*this, txt::kCCodeTitle, m_code);
    case 2: return GetPseudoCodeFragment(0, 0);
    default: return {};
  }
}

bool PMCCodeCmd::GetValidatorData(bvflow::FieldChecks& checks) {
  PMCommand::GetValidatorData(checks);
  checks.AddText(this, 0, m_code);
  return true;
}

bool PMCCodeCmd::ApplyValidatorData(bvflow::FieldChecks& checks) {
  PMCommand::ApplyValidatorData(checks);
  std::wstring text;
  bool checked = false;
  // The texts come back in the order GetValidatorData added them, the base's first, so both
  // methods have to keep the same order. An unchecked text leaves the code as it was.
  if (checks.TakeNext(text, checked) && checked) m_code = text;
  return true;
}

// The C text is not looked at here, so this step succeeds even for code that a C compiler would
// refuse.
bool PMCCodeCmd::CompileCode(bvflow::CompileContext*, std::wstring&) {
  m_instructions.Clear();
  m_instructions.Add(new BVE_Instr_Nop);
  return true;
}

bool PMCCodeCmd::AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) {
  m_instructions.SetCommand(this, 0);
  // The icon's own step goes in ahead of whatever the converted branch adds, so CompileCode must
  // have filled m_instructions before.
  list.MergeSourceMap(std::move(m_instructions), false);
  // The branch holds icons to run only while converted.
  return m_converted ? PMCommand::AppendCode(context, list) : true;
}

std::wstring PMCCodeCmd::GetCCodeFragment(int32_t indent, int32_t) const {
  std::wstring text = m_code + L"\n";
  IndentText(text, indent);
  return text;
}

std::wstring PMCCodeCmd::GetPseudoCodeFragment(int32_t indent, int32_t) const {
  // Changes the member although the method is const: later readers of the code get the trimmed
  // text too, also when only the tooltip with detail 2 asked for it.
  m_code = Trimmed(m_code);
  std::wstring body = m_code;
  IndentText(body, 1);
  // The body was indented once already, so after the outer indent it stands one level deeper than
  // the braces.
  std::wstring text = L"C CODE\n{\n" + body + L"\n}";
  IndentText(text, indent);
  return text;
}

void PMCCodeCmd::WriteCCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                            int32_t extra) {
  bvflow::WriteIconItem(writer, this, kIconCCode, indent, GetCCodeFragment(indent, extra));
}

void PMCCodeCmd::WritePseudoCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                                 int32_t extra) {
  bvflow::WriteIconItem(writer, this, kIconCCode, indent, GetPseudoCodeFragment(indent, extra));
}

bool PMCCodeCmd::Convert() {
  bvflow::CCodeImporter* importer = bvflow::Importer();
  // A converted icon answers true without importing again, which would build its icons a second
  // time. With no importer an unconverted icon answers false.
  if (!importer || m_converted) return m_converted;
  m_addedLabel = nullptr;
  m_converted = importer->Convert(*this, m_code, m_branch, m_addedLocals, m_addedLabel);
  m_labelAdded = m_converted && m_addedLabel;
  return m_converted;
}

PMCommand* PMCCodeCmd::FindGotoTarget() {
  const std::wstring code = Trimmed(m_code);
  if (!code.starts_with(L"goto ")) return nullptr;
  std::wstring target = code.substr(5);
  // "goto done;" gives "done". Without a semicolon find returns npos and the whole rest is kept.
  target = target.substr(0, target.find(L';'));
  PMFlowline* macro = GetMacro();
  bvflow::CCodeImporter* importer = bvflow::Importer();
  std::wstring cLabel;
  if (macro) {
    for (const auto& [name, label] : macro->GetImportedLabels())
      if (name == target) {
        cLabel = label;
        break;
      }
  }
  if (macro && importer && !cLabel.empty()) {
    // Connection points are matched by their full C label: in a macro named Main, the point
    // lettered A is compared as "QVC_Main_A".
    const std::wstring prefix = L"QVC_" + macro->GetName() + L"_";
    for (PMCommand* c = macro->GetFirst(); c; c = PMCommand::NextInTree(c))
      if (c->GetTypeId() == kIconLabel && prefix + importer->ConnectionPointName(*c) == cLabel) return c;
  }
  if (importer)
    importer->AddError(
        FormatMessageText(LoadStringText(txt::kGotoTargetMissing), {L"\"goto " + target + L"\""}) + L"\n");
  return nullptr;
}

bool PMCCodeCmd::Revert() {
  if (!m_converted) return false;
  PMFlowline* macro = GetMacro();
  if (m_labelAdded) {
    m_labelAdded = false;
    if (m_addedLabel && macro) {
      // The table must drop its pointer before the connection point is deleted, or it would point
      // to freed memory. The loop is left right after the removal, since that changes the table
      // being walked.
      for (const auto& [id, points] : macro->GetLabelTable())
        if (std::find(points.begin(), points.end(), m_addedLabel) != points.end()) {
          macro->RemoveLabelRef(m_addedLabel, id);
          break;
        }
    }
    delete m_addedLabel;
    m_addedLabel = nullptr;
  }
  // Everything after the branch's first icon up to its END; a branch
  // without BEGIN or END ends the deletion where it runs out.
  PMCommand* first = m_branch.GetFirst();
  for (PMCommand* c = first ? first->GetNext() : nullptr; c && !bvflow::IsTerminator(c);) {
    // Read before the delete, as c cannot be asked afterwards.
    PMCommand* next = c->GetNext();
    delete c;
    c = next;
  }
  if (macro) {
    PMFlowline::VariableList& locals = macro->GetLocalVariables();
    for (const std::wstring& name : m_addedLocals) {
      auto it = std::find_if(locals.begin(), locals.end(),
                             [&](const Variable& v) { return v.GetName(false) == name; });
      // A local that is no longer there, perhaps renamed or deleted since, is passed over.
      if (it != locals.end()) locals.erase(it);
    }
  }
  m_addedLocals.clear();
  m_converted = false;
  return true;
}

uint32_t PMCCodeCmd::DefaultTitleId() const { return txt::kCCodeTitle; }
