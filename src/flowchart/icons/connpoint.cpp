/*
 * Turns the label and goto points of a macro into program code, generated C and pseudo code. A
 * label enters itself under its id in the macro's label table; a goto holds just an id and looks
 * its label up there when it compiles or writes its texts. CompileCode fills m_code, and
 * AppendCode then hands that list to the program. Labels therefore have to be registered before
 * gotos are validated or compiled. The letters shown are computed from the id, while the free name
 * is stored text.
 */
#include "flowchart/icons/connpoint.h"

#include <algorithm>

#include "archive/archive.h"
#include "expression/machine/instr_ctrl.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/iconfactory.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(PMConPtCmd, "flowline", "label;goto");

namespace {

// A new label takes the lowest free id of the macro; a new goto jumps to the
// label with the highest id, or to id 0.
PMCommand* MakeLabel(PMFlowline& flowline) {
  // The flowline may be a branch inside a compound icon, but label ids are shared by the whole
  // macro, so the outermost flowline is asked.
  const PMFlowline* macro = flowline.GetOutermost();
  return new PMConPtCmd(true, uint32_t(macro->NextFreeLabelId()), macro);
}

PMCommand* MakeGoto(PMFlowline& flowline) {
  const PMFlowline* macro = flowline.GetOutermost();
  // A negative answer is raised to 0 before the cast; -1 would otherwise become id 4294967295.
  return new PMConPtCmd(false, uint32_t(std::max(macro->LastLabelId(), 0)), macro);
}

const bvflow::IconMakerRegistration s_labelMaker(IconTypeResourceMap().at(kIconLabel), &MakeLabel);
const bvflow::IconMakerRegistration s_gotoMaker(IconTypeResourceMap().at(kIconGoto), &MakeGoto);

// An icon outside a macro gets an empty name, so its C label for id 0 reads QVC__A.
std::wstring MacroNameOf(const PMCommand* icon) {
  const PMFlowline* macro = icon->GetMacro();
  return macro ? macro->GetName() : std::wstring();
}

}  // namespace

PMConPtCmd::PMConPtCmd() : m_labelName(bvflow::LabelLetterName(0)) {
  // The goto's title, looked up when it is read: loading gives the point
  // its own at once.
  UseDefaultTitle();
  // Cleared last, so that the setup above does not leave a new point marked as modified.
  SetFlag(kFlagModified, false, false);
}

uint32_t PMConPtCmd::DefaultTitleId() const { return txt::kGotoTitle; }

PMConPtCmd::PMConPtCmd(bool isLabel, uint32_t labelId, const PMFlowline* macro)
    : m_labelId(labelId), m_isLabel(isLabel) {
  PMCommand::SetTitle(LoadStringText(isLabel ? txt::kLabelTitle : txt::kGotoTitle));
  m_labelName = isLabel ? bvflow::LabelLetterName(labelId) : GetLabelNameById(labelId, macro);
  SetFlag(kFlagModified, false, false);
}

PMConPtCmd::~PMConPtCmd() {
  // (A macro destroyed as a whole has dropped its label table already.)
  if (m_isLabel && !bvflow::TearingDownWholeMacro())
    if (PMFlowline* macro = GetMacro()) macro->RemoveLabelRef(this, int32_t(m_labelId));
  m_code.Clear();
}

std::wstring PMConPtCmd::GetLabelName() const { return bvflow::LabelLetterName(m_labelId); }

// Reads the name from the label itself, not from the copy a goto holds in m_labelName, so a label
// renamed later shows its new name in the texts built through here.
std::wstring PMConPtCmd::GetLabelNameById(uint32_t id, const PMFlowline* flowline) {
  if (!flowline) return {};
  PMCommand* point = nullptr;
  if (!flowline->GetOutermost()->FindLabel(int32_t(id), point)) return {};
  auto* label = dynamic_cast<PMConPtCmd*>(point);
  return label ? label->m_labelName : std::wstring();
}

PMConPtCmd* PMConPtCmd::FindTarget() const {
  const PMFlowline* macro = GetMacro();
  PMCommand* point = nullptr;
  if (!macro || !macro->FindLabel(int32_t(m_labelId), point)) return nullptr;
  return dynamic_cast<PMConPtCmd*>(point);
}

bool PMConPtCmd::TargetUnreachable() const {
  const PMConPtCmd* target = FindTarget();
  return !target || target->IsDisabledInTree();
}

// ---- archive ----------------------------------------------------------------------

void PMConPtCmd::Serialize(CBvArchive& archive) {
  PMCommand::Serialize(archive);
  if (archive.IsLoading()) {
    // Loading sets just the fields; RegisterLabels is what enters a label in the macro's table.
    m_isLabel = archive.IsClassType("label");
    archive.Attribute("labelid") >> m_labelId;
    archive.Attribute("labelname") >> m_labelName;
    return;
  }
  // Icons are never stored: the base has refused; the attributes follow.
  archive.Attribute("labelid") << std::to_wstring(m_labelId);
  archive.Attribute("labelname") << m_labelName;
}

// ---- texts ------------------------------------------------------------------------

std::wstring PMConPtCmd::GetLabelText() const {
  // With id 0 and the name "start" a label shows " [A]: start " and its goto " start ". A goto
  // without a label shows two blanks.
  if (m_isLabel) return L" [" + GetLabelName() + L"]: " + m_labelName + L" ";
  return L" " + GetLabelNameById(m_labelId, GetFlowline()) + L" ";
}

std::wstring PMConPtCmd::GetTooltip(int32_t detail, const bvflow::TraceItem*) const {
  switch (detail) {
    case 0: return CCode(0, std::wstring());
    case 1:
      return GetTitle() + LoadStringText(m_isLabel ? txt::kLabelTitle : txt::kGotoTitle) + L": [" +
             GetLabelName() + L"]: " + GetLabelNameById(m_labelId, GetFlowline());
    case 2: return GetPseudoCodeFragment(0, 0);
    default: return {};
  }
}

std::wstring PMConPtCmd::CCode(int32_t indent, const std::wstring& macroName) const {
  // Label and goto build the same identifier from the macro name and the id, so they match. For
  // macro "main", id 1 and indent 2, the label is "QVC_main_B:" at indent 1, followed by a lone
  // ";" at indent 2. That empty statement is needed because C has long required a statement after
  // a label, which may stand last in its block.
  const std::wstring target = L"QVC_" + macroName + L"_" + GetLabelName();
  if (m_isLabel) return MakeIndent(std::max(indent - 1, 0)) + target + L":\n" + MakeIndent(indent) + L";\n";
  return MakeIndent(indent) + L"goto " + target + L";\n";
}

std::wstring PMConPtCmd::GetCCodeFragment(int32_t indent, int32_t) const {
  return CCode(indent, MacroNameOf(this));
}

std::wstring PMConPtCmd::GetPseudoCodeFragment(int32_t indent, int32_t) const {
  return MakeIndent(indent) + (m_isLabel ? L"DECLARE " : L"JUMP TO ") + GetLabelName();
}

void PMConPtCmd::WriteItem(bvflow::SourceWriter& writer, int32_t indent, const std::wstring& text) {
  writer.BeginItem(this, 0, GetTypeId(), indent, 0);
  // The marker shows the condition that makes CompileCode fail. A goto that is itself disabled
  // gets none.
  if (!m_isLabel && !IsDisabledInTree() && TargetUnreachable())
    writer.AddMarker(0, LoadStringText(txt::kLabelUnreachable), std::wstring());
  writer.Write(bvflow::ReplaceNonLatin1(text));
  writer.RepeatItem();
  writer.Write(L"\n");
}

void PMConPtCmd::WriteCCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                            int32_t extra) {
  WriteItem(writer, indent, GetCCodeFragment(indent, extra));
}

void PMConPtCmd::WritePseudoCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                                 int32_t extra) {
  WriteItem(writer, indent, GetPseudoCodeFragment(indent, extra));
}

// ---- labels and code --------------------------------------------------------------

bool PMConPtCmd::ValidateLabels(std::wstring& error) {
  // Checks just that the label exists; a disabled label passes here and is refused by CompileCode.
  // The error receives the label's letters, not a message.
  if (m_isLabel || FindTarget()) return true;
  error = GetLabelName();
  return false;
}

void PMConPtCmd::RegisterLabels(PMFlowline* macro) {
  if (m_isLabel && macro) macro->AddLabelRef(this, int32_t(m_labelId));
}

void PMConPtCmd::UnregisterLabels(PMFlowline* macro) {
  if (m_isLabel && macro) macro->RemoveLabelRef(this, int32_t(m_labelId));
}

bool PMConPtCmd::CompileCode(bvflow::CompileContext*, std::wstring& error) {
  m_code.Clear();
  if (m_isLabel) {
    // Gives the label a range that jumps can reach.
    m_code.Add(new BVE_Instr_Nop);
    return true;
  }
  PMConPtCmd* target = FindTarget();
  // Disabled icons add no code to the program, so a jump to a disabled label would have no place
  // to land.
  if (!target || target->IsDisabledInTree()) {
    error = LoadStringText(txt::kLabelUnreachable);
    return false;
  }
  // The jump names the target icon and its range 0, the one AppendCode gives a label's code, so it
  // can be made before the label has a place in the program.
  m_code.Add(new BVE_Instr_Goto(target, 0));
  return true;
}

bool PMConPtCmd::AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) {
  // The list is tagged before it is handed over, since jumps find a label by its icon and range.
  m_code.SetCommand(this, 0);
  list.MergeSourceMap(std::move(m_code), false);
  return PMCommand::AppendCode(context, list);
}

bool PMConPtCmd::EditProperties(void* parent, int32_t) {
  bvflow::IconEditors* editors = bvflow::GetModelServices().editors;
  if (!editors) return false;
  bvflow::ConnectionPointFields fields{GetTitle(), GetComment(), m_isLabel, m_labelId, m_labelName};
  if (!editors->EditConnectionPoint(fields, parent)) return false;
  SetTitle(fields.title);
  SetComment(fields.comment);
  // A registered label moves to its new id in the table.
  PMFlowline* macro = m_isLabel ? GetMacro() : nullptr;
  // The entry is taken out under the old id, so this has to run before m_labelId is overwritten. A
  // goto has no entry to move.
  if (macro && fields.labelId != m_labelId) {
    macro->RemoveLabelRef(this, int32_t(m_labelId));
    macro->AddLabelRef(this, int32_t(fields.labelId));
  }
  m_labelId = fields.labelId;
  // A goto's edited name is not taken over, as its texts read the name of the label.
  if (m_isLabel) m_labelName = fields.labelName;
  return true;
}
