/*
 * Builds the lists of variable names that pickers show, and finds an entry in such a list by its
 * first letters. Both fillers draw on ForEachListedVariable, which gathers the panel's records and
 * passes over hidden variables. The combo keeps the map's order, whereas the menu is filtered and
 * sorted.
 */
#include "flowchart/model/varnamelists.h"

#include <algorithm>

#include "base/text/textutils.h"
#include "expression/program/varnames.h"
#include "expression/values/types.h"
#include "flowchart/model/varlookup.h"

namespace {

// Calls f(record, variable) for every record of the panel's variable map
// that has a variable shown in pick lists, in the map's order.
template <class F>
void ForEachListedVariable(F&& f) {
  bve::ComponentView* panel = bve::PanelRoot();
  // Without a panel the callback never runs: the combo ends up empty and the menu gains nothing.
  if (!panel) return;
  bvflow::VariableRecordMap map;
  panel->CollectInherited(map);
  for (auto* node : map) {
    bvflow::VariableRecord* record = node->GetValue();
    const Variable* variable = record ? record->GetVariable() : nullptr;
    if (variable && !variable->IsHidden()) f(*record, *variable);
  }
}

}  // namespace

int32_t bvflow::FindItemByPrefix(const NameListModel& list, const std::wstring& prefix) {
  for (size_t i = 0; i < list.items.size(); ++i)
    if (CompareTextNoCase(list.items[i].substr(0, prefix.size()), prefix) == 0) return int32_t(i);
  return -1;
}

void FillVariableCombo(bvflow::NameListModel& combo) {
  combo.items.clear();
  ForEachListedVariable([&](const bvflow::VariableRecord& record, const Variable& variable) {
    std::wstring name = record.GetName();
    // Strings are listed without their subscript; other arrays keep the name as the record gives
    // it.
    if (variable.GetTypeCode() == bve::kTypeString) name = StripArrayIndex(name);
    combo.items.push_back(std::move(name));
  });
}

void AppendVariableMenu(bvflow::NameMenuModel& menu, bool withConstants, bool withVariables,
                        bool withoutOwner, bool withOwner) {
  std::vector<std::wstring> names;
  ForEachListedVariable([&](const bvflow::VariableRecord& record, const Variable& variable) {
    // Both tests must pass: a constant with an owner needs withConstants and withOwner.
    if (!(variable.IsConst() ? withConstants : withVariables)) return;
    if (!(variable.HasOwner() ? withOwner : withoutOwner)) return;
    std::wstring name = record.GetName();
    // Before the first name that compares greater: equal names keep the
    // map's order.
    auto at = std::upper_bound(
        names.begin(), names.end(), name,
        [](const std::wstring& a, const std::wstring& b) { return CompareTextNoCase(a, b) < 0; });
    names.insert(at, std::move(name));
  });
  // Ids follow the sorted order from 1, so three names get 1, 2 and 3.
  for (size_t i = 0; i < names.size(); ++i) menu.items.push_back({static_cast<uint32_t>(i + 1), names[i]});
}
