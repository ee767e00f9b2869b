/*
 * Keeps the assignment lines of a calculation icon and turns them into stack code, C code,
 * pseudocode, labels and tooltips. Text enters through SetText, the archive or the validators, and
 * each line object checks and compiles its own. CompileCode gathers the lines' instructions into
 * the icon's list, and AppendCode then moves that list into the macro's, so the two run in that
 * order. The lines sit in LineArray, a growable block from ModelStorage, and come from a
 * replaceable maker shared by the whole program.
 */
#include "flowchart/icons/calculation.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

#include "archive/archive.h"
#include "archive/xmltree.h"
#include "flowchart/icons/calcline.h"
#include "flowchart/icons/compiledexpr.h"
#include "flowchart/icons/exprchecks.h"
#include "flowchart/model/iconfactory.h"
#include "flowchart/model/textroom.h"
#include "flowchart/sim/execcontext.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(PMCalculationCmd, "flowline", "calculation");

namespace bvflow {
namespace {

AssignmentLineMaker& LineMaker() {
  static AssignmentLineMaker maker = nullptr;
  return maker;
}

}  // namespace

// clear only destroys the lines, so the block is released here. Its size is worked out from the
// stored room, not the count, to match what reserve allocated.
LineArray::~LineArray() {
  clear();
  if (m_head) ModelStorage::Release(m_head, BlockBytes(m_head->room));
}

const LineArray::Line& LineArray::at(size_t i) const {
  if (i >= size()) throw std::out_of_range("LineArray::at");
  return Lines()[i];
}

// Keeps the block and its room, so lines added afterwards reuse it without a new allocation.
void LineArray::clear() {
  if (!m_head) return;
  Line* lines = Lines();
  for (uint32_t i = 0; i < m_head->count; ++i) lines[i].~Line();
  m_head->count = 0;
}

// Only ever grows the room. The lines are moved into a new block and pointers or references to the
// old elements become invalid.
void LineArray::reserve(size_t count) {
  const size_t room = m_head ? m_head->room : 0;
  if (count <= room) return;
  // The room is stored in 32 bits, and the byte size of header plus lines must not wrap round, or
  // the block would be smaller than the room it claims.
  if (count > UINT32_MAX || count > (SIZE_MAX - sizeof(Head)) / sizeof(Line)) throw std::bad_alloc();
  auto* head = static_cast<Head*>(ModelStorage::Allocate(BlockBytes(count)));
  head->count = 0;
  head->room = uint32_t(count);
  if (m_head) {
    Line* from = Lines();
    Line* to = reinterpret_cast<Line*>(head + 1);
    for (uint32_t i = 0; i < m_head->count; ++i) {
      // The new block is raw memory, so each line is constructed in place. The moved-from line
      // still needs its destructor, because Release is given only the block and its size.
      new (to + i) Line(std::move(from[i]));
      from[i].~Line();
    }
    head->count = m_head->count;
    ModelStorage::Release(m_head, BlockBytes(room));
  }
  m_head = head;
}

// Room doubles when it is full: 1, 2, 4, 8 and so on. The first call also creates the block, so
// m_head is not null below. The argument must not be an element of this array, since reserve moves
// those away.
void LineArray::push_back(Line&& line) {
  if (size() == (m_head ? m_head->room : 0)) reserve(size() ? 2 * size() : 1);
  new (Lines() + m_head->count) Line(std::move(line));
  ++m_head->count;
}

// Returns the former maker so that a caller can put it back. Null brings back the directly
// compiled lines.
AssignmentLineMaker SetAssignmentLineMaker(AssignmentLineMaker maker) {
  AssignmentLineMaker previous = LineMaker();
  LineMaker() = maker;
  return previous;
}

// A maker may decline by returning null, and the compiled line then takes its place. The result is
// therefore not null, which SetText and Serialize rely on when they use it untested.
std::unique_ptr<AssignmentLine> MakeAssignmentLine() {
  if (AssignmentLineMaker maker = LineMaker())
    if (auto line = maker()) return line;
  return MakeCompiledAssignmentLine();
}

void AssignmentLine::CollectUsage(const bve::ComponentView* component, PMCommand* icon,
                                  VarUsageSink* sink) const {
  CollectTextUsage(GetText(), bve::ExprMode::kAssign, component, icon, false, sink);
}

// Replaces one character by one, so the length stays the same: U+00E9 is kept, U+20AC becomes "?".
std::wstring ReplaceNonLatin1(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out)
    if (uint32_t(c) > 0xFFu) c = L'?';
  return out;
}

}  // namespace bvflow

namespace {

PMCommand* MakeCalculation(PMFlowline&) { return new PMCalculationCmd; }

const bvflow::IconMakerRegistration s_maker(IconTypeResourceMap().at(kIconCalculation), &MakeCalculation);

// The position of the first "//" outside double quotes, or npos.
size_t CommentOutsideQuotes(const std::wstring& text) {
  bool quoted = false;
  // Stops one short of the end because each step also looks at the next character. In s = "a//b"
  // // c the slashes at 6 are within quotes, so the result is 11.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == L'"')
      quoted = !quoted;
    else if (!quoted && text[i] == L'/' && text[i + 1] == L'/')
      return i;
  }
  return std::wstring::npos;
}

void TrimTrailingBlanks(std::wstring& text) {
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.pop_back();
}

const XmlNarrowName& ExpName() {
  static const XmlNarrowName name("exp");
  return name;
}

// The first "exp" child of the element being read, or null (as
// HasBlock("exp") finds it, with the name made once).
XMLTokenNode* PendingLine(const CBvArchive& archive) {
  const XMLTokenNode* element = archive.GetCurrentElement();
  return element ? FindXmlChild(element, ExpName()) : nullptr;
}

}  // namespace

// Puts the semicolon before a trailing comment, where it still ends the statement. For "x = 1  //
// one" the comment is at 7, trimming leaves 5 characters and 2 blanks, and the result is "x = 1;
// // one". A line that is wholly a comment gets none.
std::wstring CalculationStatement(const std::wstring& cText) {
  if (cText.starts_with(L"//")) return cText;
  const size_t p = CommentOutsideQuotes(cText);
  if (p == std::wstring::npos) return cText + L";";
  std::wstring statement = cText.substr(0, p);
  size_t blanks = statement.size();
  TrimTrailingBlanks(statement);
  blanks -= statement.size();
  // The blanks before the comment stay with the comment.
  return statement + L";" + cText.substr(p - blanks);
}

// An empty result tells GetPseudoCodeFragment to leave the line out, as for a line that is only a
// comment.
std::wstring CalculationPseudoLine(const std::wstring& text) {
  if (text.empty() || text.starts_with(L"//")) return {};
  const size_t p = text.rfind(L"//");
  if (p == std::wstring::npos || p == 0) return text;
  // Inside a pair of double quotes: an odd number of quotes before it and
  // the closing one after it.
  const size_t before = size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(p), L'"'));
  const bool closed = text.find(L'"', p) != std::wstring::npos;
  // In s = "a//b" one quote comes before the slashes and one after, so the text stays whole. In s
  // = "a" // c two come before, so the comment is cut off.
  if (before % 2 == 1 && closed) return text;
  std::wstring out = text.substr(0, p);
  TrimTrailingBlanks(out);
  return out;
}

PMCalculationCmd::PMCalculationCmd() {
  UseDefaultTitle();
  SetFlag(kFlagModified, false, false);
}

PMCalculationCmd::PMCalculationCmd(const std::wstring& line) : PMCalculationCmd() { SetText(line, false); }

// Unlike the constructor for a single line, this one leaves the icon marked as modified. The flag
// is set last because the delegated constructor clears it.
PMCalculationCmd::PMCalculationCmd(const std::vector<std::wstring>& lines) : PMCalculationCmd() {
  for (const std::wstring& l : lines) SetText(l, false);
  SetFlag(kFlagModified, true, false);
}

PMCalculationCmd::~PMCalculationCmd() = default;

// Appends one line unless clearFirst is set. Empty text adds no line, so with clearFirst it just
// empties the icon. The line is kept whatever Check finds, and the modified flag is left to the
// caller.
void PMCalculationCmd::SetText(const std::wstring& text, bool clearFirst) {
  if (clearFirst) m_lines.clear();
  if (text.empty()) return;
  auto line = bvflow::MakeAssignmentLine();
  line->Check(text);
  m_lines.push_back(std::move(line));
}

void PMCalculationCmd::Serialize(CBvArchive& archive) {
  PMCommand::Serialize(archive);
  if (archive.IsLoading()) {
    m_lines.clear();
    // The array of lines is made once at the size the archive gives.
    XMLTokenNode* exp = PendingLine(archive);
    size_t count = 0;
    for (const XMLTokenNode* c = exp; c; c = c->NextSibling())
      if (ExpName().MatchesNameOf(*c)) ++count;
    m_lines.reserve(count);
    // A line keeps its checked text: the text is read through room the
    // thread keeps.
    thread_local std::wstring room;
    bvflow::TextRoom textRoom(room);
    std::wstring& text = textRoom.Text();
    // Each "exp" child in turn, opened as a block of its name opens it.
    for (; exp; exp = PendingLine(archive)) {
      // The block closes at the end of the loop body, before the loop step calls PendingLine, so
      // the next search starts from the icon's element again and not from inside the child.
      CBvArchiveBlockEnd block(archive, archive.BeginChildBlock(exp));
      if (!block.IsOpen()) break;
      archive.Attribute("exp") >> text;
      auto line = bvflow::MakeAssignmentLine();
      line->Check(text);
      m_lines.push_back(std::move(line));
    }
    return;
  }
  for (const auto& line : m_lines) {
    CBvArchiveBlock block(archive, "exp");
    archive.WriteAttribute("exp", line->GetText());
  }
}

std::wstring PMCalculationCmd::GetLabelText() const {
  std::wstring text;
  for (size_t i = 0; i < m_lines.size(); ++i) {
    if (i) text += L"\n";
    text += m_lines[i]->GetText();
  }
  return text;
}

std::wstring PMCalculationCmd::GetTooltip(int32_t detail, const bvflow::TraceItem*) const {
  switch (detail) {
    case 0: return GetCCodeFragment(0, 0);
    case 1: return bvflow::TitledTooltip(*this, txt::kCalculationTitle, GetLabelText());
    case 2: return GetPseudoCodeFragment(0, 0);
    default: return {};
  }
}

// Hands out one entry per line, in order, after those of the base class. ApplyValidatorData takes
// them back by position alone, so both must walk the lines alike.
bool PMCalculationCmd::GetValidatorData(bvflow::FieldChecks& checks) {
  PMCommand::GetValidatorData(checks);
  for (const auto& line : m_lines)
    bvflow::AddExpressionCheck(checks, this, {line->GetText(), bve::ExprMode::kAssign});
  return true;
}

bool PMCalculationCmd::ApplyValidatorData(bvflow::FieldChecks& checks) {
  PMCommand::ApplyValidatorData(checks);
  std::wstring text;
  bool checked = false;
  for (const auto& line : m_lines) {
    // TakeNext runs for every line, even one whose entry is unchecked, to keep entries and lines
    // in step. An unchecked entry leaves its line as it was.
    if (!checks.TakeNext(text, checked) || !checked) continue;
    line->Check(text);
    line->RecompileFor(this);
  }
  return true;
}

// Reads without creating the list: an icon that has no code yet answers with a shared empty one.
const BVE_InstrList& PMCalculationCmd::OwnCode() const {
  static const BVE_InstrList none;
  return m_code ? *m_code : none;
}

BVE_InstrList& PMCalculationCmd::Code() {
  if (!m_code) {
    m_code = bvflow::MakeStored<BVE_InstrList>();
    m_code->SetCommand(this, 0);
  }
  return *m_code;
}

// The icon's instructions go in ahead of whatever the base class appends. The held count drops
// only if the list had code and the merge emptied it, which balances the count CompileCode added.
bool PMCalculationCmd::AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) {
  BVE_InstrList& code = Code();
  const bool held = code.GetLength() != 0;
  list.MergeSourceMap(std::move(code), false);
  if (context && held && code.GetLength() == 0) context->NoteHeldCode(-1);
  return PMCommand::AppendCode(context, list);
}

// Stops at the first line that does not compile and passes on its error. On success the list is
// never empty, so AppendCode finds code to hand over.
bool PMCalculationCmd::CompileCode(bvflow::CompileContext* context, std::wstring& error) {
  BVE_InstrList& code = Code();
  // The list holds code from here until its macro's list takes it: the
  // compile is told once, when it starts to.
  if (context && code.GetLength() == 0) context->NoteHeldCode(1);
  code.Clear();
  code.SetMaxDepth(0);
  for (const auto& line : m_lines) {
    if (!line->HasText()) continue;
    if (!line->RecompileFor(this)) {
      error = line->GetError();
      return false;
    }
    std::unique_ptr<BVE_InstrList> lineCode = line->TakeInstructions(this);
    if (!lineCode || lineCode->GetLength() == 0) continue;
    // Each line is a statement: a value it leaves (a call's) is dropped
    // right after it, so that the value stack is as the icon found it,
    // however often a loop runs the icon.
    const bool leaves = bvflow::LeavesValue(*lineCode);
    // Append is given the line's list to move from, which is why the test for a left value comes
    // before it.
    const uint32_t depth = code.Append(std::move(*lineCode), false);
    if (leaves) code.Add(new BVE_Instr_Pop);
    // Lines run one after another from the same stack level, so the icon needs the largest depth
    // and not the sum: 2, 5 and 3 give 5.
    code.SetMaxDepth(std::max(code.GetMaxDepth(), depth));
  }
  // An icon without code still has an instruction where a step or a
  // breakpoint can stop.
  if (code.GetLength() == 0) code.Add(new BVE_Instr_Nop);
  return true;
}

std::wstring PMCalculationCmd::GetCCodeFragment(int32_t indent, int32_t) const {
  std::wstring comments;
  const std::wstring label = GetLabelText();
  // Splits the label at its newlines and skips empty pieces. An empty label makes one pass that
  // adds nothing and then ends, since i becomes 1.
  for (size_t i = 0; i <= label.size();) {
    size_t j = label.find(L'\n', i);
    if (j == std::wstring::npos) j = label.size();
    if (j > i) comments += MakeIndent(indent) + L"// " + label.substr(i, j - i) + L"\n";
    i = j + 1;
  }
  std::wstring statements;
  for (const auto& line : m_lines)
    statements += CalculationStatement(line->GetCCode(const_cast<PMCalculationCmd*>(this))) + L"\n";
  // Only the statements are indented here, because the comment lines already got their indent one
  // by one above.
  IndentText(statements, indent);
  return comments + statements;
}

std::wstring PMCalculationCmd::GetPseudoCodeFragment(int32_t indent, int32_t) const {
  std::wstring text;
  for (const auto& line : m_lines) {
    const std::wstring pseudo = CalculationPseudoLine(line->GetText());
    if (pseudo.empty()) continue;
    if (!text.empty()) text += L"\n";
    text += pseudo;
  }
  // Reached when there are no lines or they hold nothing but comments, so the pseudocode of an
  // icon is never blank.
  if (text.empty()) text = L"NOTHING";
  IndentText(text, indent);
  return text;
}

void bvflow::WriteIconItem(SourceWriter& writer, PMCommand* icon, int32_t kind, int32_t indent,
                           const std::wstring& text) {
  writer.BeginItem(icon, 0, kind, indent, 0);
  writer.Write(ReplaceNonLatin1(text));
  writer.RepeatItem();
  writer.Write(L"\n");
}

std::wstring bvflow::TitledTooltip(const PMCommand& icon, uint32_t defaultTitle, const std::wstring& text) {
  std::wstring title = icon.GetTitle();
  if (title.empty()) title = LoadStringText(defaultTitle);
  return title + L":\n\n" + text;
}

void PMCalculationCmd::WriteCCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                                  int32_t extra) {
  bvflow::WriteIconItem(writer, this, kIconCalculation, indent, GetCCodeFragment(indent, extra));
}

void PMCalculationCmd::WritePseudoCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent,
                                       int32_t extra) {
  bvflow::WriteIconItem(writer, this, kIconCalculation, indent, GetPseudoCodeFragment(indent, extra));
}

void PMCalculationCmd::RenameIdentifier(const std::wstring& oldName, const std::wstring& newName,
                                        uint32_t kind) {
  bool changed = false;
  // The call stands left of the "||" so that it runs for every line. The other way round, the
  // first change would stop the rest from being renamed.
  for (const auto& line : m_lines) changed = line->RenameReference(oldName, newName, kind) || changed;
  if (changed) SetFlag(kFlagModified, true, false);
}

bool PMCalculationCmd::SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first,
                                         int32_t second) {
  bool changed = false;
  for (const auto& line : m_lines)
    changed = line->SwapCallArguments(macro, countOnly, first, second) || changed;
  if (changed) SetFlag(kFlagModified, true, false);
  return changed;
}

void PMCalculationCmd::CollectVarUsage(const bve::ComponentView* component, bool skip,
                                       bvflow::VarUsageSink* usage) {
  if (skip) return;
  for (const auto& line : m_lines) line->CollectUsage(component, this, usage);
}

uint32_t PMCalculationCmd::DefaultTitleId() const { return txt::kCalculationTitle; }
