// The flowline searches over the names that icons' expressions use.
#include "flowchart/checks/usagescan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expression/compiler/calculation.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"
#include "support/scoped_install.h"

namespace {

using namespace bvflow;

// An icon with one expression line.
class LineIcon : public PMCommand {
 public:
  LineIcon(bve::ExprMode mode, const std::wstring& text) { line.Check(text, mode, true); }
  int32_t GetTypeId() const override { return 1; }
  // Passes the names of the icon's one line to the sink with this icon as their user, so a search
  // can report which icon matched. A skipped icon leaves the sink untouched.
  void CollectVarUsage(const bve::ComponentView* component, bool skip, VarUsageSink* usage) override {
    if (!skip) line.GetVarUsageOf(component, this, false, *usage);
  }
  Calculation line;
};

class UsageScanTest : public ::testing::Test {
 protected:
  // The flowline reaches the scans through its services, so they are installed before a test body
  // runs.
  testsupport::ScopedInstall m_usage{GetFlowlineServices().usage, &ExpressionUsageScans()};
};

TEST_F(UsageScanTest, FlowlineFindsTheIconThatUsesAName) {
  PMFlowline macro;
  auto* reads = new LineIcon(bve::ExprMode::kExpression, L"level + 1");
  auto* writes = new LineIcon(bve::ExprMode::kAssign, L"count = sin(level)");
  macro.Append(reads);
  macro.Append(writes);

  struct Case {
    const wchar_t* name;
    UsageQuery query;
    PMCommand* icon;  // null: not found
  };
  // Both icons use level, so that search reports the first one in macro order and ignores letter
  // case. The name count is only assigned to, so it drops out once the second flag is false. A
  // function name such as sin needs bit 0x10 in the mask.
  const Case cases[] = {
      {L"LEVEL", {0, true, true}, reads},    {L"count", {0, true, true}, writes},
      {L"count", {0, false, true}, nullptr},                                      // reads only
      {L"sin", {0x10, true, true}, writes},  {L"sin", {0, true, true}, nullptr},  // a function is no variable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PMFlowline* where = nullptr;
    PMCommand* icon = nullptr;
    EXPECT_EQ(macro.UsesName(c.name, nullptr, where, icon, c.query, false), c.icon != nullptr);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(where, c.icon ? &macro : nullptr);
  }
  // Skipped icons add nothing.
  PMFlowline* where = nullptr;
  // Both icons use level, so the skip argument alone makes this search fail.
  PMCommand* icon = nullptr;
  EXPECT_FALSE(macro.UsesName(L"level", nullptr, where, icon, {0, true, true}, true));
}

TEST_F(UsageScanTest, SelectionOfExpressionsWithoutIcons) {
  auto scan = ExpressionUsageScans().NewScan();
  scan->AddExpression(L"a + lamp::Flash(b)", nullptr);
  // A line that is only a comment adds no entry to the result.
  scan->AddExpression(L"// c", nullptr);
  std::vector<std::wstring> names;
  for (const UsageEntry& e : scan->Select({0x89, true, true})) {
    names.push_back(std::to_wstring(e.kind) + L" " + e.name);
    EXPECT_EQ(e.icon, nullptr);
  }
  // This is not text order, where b would follow lamp::Flash. Kinds 1 and 128 (0x80) are both bits
  // of the mask 0x89.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"1 a", L"1 b", L"128 lamp::Flash"}));
}

}  // namespace
