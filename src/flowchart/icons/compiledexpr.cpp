#include "flowchart/icons/compiledexpr.h"

#include "expression/compiler/calculation.h"
#include "expression/compiler/compile.h"
#include "expression/compiler/threadengine.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/parser/grammartable.h"
#include "expression/values/exception.h"
#include "flowchart/checks/usagesink.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/textroom.h"

#include <vector>

namespace bvflow {

void CollectTextUsage(const std::wstring& text, bve::ExprMode mode, const bve::ComponentView* component,
                      PMCommand* icon, bool written, VarUsageSink* sink) {
  if (!sink || text.empty()) return;
  Calculation calculation;
  calculation.Check(text, mode, true);
  calculation.GetVarUsage(component, icon ? icon->GetMacro() : nullptr, icon, written, *sink);
}

bool RenameInText(std::wstring& text, bve::ExprMode mode, const std::wstring& oldName,
                  const std::wstring& newName, uint32_t kind) {
  if (text.empty()) return false;
  Calculation calculation;
  calculation.Check(text, mode, true);
  if (!calculation.RenameReference(oldName, newName, kind)) return false;
  text = calculation.GetText();
  return true;
}

bool SwapArgumentsInText(std::wstring& text, bve::ExprMode mode, const std::wstring& macro, bool countOnly,
                         int32_t first, int32_t second) {
  if (text.empty()) return false;
  Calculation calculation;
  calculation.Check(text, mode, true);
  if (!calculation.SwapCallArguments(macro, countOnly, first, second)) return false;
  if (!countOnly) text = calculation.GetText();
  return true;
}

std::wstring CCodeOfText(const std::wstring& text, bve::ExprMode mode, PMCommand* icon) {
  if (text.empty()) return {};
  Calculation calculation;
  calculation.Check(text, mode, true);
  return calculation.GetCCode(icon);
}

const std::wstring& CompiledExpression::GetError() const {
  static const std::wstring kNone;
  return m_extra ? m_extra->error : kNone;
}

const BVE_Var& CompiledExpression::GetResult() const {
  static const BVE_Var kVoid;
  return m_extra && m_extra->result ? *m_extra->result : kVoid;
}

std::wstring CompiledExpression::GetCCode(PMCommand* icon) const {
  return CCodeOfText(m_text.Get(), m_mode, icon);
}

bool CompiledExpression::SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first,
                                           int32_t second) {
  std::wstring text = m_text.Get();
  if (!SwapArgumentsInText(text, m_mode, macro, countOnly, first, second)) return false;
  if (!countOnly) {
    m_text = text;
    m_plain = false;
    m_code.reset();
    ClearResult();
  }
  return true;
}

bool CompiledExpression::RenameReference(const std::wstring& oldName, const std::wstring& newName,
                                         uint32_t kind) {
  std::wstring text = m_text.Get();
  if (!RenameInText(text, m_mode, oldName, newName, kind)) return false;
  m_text = text;
  m_plain = false;
  m_code.reset();
  ClearResult();
  return true;
}

namespace {

// Whether the built-in grammar reads expressions: a table loaded from a file
// may read numbers otherwise.
bool BuiltinGrammar() {
  const GrammarHolder* holder = GrammarHolder::Get(0);
  return holder && holder->IsBuiltin();
}

// Whether `text` is a decimal number of one to nine digits with no leading
// zero (a leading zero reads as octal), with its value.
bool ReadPlainNumber(std::wstring_view text, uint32_t& value) {
  if (text.empty() || text.size() > 9 || (text[0] == L'0' && text.size() > 1)) return false;
  uint32_t v = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    v = v * 10 + uint32_t(c - L'0');
  }
  value = v;
  return true;
}

}  // namespace

bool CompiledExpression::PlainNumber(uint32_t& value) const {
  if (!m_plain || !BuiltinGrammar()) return false;
  value = m_plainValue;
  return true;
}

namespace {

// The texts the calling thread's successful checks gave, for texts that
// come again: every decision, loop and selection icon checks its default
// ("0", "1") when it is made and then its own text as it is read, and
// programs repeat their short statements all over, not only next to each
// other. A check is a parse with the grammar installed, so what it gives
// stays good while the same grammar tables are; errors are never kept
// (their texts come from the language of the moment).
//
// The texts are kept by their hash in kSets sets of kWays entries (the
// table is made at the first text kept); the hashes of a set lie together,
// apart from the texts, so that a text looked for reads a line of them and
// the entry it finds. A text longer than kKeptChars is not kept, so that the
// table stays at some tens of kilobytes.
class CheckedTexts {
 public:
  // The checked form of `text` in `mode`; null when not kept.
  const std::wstring* Find(bve::ExprMode mode, const std::wstring& text) {
    Refresh();
    m_lastHash = Hash(mode, text);
    if (m_entries.empty()) return nullptr;
    const size_t first = SetOf(m_lastHash);
    for (size_t i = first; i < first + kWays; ++i) {
      if (m_hashes[i] != m_lastHash) continue;
      Entry& e = m_entries[i];
      if (e.lastUse != 0 && e.mode == mode && e.text == text) {
        e.lastUse = ++m_clock;
        return e.same ? &e.text : &e.checked;
      }
    }
    return nullptr;
  }
  // Keeps what the check of the text Find missed last gave.
  void Keep(bve::ExprMode mode, const std::wstring& text, std::wstring_view checked) {
    if (text.size() > kKeptChars || checked.size() > kKeptChars) return;
    if (m_entries.empty()) {
      m_entries.resize(kSets * kWays);
      m_hashes.resize(kSets * kWays);
    }
    // A free entry of the set, else one of them in turn: a program's texts
    // come round again in the same order, and giving way to the one used
    // longest ago would push out each text of a full set just before it came
    // again.
    const size_t first = SetOf(m_lastHash);
    size_t place = first + (m_clock * 5 + 3) % kWays;
    for (size_t i = first; i < first + kWays; ++i)
      if (m_entries[i].lastUse == 0) {
        place = i;
        break;
      }
    Entry* slot = &m_entries[place];
    m_hashes[place] = m_lastHash;
    slot->mode = mode;
    slot->text = text;
    // A stored project holds its texts as checks give them.
    slot->same = checked == std::wstring_view(text);
    if (slot->same)
      slot->checked.clear();
    else
      slot->checked = checked;
    slot->lastUse = ++m_clock;
  }

 private:
  static constexpr size_t kSets = 32;
  static constexpr size_t kWays = 8;
  static constexpr size_t kKeptChars = 64;
  static uint64_t Hash(bve::ExprMode mode, const std::wstring& text) {
    uint64_t h = 1469598103934665603ull ^ uint64_t(mode);
    for (wchar_t c : text) h = (h ^ uint64_t(c)) * 1099511628211ull;
    return h;
  }
  // The first entry of the hash's set. (The hash is mixed first: texts that
  // differ in their last characters only differ little in any bits of it.)
  static size_t SetOf(uint64_t hash) {
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return size_t(hash % kSets) * kWays;
  }
  struct Entry {
    uint64_t lastUse = 0;  // 0: the entry holds nothing
    bve::ExprMode mode = bve::ExprMode::kNone;
    bool same = false;  // checked is the text itself
    std::wstring text, checked;
  };
  // Forgets everything when another grammar table has been installed.
  void Refresh() {
    const GrammarHolder* holder = GrammarHolder::Get(0);
    const uint64_t parser = holder ? holder->Parser().generation : 0;
    const uint64_t lexer = holder ? holder->Lexer().generation : 0;
    if (parser != m_parser || lexer != m_lexer) {
      for (Entry& e : m_entries) e.lastUse = 0;
      m_parser = parser;
      m_lexer = lexer;
    }
  }

  std::vector<Entry> m_entries;
  std::vector<uint64_t> m_hashes;  // of the entries
  uint64_t m_clock = 0;
  uint64_t m_lastHash = 0;
  uint64_t m_parser = 0, m_lexer = 0;
};

thread_local uint64_t t_checksParsed = 0;

}  // namespace

uint64_t CompiledExpression::ChecksParsed() { return t_checksParsed; }

void CompiledExpression::Check(const std::wstring& text) {
  // The normalised text is checked in room the thread keeps, then kept
  // compactly.
  thread_local std::wstring room;
  TextRoom normal(room);
  normal.Text().assign(NormalisedExpressionView(text));
  m_extra.reset();
  m_code.reset();
  m_plain = false;
  CheckNormal(normal.Text());
  m_text = normal.Text();
}

void CompiledExpression::CheckNormal(std::wstring& text) {
  if (text.empty()) return;
  // A plain number is its own checked form: the many case values of a
  // switch take no parse (and no room in the lexer's cache) each.
  if (m_mode == bve::ExprMode::kExpression && ReadPlainNumber(text, m_plainValue) && BuiltinGrammar()) {
    m_plain = true;
    return;
  }
  // Checks only parse, and a compiler's entry points reset what they use:
  // one compiler per thread serves every check (reading a project checks
  // each of its icons' expressions).
  thread_local BVE_Compile compiler;
  thread_local std::wstring statement;  // bve::ModeStatement, in a buffer kept for the next check
  thread_local CheckedTexts kept;
  if (const std::wstring* checked = kept.Find(m_mode, text)) {
    if (checked->size() != text.size() || *checked != text) text = *checked;
    return;
  }
  statement.assign(bve::ModeKeyword(m_mode)).append(1, L' ').append(text);
  ++t_checksParsed;
  try {
    if (compiler.Parse(statement)) {
      const std::wstring beautified = compiler.Beautify();
      const std::wstring_view checked = NormalisedExpressionView(beautified);
      kept.Keep(m_mode, text, checked);
      text.assign(checked);
    }
  } catch (const BVE_Exception& e) {
    SetError(bve::ExpressionErrorText(e));
  }
}

bool LeavesValue(const BVE_InstrList& code) {
  const uint32_t n = code.GetLength();
  if (n == 0) return false;
  const BVE_Instr* last = code.Get(n - 1);
  return last->Opcode() != bve::Opcode::Assign || !static_cast<const BVE_Instr_Assign*>(last)->PopsTarget();
}

namespace {

// The compiler and the statement's room of the last compile of an
// expression on this thread, kept for the next: a program compiles its
// expressions one after the other, and a compiler renewed uses the storage
// of its tree and stack again.
struct KeptCompile {
  std::unique_ptr<BVE_Compile> compiler;
  std::wstring statement;
};
thread_local KeptCompile t_keptCompile;

// Takes the kept compiler and room for one compile and gives them back
// after it. A compile started while another runs on the thread finds none
// kept and makes its own.
class CompileLease {
 public:
  CompileLease()
      : m_compiler(std::move(t_keptCompile.compiler)), m_statement(std::move(t_keptCompile.statement)) {
    if (m_compiler)
      m_compiler->Renew();
    else
      m_compiler = std::make_unique<BVE_Compile>();
  }
  ~CompileLease() {
    // The room a very long statement took is not kept.
    if (m_statement.capacity() > kKeptChars) std::wstring().swap(m_statement);
    t_keptCompile.compiler = std::move(m_compiler);
    t_keptCompile.statement = std::move(m_statement);
  }
  CompileLease(const CompileLease&) = delete;
  CompileLease& operator=(const CompileLease&) = delete;

  BVE_Compile& Compiler() { return *m_compiler; }
  // The statement of an expression in `mode`: its keyword, a space, the text.
  const std::wstring& Statement(bve::ExprMode mode, const CompactText& text) {
    m_statement.assign(bve::ModeKeyword(mode)).append(1, L' ');
    text.AppendTo(m_statement);
    return m_statement;
  }

 private:
  static constexpr size_t kKeptChars = 4096;
  std::unique_ptr<BVE_Compile> m_compiler;
  std::wstring m_statement;
};

}  // namespace

namespace {
// Instructions of the longest statement of the usual sizes (a calculation
// line, a decision's condition, a call's arguments).
constexpr uint32_t kStatementRoom = 16;
}  // namespace

bool CompiledExpression::RecompileFor(PMCommand* icon) {
  ClearError();
  auto code = std::make_unique<BVE_InstrList>();
  // Room for the code of a usual statement at once. The icon takes the
  // array as it is, and the macro's list copies the code out of it.
  code->Reserve(kStatementRoom);
  CompileLease lease;
  BVE_Compile& compiler = lease.Compiler();
  bool ok = false;
  try {
    ok = compiler.CompileToList(code.get(), lease.Statement(m_mode, m_text),
                                icon ? icon->GetMacro() : nullptr, ThreadEngine_Current());
  } catch (const BVE_Exception& e) {
    SetError(bve::ExpressionErrorText(e));
  }
  if (!ok) {
    if (GetError().empty()) SetError(L"The expression \"" + m_text.Get() + L"\" does not compile");
    m_code.reset();
    return false;
  }
  m_code = std::move(code);
  if (compiler.Result().Flags() & bve::kVarConst)
    EditExtra().result = std::make_unique<BVE_Var>(compiler.Result());
  else
    ClearResult();
  return true;
}

}  // namespace bvflow
