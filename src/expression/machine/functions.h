// Built-in functions of the expression language: the interface that the
// compiler and the call instruction use, the table of the 52 functions, and
// the compile-time text record of an operand.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "expression/values/cell.h"
#include "expression/values/var.h"

// The compile-time text record of one operand, shared with the compiler and
// the C generator.
class BVE_OperandText {
 public:
  BVE_OperandText() = default;
  explicit BVE_OperandText(std::wstring text) : m_text(std::move(text)) {}
  BVE_OperandText(std::wstring text, std::wstring cText)
      : m_text(std::move(text)), m_cText(std::move(cText)) {}

  // Replaces the first text; the first two integers become -1.
  void SetText(const std::wstring& text) {
    m_text = text;
    m_int[0] = -1;
    m_int[1] = -1;
  }
  std::wstring GetText() const { return m_text; }

  std::wstring m_text;
  std::wstring m_cText;
  std::wstring m_extraText;
  int32_t m_int[3] = {-1, -1, -1};
};

// A failure of a function's evaluation that is an error of the call (an
// invalid argument such as a negative index): the call instruction reports it
// through the engine's runtime-error hook.
class BVE_FunctionError : public std::invalid_argument {
 public:
  BVE_FunctionError(int32_t code, int32_t message, const char* what)
      : std::invalid_argument(what), code(code), message(message) {}
  int32_t code;
  int32_t message;
};

class BVE_Function {
 public:
  virtual ~BVE_Function() = default;

  virtual const wchar_t* Name() const = 0;
  virtual const wchar_t* Signature() const = 0;
  virtual std::wstring Description() const = 0;
  // Stores the C template as the operand's first text and returns true; the
  // base has none.
  virtual bool CTemplate(BVE_OperandText& operand, int32_t count) const;
  // A new, separately owned instance (none for the port-pin functions).
  virtual BVE_Function* Create() const = 0;
  // Least (false) or greatest (true) number of arguments.
  virtual int32_t ArgCountLimit(bool greatest) const { return (void)greatest, ArgCount(); }
  virtual int32_t ArgCount() const = 0;
  virtual uint32_t ArgType(int32_t index) const = 0;
  // Called by the compiler for each argument in order; may reject it with a
  // BVE_Exception and may prepare the function's C text.
  virtual void OnArgument(int32_t index, BVE_Cell& typed, const BVE_Var* operandVar,
                          const BVE_OperandText& operandText);
  virtual uint32_t ResultType() const = 0;
  // Builds the result in `storage` from the argument cells (element 0 is the
  // first argument as written) and returns it.
  virtual BVE_Var* Evaluate(BVE_Var* storage, int32_t count, const BVE_Cell* args) = 0;
};

// The one table of built-in functions, shared by the compiler and the call
// instruction: 52 functions followed by a null entry, in the fixed order.
// Made on first use, so that code running while the program's static
// objects are built finds it filled; freed after every object made later.
BVE_Function* const* BuiltinFunctionTable();
constexpr int32_t BVE_FunctionCount = 52;

// Position of the first function whose name equals `name` without regard to
// case, or -1.
int32_t FindBuiltinFunction(const std::wstring& name);

// Throws a BVE_Exception with the code, message id and detail, position 0.
[[noreturn]] void BVE_ThrowText(int32_t code, int32_t message, const std::wstring& detail);
// Throws a parse error (kErrParse, message txt::kSyntaxError) at a position
// of the text.
[[noreturn]] void BVE_ThrowParseError(int32_t position);

// The state of "random" (process-wide), for tests and diagnostics.
uint32_t BVE_RandomState();
void BVE_SetRandomState(uint32_t s);
