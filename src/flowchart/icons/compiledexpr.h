// An expression text of an icon, checked and compiled for the macro that
// holds the icon against the calling thread's engine.
#pragma once

#include <memory>
#include <string>

#include "expression/machine/instrlist.h"
#include "expression/values/var.h"
#include "flowchart/model/command.h"

namespace bvflow {

// An expression compiled in the mode given ("@exp" for a condition) for the
// macro that holds its icon, against the calling thread's engine.
class CompiledExpression {
 public:
  explicit CompiledExpression(std::wstring mode) : m_mode(std::move(mode)) {}
  // Keeps the normalised text and any parse error.
  void Check(const std::wstring& text);
  bool RecompileFor(PMCommand* icon);
  const std::wstring& GetText() const { return m_text; }
  const std::wstring& GetError() const { return m_error; }
  const std::wstring& GetMode() const { return m_mode; }
  // Null until compiled successfully.
  const BVE_InstrList* GetInstructions() const { return m_code.get(); }
  std::wstring GetCCode() const { return m_text; }
  // The value the last successful compile left on top (its flags tell a
  // constant); void before.
  const BVE_Var& GetResult() const { return m_result; }

 private:
  std::wstring m_mode;
  std::wstring m_text;
  std::wstring m_error;
  std::unique_ptr<BVE_InstrList> m_code;
  BVE_Var m_result;
};

}  // namespace bvflow
