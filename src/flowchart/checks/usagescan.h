// The flowline searches' usage sets made of the expression objects' usage
// sets: icons collect into the sink, the searches match and select through
// VarUsageMatch and VarUsageSelect. The program installs ExpressionUsageScans()
// as bvflow::FlowlineServices::usage.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "flowchart/checks/usagesink.h"
#include "flowchart/model/flowlineservices.h"

namespace bvflow {

class ExpressionUsageScan : public UsageScan {
 public:
  VarUsageSink* Sink() override { return &m_sink; }
  bool Match(const std::wstring& name, const UsageQuery& query, PMCommand*& icon) override;
  std::vector<UsageEntry> Select(const UsageQuery& query) override;
  void AddExpression(const std::wstring& text, const bve::ComponentView* component) override;

 private:
  VarUsageSink m_sink;
};

class ExpressionUsageScansImpl : public UsageScans {
 public:
  std::unique_ptr<UsageScan> NewScan() override { return std::make_unique<ExpressionUsageScan>(); }
};

// The program's one maker of usage scans.
UsageScans& ExpressionUsageScans();

}  // namespace bvflow
