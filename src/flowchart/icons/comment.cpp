/*
 * Keeps a free text in the flowchart and renders it as C comment lines, pseudo-code or a tooltip.
 * The text lives in the base class's comment, which the constructor fills with a default and
 * EditProperties replaces; the fragment methods read it afresh at each call, and the write methods
 * pass their result to the writer.
 */
#include "flowchart/icons/comment.h"

#include "archive/archive.h"
#include "base/text/numbers.h"
#include "base/text/textutils.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/model/iconfactory.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(PMCommentCmd, "flowline", "comment");

namespace {

PMCommand* MakeComment(PMFlowline&) { return new PMCommentCmd; }

const bvflow::IconMakerRegistration s_maker(IconTypeResourceMap().at(kIconComment), &MakeComment);

}  // namespace

PMCommentCmd::PMCommentCmd() {
  SetComment(LoadStringText(txt::kNewCommentText));
  // The title is emptied through the base class, and the modified flag is cleared after these
  // calls so that a new icon counts as unchanged.
  PMCommand::SetTitle(L"");
  SetTextOrigin(BvPoint{12, 0});
  SetFlag(kFlagModified, false, false);
}

PMCommentCmd::~PMCommentCmd() = default;

void PMCommentCmd::Serialize(CBvArchive& archive) {
  PMCommand::Serialize(archive);
  // Icons are never stored: the base has refused already, once more here.
  if (!archive.IsLoading()) AppMessageBox(L"Critical error", MB_OK);
}

std::wstring PMCommentCmd::GetTooltip(int32_t detail, const bvflow::TraceItem*) const {
  switch (detail) {
    case 0: return GetCCodeFragment(0, 0);
    case 1: return bvflow::TitledTooltip(*this, txt::kCommentHeading, GetComment());
    case 2: return GetPseudoCodeFragment(0, 0);
    default: return {};
  }
}

bool PMCommentCmd::EditProperties(void* parent, int32_t) {
  bvflow::IconEditors* editors = bvflow::GetModelServices().editors;
  if (!editors) return false;
  // Editing works on a copy, so a refused or cancelled edit leaves the comment alone. The editor
  // gets "\r\n" line ends and the stored text has "\n": "a\nb" goes out as "a\r\nb" and is turned
  // back before it is stored.
  std::wstring text = GetComment();
  bvtext::ReplaceAll(text, L"\n", L"\r\n");
  if (!editors->EditComment(text, parent)) return false;
  bvtext::ReplaceAll(text, L"\r\n", L"\n");
  SetComment(text);
  return true;
}

std::wstring PMCommentCmd::GetCCodeFragment(int32_t indent, int32_t) const {
  StringArray lines;
  SplitLines(GetComment(), lines);
  std::wstring text = L"//" + LoadStringText(txt::kCommentHeading) + L":\n";
  // Each line needs its own "//", because such a comment ends at the line break and a second line
  // would otherwise be compiled as code. "a\nb" gives the heading line, then "//a" and "//b".
  for (const std::wstring& line : lines) text += L"//" + line + L"\n";
  // Every line ends with a line break, the last one too.
  IndentText(text, indent);
  return text + L"\n";
}

std::wstring PMCommentCmd::GetPseudoCodeFragment(int32_t indent, int32_t) const {
  StringArray lines;
  SplitLines(GetComment(), lines);
  std::wstring text;
  for (const std::wstring& line : lines) {
    // Breaks go only between lines, so the result has none at its end. Testing for empty text
    // finds the first line reliably, since even a blank line adds "COMMENT: ".
    if (!text.empty()) text += L"\n";
    text += MakeIndent(indent) + L"COMMENT: " + line;
  }
  return text;
}

void PMCommentCmd::WriteCCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                              int32_t extra) {
  bvflow::WriteIconItem(writer, this, kIconComment, indent, GetCCodeFragment(indent, extra));
}

void PMCommentCmd::WritePseudoCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                                   int32_t extra) {
  bvflow::WriteIconItem(writer, this, kIconComment, indent, GetPseudoCodeFragment(indent, extra));
}
