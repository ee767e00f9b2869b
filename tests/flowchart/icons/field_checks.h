// A check list for the icon tests: it records the entries an icon gives it
// and answers from a table, each answer a text and whether it was checked.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "flowchart/icons/exprchecks.h"

namespace runtest {

class RecordingChecks : public bvflow::ExpressionFieldChecks {
 public:
  void AddText(PMCommand*, int32_t, const std::wstring& text) override {
    entries.push_back({text, bve::ExprMode::kNone});
  }
  void AddExpression(PMCommand*, const bvflow::ExpressionCheck& check) override { entries.push_back(check); }
  bool AnyChecked() const override { return !answers.empty(); }
  bool TakeNext(std::wstring& text, bool& checked) override {
    if (next >= answers.size()) return false;
    text = answers[next].first;
    checked = answers[next++].second;
    return true;
  }

  std::vector<bvflow::ExpressionCheck> entries;
  std::vector<std::pair<std::wstring, bool>> answers;
  size_t next = 0;
};

}  // namespace runtest
