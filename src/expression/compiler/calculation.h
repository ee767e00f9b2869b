// The expression object: one expression of the flowchart program with what
// was compiled from it, and the free evaluators that compile a text and run
// it at once.
//
// Every holder of an expression (icons, dialogs, the key map, validation
// lists, the component runtime) keeps a Calculation and goes through it to
// check a text, compile it into an instruction list, fetch the instructions
// at run time, generate C text and report errors. The object keeps its
// compiled program and compiles again only when the text or the mode changes
// or a caller forces it.
//
// Compiles resolve names against the engine given, else the calling thread's
// engine (threadengine.h), else a temporary engine bound to the open project.
// Errors come back as the exception's code; the object keeps their text in
// the form "message : detail" (the message alone when the detail is empty).
// A Calculation is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "expression/compiler/exprmode.h"
#include "expression/machine/core.h"
#include "expression/machine/instrlist.h"
#include "expression/machine/services.h"
#include "expression/values/exception.h"
#include "expression/values/var.h"

class BVE_Compile;
class VarUsageSet;
struct VarUsageFilter;

namespace bve {

// The result of an evaluation whose run did not finish (its text:
// txt::kEvaluationNotFinished).
inline constexpr int32_t kEvalNotFinished = 3;

// The text of an expression error: the message text of its id from the
// language's string table (the id's number when the table has no text for
// it), then " : " and the detail when the detail is not empty.
std::wstring ExpressionErrorText(const BVE_Exception& e);
// The message text of an id alone, with the same fall-back.
std::wstring ExpressionMessageText(int32_t id);

// How the expression object finds the macro that holds a flowchart command
// (the flowline where the walk up through compound commands stops). The
// flowchart model installs it; without one, commands have no macro.
using CommandMacroResolver = MacroDefinition* (*)(CountedCommand* command);
// Sets the resolver (null: none) and returns the previous one.
CommandMacroResolver SetCommandMacroResolver(CommandMacroResolver resolver);
CommandMacroResolver GetCommandMacroResolver();
// The command's macro; null for no command, no resolver or no macro.
MacroDefinition* CommandMacro(CountedCommand* command);

}  // namespace bve

// The temporary engine of the evaluators: accepts every runtime error, so that
// reading a variable that was never initialised is not an error while an
// expression is evaluated.
class BVE_EvalCore : public BVE_Core {
 public:
  bool OnRuntimeError(int32_t code, int32_t position, const BVE_Cell& cell) override;
};

class Calculation {
 public:
  Calculation() = default;
  Calculation(const Calculation& other);
  // Copies mode, text, the instructions (cloned), the result and the compiled
  // flag; the error text is not copied.
  Calculation& operator=(const Calculation& other);
  virtual ~Calculation();

  std::wstring GetText() const { return Text(); }
  void GetText(std::wstring& out) const { out = Text(); }
  bve::ExprMode GetMode() const { return m_mode; }
  const std::wstring& GetError() const { return m_error; }
  BVE_Var GetResultVar() const { return m_result; }
  const BVE_Var& ResultVar() const { return m_result; }
  bool IsCompiled() const { return m_compiled; }

  // Compiles `text` under `mode` for the owner macro (may be null) on
  // `engine` (null: the thread's engine, else a temporary one bound to the
  // open project). The mode kNone, an empty text or a "//" comment compiles
  // to nothing. Unless forced, an object already
  // compiled from exactly this text under the same mode keeps its program.
  // On success the text becomes its regenerated form. 0 or the error code;
  // after a failure text, mode and result stay, the list is empty.
  int32_t Compile(const std::wstring& text, bve::ExprMode mode, BVE_Core* engine, bve::MacroDefinition* owner,
                  bool force);
  // Compile with no engine and the command's macro as owner.
  int32_t CompileIn(const std::wstring& text, bve::ExprMode mode, bve::CountedCommand* command, bool force);
  // Compile with no engine, not forced.
  int32_t CompileText(const std::wstring& text, bve::ExprMode mode, bve::MacroDefinition* owner);
  // Stores the text and mode, checking the syntax unless `skipSyntax` (the
  // text then becomes its regenerated form). The syntax check always drops
  // the compiled program; otherwise it is dropped when text or mode change.
  int32_t Check(const std::wstring& text, bve::ExprMode mode, bool skipSyntax);
  // Compiles the stored mode and text again for the owner (on the thread's
  // engine, else a temporary one); the text is not rewritten.
  int32_t Recompile(bve::MacroDefinition* owner);
  int32_t RecompileFor(bve::CountedCommand* command);
  // Compiles the stored mode and text on the given engine with no owner.
  int32_t CompileOn(BVE_Core* engine);

  // The instruction list, compiled first when it is not; null when that
  // compile fails (the next call tries again).
  BVE_InstrList* GetInstructions(bve::CountedCommand* command);
  BVE_InstrList* GetInstructionsIn(bve::MacroDefinition* owner);
  BVE_InstrList* GetInstructionsOn(BVE_Core* engine);

  // C text of the expression through the reformer rules; empty for an empty
  // text, "/* Error: <error text> */" when it cannot be generated (the error
  // goes to the thread's C-text error sink as well). Leaves the compiled
  // program and the error text alone.
  std::wstring Reform(bve::MacroDefinition* owner);
  std::wstring GetCCode(bve::CountedCommand* command) { return Reform(bve::CommandMacro(command)); }

  // ---- names in the text (varusage.cpp): the stored mode and text are parsed,
  // nothing is compiled. A text that does not parse changes nothing.
  // Adds the uses of names to `out`, each with the command and, outside
  // assignments, the write flag given. The owner names the macro of ".x"
  // (null: the command's macro); the component's macros are told from other
  // calls (null: the panel's root). True only when the text does not parse.
  bool GetVarUsage(const bve::ComponentView* component, bve::MacroDefinition* owner,
                   bve::CountedCommand* command, bool written, VarUsageSet& out) const;
  bool GetVarUsageOf(const bve::ComponentView* component, bve::CountedCommand* command, bool written,
                     VarUsageSet& out) const;
  // True when the text uses the name as the filter admits.
  bool UsesVariable(const std::wstring& name, const bve::ComponentView* component,
                    const VarUsageFilter& filter) const;
  // Rewrites the text where it refers to `oldRef` (flags bve::kRename...);
  // true when the text changed. The compiled program is left as it was.
  bool RenameReference(const std::wstring& oldRef, const std::wstring& newRef, uint32_t flags);
  // Exchanges the arguments at the two positions (from 0) in every call of
  // the macro (ignoring case), unless `countOnly`; true when a call of it
  // was found (the text is then rebuilt).
  bool SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first, int32_t second);

 private:
  // The stored text. After a compile it is regenerated from the compile's
  // tree the first time it is asked for (most compiled texts never are).
  const std::wstring& Text() const;
  // Whether `text` is the stored text, without regenerating it.
  bool TextIs(const std::wstring& text) const;
  void SetText(std::wstring text) {
    m_text = std::move(text);
    m_pendingCompile.store(0, std::memory_order_relaxed);
  }
  // The normalised stored text; empty when there is no mode.
  std::wstring StoredStatement() const;
  // Clears the list (both counters) and the compiled flag.
  void Drop();
  // Compiles `input` with the compiler into the list on the engine, or on a
  // temporary engine when it is null; on success takes the result and links
  // the list (the compiler keeps the tree it parsed).
  void CompileInput(BVE_Compile& compiler, const std::wstring& input, bve::MacroDefinition* owner,
                    BVE_Core* engine);
  // Compiles the stored mode and text for the owner on the engine (null: a
  // temporary one); the text is not rewritten.
  int32_t CompileStored(bve::MacroDefinition* owner, BVE_Core* engine);
  int32_t Fail(const BVE_Exception& e);

  bve::ExprMode m_mode = bve::ExprMode::kNone;
  // The text; while m_pendingCompile is not 0, the normalised text last
  // compiled rather than its regenerated form, which Text() makes from the
  // tree of that compile (numbered m_pendingCompile) when this thread still
  // keeps it, else from parsing the text again. Readers of a const
  // Calculation may share it across threads: the text is regenerated under
  // a lock, and once the number is back to 0 the text no longer changes.
  mutable std::wstring m_text;
  mutable std::atomic<uint64_t> m_pendingCompile{0};
  std::wstring m_error;
  BVE_InstrList m_instructions;
  BVE_Var m_result;
  bool m_compiled = false;
};

// NormaliseExpression of the text: trimmed, empty when it begins with "//".
std::wstring NormaliseText(const std::wstring& text);
// The text with the names of constants replaced by their initial-value texts
// (the thread's engine, else a temporary one bound to the open project); the
// normalised text when that fails, the trimmed text when it is empty.
std::wstring PreprocessText(const std::wstring& text);

// Compiles `text` under `mode` for the owner on a temporary engine (reset
// with initialisers, bound to the component of the thread's engine) and runs
// it. 0 with the value; 0 and a void value for the mode kNone or an empty text;
// kEvalNotFinished when the run did not finish; else the error code, with the
// error text.
int32_t EvaluateExpression(const std::wstring& text, bve::ExprMode mode, bve::MacroDefinition* owner,
                           BVE_Var& value, std::wstring& error);
int32_t EvaluateExpressionIn(const std::wstring& text, bve::ExprMode mode, bve::CountedCommand* command,
                             BVE_Var& value, std::wstring& error);
// The same on the given engine, with no owner. The engine's frames are as
// before afterwards.
int32_t EvaluateOnEngine(const std::wstring& text, bve::ExprMode mode, BVE_Core* engine, BVE_Var& value,
                         std::wstring& error);
// Runs a compiled list on the engine in a frame of its own and pops the value.
int32_t EvaluateInstructions(BVE_Core* engine, BVE_InstrList* list, BVE_Var& value, std::wstring& error);
