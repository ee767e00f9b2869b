// A stand-in for the panel's root component and its tree: the project's
// macros in their order and the global variables' records (kept in
// insertion order, those of a definition component listed first). A test
// installs it as the component tree while it needs it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "expression/machine/components.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/varlookup.h"
#include "platform/sys/ascii.h"

namespace flowtest {

class PanelDouble : public bve::ComponentView, public bve::ComponentTree {
 public:
  struct Record : bvflow::VariableRecord {
    explicit Record(std::unique_ptr<Variable> v) : variable(std::move(v)) {}
    Variable* GetVariable() const override { return variable.get(); }
    std::unique_ptr<Variable> variable;
  };

  PanelDouble() = default;
  PanelDouble(const PanelDouble&) = delete;
  PanelDouble& operator=(const PanelDouble&) = delete;

  // The tree holds this one component.
  bve::ComponentView* Root() override { return this; }

  std::wstring GetName() const override { return L"Panel"; }
  uint32_t GetHandle() const override { return 1; }
  bool IsRoot() const override { return true; }
  BVE_Core* GetRuntime() override { return nullptr; }
  std::vector<bve::MacroDefinition*> GetFlowlines() const override {
    return std::vector<bve::MacroDefinition*>(macros.begin(), macros.end());
  }

  bvflow::VariableRecord* FindVariableRecord(const std::wstring& name) override {
    for (auto& r : records)
      if (bvsys::AsciiEqualNoCase(r->variable->GetQualifiedName(), name)) return r.get();
    return nullptr;
  }
  bvflow::VariableRecord* AddVariable(std::unique_ptr<Variable>& variable) override {
    ++addCalls;
    if (FindVariableRecord(variable->GetQualifiedName()))
      return nullptr;  // the variable stays with the caller
    records.push_back(std::make_unique<Record>(std::move(variable)));
    return records.back().get();
  }
  void CollectInherited(bvflow::VariableRecordMap& map) override {
    for (auto& r : definition) map.SetAt(r->variable->GetKey(), r.get());
    for (auto& r : records) map.SetAt(r->variable->GetKey(), r.get());
  }

  // A global variable of the panel; returns it.
  Variable* Add(const std::wstring& text, uint32_t typeCode) {
    records.push_back(std::make_unique<Record>(NewVariableFromText(text, typeCode, {})));
    return records.back()->variable.get();
  }

  // The project's macros (a null entry stands for a macro that is not one).
  std::vector<PMFlowline*> macros;
  std::vector<std::unique_ptr<Record>> definition;
  std::vector<std::unique_ptr<Record>> records;
  int addCalls = 0;
};

}  // namespace flowtest
