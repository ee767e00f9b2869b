// An expression text of an icon, checked and compiled for the macro that
// holds the icon against the calling thread's engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "expression/compiler/exprmode.h"
#include "expression/machine/instrlist.h"
#include "expression/values/var.h"
#include "flowchart/model/command.h"
#include "flowchart/model/compacttext.h"

namespace bvflow {

class VarUsageSink;

// Adds the names that `text`, read in `mode`, uses to the sink, recorded
// with the icon and its macro as the owner of ".x"; `written` marks uses
// outside assignments as writes. Nothing for an empty text or a null sink.
void CollectTextUsage(const std::wstring& text, bve::ExprMode mode, const bve::ComponentView* component,
                      PMCommand* icon, bool written, VarUsageSink* sink);
// Rewrites the references of `text` (read in `mode`) to `oldName` as the
// rename kind says (bve::kRename...); true when the text changed.
bool RenameInText(std::wstring& text, bve::ExprMode mode, const std::wstring& oldName,
                  const std::wstring& newName, uint32_t kind);
// Exchanges the arguments at the two positions in every call of `macro` in
// `text` (read in `mode`) unless `countOnly`; true when the text calls the
// macro (it is then rewritten unless `countOnly`).
bool SwapArgumentsInText(std::wstring& text, bve::ExprMode mode, const std::wstring& macro, bool countOnly,
                         int32_t first, int32_t second);
// The C text of `text` read in `mode`, through the reformer rules for the
// macro that holds the icon.
std::wstring CCodeOfText(const std::wstring& text, bve::ExprMode mode, PMCommand* icon);

// Whether the compiled statement leaves a cell on the value stack. A
// statement ("@set" or "@call" form) is an assignment, whose last
// instruction takes both its target and its value off the stack, or a call,
// whose value stays on top. The icon that runs it as a statement drops that
// value itself, so that the stack is as empty after the icon as before it.
bool LeavesValue(const BVE_InstrList& code);

// An expression compiled in the mode given (kExpression for a condition) for
// the macro that holds its icon, against the calling thread's engine.
class CompiledExpression {
 public:
  explicit CompiledExpression(bve::ExprMode mode) : m_mode(mode) {}
  // Keeps the normalised text and any parse error. A text the thread has
  // checked before is mostly not parsed again.
  void Check(const std::wstring& text);
  // The parses the calling thread's checks have made, for tests.
  static uint64_t ChecksParsed();
  bool RecompileFor(PMCommand* icon);
  std::wstring GetText() const { return m_text.Get(); }
  bool HasText() const { return !m_text.Empty(); }
  const std::wstring& GetError() const;
  bve::ExprMode GetMode() const { return m_mode; }
  // Null until compiled successfully.
  const BVE_InstrList* GetInstructions() const { return m_code.get(); }
  // Hands the compiled program over (null when there is none); the
  // expression keeps no program until it is compiled again.
  std::unique_ptr<BVE_InstrList> TakeInstructions() { return std::move(m_code); }
  // Drops the compiled program and the constant kept with it, for an owner
  // that has taken what it needs from them (the text and any error stay).
  void ReleaseCompiled() {
    m_code.reset();
    ClearResult();
  }
  // The C text through the reformer rules for the macro that holds the
  // icon (see Calculation::GetCCode); the compiled program stays as it is.
  std::wstring GetCCode(PMCommand* icon) const;
  // The constant the last successful compile left on top; void before, and
  // when what it left is not a constant (only a constant's value is kept, so
  // that a compiled line holds no variable of its own).
  const BVE_Var& GetResult() const;
  // Whether the text is a decimal number of one to nine digits without a
  // leading zero, read as an expression under the built-in grammar, and its
  // value: such a text checks as itself and compiles to that constant alone,
  // so its value needs neither a parse nor a run.
  bool PlainNumber(uint32_t& value) const;

  // The names the text uses (see CollectTextUsage).
  void CollectUsage(const bve::ComponentView* component, PMCommand* icon, bool written,
                    VarUsageSink* sink) const {
    CollectTextUsage(m_text.Get(), m_mode, component, icon, written, sink);
  }
  // Renames in the text; a changed text drops the compiled program. True
  // when the text changed.
  bool RenameReference(const std::wstring& oldName, const std::wstring& newName, uint32_t kind);
  // Exchanges the arguments at the two positions in every call of the macro
  // (see Calculation::SwapCallArguments); a rewritten text drops the
  // compiled program. True when the text calls the macro.
  bool SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first, int32_t second);

 private:
  bve::ExprMode m_mode;
  // Whether the checked text is a plain number (see PlainNumber), and its
  // value (in the room the mode leaves before the text).
  bool m_plain = false;
  uint32_t m_plainValue = 0;
  // The normalised text.
  CompactText m_text;
  // The last error and the constant of the last successful compile, held
  // apart: most expressions of a program have neither, and keep no room for
  // them (null when both are none).
  struct Extra {
    std::wstring error;               // empty: none
    std::unique_ptr<BVE_Var> result;  // null: void
  };
  std::unique_ptr<Extra> m_extra;
  Extra& EditExtra() {
    if (!m_extra) m_extra = std::make_unique<Extra>();
    return *m_extra;
  }
  // Lets the room go once it holds neither.
  void DropEmptyExtra() {
    if (m_extra && m_extra->error.empty() && !m_extra->result) m_extra.reset();
  }
  void SetError(std::wstring error) { EditExtra().error = std::move(error); }
  void ClearError() {
    if (!m_extra) return;
    m_extra->error.clear();
    DropEmptyExtra();
  }
  void ClearResult() {
    if (!m_extra) return;
    m_extra->result.reset();
    DropEmptyExtra();
  }
  // Check's parse of the normalised text, which it replaces by the checked
  // form when the parse gives one.
  void CheckNormal(std::wstring& text);
  std::unique_ptr<BVE_InstrList> m_code;
};

}  // namespace bvflow
