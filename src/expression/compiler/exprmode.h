// The kinds of statement the parser reads. Each statement begins with its
// mode's keyword ("@exp u8 + 1"); code names a mode by this enum only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bve {

enum class ExprMode : uint8_t {
  kNone,        // no statement: a text in it compiles to nothing
  kExpression,  // "@exp": a value
  kAssign,      // "@set": assignments
  kTarget,      // "@lval": what a value can be assigned to
  kCall,        // "@call": a call
  kDefinition,  // "@vdef": a variable's declaration
};

// The mode's keyword; empty for kNone.
constexpr const wchar_t* ModeKeyword(ExprMode mode) {
  switch (mode) {
    case ExprMode::kExpression: return L"@exp";
    case ExprMode::kAssign: return L"@set";
    case ExprMode::kTarget: return L"@lval";
    case ExprMode::kCall: return L"@call";
    case ExprMode::kDefinition: return L"@vdef";
    case ExprMode::kNone: break;
  }
  return L"";
}

// The statement the parser reads for a text in the mode: the keyword, a
// blank, the text.
inline std::wstring ModeStatement(ExprMode mode, const std::wstring& text) {
  const std::wstring_view keyword = ModeKeyword(mode);
  std::wstring statement;
  statement.reserve(keyword.size() + 1 + text.size());
  statement.append(keyword).append(1, L' ').append(text);
  return statement;
}

}  // namespace bve
