/*
 * Implements the loop icon in its three kinds, while, until and counted, for editing, loading,
 * code texts and simulation. One expression holds the condition or the count, and a counted loop
 * counts in the user's variable or in a hidden counter. For a run, CompileCode fills a head list
 * and a tail list whose jumps point into each other, and AppendCode then moves them out with the
 * body's icons between them, so each append needs a compile before it. The icon has two ends that
 * can be marked separately, and m_atHead remembers which of them is the current one.
 */
#include "flowchart/icons/loop.h"

#include <atomic>

#include "archive/archive.h"
#include "base/text/msgformat.h"
#include "expression/machine/framevar.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/operators.h"
#include "expression/program/typecodes.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/icons/exprchecks.h"
#include "flowchart/model/iconfactory.h"
#include "flowchart/sim/execcontext.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(PMLoopCmd, "flowline", "loop");

namespace bvflow {
namespace {

// One counter shared by all loops, created at first use and therefore ready whenever it is first
// asked for.
std::atomic<int32_t>& LoopIdCounter() {
  static std::atomic<int32_t> counter{0};
  return counter;
}

}  // namespace

// An index below 0 means the loop has not been numbered yet; its name is then shown with 0.
std::wstring LoopCounterName(int32_t index) { return L"QVLV_LOOP" + std::to_wstring(index < 0 ? 0 : index); }

int32_t NextLoopId() { return LoopIdCounter().load(); }
void SetNextLoopId(int32_t value) { LoopIdCounter().store(value); }

}  // namespace bvflow

namespace {

// The hidden counter: a signed 32-bit integer. Every value it takes is the
// 32-bit result of its step (or the 0 it starts at), which a wider counter
// would hold and read back just the same; at this width the loop's test and
// step take the same ways as those of a loop variable of the usual type.
constexpr uint32_t kCounterType = 0x820;

PMCommand* MakeLoop(PMFlowline& macro) { return new PMLoopCmd(macro.GetName()); }

const bvflow::IconMakerRegistration s_maker(IconTypeResourceMap().at(kIconLoop), &MakeLoop);

// Plug-in text: each byte one character, every line indented.
std::wstring HookText(int32_t loopId, int32_t part, int32_t kind, int32_t indent) {
  bvflow::PluginTexts* plugins = bvflow::GetModelServices().plugins;
  if (!plugins) return {};
  std::wstring text;
  for (unsigned char ch : plugins->AddCommandText(loopId, part, kind)) text.push_back(wchar_t(ch));
  // Indenting trims the text's last line break; a text that ended a line
  // still does.
  const bool endsLine = !text.empty() && text.back() == L'\n';
  IndentText(text, indent);
  if (endsLine && !text.empty()) text += L'\n';
  return text;
}

}  // namespace

// Leaves the body without terminators and unattached; Serialize attaches it and loads its icons.
PMLoopCmd::PMLoopCmd() { Init(); }

PMLoopCmd::PMLoopCmd(const std::wstring& macroName) {
  Init();
  m_body.CreateBeginEnd(macroName, false);
  m_body.AttachTo(this);
}

// Builds on the constructor above, so the default texts set there are replaced here.
PMLoopCmd::PMLoopCmd(const std::wstring& expression, const std::wstring& loopVar, bool testAtStart,
                     int32_t kind, const std::wstring& macroName)
    : PMLoopCmd(macroName) {
  m_expression.Check(expression);
  m_loopVar.Check(loopVar);
  m_testAtStart = testAtStart;
  SetLoopKind(kind);
}

void PMLoopCmd::Init() {
  UseDefaultTitle();
  m_expression.Check(L"1");
  m_loopVar.Check(L"");
  SetFlag(kFlagModified, false, false);
}

// The jumps in the head and tail lists hold pointers to each other's list, so both are emptied
// while both still exist. The body's icons go next, and the body is detached last.
PMLoopCmd::~PMLoopCmd() {
  m_headCode.Clear();
  m_tailCode.Clear();
  m_body.DeleteIcons();
  if (m_body.GetParent()) m_body.Detach();
}

// Any unknown value, from an archive for example, becomes a while loop, so the rest of the code
// can treat "neither until nor counted" as while.
void PMLoopCmd::SetLoopKind(int32_t kind) { m_kind = (kind == kUntil || kind == kCounted) ? kind : kWhile; }

// A loop has a single branch, its body, at index 0; other indexes give null.
PMFlowline* PMLoopCmd::GetBranch(int32_t index) const {
  return index == 0 ? const_cast<PMFlowline*>(&m_body) : nullptr;
}

void PMLoopCmd::Serialize(CBvArchive& archive) {
  PMCommand::Serialize(archive);
  if (!archive.IsLoading()) {
    // Icons are never stored: the base has refused; the body is not written.
    AppMessageBox(L"Critical error", MB_OK);
    return;
  }
  uint32_t kind = 0;
  archive.Attribute("type") >> kind;
  SetLoopKind(int32_t(kind));
  std::wstring text;
  // A counted loop without a "count" attribute takes its count from "exp", as the other kinds take
  // their condition.
  if (m_kind == kCounted && archive.HasAttribute("count")) {
    // Read unsigned, written back signed: 4294967295 (stored from -1) is
    // "-1", a loop that never runs.
    uint32_t count = 0;
    archive.Attribute("count", "0") >> count;
    text = std::to_wstring(int32_t(count));
  } else {
    archive.Attribute("exp") >> text;
  }
  m_expression.Check(text);
  archive.Attribute("forvar", "") >> text;
  m_loopVar.Check(text);
  archive.Attribute("start", "1") >> m_testAtStart;
  archive.Attribute("breakend", "0") >> m_endBreakpoint;
  // Any number from before the load is dropped; NumberLoopCounters gives a new one.
  m_counterIndex = -1;
  // Attached before its icons load, as a decision's branches are.
  if (m_body.GetParent() != this) m_body.AttachTo(this);
  // With this bit set in the archive's flags the body is left unread.
  if (!(archive.GetFlags() & 4u)) {
    CBvArchiveBlock block(archive, "flowline");
    if (block.IsOpen()) m_body.SerializeFold(archive);
  }
  // The icon is not linked yet: the body is named after the macro being
  // loaded.
  m_body.SetName(LoadingMacroText());
}

// ---- flags, breakpoints and the current mark ---------------------------------------

bool PMLoopCmd::GetFlag(int32_t kind, int32_t qualifier) const {
  // Qualifier 0 asks about the loop's start and 1 about its end. Start marks live in the base
  // class and end marks in members here; inside a group the end reports neither breakpoint nor
  // bookmark.
  switch (kind) {
    case kFlagBreakpoint:
      if (qualifier == 1) return m_endBreakpoint && !IsInGroup();
      return PMCommand::GetFlag(kind, qualifier);
    case kFlagCurrent:
      // At most one end is current: the base knows whether the icon is current at all, and
      // m_atHead decides which end answers yes.
      if (!PMCommand::GetFlag(kFlagCurrent, 0)) return false;
      if (qualifier == 0) return m_atHead;
      return qualifier == 1 && !m_atHead;
    case kFlagBookmark:
      if (qualifier == 1) return m_endBookmark && !IsInGroup();
      return PMCommand::GetFlag(kind, qualifier);
    case 10: return TestsAtEnd();
    case 13: return false;
    default: return PMCommand::GetFlag(kind, qualifier);
  }
}

void PMLoopCmd::SetFlag(int32_t kind, bool value, bool atEnd) {
  switch (kind) {
    case kFlagCurrent:
      PMCommand::SetFlag(kind, value, false);
      // Clearing the mark leaves m_atHead as it was, so the last current end stays known.
      if (value) m_atHead = !atEnd;
      return;
    case kFlagBookmark:
      if (atEnd)
        m_endBookmark = value;
      else
        PMCommand::SetFlag(kind, value, false);
      return;
    case kFlagBreakpoint:
      if (!atEnd) {
        PMCommand::SetFlag(kind, value, false);
        return;
      }
      m_endBreakpoint = value;
      // A run in progress has to be told of the change to the end's breakpoint; otherwise the
      // member alone keeps it.
      if (bvflow::ProjectDocument* doc = bvflow::GetModelServices().document; doc && doc->HasRun())
        doc->MarkBreakpoint(this, true, value);
      return;
    default: PMCommand::SetFlag(kind, value, atEnd);
  }
}

void PMLoopCmd::SetCurrent(bool on, bvflow::ExecContext* context) {
  PMCommand::SetCurrent(on, context);
  // Without a context the start is taken as current.
  if (on) m_atHead = !(context && context->CurrentAtEnd());
}

bool PMLoopCmd::GetBreakpoint(int32_t useCurrent, const bvflow::TraceItem* item) const {
  if (IsInGroup()) return false;
  // With useCurrent the end that is current decides; otherwise the trace item's mark does, and a
  // missing item means the start.
  const bool start = useCurrent ? m_atHead : !(item && item->mark);
  return start ? PMCommand::GetFlag(kFlagBreakpoint, 0) : m_endBreakpoint;
}

void PMLoopCmd::SetBreakpoint(bool on, const bvflow::TraceItem* item) {
  SetFlag(kFlagBreakpoint, on, DesignatesEnd(item));
}

void PMLoopCmd::ClearBreakpoint() {
  PMCommand::ClearBreakpoint();
  m_endBreakpoint = false;
}

// ---- texts ------------------------------------------------------------------------

void PMLoopCmd::GetLabelParts(std::wstring& lead, std::wstring& detail) const {
  switch (m_kind) {
    case kUntil:
      lead = LoadStringText(txt::kLoopUntil);
      detail = m_expression.GetText();
      break;
    case kCounted: {
      lead = LoadStringText(txt::kLoopCount);
      const std::wstring what = HasLoopVar() ? L" " + m_loopVar.GetText() + L": " + m_expression.GetText()
                                             : L" " + m_expression.GetText();
      detail = FormatMessageText(LoadStringText(txt::kLoopCountDetail), {what});
      break;
    }
    default:
      lead = LoadStringText(txt::kLoopWhile);
      detail = m_expression.GetText();
      break;
  }
}

std::wstring PMLoopCmd::GetDetailText() const {
  std::wstring lead, detail;
  GetLabelParts(lead, detail);
  return detail;
}

std::wstring PMLoopCmd::GetLabelText() const {
  std::wstring lead, detail;
  GetLabelParts(lead, detail);
  return lead + detail;
}

void PMLoopCmd::GetBranchCaptions(const void* skip, std::wstring& text, int32_t indent, int32_t) {
  if (skip) return;
  text += MakeIndent(indent) + L"<LOOP>\n\n" + MakeIndent(indent) + L"</LOOP>\n";
}

std::wstring PMLoopCmd::GetTooltip(int32_t detail, const bvflow::TraceItem* item) const {
  switch (detail) {
    case 0: return DesignatesEnd(item) ? GetCEnd(0) : GetCHeader(0);
    case 1: return bvflow::TitledTooltip(*this, txt::kLoopTitle, GetDetailText());
    case 2: return DesignatesEnd(item) ? GetPseudoEnd(0) : GetPseudoHeader(0);
    default: return {};
  }
}

std::wstring PMLoopCmd::CounterText() const {
  return HasLoopVar() ? m_loopVar.GetCCode(const_cast<PMLoopCmd*>(this))
                      : bvflow::LoopCounterName(m_counterIndex);
}

// A counted loop with index 0 and the count code 10 gives "for (QVLV_LOOP0=0; (QVLV_LOOP0)<(10);
// (QVLV_LOOP0)++)". The parentheses keep operators inside the user's expression from binding to
// the text around it.
std::wstring PMLoopCmd::GetCHeader(int32_t n) const {
  const std::wstring t = MakeIndent(n), c = m_expression.GetCCode(const_cast<PMLoopCmd*>(this));
  if (IsCounted()) {
    const std::wstring g = CounterText();
    return t + L"for (" + g + L"=0; (" + g + L")<(" + c + L"); (" + g + L")++)\n" + t + L"{\n";
  }
  // Endless here because GetCEnd writes the test with its break; the two must agree on TestsAtEnd.
  if (TestsAtEnd()) return t + L"while (1)\n" + t + L"{\n";
  if (m_kind == kUntil) return t + L"while (!(" + c + L"))\n" + t + L"{\n";
  return t + L"while (" + c + L")\n" + t + L"{\n";
}

std::wstring PMLoopCmd::GetCEnd(int32_t n) const {
  const std::wstring t = MakeIndent(n);
  if (!TestsAtEnd()) return t + L"}\n";
  // An until loop breaks once its condition holds, a while loop once it fails.
  const wchar_t* sense = m_kind == kUntil ? L") != 0) break;\n" : L") == 0) break;\n";
  return t + L"\tif ((" + m_expression.GetCCode(const_cast<PMLoopCmd*>(this)) + sense + t + L"}\n";
}

std::wstring PMLoopCmd::GetPseudoHeader(int32_t n) const {
  const std::wstring t = MakeIndent(n), v = m_expression.GetText();
  if (IsCounted()) {
    const std::wstring g = HasLoopVar() ? m_loopVar.GetText()
                                        : L"temp" + std::to_wstring(m_counterIndex < 0 ? 0 : m_counterIndex);
    // The last value is shown, not the count: a count of 10 reads "0 to ((10) - 1)".
    return t + L"DO FOR " + g + L" = 0 to ((" + v + L") - 1)\n";
  }
  if (TestsAtEnd()) return t + L"DO FOREVER\n";
  return t + (m_kind == kUntil ? L"DO UNTIL (" : L"DO WHILE (") + v + L")\n";
}

std::wstring PMLoopCmd::GetPseudoEnd(int32_t n) const {
  std::wstring text;
  if (TestsAtEnd())
    text = MakeIndent(n + 1) + (m_kind == kUntil ? L"BREAK IF (" : L"BREAK IF NOT (") +
           m_expression.GetText() + L")\n";
  return text + MakeIndent(n) + L"END\n";
}

// Writes the loop's opening and closing text for both languages. Of the body it writes no icon
// text, just the sub-item that marks its place.
void PMLoopCmd::WriteFrame(bvflow::SourceWriter& writer, int32_t n, bool pseudo) {
  writer.BeginItem(this, 0, kIconLoop, n, 0);
  writer.Write(bvflow::ReplaceNonLatin1(pseudo ? GetPseudoHeader(n) : GetCHeader(n)));
  const bool hasBody = m_body.HasBody();
  // An empty body has no icon to stand for it, so the loop's own end, mark 1, is used instead.
  if (PMCommand* first = m_body.GetFirst())
    writer.BeginSubItem(first, 0);
  else
    writer.BeginSubItem(this, 1);
  writer.RepeatItem();
  writer.Write(L"\n");
  if (pseudo) {
    if (!hasBody) writer.Write(MakeIndent(n + 1) + L"NOTHING\n\n");
    // The closing part belongs to the same icon as the opening; mark 1 and the negated type tell
    // the two apart.
    writer.BeginItem(this, 1, -kIconLoop, n, 0);
    writer.Write(bvflow::ReplaceNonLatin1(GetPseudoEnd(n)));
    writer.RepeatItem();
    return;
  }
  // Plug-in texts go into the C code alone, as the pseudo code has returned by now.
  writer.Write(bvflow::ReplaceNonLatin1(HookText(GetLoopId(false), 0, 1, n)));
  writer.Write(bvflow::ReplaceNonLatin1(HookText(GetLoopId(true), 1, -1, n)));
  writer.BeginItem(this, 1, -kIconLoop, n, 0);
  writer.Write(L"\n");
  writer.Write(bvflow::ReplaceNonLatin1(GetCEnd(n)));
  writer.RepeatItem();
  writer.Write(L"\n");
}

void PMLoopCmd::WriteCCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent, int32_t) {
  WriteFrame(writer, indent, false);
}

void PMLoopCmd::WritePseudoCode(bvflow::CodeContext*, bvflow::SourceWriter& writer, int32_t indent, int32_t) {
  WriteFrame(writer, indent, true);
}

// ---- validation -------------------------------------------------------------------

bool PMLoopCmd::GetValidatorData(bvflow::FieldChecks& checks) {
  PMCommand::GetValidatorData(checks);
  bvflow::AddExpressionCheck(checks, this, {m_expression.GetText(), m_expression.GetMode()});
  if (HasLoopVar()) bvflow::AddExpressionCheck(checks, this, {m_loopVar.GetText(), m_loopVar.GetMode()});
  return true;
}

bool PMLoopCmd::ApplyValidatorData(bvflow::FieldChecks& checks) {
  PMCommand::ApplyValidatorData(checks);
  std::wstring text;
  bool checked = false;
  if (checks.TakeNext(text, checked) && checked) m_expression.Check(text);
  // HasLoopVar is asked before TakeNext, so no entry is taken from the list when none was added
  // for a variable.
  if (HasLoopVar() && checks.TakeNext(text, checked) && checked) m_loopVar.Check(text);
  return true;
}

// ---- compilation ------------------------------------------------------------------

void PMLoopCmd::AddCounterRef(BVE_InstrList& list) const {
  if (HasLoopVar()) {
    // Copied rather than moved, because CompileCode needs the reference in both the head and the
    // tail.
    list.Append(*m_loopVar.GetInstructions(), false);
  } else {
    // Keyed by the icon's own counter: one variable per loop and running call.
    list.Add(new bve::FrameVarInstr(&m_counter, kCounterType));
  }
}

// Builds the head and tail lists. On failure it returns false with the reason in error and both
// lists empty, since every check comes before the first instruction is added.
bool PMLoopCmd::CompileCode(bvflow::CompileContext*, std::wstring& error) {
  m_atHead = true;
  m_headCode.Clear();
  m_tailCode.Clear();
  if (!m_expression.RecompileFor(this)) {
    error = m_expression.GetError();
    return false;
  }
  // Takes the instructions out of the expression, so they can be moved into whichever list does
  // the test.
  std::unique_ptr<BVE_InstrList> expression = m_expression.TakeInstructions();
  // An empty condition or count would leave the stack without the value the
  // jumps test: refuse it like any expression that fails.
  if (!expression || expression->GetLength() == 0) {
    error = L"The expression of the loop is empty";
    return false;
  }
  if (HasLoopVar() && (!m_loopVar.RecompileFor(this) || !m_loopVar.GetInstructions())) {
    error = m_loopVar.GetError();
    return false;
  }
  uint32_t depth = 1;
  if (IsCounted()) {
    // The counter starts at 0 and the loop is left as soon as it reaches the count. With a count
    // of 3 the body runs for 0, 1 and 2; a count of 0 or below never runs it.
    m_counter = BVE_Var(kCounterType, BVE_Value(int64_t(0)));
    AddCounterRef(m_headCode);
    m_headCode.Add(new BVE_Instr_Cell(int64_t(0)));
    m_headCode.Add(new BVE_Instr_Assign(false));
    // Marks the place just after the counter is set to 0. The tail jumps back here, so the counter
    // is not reset, while the count expression is worked out again for each round and follows
    // changes the body makes to it.
    const uint32_t h = m_headCode.GetLength();
    depth = std::max(depth, m_headCode.Append(std::move(*expression), false));
    m_headCode.Add(new BVE_Instr_Ge<int64_t, int64_t, int64_t>(0));
    // Leaves the loop when the counter is greater than or equal to the count. On the way into the
    // body, the Pop below drops the tested value.
    m_headCode.Add(new BVE_Instr_GotoCond(&m_tailCode, 0xFFFFFFFFu, false));
    m_headCode.Add(new BVE_Instr_Pop);
    AddCounterRef(m_tailCode);
    // The counter is needed twice, once as the operand of the addition and once as the target of
    // the assignment.
    m_tailCode.Add(new BVE_Instr_Copy);
    m_tailCode.Add(new BVE_Instr_Cell(int64_t(1)));
    m_tailCode.Add(new BVE_Instr_Add<int64_t, int64_t, int64_t>(0));
    m_tailCode.Add(new BVE_Instr_Assign(false));
    m_tailCode.Add(new BVE_Instr_Goto(&m_headCode, h));
  } else if (m_testAtStart) {
    depth = std::max(depth, m_headCode.Append(std::move(*expression), false));
    // The last argument makes the jump happen on a false value: a while loop leaves when its
    // condition fails, an until loop when it holds.
    m_headCode.Add(new BVE_Instr_GotoCond(&m_tailCode, 0xFFFFFFFFu, m_kind != kUntil));
    m_headCode.Add(new BVE_Instr_Pop);
    // Returns to the very start of the head, where the condition is worked out again.
    m_tailCode.Add(new BVE_Instr_Goto(&m_headCode, 0));
  } else {
    // The head has no test of its own here, but the tail's jump needs an instruction at position 0
    // to land on.
    m_headCode.Add(new BVE_Instr_Nop);
    depth = std::max(depth, m_tailCode.Append(std::move(*expression), false));
    // Here the jump repeats the loop instead of leaving it, so the sense is the reverse of the
    // test at the start: until goes back on false, while on true.
    m_tailCode.Add(new BVE_Instr_GotoCond(&m_headCode, 0, m_kind == kUntil));
    m_tailCode.Add(new BVE_Instr_Pop);
  }
  m_headCode.SetMaxDepth(depth);
  m_tailCode.SetMaxDepth(depth);
  return true;
}

bool PMLoopCmd::AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) {
  // 0 and 1 tell the loop's start from its end, the same numbering the flag qualifiers use.
  m_headCode.SetCommand(this, 0);
  m_tailCode.SetCommand(this, 1);
  list.MergeSourceMap(std::move(m_headCode), false);
  // Every enabled icon of the body is appended so that the tail's place is
  // right; a failure of any of them is the loop's.
  bool ok = true;
  for (PMCommand* c = m_body.GetFirst(); c; c = c->GetNext()) {
    // A disabled icon adds nothing to the code, so the run passes straight over it.
    if (c->GetFlag(kFlagDisabled, 0)) continue;
    if (!c->AppendCode(context, list)) ok = false;
  }
  list.MergeSourceMap(std::move(m_tailCode), false);
  return ok;
}

// ---- counters and loop ids --------------------------------------------------------

void PMLoopCmd::NumberLoopCounters(int32_t& counter) {
  // The loop takes its number before the base class goes on with the same counter. Loops with a
  // variable of their own use up no number. The names in the C text and in DeclareLoopCounters
  // rest on this index, so numbering has to come first.
  if (IsCounted() && !HasLoopVar()) m_counterIndex = counter++;
  PMCommand::NumberLoopCounters(counter);
}

void PMLoopCmd::DeclareLoopCounters(std::wstring& output) const {
  if (!IsCounted() || HasLoopVar()) return;
  // The counter must hold the count itself (the loop ends when they are
  // equal): a literal count picks the smallest type that does; a count
  // known only at run time gets 32 bits. An expression of constants
  // ("200 + 100") is marked constant but is still worked out at run time,
  // so its value is not known here.
  uint32_t type = bve::kTypeU32;
  const BVE_Var& count = m_expression.GetResult();
  // True for a constant that was not marked as evaluated, that is, for a plain literal.
  if ((count.Flags() & (bve::kVarConst | bve::kVarEvaluated)) == bve::kVarConst) {
    const int64_t value = count.GetSigned(0, false, false);
    // A count of 255 gets kTypeU8, 256 gets kTypeU16 and 32768 gets kTypeU32.
    type = value > 32767 ? bve::kTypeU32 : value > 255 ? bve::kTypeU16 : bve::kTypeU8;
  }
  output += CTypeOfVar(type) + L" " + bvflow::LoopCounterName(m_counterIndex) + L";\n";
}

// The end takes the caller's id and the start takes the next one from the shared counter. With id
// 5 and the counter at 7, the end is 5, the start 7 and the answer 8. The unsigned addition keeps
// the step defined at the largest value.
int32_t PMLoopCmd::AssignLoopIds(int32_t id) {
  m_endId = id;
  m_startId = bvflow::LoopIdCounter().fetch_add(1);
  return int32_t(uint32_t(m_startId) + 1u);
}

// Either of the two ids finds the loop; when neither matches, icon is left unchanged.
bool PMLoopCmd::FindByLoopId(int32_t id, PMCommand*& icon) {
  if (id != m_endId && id != m_startId) return false;
  icon = this;
  return true;
}

void PMLoopCmd::RenameIdentifier(const std::wstring& oldName, const std::wstring& newName, uint32_t kind) {
  if (m_expression.RenameReference(oldName, newName, kind)) SetFlag(kFlagModified, true, false);
  if (m_loopVar.RenameReference(oldName, newName, kind)) SetFlag(kFlagModified, true, false);
}

bool PMLoopCmd::SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first, int32_t second) {
  bool changed = m_expression.SwapCallArguments(macro, countOnly, first, second);
  // The call stands before the "||" so that the variable is handled even when the expression has
  // already changed.
  changed = m_loopVar.SwapCallArguments(macro, countOnly, first, second) || changed;
  if (changed) SetFlag(kFlagModified, true, false);
  return changed;
}

void PMLoopCmd::CollectVarUsage(const bve::ComponentView* component, bool skip, bvflow::VarUsageSink* usage) {
  if (!skip) {
    m_expression.CollectUsage(component, this, false, usage);
    // The variable counts as used in a counted loop alone; a text left over in a while or until
    // loop is not reported.
    if (GetLoopKind() == kCounted && HasLoopVar()) m_loopVar.CollectUsage(component, this, false, usage);
  }
  PMCommand::CollectVarUsage(component, skip, usage);  // the body's icons
}

uint32_t PMLoopCmd::DefaultTitleId() const { return txt::kLoopTitle; }
