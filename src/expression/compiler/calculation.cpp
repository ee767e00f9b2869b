#include "expression/compiler/calculation.h"

#include <atomic>
#include <mutex>

#include "base/text/numbers.h"
#include "base/text/textutils.h"
#include "expression/compiler/compile.h"
#include "expression/compiler/threadengine.h"
#include "expression/reformer/rule_table.h"
#include "uiseam/texts.h"

namespace {

// "message : detail"; the message alone when the detail is empty.
std::wstring JoinErrorText(const std::wstring& message, const std::wstring& detail) {
  return detail.empty() ? message : message + L" : " + detail;
}

}  // namespace

namespace bve {

namespace {

std::atomic<CommandMacroResolver> g_commandMacro{nullptr};

}  // namespace

std::wstring ExpressionMessageText(int32_t id) {
  std::wstring text = LoadStringText(uint32_t(id));
  // A language without the text still says which error it was.
  if (text.empty()) text = L"error " + bvtext::DecimalText(id);
  return text;
}

std::wstring ExpressionErrorText(const BVE_Exception& e) {
  return JoinErrorText(ExpressionMessageText(e.message), e.detail);
}

CommandMacroResolver SetCommandMacroResolver(CommandMacroResolver resolver) {
  return g_commandMacro.exchange(resolver);
}

CommandMacroResolver GetCommandMacroResolver() { return g_commandMacro.load(); }

MacroDefinition* CommandMacro(CountedCommand* command) {
  CommandMacroResolver resolver = g_commandMacro.load();
  return command && resolver ? resolver(command) : nullptr;
}

}  // namespace bve

namespace {

// bve::ModeStatement of a view, written into `statement`: the keyword, a
// blank and the text.
void ModeStatementInto(std::wstring& statement, bve::ExprMode mode, std::wstring_view text) {
  const std::wstring_view keyword = bve::ModeKeyword(mode);
  statement.clear();
  statement.reserve(keyword.size() + 1 + text.size());
  statement.append(keyword).append(1, L' ').append(text);
}

std::wstring ModeStatementOf(bve::ExprMode mode, std::wstring_view text) {
  std::wstring statement;
  ModeStatementInto(statement, mode, text);
  return statement;
}

// The engine a compile on this thread resolves names against: the given one,
// else the thread's.
BVE_Core* CompileEngine(BVE_Core* engine) { return engine ? engine : ThreadEngine_Current(); }

// The compiler of the last text this thread compiled through a Calculation,
// kept with its tree: that text's regenerated form is made from the tree
// when it is first asked for, or compared with a text while it is made.
// Compiles are numbered across threads, so that a number names one compile.
struct LastCompile {
  std::unique_ptr<BVE_Compile> compiler;
  uint64_t number = 0;
  // The storage of the statement last compiled, for the next one.
  std::wstring statement;
};
thread_local LastCompile t_lastCompile;
std::atomic<uint64_t> g_compiles{0};
// Held while a text is regenerated or a pending text is copied.
std::mutex g_regenerateMutex;

BVE_Compile* KeptCompiler(uint64_t number) {
  return number != 0 && t_lastCompile.number == number ? t_lastCompile.compiler.get() : nullptr;
}

// The compiler for a compile through a Calculation: the one kept from the
// last compile, its tree given up and the compiler renewed, so that this
// compile uses its storage again; a new one when none is kept (a compile
// started while another runs on the thread finds none and makes its own).
std::unique_ptr<BVE_Compile> TakeCompiler() {
  t_lastCompile.number = 0;
  std::unique_ptr<BVE_Compile> compiler = std::move(t_lastCompile.compiler);
  if (!compiler) return std::make_unique<BVE_Compile>();
  compiler->Renew();
  return compiler;
}

// Keeps the compiler for the next compile, with the number of the compile
// whose tree it holds (0: none that a text waits for).
void KeepCompiler(std::unique_ptr<BVE_Compile> compiler, uint64_t number) {
  t_lastCompile.compiler = std::move(compiler);
  t_lastCompile.number = number;
}

// The regenerated form of a text compiled before, parsed again.
std::wstring Regenerated(bve::ExprMode mode, const std::wstring& normalised) {
  try {
    BVE_Compile compiler;
    compiler.Parse(ModeStatementOf(mode, normalised));
    return compiler.Beautify();
  } catch (const BVE_Exception&) {
    // The text parsed when it was compiled: only a grammar loaded since
    // may refuse it. It then stays as it was given.
    return normalised;
  }
}

}  // namespace

bool BVE_EvalCore::OnRuntimeError(int32_t, int32_t, const BVE_Cell&) { return true; }

// ---- Calculation -------------------------------------------------------------

Calculation::Calculation(const Calculation& other) { *this = other; }

Calculation& Calculation::operator=(const Calculation& other) {
  if (this == &other) return *this;
  m_mode = other.m_mode;
  if (uint64_t pending = other.m_pendingCompile.load(std::memory_order_acquire); pending == 0) {
    m_text = other.m_text;
    m_pendingCompile.store(0, std::memory_order_relaxed);
  } else {
    std::lock_guard<std::mutex> hold(g_regenerateMutex);
    m_text = other.m_text;
    m_pendingCompile.store(other.m_pendingCompile.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  Drop();
  m_instructions.Append(other.m_instructions, false);
  m_instructions.SetMaxDepth(other.m_instructions.GetMaxDepth());
  m_instructions.Link();
  m_result = other.m_result;
  m_compiled = other.m_compiled;
  return *this;
}

Calculation::~Calculation() = default;

std::wstring Calculation::StoredStatement() const {
  // A text stored without a mode is no statement, as for Compile.
  return m_mode == bve::ExprMode::kNone ? std::wstring() : NormaliseExpression(Text());
}

const std::wstring& Calculation::Text() const {
  if (m_pendingCompile.load(std::memory_order_acquire) == 0) return m_text;
  std::lock_guard<std::mutex> hold(g_regenerateMutex);
  if (uint64_t pending = m_pendingCompile.load(std::memory_order_relaxed); pending != 0) {
    BVE_Compile* kept = KeptCompiler(pending);
    std::wstring text = kept ? kept->Beautify() : Regenerated(m_mode, m_text);
    m_text = std::move(text);
    m_pendingCompile.store(0, std::memory_order_release);
  }
  return m_text;
}

// Only the changing calls (Compile, Check) ask, so no other thread reads.
bool Calculation::TextIs(const std::wstring& text) const {
  uint64_t pending = m_pendingCompile.load(std::memory_order_relaxed);
  if (pending == 0) return text == m_text;
  if (BVE_Compile* kept = KeptCompiler(pending)) return kept->BeautifiedIs(text);
  return text == Text();
}

void Calculation::Drop() {
  m_compiled = false;
  m_instructions.Clear();
  m_instructions.SetMaxDepth(0);
}

int32_t Calculation::Fail(const BVE_Exception& e) {
  m_error = bve::ExpressionErrorText(e);
  Drop();
  return e.code;
}

void Calculation::CompileInput(BVE_Compile& compiler, const std::wstring& input, bve::MacroDefinition* owner,
                               BVE_Core* engine) {
  if (engine)
    compiler.CompileToList(&m_instructions, input, owner, engine);
  else
    compiler.CompileStandalone(&m_instructions, input, 0, owner);
  m_instructions.Link();
  m_result = compiler.Result();
  m_compiled = true;
}

int32_t Calculation::Compile(const std::wstring& text, bve::ExprMode mode, BVE_Core* engine,
                             bve::MacroDefinition* owner, bool force) {
  m_error.clear();
  const std::wstring_view normalised = NormalisedExpressionView(text);
  if (mode == bve::ExprMode::kNone || normalised.empty()) {
    Drop();
    m_result = BVE_Var();
    m_compiled = true;
    SetText(Trimmed(text));
    m_mode = bve::ExprMode::kNone;
    return 0;
  }
  // The program belongs to a mode and a text: the same text under another
  // mode compiles to different code.
  if (m_compiled && !force && mode == m_mode && TextIs(text)) {
    // Into the text's own storage (assign copes with a view of itself).
    m_text.assign(normalised);
    m_pendingCompile.store(0, std::memory_order_relaxed);
    m_mode = mode;
    return 0;
  }
  Drop();
  std::unique_ptr<BVE_Compile> compiler = TakeCompiler();
  std::wstring statement = std::move(t_lastCompile.statement);
  ModeStatementInto(statement, mode, normalised);
  try {
    CompileInput(*compiler, statement, owner, CompileEngine(engine));
  } catch (const BVE_Exception& e) {
    t_lastCompile.statement = std::move(statement);
    KeepCompiler(std::move(compiler), 0);
    return Fail(e);
  }
  t_lastCompile.statement = std::move(statement);
  m_text.assign(normalised);
  const uint64_t number = ++g_compiles;
  m_pendingCompile.store(number, std::memory_order_relaxed);
  KeepCompiler(std::move(compiler), number);
  m_mode = mode;
  return 0;
}

int32_t Calculation::CompileIn(const std::wstring& text, bve::ExprMode mode, bve::CountedCommand* command,
                               bool force) {
  return Compile(text, mode, nullptr, bve::CommandMacro(command), force);
}

int32_t Calculation::CompileText(const std::wstring& text, bve::ExprMode mode, bve::MacroDefinition* owner) {
  return Compile(text, mode, nullptr, owner, false);
}

int32_t Calculation::Check(const std::wstring& text, bve::ExprMode mode, bool skipSyntax) {
  m_error.clear();
  const std::wstring normalised = NormaliseExpression(text);
  std::wstring newText;
  if (mode == bve::ExprMode::kNone || normalised.empty()) {
    newText = Trimmed(text);
  } else if (skipSyntax) {
    newText = normalised;
  } else {
    Drop();
    try {
      BVE_Compile compiler;
      compiler.Parse(bve::ModeStatement(mode, normalised));
      newText = compiler.Beautify();
    } catch (const BVE_Exception& e) {
      SetText(normalised);
      m_mode = mode;
      return Fail(e);
    }
  }
  if (mode != m_mode || !TextIs(newText)) Drop();
  SetText(std::move(newText));
  m_mode = mode;
  return 0;
}

int32_t Calculation::CompileStored(bve::MacroDefinition* owner, BVE_Core* engine) {
  m_error.clear();
  const std::wstring normalised = StoredStatement();
  Drop();
  if (normalised.empty()) {
    m_result = BVE_Var();
    m_compiled = true;
    return 0;
  }
  try {
    BVE_Compile compiler;
    CompileInput(compiler, bve::ModeStatement(m_mode, normalised), owner, engine);
  } catch (const BVE_Exception& e) {
    return Fail(e);
  }
  return 0;
}

int32_t Calculation::Recompile(bve::MacroDefinition* owner) {
  return CompileStored(owner, ThreadEngine_Current());
}

int32_t Calculation::RecompileFor(bve::CountedCommand* command) {
  return Recompile(bve::CommandMacro(command));
}

int32_t Calculation::CompileOn(BVE_Core* engine) { return CompileStored(nullptr, engine); }

BVE_InstrList* Calculation::GetInstructions(bve::CountedCommand* command) {
  return GetInstructionsIn(bve::CommandMacro(command));
}

BVE_InstrList* Calculation::GetInstructionsIn(bve::MacroDefinition* owner) {
  if (!m_compiled && Recompile(owner) != 0) return nullptr;
  return &m_instructions;
}

BVE_InstrList* Calculation::GetInstructionsOn(BVE_Core* engine) {
  if (!m_compiled && CompileOn(engine) != 0) return nullptr;
  return &m_instructions;
}

std::wstring Calculation::Reform(bve::MacroDefinition* owner) {
  const std::wstring normalised = StoredStatement();
  if (normalised.empty()) return std::wstring();
  const std::wstring input = bve::ModeStatement(m_mode, normalised);
  int32_t code = 0;
  std::wstring message, detail;
  try {
    BVE_Compile compiler;
    std::wstring text;
    if (BVE_Core* engine = ThreadEngine_Current())
      text = compiler.ReformWithEngine(input, owner, engine);
    else
      text = compiler.Reform(input, owner, bve::PanelRoot());
    m_result = compiler.Result();
    return text;
  } catch (const BVE_Exception& e) {
    code = e.code;
    message = bve::ExpressionMessageText(e.message);
    detail = e.detail;
  } catch (const ReformerError& e) {
    // An unusable rule file or a template that runs away: no expression
    // error code, the reformer's own text.
    message = e.Text();
  }
  if (bve::CTextErrorSink* sink = ThreadEngine_SourceTrace()) sink->ReportError(code, message, detail);
  return L"/* Error: " + JoinErrorText(message, detail) + L" */";
}

// ---- free operations -----------------------------------------------------------

std::wstring NormaliseText(const std::wstring& text) { return NormaliseExpression(text); }

std::wstring PreprocessText(const std::wstring& text) {
  const std::wstring normalised = NormaliseExpression(text);
  if (normalised.empty()) return Trimmed(text);
  try {
    BVE_Compile compiler;
    if (BVE_Core* engine = ThreadEngine_Current()) return compiler.Preprocess(normalised, 0, engine);
    BVE_Core temporary;
    temporary.Reset(bve::PanelRoot(), true);
    return compiler.Preprocess(normalised, 0, &temporary);
  } catch (const BVE_Exception&) {
    return normalised;
  }
}

namespace {

// Pops the frames an evaluation pushed, whatever way it ends.
class FrameGuard {
 public:
  explicit FrameGuard(BVE_Core& engine) : m_engine(engine), m_depth(engine.FrameCount()) {}
  ~FrameGuard() {
    while (m_engine.FrameCount() > m_depth) m_engine.PopFrame();
  }
  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;

 private:
  BVE_Core& m_engine;
  size_t m_depth;
};

// Gives the list to a frame of its own (the owner's call frame, else an
// empty one), runs it to its end and pops its value.
int32_t RunInFrame(BVE_Core& engine, BVE_InstrList* list, bve::MacroDefinition* owner, BVE_Var& value,
                   std::wstring& error) {
  FrameGuard frames(engine);
  if (owner)
    engine.CallMacro(0, owner);
  else
    engine.PushEmptyFrame();
  engine.SetTopList(list);
  if (engine.PopInto(value) != BVE_RUN_ENDED) {
    error = bve::ExpressionMessageText(txt::kEvaluationNotFinished);
    return bve::kEvalNotFinished;
  }
  return 0;
}

// Compiles the statement on the engine and runs it in a frame of its own.
int32_t CompileAndRun(BVE_Core& engine, const std::wstring& statement, bve::MacroDefinition* owner,
                      BVE_Var& value, std::wstring& error) {
  BVE_InstrList list;
  BVE_Compile compiler;
  compiler.CompileToList(&list, statement, owner, &engine);
  list.Link();
  return RunInFrame(engine, &list, owner, value, error);
}

// Clears the value and the error, then evaluates; an expression error
// becomes its code, with its text.
template <class Evaluate>
int32_t Evaluated(BVE_Var& value, std::wstring& error, Evaluate evaluate) {
  value = BVE_Var();
  error.clear();
  try {
    return evaluate();
  } catch (const BVE_Exception& e) {
    error = bve::ExpressionErrorText(e);
    return e.code;
  }
}

}  // namespace

int32_t EvaluateExpression(const std::wstring& text, bve::ExprMode mode, bve::MacroDefinition* owner,
                           BVE_Var& value, std::wstring& error) {
  return Evaluated(value, error, [&]() -> int32_t {
    const std::wstring normalised = NormaliseExpression(text);
    if (mode == bve::ExprMode::kNone || normalised.empty()) return 0;
    BVE_EvalCore engine;
    BVE_Core* current = ThreadEngine_Current();
    engine.Reset(current ? current->BoundComponent() : nullptr, true);
    return CompileAndRun(engine, bve::ModeStatement(mode, normalised), owner, value, error);
  });
}

int32_t EvaluateExpressionIn(const std::wstring& text, bve::ExprMode mode, bve::CountedCommand* command,
                             BVE_Var& value, std::wstring& error) {
  return EvaluateExpression(text, mode, bve::CommandMacro(command), value, error);
}

int32_t EvaluateOnEngine(const std::wstring& text, bve::ExprMode mode, BVE_Core* engine, BVE_Var& value,
                         std::wstring& error) {
  if (!engine) return EvaluateExpression(text, mode, nullptr, value, error);
  return Evaluated(value, error, [&]() -> int32_t {
    const std::wstring normalised = NormaliseExpression(text);
    if (mode == bve::ExprMode::kNone || normalised.empty()) return 0;
    return CompileAndRun(*engine, bve::ModeStatement(mode, normalised), nullptr, value, error);
  });
}

int32_t EvaluateInstructions(BVE_Core* engine, BVE_InstrList* list, BVE_Var& value, std::wstring& error) {
  return Evaluated(value, error, [&]() -> int32_t {
    if (!engine || !list) return 0;
    return RunInFrame(*engine, list, nullptr, value, error);
  });
}
