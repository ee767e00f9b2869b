// Check entries for the expression texts of an icon: the text, the mode it
// compiles in, what the checker must require of it and the value type it
// must have. A check list that understands them implements
// ExpressionFieldChecks; any other list receives the text alone.
#pragma once

#include <cstdint>
#include <string>

#include "expression/compiler/exprmode.h"
#include "flowchart/checks/validator.h"
#include "flowchart/model/modelservices.h"

namespace bvflow {

// Requirements of a checked expression text, in the validator's bits.
inline constexpr uint32_t kCheckNotEmpty = kCheckEmptiness;
inline constexpr uint32_t kCheckEmptyText = kCheckMustBeEmpty;
inline constexpr uint32_t kCheckConstant = kCheckConst;
inline constexpr uint32_t kCheckUnique = kCheckUniqueInGroup;

struct ExpressionCheck {
  std::wstring text;
  bve::ExprMode mode = bve::ExprMode::kNone;  // kNone for a plain name
  uint32_t options = 0;    // kCheck... bits
  uint32_t valueType = 0;  // expected type code; 0 for any
  int32_t uniqueGroup = 0;
  // The range a constant value must lie in (with the range check bit).
  uint32_t rangeMin = 0;
  uint32_t rangeMax = 0xFFFFFFFF;
};

class ExpressionFieldChecks : public FieldChecks {
 public:
  virtual void AddExpression(PMCommand* icon, const ExpressionCheck& check) = 0;
};

// Adds the entry to a list that takes expression entries, else its text with
// selector 0.
inline void AddExpressionCheck(FieldChecks& checks, PMCommand* icon, const ExpressionCheck& check) {
  if (auto* expressions = dynamic_cast<ExpressionFieldChecks*>(&checks))
    expressions->AddExpression(icon, check);
  else
    checks.AddText(icon, 0, check.text);
}

}  // namespace bvflow
