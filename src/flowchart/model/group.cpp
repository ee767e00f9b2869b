/*
 * Implements an icon that holds a nested flowline as its single branch and stands for it in
 * labels, generated text, compiled code and the archive. CompileCode fills a start and an end
 * block, and AppendCode tags both with this icon and merges them around what the base class
 * appends. The blocks are handed over as rvalues there, so CompileCode has to run again before
 * another AppendCode. The marks 0 and 1 tell start from end in the code, the written text and the
 * tooltips alike. A separate model holds the dialog's edits until they are confirmed.
 */
#include "flowchart/model/group.h"

#include "archive/archive.h"
#include "flowchart/model/iconfactory.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(PMGroupCmd, "flowline", "group");

namespace {

// Keeps the length of the text: U+00E9 stays as it is, while U+20AC becomes a question mark.
std::wstring ReplaceAboveLatin1(std::wstring text) {
  for (wchar_t& ch : text)
    if (uint32_t(ch) > 255) ch = L'?';
  return text;
}

std::wstring WidenBytes(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  // The unsigned type matters: byte 0xE9 becomes U+00E9, where a signed char would be
  // sign-extended to a negative value first. Each byte gives one character, with no multi-byte
  // decoding.
  for (unsigned char ch : text) out.push_back(wchar_t(ch));
  return out;
}

}  // namespace

PMGroupCmd::PMGroupCmd() {
  // The group's title, looked up when it is read (loading gives the group
  // its own at once), modified as SetTitle leaves it.
  UseDefaultTitle();
  SetFlag(kFlagModified, true, false);
  SetFoldable(false);
}

uint32_t PMGroupCmd::DefaultTitleId() const { return txt::kGroupTitle; }

// The delegation sets title, flags and folding first, so both ways of construction start from the
// same state.
PMGroupCmd::PMGroupCmd(const std::wstring& name) : PMGroupCmd() {
  m_body.CreateBeginEnd(name, false);
  m_body.AttachTo(this);
}

// Runs while m_body is still alive, as members are destroyed only after this body; the icons go
// before the link to the group is cut.
PMGroupCmd::~PMGroupCmd() {
  m_body.DeleteIcons();
  m_body.Detach();
}

PMFlowline* PMGroupCmd::GetBranch(int32_t index) const {
  // The cast lets callers change the body through a const group. Any index but 0 gives null, in
  // step with GetBranchCount.
  return index == 0 ? const_cast<PMFlowline*>(&m_body) : nullptr;
}

std::wstring PMGroupCmd::GetLabelText() const {
  // Walks the body's own chain only, so an icon with branches counts as one. BEGIN, two icons and
  // END give 2.
  int32_t n = 0;
  for (const PMCommand* c = m_body.GetFirst(); c; c = c->GetNext())
    if (!bvflow::IsTerminator(c)) ++n;
  return std::to_wstring(n) + L" " + LoadStringText(txt::kGroupLabelSuffix);
}

void PMGroupCmd::GetBranchCaptions(const void* skip, std::wstring& text, int32_t indent, int32_t) {
  if (skip) return;
  text += MakeIndent(indent) + L"<GROUP>\n\n" + MakeIndent(indent) + L"</GROUP>\n";
}

// Mark 1 is what AppendCode puts on the end block and WriteLines on its sub-item. A null item, or
// one of another icon, counts as the start.
bool PMGroupCmd::NamesEnd(const bvflow::TraceItem* item) const {
  return item && item->icon == this && item->mark == 1;
}

std::wstring PMGroupCmd::CLine(bool closing, int32_t indent) {
  return MakeIndent(indent) + (closing ? L"}\n" : L"{\n");
}

std::wstring PMGroupCmd::PseudoLine(bool closing, int32_t indent) {
  return MakeIndent(indent) + (closing ? L"END" : L"DO GROUP\n");
}

std::wstring PMGroupCmd::GetTooltip(int32_t detail, const bvflow::TraceItem* item) const {
  switch (detail) {
    case 0: return CLine(NamesEnd(item), 0);
    case 1: {
      const std::wstring title = GetTitle();
      return title.empty() ? LoadStringText(txt::kGroupTitle) : title;
    }
    case 2: return PseudoLine(NamesEnd(item), 0);
    default: return {};
  }
}

bool PMGroupCmd::CompileCode(bvflow::CompileContext*, std::wstring&) {
  // Emptied first, so that compiling twice still leaves one instruction in each block.
  m_start.Clear();
  m_end.Clear();
  m_start.Add(new BVE_Instr_Nop);
  m_end.Add(new BVE_Instr_Pop);
  return true;
}

bool PMGroupCmd::AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) {
  // The tags must be set before the merge, since the blocks are moved from below.
  m_start.SetCommand(this, 0);
  m_end.SetCommand(this, 1);
  list.MergeSourceMap(std::move(m_start), false);
  // The end block is merged even when this fails, so a start block in the list is always followed
  // by its end; the failure is still returned.
  const bool ok = PMCommand::AppendCode(context, list);
  list.MergeSourceMap(std::move(m_end), false);
  return ok;
}

bool PMGroupCmd::IsStepTarget(bool) const { return !GetFlag(kFlagDisabled, 0); }

bool PMGroupCmd::EditProperties(void* parent, int32_t) {
  bvflow::GroupPropertiesModel model(*this);
  bvflow::IconEditors* editors = bvflow::GetModelServices().editors;
  // Without an installed editor service this finishes as a cancelled dialog: nothing changes and
  // the answer is false.
  return model.Finish(editors && editors->EditGroup(model, parent));
}

void PMGroupCmd::WriteLines(bvflow::SourceWriter& writer, int32_t indent, bool pseudo) {
  writer.BeginItem(this, 0, kIconGroup, indent, 0);
  writer.Write(ReplaceAboveLatin1(pseudo ? PseudoLine(false, indent) : CLine(false, indent)));
  writer.BeginSubItem(this, 1);
  // Only the call that switched nesting on switches it off again, so a writer that was already
  // nesting stays so afterwards.
  const bool setNesting = !writer.IsNesting();
  if (setNesting) writer.SetNesting(true);
  writer.Write(L"\n");
  bvflow::PluginTexts* plugins = bvflow::GetModelServices().plugins;
  for (int32_t part = 0; part < 2; ++part) {
    std::wstring text;
    // For C, or without the plugin service, the text stays empty for both parts.
    if (pseudo && plugins) text = WidenBytes(plugins->AddCommandText(GetGenerationId(), part, 1));
    // Indenting trims the text's last line break; a text that ended a line
    // still does.
    const bool endsLine = !text.empty() && text.back() == L'\n';
    IndentText(text, indent + 1);
    if (endsLine && !text.empty()) text += L'\n';
    writer.Write(text);
  }
  writer.Write(ReplaceAboveLatin1(pseudo ? PseudoLine(true, indent) : CLine(true, indent)));
  if (setNesting) writer.SetNesting(false);
  writer.RepeatItem();
  writer.Write(L"\n");
}

void PMGroupCmd::WriteCCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent, int32_t) {
  WriteLines(writer, indent, false);
}

void PMGroupCmd::WritePseudoCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                                 int32_t) {
  WriteLines(writer, indent, true);
}

// ---- archive ----------------------------------------------------------------------

void PMGroupCmd::Serialize(CBvArchive& archive) {
  if (archive.IsLoading())
    Load(archive);
  else
    Store(archive);
}

void PMGroupCmd::Load(CBvArchive& archive) {
  PMCommand::Serialize(archive);
  // With this flag bit set only the base class's data is read, and the body stays as it was
  // constructed.
  if (archive.GetFlags() & 4u) return;
  CBvArchiveBlock block(archive, "flowline");
  if (!block.IsOpen()) return;
  m_body.SerializeFold(archive);
  // A group built with a name has attached its body already, while one from the default
  // constructor gets attached here.
  if (m_body.GetParent() != this) m_body.AttachTo(this);
  m_body.SetGroupBody(true);
  if (!m_body.IsInGroup()) m_body.SetInGroup(true, this);
  m_body.SetName(LoadingMacroText());
  // Has to follow the reading of the body, which supplies the icons that are walked here.
  for (PMCommand* c = m_body.GetFirst(); c; c = c->GetNext()) c->SetCodeOwner(this);
}

void PMGroupCmd::Store(CBvArchive& archive) {
  AppMessageBox(L"Critical error", MB_OK);
  if (archive.IsLoading()) return;
  SetGenerationId(m_storedGenerationId);
  PMCommand::Serialize(archive);
  CBvArchiveBlock block(archive, "flowline");
  m_body.SerializeFold(archive);
}

// ---- properties -------------------------------------------------------------------

namespace bvflow {

// Works on copies, so the group stays untouched until Finish(true). Only a reference to the group
// is kept, so it must outlive the model.
GroupPropertiesModel::GroupPropertiesModel(PMGroupCmd& group)
    : m_group(group), m_title(group.GetTitle()), m_comment(group.GetComment()) {}

bool GroupPropertiesModel::Finish(bool ok) {
  if (ok) {
    m_group.SetTitle(m_title);
    m_group.SetComment(m_comment);
  }
  return ok;
}

}  // namespace bvflow
