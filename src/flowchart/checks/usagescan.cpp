/*
 * Gathers uses of names into one set and answers name searches from it. Icons write to the set
 * through Sink, loose texts through AddExpression; Match and Select see only what has been
 * gathered by then, so collecting comes first.
 */
#include "flowchart/checks/usagescan.h"

#include "flowchart/model/command.h"

namespace bvflow {

namespace {

// The query's switches admit writes and reads, in that order.
VarUsageFilter FilterOf(const UsageQuery& query) {
  return VarUsageFilter{query.kinds, uint8_t(query.matchName ? 1 : 0), uint8_t(query.matchOwner ? 1 : 0)};
}

PMCommand* IconOf(const VarUsageEntry& entry) { return dynamic_cast<PMCommand*>(entry.command); }

}  // namespace

bool ExpressionUsageScan::Match(const std::wstring& name, const UsageQuery& query, PMCommand*& icon) {
  VarUsageEntry match;
  // Without a match icon keeps its old value; with one it can still be null, because the cast in
  // IconOf yields null for a command of another type.
  if (!VarUsageMatch(name, FilterOf(query), m_sink, &match)) return false;
  icon = IconOf(match);
  return true;
}

std::vector<UsageEntry> ExpressionUsageScan::Select(const UsageQuery& query) {
  VarUsageSet selected;
  VarUsageSelect(L"*", FilterOf(query), m_sink, selected);
  std::vector<UsageEntry> out;
  for (const VarUsageEntry& e : selected) out.push_back(UsageEntry{e.name, e.kind, IconOf(e)});
  return out;
}

void ExpressionUsageScan::AddExpression(const std::wstring& text, const bve::ComponentView* component) {
  VarUsageOfText(text, component, m_sink);
}

UsageScans& ExpressionUsageScans() {
  static ExpressionUsageScansImpl scans;
  return scans;
}

}  // namespace bvflow
